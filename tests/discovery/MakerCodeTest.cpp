/*
 * Runs DecodeFirmwareMakerCode over a table of texts on one DiskEnumerator and checks the maker
 * code it stores and the layout number it writes through the pointer. The enumerator is reused for
 * every case, so each decode must set the code itself rather than keep a previous case's value.
 */
#include <gtest/gtest.h>

#include "discovery/DiskEnumerator.h"

TEST(MakerCode, DecodesEachLayout) {
  struct Case {
    const char* text;
    int code;
    int format;
  } cases[] = {
      {"", 255, 0},        {"AB", 255, 0},       {"RDA", 241, 3},     {"RDC", 255, 3},
      {"01B", 1, 3},       {"C0A", 39, 3},       {"ABCSV", 241, 2},   {"ABC10", 255, 2},
      {"ABC12", 4, 2},     {"7XX77", 73, 2},     {"ABC-1", 4, 1},     {"AXS-X", 16, 1},
      {"DXA", 255, 0},     {"DXAB", 255, 0},     {"WXA12", 1, 1},     {"ZQQ99", 38, 1},
      {"PLT", 13, 1},      {"PAT", 254, 1},     {"PJ0", 8, 1},       {"MZ2", 18, 1},
      {"aBC12", 255, 0},   {"3BC12", 255, 0},   {"IBC12", 255, 0},   {"YBC12", 255, 0},
      {"AXa", 255, 1},     {"ABCDE", 255, 2},   {"0Z9", 22, 1},      {"P_T", 255, 1},
      {"AXI", 254, 1},     {"7AB", 255, 0},
  };
  DiskEnumerator e;
  for (const auto& c : cases) {
    // Seeded with -1 so that a case expecting layout 0 proves the decoder wrote it.
    std::int32_t format = -1;
    e.DecodeFirmwareMakerCode(c.text, &format);
    EXPECT_EQ(e.MakerCode(), c.code) << c.text;
    EXPECT_EQ(format, c.format) << c.text;
  }
}
