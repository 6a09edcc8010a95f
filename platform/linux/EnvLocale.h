#pragma once
// The locale named by the environment, the way the C library chooses it for messages: LC_ALL,
// else LC_MESSAGES, else LANG (POSIX.1-2017, Base Definitions 8.2).
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Locale.h"

namespace corvella::platform {

// Splits a locale name of the forms language[_territory][.codeset][@modifier] (glibc),
// language[_Script][_REGION] and language-Script-REGION into its parts. "C", "POSIX" and anything
// whose first part is not a language code of two or three letters give no parts at all. The
// modifiers latin, cyrillic and devanagari name a script ("sr_RS@latin" is sr, Latn, RS); others
// ("@euro") are ignored.
LocaleParts parseLocaleName(std::string_view name);

class EnvLocale : public Locale {
public:
    // Reads a variable; nullopt when it is not set.
    using Lookup = std::function<std::optional<std::string>(const char* name)>;

    // Reads the process environment.
    EnvLocale();
    // Reads through `lookup` instead (tests).
    explicit EnvLocale(Lookup lookup);

    LocaleParts language() const override;
    // The region of the formats locale (LC_ALL, else LC_NUMERIC, else LANG); when that names no
    // region, the language's own.
    std::optional<std::string> regionCode() const override;

private:
    // The first of `names` that is set and not empty; an empty variable counts as unset, as in
    // the C library.
    std::string firstSet(std::initializer_list<const char*> names) const;

    Lookup lookup_;
};

}  // namespace corvella::platform
