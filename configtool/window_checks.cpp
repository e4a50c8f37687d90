#include "configtool/window_checks.h"

#include "configtool/mail_providers.h"
#include "configtool/setting_fields.h"
#include "settings/guest_config.h"

namespace configtool {

const char* const kPasswordKey = "授权码/密码";

WindowFindings checkWindowValues(const settings::SettingValues& values, const settings::FolderState& folder,
                                 bool passwordTyped) {
  settings::SettingsUnderCheck input;
  input.values = values;
  input.iniPath = settings::guestIniPath(folder.programFolder);
  input.folder = folder;
  input.fromWindow = true;
  // A typed password counts as there (its length is no finding of the window's).
  if (passwordTyped) input.typedPasswordLength = 0;
  WindowFindings findings;
  for (const settings::Finding& f : settings::judgeSettings(input)) {
    if (f.kind != settings::Finding::Kind::Failed) continue;
    FieldFinding field{f.key, f.title, f};
    if (!f.key.empty()) field.label = settingField(f.key).label;
    else if (f.title == settings::kPasswordFileTitle) field.key = field.label = kPasswordKey;
    findings.problems.push_back(field);
  }
  return findings;
}

bool senderLooksComplete(const rt::Text& mailbox) {
  const rt::Text domain = mailDomainOf(mailbox);
  const std::size_t dot = domain.find('.');
  return dot != rt::Text::npos && dot > 0 && dot + 1 < domain.size();
}

}  // namespace configtool
