// Profile files in each encoding Notepad saves: the same values come out as
// UTF-8, and a write changes the one key line and nothing else. Every file is
// made here from the compiler's own literals (u8"", u"") and the platform's
// own GBK conversion (qptest::gbk), not by the code under test.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/files.h"
#include "runtime/ini.h"
#include "tests/support/test_support.h"

namespace {

// One text in the three forms a file may hold it.
struct Texts {
  std::string gbk;
  std::string utf8;
  std::u16string utf16;
};
#define QP_TEXTS(s) Texts{qptest::gbk(u8##s), u8##s, u##s}

enum class Encoding { Gbk, Utf8, Utf8WithBom, Utf16Le, Utf16Be };
const Encoding kEncodings[] = {Encoding::Gbk, Encoding::Utf8, Encoding::Utf8WithBom, Encoding::Utf16Le,
                               Encoding::Utf16Be};

const char* nameOf(Encoding e) {
  switch (e) {
    case Encoding::Gbk: return "GBK";
    case Encoding::Utf8: return "UTF-8";
    case Encoding::Utf8WithBom: return "UTF-8 with BOM";
    case Encoding::Utf16Le: return "UTF-16 LE";
    case Encoding::Utf16Be: return "UTF-16 BE";
  }
  return "";
}

template <typename S>
S withLf(S s) {
  S out;
  for (std::size_t i = 0; i < s.size(); ++i)
    if (!(s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n')) out.push_back(s[i]);
  return out;
}

// The file bytes of a text in an encoding, with CR LF or LF line ends.
rt::Bytes fileOf(const Texts& t, Encoding e, bool lf = false) {
  rt::Bytes b;
  auto add = [&](const std::string& s) { b.insert(b.end(), s.begin(), s.end()); };
  switch (e) {
    case Encoding::Gbk: add(lf ? withLf(t.gbk) : t.gbk); break;
    case Encoding::Utf8WithBom: add("\xEF\xBB\xBF"); [[fallthrough]];
    case Encoding::Utf8: add(lf ? withLf(t.utf8) : t.utf8); break;
    case Encoding::Utf16Le:
    case Encoding::Utf16Be: {
      const bool le = e == Encoding::Utf16Le;
      b = le ? rt::Bytes{0xFF, 0xFE} : rt::Bytes{0xFE, 0xFF};
      for (char16_t u : lf ? withLf(t.utf16) : t.utf16) {
        b.push_back(static_cast<std::uint8_t>(le ? u & 0xFF : u >> 8));
        b.push_back(static_cast<std::uint8_t>(le ? u >> 8 : u & 0xFF));
      }
      break;
    }
  }
  return b;
}

const Texts kSettings = QP_TEXTS(
    "; 留言板设置（记事本保存）\r\n"
    "stray=before any section\r\n"
    "[config]\r\n"
    "程序标题=星光网吧 客人留言\r\n"
    "  网吧名字   =   星光网吧  \r\n"
    "; 公告=注释里的公告\r\n"
    "公告=    欢迎光临，遇到问题请留言。\r\n"
    "留言类型=网络故障|电脑故障||其他|\r\n"
    "Quoted=\"  引号里的空格  \"\r\n"
    "single='单引号'\r\n"
    "half=\"只有开头\r\n"
    "equals=a=b=c\r\n"
    "Mixed.Case=1\r\n"
    "no equals sign\r\n"
    "dup=第一个\r\n"
    "dup=第二个\r\n"
    "empty=\r\n"
    "[网吧Q群]\r\n"
    "title=加入本店Q群\r\n"
    "url=qm.qq.com/abc\r\n"
    "[ Config ]\r\n"
    "later=第二个同名段\r\n"
    "dup=第三个\r\n");

TEST(IniEncodings, EveryEncodingGivesTheSameValues) {
  const struct {
    const char* section;
    const char* key;
    const char* value;
  } cases[] = {
      {"config", "程序标题", "星光网吧 客人留言"},
      {"config", "网吧名字", "星光网吧"},
      {"config", "公告", "欢迎光临，遇到问题请留言。"},
      {"config", "留言类型", "网络故障|电脑故障||其他|"},
      {"config", "quoted", "  引号里的空格  "},
      {"config", "single", "单引号"},
      {"config", "half", "\"只有开头"},
      {"config", "equals", "a=b=c"},
      {"CONFIG", "mixed.case", "1"},
      {"config", "dup", "第一个"},
      {"config", "empty", ""},
      {"config", "later", "第二个同名段"},  // a second section of the same name is read too
      {"config", "no equals sign", "(none)"},
      {"config", "stray", "(none)"},        // before any section
      {"config", "; 公告", "(none)"},         // a comment is no key
      {"网吧Q群", "title", "加入本店Q群"},
      {"网吧q群", "URL", "qm.qq.com/abc"},
      {"other", "title", "(none)"},
  };
  for (Encoding e : kEncodings) {
    for (bool lf : {false, true}) {
      SCOPED_TRACE(testing::Message() << nameOf(e) << (lf ? ", LF" : ", CR LF"));
      qptest::TempFolder dir;
      const std::string ini = dir.file("Guest.ini");
      ASSERT_TRUE(rt::writeFile(ini, fileOf(kSettings, e, lf)));
      for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.section << " / " << c.key);
        EXPECT_EQ(rt::readIni(ini, c.section, c.key, "(none)"), c.value);
      }
    }
  }
}

TEST(IniEncodings, ValuesAreCutToTheBufferWithoutSplittingACharacter) {
  std::string gbk, utf8;
  std::u16string utf16;
  for (int i = 0; i < 6000; ++i) {  // 12000 GBK bytes, 18000 UTF-8 bytes
    gbk += "字";
    utf8 += u8"字";
    utf16 += u"字";
  }
  std::string ascii(12000, 'a');
  const Texts file{"[config]\r\nlong=" + gbk + "\r\nascii=" + ascii + "\r\nodd=x" + gbk + "\r\n",
                   "[config]\r\nlong=" + utf8 + "\r\nascii=" + ascii + "\r\nodd=x" + utf8 + "\r\n",
                   u"[config]\r\nlong=" + utf16 + u"\r\nascii=" + std::u16string(ascii.begin(), ascii.end()) +
                       u"\r\nodd=x" + utf16 + u"\r\n"};
  for (Encoding e : kEncodings) {
    SCOPED_TRACE(nameOf(e));
    qptest::TempFolder dir;
    const std::string ini = dir.file("Guest.ini");
    ASSERT_TRUE(rt::writeFile(ini, fileOf(file, e)));
    // The buffer holds UTF-8 bytes: 3413 characters of three bytes each.
    EXPECT_EQ(rt::readIni(ini, "config", "long"), utf8.substr(0, 10239));
    EXPECT_EQ(rt::readIni(ini, "config", "ascii"), ascii.substr(0, 10239));
    EXPECT_EQ(rt::readIni(ini, "config", "odd"), "x" + utf8.substr(0, 10236));
  }
}

TEST(IniEncodings, GbkBytesThatAreNoUtf8AreReadAsGbk) {
  qptest::TempFolder dir;
  const std::string ini = dir.file("Guest.ini");
  // 联通 in GBK (C1 AA CD A8) and 啊 (B0 A1).
  ASSERT_TRUE(rt::writeFile(ini, rt::toBytes("[config]\r\nname=\xC1\xAA\xCD\xA8\r\nother=\xB0\xA1\r\n")));
  EXPECT_EQ(rt::readIni(ini, "config", "name"), "联通");
  EXPECT_EQ(rt::readIni(ini, "config", "other"), "啊");
}

TEST(IniEncodings, AGbkFileIsReadAsGb18030AndEveryCharacterComesOut) {
  qptest::TempFolder dir;
  const std::string ini = dir.file("Guest.ini");
  // 王 (CD F5), 𠮷 (four bytes 95 34 B2 35), 😊 (94 39 FD 36), 喆 (86 B4).
  ASSERT_TRUE(rt::writeFile(
      ini, rt::toBytes("[config]\r\n\xCD\xF8\xB0\xC9\xC3\xFB\xD7\xD6=\xCD\xF5\x95\x34\xB2\x35\x94\x39\xFD\x36\x86\xB4\r\n")));
  EXPECT_EQ(rt::readIni(ini, "config", "网吧名字"), "王𠮷😊喆");
  EXPECT_EQ(rt::IniReader(ini).encoding(), rt::IniEncoding::Gbk);
  // lastTime goes in beside it, and the four-byte characters keep their bytes.
  ASSERT_TRUE(rt::writeIni(ini, "config", "lastTime", "2024-03-10 12:00:30"));
  EXPECT_EQ(rt::readFile(ini), rt::toBytes("[config]\r\n\xCD\xF8\xB0\xC9\xC3\xFB\xD7\xD6=\xCD\xF5\x95\x34\xB2\x35\x94"
                                           "\x39\xFD\x36\x86\xB4\r\nlastTime=2024-03-10 12:00:30\r\n"));
}

TEST(IniEncodings, WritingChangesOnlyTheKeyLineInTheFilesOwnEncodingAndLineEnds) {
  const char* const kNow = "2024-03-10 12:00:30";
  const struct {
    const char* name;
    Texts before, after;  // nullptr before: no file
  } cases[] = {
      {"value replaced, the spacing before it kept",
       QP_TEXTS("[config]\r\n公告=    欢迎…\r\n  LastTime =  2019-05-01 14:03:09  \r\n留言间隔=60\r\n[网吧Q群]\r\ntitle=群\r\n"),
       QP_TEXTS("[config]\r\n公告=    欢迎…\r\n  LastTime =  2024-03-10 12:00:30\r\n留言间隔=60\r\n[网吧Q群]\r\ntitle=群\r\n")},
      {"empty value filled in",
       QP_TEXTS("[config]\r\n; 上次留言的时间\r\nlastTime=\r\n公告=欢迎\r\n"),
       QP_TEXTS("[config]\r\n; 上次留言的时间\r\nlastTime=2024-03-10 12:00:30\r\n公告=欢迎\r\n")},
      {"the first of two lines is the one read and written",
       QP_TEXTS("[config]\r\nlastTime=1\r\n[config]\r\nlastTime=2\r\n"),
       QP_TEXTS("[config]\r\nlastTime=2024-03-10 12:00:30\r\n[config]\r\nlastTime=2\r\n")},
      {"missing key goes after the section's last key line",
       QP_TEXTS("[config]\r\n程序标题=留言\r\n; 注释\r\n\r\n[网吧Q群]\r\ntitle=群\r\n"),
       QP_TEXTS("[config]\r\n程序标题=留言\r\nlastTime=2024-03-10 12:00:30\r\n; 注释\r\n\r\n[网吧Q群]\r\ntitle=群\r\n")},
      {"missing key in an empty section goes after its header",
       QP_TEXTS("; 说明\r\n[CONFIG]\r\n[网吧Q群]\r\ntitle=群\r\n"),
       QP_TEXTS("; 说明\r\n[CONFIG]\r\nlastTime=2024-03-10 12:00:30\r\n[网吧Q群]\r\ntitle=群\r\n")},
      {"missing key on a last line without a line end",
       QP_TEXTS("[config]\r\n程序标题=留言"),
       QP_TEXTS("[config]\r\n程序标题=留言\r\nlastTime=2024-03-10 12:00:30")},
      {"missing section is added at the end",
       QP_TEXTS("[网吧Q群]\r\ntitle=群\r\n"),
       QP_TEXTS("[网吧Q群]\r\ntitle=群\r\n[config]\r\nlastTime=2024-03-10 12:00:30\r\n")},
      {"missing section after a last line without a line end",
       QP_TEXTS("[网吧Q群]\r\ntitle=群"),
       QP_TEXTS("[网吧Q群]\r\ntitle=群\r\n[config]\r\nlastTime=2024-03-10 12:00:30\r\n")},
      {"empty file", QP_TEXTS(""), QP_TEXTS("[config]\r\nlastTime=2024-03-10 12:00:30\r\n")},
      {"the same value again leaves the file as it is",
       QP_TEXTS("[config]\r\nlastTime=2024-03-10 12:00:30\r\n公告=欢迎\r\n"),
       QP_TEXTS("[config]\r\nlastTime=2024-03-10 12:00:30\r\n公告=欢迎\r\n")},
      {"a longer old value: the file gets shorter",
       QP_TEXTS("[config]\r\nlastTime=2019-05-01 14:03:09 and some more text\r\n公告=欢迎\r\n"),
       QP_TEXTS("[config]\r\nlastTime=2024-03-10 12:00:30\r\n公告=欢迎\r\n")},
  };
  for (const auto& c : cases) {
    for (Encoding e : kEncodings) {
      for (bool lf : {false, true}) {
        // A file without any line end gets CR LF.
        if (lf && c.before.gbk.find('\n') == std::string::npos) continue;
        SCOPED_TRACE(testing::Message() << c.name << ", " << nameOf(e) << (lf ? ", LF" : ", CR LF"));
        qptest::TempFolder dir;
        const std::string ini = dir.file("Guest.ini");
        ASSERT_TRUE(rt::writeFile(ini, fileOf(c.before, e, lf)));
        ASSERT_TRUE(rt::writeIni(ini, "config", "lastTime", kNow));
        EXPECT_EQ(rt::readFile(ini), fileOf(c.after, e, lf));
        EXPECT_EQ(rt::readIni(ini, "config", "lastTime"), kNow);
      }
    }
  }
}

TEST(IniEncodings, MissingFileIsCreatedInGbk) {
  qptest::TempFolder dir;
  const std::string ini = dir.file("Guest.ini");
  ASSERT_TRUE(rt::writeIni(ini, "config", "lastTime", "2024-03-10 12:00:30"));
  EXPECT_EQ(rt::readFile(ini), rt::toBytes("[config]\r\nlastTime=2024-03-10 12:00:30\r\n"));
  EXPECT_FALSE(rt::writeIni(dir.file("no such folder") + rt::pathSeparator() + "Guest.ini", "config", "lastTime", "x"));
}

TEST(IniEncodings, ChineseValuesAreWrittenInTheFilesEncoding) {
  const Texts before = QP_TEXTS("[网吧Q群]\r\ntitle=群\r\n");
  const Texts after = QP_TEXTS("[网吧Q群]\r\ntitle=加入本店Q群\r\n[新段]\r\n名字=值\r\n");
  for (Encoding e : kEncodings) {
    SCOPED_TRACE(nameOf(e));
    qptest::TempFolder dir;
    const std::string ini = dir.file("Guest.ini");
    ASSERT_TRUE(rt::writeFile(ini, fileOf(before, e)));
    ASSERT_TRUE(rt::writeIni(ini, "网吧q群", "TITLE", "加入本店Q群"));
    ASSERT_TRUE(rt::writeIni(ini, "新段", "名字", "值"));
    EXPECT_EQ(rt::readFile(ini), fileOf(after, e));
  }
}


// ---- several values in one step (the settings program's save) ----

// The sample's layout: comments, blank lines, an unknown key, lastTime, a
// value with blanks after "=", a second section.
const Texts kOperatorFile = QP_TEXTS(
    "; 说明\r\n"
    "\r\n"
    "[config]\r\n"
    "; 发信邮箱\r\n"
    "发件邮箱 = old@qq.com\r\n"
    "SMTP邮件服务器=smtp.qq.com\r\n"
    "自定义=保留我\r\n"
    "发件邮箱端口=465\r\n"
    "lastTime=2019-05-01 14:03:09\r\n"
    "公告=    欢迎光临\r\n"
    "\r\n"
    "[网吧Q群]\r\n"
    "title=加入本店Q群\r\n");

const std::vector<rt::IniValue> kEdits = {
    {"config", "发件邮箱", "boss@163.com"},
    {"config", "SMTP邮件服务器", "smtp.163.com"},
    {"config", "发件邮箱端口", "465"},      // as it is: no byte changes
    {"config", "公告", "新的公告"},          // the blanks after "=" stay
    {"config", "留言间隔", "60"},            // missing: after the section's last key line
    {"网吧Q群", "url", "https://qm.qq.com/"},
};

const Texts kOperatorFileEdited = QP_TEXTS(
    "; 说明\r\n"
    "\r\n"
    "[config]\r\n"
    "; 发信邮箱\r\n"
    "发件邮箱 = boss@163.com\r\n"
    "SMTP邮件服务器=smtp.163.com\r\n"
    "自定义=保留我\r\n"
    "发件邮箱端口=465\r\n"
    "lastTime=2019-05-01 14:03:09\r\n"
    "公告=    新的公告\r\n"
    "留言间隔=60\r\n"
    "\r\n"
    "[网吧Q群]\r\n"
    "title=加入本店Q群\r\n"
    "url=https://qm.qq.com/\r\n");

TEST(IniValues, SavingSeveralValuesChangesOnlyThoseBytesInEveryEncoding) {
  for (Encoding e : kEncodings) {
    for (bool lf : {false, true}) {
      SCOPED_TRACE(testing::Message() << nameOf(e) << (lf ? ", LF" : ", CR LF"));
      qptest::TempFolder dir;
      const std::string ini = dir.file("Guest.ini");
      ASSERT_TRUE(rt::writeFile(ini, fileOf(kOperatorFile, e, lf)));
      EXPECT_EQ(rt::writeIniValues(ini, kEdits), "");
      EXPECT_EQ(rt::readFile(ini), fileOf(kOperatorFileEdited, e, lf));
      // Nothing else is left in the folder.
      EXPECT_FALSE(rt::fileExists(ini + rt::kIniTemporarySuffix));
    }
  }
}

TEST(IniValues, WhatAnotherProgramWroteSinceTheFileWasShownIsKept) {
  for (Encoding e : kEncodings) {
    SCOPED_TRACE(nameOf(e));
    qptest::TempFolder dir;
    const std::string ini = dir.file("Guest.ini");
    ASSERT_TRUE(rt::writeFile(ini, fileOf(kOperatorFile, e)));
    const std::string shown = rt::IniReader(ini).read("config", "lastTime");
    // msgboard records a send while the operator edits.
    ASSERT_TRUE(rt::writeIni(ini, "config", "lastTime", "2024-03-10 12:00:30"));
    EXPECT_EQ(rt::writeIniValues(ini, kEdits), "");
    EXPECT_EQ(shown, "2019-05-01 14:03:09");
    EXPECT_EQ(rt::readIni(ini, "config", "lastTime"), "2024-03-10 12:00:30");
    EXPECT_EQ(rt::readIni(ini, "config", "发件邮箱"), "boss@163.com");
  }
}

TEST(IniValues, AValueThatReadsTheSameKeepsItsQuotesAndBlanks) {
  qptest::TempFolder dir;
  const std::string ini = dir.file("Guest.ini");
  const rt::Bytes file = rt::toBytes("[config]\r\n公告=\"  欢迎  \"\r\n程序标题= '留言' \r\n");
  ASSERT_TRUE(rt::writeFile(ini, file));
  EXPECT_EQ(rt::writeIniValues(ini, {{"config", "公告", "  欢迎  "}, {"config", "程序标题", "留言"}}), "");
  EXPECT_EQ(rt::readFile(ini), file);
}

TEST(IniValues, AMissingFileStartsFromTheGivenText) {
  qptest::TempFolder dir;
  const std::string ini = dir.file("Guest.ini");
  const rt::Bytes sample = rt::toBytes("; 样本\r\n[config]\r\n; 发信邮箱\r\n发件邮箱=service@example.com\r\nlastTime=\r\n");
  EXPECT_EQ(rt::writeIniValues(ini, {{"config", "发件邮箱", "boss@qq.com"}}, sample), "");
  EXPECT_EQ(rt::readFile(ini), rt::toBytes("; 样本\r\n[config]\r\n; 发信邮箱\r\n发件邮箱=boss@qq.com\r\nlastTime=\r\n"));
  // Without a starting text the file holds the values alone, in GBK.
  const std::string bare = dir.file("Bare.ini");
  EXPECT_EQ(rt::writeIniValues(bare, {{"config", "公告", "欢迎"}}), "");
  EXPECT_EQ(rt::readFile(bare), rt::toBytes(qptest::gbk("[config]\r\n公告=欢迎\r\n")));
}

TEST(IniValues, AValueWithALineBreakIsRefusedAndTheFileStaysAsItWas) {
  qptest::TempFolder dir;
  const std::string ini = dir.file("Guest.ini");
  const rt::Bytes file = fileOf(kOperatorFile, Encoding::Utf8);
  ASSERT_TRUE(rt::writeFile(ini, file));
  for (const char* value : {"a\r\nssl=0", "a\nssl=0", "a\rb"}) {
    SCOPED_TRACE(value);
    EXPECT_NE(rt::writeIniValues(ini, {{"config", "发件邮箱", "x@qq.com"}, {"config", "公告", value}}), "");
    EXPECT_EQ(rt::readFile(ini), file);
  }
}

TEST(IniValues, AFolderThatCannotTakeTheTemporaryFileLeavesNothingChanged) {
  qptest::TempFolder dir;
  const std::string missing = dir.file("no such folder") + rt::pathSeparator() + "Guest.ini";
  EXPECT_NE(rt::writeIniValues(missing, kEdits), "");
  EXPECT_FALSE(rt::fileExists(missing));
}

// The texts of guests and operators beyond GBK: CJK Extension A and B, an
// emoji with a joiner sequence and a skin tone, Korean, Tibetan, Uyghur
// (Arabic script), Mongolian; and with kana, which GBK holds.
const char* const kBeyondGbk[] = {
    u8"王䶮𠮷", u8"耳机没有声音😊 안녕하세요", u8"👨‍👩‍👧 👍🏽", u8"ありがとう བཀྲ་ཤིས་བདེ་ལེགས།",
    u8"ياخشىمۇسىز", u8"ᠮᠣᠩᠭᠣᠯ",
};

TEST(IniValues, UnicodeFilesTakeAndGiveBackEveryCharacter) {
  for (Encoding e : {Encoding::Utf8, Encoding::Utf8WithBom, Encoding::Utf16Le, Encoding::Utf16Be}) {
    for (const char* text : kBeyondGbk) {
      SCOPED_TRACE(testing::Message() << nameOf(e) << ": " << text);
      qptest::TempFolder dir;
      const std::string ini = dir.file("Guest.ini");
      ASSERT_TRUE(rt::writeFile(ini, fileOf(kOperatorFile, e)));
      EXPECT_EQ(rt::writeIniValues(ini, {{"config", "网吧名字", text}, {"config", "公告", text}}), "");
      EXPECT_EQ(rt::readIni(ini, "config", "网吧名字"), text);
      EXPECT_EQ(rt::readIni(ini, "config", "公告"), text);
      EXPECT_EQ(rt::iniEncoding(rt::readFile(ini)), static_cast<rt::IniEncoding>(e));
      // Every other line as it was.
      EXPECT_EQ(rt::readIni(ini, "config", "自定义"), "保留我");
      EXPECT_EQ(rt::readIni(ini, "config", "lastTime"), "2019-05-01 14:03:09");
    }
  }
}

TEST(IniValues, AValueAGbkFileCannotHoldIsRefusedWithItsKeyAndNothingIsWritten) {
  for (const char* text : kBeyondGbk) {
    SCOPED_TRACE(text);
    qptest::TempFolder dir;
    const std::string ini = dir.file("Guest.ini");
    const rt::Bytes file = fileOf(kOperatorFile, Encoding::Gbk);
    ASSERT_TRUE(rt::writeFile(ini, file));
    std::vector<std::string> notHeld = {"left over"};
    const std::string why = rt::writeIniValues(ini, {{"config", "发件邮箱", "boss@163.com"}, {"config", "网吧名字", text}},
                                               rt::Bytes(), 5000, rt::IniStorage::AsItIs, &notHeld);
    EXPECT_NE(why, "");
    EXPECT_NE(why.find("网吧名字"), std::string::npos) << why;
    EXPECT_EQ(notHeld, std::vector<std::string>{"网吧名字"});
    EXPECT_EQ(rt::readFile(ini), file);  // not even the value that fits
    EXPECT_FALSE(rt::fileExists(ini + rt::kIniTemporarySuffix));
    // One value alone is refused the same way: no "?" is ever written.
    EXPECT_FALSE(rt::writeIni(ini, "config", "公告", text));
    EXPECT_EQ(rt::readFile(ini), file);
    rt::Bytes updated;
    EXPECT_FALSE(rt::iniWithValues(file, {{"config", "公告", text}}, &updated, nullptr));
  }
  // A missing file that would be made in GBK refuses it too.
  qptest::TempFolder dir;
  EXPECT_FALSE(rt::writeIni(dir.file("New.ini"), "config", "公告", kBeyondGbk[0]));
  EXPECT_FALSE(rt::fileExists(dir.file("New.ini")));
}

TEST(IniValues, SavedAsUtf8WithBomEveryOtherLineStaysAndEveryCharacterIsHeld) {
  for (bool lf : {false, true}) {
    SCOPED_TRACE(lf ? "LF" : "CR LF");
    qptest::TempFolder dir;
    const std::string ini = dir.file("Guest.ini");
    ASSERT_TRUE(rt::writeFile(ini, fileOf(kOperatorFile, Encoding::Gbk, lf)));
    std::vector<std::string> notHeld;
    EXPECT_EQ(rt::writeIniValues(ini, kEdits, rt::Bytes(), 5000, rt::IniStorage::Utf8WithBom, &notHeld), "");
    EXPECT_TRUE(notHeld.empty());
    // The edited file, comments, blank lines, order and line ends as they
    // were, now in UTF-8 with a byte order mark.
    EXPECT_EQ(rt::readFile(ini), fileOf(kOperatorFileEdited, Encoding::Utf8WithBom, lf));
    ASSERT_TRUE(rt::writeFile(ini, fileOf(kOperatorFile, Encoding::Gbk, lf)));
    EXPECT_EQ(rt::writeIniValues(ini, {{"config", "网吧名字", "星光网吧😊"}}, rt::Bytes(), 5000, rt::IniStorage::Utf8WithBom), "");
    EXPECT_EQ(rt::readIni(ini, "config", "网吧名字"), "星光网吧😊");
    EXPECT_EQ(rt::readIni(ini, "config", "自定义"), "保留我");
    EXPECT_EQ(rt::iniAsUtf8WithBom(fileOf(kOperatorFile, Encoding::Utf16Be, lf)), fileOf(kOperatorFile, Encoding::Utf8WithBom, lf));
  }
}

}  // namespace
