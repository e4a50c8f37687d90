// Property numbers of the units, and the values some of them take.
#pragma once

namespace rt {
namespace prop {

// Every kind.
constexpr int kLeft = 0;
constexpr int kTop = 1;
constexpr int kWidth = 2;
constexpr int kHeight = 3;
constexpr int kTag = 4;
constexpr int kVisible = 5;  // 0 hides the unit
constexpr int kDisable = 6;  // 1 disables the unit
constexpr int kMousePointer = 7;

// window
constexpr int kWindowTitle = 8;
constexpr int kWindowPicture = 11;   // bytes of a picture file
constexpr int kWindowPosition = 18;  // kPosition* below
constexpr int kWindowTopmost = 29;   // 1 topmost, 0 not

// Label, TransLabel, Button
constexpr int kLabelText = 8;
constexpr int kTransLabelText = 8;
constexpr int kButtonCaption = 8;

// EditBox
constexpr int kEditContent = 8;
constexpr int kEditInputMode = 18;  // EditInputMode
constexpr int kEditPasswordChar = 19;

// ComboBox
constexpr int kComboType = 8;     // ComboType
constexpr int kComboContent = 9;  // edit text; for a drop-down list the selected entry

// CheckBox
constexpr int kCheckBoxCaption = 8;
constexpr int kCheckBoxValue = 9;  // 1 ticked, 0 not

// GroupBox
constexpr int kGroupBoxCaption = 8;

// SuperBtn
constexpr int kSuperBtnDisable = 6;
constexpr int kSuperBtnCaption = 22;

// Values of kWindowPosition.
constexpr int kPositionNormal = 0;
constexpr int kPositionCentred = 1;
constexpr int kPositionMinimised = 2;
constexpr int kPositionMaximised = 3;

}  // namespace prop
}  // namespace rt
