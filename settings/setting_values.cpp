#include "settings/setting_values.h"

#include "runtime/files.h"

namespace settings {

const char* const kConfigSection = "config";
const char* const kGroupSection = "网吧Q群";

const std::vector<SettingKey>& settingKeys() {
  static const std::vector<SettingKey> keys = {
      {kConfigSection, "程序标题", ""},      {kConfigSection, "网吧名字", ""},
      {kConfigSection, "发件邮箱", ""},      {kConfigSection, "SMTP邮件服务器", ""},
      {kConfigSection, "发件邮箱端口", ""},  {kConfigSection, "收件邮箱", ""},
      {kConfigSection, "ssl", "1"},          {kConfigSection, "caFile", ""},
      {kConfigSection, "isSendimg", "0"},    {kConfigSection, "留言类型", ""},
      {kConfigSection, "留言间隔", ""},      {kConfigSection, "lastTime", ""},
      {kConfigSection, "公告", ""},          {kConfigSection, "留言成功提示", ""},
      {kConfigSection, "留言失败提示", ""},  {kGroupSection, "title", ""},
      {kGroupSection, "url", ""},
  };
  return keys;
}

const SettingKey* findSettingKey(const rt::Text& key) {
  for (const SettingKey& k : settingKeys())
    if (key == k.key) return &k;
  return nullptr;
}

const rt::Text& SettingValues::operator[](const rt::Text& key) const {
  static const rt::Text none;
  const auto found = values.find(key);
  return found == values.end() ? none : found->second;
}

SettingValues settingValuesOf(const rt::IniReader& ini) {
  SettingValues v;
  v.readError = ini.readError();
  v.encoding = ini.encoding();
  for (const SettingKey& k : settingKeys()) {
    v.values[k.key] = ini.read(k.section, k.key, k.defaultValue);
    if (ini.has(k.section, k.key)) v.present.insert(k.key);
  }
  return v;
}

SettingValues readSettingValues(const rt::Text& iniPath, long long heldWaitMilliseconds) {
  // Read once for all its keys.
  SettingValues v = settingValuesOf(rt::IniReader(iniPath, heldWaitMilliseconds));
  v.fileFound = rt::fileExists(iniPath) || !v.readError.empty();
  return v;
}

}  // namespace settings
