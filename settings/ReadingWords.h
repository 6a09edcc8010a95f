#pragma once
// Readings said in words, in the interface language, where the panel's tooltip and the cards tell
// screen readers the same thing. Pure functions of the values and a text lookup.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace corvella {

// A translatable text by key (L in the program; a table in tests).
using TextLookup = std::function<std::string(std::string_view key)>;

// "Battery 14 %, 1h 40m remaining": `percent` as the charge, then "fully charged" when `charged`,
// else while `charging` the time until full (or "charging" without one), else the time remaining
// (nothing without one). `time` is the estimate as the caller writes it, empty for none.
std::string batteryInWords(std::int64_t percent, bool charged, bool charging, const std::string& time,
                           const TextLookup& text);

}  // namespace corvella
