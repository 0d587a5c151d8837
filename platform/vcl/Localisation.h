// Which string table and which registration-page folder serve a Windows language identifier, and
// the user's language identifier on this platform.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vcl {

struct LanguageChoice {
  std::uint16_t base = 30000;  // string-table base (StringTables.h)
  const char* folder = "en";   // language folder of the maker's registration page
};

// The table and folder for language identifier `languageId`, chosen by its primary language (low
// byte) and, for Chinese, by the whole identifier. Languages without a table of their own get
// English; the picture language is never chosen.
LanguageChoice ChooseLanguage(std::uint16_t languageId);

// The maker's registration page for a language folder, on the maker's host (vcl::MakerHost):
// "http://" + host + "/" + folder + "/registration.asp?".
std::string RegistrationAddress(const char* folder);

// The Windows language identifier for a POSIX or Qt locale name ("de_DE.UTF-8", "zh_TW", "ja",
// "pt-BR"): language and region decide; a language without a known region takes its main region;
// an unknown language, "C" and "POSIX" give US English (0x0409).
std::uint16_t LanguageIdForLocale(std::string_view localeName);

// The locale name of the user's messages from the environment: LC_ALL, then LC_MESSAGES, then
// LANG (the first one set and not empty); "" when none is.
std::string LocaleNameFromEnvironment();

// The user's default language identifier: the machine description's "windows"."languageId" when
// the machine gives one, otherwise the identifier of `localeName`.
std::uint16_t UserDefaultLanguageId(std::optional<std::uint16_t> machineLanguageId, std::string_view localeName);

}  // namespace vcl

// GetUserDefaultLangID on this platform: the installed machine's "windows"."languageId" when it
// names one, otherwise the identifier of the locale of the environment (LocaleNameFromEnvironment).
std::uint16_t GetUserDefaultLangID();
