// The system's words go into sentences of their own: no full stop of theirs
// doubles the sentence's ("拒绝访问。。").
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "runtime/system_error_text.h"

TEST(SystemErrorText, EndsWithoutAFullStopOfItsOwn) {
  for (const unsigned long code : {ERROR_ACCESS_DENIED, ERROR_SHARING_VIOLATION, ERROR_FILE_NOT_FOUND,
                                   ERROR_LOCK_VIOLATION, ERROR_DISK_FULL}) {
    SCOPED_TRACE(code);
    const std::string words = rt::systemErrorText(code);
    ASSERT_FALSE(words.empty());
    EXPECT_EQ(words.find("错误代码"), std::string::npos) << words;  // the system's own words
    const std::string sentence = "无法替换 Guest.ini：" + words + "。";
    EXPECT_EQ(sentence.find("。。"), std::string::npos) << sentence;
    EXPECT_NE(words.back(), '.') << words;
    EXPECT_NE(words.back(), '\n') << words;
  }
}
