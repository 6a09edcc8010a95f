/*
 * Checks how a locale is read from environment variables, in two stages. parseLocaleName splits
 * one name into language, script and region; EnvLocale decides which variable supplies the name
 * for language() and for regionCode(). localeWith hands EnvLocale a map in place of the process
 * environment, so each test states all the variables it depends on.
 */
#include <gtest/gtest.h>

#include <map>

#include "platform/linux/EnvLocale.h"

using namespace corvella;
using platform::LocaleParts;

namespace {

struct NameCase {
    const char* name;
    std::optional<std::string> language, script, region;
};

platform::EnvLocale localeWith(const std::map<std::string, std::string>& env) {
    // The lambda holds its own copy of the map, so the result may outlive the argument. A missing
    // key gives nullopt and an empty value gives "", which keeps unset and set-but-empty apart.
    return platform::EnvLocale([env](const char* name) -> std::optional<std::string> {
        auto it = env.find(name);
        if (it == env.end()) return std::nullopt;
        return it->second;
    });
}

}  // namespace

TEST(EnvLocale, SplitsEveryFormOfLocaleName) {
    const std::optional<std::string> none;
    // Case is normalised (EN_us gives en and US), and a modifier counts only when it names a
    // script: @latin gives Latn, @euro nothing. A malformed region is dropped without losing the
    // language, but without a valid language nothing is kept, as in _TW.
    const NameCase cases[] = {
        {"pt_BR.UTF-8", "pt", none, "BR"},
        {"zh_TW", "zh", none, "TW"},
        {"zh_Hant_HK", "zh", "Hant", "HK"},
        {"zh-Hans-CN", "zh", "Hans", "CN"},
        {"sr_RS@latin", "sr", "Latn", "RS"},
        {"uz_UZ.UTF-8@cyrillic", "uz", "Cyrl", "UZ"},
        {"de_DE.ISO-8859-15@euro", "de", none, "DE"},
        {"es_419", "es", none, "419"},
        {"ast_ES.UTF-8", "ast", none, "ES"},
        {"EN_us", "en", none, "US"},
        {"ja", "ja", none, none},
        {"en_US_POSIX", "en", none, "US"},
        {"C", none, none, none},
        {"C.UTF-8", none, none, none},
        {"POSIX", none, none, none},
        {"", none, none, none},
        {"_TW", none, none, none},
        {"12_TW", none, none, none},
        {"zh_T\xC3\xA9", "zh", none, none},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const LocaleParts p = platform::parseLocaleName(c.name);
        EXPECT_EQ(p.languageCode, c.language);
        EXPECT_EQ(p.scriptCode, c.script);
        EXPECT_EQ(p.regionCode, c.region);
    }
}

TEST(EnvLocale, MessagesFollowLcAllThenLcMessagesThenLang) {
    EXPECT_EQ(localeWith({{"LC_ALL", "fr_FR.UTF-8"}, {"LC_MESSAGES", "de_DE"}, {"LANG", "ja_JP.UTF-8"}})
                  .language()
                  .languageCode,
              "fr");
    // An empty LC_ALL counts as unset, so the search goes on to LC_MESSAGES.
    EXPECT_EQ(localeWith({{"LC_ALL", ""}, {"LC_MESSAGES", "de_DE"}, {"LANG", "ja_JP.UTF-8"}}).language().languageCode,
              "de");
    EXPECT_EQ(localeWith({{"LANG", "ja_JP.UTF-8"}}).language().languageCode, "ja");
    // LC_CTYPE and LC_NUMERIC say nothing about the language of messages.
    EXPECT_EQ(localeWith({{"LC_CTYPE", "ko_KR.UTF-8"}, {"LC_NUMERIC", "ko_KR.UTF-8"}}).language().languageCode,
              std::nullopt);
    // "C" is a real setting, unlike the empty value: it ends the search with no language, and LANG
    // is not consulted.
    EXPECT_EQ(localeWith({{"LC_ALL", "C"}, {"LANG", "ja_JP.UTF-8"}}).language().languageCode, std::nullopt);
    EXPECT_EQ(localeWith({}).language().languageCode, std::nullopt);
}

TEST(EnvLocale, LocaleRegionComesFromTheFormatsThenFromTheLanguage) {
    EXPECT_EQ(localeWith({{"LC_MESSAGES", "zh.UTF-8"}, {"LC_NUMERIC", "zh_TW.UTF-8"}}).regionCode(), "TW");
    EXPECT_EQ(localeWith({{"LANG", "zh_HK.UTF-8"}}).regionCode(), "HK");
    // Here "C" does not end the search: LC_NUMERIC names no region, so the BR of the messages'
    // locale is used.
    EXPECT_EQ(localeWith({{"LC_MESSAGES", "pt_BR"}, {"LC_NUMERIC", "C"}}).regionCode(), "BR");
    EXPECT_EQ(localeWith({{"LANG", "zh"}}).regionCode(), std::nullopt);
}
