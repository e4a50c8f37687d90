// Rectangle checks shared by the effects tests.
#pragma once
#include <windows.h>

#include <gtest/gtest.h>

namespace effects::test {

inline void expectRect(const RECT& actual, const RECT& expected) {
  EXPECT_EQ(actual.left, expected.left);
  EXPECT_EQ(actual.top, expected.top);
  EXPECT_EQ(actual.right, expected.right);
  EXPECT_EQ(actual.bottom, expected.bottom);
}

inline RECT windowRect(HWND w) {
  RECT r{};
  GetWindowRect(w, &r);
  return r;
}

}  // namespace effects::test
