#include "configtool/settings_window.h"

#include <windows.h>
#include <commctrl.h>

#include <atomic>
#include <map>
#include <mutex>
#include <vector>

#include "common/fault_reporter.h"
#include "common/format_date_time.h"
#include "common/password_file.h"
#include "common/system_info.h"
#include "common/typed_password.h"
#include "configtool/robot_rows.h"
#include "configtool/server_detection.h"
#include "configtool/setting_fields.h"
#include "configtool/settings_form.h"
#include "configtool/test_send.h"
#include "configtool/window_checks.h"
#include "mail/trust_file.h"
#include "notify/robot_file.h"
#include "notify/robot_notice.h"
#include "notify/robot_posting.h"
#include "notify/robot_report.h"
#include "runtime/deadline.h"
#include "runtime/external_function.h"
#include "runtime/files.h"
#include "runtime/message_box.h"
#include "runtime/runtime_error.h"
#include "runtime/secret_wipe.h"
#include "runtime/thread_start.h"
#include "runtime/window_framework.h"
#include "settings/guest_config.h"
#include "settings/guest_ini_sample.h"
#include "settings/save_settings.h"
#include "settings/value_rules.h"

namespace configtool {

const char* const kSettingsTitle = "Quillpost 设置";

namespace {

using rt::UnitId;
namespace prop = rt::prop;

const char* const kSslEntries[] = {"SSL/TLS（ssl=1）", "STARTTLS（ssl=0）"};
const char* const kPasswordPurpose =
    "发件邮箱的授权码（多数邮箱要在网页设置里开启 SMTP 后生成，不是登录密码）。它加密保存在 inc\\config.db 里，"
    "和 pwdseal.exe 保存的一样；已保存的密码不会显示出来，这里留空表示不修改。";

// The text inputs and the Guest.ini key each edits (ssl and isSendimg have
// their own units).
const std::map<UnitId, const char*>& textInputs() {
  static const std::map<UnitId, const char*> inputs = {
      {kTitleEdit, "程序标题"},        {kCafeEdit, "网吧名字"},       {kSenderEdit, "发件邮箱"},
      {kServerEdit, "SMTP邮件服务器"}, {kPortEdit, "发件邮箱端口"},   {kRecipientsEdit, "收件邮箱"},
      {kTrustFileEdit, "caFile"},      {kTypesEdit, "留言类型"},      {kIntervalEdit, "留言间隔"},
      {kAnnouncementEdit, "公告"},     {kSuccessEdit, "留言成功提示"}, {kFailureEdit, "留言失败提示"},
      {kGroupTitleEdit, "title"},      {kGroupUrlEdit, "url"},
  };
  return inputs;
}

// The robot rows' units, row by row.
const UnitId kRobotAddress[kRobotRows] = {kRobotAddressEdit1, kRobotAddressEdit2, kRobotAddressEdit3};
const UnitId kRobotSecret[kRobotRows] = {kRobotSecretEdit1, kRobotSecretEdit2, kRobotSecretEdit3};
const UnitId kRobotTest[kRobotRows] = {kRobotTestButton1, kRobotTestButton2, kRobotTestButton3};
const char* const kRobotAddressPurpose =
    "群机器人的 Webhook 地址：在企业微信群、钉钉群或飞书群里添加机器人后复制的完整地址（https:// 开头）。客人留言时"
    "同时发一条通知到这个群。地址本身就是钥匙：保存后只显示主机名；要换掉就粘贴新地址，清空这一栏并保存就删除这个机器人。";
const char* const kRobotSecretPurpose =
    "签名密钥：钉钉机器人的“加签”（SEC 开头）或飞书机器人的“签名校验”里的密钥；没有开启时留空。保存后只显示“已保存”，"
    "清空表示不用密钥。";
// How long a robot's 测试 waits for its answer.
constexpr long long kRobotTestMilliseconds = 30000;

// ---- the window's state (window thread, unless it says otherwise) ----

rt::Text g_folder;
// Guest.ini as read last (opening, saving); the sample's values while there
// is no Guest.ini (a save makes it from the sample).
settings::SettingValues g_loaded;
settings::FolderState g_files;     // inc\config.db, inc\cacert.pem and the TLS libraries, as read last
bool g_filling = false;  // the window fills its own inputs: no change handling
UnitId g_focused = 0;
rt::Text g_detectedDomain;  // the mailbox domain the server settings were last found for
std::atomic<unsigned> g_detection{0};  // the number of the latest detection; an older one's result is dropped
unsigned g_serverEdits = 0;  // changes the operator made to server, port or encryption
// The server and port the window filled in for a mailbox's domain (the
// table, the MX records, 自动检测, or the sample's while there is no
// Guest.ini): another domain takes them out again unless the operator typed
// over them.
rt::Text g_filledServer, g_filledPort, g_filledFor;
// What the robot rows showed of inc\notify.db (no key), and why it could not
// be read, if so.
std::vector<RobotView> g_robotViews(kRobotRows);
rt::Text g_robotFileProblem;
std::atomic<int> g_robotTests{0};  // robot 测试 still running

rt::Text text(UnitId unit) { return rt::readTextProperty(kSettingsWindow, unit, prop::kEditContent); }
void setText(UnitId unit, const rt::Text& value) { rt::writeProperty(kSettingsWindow, unit, prop::kEditContent, value); }
void setLabel(UnitId unit, const rt::Text& value) { rt::writeProperty(kSettingsWindow, unit, prop::kLabelText, value); }

bool sslChosen() { return rt::readTextProperty(kSettingsWindow, kEncryptionCombo, prop::kComboContent) == kSslEntries[0]; }
void chooseSsl(bool useSsl) { rt::comboSelectIndex(kSettingsWindow, kEncryptionCombo, useSsl ? 0 : 1); }

// ---- the values in the window ----

std::map<rt::Text, rt::Text> windowValues() {
  std::map<rt::Text, rt::Text> values;
  for (const auto& input : textInputs()) values[input.second] = text(input.first);
  values["ssl"] = sslChosen() ? "1" : "0";
  values["isSendimg"] = rt::readNumberProperty(kSettingsWindow, kScreenshotCheck, prop::kCheckBoxValue) ? "1" : "0";
  return values;
}

// A box that holds a key (the password, a webhook address, its secret), read
// into the caller's own text, which wipes it: no other copy is made.
void readKey(UnitId unit, rt::Text* into) { rt::readSecretText(kSettingsWindow, unit, into); }

bool passwordTyped() {
  rt::Text password;
  readKey(kPasswordEdit, &password);
  const bool typed = !password.empty();
  rt::wipeText(password);
  return typed;
}

// A robot row's boxes as they stand (wiped when the row goes).
RobotRow robotRow(int row) {
  RobotRow r;
  readKey(kRobotAddress[row], &r.address);
  readKey(kRobotSecret[row], &r.secret);
  return r;
}

std::vector<RobotRow> robotRows() {
  std::vector<RobotRow> rows(kRobotRows);
  for (int i = 0; i < kRobotRows; ++i) {
    readKey(kRobotAddress[i], &rows[i].address);
    readKey(kRobotSecret[i], &rows[i].secret);
  }
  return rows;
}

int robotRowOf(UnitId unit) {
  for (int i = 0; i < kRobotRows; ++i)
    if (unit == kRobotAddress[i] || unit == kRobotSecret[i] || unit == kRobotTest[i]) return i;
  return -1;
}

bool hasUnsavedChanges(const std::map<rt::Text, rt::Text>& values) {
  return passwordTyped() || !changedValues(g_loaded, values).empty() || anyRowChanged(g_robotViews, robotRows());
}

// The robot rows that will not work: "机器人 N" and what is wrong.
std::vector<std::pair<rt::Text, rt::Text>> robotProblems() {
  std::vector<std::pair<rt::Text, rt::Text>> problems;
  const std::vector<RobotRow> rows = robotRows();
  for (int i = 0; i < kRobotRows; ++i) {
    const rt::Text problem = rowProblem(g_robotViews[i], rows[i]);
    if (!problem.empty()) problems.emplace_back("机器人 " + std::to_string(i + 1), problem);
  }
  return problems;
}

// The robot rows as notify.db holds them now: a saved address by its host,
// a saved secret as "已保存".
void readRobots() {
  const notify::RobotFile file = notify::readRobotFile(g_folder);
  g_robotViews = robotViews(file.readable ? file.robots : std::vector<notify::RobotSetting>());
  g_robotFileProblem = file.problem;
}

void showRobotRows() {
  g_filling = true;
  for (int i = 0; i < kRobotRows; ++i) {
    setText(kRobotAddress[i], g_robotViews[i].shownAddress);
    setText(kRobotSecret[i], g_robotViews[i].secretSaved ? kSavedSecretText : "");
  }
  g_filling = false;
}

bool passwordSaved() { return g_files.passwordLength > 0; }
// inc\config.db is there but this build's key does not open it.
bool passwordUnreadable() { return g_files.passwordFileFound && g_files.passwordLength == 0; }

// The file's values with the window's in their place.
settings::SettingValues currentValues() { return withWindowValues(g_loaded, windowValues()); }

// The password typed into the box, sealed as saving seals it (empty when the
// box is empty). False, with nothing sealed, when it holds a character that
// the password file (GBK) cannot hold.
bool sealTypedPassword(rt::Bytes* sealed) { return common::sealTypedPassword(kSettingsWindow, kPasswordEdit, sealed); }

void sayPasswordNotGbk() {
  rt::messageBox(common::kPasswordNotGbk, MB_OK | MB_ICONWARNING, kSettingsTitle,
                 rt::unitHandle(kSettingsWindow, rt::kWindowUnit));
}

WindowFindings currentFindings() { return checkWindowValues(currentValues(), g_files, passwordTyped()); }

// ---- what the window says ----

void showHelp() {
  rt::Text purpose, key;
  if (g_focused == kPasswordEdit) {
    purpose = kPasswordPurpose;
    key = kPasswordKey;
  } else if (g_focused == kEncryptionCombo || g_focused == kScreenshotCheck) {
    key = g_focused == kEncryptionCombo ? "ssl" : "isSendimg";
    purpose = settingField(key).purpose;
  } else if (textInputs().count(g_focused)) {
    key = textInputs().at(g_focused);
    purpose = settingField(key).purpose;
  } else if (const int row = robotRowOf(g_focused); row >= 0) {
    const RobotView& view = g_robotViews[static_cast<std::size_t>(row)];
    purpose = g_focused == kRobotSecret[row] ? kRobotSecretPurpose : kRobotAddressPurpose;
    if (view.saved)
      purpose += "\r\n机器人 " + std::to_string(row + 1) + " 已保存：" + view.kindAndHost +
                 (view.secretSaved ? "，签名密钥已保存。" : "，没有签名密钥。");
    const RobotRow current = robotRow(row);
    rt::Text problem = rowProblem(view, current);
    setLabel(kPurposeLabel, purpose);
    setLabel(kVerdictLabel, problem);
    return;
  }
  // What the check says of it, in the check's words.
  rt::Text verdict;
  if (!key.empty())
    for (const FieldFinding& f : currentFindings().problems)
      if (f.key == key)
        verdict += (verdict.empty() ? "" : "\r\n") + f.finding.detail + (f.finding.hint.empty() ? "" : "\r\n" + f.finding.hint);
  setLabel(kPurposeLabel, purpose);
  setLabel(kVerdictLabel, verdict);
}

// The status line: what detection or 测试发送 said last, else what is left to correct.
rt::Text g_statusNews;

void showStatus() {
  const std::map<rt::Text, rt::Text> values = windowValues();
  const WindowFindings findings = currentFindings();
  const auto robots = robotProblems();
  rt::Text line = g_statusNews;
  if (!findings.problems.empty() || !robots.empty()) {
    rt::Text names;
    for (const FieldFinding& f : findings.problems) names += (names.empty() ? "" : "、") + f.label;
    for (const auto& r : robots) names += (names.empty() ? "" : "、") + r.first;
    line += (line.empty() ? "" : "\r\n") +
            ("还有 " + std::to_string(findings.problems.size() + robots.size()) + " 项要改：" + names);
  } else if (line.empty()) {
    line = "各项都可以用。";
  }
  if (hasUnsavedChanges(values)) line += "（有未保存的修改）";
  setLabel(kStatusLabel, line);
  rt::writeProperty(kSettingsWindow, rt::kWindowUnit, prop::kWindowTitle,
                    rt::Text(kSettingsTitle) + (hasUnsavedChanges(values) ? " *" : ""));
}

void showPasswordState() {
  setLabel(kPasswordState, passwordTyped()        ? "将在保存时写入"
                           : passwordSaved()      ? "已保存"
                           : passwordUnreadable() ? "读不出，请重新输入"
                                                  : "未填写");
}

void showProviderNote(const MailProvider* provider) {
  setLabel(kProviderNote, provider ? provider->name + "：" + provider->note : rt::Text());
}

// ---- finding the server from the mailbox ----

void fillServer(const rt::Text& server, const rt::Text& port, const rt::Text& domain) {
  g_filling = true;
  setText(kServerEdit, server);
  setText(kPortEdit, port);
  g_filling = false;
  g_filledServer = server;
  g_filledPort = port;
  g_filledFor = domain;
}

// The server and port are what the window filled in for another domain.
bool serverFilledForAnother(const rt::Text& domain) {
  return !g_filledServer.empty() && g_filledFor != domain && text(kServerEdit) == g_filledServer &&
         text(kPortEdit) == g_filledPort;
}

void applyDetection(const DetectedServer& d, const rt::Text& domain) {
  if (!d.server.empty()) {
    fillServer(d.server, std::to_string(d.port), domain);
    g_filling = true;
    chooseSsl(d.useSsl);
    g_filling = false;
  } else if (serverFilledForAnother(domain)) {
    // Nothing found for this mailbox: another provider's server would be
    // wrong (one found for this domain before stays).
    fillServer(rt::Text(), rt::Text(), rt::Text());
  }
  if (d.provider) showProviderNote(d.provider);
  g_statusNews = d.summary;
}

struct DetectionJob {
  unsigned number;
  rt::Text domain;
  bool withExchangers;
  ProbeOptions probe;
  unsigned serverEdits;  // the operator's changes to the server's inputs when it started
};

void detectionWorker(void* argument) {
  DetectionJob* job = static_cast<DetectionJob*>(argument);
  auto current = [job] { return g_detection.load() == job->number; };
  const DetectionProgress progress = [&](const rt::Text& line) {
    if (current()) setLabel(kStatusLabel, line);
  };
  const DetectedServer d = job->withExchangers
                               ? detectOverNetwork(job->domain, job->probe, DetectionBudget(), progress)
                               : detectByProbe(job->domain, job->probe, rt::deadlineIn(DetectionBudget().wholeMilliseconds),
                                               progress);
  // The window's own thread applies it, between the operator's keys.
  rt::callOnWindowThread(kSettingsWindow, [&] {
    if (!current()) return;
    if (g_serverEdits != job->serverEdits && !d.server.empty()) {
      // Typed by hand meanwhile: what the operator typed stays.
      g_statusNews = d.summary + "（你已手动填写了服务器，没有改动）";
    } else {
      applyDetection(d, job->domain);
    }
    showStatus();
    showHelp();
    rt::writeProperty(kSettingsWindow, kDetectButton, prop::kDisable, 0);
  });
  delete job;
}

void startNetworkDetection(const rt::Text& domain, bool withExchangers) {
  auto* job = new DetectionJob{++g_detection, domain, withExchangers, ProbeOptions(), g_serverEdits};
  job->probe.trustFile = mail::resolveTrustFile(text(kTrustFileEdit), g_folder);
  job->probe.rootBundle = g_folder + "\\inc\\cacert.pem";
  g_detectedDomain = domain;
  rt::writeProperty(kSettingsWindow, kDetectButton, prop::kDisable, 1);
  if (!rt::startThread(detectionWorker, job)) {
    delete job;
    rt::writeProperty(kSettingsWindow, kDetectButton, prop::kDisable, 0);
    g_statusNews = "无法开始检测：不能启动工作线程。";
  }
}

// The table, as the mailbox is typed: no network, no wait.
void onSenderChanged() {
  const rt::Text domain = mailDomainOf(text(kSenderEdit));
  if (domain == g_detectedDomain) return;
  const DetectedServer d = detectFromTable(text(kSenderEdit));
  if (d.source == DetectedServer::Source::None) {
    showProviderNote(nullptr);
    // Not the domain the server was filled in for: it waits for this one's.
    if (serverFilledForAnother(domain)) {
      fillServer(rt::Text(), rt::Text(), rt::Text());
      g_statusNews = domain.empty() || !senderLooksComplete(text(kSenderEdit))
                         ? rt::Text()
                         : domain + " 不在内置列表中：离开这一栏时查它的发信服务器；SMTP 服务器和端口待填写。";
    }
    return;
  }
  ++g_detection;  // a network detection for an earlier domain no longer counts
  g_detectedDomain = domain;
  applyDetection(d, domain);
}

// A domain the table does not know: its MX records and 自动检测, once the
// operator has left the mailbox.
void onSenderLeft() {
  const rt::Text mailbox = text(kSenderEdit);
  const rt::Text domain = mailDomainOf(mailbox);
  if (domain.empty() || domain == g_detectedDomain || !senderLooksComplete(mailbox)) return;
  startNetworkDetection(domain, true);
  showStatus();
}

void onDetectClicked() {
  const rt::Text mailbox = text(kSenderEdit);
  const rt::Text domain = mailDomainOf(mailbox);
  if (domain.empty() || !senderLooksComplete(mailbox)) {
    g_statusNews = "自动检测要先有发件邮箱：在 发件邮箱 一栏填一个完整的邮箱地址。";
    showStatus();
    return;
  }
  const DetectedServer d = detectFromTable(mailbox);
  if (d.source != DetectedServer::Source::None) {
    ++g_detection;
    g_detectedDomain = domain;
    applyDetection(d, domain);
    showStatus();
    return;
  }
  startNetworkDetection(domain, true);
}

// ---- events ----

template <UnitId unit>
void onFocused() {
  g_focused = unit;
  showHelp();
}

template <UnitId unit>
void onChanged() {
  if (g_filling) return;
  if (unit == kServerEdit || unit == kPortEdit || unit == kEncryptionCombo) ++g_serverEdits;
  if (unit == kSenderEdit) onSenderChanged();
  if (unit == kPasswordEdit) showPasswordState();
  showStatus();
  if (unit == g_focused || unit == kSenderEdit) showHelp();
}

// Guest.ini as the guest window and the check read it; while there is none,
// the sample's values, which a save writes.
void readGuestIni() {
  g_loaded = settings::readSettingValues(settings::guestIniPath(g_folder));
  if (!g_loaded.fileFound) g_loaded = settings::guestIniSampleValues();
}

// The inputs show what g_loaded holds; those that show it already are left
// as they are.
void showLoadedValues() {
  g_filling = true;
  for (const auto& input : textInputs())
    if (text(input.first) != g_loaded[input.second]) setText(input.first, g_loaded[input.second]);
  if (sslChosen() != (shownValue(g_loaded, "ssl") == "1")) chooseSsl(shownValue(g_loaded, "ssl") == "1");
  rt::writeProperty(kSettingsWindow, kScreenshotCheck, prop::kCheckBoxValue, shownValue(g_loaded, "isSendimg") == "1" ? 1 : 0);
  g_filling = false;
}

void fillWindow() {
  readGuestIni();
  g_files = settings::readFolderState(g_folder);
  g_filling = true;
  for (const char* entry : kSslEntries) rt::comboAddItem(kSettingsWindow, kEncryptionCombo, entry);
  setText(kPasswordEdit, "");
  g_filling = false;
  showLoadedValues();
  g_detectedDomain = mailDomainOf(g_loaded["发件邮箱"]);
  showProviderNote(providerOfDomain(g_detectedDomain));
  if (!g_loaded.fileFound) {
    // The sample's mailbox and server are examples, to be typed over.
    g_filledServer = g_loaded["SMTP邮件服务器"];
    g_filledPort = g_loaded["发件邮箱端口"];
    g_filledFor = g_detectedDomain;
  }
  g_statusNews = g_loaded.fileFound ? rt::Text()
                                    : "还没有 Guest.ini：窗口里是样本 Guest.ini.sample 的设置，点“保存”就按它新建 Guest.ini"
                                      "（带着每一项的说明）。";
  readRobots();
  showRobotRows();
  if (!g_robotFileProblem.empty()) g_statusNews += (g_statusNews.empty() ? "" : "\r\n") + g_robotFileProblem;
  showPasswordState();
  showStatus();
}

void onCreated() {
  fillWindow();
  rt::setFocus(kSettingsWindow, kSenderEdit);
}

// The robots of the rows, sealed as inc\notify.db holds them, when a row
// changed; false, with the reason, when they cannot be stored.
bool robotFileToSave(std::vector<settings::SealedIncFile>* files, rt::Text* problem) {
  const std::vector<RobotRow> rows = robotRows();
  if (!anyRowChanged(g_robotViews, rows)) return true;
  // The saved robots of the rows left as shown come from notify.db as it is now.
  const notify::RobotFile file = notify::readRobotFile(g_folder);
  const std::vector<notify::RobotSetting> robots =
      robotsToStore(g_robotViews, rows, file.readable ? file.robots : std::vector<notify::RobotSetting>());
  *problem = notify::robotsProblem(robots);
  if (!problem->empty()) return false;
  settings::SealedIncFile robotFile{notify::kRobotFileName, rt::Bytes()};
  if (!robots.empty()) {
    robotFile.sealed = notify::sealRobots(robots, common::passwordKeyText());
    if (robotFile.sealed.empty()) {
      *problem = "无法加密机器人设置";
      return false;
    }
  }
  files->push_back(robotFile);
  return true;
}

// Saves every file or none; true when everything was saved (or nothing had to be).
bool save() {
  const std::map<rt::Text, rt::Text> values = windowValues();
  settings::SaveRequest request;
  request.programFolder = g_folder;
  request.values = changedValues(g_loaded, values);
  // The password file holds GBK bytes: a typed password GBK cannot hold is
  // refused before anything else, and nothing is written.
  if (!sealTypedPassword(&request.sealedPassword)) {
    sayPasswordNotGbk();
    return false;
  }
  // What is sealed for the files is wiped however this ends.
  const auto wipeSealed = [&request] {
    rt::wipeBytes(request.sealedPassword);
    for (settings::SealedIncFile& f : request.otherIncFiles) rt::wipeBytes(f.sealed);
    return false;
  };
  const WindowFindings findings = currentFindings();
  const auto robots = robotProblems();
  if (!findings.problems.empty() || !robots.empty()) {
    rt::Text names;
    for (const FieldFinding& f : findings.problems) names += "\r\n  " + f.label + "：" + f.finding.detail;
    for (const auto& r : robots) names += "\r\n  " + r.first + "：" + r.second;
    if (rt::messageBox("这些项还有问题，留言可能发不出去：" + names + "\r\n\r\n仍然保存吗？", MB_YESNO | MB_ICONWARNING,
                       kSettingsTitle, rt::unitHandle(kSettingsWindow, rt::kWindowUnit)) != 5)
      return wipeSealed();
  }
  rt::Text robotProblem;
  if (!robotFileToSave(&request.otherIncFiles, &robotProblem)) {
    rt::messageBox("群机器人的设置不能保存：" + robotProblem + "。\r\n\r\n什么也没有保存，文件都保持原样。",
                   MB_OK | MB_ICONERROR, kSettingsTitle, rt::unitHandle(kSettingsWindow, rt::kWindowUnit));
    return wipeSealed();
  }
  // A value that Guest.ini's own encoding (ANSI) cannot hold is never written
  // as "?": the operator may have the file saved as UTF-8 instead.
  const std::vector<rt::Text> notHeld = settings::valuesGuestIniCannotHold(request);
  if (!notHeld.empty()) {
    if (rt::messageBox(settings::utf8Question(notHeld), MB_YESNO | MB_ICONQUESTION, kSettingsTitle,
                       rt::unitHandle(kSettingsWindow, rt::kWindowUnit)) != 5) {
      g_statusNews = "没有保存：Guest.ini 存不下的字符还在。";
      showStatus();
      return wipeSealed();
    }
    request.iniAsUtf8 = true;
  }
  const settings::SaveOutcome outcome = settings::saveSettings(request);
  wipeSealed();
  // What is in the files now is what the window compares with.
  readGuestIni();
  g_files = settings::readFolderState(g_folder);
  if (outcome.result != settings::SaveResult::Saved) {
    // The window keeps what was typed, so that it can be saved again.
    rt::messageBox(outcome.message, MB_OK | MB_ICONERROR, kSettingsTitle, rt::unitHandle(kSettingsWindow, rt::kWindowUnit));
    if (outcome.result == settings::SaveResult::PartlySaved) readRobots();
    g_statusNews = outcome.result == settings::SaveResult::PartlySaved ? "只保存了一部分，见刚才的提示。" : "没有保存。";
    showPasswordState();
    showStatus();
    return false;
  }
  // The window shows what the files hold now (what another program changed meanwhile too).
  showLoadedValues();
  g_filling = true;
  setText(kPasswordEdit, "");
  g_filling = false;
  readRobots();
  showRobotRows();
  g_statusNews = "已保存。";
  showPasswordState();
  showStatus();
  return true;
}

void onSaveClicked() { save(); }

void onTestClicked() {
  if (testSendRunning()) return;
  rt::Bytes sealed;
  const bool sealable = sealTypedPassword(&sealed);
  rt::wipeBytes(sealed);
  if (!sealable) {
    sayPasswordNotGbk();
    return;
  }
  startTestSend(g_folder);
}

// ---- 测试 of a robot row ----

struct RobotTestJob {
  int row = 0;
  notify::RobotSetting robot;
  notify::Notice notice;
  notify::TrustOptions trust;
};

void robotTestWorker(void* argument) {
  RobotTestJob* job = static_cast<RobotTestJob*>(argument);
  const notify::RobotResult result = notify::postToRobot(job->robot, static_cast<std::size_t>(job->row + 1), job->notice,
                                                         job->trust, rt::deadlineIn(kRobotTestMilliseconds));
  const rt::Text label = notify::robotLabel(result);
  const rt::Text hint = notify::robotHint(result);
  const rt::Text shown = label + "：" + notify::robotOutcome(result) + (hint.empty() ? "" : "\r\n\r\n提示：" + hint);
  const int row = job->row;
  delete job;
  rt::callOnWindowThread(kSettingsWindow, [&] {
    g_statusNews = label + (result.delivered ? "：测试通知已送达，请到群里查看。" : "：测试通知没有送达，见提示。");
    rt::writeProperty(kSettingsWindow, kRobotTest[row], prop::kDisable, 0);
    showStatus();
    rt::messageBox(shown, MB_OK | (result.delivered ? MB_ICONINFORMATION : MB_ICONWARNING),
                   "测试 - 机器人 " + std::to_string(row + 1), rt::unitHandle(kSettingsWindow, rt::kWindowUnit));
  });
  --g_robotTests;
}

// Posts the test notice of /check to the robot of one row, as the row holds
// it (saved or typed), on a worker thread; the result in a box of its own.
template <int row>
void onRobotTestClicked() {
  const rt::Text name = "机器人 " + std::to_string(row + 1);
  const RobotRow current = robotRow(row);
  const rt::Text problem = rowProblem(g_robotViews[row], current);
  auto* job = new RobotTestJob;
  job->row = row;
  {
    const notify::RobotFile file = notify::readRobotFile(g_folder);
    const bool saved = file.readable && static_cast<std::size_t>(row) < file.robots.size();
    if (!problem.empty() ||
        !rowRobot(g_robotViews[row], current, saved ? &file.robots[static_cast<std::size_t>(row)] : nullptr, &job->robot)) {
      delete job;
      g_statusNews = name + "：" + (problem.empty() ? rt::Text("先填写 Webhook 地址，再点“测试”。") : problem);
      showStatus();
      return;
    }
  }
  job->notice = notify::testNotice(text(kCafeEdit), common::machineName(), common::formatDateTime());
  job->trust = notify::programTrust(mail::resolveTrustFile(text(kTrustFileEdit), g_folder));
  ++g_robotTests;
  rt::writeProperty(kSettingsWindow, kRobotTest[row], prop::kDisable, 1);
  if (!rt::startThread(robotTestWorker, job)) {
    delete job;
    --g_robotTests;
    rt::writeProperty(kSettingsWindow, kRobotTest[row], prop::kDisable, 0);
    g_statusNews = "无法开始测试：不能启动工作线程。";
  } else {
    g_statusNews = name + "：正在发送测试通知…";
  }
  showStatus();
}

void onCloseClicked() { PostMessageW(rt::unitHandle(kSettingsWindow, rt::kWindowUnit), WM_CLOSE, 0, 0); }

bool onClosing() {
  if (testSendRunning() || g_robotTests > 0) {
    rt::messageBox(rt::Text(testSendRunning() ? "测试发送" : "机器人的测试") + "还没有结束，请等它结束后再关闭。", MB_OK | MB_ICONINFORMATION, kSettingsTitle,
                   rt::unitHandle(kSettingsWindow, rt::kWindowUnit));
    return false;
  }
  if (!hasUnsavedChanges(windowValues())) return true;
  const int answer = rt::messageBox("设置有修改还没有保存。\r\n\r\n要保存吗？", MB_YESNOCANCEL | MB_ICONQUESTION,
                                    kSettingsTitle, rt::unitHandle(kSettingsWindow, rt::kWindowUnit));
  if (answer == 5) return save();  // 是
  return answer == 6;              // 否 closes; 取消 stays
}

// ---- the form ----

template <UnitId unit>
void handle(SettingsForm& form) {
  rt::UnitSpec& u = form.unit(unit);
  u.onChanged = onChanged<unit>;
  u.onFocused = onFocused<unit>;
}

const rt::WindowForm& settingsForm() {
  static const rt::WindowForm form = [] {
    SettingsForm f = buildSettingsForm();
    f.window.onCreated = onCreated;
    f.window.onClosing = onClosing;
    handle<kTitleEdit>(f);
    handle<kCafeEdit>(f);
    handle<kSenderEdit>(f);
    handle<kServerEdit>(f);
    handle<kPortEdit>(f);
    handle<kRecipientsEdit>(f);
    handle<kEncryptionCombo>(f);
    handle<kTrustFileEdit>(f);
    handle<kScreenshotCheck>(f);
    handle<kTypesEdit>(f);
    handle<kIntervalEdit>(f);
    handle<kAnnouncementEdit>(f);
    handle<kSuccessEdit>(f);
    handle<kFailureEdit>(f);
    handle<kGroupTitleEdit>(f);
    handle<kGroupUrlEdit>(f);
    handle<kPasswordEdit>(f);
    handle<kRobotAddressEdit1>(f);
    handle<kRobotAddressEdit2>(f);
    handle<kRobotAddressEdit3>(f);
    handle<kRobotSecretEdit1>(f);
    handle<kRobotSecretEdit2>(f);
    handle<kRobotSecretEdit3>(f);
    f.unit(kRobotTestButton1).onClicked = onRobotTestClicked<0>;
    f.unit(kRobotTestButton2).onClicked = onRobotTestClicked<1>;
    f.unit(kRobotTestButton3).onClicked = onRobotTestClicked<2>;
    f.unit(kSenderEdit).onFocusLost = onSenderLeft;
    f.unit(kDetectButton).onClicked = onDetectClicked;
    f.unit(kTestButton).onClicked = onTestClicked;
    f.unit(kSaveButton).onClicked = onSaveClicked;
    f.unit(kCloseButton).onClicked = onCloseClicked;
    return f.window;
  }();
  return form;
}

}  // namespace

// For 测试发送: the window's values as they stand.
WindowSnapshot windowSnapshot() {
  WindowSnapshot s;
  s.values = currentValues();
  // Without Guest.ini the guests have none of them yet.
  s.unsaved = hasUnsavedChanges(windowValues()) || !g_loaded.fileFound;
  // Sealed at once, as saving seals it; the clear text is wiped (one GBK lacks
  // was refused before the test started).
  sealTypedPassword(&s.sealedPassword);
  return s;
}

void reportStatus(const rt::Text& line) {
  rt::callOnWindowThread(kSettingsWindow, [&] {
    g_statusNews = line;
    showStatus();
  });
}

int runSettingsProgram() {
  rt::searchSystemFolderOnly();
  common::installFaultReporter();
  InitCommonControls();
  g_folder = rt::runDirectory();
  rt::loadWindow(settingsForm());
  return rt::runMessageLoop();
}

}  // namespace configtool
