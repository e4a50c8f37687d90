#include "sendlog/send_log_record.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "common/product_info.h"
#include "runtime/escaped_controls.h"
#include "runtime/text_encoding.h"

namespace sendlog {
namespace {

const char* const kCrLf = "\r\n";

rt::Text number(long long value) { return std::to_string(value); }

rt::Text milliseconds(long long value) { return number(value) + " ms"; }

rt::Text joined(const std::vector<rt::Text>& items, const char* separator) {
  rt::Text text;
  for (const rt::Text& item : items) {
    if (!text.empty()) text += separator;
    text += item;
  }
  return text;
}

rt::Text orNone(const rt::Text& text) { return text.empty() ? rt::Text("（无）") : text; }

constexpr std::size_t kShortestGuestPiece = 3;
const char* const kBlanked = "***";

void blankOut(rt::Text& text, const rt::Text& piece) {
  for (std::size_t at = text.find(piece); at != rt::Text::npos; at = text.find(piece, at + 3))
    text.replace(at, piece.size(), kBlanked);
}

// "=?charset?B?...?=" or "=?charset?Q?...?=" starting at `at`: its length, 0 when there is none.
std::size_t encodedWordAt(const rt::Text& text, std::size_t at) {
  if (text.compare(at, 2, "=?") != 0) return 0;
  const std::size_t charsetEnd = text.find('?', at + 2);
  if (charsetEnd == rt::Text::npos || charsetEnd == at + 2 || charsetEnd + 2 >= text.size()) return 0;
  const char encoding = text[charsetEnd + 1];
  if (text[charsetEnd + 2] != '?' || (encoding != 'B' && encoding != 'b' && encoding != 'Q' && encoding != 'q'))
    return 0;
  const std::size_t end = text.find("?=", charsetEnd + 3);
  if (end == rt::Text::npos || text.find_first_of(" \t\r\n", charsetEnd + 3) < end) return 0;
  return end + 2 - at;
}

void blankOutEncodedWords(rt::Text& text) {
  for (std::size_t at = text.find("=?"); at != rt::Text::npos; at = text.find("=?", at + 1)) {
    const std::size_t size = encodedWordAt(text, at);
    if (size) text.replace(at, size, kBlanked);
  }
}

rt::Text trimmed(const rt::Text& text) {
  const std::size_t begin = text.find_first_not_of(" \t");
  if (begin == rt::Text::npos) return rt::Text();
  return text.substr(begin, text.find_last_not_of(" \t") + 1 - begin);
}

// Every form in which a server may quote the texts, longest first, so that a
// whole text goes before its parts.
std::vector<rt::Text> quotablePieces(const std::vector<rt::Text>& guestTexts) {
  std::vector<rt::Text> pieces;
  for (const rt::Text& text : guestTexts) {
    pieces.push_back(text);
    for (std::size_t at = 0; at <= text.size();) {
      const std::size_t end = std::min(text.find_first_of("\r\n", at), text.size());
      pieces.push_back(text.substr(at, end - at));
      pieces.push_back(trimmed(pieces.back()));
      at = end + 1;
    }
  }
  // As sent in a GBK mail, too.
  const std::size_t utf8Pieces = pieces.size();
  for (std::size_t i = 0; i < utf8Pieces; ++i) {
    rt::Text gbk;
    if (rt::gbkFromUtf8(pieces[i], &gbk) && gbk != pieces[i]) pieces.push_back(gbk);
  }
  pieces.erase(std::remove_if(pieces.begin(), pieces.end(),
                              [](const rt::Text& piece) { return piece.size() < kShortestGuestPiece; }),
               pieces.end());
  std::stable_sort(pieces.begin(), pieces.end(),
                   [](const rt::Text& a, const rt::Text& b) { return a.size() > b.size(); });
  pieces.erase(std::unique(pieces.begin(), pieces.end()), pieces.end());
  return pieces;
}

void blankOutPieces(rt::Text& text, const std::vector<rt::Text>& pieces) {
  blankOutEncodedWords(text);
  for (const rt::Text& piece : pieces) blankOut(text, piece);
}

}  // namespace

rt::Text withoutGuestTexts(const rt::Text& text, const std::vector<rt::Text>& guestTexts) {
  rt::Text out = text;
  blankOutPieces(out, quotablePieces(guestTexts));
  return out;
}

void blankOutGuestTexts(mail::SessionReport& r, const std::vector<rt::Text>& guestTexts) {
  const std::vector<rt::Text> pieces = quotablePieces(guestTexts);
  for (mail::SmtpStep& step : r.steps) blankOutPieces(step.firstLine, pieces);
  for (mail::RefusedRecipient& refused : r.refusedRecipients) blankOutPieces(refused.reply, pieces);
  blankOutPieces(r.error.reason, pieces);
  blankOutPieces(r.error.reply, pieces);
  blankOutPieces(r.plainTextReply, pieces);
}

rt::Text smtpStepWords(const rt::Text& command) {
  if (command.empty()) return "（问候）";
  if (command == "(account)") return "（账号）";
  if (command == "(password)") return "（密码）";
  return command;
}

rt::Text indentedLines(const rt::Text& text, const rt::Text& indent) {
  std::vector<rt::Text> lines;
  std::size_t at = 0;
  for (;;) {
    const std::size_t end = text.find_first_of("\r\n", at);
    lines.push_back(text.substr(at, end == rt::Text::npos ? rt::Text::npos : end - at));
    if (end == rt::Text::npos) break;
    at = end + (text.compare(end, 2, kCrLf) == 0 ? 2 : 1);
  }
  while (lines.size() > 1 && lines.back().empty()) lines.pop_back();
  rt::Text out;
  // An empty line gets no indent: nothing trails on any line.
  for (std::size_t i = 0; i < lines.size(); ++i)
    out += (i ? kCrLf + (lines[i].empty() ? rt::Text() : indent) : rt::Text()) + lines[i];
  return out;
}

rt::Text loggedReply(const rt::Text& reply) {
  rt::Text text = reply;
  while (text.size() >= 2 && text.compare(text.size() - 2, 2, kCrLf) == 0) text.resize(text.size() - 2);
  // "250-..." or "250 ..." (or the code alone): a line of the reply.
  auto replyLine = [](const rt::Text& line) {
    return line.size() >= 3 && std::isdigit(static_cast<unsigned char>(line[0])) &&
           std::isdigit(static_cast<unsigned char>(line[1])) && std::isdigit(static_cast<unsigned char>(line[2])) &&
           (line.size() == 3 || line[3] == '-' || line[3] == ' ');
  };
  rt::Text out;
  for (std::size_t at = 0;;) {
    const std::size_t end = text.find(kCrLf, at);
    const rt::Text line = text.substr(at, end == rt::Text::npos ? rt::Text::npos : end - at);
    if (at > 0) out += replyLine(line) ? kCrLf : "\\r\\n";
    out += rt::escapedControls(line);
    if (end == rt::Text::npos) break;
    at = end + 2;
  }
  return out;
}

mail::SessionReport loggedReport(const mail::SessionReport& report) {
  mail::SessionReport r = report;
  auto oneLine = [](rt::Text& text) { text = rt::escapedControls(text); };
  for (mail::SmtpStep& step : r.steps) {
    oneLine(step.argument);
    oneLine(step.code);
    oneLine(step.firstLine);
  }
  for (mail::RefusedRecipient& refused : r.refusedRecipients) {
    oneLine(refused.address);
    refused.reply = loggedReply(refused.reply);
  }
  oneLine(r.plainTextReply);
  oneLine(r.certificateSubject);
  oneLine(r.certificateIssuer);
  oneLine(r.certificateRefusal);
  oneLine(r.error.reason);
  r.error.reply = loggedReply(r.error.reply);
  return r;
}

rt::Text logRecordHeading(const rt::Text& time, const char* what, const rt::Text& seat) {
  return "---- " + time + "  " + what + "  电脑：" + orNone(seat) + "  " + common::productName() + " " +
         common::productVersion() + " ----" + kCrLf;
}

rt::Text formatSessionReport(const mail::SessionReport& report, const rt::Text& indent) {
  const mail::SessionReport r = loggedReport(report);
  rt::Text out;
  auto line = [&](const rt::Text& text) { out += indent + text + kCrLf; };

  line("服务器：" + orNone(r.server) + " 端口 " + number(r.port));
  if (r.lookupMilliseconds >= 0)
    line("名字解析：" + (r.addresses.empty() ? rt::Text("没有得到地址") : joined(r.addresses, ", ")) + "（" +
         milliseconds(r.lookupMilliseconds) + "）");
  if (r.tcpMilliseconds >= 0)
    line("TCP 连接：" + (r.peerAddress.empty() ? rt::Text("未连上") : "已连上 " + r.peerAddress) + "（" +
         milliseconds(r.tcpMilliseconds) + "）");
  if (r.mode != mail::TransportMode::None) line(rt::Text("方式：") + mail::transportModeName(r.mode));
  if (!r.plainTextReply.empty()) line("服务器以明文应答：" + r.plainTextReply);
  if (!r.tlsVersion.empty()) line("TLS 版本：" + r.tlsVersion);
  if (!r.certificateSubject.empty() || !r.certificateIssuer.empty()) {
    line("证书主题：" + orNone(r.certificateSubject));
    line("证书颁发者：" + orNone(r.certificateIssuer));
  }
  if (r.trustedBy != mail::TrustSource::None) line(rt::Text("证书信任来源：") + mail::trustSourceName(r.trustedBy));
  if (r.trustMilliseconds >= 0)
    line("证书信任判定用时：" + milliseconds(r.trustMilliseconds) +
         (r.trustMaterialReused ? rt::Text("（受信任的证书沿用本进程已载入的）") : rt::Text()));
  if (!r.certificateRefusal.empty())
    line(rt::Text("证书被拒绝（") + mail::certificateProblemName(r.certificateProblem) + "）：" + r.certificateRefusal);
  if (!r.steps.empty()) {
    line("SMTP：");
    for (const mail::SmtpStep& step : r.steps) {
      rt::Text text = smtpStepWords(step.command);
      if (!step.argument.empty()) text += " " + step.argument;
      if (step.command == "QUIT") {
        line("  " + text);
        continue;
      }
      text += " -> " + (step.code.empty() ? rt::Text("（没有回复）") : step.firstLine);
      line("  " + text + "（" + milliseconds(step.milliseconds) + "）");
    }
  }
  for (const mail::RefusedRecipient& refused : r.refusedRecipients)
    line("被拒绝的收件人：" + refused.address + " -> " + indentedLines(refused.reply, indent + "  "));
  if (r.error.failed()) {
    // A reason that starts with its kind's name already says it.
    const rt::Text kind = rt::Text(mail::failureKindName(r.error.kind)) + "：";
    const bool named = r.error.reason.compare(0, kind.size(), kind) == 0;
    line("失败：" + (named ? rt::Text() : kind) + indentedLines(r.error.reason, indent + "  "));
    if (!r.error.reply.empty()) line("服务器原话：" + indentedLines(r.error.reply, indent + "  "));
  }
  if (r.connectMilliseconds >= 0) {
    rt::Text times = "连接和登录 " + milliseconds(r.connectMilliseconds);
    if (r.sendMailMilliseconds >= 0) times += "，发信 " + milliseconds(r.sendMailMilliseconds);
    line("用时：" + times);
  }
  return out;
}

rt::Text formatSendAttempt(const SendAttemptEntry& e) {
  rt::Text out = logRecordHeading(e.time, "留言发送", e.seat);
  const rt::Text indent = "  ";
  out += indent + "ssl=" + (e.useSsl ? "1" : "0") + kCrLf;
  if (!e.tlsLibraryProblem.empty())
    out += indent + "加密库不能用，没有连接服务器：" + indentedLines(e.tlsLibraryProblem, indent + "  ") + kCrLf;
  if (e.session) out += formatSessionReport(*e.session, indent);
  out += indent + "截图附件：" + (e.attachmentBytes < 0 ? rt::Text("不附带") : number(e.attachmentBytes) + " 字节") +
         kCrLf;
  out += e.robotLines;
  out += indent + "结果（客人看到的）：" + e.resultTitle;
  if (!e.resultReason.empty()) out += "，原因：" + indentedLines(loggedReply(e.resultReason), indent + "  ");
  out += kCrLf;
  out += indent + "lastTime：" +
         (e.lastTimeWritten ? rt::Text("已写入 Guest.ini") : "没能写入 Guest.ini：" + orNone(e.lastTimeError)) + kCrLf;
  out += indent + "总用时：" + milliseconds(e.elapsedMilliseconds) + kCrLf;
  return out;
}

rt::Text formatLateRobots(const LateRobotsEntry& e) {
  rt::Text out = logRecordHeading(e.time, "群机器人结果", e.seat);
  out += "  接 " + e.attemptTime + " 的留言发送（同一台电脑）" + kCrLf;
  out += e.robotLines;
  out += "  总用时：" + milliseconds(e.elapsedMilliseconds) + "（从那次发送开始算）" + kCrLf;
  return out;
}

rt::Text formatRateLimit(const RateLimitEntry& e) {
  rt::Text out = logRecordHeading(e.time, "留言被间隔限制挡下", e.seat);
  out += "  还要等 " + number(e.waitSeconds) + " 秒（留言间隔 " + number(e.intervalSeconds) + " 秒，lastTime=" +
         orNone(e.lastTime) + "）；没有发送" + kCrLf;
  return out;
}

rt::Text formatUnreadableSettings(const rt::Text& time, const rt::Text& seat, const rt::Text& iniPath,
                                  const rt::Text& error, long long waitedMilliseconds) {
  rt::Text out = logRecordHeading(time, "Guest.ini 读不出", seat);
  out += "  " + iniPath + "：" + indentedLines(orNone(error), "    ") + kCrLf;
  out += "  这次运行的每一项设置都按默认值：没有标题，留言发不出去。" + rt::Text(kCrLf);
  out += "  被别的程序占用时（复制工具、网盘同步、正在编辑它的程序）已经等了 " + number(waitedMilliseconds / 1000) +
         " 秒；关掉那个程序或者改好文件的权限后，重新打开 msgboard.exe。" + kCrLf;
  return out;
}

rt::Text formatCheckRecord(const rt::Text& time, const rt::Text& seat, const rt::Text& report) {
  rt::Text out = logRecordHeading(time, "设置检查", seat);
  out += "  " + indentedLines(report, "  ") + kCrLf;
  return out;
}

}  // namespace sendlog
