/*
 * Checks the result table that maps each result number to a four-character code and a message:
 * that every row sits at its own index, a sample of rows, the only codes that more than one row
 * shares, and the text and code given for numbers without a row.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include "device/ErrorTable.h"

// Each row needs a non-empty message and a code of exactly four characters.
TEST(ErrorTable, HasEveryRowAtItsOwnIndex) {
  for (int i = 0; i < kErrorTableRows; ++i) {
    EXPECT_EQ(ErrorTable[i].index, i);
    EXPECT_GT(std::strlen(ErrorTable[i].message), 0u) << i;
    EXPECT_EQ(std::strlen(ErrorTable[i].code), 4u) << i;
  }
}

TEST(ErrorTable, SampleRowsMatchTheTable) {
  struct Row {
    int result;
    const char* code;
    const char* message;
  } rows[] = {
      {0, "FF01", "Execution Fail"},
      {1, "0000", "Execution Pass"},
      {2, "B000", "User Cancel"},
      {10, "F201", "Open Device Failed"},
      {27, "F212", "Format Disk Wait Vloume Timeout"},
      {35, "F403", "IOCTL_ATA_PASS_THROUGH - ATA Command Failed"},
      {43, "F506", "IOCTL_ATA_PASS_THROUGH_DIRECT - DeviceIoControl Timeout"},
      {119, "C0FF", "Exception Occur"},
      {178, "C013", "Get Hardware Model and Version Failed"},
      {205, "E00B", "EEPROM Manufactur Area Data Shift"},
      {206, "D01C", "Work Order Number Not Match"},
  };
  for (const auto& r : rows) {
    EXPECT_STREQ(ResultCode(r.result), r.code) << r.result;
    EXPECT_STREQ(ResultMessage(r.result), r.message) << r.result;
  }
}

// Groups row numbers by code; just five codes may be shared, and rows 89 and 151 share a message
// under codes that differ, while 10 and 70 share a code under messages that differ.
TEST(ErrorTable, CodesRepeatOnlyWhereTheTableSaysSo) {
  std::map<std::string, std::vector<int>> byCode;
  for (int i = 0; i < kErrorTableRows; ++i) byCode[ErrorTable[i].code].push_back(i);
  std::map<std::string, std::vector<int>> repeated;
  for (auto& [code, rows] : byCode)
    if (rows.size() > 1) repeated[code] = rows;
  const std::map<std::string, std::vector<int>> expected = {
      {"F201", {10, 70}}, {"F801", {48, 162}}, {"D009", {110, 113}},
      {"F60A", {56, 181}}, {"F60B", {123, 182}}};
  EXPECT_EQ(repeated, expected);
  EXPECT_STREQ(ErrorTable[89].message, "Unable To Save File");
  EXPECT_STREQ(ErrorTable[151].message, "Unable To Save File");
  EXPECT_STRNE(ErrorTable[10].message, ErrorTable[70].message);
}

// A number without a row is named in the message, and its code is four question marks.
TEST(ErrorTable, CodeWithoutRowIsNamedNotRead) {
  EXPECT_STREQ(ResultMessage(207), "Unknown Result 207");
  EXPECT_STREQ(ResultCode(255), "????");
}
