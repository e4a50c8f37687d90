#include "configtool/window_checks.h"

#include "configtool/mail_providers.h"
#include "configtool/setting_values.h"
#include "mail/trust_file.h"

namespace configtool {
namespace {

// The texts that guests see or that go into the mail.
const char* const kShownTexts[] = {"程序标题", "网吧名字", "公告", "留言类型", "留言成功提示", "留言失败提示", "title"};

}  // namespace

WindowFindings checkWindowValues(const std::map<rt::Text, rt::Text>& values, const std::map<rt::Text, bool>& fitsGbk,
                                 const rt::Text& programFolder) {
  auto value = [&](const char* key) {
    const auto found = values.find(key);
    return found == values.end() ? rt::Text() : found->second;
  };
  std::map<rt::Text, settings::ValueVerdict> verdicts;
  verdicts["发件邮箱"] = settings::senderVerdict(value("发件邮箱"));
  verdicts["SMTP邮件服务器"] = settings::serverVerdict(value("SMTP邮件服务器"));
  verdicts["发件邮箱端口"] = settings::portVerdict(value("发件邮箱端口"));
  verdicts["收件邮箱"] = settings::recipientsVerdict(value("收件邮箱"));
  verdicts["留言间隔"] = settings::intervalVerdict(value("留言间隔"));
  verdicts["caFile"] = settings::trustFileVerdict(value("caFile"), mail::resolveTrustFile(value("caFile"), programFolder));
  for (const char* key : kShownTexts) {
    const auto fits = fitsGbk.find(key);
    verdicts[key] = settings::gbkVerdict(settingField(key).label, fits == fitsGbk.end() || fits->second);
  }
  WindowFindings findings;
  for (const SettingField& f : settingFields()) {
    const auto found = verdicts.find(f.key);
    if (found != verdicts.end() && !found->second.good) findings.problems.push_back(FieldFinding{f.key, f.label, found->second});
  }
  return findings;
}

bool senderLooksComplete(const rt::Text& mailbox) {
  const rt::Text domain = mailDomainOf(mailbox);
  const std::size_t dot = domain.find('.');
  return dot != rt::Text::npos && dot > 0 && dot + 1 < domain.size();
}

}  // namespace configtool
