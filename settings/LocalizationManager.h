#pragma once
// The interface language: which one the user chose (or the system's), and every translatable text
// looked up by key in it, falling back to English and then to the key itself.
#include <array>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "settings/StringsTable.h"

namespace corvella {

namespace platform {
class UserDefaults;
class Locale;
class Bundle;
}  // namespace platform

// One row of the language choice: a language code ("" = follow the system) and its name, written
// in that language and never translated.
struct LanguageChoice {
    std::string_view code;
    std::string_view name;
};

// Main thread only. shared() is created once, thread-safely, on first use.
class LocalizationManager {
public:
    // The user-defaults key of the chosen code.
    static constexpr std::string_view key = "selectedLanguageCode";
    static const std::array<LanguageChoice, 13> supportedLanguages;

    // The one instance, made from the installed platform services on first use.
    static LocalizationManager& shared();

    // Finds the English table, then resolves the language (reload). Any service may be null:
    // no defaults store nothing, no locale reads as English, no bundle has no tables.
    LocalizationManager(std::shared_ptr<platform::UserDefaults> defaults, std::shared_ptr<platform::Locale> locale,
                        std::shared_ptr<platform::Bundle> bundle);

    // The stored choice; "" when nothing is stored (follow the system).
    std::string selectedCode() const;
    // Stores the choice. Lookups keep their language until reload().
    void setSelectedCode(const std::string& code);
    // Resolves the language again and switches lookups to its table: the chosen or the system
    // language's folder when the program has one, else English, else the table in force.
    void reload();
    // The code of the language in force ("en" when only English was found, "" without tables),
    // for whoever shows other texts in the interface language (application names).
    std::string languageCode() const;
    // The text of `key`: from the language in force, else English, else the key. A text equal to
    // its key counts as missing.
    std::string string(std::string_view key) const;

private:
    using Table = std::shared_ptr<const StringsTable>;

    // The language the system asks for, Chinese resolved to zh-Hans or zh-Hant.
    std::string systemChineseCode() const;
    // The table of a folder, read once and kept.
    Table tableIn(const std::string& folder);

    std::shared_ptr<platform::UserDefaults> defaults_;
    std::shared_ptr<platform::Locale> locale_;
    std::shared_ptr<platform::Bundle> bundleService_;
    std::map<std::string, Table> loaded_;
    Table bundle_;
    Table enBundle_;  // null when the program has no English folder
    std::string languageCode_;
};

// The text of a translatable key in the interface language: LocalizationManager::shared().string(key).
std::string L(std::string_view key);

// `pattern` with its first "%@" replaced by `value`: a translated text with its value where the
// language puts it.
std::string withValue(std::string_view pattern, std::string_view value);

}  // namespace corvella
