/*
 * Checks the property-number parser and the string helpers of discovery against a table of texts.
 * Each text goes through TryNumberOf, which reports failure, and through NumberOf on a one-item
 * list, which throws EConvertError instead. Decimal wins over octal, hex needs 0x, 0xffffffff
 * wraps to -1, and surrounding blanks are ignored.
 */
#include <gtest/gtest.h>

#include "discovery/TextHelpers.h"
#include "platform/vcl/Exception.h"

using namespace discovery;

TEST(DiscoveryHelpers, PropertyNumbersReadAsTheClassLibraryReadsThem) {
  struct Case {
    const char* text;
    bool ok;
    std::int32_t value;
  } cases[] = {
      {"010", true, 10},  // decimal, never octal
      {"0x0000000a", true, 10}, {"0xffffffff", true, -1}, {" 12 ", true, 12},
      {"", false, 0},           {"1a", false, 0},
  };
  for (const auto& c : cases) {
    DEVICE_PROPERTIES p;
    // A property counts as read only with retrieved set; the text is what gets parsed.
    p.value = c.text;
    p.retrieved = 1;
    // Seed that shows nothing useful is written on failure; the value is compared only for the
    // texts that parse.
    std::int32_t value = 99;
    EXPECT_EQ(TryNumberOf(p, value), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(value, c.value) << c.text;
    }
    const std::vector<DEVICE_PROPERTIES> list{p};
    if (c.ok)
      EXPECT_EQ(NumberOf(list, 0), c.value);
    else
      EXPECT_THROW(NumberOf(list, 0), EConvertError) << c.text;
  }
  // An index outside the list, past the end or negative, gives an empty property rather than
  // failing.
  EXPECT_EQ(PropertyOf({}, 3).retrieved, 0);
  EXPECT_EQ(PropertyOf({}, -1).value, "");
}

// Contains compares exactly, so lower-case text misses an upper-case needle; ContainsUpper
// upper-cases the haystack before searching.
TEST(DiscoveryHelpers, ContainsKeepsTheCaseAndContainsUpperIgnoresIt) {
  EXPECT_TRUE(Contains("PCI\\VEN_1000&DEV_0079", "VEN_1000"));
  EXPECT_FALSE(Contains("pci\\ven_1000", "VEN_1000"));
  EXPECT_TRUE(ContainsUpper("megasas2", "MEGASAS"));
  EXPECT_EQ(UpperTrimmed("  ahci "), "AHCI");
  EXPECT_EQ(Trimmed("  ahci "), "ahci");
}
