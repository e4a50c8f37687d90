// The operator's send log: its records as text, and the file's place, cap and
// roll, on real files in temp folders (natively and under Wine).
#include <gtest/gtest.h>

#include "common/product_info.h"
#include "guest/send_log.h"
#include "guest/send_log_record.h"
#include "runtime/files.h"
#include "tests/support/test_support.h"

namespace {

const rt::Text kSep = rt::pathSeparator();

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
  guest::SendAttemptEntry e;
  e.time = "2019-05-01 14:03:09";
  e.seat = "PC12";
  e.useSsl = true;
  e.session = &report;
  e.attachmentBytes = 123456;
  e.resultTitle = "发送成功";
  e.elapsedMilliseconds = 1234;
  const rt::Text text = guest::formatSendAttempt(e);
  EXPECT_EQ(text, "---- 2019-05-01 14:03:09  留言发送  电脑：PC12  " + version() + " ----\r\n"
                  "  ssl=1\r\n"
                  "  服务器：smtp.example.cn 端口 465\r\n"
                  "  名字解析：192.0.2.7, 2001:db8::7（12 ms）\r\n"
                  "  TCP 连接：已连上 192.0.2.7（30 ms）\r\n"
                  "  方式：一连上就用 TLS（implicit TLS）\r\n"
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
  guest::SendAttemptEntry e;
  e.time = "2019-05-01 14:03:09";
  e.seat = "";
  e.useSsl = true;
  e.session = &r;
  e.resultTitle = "发送失败";
  e.resultReason = "发信服务器连接失败！";
  e.elapsedMilliseconds = 15;
  e.lastTimeWritten = false;
  e.lastTimeError = "拒绝访问。";
  const rt::Text text = guest::formatSendAttempt(e);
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
  const rt::Text failed = guest::formatSendAttempt(e);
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
  EXPECT_EQ(guest::formatRateLimit({"2019-05-01 14:03:09", "PC12", 42, 60, "2019-05-01 14:02:27"}),
            "---- 2019-05-01 14:03:09  留言被间隔限制挡下  电脑：PC12  " + version() +
                " ----\r\n  还要等 42 秒（留言间隔 60 秒，lastTime=2019-05-01 14:02:27）；没有发送\r\n");
  EXPECT_EQ(guest::formatRateLimit({"2019-05-01 14:03:09", "PC12", 5, 0, ""}),
            "---- 2019-05-01 14:03:09  留言被间隔限制挡下  电脑：PC12  " + version() +
                " ----\r\n  还要等 5 秒（留言间隔 0 秒，lastTime=（无））；没有发送\r\n");
  const rt::Text record =
      guest::formatCheckRecord("2019-05-01 14:03:09", "PC12", "第一行\r\n\r\n[通过] 一步\r\n      细节\r\n");
  EXPECT_EQ(record, "---- 2019-05-01 14:03:09  设置检查  电脑：PC12  " + version() +
                        " ----\r\n  第一行\r\n\r\n  [通过] 一步\r\n        细节\r\n");
  expectCleanLines(record);
}

TEST(SendLogFile, AppendsBelowTheCapAndRollsToDotOneAtIt) {
  qptest::TempFolder dir;
  const rt::Text log = dir.file("msgboard.log");
  const rt::Text older = log + ".1";
  const rt::Text a(40, 'a'), b(40, 'b'), c(40, 'c'), big(150, 'x');
  // A missing file is created; below the cap records are appended.
  ASSERT_TRUE(guest::appendToLogFile(log, a, 100));
  ASSERT_TRUE(guest::appendToLogFile(log, b, 100));
  EXPECT_EQ(contentOf(log), a + b);
  EXPECT_FALSE(rt::fileExists(older));
  // The next record would take it past the cap: the file becomes .1.
  write(older, "an older roll");
  ASSERT_TRUE(guest::appendToLogFile(log, c, 100));
  EXPECT_EQ(contentOf(older), a + b);
  EXPECT_EQ(contentOf(log), c);
  // Exactly at the cap is still appended.
  const rt::Text fill(60, 'f');
  ASSERT_TRUE(guest::appendToLogFile(log, fill, 100));
  EXPECT_EQ(rt::fileSize(log), 100);
  // A record larger than the cap rolls a file that holds anything, and is written whole.
  ASSERT_TRUE(guest::appendToLogFile(log, big, 100));
  EXPECT_EQ(contentOf(older), c + fill);
  EXPECT_EQ(contentOf(log), big);
  ASSERT_TRUE(rt::deleteFile(log));
  ASSERT_TRUE(guest::appendToLogFile(log, big, 100));
  EXPECT_EQ(contentOf(log), big);
}

TEST(SendLogFile, ALogThatCannotRollBeginsAgainAndOneThatCannotBeWrittenSaysSo) {
  qptest::TempFolder dir;
  const rt::Text log = dir.file("msgboard.log");
  // An older file that can be neither replaced nor removed: a folder of that name.
  ASSERT_TRUE(rt::createFolder(log + ".1"));
  write(log, rt::Text(90, 'o'));
  ASSERT_TRUE(guest::appendToLogFile(log, rt::Text(20, 'n'), 100));
  EXPECT_EQ(contentOf(log), rt::Text(20, 'n'));
  EXPECT_TRUE(rt::folderExists(log + ".1"));
  // A log that is a folder cannot be written at all.
  const rt::Text folderLog = dir.file("folder.log");
  ASSERT_TRUE(rt::createFolder(folderLog));
  EXPECT_FALSE(guest::appendToLogFile(folderLog, "x", 100));
  EXPECT_FALSE(guest::appendToLogFile(dir.file("missing") + kSep + "msgboard.log", "x", 100));
}

TEST(SendLogFile, GoesToTheFallbackFolderWhenIncCannotBeWritten) {
  qptest::TempFolder dir;
  const rt::Text inc = dir.file("inc");
  const rt::Text local = dir.file("local");
  const rt::Text fallback = local + kSep + "Quillpost";
  ASSERT_TRUE(rt::createFolder(local));
  const guest::SendLogPlaces places{inc, fallback};
  const rt::Text incLog = inc + kSep + "msgboard.log", fallbackLog = fallback + kSep + "msgboard.log";

  // No inc folder: the fallback folder is made and written.
  EXPECT_EQ(guest::appendToSendLog("one\r\n", places), fallbackLog);
  EXPECT_EQ(contentOf(fallbackLog), "one\r\n");
  // inc is there: the log is written there.
  ASSERT_TRUE(rt::createFolder(inc));
  EXPECT_EQ(guest::appendToSendLog("two\r\n", places), incLog);
  EXPECT_EQ(contentOf(incLog), "two\r\n");
  // inc's log cannot be written: the fallback again, with its own cap.
  ASSERT_TRUE(rt::deleteFile(incLog));
  ASSERT_TRUE(rt::createFolder(incLog));
  EXPECT_EQ(guest::appendToSendLog("three\r\n", places, 10), fallbackLog);
  EXPECT_EQ(contentOf(fallbackLog), "three\r\n");
  EXPECT_EQ(contentOf(fallbackLog + ".1"), "one\r\n");
  // Neither place: nothing written, and no failure beyond the result.
  const guest::SendLogPlaces nowhere{inc, dir.file("missing") + kSep + "Quillpost"};
  EXPECT_EQ(guest::appendToSendLog("four\r\n", nowhere), "");
  EXPECT_EQ(guest::appendToSendLog("four\r\n", guest::SendLogPlaces{inc, ""}), "");
}

TEST(SendLogFile, ThisProgramsPlacesAreIncBesideItAndQuillpostInLocalAppData) {
  const guest::SendLogPlaces places = guest::sendLogPlaces();
  EXPECT_EQ(places.folder, rt::runDirectory() + kSep + "inc");
  const rt::Text suffix = kSep + "Quillpost";
  ASSERT_GT(places.fallbackFolder.size(), suffix.size());
  EXPECT_EQ(places.fallbackFolder.substr(places.fallbackFolder.size() - suffix.size()), suffix);
}
