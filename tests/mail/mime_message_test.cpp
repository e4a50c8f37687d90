#include <gtest/gtest.h>

#include <algorithm>

#include "mail/base64.h"
#include "mail/mail_date.h"
#include "mail/mime_message.h"
#include "runtime/text_encoding.h"
#include "tests/support/test_support.h"

namespace {

const char* const kDate = "Wed, 01 May 2019 14:03:09 +0800";

mail::MimeMessage baseMessage() {
  mail::MimeMessage m;
  m.sender = {"", "guest@test.example"};
  m.to = {{"", "a@x.cn"}, {"张三 ", "zs@x.cn"}};
  m.subject = "留言";
  m.replyTo = m.sender;
  m.body = "你好，这是一条留言。";
  m.date = kDate;
  m.messageId = "<1.2@test.example>";
  return m;
}

rt::Bytes pattern(int n) {
  rt::Bytes b;
  for (int i = 0; i < n; ++i) b.push_back(static_cast<std::uint8_t>((i * 37 + 11) & 0xFF));
  return b;
}

const std::string kHeader =
    "From: guest@test.example\r\n"
    "To: a@x.cn,=?GBK?B?1cXI/SA=?= <zs@x.cn>\r\n"
    "Subject: =?GBK?B?wfTR1A==?=\r\n"
    "Reply-To: guest@test.example\r\n"
    "Date: Wed, 01 May 2019 14:03:09 +0800\r\n"
    "Message-ID: <1.2@test.example>\r\n"
    "MIME-Version: 1.0\r\n";

const std::string kMultipartStart =
    "Content-type: multipart/mixed; boundary=\"#BOUNDARY#\"\r\n"
    "\r\n"
    "\r\n"
    "--#BOUNDARY#\r\n"
    "Content-Type: text/plain; charset=\"GBK\"\r\n"
    "Content-Transfer-Encoding: base64\r\n"
    "\r\n"
    "xOO6w6Os1eLKx9K7zPXB9NHUoaM=\r\n";

const std::string kScreenshotPart =
    "\r\n"
    "\r\n"
    "--#BOUNDARY#\r\n"
    "Content-Type: application/octet-stream;\r\n"
    " name*=GBK''%B9%CA%D5%CF%BB%B7%BE%B3%BD%D8%CD%BC.jpg\r\n"
    "Content-Transfer-Encoding: base64\r\n"
    "Content-Disposition: attachment;\r\n"
    " filename*=GBK''%B9%CA%D5%CF%BB%B7%BE%B3%BD%D8%CD%BC.jpg\r\n"
    "\r\n"
    "CzBVep/E6Q4zWH2ix+wRNluApcrvFDleg6jN8hc8YYar0PUaP2SJrtP4HUJnjLHW\r\n"
    "+yBFao+02f4jSG2St9wBJktwlbrfBClOc5i94gcsUXabwOUKL1R5nsPoDTJXfKHG\r\n"
    "6xA1Wg==\r\n"
    "\r\n";

// Strict base64 decoding of a test value.
rt::Text decode64(const std::string& text) {
  static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  rt::Text out;
  unsigned value = 0;
  int bits = 0;
  for (char c : text) {
    if (c == '=') break;
    const std::size_t v = alphabet.find(c);
    if (v == std::string::npos) ADD_FAILURE() << "not base64: " << text;
    value = value << 6 | static_cast<unsigned>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>(value >> bits & 0xFF);
    }
  }
  return out;
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
    lines.push_back(text.substr(start, end - start));
  return lines;
}

// The texts of every encoded word of the charset in a header (GBK or UTF-8),
// as UTF-8, each checked for its length and for holding whole characters.
std::vector<rt::Text> encodedWordsIn(const std::string& header, const std::string& charset = "GBK") {
  std::vector<rt::Text> texts;
  const std::string start = "=?" + charset + "?B?";
  for (std::size_t at = 0; (at = header.find(start, at)) != std::string::npos;) {
    const std::size_t end = header.find("?=", at + start.size());
    const std::string word = header.substr(at, end + 2 - at);
    EXPECT_LE(word.size(), 75u) << word;
    const rt::Text bytes = decode64(header.substr(at + start.size(), end - at - start.size()));
    // Whole characters: the bytes read as text and give the same bytes back.
    const rt::Text text = charset == "GBK" ? qptest::utf8OfGbk(bytes) : bytes;
    EXPECT_TRUE(rt::isUtf8(text) && (charset != "GBK" || qptest::gbk(text) == bytes)) << "a character cut in " << word;
    texts.push_back(text);
    at = end + 2;
  }
  return texts;
}

}  // namespace

TEST(MimeMessage, WholeMessagesByteForByte) {
  struct Case {
    const char* name;
    mail::MimeMessage message;
    std::string expected;
  };
  std::vector<mail::MailAttachment> one = {{"故障环境截图.jpg", pattern(100)}};
  std::vector<mail::MailAttachment> two = {{"故障环境截图.jpg", pattern(100)}, {"b.txt", {0, 1, 2, 3, 4}}};
  std::vector<mail::MailAttachment> none;

  std::vector<Case> cases;
  cases.push_back({"plain", baseMessage(),
                   kHeader +
                       "Content-type: text/plain; charset=\"GBK\"\r\n"
                       "Content-Transfer-Encoding: base64\r\n"
                       "\r\n"
                       "xOO6w6Os1eLKx9K7zPXB9NHUoaM=\r\n"
                       "\r\n"
                       ".\r\n"});
  cases.push_back({"empty attachment list", baseMessage(), cases.back().expected});
  cases.back().message.attachments = &none;

  cases.push_back({"one attachment", baseMessage(),
                   kHeader + kMultipartStart + kScreenshotPart + "\r\n--#BOUNDARY#--\r\n.\r\n"});
  cases.back().message.attachments = &one;

  cases.push_back({"two attachments", baseMessage(),
                   kHeader + kMultipartStart + kScreenshotPart +
                       "\r\n"
                       "\r\n"
                       "--#BOUNDARY#\r\n"
                       "Content-Type: application/octet-stream;\r\n"
                       " name=\"b.txt\"\r\n"
                       "Content-Transfer-Encoding: base64\r\n"
                       "Content-Disposition: attachment;\r\n"
                       " filename=\"b.txt\"\r\n"
                       "\r\n"
                       "AAECAwQ=\r\n"
                       "\r\n"
                       "\r\n--#BOUNDARY#--\r\n.\r\n"});
  cases.back().message.attachments = &two;

  cases.push_back({"cc, empty subject, named reply address", baseMessage(),
                   "From: guest@test.example\r\n"
                   "To: a@x.cn,=?GBK?B?1cXI/SA=?= <zs@x.cn>\r\n"
                   "Cc: cc@x.cn,=?GBK?B?wO7LxA==?= <ls@x.cn>\r\n"
                   "Subject: \r\n"
                   "Reply-To: =?GBK?B?wO7LxA==?= <ls@x.cn>\r\n"
                   "Date: Wed, 01 May 2019 14:03:09 +0800\r\n"
                   "Message-ID: <1.2@test.example>\r\n"
                   "MIME-Version: 1.0\r\n"
                   "Content-type: text/plain; charset=\"GBK\"\r\n"
                   "Content-Transfer-Encoding: base64\r\n"
                   "\r\n"
                   "\r\n"
                   "\r\n"
                   ".\r\n"});
  cases.back().message.cc = {{"", "cc@x.cn"}, {"李四", "ls@x.cn"}};
  cases.back().message.subject = "";
  cases.back().message.replyTo = {"李四", "ls@x.cn"};
  cases.back().message.body = "";

  cases.push_back({"long subject folded between whole characters", baseMessage(),
                   "From: guest@test.example\r\n"
                   "To: a@x.cn,=?GBK?B?1cXI/SA=?= <zs@x.cn>\r\n"
                   "Subject: =?GBK?B?Yc34sMm/zbunwfTR1KO6tefE1M7et6i/qrv6o6zGwcS70rvWsbraxsE=?=\r\n"
                   " =?GBK?B?o6zH676hv+zFycjLwLS0psDt0LvQu7TzvNKho7b+wqXI/brFu/q1xLz8xczSsru1?=\r\n"
                   " =?GBK?B?wcs=?=\r\n"
                   "Reply-To: guest@test.example\r\n"
                   "Date: Wed, 01 May 2019 14:03:09 +0800\r\n"
                   "Message-ID: <1.2@test.example>\r\n"
                   "MIME-Version: 1.0\r\n"
                   "Content-type: text/plain; charset=\"GBK\"\r\n"
                   "Content-Transfer-Encoding: base64\r\n"
                   "\r\n"
                   "xOO6w6Os1eLKx9K7zPXB9NHUoaM=\r\n"
                   "\r\n"
                   ".\r\n"});
  cases.back().message.subject = "a网吧客户留言：电脑无法开机，屏幕一直黑屏，请尽快派人来处理谢谢大家。二楼三号机的键盘也坏了";

  // A body of 10 KB: base64 in lines of 76 characters. 468 times 22 bytes of
  // GBK are 156 times the 88 characters that three of them encode to.
  std::string body;
  for (int i = 0; i < 468; ++i) body += "网吧留言内容0123456789";
  std::string encoded;
  for (int i = 0; i < 156; ++i)
    encoded += "zfiwycH00dTE2sjdMDEyMzQ1Njc4Oc34sMnB9NHUxNrI3TAxMjM0NTY3ODnN+LDJwfTR1MTayN0wMTIzNDU2Nzg5";
  std::string bodyLines;
  for (std::size_t i = 0; i < encoded.size(); i += 76) bodyLines += encoded.substr(i, 76) + "\r\n";
  cases.push_back({"10 KB body", baseMessage(),
                   kHeader +
                       "Content-type: text/plain; charset=\"GBK\"\r\n"
                       "Content-Transfer-Encoding: base64\r\n"
                       "\r\n" +
                       bodyLines + "\r\n.\r\n"});
  cases.back().message.body = body;

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(mail::buildMimeMessage(c.message), c.expected);
  }
  EXPECT_EQ(linesOf(bodyLines).size(), (encoded.size() + 75) / 76);
  EXPECT_EQ(linesOf(bodyLines).front().size(), 76u);
}

// The message written in pieces is the whole message, an attachment's base64
// being the base64 of the whole attachment wherever the pieces end, and no
// piece holds much more than 64 KiB of it.
TEST(MimeMessage, WrittenInPiecesItIsTheWholeMessage) {
  const std::string head =
      "\r\n\r\n--#BOUNDARY#\r\n"
      "Content-Type: application/octet-stream;\r\n"
      " name*=GBK''%B9%CA%D5%CF%BB%B7%BE%B3%BD%D8%CD%BC.jpg\r\n"
      "Content-Transfer-Encoding: base64\r\n"
      "Content-Disposition: attachment;\r\n"
      " filename*=GBK''%B9%CA%D5%CF%BB%B7%BE%B3%BD%D8%CD%BC.jpg\r\n"
      "\r\n";
  const std::string tail = "\r\n\r\n--#BOUNDARY#--\r\n.\r\n";
  for (int size : {0, 1, 100, 49151, 49152, 49153, 3 * 49152 - 5, 300000}) {
    SCOPED_TRACE(size);
    std::vector<mail::MailAttachment> list = {{"故障环境截图.jpg", pattern(size)}};
    mail::MimeMessage m = baseMessage();
    m.attachments = &list;
    std::string whole;
    std::size_t pieces = 0, largest = 0;
    ASSERT_TRUE(mail::writeMimeMessage(m, [&](const char* data, std::size_t n) {
      whole.append(data, n);
      ++pieces;
      largest = std::max(largest, n);
      return true;
    }));
    const std::string start = kHeader + kMultipartStart + head;
    ASSERT_GE(whole.size(), start.size() + tail.size());
    EXPECT_EQ(whole.substr(0, start.size()), start);
    EXPECT_EQ(whole.substr(whole.size() - tail.size()), tail);
    // Between them: 64-column lines that decode to the attachment.
    const std::vector<std::string> lines = linesOf(whole.substr(start.size(), whole.size() - start.size() - tail.size()));
    EXPECT_EQ(lines.size(), static_cast<std::size_t>(size + 47) / 48);
    std::string base64;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (i + 1 < lines.size()) EXPECT_EQ(lines[i].size(), 64u) << i;
      base64 += lines[i];
    }
    const rt::Text decoded = decode64(base64);
    EXPECT_TRUE(decoded == std::string(list[0].data.begin(), list[0].data.end())) << decoded.size() << " bytes decoded";
    EXPECT_EQ(pieces, static_cast<std::size_t>(size + 49151) / 49152 + 1);
    EXPECT_LE(largest, 65536u + 2048u + 1024u);
  }
  // Small ones byte for byte.
  for (const auto& c : {std::make_pair(1, std::string("Cw==\r\n")),
                        std::make_pair(100, kScreenshotPart.substr(head.size(), kScreenshotPart.size() - head.size() - 2))}) {
    std::vector<mail::MailAttachment> list = {{"故障环境截图.jpg", pattern(c.first)}};
    mail::MimeMessage m = baseMessage();
    m.attachments = &list;
    std::string whole;
    ASSERT_TRUE(mail::writeMimeMessage(m, [&](const char* data, std::size_t n) {
      whole.append(data, n);
      return true;
    }));
    EXPECT_EQ(whole, kHeader + kMultipartStart + head + c.second + tail) << c.first;
  }

  // A piece refused ends the writing.
  std::vector<mail::MailAttachment> big = {{"a.bin", pattern(200000)}};
  mail::MimeMessage m = baseMessage();
  m.attachments = &big;
  int calls = 0;
  EXPECT_FALSE(mail::writeMimeMessage(m, [&](const char*, std::size_t) { return ++calls < 2; }));
  EXPECT_EQ(calls, 2);
}

TEST(MimeMessage, HeaderLinesStayBelow78AndWordsKeepWholeCharacters) {
  mail::MimeMessage m = baseMessage();
  const rt::Text longName = "非常非常长的显示名称用来测试编码字的切分是否正确以及折行是否在限制以内";
  m.sender = {longName + " ", "guest@test.example"};
  m.to.clear();
  for (int i = 0; i < 6; ++i) m.to.push_back({i % 2 ? longName : "", "recipient" + std::to_string(i) + "@x.cn"});
  m.cc = m.to;
  m.subject = rt::Text("x") + longName + longName;
  m.replyTo = {longName, "r@x.cn"};
  std::vector<mail::MailAttachment> attachments = {
      {longName + ".jpg", pattern(10)}, {"x" + longName + longName + "!.bin", pattern(1)}};
  m.attachments = &attachments;

  const std::string text = mail::buildMimeMessage(m);
  const std::string header = text.substr(0, text.find("\r\n\r\n") + 2);
  for (const std::string& line : linesOf(text)) {
    if (line.rfind("=?GBK", 0) == 0 || line.rfind(" ", 0) == 0 || line.find(": ") != std::string::npos)
      EXPECT_LT(line.size(), 78u) << line;
    else
      EXPECT_LE(line.size(), 76u) << line;
  }

  // The words of the Subject give back the subject whole.
  const std::size_t subjectAt = header.find("Subject: ");
  const std::string subject = header.substr(subjectAt, header.find("\r\nReply-To:") - subjectAt);
  rt::Text joined;
  for (const rt::Text& t : encodedWordsIn(subject)) joined += t;
  EXPECT_EQ(joined, m.subject);
  EXPECT_GE(encodedWordsIn(subject).size(), 3u);
  // Every name in the header decodes to whole characters.
  encodedWordsIn(header);

  // The long attachment name: the numbered RFC 2231 pieces give it back.
  const std::size_t second = text.rfind("filename*0*=GBK''");
  ASSERT_NE(second, std::string::npos);
  std::string pieces = text.substr(second, text.find("\r\n\r\n", second) - second);
  rt::Text name;
  for (std::size_t i = pieces.find("''") + 2; i < pieces.size(); ++i) {
    if (pieces[i] == ';') {
      i = pieces.find("*=", i) + 1;
      continue;
    }
    if (pieces[i] == '%') {
      name += static_cast<char>(std::stoi(pieces.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      name += pieces[i];
    }
  }
  EXPECT_EQ(name, qptest::gbk(attachments[1].name));
}

// A text that GBK cannot hold makes the whole message UTF-8: its label, every
// encoded word, the attachment's RFC 2231 name and the body.
TEST(MimeMessage, ATextGbkLacksMakesTheWholeMessageUtf8) {
  std::vector<mail::MailAttachment> one = {{"故障环境截图.jpg", pattern(100)}};
  mail::MimeMessage m = baseMessage();
  m.subject = "😊";
  m.body = "耳机没有声音😊 안녕하세요";
  m.attachments = &one;
  EXPECT_EQ(mail::buildMimeMessage(m),
            "From: guest@test.example\r\n"
            "To: a@x.cn,=?UTF-8?B?5byg5LiJIA==?= <zs@x.cn>\r\n"
            "Subject: =?UTF-8?B?8J+Yig==?=\r\n"
            "Reply-To: guest@test.example\r\n"
            "Date: Wed, 01 May 2019 14:03:09 +0800\r\n"
            "Message-ID: <1.2@test.example>\r\n"
            "MIME-Version: 1.0\r\n"
            "Content-type: multipart/mixed; boundary=\"#BOUNDARY#\"\r\n"
            "\r\n"
            "\r\n"
            "--#BOUNDARY#\r\n"
            "Content-Type: text/plain; charset=\"UTF-8\"\r\n"
            "Content-Transfer-Encoding: base64\r\n"
            "\r\n"
            "6ICz5py65rKh5pyJ5aOw6Z+z8J+YiiDslYjrhZXtlZjshLjsmpQ=\r\n"
            "\r\n"
            "\r\n"
            "--#BOUNDARY#\r\n"
            "Content-Type: application/octet-stream;\r\n"
            " name*=UTF-8''%E6%95%85%E9%9A%9C%E7%8E%AF%E5%A2%83%E6%88%AA%E5%9B%BE.jpg\r\n"
            "Content-Transfer-Encoding: base64\r\n"
            "Content-Disposition: attachment;\r\n"
            " filename*=UTF-8''%E6%95%85%E9%9A%9C%E7%8E%AF%E5%A2%83%E6%88%AA%E5%9B%BE.jpg\r\n"
            "\r\n"
            "CzBVep/E6Q4zWH2ix+wRNluApcrvFDleg6jN8hc8YYar0PUaP2SJrtP4HUJnjLHW\r\n"
            "+yBFao+02f4jSG2St9wBJktwlbrfBClOc5i94gcsUXabwOUKL1R5nsPoDTJXfKHG\r\n"
            "6xA1Wg==\r\n"
            "\r\n"
            "\r\n--#BOUNDARY#--\r\n.\r\n");

  // Wherever the text GBK lacks is (a name, the body, an attachment's name),
  // every text goes as UTF-8.
  const struct {
    const char* where;
    void (*put)(mail::MimeMessage&, std::vector<mail::MailAttachment>&);
  } places[] = {
      {"subject", [](mail::MimeMessage& x, std::vector<mail::MailAttachment>&) { x.subject = "王䶮𠮷 留言"; }},
      {"body", [](mail::MimeMessage& x, std::vector<mail::MailAttachment>&) { x.body = "👨‍👩‍👧 网络问题"; }},
      {"a name", [](mail::MimeMessage& x, std::vector<mail::MailAttachment>&) { x.to[1].name = "안녕"; }},
      {"an attachment", [](mail::MimeMessage&, std::vector<mail::MailAttachment>& a) { a[0].name = "截图😊.jpg"; }},
  };
  for (const auto& p : places) {
    SCOPED_TRACE(p.where);
    std::vector<mail::MailAttachment> list = {{"故障环境截图.jpg", pattern(10)}};
    mail::MimeMessage x = baseMessage();
    x.attachments = &list;
    p.put(x, list);
    const std::string text = mail::buildMimeMessage(x);
    EXPECT_EQ(text.find("GBK"), std::string::npos);
    EXPECT_NE(text.find("charset=\"UTF-8\""), std::string::npos);
    const std::string header = text.substr(0, text.find("\r\n\r\n") + 2);
    const std::vector<rt::Text> words = encodedWordsIn(header, "UTF-8");
    ASSERT_EQ(words.size(), 2u);
    EXPECT_EQ(words[0], x.to[1].name);
    EXPECT_EQ(words[1], x.subject);
    EXPECT_NE(text.find("name*=UTF-8''"), std::string::npos);
  }
}

TEST(MimeMessage, Utf8WordsAreCutBetweenWholeCharacters) {
  mail::MimeMessage m = baseMessage();
  // Four-byte characters, joiner sequences and combining marks: a word never
  // ends inside one character's bytes.
  m.subject = "王䶮𠮷👨‍👩‍👧👍🏽안녕하세요ありがとうབཀྲ་ཤིས་བདེ་ལེགས།ياخشىمۇسىزᠮᠣᠩᠭᠣᠯ";
  m.subject += m.subject;
  const std::string text = mail::buildMimeMessage(m);
  const std::string header = text.substr(0, text.find("\r\n\r\n") + 2);
  for (const std::string& line : linesOf(header)) EXPECT_LT(line.size(), 78u) << line;
  const std::size_t subjectAt = header.find("Subject: ");
  const std::string subject = header.substr(subjectAt, header.find("\r\nReply-To:") - subjectAt);
  rt::Text joined;
  for (const rt::Text& t : encodedWordsIn(subject, "UTF-8")) joined += t;
  EXPECT_EQ(joined, m.subject);
  EXPECT_GE(encodedWordsIn(subject, "UTF-8").size(), 5u);
}

TEST(MimeMessage, DateAndMessageId) {
  struct Case {
    rt::DateFields local;
    int offset;
    const char* expected;
  };
  const Case cases[] = {
      {{2019, 5, 1, 14, 3, 9}, 480, "Wed, 01 May 2019 14:03:09 +0800"},
      {{2024, 2, 29, 0, 0, 0}, 0, "Thu, 29 Feb 2024 00:00:00 +0000"},
      {{1999, 12, 31, 23, 59, 59}, -330, "Fri, 31 Dec 1999 23:59:59 -0530"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(mail::mailDate(c.local, c.offset), c.expected);
  }
  const rt::Text now = mail::currentMailDate();
  EXPECT_EQ(now.size(), 31u) << now;

  EXPECT_EQ(mail::domainOf("guest@test.example"), "test.example");
  EXPECT_EQ(mail::domainOf("a@b@c.cn"), "c.cn");
  EXPECT_EQ(mail::domainOf("nobody"), "localhost");
  const rt::Text a = mail::newMessageId("test.example");
  const rt::Text b = mail::newMessageId("test.example");
  EXPECT_NE(a, b);
  EXPECT_EQ(a.front(), '<');
  EXPECT_EQ(a.substr(a.size() - 14), "@test.example>");
}
