// The form of pwdseal's window.
#pragma once
#include "runtime/form.h"

namespace pwdtool {

constexpr rt::UnitId kPwdsealWindow = rt::kMainWindowId;
constexpr rt::UnitId kPromptLabel = 0x16010002;
constexpr rt::UnitId kPasswordEdit = 0x16010003;
constexpr rt::UnitId kSaveButton = 0x16010004;

const rt::WindowForm& pwdsealForm();

}  // namespace pwdtool
