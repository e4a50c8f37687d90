#include "settings/settings_check.h"

#include <string>
#include <utility>

#include "common/guest_screenshot.h"
#include "common/product_info.h"
#include "mail/mail_address.h"
#include "mail/mail_session.h"
#include "runtime/files.h"
#include "runtime/secret_wipe.h"
#include "sendlog/send_log_record.h"
#include "common/password_file.h"
#include "settings/value_rules.h"

namespace settings {
namespace {

using State = CheckStep::State;
using mail::FailureKind;

const char* const kCrLf = "\r\n";

rt::Text number(long long value) { return std::to_string(value); }

State stateOf(Finding::Kind kind) {
  switch (kind) {
    case Finding::Kind::Passed: return State::Passed;
    case Finding::Kind::Failed: return State::Failed;
    case Finding::Kind::Note: return State::Note;
  }
  return State::Note;
}

const char* const kHintLogin = "登录被拒绝：多数邮箱要求在网页设置里开启 SMTP 并使用授权码代替登录密码";

}  // namespace

rt::Text tlsLibrariesStep() { return tlsLibrariesTitle(); }

rt::Text testMessageSubject(const rt::Text& seat, const rt::Text& time) {
  return rt::Text("Quillpost 设置检查 ") + seat + " " + time;
}

SettingsCheck::SettingsCheck(const rt::Text& programFolder, bool sendTestMessage, const rt::Text& seat,
                             const rt::Text& time)
    : folder_(programFolder), send_(sendTestMessage), seat_(seat), time_(time) {}

SettingsCheck::~SettingsCheck() {
  rt::wipeBytes(typedPassword_);
  rt::wipeBytes(settings_.sealedPassword);
}

void SettingsCheck::useWindowValues(const SettingValues& values, bool unsaved, const rt::Bytes& typedSealedPassword) {
  window_ = true;
  windowValues_ = values;
  unsaved_ = unsaved;
  typedPassword_ = typedSealedPassword;
}

bool SettingsCheck::passed() const {
  for (const CheckStep& step : steps_)
    if (step.state == State::Failed || step.state == State::Skipped) return false;
  return true;
}

std::vector<CheckStep> SettingsCheck::stepsForLog() const {
  std::vector<CheckStep> steps = steps_;
  for (const auto& logged : loggedDetails_) steps[logged.first].detail = logged.second;
  return steps;
}

void SettingsCheck::add(State state, const rt::Text& title, const rt::Text& detail, const rt::Text& hint) {
  steps_.push_back(CheckStep{state, title, detail, hint});
}

void SettingsCheck::checkFiles() {
  SettingsUnderCheck input;
  input.iniPath = guestIniPath(folder_);
  // The very reading of the guest window, which waits as long for a
  // Guest.ini that another program holds; or the settings window's values.
  input.values = window_ ? windowValues_ : readSettingValues(input.iniPath);
  input.folder = readFolderState(folder_);
  input.fromWindow = window_;
  input.unsaved = unsaved_;
  const bool typed = window_ && !typedPassword_.empty();
  // One copy of the sealed password, in settings_: the typed one is handed
  // over, and the bytes it was built from are wiped.
  rt::Bytes sealed = typed ? std::move(typedPassword_) : rt::readFile(passwordFilePath(folder_));
  rt::wipeBytes(typedPassword_);
  rt::wipeBytes(settings_.sealedPassword);
  settings_ = guestConfig(input.values, folder_, sealed);
  rt::wipeBytes(sealed);
  rt::Text password = senderPassword(settings_);
  const int length = common::passwordCharacters(password);
  rt::wipeText(password);
  if (typed) input.typedPasswordLength = length;

  const std::vector<Finding> findings = judgeSettings(input);
  for (std::size_t i = 0; i < findings.size(); ++i) {
    const Finding& f = findings[i];
    add(stateOf(f.kind), f.title, f.detail, f.hint);
    if (!f.loggedDetail.empty()) loggedDetails_.emplace_back(steps_.size() - 1, f.loggedDetail);
    // After Guest.ini itself: every key as it holds it.
    if (i == 0) addValues(input.values, typed, length);
  }
  serverUsable_ = !settings_.smtpServer.empty() && isUsablePort(input.values["发件邮箱端口"]);
  tlsUsable_ = input.folder.tlsLibraryProblem.empty();
}

void SettingsCheck::addValues(const SettingValues& v, bool typedPassword, int passwordLength) {
  rt::Text values;
  const char* section = nullptr;
  for (const SettingKey& k : settingKeys()) {
    if (!section || rt::Text(section) != k.section) {
      section = k.section;
      values += rt::Text(values.empty() ? "" : kCrLf) + "[" + section + "]";
    }
    values += kCrLf;
    if (!v.has(k.key)) {
      values += rt::Text(k.key) + "：（没有这一项";
      values += *k.defaultValue ? rt::Text("，按 ") + k.defaultValue + "）" : rt::Text("）");
    } else {
      values += rt::Text(k.key) + "=" + v[k.key];
    }
  }
  const rt::Text passwordLine =
      kCrLf + rt::Text(typedPassword ? "密码（设置窗口里输入的，还没有保存）：" : "密码（inc\\config.db）：");
  const rt::Text saved = typedPassword ? rt::Text("已输入") : rt::Text("已保存");
  add(State::Note, "Guest.ini 的设置",
      values + passwordLine + (passwordLength == 0 ? rt::Text("未保存") : saved + "，" + number(passwordLength) + " 位"));
  loggedDetails_.emplace_back(steps_.size() - 1, values + passwordLine + (passwordLength == 0 ? rt::Text("未保存") : saved));
}

void SettingsCheck::checkServer() {
  const GuestConfig& c = settings_;
  if (!serverUsable_) {
    add(State::Skipped, "连接邮件服务器", "没有进行：先改正上面的 SMTP邮件服务器 和 发件邮箱端口");
    return;
  }
  // Without them a session would end the program.
  if (!tlsUsable_) {
    add(State::Skipped, "连接邮件服务器", "没有进行：先把上面的" + tlsLibrariesStep() + "放回程序文件夹");
    return;
  }
  mail::MailSession session;
  session.setTrustFile(c.caFile);
  // The password is in the clear only for the login.
  rt::Text password = senderPassword(c);
  const bool connected = session.connect(c.smtpServer, c.smtpPort, c.senderMailbox, password, c.useSsl);
  rt::wipeText(password);
  addConnectionSteps(session.report(), connected);

  if (!send_) {
    // The envelope alone: a pass means the server would take the message up
    // to DATA.
    if (connected) {
      session.tryEnvelope(c.recipients, "", "", c.senderMailbox);
      addMessageSteps(session.report(), false, true);
    }
    session.close();
    add(State::Note, "测试邮件",
        connected ? "没有发送（发件人和收件人已向服务器试过，随后 RSET 取消）。要发一封测试邮件到收件邮箱，请运行 "
                    "msgboard.exe /check send"
                  : "没有发送。要发一封测试邮件到收件邮箱，请运行 msgboard.exe /check send");
    return;
  }
  if (!connected) {
    session.close();
    add(State::Skipped, "测试邮件", "没有发送：没能登录邮件服务器");
    return;
  }
  const rt::Text subject = testMessageSubject(seat_, time_);
  const rt::Text body =
      rt::Text(window_ ? "这是设置程序 qpconfig.exe 的“测试发送”发出的测试邮件。" : "这是 msgboard.exe /check send 发出的测试邮件。") +
      "\r\n电脑：" + seat_ + "\r\n时间：" + time_ + "\r\n版本：" + common::productName() + " " +
      common::productVersion() +
      (!window_ ? "\r\n收到这封信，说明这台电脑的 Guest.ini 和密码设置可以发出留言。"
       : unsaved_ ? "\r\n收到这封信，说明设置窗口里的设置可以发出留言；它们还没有保存，保存之后客人的留言才用它们。"
                  : "\r\n收到这封信，说明这台电脑的 Guest.ini 和密码设置可以发出留言。");
  if (c.attachScreenshot) {
    // What a guest's message carries, so that a server's size limit shows
    // here and not on a guest.
    rt::Bytes jpeg = common::guestScreenshot();
    const long long bytes = static_cast<long long>(jpeg.size());
    if (bytes > 0) session.addAttachmentData(common::kScreenshotName, std::move(jpeg));
    add(State::Note, "测试邮件：截图附件",
        bytes > 0 ? "isSendimg=1：和客人的留言一样，附上了这台电脑屏幕的截图 " + rt::Text(common::kScreenshotName) + "，" +
                        number(bytes) + " 字节"
                  : rt::Text("isSendimg=1，但截不到屏幕：客人的留言会不带截图发出"));
  }
  const rt::Text result = session.sendMail(subject, body, c.recipients, "", "", c.senderMailbox, c.senderMailbox);
  addMessageSteps(session.report(), result.empty(), false);
  session.close();
}

namespace {

enum Stage { kNone, kDns, kTcp, kTls, kGreeting, kEhlo, kLogin };

// The step at which connect stopped.
int failedStage(const mail::SessionReport& r) {
  switch (r.error.kind) {
    case FailureKind::Dns: return kDns;
    case FailureKind::ConnectRefused:
    case FailureKind::Connect: return kTcp;
    case FailureKind::TlsHandshake:
    case FailureKind::CertificateRefused:
    case FailureKind::StartTls: return kTls;
    case FailureKind::Greeting: return kGreeting;
    case FailureKind::Ehlo: return kEhlo;
    case FailureKind::Auth: return kLogin;
    case FailureKind::TimeOut: {
      // The trust decision after the handshake took the time of the step
      // that waited: the TLS step, where the certificate is checked, is named.
      if (r.trustTookTheTime) return kTls;
      if (r.addresses.empty()) return kDns;
      if (r.peerAddress.empty()) return kTcp;
      if (r.steps.empty()) return kTls;
      const rt::Text& last = r.steps.back().command;
      if (last.empty()) return kGreeting;
      if (last == "EHLO") return kEhlo;
      if (last == "STARTTLS") return kTls;
      return kLogin;
    }
    default: return kNone;
  }
}

const mail::SmtpStep* lastStep(const mail::SessionReport& r, const char* command) {
  const mail::SmtpStep* found = nullptr;
  for (const mail::SmtpStep& step : r.steps)
    if (step.command == command) found = &step;
  return found;
}

bool stagePassed(const mail::SessionReport& r, int stage, bool connected) {
  switch (stage) {
    case kDns: return !r.addresses.empty();
    case kTcp: return !r.peerAddress.empty();
    case kTls: return !r.tlsVersion.empty() && !r.trustTookTheTime;
    case kGreeting: {
      const mail::SmtpStep* greeting = lastStep(r, "");
      return greeting && greeting->code == "220";
    }
    case kEhlo: {
      const mail::SmtpStep* ehlo = lastStep(r, "EHLO");
      return ehlo && ehlo->code == "250";
    }
    case kLogin: return connected;
    default: return false;
  }
}

const char* stageTitle(int stage) {
  switch (stage) {
    case kDns: return "名字解析（DNS）";
    case kTcp: return "TCP 连接";
    case kTls: return "TLS 加密";
    case kGreeting: return "服务器问候";
    case kEhlo: return "EHLO";
    case kLogin: return "登录";
    default: return "?";
  }
}

rt::Text replyLine(const mail::SmtpStep* step) {
  if (!step) return rt::Text();
  rt::Text text = step->command.empty() ? rt::Text() : step->command + (step->argument.empty() ? "" : " " + step->argument) + " -> ";
  return text + (step->code.empty() ? rt::Text("（没有回复）") : step->firstLine);
}

rt::Text passedDetail(const mail::SessionReport& r, int stage, const GuestConfig& c) {
  switch (stage) {
    case kDns: {
      rt::Text list;
      for (const rt::Text& a : r.addresses) list += (list.empty() ? "" : ", ") + a;
      return r.server + " -> " + list + "（" + number(r.lookupMilliseconds) + " ms）";
    }
    case kTcp:
      return "已连上 " + r.peerAddress + " 端口 " + number(r.port) + "（" + number(r.tcpMilliseconds) + " ms）";
    case kTls: {
      const bool startTls =
          r.mode == mail::TransportMode::StartTls || r.mode == mail::TransportMode::StartTlsAfterLateGreeting;
      rt::Text text = startTls ? rt::Text("方式：STARTTLS（服务器先以明文问候，ssl=0 时改用 STARTTLS 加密）")
                      : r.mode == mail::TransportMode::ImplicitTlsAfterWait
                          ? rt::Text("方式：TLS（先听服务器问候，它没有以明文问候，于是在同一连接上用 TLS）")
                          : rt::Text("方式：一连上就用 TLS");
      text += kCrLf + rt::Text("版本：") + r.tlsVersion;
      text += kCrLf + rt::Text("证书主题：") + r.certificateSubject;
      text += kCrLf + rt::Text("证书颁发者：") + r.certificateIssuer;
      text += kCrLf + rt::Text("信任来源：") + mail::trustSourceName(r.trustedBy);
      if (r.trustMilliseconds >= 0) text += kCrLf + rt::Text("证书信任判定用时：") + number(r.trustMilliseconds) + " ms";
      return text;
    }
    case kGreeting: return replyLine(lastStep(r, ""));
    case kEhlo: return replyLine(lastStep(r, "EHLO"));
    case kLogin: {
      const mail::SmtpStep* last = nullptr;
      for (const mail::SmtpStep& step : r.steps)
        if (step.command == "AUTH" || step.command == "（账号）" || step.command == "（密码）") last = &step;
      return "账号 " + c.senderMailbox + " -> " + (last ? last->firstLine : rt::Text());
    }
    default: return rt::Text();
  }
}

rt::Text failedDetail(const mail::SessionReport& r) {
  rt::Text text = r.error.reason;
  if (!r.plainTextReply.empty()) text += kCrLf + rt::Text("服务器的明文应答：") + r.plainTextReply;
  if (!r.certificateSubject.empty()) text += kCrLf + rt::Text("证书主题：") + r.certificateSubject;
  if (!r.certificateIssuer.empty()) text += kCrLf + rt::Text("证书颁发者：") + r.certificateIssuer;
  if (!r.error.reply.empty()) text += kCrLf + rt::Text("服务器原话：") + sendlog::indentedLines(r.error.reply, "  ");
  return text;
}

rt::Text connectionHint(const mail::SessionReport& r, const GuestConfig& c, int stage) {
  const rt::Text port = number(c.smtpPort);
  const bool timedOut = r.error.kind == FailureKind::TimeOut;
  switch (stage) {
    case kDns:
      if (timedOut) return "名字解析超时：这台电脑的 DNS 服务器没有回应。检查网络连接和 DNS 设置，稍后再试。";
      return "找不到服务器“" + c.smtpServer +
             "”：检查 SMTP邮件服务器 的拼写（例如 smtp.qq.com），以及这台电脑能否上网、DNS 设置是否正确。";
    case kTcp:
      if (r.error.kind == FailureKind::ConnectRefused)
        return "服务器拒绝了连接：端口 " + port +
               " 上没有邮件服务。检查 发件邮箱端口（ssl=1 一般是 465，ssl=0 一般是 587）和服务器地址。";
      if (timedOut)
        return "连接超时：服务器在端口 " + port +
               " 上没有回应。可能是端口写错，或者防火墙、杀毒软件、机房的路由器拦截了这个端口。";
      return "连不上服务器：检查网络连接、服务器地址和端口。";
    case kTls:
      if (r.trustTookTheTime)
        return "检查服务器证书用了 " + number(r.trustMilliseconds) +
               " ms，之后与服务器的对话已没有足够的时间。多半是 Windows 在网上取根证书受阻（防火墙或网络挡住了 "
               "Windows Update）：确认程序文件夹的 inc 里有 cacert.pem（程序自带的根证书），稍后再试。";
      if (!r.plainTextReply.empty())
        return "服务器以明文应答，说明端口 " + port +
               " 用的是 STARTTLS 方式（一般是 587 或 25），而 ssl=1 要求一连上就用 TLS。把 ssl 改为 0"
               "（程序会改用 STARTTLS 加密），或者把端口改为这个邮箱的 TLS 端口（一般是 465）。";
      if (r.error.kind == FailureKind::StartTls)
        return "服务器以明文问候，却不提供 STARTTLS 加密，本程序不会明文发送密码。请改用这个邮箱的 TLS 端口"
               "（一般是 465，ssl=1）。";
      if (r.error.kind == FailureKind::CertificateRefused) {
        switch (r.certificateProblem) {
          case mail::CertificateProblem::WrongName:
            return "证书上的名字与 SMTP邮件服务器“" + c.smtpServer +
                   "”不符：请照邮箱服务商的说明填写服务器名（例如 smtp.qq.com），不要填 IP 地址或别名。";
          case mail::CertificateProblem::Expired:
          case mail::CertificateProblem::NotYetValid:
            return "服务器证书不在有效期内：先看这台电脑的日期和时间对不对；时间没错时，是服务器的证书过期了，请联系邮箱服务商。";
          default:
            return "服务器证书不被信任：没有一个信任来源认得它的颁发者。用公共邮箱时，确认程序文件夹的 inc 里有 "
                   "cacert.pem（程序自带的根证书），并且这台电脑的日期时间正确；邮件服务器用自建证书时，把它的根证书"
                   "（PEM 格式）放进程序文件夹，在 Guest.ini 的 caFile 中写上它的路径，例如 caFile=inc\\my-ca.pem。";
        }
      }
      if (timedOut)
        return "连上了服务器，它却不应答 TLS 加密握手：端口 " + port +
               " 可能不是邮件服务的 TLS 端口（ssl=1 一般用 465），或者网络中途被拦截。";
      return "加密握手失败：服务器可能只支持已不安全的旧版 TLS（本程序要求 TLS 1.2 或更高），或者这个端口不是邮件服务。";
    case kGreeting:
      if (timedOut) return "服务器没有发来问候：这个端口可能不是邮件服务，或者服务器太忙，稍后再试。";
      return "服务器的问候不是 220：它暂时不接受连接，看上面的原话，稍后再试。";
    case kEhlo:
      return "服务器拒绝了 EHLO：看上面的原话，稍后再试，或者联系邮箱服务商。";
    case kLogin: {
      if (timedOut) return "登录时服务器没有回应：稍后再试。";
      rt::Text hint = kHintLogin;
      hint += c.sealedPassword.empty()
                  ? "；另外 inc\\config.db 里还没有密码，请先在设置程序 qpconfig.exe 的 授权码/密码 一栏填写并保存（或用 "
                    "pwdseal.exe 保存）。"
                  : "；授权码换过时，请在设置程序 qpconfig.exe 的 授权码/密码 一栏填写新的授权码并保存（或用 pwdseal.exe "
                    "重新保存）。";
      return hint + "发件邮箱 也必须就是登录用的邮箱账号。";
    }
    default: return rt::Text();
  }
}

}  // namespace

std::vector<CheckStep> connectionSteps(const mail::SessionReport& report, bool connected, const GuestConfig& settings) {
  // The server's words as the log shows them: none starts a line of its own.
  const mail::SessionReport r = sendlog::loggedReport(report);
  std::vector<CheckStep> steps;
  const int failed = connected ? kNone : failedStage(r);
  const bool fallback =
      r.mode == mail::TransportMode::StartTls || r.mode == mail::TransportMode::StartTlsAfterLateGreeting;
  const int implicitOrder[] = {kDns, kTcp, kTls, kGreeting, kEhlo, kLogin};
  const int fallbackOrder[] = {kDns, kTcp, kGreeting, kEhlo, kTls, kLogin};
  for (int stage : fallback ? fallbackOrder : implicitOrder) {
    if (stagePassed(r, stage, connected))
      steps.push_back(CheckStep{State::Passed, stageTitle(stage), passedDetail(r, stage, settings), rt::Text()});
    else if (stage == failed)
      steps.push_back(CheckStep{State::Failed, stageTitle(stage), failedDetail(r), connectionHint(r, settings, stage)});
    else
      steps.push_back(CheckStep{State::Skipped, stageTitle(stage), "没有进行", rt::Text()});
  }
  return steps;
}

void SettingsCheck::addConnectionSteps(const mail::SessionReport& r, bool connected) {
  for (CheckStep& step : connectionSteps(r, connected, settings_)) steps_.push_back(std::move(step));
}

void SettingsCheck::addMessageSteps(const mail::SessionReport& report, bool delivered, bool envelopeOnly) {
  const mail::SessionReport r = sendlog::loggedReport(report);
  const FailureKind kind = r.error.kind;
  const mail::SmtpStep* from = lastStep(r, "MAIL FROM");
  const rt::Text fromTitle = envelopeOnly ? "发件人（MAIL FROM）" : "测试邮件：发件人";
  if (from && from->code == "250") add(State::Passed, fromTitle, replyLine(from));
  else if (kind == FailureKind::MailFrom || (kind == FailureKind::TimeOut && !lastStep(r, "RCPT TO")))
    add(State::Failed, fromTitle, failedDetail(r),
        kind == FailureKind::TimeOut ? "服务器没有在时限内回答，稍后再试。"
                                     : "服务器不接受这个发件人：发件邮箱 必须就是登录用的邮箱账号。");
  for (const mail::SmtpStep& step : r.steps) {
    if (step.command != "RCPT TO") continue;
    const rt::Text title =
        envelopeOnly ? "收件人 " + step.argument + "（RCPT TO）" : "测试邮件：收件人 " + step.argument;
    if (!step.code.empty() && step.code[0] == '2') {
      add(State::Passed, title, replyLine(&step));
      continue;
    }
    rt::Text reply = step.firstLine;
    for (const mail::RefusedRecipient& refused : r.refusedRecipients)
      if (refused.address == step.argument) reply = sendlog::indentedLines(refused.reply, "  ");
    add(State::Failed, title, "被拒绝：" + (reply.empty() ? rt::Text("（没有回复）") : reply),
        "收件人被拒绝：检查 收件邮箱 里这个地址的拼写；有的邮件服务器只允许发给本单位的邮箱，或者限制了发信。");
  }
  if (envelopeOnly) return;  // RSET followed: no message, no final reply
  const mail::SmtpStep* end = lastStep(r, ".");
  const char* title = "测试邮件：服务器的最终答复";
  if (delivered) {
    add(State::Passed, title, end ? end->firstLine : rt::Text());
  } else if (kind == FailureKind::Data || kind == FailureKind::FinalReply ||
             (kind == FailureKind::TimeOut && lastStep(r, "DATA"))) {
    add(State::Failed, title, failedDetail(r),
        kind == FailureKind::TimeOut
            ? "服务器收下邮件后没有在时限内答复：去收件邮箱看看是否收到，稍后再试。"
            : "服务器拒收了这封信：原话说明了原因（例如发信太频繁、被当成垃圾邮件、邮箱已满）。");
  } else if (kind != FailureKind::MailFrom && kind != FailureKind::Rcpt && kind != FailureKind::TimeOut) {
    add(State::Failed, title, failedDetail(r), "没能发出测试邮件：看上面的原话。");
  } else {
    add(State::Skipped, title, "没有发出测试邮件");
  }
}

}  // namespace settings
