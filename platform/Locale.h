#pragma once
// The user's current locale: which language the interface should speak.
#include <optional>
#include <string>

namespace corvella::platform {

// The parts of a locale the program asks about. Codes are canonical: language lower case ("pt"),
// script title case ("Hant"), region upper case or three digits ("BR", "419"). An absent part is
// nullopt, never an empty text.
struct LocaleParts {
    std::optional<std::string> languageCode;
    std::optional<std::string> scriptCode;
    std::optional<std::string> regionCode;
};

// Main thread only. Every call answers from the environment as it is now.
class Locale {
public:
    virtual ~Locale() = default;
    // The language the user wants messages in, with its script and region when the locale names
    // them ("zh_TW" is language zh, no script, region TW).
    virtual LocaleParts language() const = 0;
    // The region of the locale as a whole (where formats come from), which may be set even when
    // the language names none.
    virtual std::optional<std::string> regionCode() const = 0;
};

}  // namespace corvella::platform
