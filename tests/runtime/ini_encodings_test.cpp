// Profile files in each encoding Notepad saves: the same values come out as
// GBK, and a write changes the one key line and nothing else. Every file is
// made here from the compiler's own literals (GBK, u8"", u""), not by the
// code under test.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/files.h"
#include "runtime/ini.h"
#include "tests/support/test_support.h"

namespace {

// One text in the three forms the compiler gives it.
struct Texts {
  std::string gbk;
  std::string utf8;
  std::u16string utf16;
};
#define QP_TEXTS(s) Texts{s, u8##s, u##s}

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

TEST(IniEncodings, EveryEncodingGivesTheSameGbkValues) {
  const struct {
    const char* section;
    const char* key;
    const char* value;  // GBK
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
    EXPECT_EQ(rt::readIni(ini, "config", "long"), gbk.substr(0, 10238));  // 5119 characters
    EXPECT_EQ(rt::readIni(ini, "config", "ascii"), ascii.substr(0, 10239));
    EXPECT_EQ(rt::readIni(ini, "config", "odd"), "x" + gbk.substr(0, 10238));
  }
}

TEST(IniEncodings, GbkBytesThatAreNoUtf8AreReadAsGbk) {
  qptest::TempFolder dir;
  const std::string ini = dir.file("Guest.ini");
  // 联通 in GBK (C1 AA CD A8) and a lone 0x80-range byte pair.
  ASSERT_TRUE(rt::writeFile(ini, rt::toBytes("[config]\r\nname=联通\r\nother=\xB0\xA1\r\n")));
  EXPECT_EQ(rt::readIni(ini, "config", "name"), "联通");
  EXPECT_EQ(rt::readIni(ini, "config", "other"), "\xB0\xA1");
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
  EXPECT_EQ(rt::readFile(bare), rt::toBytes("[config]\r\n公告=欢迎\r\n"));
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

TEST(IniValues, ReadersTellAValueThatGbkCannotHold) {
  // U+1F600 (an emoji) and U+4DC0 (a hexagram sign) have no GBK form.
  // Not one GBK form: the compiler could not write these characters in GBK.
  const Texts file{"", u8"[config]\r\n公告=欢迎😀光临\r\n程序标题=留言䷀\r\n网吧名字=星光网吧\r\n",
                   u"[config]\r\n公告=欢迎😀光临\r\n程序标题=留言䷀\r\n网吧名字=星光网吧\r\n"};
  for (Encoding e : {Encoding::Utf8, Encoding::Utf8WithBom, Encoding::Utf16Le, Encoding::Utf16Be}) {
    SCOPED_TRACE(nameOf(e));
    qptest::TempFolder dir;
    const std::string ini = dir.file("Guest.ini");
    ASSERT_TRUE(rt::writeFile(ini, fileOf(file, e)));
    const rt::IniReader reader(ini);
    EXPECT_FALSE(reader.fitsGbk("config", "公告"));
    EXPECT_FALSE(reader.fitsGbk("CONFIG", "程序标题"));
    EXPECT_TRUE(reader.fitsGbk("config", "网吧名字"));
    EXPECT_TRUE(reader.fitsGbk("config", "missing"));
  }
  qptest::TempFolder dir;
  const std::string gbk = dir.file("Gbk.ini");
  ASSERT_TRUE(rt::writeFile(gbk, rt::toBytes("[config]\r\n公告=欢迎?光临\r\n")));
  EXPECT_TRUE(rt::IniReader(gbk).fitsGbk("config", "公告"));
}

}  // namespace
