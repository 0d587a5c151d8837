/*
 * Checks how the program picks its language. LanguageIdForLocale turns a POSIX locale name into a
 * Windows language id, ChooseLanguage maps that id to a resource base number and a folder name,
 * and RegistrationAddress builds a web address from the folder. The user's id comes from the
 * installed machine description when it names one, otherwise from the locale, which
 * LocaleNameFromEnvironment reads from LC_ALL, then LC_MESSAGES, then LANG.
 * ScopedLocaleEnvironment sets those three variables for one case and restores them afterwards,
 * and TempMachine installs a machine description for its scope.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/vcl/Localisation.h"
#include "tests/support/TempMachine.h"

namespace {

TEST(ChooseLanguage, TableOfLanguageIds) {
  struct Case {
    std::uint16_t languageId;
    std::uint16_t base;
    std::string folder;
  } cases[] = {
      {0x0409, 30000, "en"}, {0x0809, 30000, "en"},  // English
      {0x0004, 32000, "cn"}, {0x0804, 32000, "cn"}, {0x7804, 32000, "cn"},
      {0x0404, 31000, "tw"}, {0x0C04, 31000, "tw"}, {0x7C04, 31000, "tw"},
      {0x1004, 30000, "en"}, {0x1404, 30000, "en"},  // Chinese, other regions
      {0x0405, 46000, "en"}, {0x0406, 34000, "da"}, {0x0407, 38000, "de"}, {0x0C07, 38000, "de"},
      {0x0C0A, 44000, "en"}, {0x080A, 44000, "en"}, {0x040C, 37000, "fr"}, {0x0410, 39000, "en"},
      {0x0411, 33000, "jp"}, {0x0412, 49000, "en"}, {0x0413, 35000, "nl"}, {0x0813, 35000, "nl"},
      {0x0415, 41000, "pl"}, {0x0416, 42000, "en"}, {0x0816, 42000, "en"}, {0x0419, 43000, "ru"},
      {0x0401, 30000, "en"},  // Arabic: never the picture language
      {0x041D, 30000, "en"}, {0x0000, 30000, "en"}, {0xFFFF, 30000, "en"},
  };
  // Base and folder are chosen independently: several ids keep a base of their own but use the en
  // folder, and ids missing from the table, such as 0x0000 and 0xFFFF, fall back to base 30000 and
  // en.
  for (const auto& c : cases) {
    const auto choice = vcl::ChooseLanguage(c.languageId);
    EXPECT_EQ(choice.base, c.base) << std::hex << c.languageId;
    EXPECT_EQ(choice.folder, c.folder) << std::hex << c.languageId;
  }
}

TEST(ChooseLanguage, RegistrationAddressCarriesTheFolder) {
  // The folder is placed as a path segment of the address, so the folder ChooseLanguage gives for
  // an id carries straight through.
  EXPECT_EQ(vcl::RegistrationAddress("jp"), "http://www.vantrel.example/jp/registration.asp?");
  EXPECT_EQ(vcl::RegistrationAddress(vcl::ChooseLanguage(0x0C04).folder),
            "http://www.vantrel.example/tw/registration.asp?");
}

TEST(LanguageIdForLocale, LocaleNamesToWindowsIds) {
  struct Case {
    const char* locale;
    std::uint16_t languageId;
  } cases[] = {
      {"en_US.UTF-8", 0x0409}, {"en_GB", 0x0809},       {"de_DE.UTF-8", 0x0407}, {"de_AT@euro", 0x0C07},
      {"de", 0x0407},          {"zh_TW.UTF-8", 0x0404}, {"zh_CN.GB2312", 0x0804}, {"zh_HK", 0x0C04},
      {"zh_SG", 0x1004},       {"zh-Hant", 0x0404},     {"zh_Hant_HK", 0x0C04}, {"zh-Hans-CN", 0x0804},
      {"ja_JP.eucJP", 0x0411}, {"ko_KR", 0x0412},       {"pt_BR", 0x0416},      {"pt_PT", 0x0816},
      {"pt-BR", 0x0416},       {"es_MX", 0x080A},       {"es_ES", 0x0C0A},      {"fr_CA", 0x0C0C},
      {"nl_BE", 0x0813},       {"cs_CZ", 0x0405},       {"ar_SA", 0x0401},      {"ru_RU.KOI8-R", 0x0419},
      {"C", 0x0409},           {"POSIX", 0x0409},       {"", 0x0409},           {"xx_YY", 0x0409},
  };
  // An encoding after a dot or a modifier after @ leaves the id unchanged, _ and - both separate
  // the parts, a script tag such as Hant gives the same id as zh_TW, and C, POSIX, empty and
  // unknown names all give 0x0409.
  for (const auto& c : cases) EXPECT_EQ(vcl::LanguageIdForLocale(c.locale), c.languageId) << c.locale;
}

TEST(UserDefaultLanguageId, TheMachineDescriptionOverridesTheLocale) {
  // nullopt means the machine description names no id, so the locale decides; a given id wins over
  // the locale.
  EXPECT_EQ(vcl::UserDefaultLanguageId(std::nullopt, "de_DE.UTF-8"), 0x0407);
  EXPECT_EQ(vcl::UserDefaultLanguageId(0x0411, "de_DE.UTF-8"), 0x0411);
}

}  // namespace

namespace {

// Sets the locale variables for the life of the object and restores them afterwards.
class ScopedLocaleEnvironment {
 public:
  // Each variable is saved before it is changed, and unset is kept apart from set, so the
  // destructor can unset what was unset before.
  ScopedLocaleEnvironment(const char* all, const char* messages, const char* lang) {
    for (int i = 0; i < 3; ++i) {
      const char* old = std::getenv(kNames[i]);
      saved_[i] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    Set(0, all);
    Set(1, messages);
    Set(2, lang);
  }
  ~ScopedLocaleEnvironment() {
    for (int i = 0; i < 3; ++i) Set(i, saved_[i] ? saved_[i]->c_str() : nullptr);
  }

 private:
  // A null value unsets the variable; setenv's last argument, 1, overwrites an existing value.
  static void Set(int i, const char* value) {
    if (value) setenv(kNames[i], value, 1);
    else unsetenv(kNames[i]);
  }
  // The index order matches the constructor's arguments and the lookup order under test.
  static constexpr const char* kNames[3] = {"LC_ALL", "LC_MESSAGES", "LANG"};
  std::optional<std::string> saved_[3];
};

TEST(LocaleNameFromEnvironment, LcAllThenLcMessagesThenLang) {
  struct Case {
    const char* all;
    const char* messages;
    const char* lang;
    const char* expected;
  } cases[] = {
      {"ja_JP.UTF-8", "de_DE.UTF-8", "fr_FR.UTF-8", "ja_JP.UTF-8"},
      {nullptr, "de_DE.UTF-8", "fr_FR.UTF-8", "de_DE.UTF-8"},
      {"", "", "fr_FR.UTF-8", "fr_FR.UTF-8"},  // empty counts as unset
      {nullptr, nullptr, nullptr, ""},
  };
  // env lives for one pass of the loop, so each case starts from its own values; a name set to an
  // empty string counts as unset, and all three unset give an empty name.
  for (const auto& c : cases) {
    ScopedLocaleEnvironment env(c.all, c.messages, c.lang);
    EXPECT_EQ(vcl::LocaleNameFromEnvironment(), c.expected);
  }
}

}  // namespace

namespace {

TEST(GetUserDefaultLangID, TheInstalledMachineNamesItOrTheLocaleDoes) {
  // Only LC_ALL is set, so the locale fallback is known to be ru_RU.
  ScopedLocaleEnvironment env("ru_RU.UTF-8", nullptr, nullptr);
  {
    // A machine description naming languageId 2052 overrides the locale; 2052 is 0x0804 in hex,
    // which maps to base 32000.
    testing_support::TempMachine m(nlohmann::json::parse(R"({"windows": {"languageId": 2052}})"));
    EXPECT_EQ(GetUserDefaultLangID(), 0x0804);
    EXPECT_EQ(vcl::ChooseLanguage(GetUserDefaultLangID()).base, 32000);
  }
  // A description without languageId falls back to the locale, which gives 0x0419 for ru_RU as in
  // the table above.
  testing_support::TempMachine m(nlohmann::json::parse(R"({"windows": {"major": 6}})"));
  EXPECT_EQ(GetUserDefaultLangID(), 0x0419);
}

}  // namespace
