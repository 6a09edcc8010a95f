// Stand-in for the localization manager until its string tables are in: the English texts of the
// keys the status title uses, and the key itself for any other, as the real lookup falls back.
#include "settings/L.h"

#include <array>
#include <utility>

namespace corvella {

std::string L(std::string_view key) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 5> kEnglish{{
        {"thermal_normal", "Normal"},
        {"thermal_warm", "Warm"},
        {"thermal_hot", "Hot"},
        {"thermal_critical", "Critical"},
        {"thermal_unknown", "Unknown"},
    }};
    for (const auto& [k, text] : kEnglish) {
        if (k == key) return std::string(text);
    }
    return std::string(key);
}

}  // namespace corvella
