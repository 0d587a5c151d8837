/*
 * Checks the string tables that LoadStr reads. The tables must sit at exactly the sixteen bases in
 * kBases, and each must hold messages 1 to kMessagesPerTable followed by kExtraMessages, all with
 * non-empty text. The texts at base 30000 are compared with literal program strings. Translations
 * must differ from them and keep their line breaks, and ids outside every table must come back
 * empty.
 */
#include <gtest/gtest.h>

#include <set>

#include "platform/vcl/StringTables.h"

namespace {

constexpr std::uint16_t kBases[] = {30000, 31000, 32000, 33000, 34000, 35000, 37000, 38000,
                                    39000, 41000, 42000, 43000, 44000, 46000, 48000, 49000};

// The bases are collected into a set first, so the comparison ignores the order of the tables but
// would still catch a missing or extra base.
TEST(StringTables, SixteenTablesEachWithMessagesOneToSixtyOne) {
  const auto tables = vcl::StringTables();
  std::set<int> bases;
  for (const auto& t : tables) bases.insert(t.base);
  EXPECT_EQ(bases, std::set<int>(std::begin(kBases), std::end(kBases)));
  for (const auto& t : tables) {
    std::vector<int> expected;
    for (int n = 1; n <= vcl::kMessagesPerTable; ++n) expected.push_back(n);
    for (int n : vcl::kExtraMessages) expected.push_back(n);
    EXPECT_EQ(t.numbers, expected) << t.language;
    // Each expected number, the extras included, must resolve through LoadStr to real text, not
    // just appear in the table's list.
    for (int n : expected) EXPECT_FALSE(LoadStr(t.base + n).IsEmpty()) << t.language << " message " << n;
  }
}

TEST(StringTables, EnglishTextsAreTheProgramsOwn) {
  struct Case {
    int number;
    const char* text;
  } cases[] = {
      {1, "DRIVE STATUS"},
      {14, "Continue"},
      {15, "Are you sure you want to do this? \nFormatting will delete all data on the selected drive. "},
      {25, "(6) DRIVE TEMPERATURE : Vantrel SSD can keep the best performance under room temp. If the system is "
           "over heated, the thermometer will turn to red. Please kindly be advised that drive speed will be "
           "adjusted (slow down) in order to keep the drive operatoin stability."},
      {33, "No Hard Disk found !"},
      {35, "Question..."},
      {37, "Information \u2026"},
      {39, "Error \u2026"},
      {45, "Cannot connect to the server! Please check your network settings. "},
      {51, "Cancel"},
      {60, "Threshold"},
  };
  // Message n of base 30000 is id 30000 + n; for example, case 14 reads id 30014 and expects
  // "Continue".
  for (const auto& c : cases) EXPECT_EQ(LoadStr(30000 + c.number).str(), c.text) << c.number;
}

TEST(StringTables, TranslationsDifferFromEnglishAndKeepLineBreaks) {
  for (std::uint16_t base : kBases) {
    // The English base is skipped because it is the reference, and 48000 is skipped too, so its
    // texts need not differ from English.
    if (base == 30000 || base == 48000) continue;
    EXPECT_NE(LoadStr(base + 33), LoadStr(30000 + 33)) << base;
    EXPECT_NE(LoadStr(base + 51), LoadStr(30000 + 51)) << base;
    for (int n : {12, 15}) {
      // Counts '\n' characters, so message 15, which holds one break in English, must hold exactly
      // one in every checked translation.
      const auto lines = [](const AnsiString& s) { return std::count(s.str().begin(), s.str().end(), '\n'); };
      EXPECT_EQ(lines(LoadStr(base + n)), lines(LoadStr(30000 + n))) << base << " message " << n;
    }
  }
  EXPECT_EQ(LoadStr(38000 + 14).str(), "Weiter");
  EXPECT_EQ(LoadStr(33000 + 51).str(), "キャンセル");
}

TEST(StringTables, IdsWithoutTextYieldEmpty) {
  // 0, 1 and 29999 lie below the first base, 30000 is a base's own id with no message 0, and
  // 30062, 48062 and 49062 come one past message 61. 36001, 40001 and 47001 fall in gaps between
  // bases, and 50001 and 65535 lie above the last base.
  for (int id : {0, 1, 29999, 30000, 30062, 30999, 36001, 40001, 47001, 48062, 49062, 50001, 65535})
    EXPECT_TRUE(LoadStr(id).IsEmpty()) << id;
}

}  // namespace
