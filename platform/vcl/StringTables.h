// The program's string resources: sixteen tables of numbered messages, one per language. Message n
// of the table with base b has the resource id b + n. The tables are data files
// (resources/strings/<base>-<language>.json) compiled into the program.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/vcl/AnsiString.h"

// The text of resource id `id` (UTF-8), or "" when no table holds that id.
AnsiString LoadStr(int id);

namespace vcl {

// Bases of the sixteen tables.
constexpr std::uint16_t kEnglishBase = 30000;
constexpr std::uint16_t kChineseTraditionalBase = 31000;
constexpr std::uint16_t kChineseSimplifiedBase = 32000;
constexpr std::uint16_t kJapaneseBase = 33000;
constexpr std::uint16_t kDanishBase = 34000;
constexpr std::uint16_t kDutchBase = 35000;
constexpr std::uint16_t kFrenchBase = 37000;
constexpr std::uint16_t kGermanBase = 38000;
constexpr std::uint16_t kItalianBase = 39000;
constexpr std::uint16_t kPolishBase = 41000;
constexpr std::uint16_t kPortugueseBase = 42000;
constexpr std::uint16_t kRussianBase = 43000;
constexpr std::uint16_t kSpanishBase = 44000;
constexpr std::uint16_t kCzechBase = 46000;
constexpr std::uint16_t kPictureLanguageBase = 48000;
constexpr std::uint16_t kKoreanBase = 49000;

// Messages per table: ids base + 1 to base + kMessagesPerTable.
constexpr int kMessagesPerTable = 61;
// The program's own messages beyond them (the secure format's refusals, the firmware package that
// cannot be saved): every table has them too.
constexpr int kExtraMessages[] = {70, 71, 72, 73};

struct StringTableInfo {
  std::uint16_t base = 0;
  std::string language;  // English name of the table's language
  std::vector<int> numbers;  // message numbers present, ascending
};

// Every compiled-in table, ascending by base. A table file that cannot be read makes the program
// stop at its first text request with a message naming the table (a build fault, not a user one).
std::vector<StringTableInfo> StringTables();

}  // namespace vcl
