#include "guest/settings.h"

#include "common/format_date_time.h"
#include "common/system_info.h"
#include "guest/main_window_units.h"
#include "runtime/files.h"
#include "runtime/window_framework.h"
#include "sendlog/send_log.h"
#include "sendlog/send_log_record.h"

namespace guest {

void loadConfiguration() {
  settings::GuestConfig& c = config();
  // Every value rule of Guest.ini and the password file is in readSettings.
  c = settings::readSettings(rt::runDirectory());
  // Without its settings the session has no title and sends nothing: the
  // operator reads why in the log.
  if (!c.iniReadError.empty())
    sendlog::appendToSendLog(sendlog::formatUnreadableSettings(common::formatDateTime(), common::machineName(), c.iniPath,
                                                               c.iniReadError, settings::kHeldSettingsWaitMs));

  // Title row and taskbar.
  rt::writeProperty(kMainWindow, kTitleLabel, rt::prop::kTransLabelText, c.programTitle);
  rt::writeProperty(kMainWindow, kWindowItself, rt::prop::kWindowTitle, c.programTitle);

  // Message types: a list that cannot be typed into, first entry selected
  // (with no types the box stays empty and nothing is selected).
  rt::writeProperty(kMainWindow, kTypeCombo, rt::prop::kComboType, static_cast<int>(rt::ComboType::DropDownList));
  for (const rt::Text& type : c.messageTypes) rt::comboAddItem(kMainWindow, kTypeCombo, type);
  if (!c.messageTypes.empty()) rt::comboSelectIndex(kMainWindow, kTypeCombo, 0);

  rt::writeProperty(kMainWindow, kAnnouncementLabel, rt::prop::kTransLabelText, c.announcement);

  // The group label goes when there is no group to show.
  if (c.groupTitle.empty()) rt::writeProperty(kMainWindow, kGroupLabel, rt::prop::kVisible, 0);
  rt::writeProperty(kMainWindow, kGroupLabel, rt::prop::kTransLabelText, c.groupTitle);
}

}  // namespace guest
