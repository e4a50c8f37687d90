#include "guest/about_box.h"

#include "effects/busy_mask.h"
#include "guest/main_window_units.h"
#include "guest/web_address.h"
#include "runtime/message_box.h"
#include "runtime/shell_open.h"
#include "runtime/window_framework.h"

namespace guest {
namespace {

constexpr const char kMakerSite[] = "https://quillpost.example";
constexpr int kAnsweredYes = 5;  // rt::messageBox numbering

const rt::Text& aboutText() {
  static const rt::Text text = rt::Text("本程序绿色温纯无广告，用于统计收集用户问题。\r\n") +
                               "\r\n" +
                               "作者：Korvel , 即时通讯：80516273 \r\n" +
                               "邮箱: korvel@quillpost.example\r\n" +
                               "欢迎OEM，定制软件。\r\n" +
                               "\r\n" +
                               "点击 [是] 访问Korvel软件 官网 " + kMakerSite;
  return text;
}

}  // namespace

void showAboutBox() {
  HWND window = rt::unitHandle(kMainWindow, kWindowItself);
  effects::showBusyMask(window);
  const int answer = rt::messageBox(aboutText(), MB_YESNO | MB_ICONINFORMATION | MB_TASKMODAL, "欢迎使用", window);
  if (answer == kAnsweredYes) {
    // The same rule as the group link: only a web address reaches the shell.
    const rt::Text address = webAddressToOpen(kMakerSite);
    if (!address.empty()) rt::shellOpen(rt::kVerbDefault, address, "", "", rt::kShowNormal);
  }
  effects::hideMask();
}

}  // namespace guest
