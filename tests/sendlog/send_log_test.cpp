// The operator's send log: its records as text, and the file's place, cap and
// roll, on real files in temp folders (natively and under Wine).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <vector>

#include "common/product_info.h"
#include "runtime/files.h"
#include "runtime/text_encoding.h"
#include "sendlog/send_log.h"
#include "sendlog/send_log_record.h"
#include "tests/support/test_support.h"

namespace {

const rt::Text kSep = rt::pathSeparator();
// Every log file begins with UTF-8's byte order mark.
const rt::Text kMark = "\xEF\xBB\xBF";

rt::Text version() { return rt::Text(common::productName()) + " " + common::productVersion(); }

rt::Text contentOf(const rt::Text& path) { return rt::textOfBytes(rt::readFile(path)); }

void write(const rt::Text& path, const rt::Text& text) { ASSERT_TRUE(rt::writeFile(path, rt::toBytes(text))); }

// Every line ends with CR LF and nothing trails on it.
void expectCleanLines(const rt::Text& text) {
  ASSERT_GE(text.size(), 2u);
  EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (text[at] == '\n') {
      EXPECT_TRUE(at > 0 && text[at - 1] == '\r') << "bare LF at " << at;
    }
    if (text[at] == '\r') {
      EXPECT_TRUE(at + 1 < text.size() && text[at + 1] == '\n') << "bare CR at " << at;
      EXPECT_TRUE(at == 0 || text[at - 1] != ' ') << "a blank before the line end at " << at;
    }
  }
}

mail::SessionReport deliveredWithARefusal() {
  mail::SessionReport r;
  r.server = "smtp.example.cn";
  r.port = 465;
  r.addresses = {"192.0.2.7", "2001:db8::7"};
  r.lookupMilliseconds = 12;
  r.peerAddress = "192.0.2.7";
  r.tcpMilliseconds = 30;
  r.mode = mail::TransportMode::ImplicitTls;
  r.tlsVersion = "TLSv1.3";
  r.certificateSubject = "/CN=smtp.example.cn";
  r.certificateIssuer = "/C=CN/O=Example CA";
  r.trustedBy = mail::TrustSource::SystemRoots;
  r.trustMilliseconds = 42;
  r.steps = {{"", "", "220", "220 smtp.example.cn ESMTP", 35},
             {"EHLO", "PC12", "250", "250-smtp.example.cn", 10},
             {"AUTH", "", "334", "334 VXNlcm5hbWU6", 5},
             {"（账号）", "", "334", "334 UGFzc3dvcmQ6", 5},
             {"（密码）", "", "235", "235 Authentication successful", 80},
             {"MAIL FROM", "service@example.cn", "250", "250 OK", 10},
             {"RCPT TO", "boss@example.cn", "250", "250 OK", 10},
             {"RCPT TO", "nobody@example.cn", "550", "550 5.1.1 no such user", 10},
             {"DATA", "", "354", "354 go ahead", 10},
             {".", "", "250", "250 queued as 1", 200},
             {"QUIT", "", "", "", 0}};
  r.refusedRecipients = {{"nobody@example.cn", "550-5.1.1 no such user\r\n550 5.1.1 see the web page\r\n"}};
  r.connectMilliseconds = 300;
  r.sendMailMilliseconds = 900;
  return r;
}

}  // namespace

TEST(SendLogRecord, ASendShowsEveryStepAndTheResultAsTheGuestSawIt) {
  const mail::SessionReport report = deliveredWithARefusal();
  sendlog::SendAttemptEntry e;
  e.time = "2019-05-01 14:03:09";
  e.seat = "PC12";
  e.useSsl = true;
  e.session = &report;
  e.attachmentBytes = 123456;
  e.resultTitle = "发送成功";
  e.elapsedMilliseconds = 1234;
  const rt::Text text = sendlog::formatSendAttempt(e);
  EXPECT_EQ(text, "---- 2019-05-01 14:03:09  留言发送  电脑：PC12  " + version() + " ----\r\n"
                  "  ssl=1\r\n"
                  "  服务器：smtp.example.cn 端口 465\r\n"
                  "  名字解析：192.0.2.7, 2001:db8::7（12 ms）\r\n"
                  "  TCP 连接：已连上 192.0.2.7（30 ms）\r\n"
                  "  方式：一连上就用 TLS\r\n"
                  "  TLS 版本：TLSv1.3\r\n"
                  "  证书主题：/CN=smtp.example.cn\r\n"
                  "  证书颁发者：/C=CN/O=Example CA\r\n"
                  "  证书信任来源：系统的根证书\r\n"
                  "  证书信任判定用时：42 ms\r\n"
                  "  SMTP：\r\n"
                  "    （问候） -> 220 smtp.example.cn ESMTP（35 ms）\r\n"
                  "    EHLO PC12 -> 250-smtp.example.cn（10 ms）\r\n"
                  "    AUTH -> 334 VXNlcm5hbWU6（5 ms）\r\n"
                  "    （账号） -> 334 UGFzc3dvcmQ6（5 ms）\r\n"
                  "    （密码） -> 235 Authentication successful（80 ms）\r\n"
                  "    MAIL FROM service@example.cn -> 250 OK（10 ms）\r\n"
                  "    RCPT TO boss@example.cn -> 250 OK（10 ms）\r\n"
                  "    RCPT TO nobody@example.cn -> 550 5.1.1 no such user（10 ms）\r\n"
                  "    DATA -> 354 go ahead（10 ms）\r\n"
                  "    . -> 250 queued as 1（200 ms）\r\n"
                  "    QUIT\r\n"
                  "  被拒绝的收件人：nobody@example.cn -> 550-5.1.1 no such user\r\n"
                  "    550 5.1.1 see the web page\r\n"
                  "  用时：连接和登录 300 ms，发信 900 ms\r\n"
                  "  截图附件：123456 字节\r\n"
                  "  结果（客人看到的）：发送成功\r\n"
                  "  lastTime：已写入 Guest.ini\r\n"
                  "  总用时：1234 ms\r\n");
  expectCleanLines(text);
}

TEST(SendLogRecord, AFailureShowsTheExactWordsAndTheLastTimeThatWasNotWritten) {
  mail::SessionReport r;
  r.server = "smtp.example.cn";
  r.port = 587;
  r.addresses = {"192.0.2.7"};
  r.lookupMilliseconds = 3;
  r.peerAddress = "192.0.2.7";
  r.tcpMilliseconds = 4;
  r.plainTextReply = "220 smtp.example.cn ESMTP";
  r.error = {mail::FailureKind::TlsHandshake, "服务器以明文应答，不是 TLS", ""};
  r.connectMilliseconds = 9;
  sendlog::SendAttemptEntry e;
  e.time = "2019-05-01 14:03:09";
  e.seat = "";
  e.useSsl = true;
  e.session = &r;
  e.resultTitle = "发送失败";
  e.resultReason = "发信服务器连接失败！";
  e.elapsedMilliseconds = 15;
  e.lastTimeWritten = false;
  e.lastTimeError = "拒绝访问。";
  const rt::Text text = sendlog::formatSendAttempt(e);
  EXPECT_EQ(text, "---- 2019-05-01 14:03:09  留言发送  电脑：（无）  " + version() + " ----\r\n"
                  "  ssl=1\r\n"
                  "  服务器：smtp.example.cn 端口 587\r\n"
                  "  名字解析：192.0.2.7（3 ms）\r\n"
                  "  TCP 连接：已连上 192.0.2.7（4 ms）\r\n"
                  "  服务器以明文应答：220 smtp.example.cn ESMTP\r\n"
                  "  失败：TLS 握手：服务器以明文应答，不是 TLS\r\n"
                  "  用时：连接和登录 9 ms\r\n"
                  "  截图附件：不附带\r\n"
                  "  结果（客人看到的）：发送失败，原因：发信服务器连接失败！\r\n"
                  "  lastTime：没能写入 Guest.ini：拒绝访问。\r\n"
                  "  总用时：15 ms\r\n");

  // The server's whole reply, as the guest saw it after "原因：", line by line.
  mail::SessionReport refused;
  refused.server = "smtp.example.cn";
  refused.port = 465;
  refused.error = {mail::FailureKind::Data, "DATA: 554-5.7.1 refused",
                   "554-5.7.1 refused\r\n554 5.7.1 by policy\r\n"};
  e.session = &refused;
  e.attachmentBytes = 0;
  e.resultReason = refused.error.reply;
  e.lastTimeWritten = true;
  const rt::Text failed = sendlog::formatSendAttempt(e);
  EXPECT_NE(failed.find("  失败：DATA：DATA: 554-5.7.1 refused\r\n"
                        "  服务器原话：554-5.7.1 refused\r\n"
                        "    554 5.7.1 by policy\r\n"),
            rt::Text::npos)
      << failed;
  EXPECT_NE(failed.find("  截图附件：0 字节\r\n"
                        "  结果（客人看到的）：发送失败，原因：554-5.7.1 refused\r\n"
                        "    554 5.7.1 by policy\r\n"
                        "  lastTime：已写入 Guest.ini\r\n"),
            rt::Text::npos)
      << failed;
  expectCleanLines(failed);
}

TEST(SendLogRecord, RateLimitAndCheckRecords) {
  EXPECT_EQ(sendlog::formatRateLimit({"2019-05-01 14:03:09", "PC12", 42, 60, "2019-05-01 14:02:27"}),
            "---- 2019-05-01 14:03:09  留言被间隔限制挡下  电脑：PC12  " + version() +
                " ----\r\n  还要等 42 秒（留言间隔 60 秒，lastTime=2019-05-01 14:02:27）；没有发送\r\n");
  EXPECT_EQ(sendlog::formatRateLimit({"2019-05-01 14:03:09", "PC12", 5, 0, ""}),
            "---- 2019-05-01 14:03:09  留言被间隔限制挡下  电脑：PC12  " + version() +
                " ----\r\n  还要等 5 秒（留言间隔 0 秒，lastTime=（无））；没有发送\r\n");
  const rt::Text unreadable = sendlog::formatUnreadableSettings("2019-05-01 14:03:09", "PC12", "D:\\网吧\\Guest.ini",
                                                               "另一个程序正在使用此文件，进程无法访问。", 5000);
  EXPECT_EQ(unreadable, "---- 2019-05-01 14:03:09  Guest.ini 读不出  电脑：PC12  " + version() +
                            " ----\r\n  D:\\网吧\\Guest.ini：另一个程序正在使用此文件，进程无法访问。\r\n"
                            "  这次运行的每一项设置都按默认值：没有标题，留言发不出去。\r\n"
                            "  被别的程序占用时（复制工具、网盘同步、正在编辑它的程序）已经等了 5 秒；关掉那个程序或者改好文件的权限后，"
                            "重新打开 msgboard.exe。\r\n");
  expectCleanLines(unreadable);
  const rt::Text record =
      sendlog::formatCheckRecord("2019-05-01 14:03:09", "PC12", "第一行\r\n\r\n[通过] 一步\r\n      细节\r\n");
  EXPECT_EQ(record, "---- 2019-05-01 14:03:09  设置检查  电脑：PC12  " + version() +
                        " ----\r\n  第一行\r\n\r\n  [通过] 一步\r\n        细节\r\n");
  expectCleanLines(record);
}

// The record's own words are Chinese: the ASCII words left in it are the
// protocol's, the settings' and the system's names. The server's words are
// left out here (digits only), so that only the record's own remain.
TEST(SendLogRecord, ItsOwnWordsAreChineseForEveryKindOfOutcome) {
  const std::vector<rt::Text> allowed = {"ssl", "SMTP", "TCP", "TLS", "STARTTLS", "EHLO", "AUTH", "MAIL", "FROM",
                                         "RCPT", "TO", "DATA", "QUIT", "ms", "lastTime", "Guest", "ini",
                                         "caFile", "inc", "cacert", "pem", "Windows", "TLSv", "DNS"};
  // The heading's product name stays as it is.
  auto afterHeading = [](const rt::Text& record) { return record.substr(record.find("\r\n")); };
  auto englishWords = [&](const rt::Text& text) {
    rt::Text found;
    for (std::size_t at = 0; at < text.size();) {
      if (!std::isalpha(static_cast<unsigned char>(text[at]))) {
        at = rt::characterEnd(text, at);
        continue;
      }
      std::size_t end = at;
      while (end < text.size() && std::isalpha(static_cast<unsigned char>(text[end]))) ++end;
      const rt::Text word = text.substr(at, end - at);
      if (std::find(allowed.begin(), allowed.end(), word) == allowed.end()) found += word + " ";
      at = end;
    }
    return found;
  };
  const mail::FailureKind kinds[] = {
      mail::FailureKind::None,          mail::FailureKind::AddressError,       mail::FailureKind::NotConnected,
      mail::FailureKind::Dns,           mail::FailureKind::ConnectRefused,     mail::FailureKind::Connect,
      mail::FailureKind::TimeOut,       mail::FailureKind::TlsHandshake,       mail::FailureKind::CertificateRefused,
      mail::FailureKind::Greeting,      mail::FailureKind::Ehlo,               mail::FailureKind::StartTls,
      mail::FailureKind::Auth,          mail::FailureKind::MailFrom,           mail::FailureKind::Rcpt,
      mail::FailureKind::Data,          mail::FailureKind::FinalReply};
  const mail::TrustSource sources[] = {mail::TrustSource::SystemRoots, mail::TrustSource::TrustFile,
                                       mail::TrustSource::WindowsChainEngine, mail::TrustSource::RootBundle};
  const mail::CertificateProblem problems[] = {mail::CertificateProblem::UntrustedIssuer,
                                               mail::CertificateProblem::WrongName, mail::CertificateProblem::Expired,
                                               mail::CertificateProblem::NotYetValid, mail::CertificateProblem::Other};
  const mail::TransportMode modes[] = {mail::TransportMode::ImplicitTls, mail::TransportMode::ImplicitTlsAfterWait,
                                       mail::TransportMode::StartTls, mail::TransportMode::StartTlsAfterLateGreeting};
  for (std::size_t i = 0; i < sizeof kinds / sizeof kinds[0]; ++i) {
    mail::SessionReport r;
    r.server = "192.0.2.7";
    r.port = 465;
    r.addresses = {};
    r.lookupMilliseconds = 1;
    r.tcpMilliseconds = 2;
    r.mode = modes[i % 4];
    r.plainTextReply = "220";
    r.tlsVersion = "TLSv1.3";
    r.trustedBy = sources[i % 4];
    r.certificateRefusal = "1";
    r.certificateProblem = problems[i % 5];
    for (const char* command : {"", "EHLO", "STARTTLS", "AUTH", "(account)", "(password)", "MAIL FROM", "RCPT TO",
                                "DATA", ".", "QUIT"})
      r.steps.push_back({command, "", i % 2 ? "" : "250", i % 2 ? "" : "250", 3});
    r.refusedRecipients = {{"1", "550"}};
    r.error = {kinds[i], "1", "550"};
    r.connectMilliseconds = 4;
    r.sendMailMilliseconds = 5;
    sendlog::SendAttemptEntry e;
    e.time = "2019-05-01 14:03:09";
    e.seat = "12";
    e.session = &r;
    e.attachmentBytes = i % 2 ? -1 : 7;
    e.resultTitle = i % 2 ? "发送失败" : "发送成功";
    e.lastTimeWritten = i % 2 == 0;
    e.lastTimeError = "1";
    const rt::Text record = sendlog::formatSendAttempt(e);
    SCOPED_TRACE(record);
    EXPECT_EQ(englishWords(afterHeading(record)), "");
  }
  EXPECT_EQ(englishWords(afterHeading(sendlog::formatRateLimit({"2019-05-01 14:03:09", "12", 5, 60, ""}))), "");
}

// A server that quotes the refused message puts the guest's texts into its
// reply: none of them reaches the log, in any form a server may give them.
TEST(SendLogRecord, GuestTextsThatAServerQuotesAreBlankedOut) {
  const rt::Text name = "张三 Li", contact = "13800000000", message = "二楼12号机上不了网\r\n  重启也不行  ";
  const rt::Text subject = "星光网吧 PC12号机 张三 Li 留言";
  const std::vector<rt::Text> guestTexts = {subject, name, contact, message};
  // The texts are UTF-8; a GBK mail carries them as GBK.
  auto gbk = [](const rt::Text& utf8) { return qptest::gbk(utf8); };
  const struct {
    const char* what;
    rt::Text reply;
    rt::Text logged;
  } cases[] = {
      {"the subject", "554 5.7.1 Subject \"" + subject + "\" refused", "554 5.7.1 Subject \"***\" refused"},
      {"the subject in GBK", "554 refused: " + gbk(subject), "554 refused: ***"},
      {"the subject as encoded words", "554 Subject: =?GBK?B?0MfBqc34sMk=?= =?gbk?q?=D5=C5?= refused",
       "554 Subject: *** *** refused"},
      {"the name alone", "550 sender " + name + " blocked", "550 sender *** blocked"},
      {"the contact", "550 phone numbers (" + contact + ") are not allowed", "550 phone numbers (***) are not allowed"},
      {"a line of the message", "554-body: 二楼12号机上不了网\r\n554 body: 重启也不行\r\n",
       "554-body: ***\r\n554 body: ***\r\n"},
      {"the whole message in GBK", "554 " + gbk(message), "554 ***"},
      {"the name in GBK", "550 sender " + gbk(name) + " blocked", "550 sender *** blocked"},
      {"nothing of the guest", "554 5.7.1 Message refused by room policy", "554 5.7.1 Message refused by room policy"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(sendlog::withoutGuestTexts(c.reply, guestTexts), c.logged);
  }
  // Texts of one or two bytes tell nothing and stay: a reply code is not blanked.
  EXPECT_EQ(sendlog::withoutGuestTexts("250 2.0.0 ok", {"25", "2", "0", "ok"}), "250 2.0.0 ok");

  // In a report: every text a server wrote or that quotes it.
  mail::SessionReport r = deliveredWithARefusal();
  r.steps[9].firstLine = "250 queued: " + subject;
  r.refusedRecipients[0].reply = "550 " + name + " unknown\r\n";
  r.error = {mail::FailureKind::FinalReply, ".: 554 " + contact, "554 " + contact + "\r\n554 重启也不行\r\n"};
  r.plainTextReply = "220 " + name;
  sendlog::blankOutGuestTexts(r, guestTexts);
  EXPECT_EQ(r.steps[9].firstLine, "250 queued: ***");
  EXPECT_EQ(r.refusedRecipients[0].reply, "550 *** unknown\r\n");
  EXPECT_EQ(r.error.reason, ".: 554 ***");
  EXPECT_EQ(r.error.reply, "554 ***\r\n554 ***\r\n");
  EXPECT_EQ(r.plainTextReply, "220 ***");
  EXPECT_EQ(r.steps[6].argument, "boss@example.cn");  // the envelope stays
  sendlog::SendAttemptEntry e;
  e.session = &r;
  e.resultTitle = "发送失败";
  e.resultReason = sendlog::withoutGuestTexts(r.error.reply, guestTexts);
  const rt::Text record = sendlog::formatSendAttempt(e);
  for (const rt::Text& word : {rt::Text("张三"), rt::Text("Li"), contact, rt::Text("二楼"), rt::Text("重启")})
    EXPECT_EQ(record.find(word), rt::Text::npos) << word << "\n" << record;
}

// A server's words cannot forge a record: a line break of theirs that is no
// SMTP reply line is written out, so that every line after a record's
// heading starts with its indent, and a reply line starts with its code.
TEST(SendLogRecord, AServersLineBreaksCannotStartALineOfTheLog) {
  const rt::Text forged = "---- 2026-01-01 00:00:00  留言发送  电脑：FORGED  Quillpost 9.9 ----";
  const rt::Text fakeResult = "  结果（客人看到的）：发送成功";
  mail::SessionReport r = deliveredWithARefusal();
  r.steps[0].firstLine = "220 smtp.example.cn\rESMTP\x1b[2J";
  r.refusedRecipients[0].reply = "550-5.1.1 no such user\r\n" + forged + "\r\n550 5.1.1 see\nthe page\r\n";
  r.error = {mail::FailureKind::FinalReply, ".: 554 refused\x7f", "554 refused\r\n" + fakeResult + "\r\n"};
  r.certificateSubject = "/CN=smtp.example.cn\r\n" + forged;
  r.plainTextReply = "220 hi\n" + forged;
  sendlog::SendAttemptEntry e;
  e.time = "2019-05-01 14:03:09";
  e.seat = "PC12";
  e.session = &r;
  e.resultTitle = "发送失败";
  e.resultReason = r.error.reply;
  const rt::Text record = sendlog::formatSendAttempt(e);
  expectCleanLines(record);
  std::size_t at = record.find("\r\n") + 2;
  ASSERT_EQ(record.compare(0, 5, "---- "), 0);
  for (; at < record.size(); at = record.find("\r\n", at) + 2) {
    EXPECT_EQ(record.compare(at, 2, "  "), 0) << record.substr(at, record.find("\r\n", at) - at);
  }
  EXPECT_EQ(record.find("\r\n----"), rt::Text::npos) << record;
  EXPECT_EQ(record.find("\r\n" + fakeResult), rt::Text::npos) << record;
  EXPECT_NE(record.find("\r\n  结果（客人看到的）：发送失败"), rt::Text::npos) << record;
  EXPECT_NE(record.find("    （问候） -> 220 smtp.example.cn\\rESMTP\\x1b[2J（35 ms）\r\n"), rt::Text::npos) << record;
  EXPECT_NE(record.find("  被拒绝的收件人：nobody@example.cn -> 550-5.1.1 no such user\\r\\n" + forged +
                        "\r\n    550 5.1.1 see\\nthe page\r\n"),
            rt::Text::npos)
      << record;
  EXPECT_NE(record.find("  服务器原话：554 refused\\r\\n" + fakeResult + "\r\n"), rt::Text::npos) << record;
  EXPECT_NE(record.find("  失败：最终答复：.: 554 refused\\x7f\r\n"), rt::Text::npos) << record;
  EXPECT_NE(record.find("，原因：554 refused\\r\\n" + fakeResult + "\r\n"), rt::Text::npos) << record;
  EXPECT_NE(record.find("  证书主题：/CN=smtp.example.cn\\r\\n" + forged + "\r\n"), rt::Text::npos) << record;
  EXPECT_NE(record.find("  服务器以明文应答：220 hi\\n" + forged + "\r\n"), rt::Text::npos) << record;
  // A well-formed multi-line reply keeps its lines.
  EXPECT_EQ(sendlog::loggedReply("550-5.1.1 first\r\n550-5.1.1 second\r\n550 5.1.1 last\r\n"),
            "550-5.1.1 first\r\n550-5.1.1 second\r\n550 5.1.1 last");
  EXPECT_EQ(sendlog::loggedReply("250 ok"), "250 ok");
  EXPECT_EQ(sendlog::loggedReply(""), "");
}

TEST(SendLogFile, AppendsBelowTheCapAndRollsToDotOneAtIt) {
  qptest::TempFolder dir;
  const rt::Text log = dir.file("msgboard.log");
  const rt::Text older = log + ".1";
  const rt::Text a(40, 'a'), b(40, 'b'), c(40, 'c'), big(150, 'x');
  // A missing file is created; below the cap records are appended.
  ASSERT_TRUE(sendlog::appendToLogFile(log, a, 100));
  ASSERT_TRUE(sendlog::appendToLogFile(log, b, 100));
  EXPECT_EQ(contentOf(log), kMark + a + b);
  EXPECT_FALSE(rt::fileExists(older));
  // The next record would take it past the cap: the file becomes .1.
  write(older, "an older roll");
  ASSERT_TRUE(sendlog::appendToLogFile(log, c, 100));
  EXPECT_EQ(contentOf(older), kMark + a + b);
  EXPECT_EQ(contentOf(log), kMark + c);
  // Exactly at the cap is still appended.
  const rt::Text fill(57, 'f');
  ASSERT_TRUE(sendlog::appendToLogFile(log, fill, 100));
  EXPECT_EQ(rt::fileSize(log), 100);
  // A record larger than the cap rolls a file that holds anything, and is written whole.
  ASSERT_TRUE(sendlog::appendToLogFile(log, big, 100));
  EXPECT_EQ(contentOf(older), kMark + c + fill);
  EXPECT_EQ(contentOf(log), kMark + big);
  ASSERT_TRUE(rt::deleteFile(log));
  ASSERT_TRUE(sendlog::appendToLogFile(log, big, 100));
  EXPECT_EQ(contentOf(log), kMark + big);
}

// One encoding a file: a log that an earlier build wrote in GBK (no byte
// order mark) is rolled to .1 as it is, and the new records begin a UTF-8
// file; every record is UTF-8, a server's bytes that are none included.
TEST(SendLogFile, AGbkLogOfAnEarlierBuildIsRolledNotAppendedTo) {
  qptest::TempFolder dir;
  const rt::Text log = dir.file("msgboard.log");
  const rt::Text earlier = qptest::gbk("---- 2019-05-01 14:03:09  留言发送  电脑：PC12 ----\r\n  发送成功\r\n");
  ASSERT_FALSE(earlier.empty());
  write(log, earlier);
  const rt::Text record = "---- 2024-03-10 12:00:30  留言发送  电脑：王䶮𠮷的电脑 ----\r\n  554 \xC4\xE3\r\n";
  ASSERT_TRUE(sendlog::appendToLogFile(log, record, 1024 * 1024));
  EXPECT_EQ(contentOf(log + ".1"), earlier);  // byte for byte
  const rt::Text now = contentOf(log);
  EXPECT_EQ(now, kMark + "---- 2024-03-10 12:00:30  留言发送  电脑：王䶮𠮷的电脑 ----\r\n  554 \xEF\xBF\xBD\xEF\xBF\xBD\r\n");
  EXPECT_TRUE(rt::isUtf8(now));
  // A UTF-8 log goes on as it is.
  ASSERT_TRUE(sendlog::appendToLogFile(log, "二\r\n", 1024 * 1024));
  EXPECT_EQ(contentOf(log), now + "二\r\n");
  EXPECT_EQ(contentOf(log + ".1"), earlier);
}

TEST(SendLogFile, ALogThatCannotRollBeginsAgainAndOneThatCannotBeWrittenSaysSo) {
  qptest::TempFolder dir;
  const rt::Text log = dir.file("msgboard.log");
  // An older file that can be neither replaced nor removed: a folder of that name.
  ASSERT_TRUE(rt::createFolder(log + ".1"));
  write(log, kMark + rt::Text(90, 'o'));
  ASSERT_TRUE(sendlog::appendToLogFile(log, rt::Text(20, 'n'), 100));
  EXPECT_EQ(contentOf(log), kMark + rt::Text(20, 'n'));
  EXPECT_TRUE(rt::folderExists(log + ".1"));
  // A log that is a folder cannot be written at all.
  const rt::Text folderLog = dir.file("folder.log");
  ASSERT_TRUE(rt::createFolder(folderLog));
  EXPECT_FALSE(sendlog::appendToLogFile(folderLog, "x", 100));
  EXPECT_FALSE(sendlog::appendToLogFile(dir.file("missing") + kSep + "msgboard.log", "x", 100));
}

TEST(SendLogFile, GoesToTheFallbackFolderWhenIncCannotBeWritten) {
  qptest::TempFolder dir;
  const rt::Text inc = dir.file("inc");
  const rt::Text local = dir.file("local");
  const rt::Text fallback = local + kSep + "Quillpost";
  ASSERT_TRUE(rt::createFolder(local));
  const sendlog::SendLogPlaces places{inc, fallback};
  const rt::Text incLog = inc + kSep + "msgboard.log", fallbackLog = fallback + kSep + "msgboard.log";

  // No inc folder: the fallback folder is made and written.
  EXPECT_EQ(sendlog::appendToSendLog("one\r\n", places), fallbackLog);
  EXPECT_EQ(contentOf(fallbackLog), kMark + "one\r\n");
  // inc is there: the log is written there.
  ASSERT_TRUE(rt::createFolder(inc));
  EXPECT_EQ(sendlog::appendToSendLog("two\r\n", places), incLog);
  EXPECT_EQ(contentOf(incLog), kMark + "two\r\n");
  // inc's log cannot be written: the fallback again, with its own cap.
  ASSERT_TRUE(rt::deleteFile(incLog));
  ASSERT_TRUE(rt::createFolder(incLog));
  EXPECT_EQ(sendlog::appendToSendLog("three\r\n", places, 10), fallbackLog);
  EXPECT_EQ(contentOf(fallbackLog), kMark + "three\r\n");
  EXPECT_EQ(contentOf(fallbackLog + ".1"), kMark + "one\r\n");
  // Neither place: nothing written, and no failure beyond the result.
  const sendlog::SendLogPlaces nowhere{inc, dir.file("missing") + kSep + "Quillpost"};
  EXPECT_EQ(sendlog::appendToSendLog("four\r\n", nowhere), "");
  EXPECT_EQ(sendlog::appendToSendLog("four\r\n", sendlog::SendLogPlaces{inc, ""}), "");
}

TEST(SendLogFile, ThisProgramsPlacesAreIncBesideItAndQuillpostInLocalAppData) {
  const sendlog::SendLogPlaces places = sendlog::sendLogPlaces();
  EXPECT_EQ(places.folder, rt::runDirectory() + kSep + "inc");
  const rt::Text suffix = kSep + "Quillpost";
  ASSERT_GT(places.fallbackFolder.size(), suffix.size());
  EXPECT_EQ(places.fallbackFolder.substr(places.fallbackFolder.size() - suffix.size()), suffix);
}
