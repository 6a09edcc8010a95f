#include "settings/StringsTable.h"

#include <optional>

namespace corvella {

namespace {

// Stands for a byte sequence that is not a character of the input's encoding.
constexpr char32_t kInvalid = 0xFFFFFFFF;

bool isSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }
bool isHighSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool isLowSurrogate(char32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Strict UTF-8 (RFC 3629): overlong forms, surrogates and values past U+10FFFF are invalid; each
// byte of a bad sequence becomes one kInvalid.
std::u32string decodeUtf8(std::string_view s) {
    std::u32string out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        const auto b0 = static_cast<unsigned char>(s[i]);
        if (b0 < 0x80) {
            out.push_back(b0);
            ++i;
            continue;
        }
        int len = 0;
        char32_t c = 0;
        char32_t min = 0;
        if (b0 >= 0xC2 && b0 <= 0xDF) {
            len = 2;
            c = b0 & 0x1F;
            min = 0x80;
        } else if (b0 >= 0xE0 && b0 <= 0xEF) {
            len = 3;
            c = b0 & 0x0F;
            min = 0x800;
        } else if (b0 >= 0xF0 && b0 <= 0xF4) {
            len = 4;
            c = b0 & 0x07;
            min = 0x10000;
        }
        bool ok = len > 0 && i + static_cast<std::size_t>(len) <= s.size();
        for (int k = 1; ok && k < len; ++k) {
            const auto b = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
            if ((b & 0xC0) != 0x80) ok = false;
            c = (c << 6) | (b & 0x3F);
        }
        if (ok && (c < min || c > 0x10FFFF || isSurrogate(c))) ok = false;
        if (ok) {
            out.push_back(c);
            i += static_cast<std::size_t>(len);
        } else {
            out.push_back(kInvalid);
            ++i;
        }
    }
    return out;
}

// UTF-16 (RFC 2781) after its byte-order mark. An unpaired surrogate or a trailing odd byte is
// invalid.
std::u32string decodeUtf16(std::string_view s, bool bigEndian) {
    std::u32string out;
    out.reserve(s.size() / 2);
    auto unit = [&](std::size_t i) -> char32_t {
        const auto a = static_cast<unsigned char>(s[i]);
        const auto b = static_cast<unsigned char>(s[i + 1]);
        return bigEndian ? static_cast<char32_t>((a << 8) | b) : static_cast<char32_t>((b << 8) | a);
    };
    std::size_t i = 0;
    while (i + 1 < s.size()) {
        const char32_t u = unit(i);
        i += 2;
        if (isHighSurrogate(u) && i + 1 < s.size() && isLowSurrogate(unit(i))) {
            out.push_back(0x10000 + ((u - 0xD800) << 10) + (unit(i) - 0xDC00));
            i += 2;
        } else {
            out.push_back(isSurrogate(u) ? kInvalid : u);
        }
    }
    if (i < s.size()) out.push_back(kInvalid);
    return out;
}

std::u32string decode(std::string_view bytes) {
    auto starts = [&](std::string_view prefix) { return bytes.substr(0, prefix.size()) == prefix; };
    if (starts("\xEF\xBB\xBF")) return decodeUtf8(bytes.substr(3));
    if (starts("\xFF\xFE")) return decodeUtf16(bytes.substr(2), false);
    if (starts("\xFE\xFF")) return decodeUtf16(bytes.substr(2), true);
    return decodeUtf8(bytes);
}

void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

bool isSpace(char32_t c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v' || c == 0xFEFF;
}
bool isLineBreak(char32_t c) { return c == '\n' || c == '\r'; }

// The characters an unquoted word may hold (the property-list old-style grammar).
bool isWordChar(char32_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$' ||
           c == '+' || c == '/' || c == ':' || c == '.' || c == '-';
}

std::optional<char32_t> hexValue(char32_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return std::nullopt;
}

enum class Kind { Text, Equals, Semicolon, Other, Unterminated, End };

struct Token {
    Kind kind = Kind::End;
    std::string text;         // Text: the decoded key or value
    bool bad = false;         // Text: held something unreadable; the entry must be dropped
    bool spansLines = false;  // Text: a quoted text with a raw line break inside
    bool startsLine = false;  // only blanks and comments between the previous line break and here
};

class Lexer {
public:
    explicit Lexer(std::u32string text) : s_(std::move(text)) {}

    Token next() {
        bool lineBreak = pos_ == 0;
        skipBlanks(lineBreak);
        Token t;
        t.startsLine = lineBreak;
        if (pos_ >= s_.size()) return t;
        const char32_t c = s_[pos_];
        if (c == '"') {
            ++pos_;
            quoted(t);
        } else if (c == '=') {
            ++pos_;
            t.kind = Kind::Equals;
        } else if (c == ';') {
            ++pos_;
            t.kind = Kind::Semicolon;
        } else if (isWordChar(c)) {
            t.kind = Kind::Text;
            while (pos_ < s_.size() && isWordChar(s_[pos_]) && !commentAhead()) appendUtf8(t.text, s_[pos_++]);
        } else {
            ++pos_;
            t.kind = Kind::Other;
        }
        return t;
    }

private:
    bool commentAhead() const {
        return s_[pos_] == '/' && pos_ + 1 < s_.size() && (s_[pos_ + 1] == '/' || s_[pos_ + 1] == '*');
    }

    void skipBlanks(bool& lineBreak) {
        while (pos_ < s_.size()) {
            if (isSpace(s_[pos_])) {
                lineBreak = lineBreak || isLineBreak(s_[pos_]);
                ++pos_;
            } else if (commentAhead() && s_[pos_ + 1] == '/') {
                while (pos_ < s_.size() && !isLineBreak(s_[pos_])) ++pos_;
            } else if (commentAhead()) {
                // An unclosed block comment runs to the end of the text.
                const auto close = s_.find(U"*/", pos_ + 2);
                const auto end = close == std::u32string::npos ? s_.size() : close + 2;
                for (; pos_ < end; ++pos_) lineBreak = lineBreak || isLineBreak(s_[pos_]);
            } else {
                return;
            }
        }
    }

    // Reads the rest of a quoted text after its opening quote. A bad escape or character marks
    // the token bad but reading goes on to the closing quote, so that the next entry is read in
    // step with the quotes.
    void quoted(Token& t) {
        t.kind = Kind::Text;
        while (pos_ < s_.size()) {
            const char32_t c = s_[pos_++];
            if (c == '"') return;
            if (c == '\\') {
                escape(t);
            } else if (c == kInvalid || c == 0) {
                t.bad = true;
            } else {
                t.spansLines = t.spansLines || isLineBreak(c);
                appendUtf8(t.text, c);
            }
        }
        t.kind = Kind::Unterminated;
    }

    // Four hex digits after \u, or nullopt (reading stops before the first non-digit).
    std::optional<char32_t> hex4() {
        char32_t v = 0;
        for (int k = 0; k < 4; ++k) {
            if (pos_ >= s_.size()) return std::nullopt;
            const auto d = hexValue(s_[pos_]);
            if (!d) return std::nullopt;
            v = (v << 4) | *d;
            ++pos_;
        }
        return v;
    }

    void escape(Token& t) {
        if (pos_ >= s_.size()) return;  // the text is unterminated; quoted() says so
        const char32_t e = s_[pos_++];
        char32_t out = e;
        switch (e) {
            case 'n': out = '\n'; break;
            case 't': out = '\t'; break;
            case 'r': out = '\r'; break;
            case 'b': out = '\b'; break;
            case 'f': out = '\f'; break;
            case 'v': out = '\v'; break;
            case 'a': out = '\a'; break;
            case 'u':
            case 'U': {
                const auto unit = hex4();
                if (!unit) {
                    t.bad = true;
                    return;
                }
                out = *unit;
                if (isHighSurrogate(out)) {
                    // The low half must follow at once as its own \u escape.
                    std::optional<char32_t> low;
                    if (pos_ + 1 < s_.size() && s_[pos_] == '\\' && (s_[pos_ + 1] == 'u' || s_[pos_ + 1] == 'U')) {
                        pos_ += 2;
                        low = hex4();
                    }
                    if (!low || !isLowSurrogate(*low)) {
                        t.bad = true;
                        return;
                    }
                    out = 0x10000 + ((out - 0xD800) << 10) + (*low - 0xDC00);
                } else if (isLowSurrogate(out)) {
                    t.bad = true;
                    return;
                }
                break;
            }
            default:
                if (e >= '0' && e <= '7') {
                    out = e - '0';
                    for (int k = 0; k < 2 && pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '7'; ++k) {
                        out = out * 8 + (s_[pos_++] - '0');
                    }
                    // Octal escapes above 0x7F name bytes of a legacy encoding, not characters.
                    if (out > 0x7F) {
                        t.bad = true;
                        return;
                    }
                }
                break;
        }
        if (out == 0 || out == kInvalid) {
            t.bad = true;
            return;
        }
        t.spansLines = t.spansLines || (isLineBreak(out) && (e == '\n' || e == '\r'));
        appendUtf8(t.text, out);
    }

    std::u32string s_;
    std::size_t pos_ = 0;
};

}  // namespace

StringsTable parseStringsTable(std::string_view bytes) {
    StringsTable table;
    Lexer lexer(decode(bytes));
    std::optional<Token> pending;
    auto next = [&] {
        if (pending) {
            Token t = std::move(*pending);
            pending.reset();
            return t;
        }
        return lexer.next();
    };

    for (;;) {
        Token key = next();
        if (key.kind == Kind::End) return table;

        // key = value ;   or   key ;
        Token failed;
        bool spansLines = key.spansLines;
        if (key.kind == Kind::Text) {
            Token t = next();
            if (t.kind == Kind::Semicolon) {
                if (key.bad) {
                    ++table.skipped;
                } else {
                    table.entries.insert_or_assign(key.text, key.text);
                }
                continue;
            }
            if (t.kind == Kind::Equals) {
                Token value = next();
                spansLines = spansLines || value.spansLines;
                if (value.kind == Kind::Text) {
                    t = next();
                    if (t.kind == Kind::Semicolon) {
                        if (key.bad || value.bad) {
                            ++table.skipped;
                        } else {
                            table.entries.insert_or_assign(std::move(key.text), std::move(value.text));
                        }
                        continue;
                    }
                    failed = std::move(t);
                } else {
                    failed = std::move(value);
                }
            } else {
                failed = std::move(t);
            }
        } else {
            failed = std::move(key);
            failed.startsLine = false;  // the failing token is the entry's first: no progress
        }

        ++table.skipped;
        // After a quote left open, or a broken entry whose quoted text ran across lines, it is no
        // longer clear which quotes open and which close: whatever follows could be read out of
        // step, so nothing more is read.
        if (failed.kind == Kind::Unterminated || spansLines) return table;
        // Otherwise resume at the next entry: a text that begins a line, or what follows the next ';'.
        for (;;) {
            if (failed.kind == Kind::End) return table;
            if (failed.kind == Kind::Semicolon) break;
            if (failed.kind == Kind::Unterminated || failed.spansLines) return table;
            if (failed.kind == Kind::Text && failed.startsLine) {
                pending = std::move(failed);
                break;
            }
            failed = next();
        }
    }
}

}  // namespace corvella
