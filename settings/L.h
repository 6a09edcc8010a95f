#pragma once
// The lookup of every translatable text, in the interface language the user chose.
#include <string>
#include <string_view>

namespace corvella {

std::string L(std::string_view key);

}  // namespace corvella
