#include "guest/main_window_form.h"

#include "guest/about_box.h"
#include "guest/group_page.h"
#include "guest/main_window_handlers.h"
#include "guest/main_window_units.h"
#include "guest/send_flow.h"

namespace guest {
namespace {

using rt::UnitKind;
using rt::UnitSpec;

const rt::Colour kWhite = rt::rgb(255, 255, 255);
const rt::Colour kBlack = rt::rgb(0, 0, 0);

// The framework's face (Microsoft YaHei, 微软雅黑) at a height.
rt::FontSpec yahei(int height, bool underline = false) {
  rt::FontSpec font;
  font.height = height;
  font.underline = underline;
  return font;
}

rt::FontSpec systemBold(int height) {
  rt::FontSpec font;
  font.height = height;
  font.weight = 700;
  return font;
}

UnitSpec unit(UnitKind kind, rt::UnitId id, const char* name, int left, int top, int width, int height,
              const char* text = "") {
  return rt::makeUnit(kind, id, name, left, top, width, height, text);
}

// White text on the window's picture, wrapped at word boundaries.
UnitSpec wrappedLabel(rt::UnitId id, const char* name, int left, int top, int width, int height, const char* text) {
  UnitSpec u = unit(UnitKind::TransLabel, id, name, left, top, width, height, text);
  u.font = yahei(14);
  u.textColour = kWhite;
  u.wordWrap = true;
  return u;
}

// One bold glyph centred in its box.
UnitSpec glyphLabel(rt::UnitId id, const char* name, int left, int top, const char* glyph, int fontHeight) {
  UnitSpec u = unit(UnitKind::TransLabel, id, name, left, top, 24, 32, glyph);
  u.font = systemBold(fontHeight);
  u.textColour = kWhite;
  u.align = rt::HorizontalAlign::Centre;
  u.centreVertically = true;
  return u;
}

UnitSpec editBox(rt::UnitId id, const char* name, int left, int top, int width, int height, bool multiLine) {
  UnitSpec u = unit(UnitKind::EditBox, id, name, left, top, width, height);
  u.font = yahei(12);
  u.textColour = kBlack;
  u.backColour = kWhite;
  u.sunkenBorder = true;
  u.multiLine = multiLine;
  return u;
}

rt::WindowForm buildForm() {
  rt::WindowForm form;
  form.id = kMainWindow;
  form.name = "启动窗口";
  form.left = 50;
  form.top = 50;
  form.width = 414;
  form.height = 400;
  form.title = "Korvel大自然背景音";
  form.border = rt::WindowBorder::None;
  form.controlBox = false;
  form.minimizeBox = true;
  form.maximizeBox = false;
  form.centreOnLoad = true;
  form.escCloses = true;
  form.dragByAnyPoint = true;
  form.showInTaskbar = true;
  form.topmost = false;
  form.backColour = rt::rgb(128, 128, 128);
  form.pictureMode = rt::PictureMode::Stretch;
  form.onCreated = onMainWindowCreated;
  form.onShown = onMainWindowShown;
  form.onClosing = onMainWindowClosing;

  UnitSpec group = wrappedLabel(kGroupLabel, "透明标签7_Q群", 24, 256, 72, 64, "网吧Q群");
  group.font = yahei(14, true);
  group.cursor = rt::MouseCursor::Hand;
  group.onLeftButtonDown = [](int, int, int) { openGroupPage(); };
  form.units.push_back(group);

  form.units.push_back(wrappedLabel(kContentCaption, "透明标签6", 24, 225, 72, 24, "留言内容："));

  UnitSpec line = unit(UnitKind::Label, kSeparatorLine, "标签1_横线", 24, 107, 370, 1);
  line.backColour = rt::rgb(236, 236, 236);
  line.dragsWindow = true;
  form.units.push_back(line);

  form.units.push_back(wrappedLabel(kAnnouncementLabel, "透明标签_gg", 24, 46, 384, 48,
                                    "    在本场所遇到任何问题，请留言告诉我们，我们将尽快为您解决，祝您上网愉快。"));

  UnitSpec send = unit(UnitKind::SuperBtn, kSendButton, "超级按钮1", 104, 337, 288, 40, kSendCaption);
  send.font = yahei(12);
  send.cursor = rt::MouseCursor::Hand;
  send.onClicked = onSendClicked;
  form.units.push_back(send);

  form.units.push_back(editBox(kMessageEdit, "编辑框3", 104, 227, 288, 97, true));

  UnitSpec combo = unit(UnitKind::ComboBox, kTypeCombo, "组合框1", 104, 193, 288, 24);
  combo.font = yahei(14);
  combo.textColour = kBlack;
  combo.backColour = kWhite;
  combo.comboType = rt::ComboType::DropDownList;
  form.units.push_back(combo);

  form.units.push_back(wrappedLabel(kTypeCaption, "透明标签3", 24, 193, 72, 24, "问题类型："));
  form.units.push_back(wrappedLabel(kContactCaption, "透明标签2", 24, 161, 72, 24, "联系方式："));
  form.units.push_back(editBox(kContactEdit, "编辑框2", 104, 161, 288, 24, false));
  form.units.push_back(editBox(kNameEdit, "编辑框1", 104, 129, 288, 24, false));
  form.units.push_back(wrappedLabel(kNameCaption, "透明标签1", 24, 129, 72, 24, "您的大名："));

  UnitSpec title = wrappedLabel(kTitleLabel, "透明标签_title", 13, 8, 195, 24, "KorvelQuillpost");
  title.cursor = rt::MouseCursor::Hand;
  form.units.push_back(title);

  UnitSpec help = glyphLabel(kHelpLabel, "透明标签1_帮助", 334, 3, "?", 19);
  help.cursor = rt::MouseCursor::Help;
  help.onLeftButtonDown = [](int, int, int) { showAboutBox(); };
  form.units.push_back(help);

  UnitSpec minimise = glyphLabel(kMinimizeLabel, "透明标签2_最小化", 362, 2, "-", 24);
  minimise.cursor = rt::MouseCursor::Hand;
  minimise.onLeftButtonDown = [](int, int, int) { onMinimizeClicked(); };
  form.units.push_back(minimise);

  UnitSpec close = glyphLabel(kCloseLabel, "透明标签3_关闭", 391, -1, "x", 24);
  close.cursor = rt::MouseCursor::Hand;
  close.onLeftButtonDown = [](int, int, int) { onCloseClicked(); };
  form.units.push_back(close);
  return form;
}

}  // namespace

const rt::WindowForm& mainWindowForm() {
  static const rt::WindowForm form = buildForm();
  return form;
}

}  // namespace guest
