/*
 * Checks the string type against its Windows-style behaviour: format strings whose size prefixes
 * become portable ones, one-based indexing that throws on range errors, and integer conversion
 * that throws on malformed or overflowing text.
 */
#include <gtest/gtest.h>

#include "platform/vcl/AnsiString.h"
#include "platform/vcl/Exception.h"

TEST(PortableFormat, RewritesWindowsSizePrefixesOnly) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"%I64d", "%lld"}, {"LBA %I64X h", "LBA %llX h"}, {"%08I64u", "%08llu"},
      {"%I32d", "%d"},   {"100%%", "100%%"},            {"%.4s|%X", "%.4s|%X"},
  };
  // %I64 becomes %ll and %I32 is dropped, while %% and ordinary specifiers pass through unchanged.
  for (const auto& c : cases) EXPECT_EQ(PortableFormat(c.in), c.out) << c.in;
}

TEST(AnsiString, FormatsSixtyFourBitValuesThroughWindowsForms) {
  AnsiString s;
  s.sprintf("%I64d / %I64X", static_cast<long long>(-5000000000LL), 0x123456789ABull);
  EXPECT_EQ(s, "-5000000000 / 123456789AB");
  EXPECT_EQ(FormatText("%s-%d", "a", 7), "a-7");
}

TEST(AnsiString, OneBasedEditingAndSearch) {
  AnsiString s = "  VANTREL QX300  ";
  EXPECT_EQ(s.Trim(), "VANTREL QX300");
  AnsiString t = s.Trim();
  // Positions are one-based: the space after the seven letters of VANTREL is at 8, and a start
  // past the end gives an empty string.
  EXPECT_EQ(t.Pos(" "), 8);
  EXPECT_EQ(t.SubString(1, 7), "VANTREL");
  EXPECT_EQ(t.SubString(9, 100), "QX300");
  EXPECT_EQ(t.SubString(50, 2), "");
  EXPECT_EQ(t[1], 'V');
  EXPECT_THROW(t[0], ERangeError);
  EXPECT_EQ(AnsiString("abc").Delete(2, 1), "ac");
  EXPECT_EQ(AnsiString("ac").Insert("b", 2), "abc");
}

TEST(AnsiString, ToIntAcceptsIntegersAndRejectsTheRest) {
  EXPECT_EQ(AnsiString(" 42 ").ToInt(), 42);
  EXPECT_EQ(AnsiString("-7").ToInt(), -7);
  EXPECT_EQ(AnsiString("0x1F").ToInt(), 31);
  EXPECT_THROW(AnsiString("4x").ToInt(), EConvertError);
  EXPECT_THROW(AnsiString("99999999999").ToInt(), EConvertError);
  EXPECT_EQ(AnsiString("").ToIntDef(-1), -1);
}
