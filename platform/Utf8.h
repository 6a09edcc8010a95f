#pragma once
// Text from outside (files, other programs) is bytes; everything the program shows or prints is
// UTF-8. Plain C++, safe from any thread.
#include <string>
#include <string_view>

namespace corvella::platform {

// `bytes` with every ill-formed UTF-8 sequence replaced by U+FFFD, one per maximal subpart, as
// the Unicode Standard recommends (chapter 3, "U+FFFD Substitution of Maximal Subparts").
// Well-formed text comes back unchanged.
std::string validUtf8(std::string_view bytes);

// The most characters a text the program hands to other programs may carry: the panel's label and
// tooltip, the values of metric labels (sensor and application names).
inline constexpr std::size_t kExportedTextLimit = 128;

// `text` made valid (as validUtf8 does) and cut to at most `limit` characters (code points): a
// longer text keeps its first `limit` - 1 characters and ends in "…", so the cut never splits a
// character. A `limit` of 0 gives the empty text.
std::string elided(std::string_view text, std::size_t limit = kExportedTextLimit);

}  // namespace corvella::platform
