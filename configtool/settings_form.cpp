#include "configtool/settings_form.h"

#include <algorithm>

#include "configtool/settings_window.h"

namespace configtool {
namespace {

// Numbers for a screen of 96 dots per inch; the framework scales them.
constexpr int kMargin = 10;
constexpr int kColumnWidth = 405;
constexpr int kGap = 10;
constexpr int kLabelWidth = 100;
constexpr int kRow = 28;
constexpr int kInputHeight = 24;
constexpr int kGroupHead = 24;
constexpr int kInputLeft = 12 + kLabelWidth;                 // inside a column
constexpr int kInputWidth = kColumnWidth - kInputLeft - 12;  // to the column's right edge

rt::FontSpec uiFont(int weight = 400) {
  rt::FontSpec font;
  font.height = 13;
  font.weight = weight;
  return font;
}

// A column of groups, each a box with a title and rows of label and input.
class Column {
 public:
  Column(SettingsForm& form, int left, int tabGroup) : form_(form), left_(left), tabGroup_(tabGroup) {}

  // Starts a group of the given rows; rows are then added with row().
  void group(const char* title, int rows, rt::UnitId id) {
    rt::UnitSpec box = rt::makeUnit(rt::UnitKind::GroupBox, id, title, left_, top_, kColumnWidth,
                                    kGroupHead + rows * kRow + 6, title);
    box.font = uiFont(700);
    form_.add(box, tabGroup_);
    rowTop_ = top_ + kGroupHead;
    top_ += box.height + 8;
  }

  // The label of the next row; the row's top.
  int row(const char* label, rt::UnitId labelId, int rows = 1, int labelWidth = kLabelWidth) {
    const int top = rowTop_;
    if (label) {
      rt::UnitSpec l = rt::makeUnit(rt::UnitKind::Label, labelId, label, left_ + 12, top, labelWidth - 4, kInputHeight,
                                    label);
      l.centreVertically = true;
      l.font = uiFont();
      form_.add(l, tabGroup_);
    }
    rowTop_ += rows * kRow;
    return top;
  }

  int left() const { return left_; }
  int bottom() const { return top_; }
  int tabGroup() const { return tabGroup_; }

 private:
  SettingsForm& form_;
  int left_;
  int tabGroup_;
  int top_ = kMargin - 2;
  int rowTop_ = 0;
};

// What an empty server or port box says.
const char* const kToBeFilledIn = "待填写";

rt::UnitId nextLabelId(SettingsForm& form) { return 0x16030100 + static_cast<rt::UnitId>(form.labels++); }

rt::UnitSpec edit(rt::UnitId id, const char* name, int left, int top, int width) {
  rt::UnitSpec e = rt::makeUnit(rt::UnitKind::EditBox, id, name, left, top, width, kInputHeight);
  e.sunkenBorder = true;
  e.font = uiFont();
  return e;
}

rt::UnitSpec button(rt::UnitId id, const char* caption, int left, int top, int width) {
  rt::UnitSpec b = rt::makeUnit(rt::UnitKind::Button, id, caption, left, top, width, kInputHeight + 4, caption);
  b.font = uiFont();
  return b;
}

}  // namespace

void SettingsForm::add(rt::UnitSpec unit, int tabGroup) {
  unit.tabGroup = tabGroup;
  window.units.push_back(unit);
}

rt::UnitSpec& SettingsForm::unit(rt::UnitId id) {
  for (rt::UnitSpec& u : window.units)
    if (u.id == id) return u;
  return window.units.front();
}

SettingsForm buildSettingsForm() {
  SettingsForm form;
  rt::WindowForm& w = form.window;
  w.id = kSettingsWindow;
  w.name = "设置窗口";
  w.title = kSettingsTitle;
  w.border = rt::WindowBorder::FixedFrame;
  w.controlBox = true;
  w.minimizeBox = true;
  w.maximizeBox = false;
  w.centreOnLoad = true;
  // Esc asks the closing handler, which asks about unsaved changes.
  w.escCloses = true;
  w.scaleToScreen = true;

  // ---- left column: sending and receiving ----
  Column left(form, kMargin, 0);
  const int l = left.left() + kInputLeft;
  left.group("发信邮箱（留言从这个邮箱发出）", 8, nextLabelId(form));
  form.add(edit(kSenderEdit, "发件邮箱", l, left.row("发件邮箱", nextLabelId(form)), kInputWidth), 0);
  int top = left.row("授权码/密码", nextLabelId(form));
  rt::UnitSpec password = edit(kPasswordEdit, "授权码", l, top, 190);
  password.inputMode = rt::EditInputMode::Password;
  password.passwordChar = '*';
  form.add(password, 0);
  rt::UnitSpec state = rt::makeUnit(rt::UnitKind::Label, kPasswordState, "密码状态", l + 196, top, kInputWidth - 196,
                                    kInputHeight);
  state.centreVertically = true;
  state.font = uiFont();
  form.add(state, 0);
  top = left.row("SMTP 服务器", nextLabelId(form));
  rt::UnitSpec server = edit(kServerEdit, "SMTP 服务器", l, top, kInputWidth - 100);
  server.cueBanner = kToBeFilledIn;
  form.add(server, 0);
  form.add(button(kDetectButton, "自动检测", l + kInputWidth - 94, top, 94), 0);
  top = left.row("端口", nextLabelId(form));
  rt::UnitSpec port = edit(kPortEdit, "端口", l, top, 60);
  port.cueBanner = kToBeFilledIn;
  form.add(port, 0);
  rt::UnitSpec encryptionLabel = rt::makeUnit(rt::UnitKind::Label, nextLabelId(form), "加密方式", l + 70, top, 60,
                                              kInputHeight, "加密方式");
  encryptionLabel.centreVertically = true;
  encryptionLabel.font = uiFont();
  form.add(encryptionLabel, 0);
  rt::UnitSpec encryption = rt::makeUnit(rt::UnitKind::ComboBox, kEncryptionCombo, "加密方式", l + 132, top,
                                         kInputWidth - 132, kInputHeight);
  encryption.comboType = rt::ComboType::DropDownList;
  encryption.font = uiFont();
  form.add(encryption, 0);
  form.add(edit(kTrustFileEdit, "额外根证书", l, left.row("额外根证书", nextLabelId(form)), kInputWidth), 0);
  top = left.row(nullptr, 0, 3);
  rt::UnitSpec note = rt::makeUnit(rt::UnitKind::Label, kProviderNote, "服务商说明", left.left() + 12, top,
                                   kColumnWidth - 24, 3 * kRow - 4);
  note.wordWrap = true;
  note.font = uiFont();
  note.textColour = rt::rgb(0, 70, 140);
  form.add(note, 0);

  left.group("收件与发送", 2, nextLabelId(form));
  form.add(edit(kRecipientsEdit, "收件邮箱", l, left.row("收件邮箱", nextLabelId(form)), kInputWidth), 0);
  top = left.row("留言间隔（秒）", nextLabelId(form));
  form.add(edit(kIntervalEdit, "留言间隔", l, top, 60), 0);
  rt::UnitSpec screenshot = rt::makeUnit(rt::UnitKind::CheckBox, kScreenshotCheck, "附带截图", l + 76, top,
                                         kInputWidth - 76, kInputHeight, "每条留言附带屏幕截图");
  screenshot.font = uiFont();
  form.add(screenshot, 0);

  // ---- right column: what the guest sees ----
  Column right(form, kMargin + kColumnWidth + kGap, 1);
  const int r = right.left() + kInputLeft;
  right.group("客人看到的窗口", 6, nextLabelId(form));
  const struct {
    rt::UnitId id;
    const char* label;
  } guestTexts[] = {{kTitleEdit, "程序标题"},     {kCafeEdit, "网吧名字"},    {kAnnouncementEdit, "公告"},
                    {kTypesEdit, "留言类型"},     {kSuccessEdit, "成功提示"}, {kFailureEdit, "失败提示"}};
  for (const auto& t : guestTexts) form.add(edit(t.id, t.label, r, right.row(t.label, nextLabelId(form)), kInputWidth), 1);
  right.group("网吧Q群链接（客人窗口左侧）", 2, nextLabelId(form));
  form.add(edit(kGroupTitleEdit, "链接文字", r, right.row("链接文字", nextLabelId(form)), kInputWidth), 1);
  form.add(edit(kGroupUrlEdit, "链接网址", r, right.row("链接网址", nextLabelId(form)), kInputWidth), 1);
  // The group robots: a row each of webhook address, signing secret and 测试
  // (a shorter label, so that the address has room).
  right.group("群机器人（企业微信、钉钉、飞书，可不填）", kRobotRows, nextLabelId(form));
  const struct {
    const char* label;
    rt::UnitId address, secret, test;
  } robots[kRobotRows] = {{"机器人 1", kRobotAddressEdit1, kRobotSecretEdit1, kRobotTestButton1},
                          {"机器人 2", kRobotAddressEdit2, kRobotSecretEdit2, kRobotTestButton2},
                          {"机器人 3", kRobotAddressEdit3, kRobotSecretEdit3, kRobotTestButton3}};
  constexpr int kRobotLabelWidth = 60;
  constexpr int kSecretWidth = 78, kTestWidth = 48;
  const int robotLeft = right.left() + 12 + kRobotLabelWidth;
  const int robotWidth = kColumnWidth - 12 - kRobotLabelWidth - 12;
  const int addressWidth = robotWidth - kSecretWidth - kTestWidth - 2 * 4;
  for (const auto& robot : robots) {
    const int rowTop = right.row(robot.label, nextLabelId(form), 1, kRobotLabelWidth);
    form.add(edit(robot.address, "Webhook 地址", robotLeft, rowTop, addressWidth), 1);
    form.add(edit(robot.secret, "签名密钥", robotLeft + addressWidth + 4, rowTop, kSecretWidth), 1);
    form.add(button(robot.test, "测试", robotLeft + addressWidth + 4 + kSecretWidth + 4, rowTop, kTestWidth), 1);
  }

  // ---- below both columns: what the focused input is for, and the buttons ----
  const int width = 2 * kColumnWidth + kGap;
  top = std::max(left.bottom(), right.bottom());
  rt::UnitSpec help = rt::makeUnit(rt::UnitKind::GroupBox, nextLabelId(form), "说明", kMargin, top, width, 118, "说明");
  help.font = uiFont(700);
  form.add(help, 2);
  rt::UnitSpec purpose = rt::makeUnit(rt::UnitKind::Label, kPurposeLabel, "用途", kMargin + 12, top + 22, width - 24, 36);
  purpose.wordWrap = true;
  purpose.font = uiFont();
  form.add(purpose, 2);
  rt::UnitSpec verdict = rt::makeUnit(rt::UnitKind::Label, kVerdictLabel, "检查", kMargin + 12, top + 60, width - 24, 52);
  verdict.wordWrap = true;
  verdict.font = uiFont();
  verdict.textColour = rt::rgb(176, 0, 0);
  form.add(verdict, 2);
  top += 118 + 6;
  // Three lines: what detection found or what to do, and what is left to correct.
  rt::UnitSpec status = rt::makeUnit(rt::UnitKind::Label, kStatusLabel, "状态", kMargin, top, width, 58);
  status.wordWrap = true;
  status.font = uiFont();
  form.add(status, 2);
  top += 62;
  form.add(button(kTestButton, "测试发送", kMargin + width - 3 * 110 - 2 * 10, top, 110), 2);
  form.add(button(kSaveButton, "保存", kMargin + width - 2 * 110 - 10, top, 110), 2);
  form.add(button(kCloseButton, "关闭", kMargin + width - 110, top, 110), 2);

  w.width = kMargin + width + kMargin;
  w.height = top + kInputHeight + 4 + kMargin;
  return form;
}

}  // namespace configtool
