/*
 * Reads a loosely typed stored value as a Boolean or a text, on top of whatever object() the
 * concrete store supplies.
 */
#include "platform/UserDefaults.h"

#include <cstdlib>

namespace corvella::platform {

bool UserDefaults::boolForKey(const std::string& key) const {
    const auto value = object(key);
    if (!value) return false;
    if (const bool* b = std::get_if<bool>(&*value)) return *b;
    if (const std::int64_t* i = std::get_if<std::int64_t>(&*value)) return *i != 0;
    const std::string& s = std::get<std::string>(*value);
    if (s == "YES" || s == "true" || s == "yes" || s == "TRUE") return true;
    char* end = nullptr;
    // A leading number is enough: "12abc" reads as true, "0x1" as false because base 10 stops at
    // the x. Text without digits leaves `end` at the start.
    const long long n = std::strtoll(s.c_str(), &end, 10);
    return end != s.c_str() && n != 0;
}

std::optional<std::string> UserDefaults::stringForKey(const std::string& key) const {
    const auto value = object(key);
    if (!value) return std::nullopt;
    if (const std::string* s = std::get_if<std::string>(&*value)) return *s;
    return std::nullopt;
}

}  // namespace corvella::platform
