#include <windows.h>

#include "common/timed_message_box.h"
#include "common/typed_password.h"
#include "pwdtool/pwdseal_form.h"
#include "pwdtool/save_password.h"
#include "runtime/files.h"
#include "runtime/message_box.h"
#include "runtime/secret_wipe.h"
#include "runtime/window_framework.h"
#include "common/password_file.h"
#include "settings/write_password_file.h"

namespace pwdtool {

bool sealTypedPassword(rt::Bytes* sealed) { return common::sealTypedPassword(kPwdsealWindow, kPasswordEdit, sealed); }

void onSaveClicked() {
  rt::Bytes sealed;
  if (!sealTypedPassword(&sealed)) {
    rt::messageBox(common::kPasswordNotGbk, MB_OK | MB_ICONWARNING, "提示");
    return;
  }
  if (sealed.empty()) {
    // An empty box would seal nothing and wipe a good file.
    rt::messageBox("密码为空，没有保存。原来的 inc\\config.db 保持不变。", MB_OK | MB_ICONWARNING, "提示");
    return;
  }
  const rt::Text failure = settings::writePasswordFile(rt::runDirectory(), sealed);
  if (failure.empty()) {
    common::timedMessageBox("保存完成");
    return;
  }
  // The operator must see this one: it stays until it is answered.
  rt::messageBox("保存失败：无法写入 inc\\config.db，密码没有保存，原来的文件保持不变。\r\n\r\n" + failure,
                 MB_OK | MB_ICONERROR, "提示");
}

}  // namespace pwdtool
