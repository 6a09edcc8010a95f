// String-table reader: any bytes give entries of clean UTF-8 text, and whatever it gives back,
// written out again in UTF-8 or UTF-16, reads back the same and whole.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "settings/StringsTable.h"

namespace {

// Decodes strict UTF-8 into code points; false on any bad sequence or a NUL.
bool codePoints(std::string_view s, std::u32string& out) {
    for (std::size_t i = 0; i < s.size();) {
        const auto b0 = static_cast<unsigned char>(s[i]);
        // C0, C1 and F5 upwards never begin valid UTF-8, and 80 to BF only continue a sequence;
        // all of these give length 0.
        const int len = b0 < 0x80                  ? 1
                        : b0 >= 0xC2 && b0 <= 0xDF ? 2
                        : b0 >= 0xE0 && b0 <= 0xEF ? 3
                        : b0 >= 0xF0 && b0 <= 0xF4 ? 4
                                                   : 0;
        if (len == 0 || i + static_cast<std::size_t>(len) > s.size()) return false;
        // Keeps the payload bits of the lead byte: the mask is 1F for two bytes, 0F for three and
        // 07 for four.
        char32_t c = len == 1 ? b0 : b0 & (0x7F >> len);
        for (int k = 1; k < len; ++k) {
            const auto b = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
            if ((b & 0xC0) != 0x80) return false;
            c = (c << 6) | (b & 0x3F);
        }
        const char32_t min[] = {0, 0, 0x80, 0x800, 0x10000};
        // The minimum for each length refuses overlong forms: E0 80 AF decodes to 2F, below 0x800.
        // Surrogates are refused as well, since they are not characters by themselves.
        if (c == 0 || c < min[len] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
        out.push_back(c);
        i += static_cast<std::size_t>(len);
    }
    return true;
}

// Writes a string as a quoted literal, escaping quotes, backslashes and newlines; other characters
// go out as they are.
std::string quoted(std::string_view s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        if (c == '\n') {
            out += "\\n";
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string toUtf16le(std::string_view utf8) {
    std::u32string cps;
    if (!codePoints(utf8, cps)) std::abort();
    // The little-endian byte order mark.
    std::string out = "\xFF\xFE";
    auto unit = [&](char32_t u) {
        out += static_cast<char>(u & 0xFF);
        out += static_cast<char>(u >> 8);
    };
    for (char32_t c : cps) {
        if (c >= 0x10000) {
            // Code points above FFFF take a surrogate pair: 1F600 less 10000 is F600, which splits
            // into D83D and DE00, written as 3D D8 00 DE.
            unit(0xD800 + ((c - 0x10000) >> 10));
            unit(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            unit(c);
        }
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto table = corvella::parseStringsTable(std::string_view(reinterpret_cast<const char*>(data), size));
    std::string written = "/* written back */\n";
    for (const auto& [key, value] : table.entries) {
        std::u32string scratch;
        // Only the verdict counts here; the decoded text in `scratch` is not used.
        if (!codePoints(key, scratch) || !codePoints(value, scratch)) std::abort();
        written += quoted(key) + " = " + quoted(value) + ";\n";
    }
    for (const std::string& again : {written, toUtf16le(written)}) {
        const auto reread = corvella::parseStringsTable(again);
        // The entries alone could match although something was passed over, so the skipped count
        // must be zero too.
        if (reread.skipped != 0 || reread.entries != table.entries) std::abort();
    }
    return 0;
}
