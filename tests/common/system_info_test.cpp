#include <gtest/gtest.h>

#include "common/system_info.h"

TEST(SystemInfo, VersionsGiveTheirNumbersAndNames) {
  const struct {
    unsigned major, minor, build;
    int number;
    const char* name;
  } table[] = {
      {3, 51, 1057, 4, "WinNT"},     {4, 0, 1381, 4, "WinNT"},      {5, 0, 2195, 5, "Win2000"},
      {5, 1, 2600, 6, "WinXP"},      {5, 2, 3790, 7, "Win2003"},    {5, 3, 0, 0, "未知"},
      {6, 0, 6002, 8, "Vista"},      {6, 1, 7601, 9, "Win7"},       {6, 2, 9200, 10, "Win8"},
      {6, 3, 9600, 11, "Win8.1"},    {6, 4, 9841, 0, "未知"},       {10, 0, 19045, 12, "Win10"},
      {10, 0, 21999, 12, "Win10"},   {10, 0, 22000, 13, "Win11"},   {10, 0, 26100, 13, "Win11"},
      {10, 1, 0, 0, "未知"},         {11, 0, 30000, 0, "未知"},     {7, 0, 0, 0, "未知"},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(testing::Message() << row.major << "." << row.minor << "." << row.build);
    EXPECT_EQ(common::osNumberOfVersion(row.major, row.minor, row.build), row.number);
    EXPECT_EQ(common::osNameOfNumber(row.number), row.name);
  }
}

TEST(SystemInfo, NamesOfTheNineXFamilyAndOutsideTheTable) {
  EXPECT_EQ(common::osNameOfNumber(1), "Win95");
  EXPECT_EQ(common::osNameOfNumber(2), "Win98");
  EXPECT_EQ(common::osNameOfNumber(3), "WinME");
  EXPECT_EQ(common::osNameOfNumber(14), "未知");
  EXPECT_EQ(common::osNameOfNumber(-1), "未知");
}
