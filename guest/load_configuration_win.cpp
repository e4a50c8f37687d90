#include "guest/load_configuration.h"

#include "guest/configuration.h"
#include "guest/main_window_units.h"
#include "guest/process_globals.h"
#include "runtime/files.h"
#include "runtime/window_framework.h"

namespace guest {

void loadConfiguration() {
  qp::GuestConfig& c = config();
  c = qp::readConfiguration(rt::runDirectory());

  rt::writeProperty(kMainWindow, kTitleLabel, rt::prop::kTransLabelText, c.programTitle);
  rt::writeProperty(kMainWindow, kWindowItself, rt::prop::kWindowTitle, c.programTitle);

  rt::writeProperty(kMainWindow, kTypeCombo, rt::prop::kComboType, static_cast<int>(rt::ComboType::DropDownList));
  for (const rt::Text& type : c.messageTypes) rt::comboAddItem(kMainWindow, kTypeCombo, type);
  if (!c.messageTypes.empty()) rt::comboSelectText(kMainWindow, kTypeCombo, c.messageTypes.front());

  rt::writeProperty(kMainWindow, kAnnouncementLabel, rt::prop::kTransLabelText, c.announcement);

  if (c.groupTitle.empty()) rt::writeProperty(kMainWindow, kGroupLabel, rt::prop::kVisible, 0);
  rt::writeProperty(kMainWindow, kGroupLabel, rt::prop::kTransLabelText, c.groupTitle);
}

}  // namespace guest
