#include <gtest/gtest.h>

#include <map>

#include "settings/StringsTable.h"

using namespace corvella;
using Entries = std::map<std::string, std::string, std::less<>>;

namespace {

// The text as UTF-16 with a byte-order mark.
std::string utf16(std::u16string_view text, bool bigEndian) {
    // The mark comes before the text and tells the two byte orders apart: FE FF announces high
    // byte first, FF FE low byte first.
    std::string out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (char16_t u : text) {
        const char hi = static_cast<char>(u >> 8);
        const char lo = static_cast<char>(u & 0xFF);
        // The braces build a two-character string from the bytes themselves, so a zero byte stays
        // in: the letter a is 00 61 in big-endian order. Going through a C string would stop at
        // that zero.
        out += bigEndian ? std::string{hi, lo} : std::string{lo, hi};
    }
    return out;
}

}  // namespace

TEST(StringsTable, ReadsEntriesCommentsAndEscapes) {
    const auto table = parseStringsTable("/* Thermal words\n   (the status bar) */\n"
                                         "\"thermal_hot\" = \"Hot\";   // trailing comment\n"
                                         "\"quote\"=\"say \\\"hi\\\" \\\\ done\";\n"
                                         "\"lines\" = \"one\\ntwo\\tthree\";\n"
                                         "  \"bmp\" = \"\\u00e9\\U4E2D\";\n"
                                         "\"astral\" = \"\\uD83D\\uDEE1\\uFE0F\";\n"
                                         "\"octal\" = \"\\101\\12\";\n"
                                         "\"raw\" = \"日本語 ✓\";\n"
                                         "/* between */ \"multi\" /* inside */ = \n \"a\nb\" ;\n"
                                         "unquoted = word.with/chars-1;\n"
                                         "\"self\";\n"
                                         "\"twice\" = \"first\"; \"twice\" = \"second\";\n"
                                         "\"\" = \"empty key\";\n"
                                         "\"url\" = \"http://example.org/x\"; // the // inside quotes is text\n"
                                         "\"last\" = \"no newline at end\";");
    const Entries expected = {
        {"thermal_hot", "Hot"},
        {"quote", "say \"hi\" \\ done"},
        {"lines", "one\ntwo\tthree"},
        {"bmp", "é中"},
        {"astral", "\xF0\x9F\x9B\xA1\xEF\xB8\x8F"},
        {"octal", "A\n"},
        {"raw", "日本語 ✓"},
        {"multi", "a\nb"},
        {"unquoted", "word.with/chars-1"},
        {"self", "self"},
        {"twice", "second"},
        {"", "empty key"},
        {"url", "http://example.org/x"},
        {"last", "no newline at end"},
    };
    EXPECT_EQ(table.entries, expected);
    EXPECT_EQ(table.skipped, 0u);
}

TEST(StringsTable, ReadsUtf8AndUtf16WithByteOrderMarks) {
    // The shield lies beyond U+FFFF, so this literal holds it as two UTF-16 units that the parser
    // has to join again.
    const std::u16string text = u"/* c */\n\"thermal_normal\" = \"正常\";\n\"shield\" = \"\U0001F6E1\";\n";
    const Entries expected = {{"thermal_normal", "正常"}, {"shield", "\xF0\x9F\x9B\xA1"}};
    // The same table in three encodings, UTF-8, little-endian and big-endian UTF-16, must give the
    // same UTF-8 entries, and the mark must not end up in them.
    for (const std::string& bytes :
         {std::string("\xEF\xBB\xBF/* c */\n\"thermal_normal\" = \"正常\";\n\"shield\" = \"\xF0\x9F\x9B\xA1\";\n"),
          utf16(text, false), utf16(text, true)}) {
        const auto table = parseStringsTable(bytes);
        EXPECT_EQ(table.entries, expected);
        EXPECT_EQ(table.skipped, 0u);
    }
}

// Whatever cannot be read is left out whole, and reading picks up again at the next entry where the
// quotes are still in step; nothing half-read ever comes out.
TEST(StringsTable, SkipsWhatItCannotReadAndKeepsTheRest) {
    struct Case {
        const char* what;
        std::string text;
        Entries expected;
    };
    // Little-endian puts the final semicolon down as 3B 00, so dropping one byte leaves half a
    // unit. The second entry then has no terminator, and only the first is expected.
    std::string truncatedUtf16 = utf16(u"\"a\" = \"1\";\n\"b\" = \"2\";", false);
    truncatedUtf16.pop_back();
    // Kept as an array because its size is needed: the text contains a NUL, and a string built
    // from a bare pointer would end there. The case below takes sizeof less one, which leaves out
    // only the literal's own terminator.
    const char rawNul[] = "\"a\" = \"x\0y\";\n\"b\" = \"2\";";
    const Case cases[] = {
        {"missing ';' before the next line", "\"a\" = \"1\"\n\"b\" = \"2\";", {{"b", "2"}}},
        {"missing '=' ", "\"a\" \"1\";\n\"b\" = \"2\";", {{"b", "2"}}},
        {"doubled '='", "\"a\" = = \"1\"; \"b\" = \"2\";", {{"b", "2"}}},
        {"stray words", "junk junk\n\"b\" = \"2\";", {{"b", "2"}}},
        {"stray characters", "#! {}\n\"b\" = \"2\";", {{"b", "2"}}},
        {"short \\u", "\"a\" = \"x\\u12G4\";\n\"b\" = \"2\";", {{"b", "2"}}},
        {"lone high surrogate", "\"a\" = \"\\uD83Dx\";\n\"b\" = \"2\";", {{"b", "2"}}},
        {"high surrogate then non-low", "\"a\" = \"\\uD83D\\u0041\";\n\"b\" = \"2\";", {{"b", "2"}}},
        {"lone low surrogate", "\"a\" = \"\\uDE00\";\n\"b\" = \"2\";", {{"b", "2"}}},
        {"escaped NUL", "\"a\" = \"x\\u0000y\";\n\"b\" = \"2\";", {{"b", "2"}}},
        {"raw NUL", std::string(rawNul, sizeof rawNul - 1), {{"b", "2"}}},
        {"broken UTF-8 in a value", "\"a\" = \"\xC3\x28\";\n\"b\" = \"2\";", {{"b", "2"}}},
        {"overlong UTF-8 in a key", "\"\xC0\xAF\" = \"1\";\n\"b\" = \"2\";", {{"b", "2"}}},
        {"octal beyond ASCII", "\"a\" = \"\\351\";\n\"b\" = \"2\";", {{"b", "2"}}},
        {"cut inside a value", "\"a\" = \"1\";\n\"b\" = \"tw", {{"a", "1"}}},
        {"cut after a value", "\"a\" = \"1\";\n\"b\" = \"2\"", {{"a", "1"}}},
        {"cut after '='", "\"a\" = \"1\";\n\"b\" =", {{"a", "1"}}},
        {"cut inside an escape", "\"a\" = \"1\";\n\"b\" = \"\\u00", {{"a", "1"}}},
        {"cut UTF-16", truncatedUtf16, {{"a", "1"}}},
        // The quote left open swallows the next line; what follows is out of step and is not read.
        {"quote left open", "\"a\" = \"1\";\n\"b\" = \"2;\n\"c\" = \"3\";\n\"d\" = \"4\";\n", {{"a", "1"}}},
        // A broken entry whose text ran across lines may have taken the quotes out of step too.
        {"broken entry after a text across lines", "\"z\" = \"0\";\n\"a\" = \"1;\n\" x;\n\"c\" = \"3\";", {{"z", "0"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto table = parseStringsTable(c.text);
        EXPECT_EQ(table.entries, c.expected);
        // Asks only that something was skipped, since the exact count depends on how the parser
        // divides up the damage.
        EXPECT_GT(table.skipped, 0u);
    }
}

TEST(StringsTable, EmptyAndCommentOnlyTablesHaveNoEntries) {
    for (const char* text :
         {"", "   \n\t", "// only a comment", "/* unclosed comment \"a\" = \"1\";", "\xEF\xBB\xBF"}) {
        const auto table = parseStringsTable(text);
        EXPECT_TRUE(table.entries.empty()) << text;
        EXPECT_EQ(table.skipped, 0u) << text;
    }
}
