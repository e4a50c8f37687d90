// The "?" label's about box: who made the program and how to reach them. The
// maker's name, contact, e-mail and web site are build settings (product_info.h).
#include "guest/about_box.h"

#include "common/product_info.h"
#include "common/web_address.h"
#include "effects/busy_mask.h"
#include "guest/main_window_units.h"
#include "runtime/message_box.h"
#include "runtime/shell_open.h"
#include "runtime/window_framework.h"

namespace guest {
namespace {

const char* const kMakerSite = common::makerWebAddress();
constexpr int kAnsweredYes = 5;  // rt::messageBox numbering

// "作者：<maker> , <instant messaging> " (the contact part left out when none is set).
rt::Text authorLine() {
  const rt::Text contact = common::makerInstantMessaging();
  return rt::Text("作者：") + common::makerName() + (contact.empty() ? rt::Text() : " , " + contact) + " \r\n";
}

const rt::Text& aboutText() {
  static const rt::Text text = rt::Text("本程序绿色温纯无广告，用于统计收集用户问题。\r\n") +
                               "\r\n" +
                               authorLine() +
                               "邮箱: " + common::makerEmail() + "\r\n" +
                               "欢迎OEM，定制软件。\r\n" +
                               "\r\n" +
                               "点击 [是] 访问" + common::makerName() + "软件 官网 " + kMakerSite;
  return text;
}

}  // namespace

void showAboutBox() {
  HWND window = rt::unitHandle(kMainWindow, kWindowItself);
  effects::showBusyMask(window);
  const int answer = rt::messageBox(aboutText(), MB_YESNO | MB_ICONINFORMATION | MB_TASKMODAL, "欢迎使用", window);
  if (answer == kAnsweredYes) {
    // The same rule as the group link: only a web address reaches the shell.
    const rt::Text address = common::webAddressToOpen(kMakerSite);
    if (!address.empty()) rt::shellOpen(rt::kVerbDefault, address, "", "", rt::kShowNormal);
  }
  effects::hideMask();
}

}  // namespace guest
