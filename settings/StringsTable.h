#pragma once
// Reader of string tables ("Localizable.strings"): the old-style property-list strings format.
//
//   /* A comment */
//   "key" = "value";   // another comment
//
// Keys and values are quoted texts with the escapes \" \\ \n \t \r \b \f \v \a, \uXXXX (a pair
// for characters beyond the BMP) and octal \NNN; any other escaped character stands for itself.
// A word of letters, digits and _$+/:.- may stand unquoted. `"key";` maps the key to itself. The
// input is UTF-8 (a BOM is skipped) or UTF-16 with a BOM, either byte order.
#include <cstddef>
#include <map>
#include <string>
#include <string_view>

namespace corvella {

struct StringsTable {
    // Every entry read whole, keys and values as UTF-8. A key given twice keeps its last value.
    std::map<std::string, std::string, std::less<>> entries;
    // How many times the reader met something it could not read and skipped it: a bad entry (bad
    // escape, broken encoding, NUL, missing '=' or ';'), or the rest of the text after a quote left
    // open. Nothing of a skipped entry is kept.
    std::size_t skipped = 0;
};

// Pure; never throws on any input.
StringsTable parseStringsTable(std::string_view bytes);

}  // namespace corvella
