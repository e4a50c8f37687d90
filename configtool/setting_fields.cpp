#include "configtool/setting_fields.h"

namespace configtool {

const std::vector<SettingField>& settingFields() {
  static const std::vector<SettingField> fields = {
      {"程序标题", "程序标题", "窗口的标题，同时显示在窗口左上角和任务栏上。"},
      {"网吧名字", "网吧名字", "本店的名字，写在每封留言邮件的标题和正文开头。"},
      {"发件邮箱", "发件邮箱",
       "发信用的邮箱地址，它也是登录 SMTP 服务器的账号。填好后程序会按邮箱查出服务器、端口和加密方式。"},
      {"SMTP邮件服务器", "SMTP 服务器", "发件邮箱的 SMTP 服务器地址，例如 smtp.qq.com。"},
      {"发件邮箱端口", "端口", "SMTP 端口：SSL/TLS 一般是 465，STARTTLS 一般是 587。"},
      {"收件邮箱", "收件邮箱", "接收留言的邮箱；有多个时用竖线 | 分隔，例如 a@example.com|b@example.com。"},
      {"ssl", "加密方式",
       "SSL/TLS（ssl=1）：连接后立即加密，一般用 465 端口；STARTTLS（ssl=0）：服务器先以明文问候再升级加密，一般用 587 端口。"
       "两种方式都会加密，不会明文发送密码。"},
      {"caFile", "额外根证书",
       "额外信任的根证书文件（PEM 格式），只有邮件服务器使用自建证书时才需要；可写相对于程序文件夹的路径，例如 "
       "inc\\my-ca.pem；留空表示只信任系统证书和程序自带的证书。"},
      {"isSendimg", "附带截图", "勾选后每条留言附带一张客人电脑的屏幕截图，便于排查故障。"},
      {"留言类型", "留言类型", "客人可选的留言类型，用竖线 | 分隔，第一项为默认选择。"},
      {"留言间隔", "留言间隔（秒）", "同一台电脑两次留言之间至少间隔多少秒；0 或留空表示不限制。"},
      {"公告", "公告", "客人窗口中显示的公告。"},
      {"留言成功提示", "成功提示", "留言发送成功后显示给客人的提示。"},
      {"留言失败提示", "失败提示", "留言发送失败时显示给客人的提示（下面会自动附上失败原因）。"},
      {"title", "链接文字", "客人窗口左侧链接的文字，例如“加入本店Q群”；留空则不显示链接。"},
      {"url", "链接网址", "点击链接时用默认浏览器打开的网址（只接受 http:// 或 https:// 开头的网址）。"},
  };
  return fields;
}

const SettingField& settingField(const rt::Text& key) {
  for (const SettingField& f : settingFields())
    if (key == f.key) return f;
  return settingFields().front();
}

rt::Text shownValue(const settings::SettingValues& loaded, const rt::Text& key) {
  // The two switches as the programs take them: "1" is on, anything else off.
  if (key == "ssl" || key == "isSendimg") return loaded[key] == "1" ? "1" : "0";
  return loaded[key];
}

std::vector<rt::IniValue> changedValues(const settings::SettingValues& loaded, const std::map<rt::Text, rt::Text>& now) {
  std::vector<rt::IniValue> changed;
  for (const SettingField& f : settingFields()) {
    const auto found = now.find(f.key);
    if (found == now.end() || found->second == shownValue(loaded, f.key)) continue;
    changed.push_back(rt::IniValue{settings::findSettingKey(f.key)->section, f.key, found->second});
  }
  return changed;
}

settings::SettingValues withWindowValues(const settings::SettingValues& loaded, const std::map<rt::Text, rt::Text>& now) {
  settings::SettingValues v = loaded;
  for (const rt::IniValue& changed : changedValues(loaded, now)) {
    v.values[changed.key] = changed.value;
    v.present.insert(changed.key);
  }
  return v;
}

}  // namespace configtool
