/*
 * Works out the user's language, script and region from environment variables. firstSet picks the
 * first non-empty variable of a list through lookup_, and parseLocaleName splits its value.
 * Nothing is cached, so each query runs the lookup again.
 */
#include "platform/linux/EnvLocale.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace corvella::platform {

namespace {

bool isAsciiAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// True for an empty string, so callers check the length as well.
bool allOf(std::string_view s, bool (*pred)(char)) {
    for (char c : s) {
        if (!pred(c)) return false;
    }
    return true;
}

std::string mapped(std::string_view s, char (*f)(char)) {
    std::string out(s);
    for (char& c : out) c = f(c);
    return out;
}

// Gives at least one piece, even for empty input, so front() on the result is valid. The pieces
// are views into the caller's text and must not outlive it.
std::vector<std::string_view> split(std::string_view s) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= s.size(); ++i) {
        if (i == s.size() || s[i] == '_' || s[i] == '-') {
            parts.push_back(s.substr(start, i - start));
            start = i + 1;
        }
    }
    return parts;
}

// glibc's script modifiers (localedata/SUPPORTED) and the ISO 15924 codes they stand for.
std::optional<std::string> scriptOfModifier(std::string_view modifier) {
    const std::string m = mapped(modifier, lower);
    if (m == "latin" || m == "iqtelif") return "Latn";
    if (m == "cyrillic") return "Cyrl";
    if (m == "devanagari") return "Deva";
    return std::nullopt;
}

}  // namespace

LocaleParts parseLocaleName(std::string_view name) {
    LocaleParts parts;
    const std::size_t at = name.find('@');
    std::string_view modifier;
    if (at != std::string_view::npos) {
        modifier = name.substr(at + 1);
        modifier = modifier.substr(0, modifier.find('.'));
    }
    // Cuts at whichever of '.' and '@' comes first; npos is the largest value, so min also works
    // when one is absent. "sr_RS.UTF-8@latin" leaves "sr_RS" here and "latin" as the modifier.
    std::string_view base = name.substr(0, std::min(name.find('.'), at));

    const auto pieces = split(base);
    const std::string_view language = pieces.front();
    if (language.size() < 2 || language.size() > 3 || !allOf(language, isAsciiAlpha)) return parts;
    // "C" is one letter; "POSIX" is five; both fall out above.
    parts.languageCode = mapped(language, lower);

    for (std::size_t i = 1; i < pieces.size(); ++i) {
        const std::string_view p = pieces[i];
        // A script counts only before the region: "zh-hant-tw" gives zh, Hant, TW, but four
        // letters after a region are skipped as a variant.
        if (p.size() == 4 && allOf(p, isAsciiAlpha) && !parts.scriptCode && !parts.regionCode) {
            std::string script = mapped(p, lower);
            script[0] = upper(script[0]);
            parts.scriptCode = script;
        } else if (((p.size() == 2 && allOf(p, isAsciiAlpha)) || (p.size() == 3 && allOf(p, isAsciiDigit))) &&
                   !parts.regionCode) {
            parts.regionCode = mapped(p, upper);
        }
        // Anything else is a variant ("en_US_POSIX", "ca_ES_VALENCIA") and says nothing we use.
    }
    // A script written in the name itself wins over the modifier.
    if (!parts.scriptCode && !modifier.empty()) parts.scriptCode = scriptOfModifier(modifier);
    return parts;
}

EnvLocale::EnvLocale()
    : EnvLocale([](const char* name) -> std::optional<std::string> {
          const char* value = std::getenv(name);
          if (value == nullptr) return std::nullopt;
          // Copied because a later change to the environment may invalidate getenv's pointer.
          return std::string(value);
      }) {}

EnvLocale::EnvLocale(Lookup lookup) : lookup_(std::move(lookup)) {}

std::string EnvLocale::firstSet(std::initializer_list<const char*> names) const {
    // Calling an empty std::function would throw, so no lookup means nothing is set.
    if (!lookup_) return {};
    for (const char* n : names) {
        auto value = lookup_(n);
        if (value && !value->empty()) return *value;
    }
    return {};
}

LocaleParts EnvLocale::language() const { return parseLocaleName(firstSet({"LC_ALL", "LC_MESSAGES", "LANG"})); }

std::optional<std::string> EnvLocale::regionCode() const {
    // With LC_NUMERIC=C and LANG=de_DE, the formats locale is "C" and has no region, so the
    // language's DE is returned.
    auto region = parseLocaleName(firstSet({"LC_ALL", "LC_NUMERIC", "LANG"})).regionCode;
    if (region) return region;
    return language().regionCode;
}

}  // namespace corvella::platform
