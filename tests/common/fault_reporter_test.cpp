#include <gtest/gtest.h>

#include "common/fault_reporter.h"

namespace {

const char* const kHint =
    "运行时错误相关信息值(在IDE中打开对应源程序后执行\"运行->到运行时错误相关位置\"菜单功能查看):";

}  // namespace

TEST(FaultReporter, ReportLayout) {
  const struct {
    const char* what;
    int code;
    rt::Text note, path, os;
    int number;
    bool wow64;
    rt::Text expected;
  } table[] = {
      {"example", 1, "M\r\n3, 4\r\n", "C:\\net\\app.exe", "WinXP", 6, false,
       "ErrorCode:  1\r\nErrorNote:  M\r\n3, 4\r\n\r\nPath:  C:\\net\\app.exe\r\nOS: WinXP , 6 , X86\r\n\r\n"
       "技术支持:   https://quillpost.example/support"},
      {"code 0, 64-bit, double-byte path", 0, "分配 64 字节内存失败!\r\n0, 0\r\n", "D:\\网吧\\留言板.exe", "Win7", 9,
       true,
       "ErrorCode:  0\r\nErrorNote:  分配 64 字节内存失败!\r\n0, 0\r\n\r\nPath:  D:\\网吧\\留言板.exe\r\n"
       "OS: Win7 , 9 , X64\r\n\r\n技术支持:   https://quillpost.example/support"},
      {"hint twice", 4, rt::Text(kHint) + "12\r\n" + kHint + "34\r\n", "C:\\a.exe", "未知", 0, false,
       "ErrorCode:  4\r\nErrorNote:  ErrorPos :  12\r\nErrorPos :  34\r\n\r\nPath:  C:\\a.exe\r\n"
       "OS: 未知 , 0 , X86\r\n\r\n技术支持:   https://quillpost.example/support"},
      {"hint with other quotes stays", 6, "运行时错误相关信息值(在IDE中打开对应源程序后执行“运行->到运行时错误相关位置”菜单功能查看):",
       "C:\\a.exe", "Win10", 12, true,
       "ErrorCode:  6\r\nErrorNote:  运行时错误相关信息值(在IDE中打开对应源程序后执行“运行->到运行时错误相关位置”"
       "菜单功能查看):\r\nPath:  C:\\a.exe\r\nOS: Win10 , 12 , X64\r\n\r\n技术支持:   https://quillpost.example/support"},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(common::faultReportText(row.code, row.note, row.path, row.os, row.number, row.wow64), row.expected);
  }
}
