#include "configtool/settings_window.h"

#include <windows.h>
#include <commctrl.h>

#include <atomic>
#include <map>
#include <mutex>
#include <vector>

#include "common/fault_reporter.h"
#include "configtool/save_settings.h"
#include "configtool/server_detection.h"
#include "configtool/setting_values.h"
#include "configtool/settings_form.h"
#include "configtool/test_send.h"
#include "configtool/window_checks.h"
#include "mail/trust_file.h"
#include "pwdtool/password_file.h"
#include "runtime/external_function.h"
#include "runtime/files.h"
#include "runtime/message_box.h"
#include "runtime/runtime_error.h"
#include "runtime/secret_wipe.h"
#include "runtime/thread_start.h"
#include "runtime/window_framework.h"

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

// ---- the window's state (window thread, unless it says otherwise) ----

rt::Text g_folder;
SettingValues g_loaded;
bool g_passwordSaved = false;
bool g_passwordUnreadable = false;  // inc\config.db is there but this build's key does not open it
bool g_filling = false;  // the window fills its own inputs: no change handling
UnitId g_focused = 0;
rt::Text g_detectedDomain;  // the mailbox domain the server settings were last found for
std::atomic<unsigned> g_detection{0};  // the number of the latest detection; an older one's result is dropped
unsigned g_serverEdits = 0;  // changes the operator made to server, port or encryption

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

bool passwordTyped() { return !rt::readTextProperty(kSettingsWindow, kPasswordEdit, prop::kEditContent).empty(); }

bool hasUnsavedChanges(const std::map<rt::Text, rt::Text>& values) {
  return passwordTyped() || !changedValues(g_loaded, values).empty();
}

// Whether GBK holds every character of an input's value: the file's word
// while the value is the one loaded, the box's own text once changed.
bool inputFitsGbk(UnitId unit, const rt::Text& key, const rt::Text& value) {
  if (value == g_loaded[key]) {
    const auto found = g_loaded.fitsGbk.find(key);
    return found == g_loaded.fitsGbk.end() || found->second;
  }
  return rt::unitTextFitsGbk(kSettingsWindow, unit);
}

WindowFindings currentFindings() {
  const std::map<rt::Text, rt::Text> values = windowValues();
  std::map<rt::Text, bool> fits;
  for (const auto& input : textInputs()) fits[input.second] = inputFitsGbk(input.first, input.second, values.at(input.second));
  return checkWindowValues(values, fits, g_folder);
}

// ---- what the window says ----

void showHelp() {
  rt::Text purpose, verdict;
  if (g_focused == kPasswordEdit) {
    purpose = kPasswordPurpose;
    if (g_passwordUnreadable && !passwordTyped())
      verdict = "inc\\config.db 不能用本程序的密钥读出（别的版本或别的发布者保存的，或者文件已损坏）：请在这里重新输入授权码，再点“保存”。";
    else if (!g_passwordSaved && !passwordTyped())
      verdict = "还没有保存密码：在这里输入发件邮箱的授权码（或密码），再点“保存”。";
  } else if (g_focused == kEncryptionCombo || g_focused == kScreenshotCheck) {
    purpose = settingField(g_focused == kEncryptionCombo ? "ssl" : "isSendimg").purpose;
  } else if (textInputs().count(g_focused)) {
    const rt::Text key = textInputs().at(g_focused);
    purpose = settingField(key).purpose;
    for (const FieldFinding& f : currentFindings().problems)
      if (f.key == key) verdict = f.verdict.detail + (f.verdict.hint.empty() ? "" : "\r\n" + f.verdict.hint);
  }
  setLabel(kPurposeLabel, purpose);
  setLabel(kVerdictLabel, verdict);
}

// The status line: what detection or 测试发送 said last, else what is left to correct.
rt::Text g_statusNews;

void showStatus() {
  const std::map<rt::Text, rt::Text> values = windowValues();
  const WindowFindings findings = currentFindings();
  rt::Text line = g_statusNews;
  if (!findings.problems.empty()) {
    rt::Text names;
    for (const FieldFinding& f : findings.problems) names += (names.empty() ? "" : "、") + f.label;
    line += (line.empty() ? "" : "\r\n") + ("还有 " + std::to_string(findings.problems.size()) + " 项要改：" + names);
  } else if (line.empty()) {
    line = "各项都可以用。";
  }
  if (hasUnsavedChanges(values)) line += "（有未保存的修改）";
  setLabel(kStatusLabel, line);
  rt::writeProperty(kSettingsWindow, rt::kWindowUnit, prop::kWindowTitle,
                    rt::Text(kSettingsTitle) + (hasUnsavedChanges(values) ? " *" : ""));
}

void showPasswordState() {
  setLabel(kPasswordState, passwordTyped()          ? "将在保存时写入"
                           : g_passwordSaved        ? "已保存"
                           : g_passwordUnreadable   ? "读不出，请重新输入"
                                                    : "未保存");
}

void showProviderNote(const MailProvider* provider) {
  setLabel(kProviderNote, provider ? provider->name + "：" + provider->note : rt::Text());
}

// ---- finding the server from the mailbox ----

void applyDetection(const DetectedServer& d) {
  if (!d.server.empty()) {
    g_filling = true;
    setText(kServerEdit, d.server);
    setText(kPortEdit, std::to_string(d.port));
    chooseSsl(d.useSsl);
    g_filling = false;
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
      applyDetection(d);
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
    return;
  }
  ++g_detection;  // a network detection for an earlier domain no longer counts
  g_detectedDomain = domain;
  applyDetection(d);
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
    applyDetection(d);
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

void fillWindow() {
  g_filling = true;
  g_loaded = readSettingValues(g_folder + "\\Guest.ini");
  for (const auto& input : textInputs()) setText(input.first, g_loaded[input.second]);
  for (const char* entry : kSslEntries) rt::comboAddItem(kSettingsWindow, kEncryptionCombo, entry);
  chooseSsl(g_loaded["ssl"] == "1");
  rt::writeProperty(kSettingsWindow, kScreenshotCheck, prop::kCheckBoxValue, g_loaded["isSendimg"] == "1" ? 1 : 0);
  setText(kPasswordEdit, "");
  const rt::Bytes sealed = rt::readFile(g_folder + "\\inc\\config.db");
  rt::Bytes clear = pwdtool::decryptPasswordFile(sealed);
  g_passwordSaved = !clear.empty();
  g_passwordUnreadable = !sealed.empty() && clear.empty();
  rt::wipeBytes(clear);
  g_detectedDomain = mailDomainOf(g_loaded["发件邮箱"]);
  showProviderNote(providerOfDomain(g_detectedDomain));
  g_statusNews = g_loaded.fileFound ? rt::Text()
                                    : "还没有 Guest.ini：保存时按 Guest.ini.sample 新建，带上每一项的说明。";
  g_filling = false;
  showPasswordState();
  showStatus();
}

void onCreated() {
  fillWindow();
  rt::setFocus(kSettingsWindow, kSenderEdit);
}

// Saves; true when everything was saved (or nothing had to be).
bool save() {
  const std::map<rt::Text, rt::Text> values = windowValues();
  SaveRequest request;
  request.programFolder = g_folder;
  request.values = changedValues(g_loaded, values);
  rt::Text password = rt::readTextProperty(kSettingsWindow, kPasswordEdit, prop::kEditContent);
  if (!password.empty()) {
    rt::Bytes clear = rt::toBytes(password);
    request.sealedPassword = pwdtool::encryptPasswordFile(clear);
    rt::wipeBytes(clear);
  }
  rt::wipeText(password);
  const WindowFindings findings = currentFindings();
  if (!findings.problems.empty()) {
    rt::Text names;
    for (const FieldFinding& f : findings.problems) names += "\r\n  " + f.label + "：" + f.verdict.detail;
    if (rt::messageBox("这些项还有问题，留言可能发不出去：" + names + "\r\n\r\n仍然保存吗？", MB_YESNO | MB_ICONWARNING,
                       kSettingsTitle, rt::unitHandle(kSettingsWindow, rt::kWindowUnit)) != 5) {
      rt::wipeBytes(request.sealedPassword);
      return false;
    }
  }
  const rt::Text failure = saveSettings(request);
  rt::wipeBytes(request.sealedPassword);
  if (!failure.empty()) {
    rt::messageBox(failure, MB_OK | MB_ICONERROR, kSettingsTitle, rt::unitHandle(kSettingsWindow, rt::kWindowUnit));
    return false;
  }
  // What is in the files now is what the window compares with.
  g_loaded = readSettingValues(g_folder + "\\Guest.ini");
  if (passwordTyped()) {
    g_passwordSaved = true;
    g_passwordUnreadable = false;
  }
  g_filling = true;
  setText(kPasswordEdit, "");
  g_filling = false;
  g_statusNews = "已保存。";
  showPasswordState();
  showStatus();
  return true;
}

void onSaveClicked() { save(); }

void onTestClicked() {
  if (testSendRunning()) return;
  startTestSend(g_folder);
}

void onCloseClicked() { PostMessageA(rt::unitHandle(kSettingsWindow, rt::kWindowUnit), WM_CLOSE, 0, 0); }

bool onClosing() {
  if (testSendRunning()) {
    rt::messageBox("测试发送还没有结束，请等它结束后再关闭。", MB_OK | MB_ICONINFORMATION, kSettingsTitle,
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
  s.values = windowValues();
  s.unsaved = hasUnsavedChanges(s.values);
  s.typedPassword = rt::readTextProperty(kSettingsWindow, kPasswordEdit, prop::kEditContent);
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
