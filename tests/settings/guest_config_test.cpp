// Guest.ini files written as GBK bytes against the settings they give. The same
// tables run natively and under Wine (GetPrivateProfileStringA).
#include <gtest/gtest.h>

#include <functional>

#include "runtime/files.h"
#include "settings/guest_config.h"
#include "common/password_file.h"
#include "tests/support/test_support.h"

namespace {

const rt::Text kSep = rt::pathSeparator();

void expectSame(const settings::GuestConfig& want, const settings::GuestConfig& got) {
#define QP_EXPECT_FIELD(f) EXPECT_EQ(want.f, got.f) << #f
  QP_EXPECT_FIELD(iniPath);
  QP_EXPECT_FIELD(backgroundPath);
  QP_EXPECT_FIELD(programTitle);
  QP_EXPECT_FIELD(cafeName);
  QP_EXPECT_FIELD(senderMailbox);
  QP_EXPECT_FIELD(smtpServer);
  QP_EXPECT_FIELD(sealedPassword);
  QP_EXPECT_FIELD(smtpPort);
  QP_EXPECT_FIELD(recipients);
  QP_EXPECT_FIELD(useSsl);
  QP_EXPECT_FIELD(attachScreenshot);
  QP_EXPECT_FIELD(messageTypesText);
  QP_EXPECT_FIELD(messageTypes);
  QP_EXPECT_FIELD(sendIntervalSeconds);
  QP_EXPECT_FIELD(lastTime);
  QP_EXPECT_FIELD(announcement);
  QP_EXPECT_FIELD(successPrompt);
  QP_EXPECT_FIELD(failurePrompt);
  QP_EXPECT_FIELD(groupTitle);
  QP_EXPECT_FIELD(groupUrl);
  QP_EXPECT_FIELD(caFile);
  QP_EXPECT_FIELD(iniReadError);
#undef QP_EXPECT_FIELD
}

// What a folder without Guest.ini and config.db gives.
settings::GuestConfig defaultsFor(const rt::Text& folder) {
  settings::GuestConfig c;
  c.iniPath = folder + kSep + "Guest.ini";
  c.backgroundPath = folder + kSep + "inc" + kSep + "bg.jpg";
  c.useSsl = true;
  return c;
}

struct Case {
  const char* name;
  const char* ini;  // file content; the source is compiled to GBK
  std::function<void(settings::GuestConfig&, const rt::Text& folder)> expect;
};

const Case kCases[] = {
    {"every key",
     "[config]\r\n"
     "程序标题=星空网咖留言板\r\n"
     "网吧名字=星空网咖\r\n"
     "发件邮箱=sender@example.cn\r\n"
     "SMTP邮件服务器=smtp.example.cn\r\n"
     "发件邮箱端口=465\r\n"
     "收件邮箱=boss@example.cn|desk@example.cn\r\n"
     "ssl=1\r\n"
     "isSendimg=1\r\n"
     "留言类型=建议|投诉|其他\r\n"
     "留言间隔=300\r\n"
     "lastTime=2019-05-01 14:03:09\r\n"
     "公告=欢迎光临，有事请留言！\r\n"
     "留言成功提示=留言已送达，谢谢！\r\n"
     "留言失败提示=留言发送失败\r\n"
     "caFile=inc\\ca.pem\r\n"
     "[网吧Q群]\r\n"
     "title=加入本店Q群\r\n"
     "url=https://qun.example.cn/join\r\n",
     [](settings::GuestConfig& c, const rt::Text& folder) {
       c.programTitle = "星空网咖留言板";
       c.cafeName = "星空网咖";
       c.senderMailbox = "sender@example.cn";
       c.smtpServer = "smtp.example.cn";
       c.smtpPort = 465;
       c.recipients = "boss@example.cn;desk@example.cn";
       c.attachScreenshot = true;
       c.messageTypesText = "建议|投诉|其他";
       c.messageTypes = {"建议", "投诉", "其他"};
       c.sendIntervalSeconds = 300;
       c.lastTime = "2019-05-01 14:03:09";
       c.announcement = "欢迎光临，有事请留言！";
       c.successPrompt = "留言已送达，谢谢！";
       c.failurePrompt = "留言发送失败";
       c.caFile = folder + kSep + "inc\\ca.pem";
       c.groupTitle = "加入本店Q群";
       c.groupUrl = "https://qun.example.cn/join";
     }},
    {"semicolons are deleted, ASCII and full-width",
     "[config]\r\n收件邮箱=a@x.cn;b@y.cn|c@z.cn；d@w.cn\r\n",
     [](settings::GuestConfig& c, const rt::Text&) { c.recipients = "a@x.cnb@y.cn;c@z.cnd@w.cn"; }},
    {"a bar inside a double-byte character is not a separator",
     "[config]\r\n收件邮箱=亅@x.cn|瞸@y.cn\r\n留言类型=亅|瞸|\r\n",
     [](settings::GuestConfig& c, const rt::Text&) {
       c.recipients = "亅@x.cn;瞸@y.cn";
       c.messageTypesText = "亅|瞸|";
       c.messageTypes = {"亅", "瞸"};
     }},
    {"empty middle type kept",
     "[config]\r\n留言类型=建议||投诉\r\n",
     [](settings::GuestConfig& c, const rt::Text&) {
       c.messageTypesText = "建议||投诉";
       c.messageTypes = {"建议", "", "投诉"};
     }},
    {"flags other than exactly 1 are false",
     "[config]\r\nssl=yes\r\nisSendimg=是\r\n",
     [](settings::GuestConfig& c, const rt::Text&) { c.useSsl = false; }},
    {"flags with blanks around 1 are true",
     "[config]\r\nssl = 1 \r\nisSendimg=  1\r\n",
     [](settings::GuestConfig& c, const rt::Text&) { c.attachScreenshot = true; }},
    {"ssl 0 is false",
     "[config]\r\nssl=0\r\nisSendimg=true\r\n",
     [](settings::GuestConfig& c, const rt::Text&) { c.useSsl = false; }},
    {"numbers are read like atoi",
     "[config]\r\n发件邮箱端口=465abc\r\n留言间隔=abc60\r\n",
     [](settings::GuestConfig& c, const rt::Text&) { c.smtpPort = 465; }},
    {"negative interval",
     "[config]\r\n发件邮箱端口= 25\r\n留言间隔=-30\r\n",
     [](settings::GuestConfig& c, const rt::Text&) {
       c.smtpPort = 25;
       c.sendIntervalSeconds = -30;
     }},
    {"empty group title, url set",
     "[config]\r\n[网吧Q群]\r\ntitle=\r\nurl=https://qun.example.cn/\r\n",
     [](settings::GuestConfig& c, const rt::Text&) { c.groupUrl = "https://qun.example.cn/"; }},
    {"absolute CA file paths stay",
     "[config]\r\ncaFile=C:\\certs\\room-ca.pem\r\n",
     [](settings::GuestConfig& c, const rt::Text&) { c.caFile = "C:\\certs\\room-ca.pem"; }},
    {"rooted CA file path stays",
     "[config]\r\ncaFile=/etc/quillpost/ca.pem\r\n",
     [](settings::GuestConfig& c, const rt::Text&) { c.caFile = "/etc/quillpost/ca.pem"; }},
    {"keys of other sections are not read",
     "[other]\r\n程序标题=别处\r\nssl=0\r\n[config]\r\n网吧名字=本店\r\n",
     [](settings::GuestConfig& c, const rt::Text&) { c.cafeName = "本店"; }},
};

}  // namespace

TEST(Configuration, SourceTextsAreUtf8) {
  EXPECT_EQ(rt::Text("程序标题"), "\xE7\xA8\x8B\xE5\xBA\x8F\xE6\xA0\x87\xE9\xA2\x98");
  EXPECT_EQ(rt::Text("网吧Q群；"), "\xE7\xBD\x91\xE5\x90\xA7Q\xE7\xBE\xA4\xEF\xBC\x9B");
}

TEST(Configuration, GuestIniFilesGiveTheirSettings) {
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.name);
    qptest::TempFolder folder;
    ASSERT_TRUE(rt::writeFile(folder.path() + kSep + "Guest.ini", rt::toBytes(row.ini)));
    settings::GuestConfig want = defaultsFor(folder.path());
    row.expect(want, folder.path());
    expectSame(want, settings::readSettings(folder.path()));
  }
}

TEST(Configuration, MissingFilesGiveTheDefaults) {
  qptest::TempFolder folder;
  expectSame(defaultsFor(folder.path()), settings::readSettings(folder.path()));
  const rt::Text missingFolder = folder.path() + kSep + "gone";
  expectSame(defaultsFor(missingFolder), settings::readSettings(missingFolder));
}

// A Guest.ini that is there and cannot be read (here a folder of that name)
// gives the defaults and says why.
TEST(Configuration, AnUnreadableGuestIniGivesTheDefaultsAndTheReason) {
  qptest::TempFolder folder;
  ASSERT_TRUE(rt::createFolder(folder.path() + kSep + "Guest.ini"));
  const settings::GuestConfig got = settings::readSettings(folder.path());
  EXPECT_NE(got.iniReadError, "");
  settings::GuestConfig want = defaultsFor(folder.path());
  want.iniReadError = got.iniReadError;
  expectSame(want, got);
}

TEST(Configuration, PasswordComesFromConfigDb) {
  const struct {
    const char* name;
    rt::Bytes file;
    rt::Text password;
  } table[] = {
      // The password file holds GBK bytes, and the login sends those bytes.
      {"GBK password", common::encryptPasswordFile(rt::toBytes(qptest::gbk("密码Ab1!"))), qptest::gbk("密码Ab1!")},
      {"cut at the first zero byte", common::encryptPasswordFile(rt::Bytes{'a', 'b', 0, 'c', 'd'}), "ab"},
      {"empty file", rt::Bytes(), ""},
      {"damaged file", rt::Bytes(12, 0x42), ""},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(row.name);
    qptest::TempFolder folder;
    ASSERT_TRUE(rt::createFolder(folder.path() + kSep + "inc"));
    ASSERT_TRUE(rt::writeFile(folder.path() + kSep + "inc" + kSep + "config.db", row.file));
    // Kept sealed in the record, opened only when asked for.
    const settings::GuestConfig settings = settings::readSettings(folder.path());
    EXPECT_EQ(settings.sealedPassword, row.file);
    EXPECT_EQ(settings::senderPassword(settings), row.password);
  }
}

TEST(Configuration, LongValuesAreCutToTheProfileBuffer) {
  qptest::TempFolder folder;
  rt::Text announcement;
  for (int i = 0; announcement.size() < 12000; ++i) announcement += "line " + std::to_string(i) + ". ";
  const rt::Text title(10239, 'T');
  const rt::Text ini = "[config]\r\n公告=" + announcement + "\r\n程序标题=" + title + "\r\n网吧名字=after\r\n";
  ASSERT_TRUE(rt::writeFile(folder.path() + kSep + "Guest.ini", rt::toBytes(ini)));
  const settings::GuestConfig c = settings::readSettings(folder.path());
  EXPECT_EQ(c.announcement, announcement.substr(0, 10239));
  EXPECT_EQ(c.programTitle, title);
  EXPECT_EQ(c.cafeName, "after");
}
