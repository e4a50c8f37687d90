#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "mail/base64.h"
#include "mail/mail_address.h"
#include "mail/ehlo_name.h"
#include "mail/mail_attachment.h"
#include "mail/mail_report.h"
#include "mail/smtp_reply_reader.h"
#include "tests/support/test_support.h"
#include "mail/trust_file.h"
#include "runtime/files.h"
#include "runtime/secret_wipe.h"

namespace {

rt::Bytes pattern(int n) {
  rt::Bytes b;
  for (int i = 0; i < n; ++i) b.push_back(static_cast<std::uint8_t>((i * 37 + 11) & 0xFF));
  return b;
}

// Lines of 64 characters, each ended by CR LF.
std::string broken(const std::string& oneLine) {
  std::string out;
  for (std::size_t i = 0; i < oneLine.size(); i += 64) out += oneLine.substr(i, 64) + "\r\n";
  return out;
}

}  // namespace

TEST(Base64, EncodesOnOneLineAndIn64Columns) {
  struct Case {
    int size;
    const char* expected;
  };
  const Case cases[] = {
      {0, ""},
      {1, "Cw=="},
      {2, "CzA="},
      {3, "CzBV"},
      {48, "CzBVep/E6Q4zWH2ix+wRNluApcrvFDleg6jN8hc8YYar0PUaP2SJrtP4HUJnjLHW"},
      {49, "CzBVep/E6Q4zWH2ix+wRNluApcrvFDleg6jN8hc8YYar0PUaP2SJrtP4HUJnjLHW+w=="},
      {100,
       "CzBVep/E6Q4zWH2ix+wRNluApcrvFDleg6jN8hc8YYar0PUaP2SJrtP4HUJnjLHW+yBFao+02f4jSG2St9wBJktwlbrfBClOc5i94gcsUXab"
       "wOUKL1R5nsPoDTJXfKHG6xA1Wg=="},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    EXPECT_EQ(mail::base64Encode(pattern(c.size)), c.expected);
    EXPECT_EQ(mail::base64Encode(pattern(c.size), true), broken(c.expected));
  }
  EXPECT_EQ(mail::base64Encode(pattern(48), true).size(), 66u);
  EXPECT_EQ(mail::base64Encode(pattern(49)).size(), 68u);
  // A text goes as its bytes: 留言 is E7 95 99 E8 A8 80 in UTF-8, C1 F4 D1 D4 in GBK.
  EXPECT_EQ(mail::base64Encode(rt::Text("留言")), "55WZ6KiA");
  EXPECT_EQ(mail::base64Encode(qptest::gbk("留言")), "wfTR1A==");
  EXPECT_EQ(mail::base64Encode(rt::Text("")), "");
}

TEST(Base64, LargeInputKeepsTheSameCharactersInBothForms) {
  const rt::Bytes data = pattern(1 << 20);
  const rt::Text one = mail::base64Encode(data);
  const rt::Text lines = mail::base64Encode(data, true);
  ASSERT_EQ(one.size(), ((1u << 20) + 2) / 3 * 4);
  EXPECT_EQ(one.find_first_of("\r\n"), rt::Text::npos);
  EXPECT_EQ(lines, broken(one));
}

TEST(AddressList, ParsesAsTheOperatorWritesIt) {
  struct Case {
    const char* text;
    std::vector<mail::MailAddress> expected;
  };
  const Case cases[] = {
      {"a@x.cn;b@x.cn,c@x.cn", {{"", "a@x.cn"}, {"", "b@x.cn"}, {"", "c@x.cn"}}},
      {"张三 <zs@x.cn>", {{"张三 ", "zs@x.cn"}}},
      {"<zs@x.cn>", {{"", "zs@x.cn"}}},
      // Blanks around an address and after ">" are dropped; a name keeps its own.
      {"a@x.cn, b@x.cn", {{"", "a@x.cn"}, {"", "b@x.cn"}}},
      {" a@x.cn\t; 张三 < zs@x.cn > ,", {{"", "a@x.cn"}, {" 张三 ", "zs@x.cn"}}},
      {"a@x.cn, ,\t", {{"", "a@x.cn"}}},
      {"张三 <>", {}},
      {"a@x.cn;;b@x.cn", {{"", "a@x.cn"}, {"", "b@x.cn"}}},
      {"", {}},
      {"<", {}},
      {"Li, Lei <ll@x.cn>", {{"", "Li"}, {" Lei ", "ll@x.cn"}}},
      {"Li; Lei <ll@x.cn>", {{"", "Li"}, {" Lei ", "ll@x.cn"}}},
      // The last byte is taken as ">" unseen.
      {"N <ab@x.cnZ", {{"N ", "ab@x.cn"}}},
      {"a@x.cn;", {{"", "a@x.cn"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<mail::MailAddress> list = {{"old", "old@x.cn"}};
    mail::parseAddressList(c.text, list);
    ASSERT_EQ(list.size(), c.expected.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
      EXPECT_EQ(list[i].name, c.expected[i].name) << i;
      EXPECT_EQ(list[i].address, c.expected[i].address) << i;
    }
  }
}

TEST(MailboxAddress, TakesWhatServersTakeAndNothingRunTogether) {
  const std::pair<const char*, bool> cases[] = {
      {"owner@test.example", true},
      {"a.b+tag@mail.example.cn", true},
      {"root@localhost", true},
      {"张三@example.cn", true},  // left to the server
      // Characters beyond ASCII are taken whole, none taken for "@" or "\\".
      {"王䶮𠮷@example.cn", true},
      {"\xE4\xB8\x80x@example.cn", true},
      {"", false},
      {"owner", false},
      {"@test.example", false},
      {"owner@", false},
      {"owner@test.exampledesk@test.example", false},  // two joined by a dropped ";"
      {"owner@test..example", false},
      {"owner@.test.example", false},
      {"owner@test.example.", false},
      {"Owner <owner@test.example>", false},
      {"owner @test.example", false},
      {"owner@test.example,desk@test.example", false},
      {"owner@test.example;", false},
      {"own\"er@test.example", false},
      {"owner@test\r\n.example", false},
  };
  for (const auto& c : cases) EXPECT_EQ(mail::isMailboxAddress(c.first), c.second) << c.first;
}

TEST(FileName, IsTheLastPathComponent) {
  struct Case {
    const char* path;
    const char* expected;
  };
  const Case cases[] = {
      {"故障环境截图.jpg", "故障环境截图.jpg"},
      {"C:\\msgboard\\inc\\dsc.jpg", "dsc.jpg"},
      {"C:\\msgboard\\inc\\", ""},
      {"", ""},
      // Names in any language, and a folder of them.
      {"C:\\Users\\José\\张三\\截图😊.jpg", "截图😊.jpg"},
      {"王䶮𠮷", "王䶮𠮷"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(mail::fileNameOf(c.path), c.expected);
  }
}

TEST(ReplyReader, CollectsWholeRepliesFromAnyPieces) {
  struct Case {
    std::vector<std::string> pieces;
    const char* reply;  // nullptr: not complete
    const char* rest;   // what stays for the next reply
  };
  const Case cases[] = {
      {{"220 ready\r\n"}, "220 ready\r\n", ""},
      {{"2", "2", "0", " ", "r", "\r", "\n"}, "220 r\r\n", ""},
      {{"220-a\r\n220-b\r\n", "220 c\r\n"}, "220-a\r\n220-b\r\n220 c\r\n", ""},
      {{"250-a\r\n250-b"}, nullptr, ""},
      {{"250\r\n"}, "250\r\n", ""},
      {{"250 ok\n"}, "250 ok\n", ""},
      {{"250 ok\r\n354 go\r\n"}, "250 ok\r\n", "354 go\r\n"},
      {{"garbage\r\n"}, "garbage\r\n", ""},
      {{"25\r\n"}, "25\r\n", ""},
      {{"250-only continuation\r\n"}, nullptr, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pieces.front());
    mail::SmtpReplyReader r;
    mail::SmtpReplyReader::State s = mail::SmtpReplyReader::State::NeedMore;
    for (const std::string& p : c.pieces) s = r.feed(p.data(), p.size());
    if (!c.reply) {
      EXPECT_EQ(s, mail::SmtpReplyReader::State::NeedMore);
      EXPECT_EQ(r.takeReply(), "");
      continue;
    }
    ASSERT_EQ(s, mail::SmtpReplyReader::State::Complete);
    EXPECT_EQ(r.takeReply(), c.reply);
    EXPECT_EQ(r.holdsBytes(), *c.rest != '\0');
    if (*c.rest) {
      EXPECT_EQ(r.takeReply(), c.rest);
    }
  }
}

TEST(ReplyReader, RefusesRepliesPastTheLimits) {
  {
    SCOPED_TRACE("100 lines");
    mail::SmtpReplyReader r;
    std::string text;
    for (int i = 0; i < 99; ++i) text += "250-x\r\n";
    EXPECT_EQ(r.feed(text.data(), text.size()), mail::SmtpReplyReader::State::NeedMore);
    EXPECT_EQ(r.feed("250 y\r\n", 7), mail::SmtpReplyReader::State::Complete);
  }
  {
    SCOPED_TRACE("101 lines");
    mail::SmtpReplyReader r;
    std::string text;
    for (int i = 0; i < 100; ++i) text += "250-x\r\n";
    EXPECT_EQ(r.feed(text.data(), text.size()), mail::SmtpReplyReader::State::TooLarge);
  }
  {
    SCOPED_TRACE("64 KiB without a line end");
    mail::SmtpReplyReader r;
    std::string text(64 * 1024, 'x');
    EXPECT_EQ(r.feed(text.data(), text.size()), mail::SmtpReplyReader::State::NeedMore);
    EXPECT_EQ(r.feed("x", 1), mail::SmtpReplyReader::State::TooLarge);
  }
  {
    SCOPED_TRACE("3000 bytes");
    mail::SmtpReplyReader r;
    std::string text;
    for (int i = 0; i < 45; ++i) text += "250-" + std::string(60, 'p') + "\r\n";
    text += "250 " + std::string(3000 - text.size() - 6, 'q') + "\r\n";
    ASSERT_EQ(text.size(), 3000u);
    EXPECT_EQ(r.feed(text.data(), 2048), mail::SmtpReplyReader::State::NeedMore);
    EXPECT_EQ(r.feed(text.data() + 2048, 952), mail::SmtpReplyReader::State::Complete);
    EXPECT_EQ(r.takeReply(), text);
  }
}

TEST(TrustFile, RelativePathsAreTakenFromTheProgramFolder) {
  const std::string sep = rt::pathSeparator();
  struct Case {
    const char* value;
    std::string expected;
  };
  const Case cases[] = {
      {"", ""},
      {"inc\\ca.pem", "C:\\msgboard" + sep + "inc\\ca.pem"},
      {"ca.pem", "C:\\msgboard" + sep + "ca.pem"},
      {"D:\\certs\\ca.pem", "D:\\certs\\ca.pem"},
      {"\\\\server\\share\\ca.pem", "\\\\server\\share\\ca.pem"},
      {"/etc/ssl/ca.pem", "/etc/ssl/ca.pem"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(mail::resolveTrustFile(c.value, "C:\\msgboard"), c.expected);
  }
}

TEST(EhloName, TheHostNameWhenItIsADomainElseTheLocalAddress) {
  struct Case {
    std::string host;
    const char* address;
    bool ipv6;
    std::string expected;
  };
  const std::string label63(63, 'a');
  const std::string name255 = label63 + "." + label63 + "." + label63 + "." + std::string(63, 'b');
  const Case cases[] = {
      {"PC12", "192.168.1.12", false, "PC12"},
      {"cafe-pc-012.branch.example-cafe.cn", "192.168.1.12", false, "cafe-pc-012.branch.example-cafe.cn"},
      {name255, "192.168.1.12", false, name255},
      {"a." + name255, "192.168.1.12", false, "[192.168.1.12]"},  // 257 bytes
      {label63 + "a.cn", "192.168.1.12", false, "[192.168.1.12]"},  // a label of 64
      {"PC_12", "192.168.1.12", false, "[192.168.1.12]"},
      {"网吧12号机", "10.0.0.7", false, "[10.0.0.7]"},
      {"-pc", "10.0.0.7", false, "[10.0.0.7]"},
      {"pc-", "10.0.0.7", false, "[10.0.0.7]"},
      {"pc..cn", "10.0.0.7", false, "[10.0.0.7]"},
      {"pc.cn.", "10.0.0.7", false, "[10.0.0.7]"},
      {"pc 12", "10.0.0.7", false, "[10.0.0.7]"},
      {"", "fe80::1", true, "[IPv6:fe80::1]"},
      {"", "", false, "[127.0.0.1]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    EXPECT_EQ(mail::ehloName(c.host, c.address, c.ipv6), c.expected);
  }
}

TEST(SecretWipe, ZeroesTheWholeBufferAndEmptiesIt) {
  for (std::size_t size : {std::size_t{6}, std::size_t{200}}) {  // in the object itself, and on the heap
    SCOPED_TRACE(size);
    rt::Text secret(size, 's');
    secret.resize(size / 2);  // bytes past the size are wiped too
    const char* data = secret.data();
    const std::size_t capacity = secret.capacity();
    rt::wipeText(secret);
    EXPECT_TRUE(secret.empty());
    ASSERT_EQ(secret.data(), data);  // the same allocation, still owned
    EXPECT_EQ(secret.capacity(), capacity);
    EXPECT_EQ(std::string(data, capacity).find('s'), std::string::npos);
  }
  rt::Bytes bytes(100, 0x5a);
  bytes.resize(10);
  const std::uint8_t* data = bytes.data();
  rt::wipeBytes(bytes);
  EXPECT_TRUE(bytes.empty());
  ASSERT_EQ(bytes.data(), data);
  for (std::size_t i = 0; i < bytes.capacity(); ++i) EXPECT_EQ(data[i], 0) << i;
}

// The names the session gives the operator's (Chinese) log: in Chinese, but
// for the protocol's own words.
TEST(MailReport, NamesForTheLogAreInTheLogsLanguage) {
  auto chinese = [](const char* name) {
    for (const char* p = name; *p; ++p)
      if (static_cast<unsigned char>(*p) >= 0x80) return true;
    return false;
  };
  const std::vector<std::string> protocol = {"EHLO", "STARTTLS", "MAIL FROM", "RCPT", "DATA", "caFile"};
  auto check = [&](const char* name) {
    const bool protocolWord = std::find(protocol.begin(), protocol.end(), name) != protocol.end();
    EXPECT_TRUE(chinese(name) || protocolWord) << name;
  };
  for (int k = 0; k <= static_cast<int>(mail::FailureKind::FinalReply); ++k)
    check(mail::failureKindName(static_cast<mail::FailureKind>(k)));
  for (int m = 0; m <= static_cast<int>(mail::TransportMode::StartTlsAfterLateGreeting); ++m)
    check(mail::transportModeName(static_cast<mail::TransportMode>(m)));
  for (int t = 0; t <= static_cast<int>(mail::TrustSource::RootBundle); ++t)
    check(mail::trustSourceName(static_cast<mail::TrustSource>(t)));
  for (int p = 0; p <= static_cast<int>(mail::CertificateProblem::Other); ++p)
    check(mail::certificateProblemName(static_cast<mail::CertificateProblem>(p)));
}

TEST(MailError, TheGuestSeesTheSameTextsAsBefore) {
  using K = mail::FailureKind;
  EXPECT_EQ(mail::guestReason({K::AddressError, "no recipient address", ""}), "邮箱地址错误");
  EXPECT_EQ(mail::guestReason({K::Rcpt, "RCPT TO", "550 5.1.1 no such user\r\n"}), "550 5.1.1 no such user\r\n");
  EXPECT_EQ(mail::guestReason({K::TimeOut, "DATA：没有按时回复", ""}), "未知错误");
  EXPECT_EQ(mail::guestReason({K::NotConnected, "not connected", ""}), "未知错误");
  EXPECT_STREQ(mail::failureKindName(K::Dns), "名字解析（DNS）");
  EXPECT_STREQ(mail::trustSourceName(mail::TrustSource::RootBundle), "程序自带的根证书（inc\\cacert.pem）");
}
