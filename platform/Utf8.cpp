#include "platform/Utf8.h"

namespace corvella::platform {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// The length of the well-formed sequence at the start of `s`, or 0 when it is ill-formed; then
// `subpart` says how many bytes to replace (at least 1). Table 3-7 of the Unicode Standard.
std::size_t sequenceLength(std::string_view s, std::size_t& subpart) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char lead = byte(0);
    subpart = 1;
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
    } else {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        if (i >= s.size()) return 0;
        const unsigned char c = byte(i);
        if (i == 1 ? (c < low || c > high) : (c < 0x80 || c > 0xBF)) return 0;
        subpart = i + 1;
    }
    return length;
}

}  // namespace

std::string validUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    while (!bytes.empty()) {
        std::size_t subpart = 1;
        const std::size_t length = sequenceLength(bytes, subpart);
        if (length == 0) {
            out += kReplacement;
            bytes.remove_prefix(subpart);
        } else {
            out.append(bytes.substr(0, length));
            bytes.remove_prefix(length);
        }
    }
    return out;
}

std::string elided(std::string_view text, std::size_t limit) {
    if (limit == 0) return {};
    std::string valid = validUtf8(text);
    // Valid UTF-8 starts a character at every byte that is not a continuation byte (10xxxxxx).
    std::size_t characters = 0;
    std::size_t cut = valid.size();  // where the last character kept before the ellipsis ends
    for (std::size_t i = 0; i < valid.size(); ++i) {
        if ((static_cast<unsigned char>(valid[i]) & 0xC0) == 0x80) continue;
        if (characters == limit - 1) cut = i;
        if (++characters > limit) return valid.substr(0, cut) + "\u2026";
    }
    return valid;
}

}  // namespace corvella::platform
