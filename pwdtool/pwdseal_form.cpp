#include "pwdtool/pwdseal_form.h"

#include "pwdtool/save_password.h"

namespace pwdtool {
namespace {

rt::UnitSpec unit(rt::UnitKind kind, rt::UnitId id, const char* name, int left, int top, int width, int height,
                  const char* text) {
  return rt::makeUnit(kind, id, name, left, top, width, height, text);
}

void onPwdsealCreated() {}

rt::WindowForm buildForm() {
  rt::WindowForm form;
  form.id = kPwdsealWindow;
  form.name = "启动窗口";
  form.left = 50;
  form.top = 50;
  form.width = 298;
  form.height = 147;
  form.title = "加密邮箱密码";
  form.border = rt::WindowBorder::FixedFrame;
  form.controlBox = true;
  form.minimizeBox = true;
  form.maximizeBox = false;
  form.centreOnLoad = true;
  form.escCloses = true;
  form.showInTaskbar = true;
  form.onCreated = onPwdsealCreated;

  form.units.push_back(unit(rt::UnitKind::Label, kPromptLabel, "标签1", 16, 24, 80, 24, "请输入密码："));

  rt::UnitSpec edit = unit(rt::UnitKind::EditBox, kPasswordEdit, "编辑框1", 104, 24, 176, 24, "");
  edit.sunkenBorder = true;
  edit.backColour = rt::rgb(255, 255, 255);
  edit.inputMode = rt::EditInputMode::Password;
  edit.passwordChar = '*';
  form.units.push_back(edit);

  rt::UnitSpec save = unit(rt::UnitKind::Button, kSaveButton, "按钮1", 104, 64, 176, 32, "保存");
  save.onClicked = onSaveClicked;
  form.units.push_back(save);
  return form;
}

}  // namespace

const rt::WindowForm& pwdsealForm() {
  static const rt::WindowForm form = buildForm();
  return form;
}

}  // namespace pwdtool
