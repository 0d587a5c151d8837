/*
 * Maps language identifiers to a string table and registration folder, and locale names to
 * language identifiers, using fixed tables searched in order. ChooseLanguage reads
 * kPrimaryLanguages by the low byte or, for Chinese, kChinese by the whole identifier.
 * LanguageIdForLocale parses a locale name and looks it up in kLocales. GetUserDefaultLangID
 * prefers the backend's machine language and otherwise parses the environment's locale.
 */
#include "platform/vcl/Localisation.h"

#include <array>
#include <cctype>
#include <cstdlib>

#include "platform/vcl/StringTables.h"
#include "platform/vcl/WebAddress.h"
#include "platform/win32/backend.h"

namespace vcl {
namespace {

struct PrimaryRow {
  std::uint8_t primary;  // low byte of the language identifier
  LanguageChoice choice;
};

// Every primary language with a table of its own. Chinese (0x04) is chosen by the whole identifier.
constexpr std::array<PrimaryRow, 13> kPrimaryLanguages = {{
    {0x05, {kCzechBase, "en"}},
    {0x06, {kDanishBase, "da"}},
    {0x07, {kGermanBase, "de"}},
    {0x0A, {kSpanishBase, "en"}},
    {0x0C, {kFrenchBase, "fr"}},
    {0x10, {kItalianBase, "en"}},
    {0x11, {kJapaneseBase, "jp"}},
    {0x12, {kKoreanBase, "en"}},
    {0x13, {kDutchBase, "nl"}},
    {0x15, {kPolishBase, "pl"}},
    {0x16, {kPortugueseBase, "en"}},
    {0x19, {kRussianBase, "ru"}},
    {0x09, {kEnglishBase, "en"}},
}};

struct ChineseRow {
  std::uint16_t languageId;
  LanguageChoice choice;
};

constexpr std::array<ChineseRow, 6> kChinese = {{
    {0x0004, {kChineseSimplifiedBase, "cn"}},
    {0x0804, {kChineseSimplifiedBase, "cn"}},
    {0x7804, {kChineseSimplifiedBase, "cn"}},
    {0x0404, {kChineseTraditionalBase, "tw"}},
    {0x0C04, {kChineseTraditionalBase, "tw"}},
    {0x7C04, {kChineseTraditionalBase, "tw"}},
}};

struct LocaleRow {
  const char* language;  // ISO 639 code, lower case
  const char* region;    // ISO 3166 code, upper case; "" = the language's main region
  std::uint16_t languageId;
};

// Windows identifiers: sublanguage << 10 | primary language.
constexpr std::array<LocaleRow, 40> kLocales = {{
    {"en", "", 0x0409},   {"en", "GB", 0x0809}, {"en", "AU", 0x0C09}, {"en", "CA", 0x1009},
    {"zh", "", 0x0804},   {"zh", "CN", 0x0804}, {"zh", "TW", 0x0404}, {"zh", "HK", 0x0C04},
    {"zh", "SG", 0x1004}, {"zh", "MO", 0x1404}, {"ja", "", 0x0411},   {"ko", "", 0x0412},
    {"cs", "", 0x0405},   {"da", "", 0x0406},   {"de", "", 0x0407},   {"de", "CH", 0x0807},
    {"de", "AT", 0x0C07}, {"es", "", 0x0C0A},   {"es", "MX", 0x080A}, {"fr", "", 0x040C},
    {"fr", "BE", 0x080C}, {"fr", "CA", 0x0C0C}, {"fr", "CH", 0x100C}, {"it", "", 0x0410},
    {"it", "CH", 0x0810}, {"nl", "", 0x0413},   {"nl", "BE", 0x0813}, {"pl", "", 0x0415},
    {"pt", "", 0x0816},   {"pt", "BR", 0x0416}, {"ru", "", 0x0419},   {"ar", "", 0x0401},
    {"ar", "EG", 0x0C01}, {"sv", "", 0x041D},   {"fi", "", 0x040B},   {"nb", "", 0x0414},
    {"el", "", 0x0408},   {"hu", "", 0x040E},   {"tr", "", 0x041F},   {"uk", "", 0x0422},
}};

constexpr std::uint16_t kUsEnglish = 0x0409;

}  // namespace

LanguageChoice ChooseLanguage(std::uint16_t languageId) {
  const std::uint8_t primary = languageId & 0xFF;
  // For primary byte 0x04 only an exact row counts. 0x0C04 gives the traditional table and "tw",
  // but 0x1004, which kLocales gives for "zh_SG", gets the default choice (base 30000, folder
  // "en").
  if (primary == 0x04) {
    for (const auto& row : kChinese)
      if (row.languageId == languageId) return row.choice;
    return {};
  }
  // The folder is chosen apart from the table: several languages with a table of their own, such
  // as the row with kSpanishBase, still use the "en" folder.
  for (const auto& row : kPrimaryLanguages)
    if (row.primary == primary) return row.choice;
  return {};
}

std::string RegistrationAddress(const char* folder) {
  // A null folder gives "en", the same folder as the default LanguageChoice.
  return std::string("http://") + MakerHost() + "/" + (folder ? folder : "en") + "/registration.asp?";
}

std::uint16_t LanguageIdForLocale(std::string_view localeName) {
  // "ll[_-]RR[.codeset][@modifier]"; a script part ("zh_Hant_TW") is skipped.
  const auto end = localeName.find_first_of(".@");
  // Codeset and modifier are cut off first, so "de_AT.UTF-8@euro" is read as "de_AT".
  if (end != std::string_view::npos) localeName = localeName.substr(0, end);
  std::string language, region;
  std::size_t i = 0;
  // The language is the leading run of letters, lower-cased; "C" becomes "c" and matches no row.
  while (i < localeName.size() && std::isalpha(static_cast<unsigned char>(localeName[i])))
    language += static_cast<char>(std::tolower(static_cast<unsigned char>(localeName[i++])));
  // Each part after '_' or '-' is upper-cased, and the last part of 2 or 3 characters is the
  // region. Parsing stops at any other character.
  while (i < localeName.size()) {
    if (localeName[i] != '_' && localeName[i] != '-') break;
    std::string part;
    ++i;
    while (i < localeName.size() && std::isalnum(static_cast<unsigned char>(localeName[i])))
      part += static_cast<char>(std::toupper(static_cast<unsigned char>(localeName[i++])));
    if (part.size() == 2 || part.size() == 3) region = part;  // a four-letter script is not a region
    // A later region still overrides this: "zh_Hant_HK" ends with region HK.
    if (part == "HANT" && region.empty()) region = "TW";      // traditional script without a region
  }
  const LocaleRow* fallback = nullptr;
  // An exact match of language and region wins; otherwise the language's row without a region is
  // used. "de_AT" gives 0x0C07, "de_LU" gives 0x0407, and an unknown language gives US English.
  for (const auto& row : kLocales) {
    if (language != row.language) continue;
    if (region == row.region) return row.languageId;
    if (*row.region == '\0') fallback = &row;
  }
  return fallback ? fallback->languageId : kUsEnglish;
}

std::string LocaleNameFromEnvironment() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (value && *value) return value;
  }
  return "";
}

std::uint16_t UserDefaultLanguageId(std::optional<std::uint16_t> machineLanguageId, std::string_view localeName) {
  // Presence decides, not value: a machine identifier of 0 is still returned.
  if (machineLanguageId) return *machineLanguageId;
  return LanguageIdForLocale(localeName);
}

}  // namespace vcl

std::uint16_t GetUserDefaultLangID() {
  WORD machineLanguage = 0;
  // The backend's value counts only when its call returns true; the environment is read either
  // way.
  const bool named = win32::CurrentBackend().UserDefaultLanguage(&machineLanguage);
  return vcl::UserDefaultLanguageId(named ? std::optional<std::uint16_t>(machineLanguage) : std::nullopt,
                                    vcl::LocaleNameFromEnvironment());
}
