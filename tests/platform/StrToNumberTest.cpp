/*
 * Tests the conversions of platform/vcl/StrToNumber.h. TryStrToFloat and FloatToStrF follow the
 * decimal separator of the TFormatSettings they are given, or of the global FormatSettings when
 * given none. TryStrToInt reads decimal or hexadecimal 32-bit integers. Tests that change
 * FormatSettings restore it afterwards.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "platform/vcl/StrToNumber.h"

TEST(StrToNumber, FloatFollowsTheSeparatorItIsGiven) {
  struct Case {
    const char* text;
    char separator;
    bool ok;
    double value;
  };
  // Only the given separator counts. Surrounding spaces, a sign, an exponent, and a missing
  // integer or fraction part are accepted. Empty text, a lone separator, an incomplete exponent,
  // inf, nan, hexadecimal, overflow and trailing characters are refused.
  const Case cases[] = {
      {"2.0", '.', true, 2.0},    {" 2.5 ", '.', true, 2.5},  {"-0.25", '.', true, -0.25}, {"+3", '.', true, 3.0},
      {"1E3", '.', true, 1000.0}, {"1.5e-1", '.', true, 0.15}, {".5", '.', true, 0.5},     {"2.", '.', true, 2.0},
      {"2,0", '.', false, 0.0},   {"2.0", ',', false, 0.0},   {"2,0", ',', true, 2.0},     {"", '.', false, 0.0},
      {".", '.', false, 0.0},     {"1e", '.', false, 0.0},    {"1.2.3", '.', false, 0.0},  {"inf", '.', false, 0.0},
      {"nan", '.', false, 0.0},   {"0x10", '.', false, 0.0},  {"1e999", '.', false, 0.0},  {"12abc", '.', false, 0.0},
  };
  for (const auto& c : cases) {
    // Starting at 99 shows that a refused text also sets value to 0.
    double value = 99.0;
    EXPECT_EQ(TryStrToFloat(c.text, value, TFormatSettings{c.separator}), c.ok) << c.text << " " << c.separator;
    EXPECT_DOUBLE_EQ(value, c.value) << c.text;
  }
}

TEST(StrToNumber, FloatWithoutSettingsReadsTheUsersSeparator) {
  const TFormatSettings saved = FormatSettings;
  FormatSettings.DecimalSeparator = ',';
  double value = 0;
  EXPECT_FALSE(TryStrToFloat("2.0", value));
  EXPECT_TRUE(TryStrToFloat("2,0", value));
  EXPECT_TRUE(TryStrToFloat("2.0", value, InvariantFormatSettings()));
  FormatSettings = saved;
}

TEST(StrToNumber, IntegerDecimalOrHexadecimal) {
  struct Case {
    const char* text;
    bool ok;
    std::int32_t value;
  };
  // Leading spaces are skipped but a trailing one is refused. "$" and "0x" both mark hexadecimal,
  // whose 32 bits may wrap to a negative value ("$FFFFFFFF" is -1), while a decimal beyond
  // INT32_MAX is refused.
  const Case cases[] = {
      {"4096", true, 4096},       {"  -12", true, -12},       {"+7", true, 7},           {"$1F", true, 31},
      {"0x1f", true, 31},         {"0X10", true, 16},         {"-$10", true, -16},       {"2147483647", true, INT32_MAX},
      {"-2147483648", true, INT32_MIN}, {"$FFFFFFFF", true, -1}, {"2147483648", false, 0}, {"$100000000", false, 0},
      {"12 ", false, 0},          {"1.5", false, 0},          {"", false, 0},            {"$", false, 0},
      {"0x", false, 0},           {"-", false, 0},            {"12abc", false, 0},       {"0", true, 0},
  };
  for (const auto& c : cases) {
    std::int32_t value = 99;
    EXPECT_EQ(TryStrToInt(c.text, value), c.ok) << c.text;
    EXPECT_EQ(value, c.value) << c.text;
  }
}

TEST(FloatToStrF, RoundsOnceToThePrecisionOrTheDecimals) {
  struct Case {
    double value;
    TFloatFormat format;
    int precision, digits;
    char separator;
    const char* text;
  };
  // Precision first rounds to that many significant digits, and digits then pads the decimals, so
  // 123.456 becomes 123.5, written 123.50. A rounded value with more integer digits than the
  // precision switches to exponent form, as 9999.6 does when it rounds to 10000. -0.001 loses its
  // sign once it rounds to zero.
  const Case cases[] = {
      // the time-out line: precision 4, two decimals; 9.996 rounds up to 10.00, not cut to 9.99
      {9.996, ffFixed, 4, 2, '.', "10.00"},      {9.994, ffFixed, 4, 2, '.', "9.99"},
      {123.456, ffFixed, 4, 2, '.', "123.50"},   {75.5, ffFixed, 4, 2, ',', "75,50"},
      {9999.6, ffFixed, 4, 2, '.', "1E4"},       {12345.0, ffFixed, 4, 2, '.', "1.235E4"},
      {0.125, ffFixed, 10, 2, '.', "0.13"},      {-0.125, ffFixed, 10, 2, '.', "-0.13"},
      {-0.001, ffFixed, 10, 2, '.', "0.00"},     {0.0, ffFixed, 14, 2, ',', "0,00"},
      {31.25, ffFixed, 14, 2, ',', "31,25"},     {1.220703125, ffFixed, 14, 2, '.', "1.22"},
      {100.0, ffFixed, 10, 2, '.', "100.00"},    {99.999, ffFixed, 10, 2, '.', "100.00"},
      {2.5, ffFixed, 14, 0, '.', "3"},           {1e300, ffFixed, 14, 2, '.', "1E300"},
      {1.5e20, ffGeneral, 15, 0, '.', "1.5E20"}, {0.000001, ffGeneral, 15, 0, '.', "1E-6"},
      {0.0001, ffGeneral, 15, 0, '.', "0.0001"}, {2.5, ffGeneral, 15, 0, ',', "2,5"},
      {1.0 / 3.0, ffGeneral, 4, 0, '.', "0.3333"},
  };
  for (const auto& c : cases) {
    const TFormatSettings settings{c.separator};
    EXPECT_EQ(FloatToStrF(c.value, c.format, c.precision, c.digits, settings).str(), c.text)
        << c.value << " precision " << c.precision << " digits " << c.digits;
  }
  // Non-finite values come out as upper-case words.
  EXPECT_EQ(FloatToStrF(std::nan(""), ffFixed, 4, 2).str(), "NAN");
  EXPECT_EQ(FloatToStrF(-HUGE_VAL, ffFixed, 4, 2).str(), "-INF");
}

TEST(FloatToStrF, WithoutSettingsWritesTheUsersSeparator) {
  const TFormatSettings saved = FormatSettings;
  FormatSettings.DecimalSeparator = ',';
  EXPECT_EQ(FloatToStrF(37.5, ffFixed, 10, 2).str(), "37,50");
  EXPECT_EQ(FloatToStr(0.5).str(), "0,5");
  FormatSettings = saved;
}
