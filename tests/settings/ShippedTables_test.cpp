// The string tables the program ships, read the way the program reads them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "doubles/FakeLocale.h"
#include "doubles/MemoryUserDefaults.h"
#include "platform/linux/DirBundle.h"
#include "platform/linux/EnvLocale.h"
#include "platform/linux/QtResourceBundle.h"
#include "sampling/ReadingModel.h"
#include "settings/LocalizationManager.h"

using namespace corvella;
namespace fs = std::filesystem;

namespace {

// Every key the interface looks up: those below, and every reading's keys of its row.
std::set<std::string> withReadingKeys(std::set<std::string> keys) {
    // Keys shared by several rows, or already listed by hand, collapse in the set. An empty key
    // means the row has no such text, for example no chart heading, and is skipped, since no table
    // could hold it.
    for (const ReadingDescriptor& d : readingDescriptors()) {
        for (std::string_view key : {d.labelKey, d.wordsKey, d.settingsLabelKey, d.chartTitleKey}) {
            // emplace builds the std::string in place; insert would not accept a string_view,
            // whose conversion to std::string is explicit.
            if (!key.empty()) keys.emplace(key);
        }
        // Only the channel's translated texts are collected. Its JSON key, history column and mark
        // are not looked up in a table.
        for (const ChannelDescriptor& c : d.channels) {
            for (std::string_view key : {c.wordsKey, c.chartKey}) {
                if (!key.empty()) keys.emplace(key);
            }
        }
    }
    return keys;
}
// Built before main() runs, so the reading descriptors are already used during static
// initialisation. A new interface text needs its key here, unless a descriptor row names it, and
// in every shipped table; the comparison below fails for a key missing on either side.
const std::set<std::string> kKeys = withReadingKeys({
    "thermal_normal",
    "thermal_warm",
    "thermal_hot",
    "thermal_critical",
    "thermal_unknown",
    "label_processor",
    "label_memory",
    "label_disk",
    "label_battery",
    "card_memory_sub",
    "card_disk_sub",
    "card_battery_sub",
    "open_source_label",
    "open_source_badge",
    "onboarding_running",
    "onboarding_subtitle",
    "onboarding_btn",
    "settings_show_in_menubar",
    "settings_cpu",
    "settings_memory",
    "settings_disk",
    "settings_battery",
    "launch_at_login",
    "settings_language_label",
    "settings_restore",
    "words_processor",
    "words_memory",
    "words_disk",
    "words_battery",
    "words_battery_remaining",
    "words_battery_until_full",
    "words_battery_charging",
    "words_battery_charged",
    "words_separator",
    "panel_open_dashboard",
    "panel_settings",
    "panel_quit",
    "notification_open_dashboard",
    "a11y_top_apps",
    "a11y_keep_awake",
    "a11y_actions",
    "a11y_version",
    "a11y_keep_awake_15",
    "a11y_keep_awake_30",
    "a11y_keep_awake_60",
    "a11y_keep_awake_120",
    "a11y_keep_awake_off",
    "a11y_keep_awake_on",
    "a11y_keep_awake_is_off",
    "keep_awake_unavailable",
    "a11y_settings",
    "a11y_quit_app",
    "a11y_clean_memory",
    "a11y_memory_used",
    "a11y_memory_of",
    "a11y_app_share",
    "a11y_advice_normal",
    "a11y_advice_warm",
    "a11y_advice_hot",
    "a11y_advice_critical",
    "a11y_advice_unknown",
    "a11y_advice_no_sensor",
    "metrics_failed_title",
    "metrics_failed_in_use",
    "metrics_failed_permission",
    "metrics_failed_not_this_machine",
    "metrics_failed_no_ipv6",
    "metrics_failed_other",
    "metrics_failed_web_config",
    "label_load",
    "label_network",
    "settings_load",
    "settings_network",
    "words_load",
    "words_network",
    "words_network_sent",
    "words_not_read",
    "history_title",
    "history_open",
    "history_show_in_bar",
    "history_range_hour",
    "history_range_day",
    "history_range_month",
    "history_chart_thermal",
    "history_chart_load",
    "history_chart_memory",
    "history_chart_disk",
    "history_chart_battery",
    "history_chart_network",
    "history_summary",
    "history_no_data",
    "history_no_battery",
    "history_receive",
    "history_transmit",
    "history_a11y_button",
});

// Points into the source tree, so the table checks read the files as they are edited and not the
// copies beside the built program.
const fs::path kSourceResources = fs::path(CORVELLA_SOURCE_DIR) / "resources";

// Reads the bytes unchanged, which the comparison with the built-in table relies on. A file that
// can't be opened gives an empty string, so a missing table shows up as a table without keys.
std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

TEST(ShippedTables, OneFolderPerLanguageChoice) {
    std::set<std::string> folders;
    for (const auto& e : fs::directory_iterator(kSourceResources)) {
        // The folder name without its extension is the code: "zh-Hans.lproj" gives "zh-Hans".
        // Other entries in the folder are ignored.
        if (e.path().extension() == ".lproj") folders.insert(e.path().stem().string());
    }
    std::set<std::string> codes;
    for (const auto& row : LocalizationManager::supportedLanguages) {
        if (!row.code.empty()) codes.insert(std::string(row.code));
    }
    // Repeated codes would collapse in the set, so this asks for twelve different ones. Adding a
    // language means changing this number along with the list and the folders.
    EXPECT_EQ(codes.size(), 12u);
    // Equality works both ways: a folder nobody can choose fails just as a choice without a folder
    // does.
    EXPECT_EQ(folders, codes);
    // The first row has no code and stands for following the system, which is why the loops over
    // this list skip empty codes.
    EXPECT_EQ(LocalizationManager::supportedLanguages[0].code, "");
    EXPECT_EQ(LocalizationManager::supportedLanguages[10].name, "中文\uFF08简体\uFF09");
    EXPECT_EQ(LocalizationManager::supportedLanguages[11].name, "中文\uFF08繁體\uFF09");
}

TEST(ShippedTables, EveryTableTranslatesEveryKeyAndNothingElse) {
    std::map<std::string, std::string> english;
    for (const auto& row : LocalizationManager::supportedLanguages) {
        if (row.code.empty()) continue;
        const std::string code(row.code);
        SCOPED_TRACE(code);
        const auto table = parseStringsTable(readFile(kSourceResources / (code + ".lproj") / "Localizable.strings"));
        // An entry the parser had to pass over would fall back to English at run time without a
        // sign, so none may be skipped.
        EXPECT_EQ(table.skipped, 0u);
        std::set<std::string> keys;
        for (const auto& [key, value] : table.entries) {
            keys.insert(key);
            // The manager takes a text equal to its key for a missing one, so such a translation
            // would never be shown.
            EXPECT_NE(value, key);
            EXPECT_FALSE(value.empty()) << key;
            EXPECT_EQ(value.find_first_of("\n\t"), std::string::npos) << key;
        }
        // Compares whole sets, so a leftover key that the interface no longer uses fails as well
        // as a missing one.
        EXPECT_EQ(keys, kKeys);
        if (code == "en") english.insert(table.entries.begin(), table.entries.end());
    }
    // Also proves that English was among the rows: without it the map would stay empty.
    EXPECT_EQ(english.size(), kKeys.size());
}

// What `LANG=ja_JP.UTF-8 corvella` finds: the tables beside the built program, the Japanese one
// chosen from the environment.
TEST(ShippedTables, TheBuiltProgramSpeaksTheLanguageOfTheEnvironment) {
    const auto bundle =
        std::make_shared<platform::DirBundle>(platform::DirBundle::findResources(CORVELLA_BINARY).value());
    // Answers for LANG alone and reports every other variable as unset, so the environment of the
    // machine running the tests has no influence. The text is captured by value because the reader
    // outlives this call.
    auto env = [](const std::string& lang) {
        return std::make_shared<platform::EnvLocale>([lang](const char* name) -> std::optional<std::string> {
            if (std::string_view(name) == "LANG") return lang;
            return std::nullopt;
        });
    };
    // Left empty, so there is no stored choice and the environment decides.
    const auto defaults = std::make_shared<fakes::MemoryUserDefaults>();
    EXPECT_EQ(LocalizationManager(defaults, env("ja_JP.UTF-8"), bundle).string("thermal_normal"), "正常");
    // The region decides the script here: zh_TW names none, and Taiwan leads to the traditional
    // table.
    EXPECT_EQ(LocalizationManager(defaults, env("zh_TW.UTF-8"), bundle).string("thermal_hot"), "高溫");
    // Neither the plain "C" locale nor Swedish below has a table of its own, so both end in
    // English.
    EXPECT_EQ(LocalizationManager(defaults, env("C"), bundle).string("thermal_hot"), "Hot");
    EXPECT_EQ(LocalizationManager(defaults, env("sv_SE.UTF-8"), bundle).string("label_memory"), "Memory");
}

// A program that finds no resources folder speaks the English compiled into it, never keys.
TEST(ShippedTables, TheBuiltInEnglishTableIsTheShippedOne) {
    const auto builtIn = std::make_shared<platform::QtResourceBundle>();
    const auto en = builtIn->pathForLocalization("en");
    ASSERT_TRUE(en);
    // Compared byte for byte, comments and spacing included, so the compiled-in copy can't drift
    // from the file in the source tree.
    EXPECT_EQ(builtIn->readTable(*en, "Localizable"), readFile(kSourceResources / "en.lproj" / "Localizable.strings"));
    EXPECT_EQ(builtIn->pathForLocalization("ja"), std::nullopt);
    // Codes and table names are plain names: one with path steps in it finds nothing, here and in
    // the next check.
    EXPECT_EQ(builtIn->pathForLocalization("../corvella/en"), std::nullopt);
    EXPECT_EQ(builtIn->readTable(*en, "../en.lproj/Localizable"), std::nullopt);

    const auto japanese = std::make_shared<platform::EnvLocale>([](const char* name) -> std::optional<std::string> {
        if (std::string_view(name) == "LANG") return "ja_JP.UTF-8";
        return std::nullopt;
    });
    LocalizationManager manager(std::make_shared<fakes::MemoryUserDefaults>(), japanese, builtIn);
    // Reports the language actually in force, not the Japanese one the environment asked for.
    EXPECT_EQ(manager.languageCode(), "en");
    EXPECT_EQ(manager.string("thermal_normal"), "Normal");
}

// A translation that drops or doubles the value's place ("%@") loses the reading or shows the
// placeholder itself.
TEST(ShippedTables, EveryTranslationKeepsTheValuesPlace) {
    // Counts the places without overlap by going on two characters after each find: "%@ / %@" is
    // found at 0 and again at 5, which gives 2.
    auto places = [](const std::string& text) {
        std::size_t n = 0;
        for (auto at = text.find("%@"); at != std::string::npos; at = text.find("%@", at + 2)) ++n;
        return n;
    };
    // The English texts set the expected number for each key; a key without a place must have none
    // in the translations either.
    const auto english = parseStringsTable(readFile(kSourceResources / "en.lproj" / "Localizable.strings"));
    for (const auto& row : LocalizationManager::supportedLanguages) {
        if (row.code.empty()) continue;
        const std::string code(row.code);
        const auto table = parseStringsTable(readFile(kSourceResources / (code + ".lproj") / "Localizable.strings"));
        for (const auto& [key, value] : english.entries) {
            const auto it = table.entries.find(key);
            if (it == table.entries.end()) continue;  // the test above reports it
            // Only the number is compared, so a translation is free to move the place to wherever
            // its grammar wants it.
            EXPECT_EQ(places(it->second), places(value)) << code << " " << key;
        }
    }
}
