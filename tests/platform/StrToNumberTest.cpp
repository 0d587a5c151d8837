#include <gtest/gtest.h>

#include "platform/vcl/StrToNumber.h"

TEST(StrToNumber, FloatFollowsTheSeparatorItIsGiven) {
  struct Case {
    const char* text;
    char separator;
    bool ok;
    double value;
  };
  const Case cases[] = {
      {"2.0", '.', true, 2.0},    {" 2.5 ", '.', true, 2.5},  {"-0.25", '.', true, -0.25}, {"+3", '.', true, 3.0},
      {"1E3", '.', true, 1000.0}, {"1.5e-1", '.', true, 0.15}, {".5", '.', true, 0.5},     {"2.", '.', true, 2.0},
      {"2,0", '.', false, 0.0},   {"2.0", ',', false, 0.0},   {"2,0", ',', true, 2.0},     {"", '.', false, 0.0},
      {".", '.', false, 0.0},     {"1e", '.', false, 0.0},    {"1.2.3", '.', false, 0.0},  {"inf", '.', false, 0.0},
      {"nan", '.', false, 0.0},   {"0x10", '.', false, 0.0},  {"1e999", '.', false, 0.0},  {"12abc", '.', false, 0.0},
  };
  for (const auto& c : cases) {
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
