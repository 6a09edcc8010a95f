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

}  // namespace corvella::platform
