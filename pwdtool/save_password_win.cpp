#include <windows.h>

#include "common/timed_message_box.h"
#include "pwdtool/password_file.h"
#include "pwdtool/pwdseal_form.h"
#include "pwdtool/save_password.h"
#include "pwdtool/write_password_file.h"
#include "runtime/files.h"
#include "runtime/message_box.h"
#include "runtime/secret_wipe.h"
#include "runtime/window_framework.h"

namespace pwdtool {

void onSaveClicked() {
  // The password lives only in the edit box; its GBK bytes without a terminator.
  rt::Text password = rt::readTextProperty(kPwdsealWindow, kPasswordEdit, rt::prop::kEditContent);
  if (password.empty()) {
    // An empty box would seal nothing and wipe a good file.
    rt::messageBox("密码为空，没有保存。原来的 inc\\config.db 保持不变。", MB_OK | MB_ICONWARNING, "提示");
    return;
  }
  rt::Bytes clear = rt::toBytes(password);
  const rt::Bytes sealed = encryptPasswordFile(clear);
  rt::wipeText(password);
  rt::wipeBytes(clear);
  const rt::Text failure = writePasswordFile(rt::runDirectory(), sealed);
  if (failure.empty()) {
    common::timedMessageBox("保存完成");
    return;
  }
  // The operator must see this one: it stays until it is answered.
  rt::messageBox("保存失败：无法写入 inc\\config.db，密码没有保存，原来的文件保持不变。\r\n\r\n" + failure,
                 MB_OK | MB_ICONERROR, "提示");
}

}  // namespace pwdtool
