#include <gtest/gtest.h>

#include "platform/Utf8.h"

using corvella::platform::validUtf8;

// One U+FFFD per maximal subpart of an ill-formed sequence (the Unicode Standard's recommended
// practice, its examples from table 3-8 among the cases); well-formed text passes unchanged.
TEST(ValidUtf8, ReplacesEachMaximalSubpart) {
    const std::string R = "\uFFFD";
    struct Case {
        const char* name;
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"ascii", "plain text", "plain text"},
        {"every length", "\u00e9 \u20ac \U0001F6E1", "\u00e9 \u20ac \U0001F6E1"},
        {"latin-1 byte", "caf\xe9", "caf" + R},
        {"lone continuation", "\x80x", R + "x"},
        {"overlong slash", "\xc0\xaf", R + R},
        {"surrogate", "\xed\xa0\x80", R + R + R},
        {"above U+10FFFF", "\xf4\x90\x80\x80", R + R + R + R},
        {"truncated three-byte at end", "a\xe2\x82", "a" + R},
        {"truncated four-byte then ascii", "\xf0\x9f\x98x", R + "x"},
        {"table 3-8", "\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
         "a" + R + R + R + "b" + R + "c" + R + R + "d"},
        {"nul is text", std::string("a\0b", 3), std::string("a\0b", 3)},
        {"empty", "", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(validUtf8(c.in), c.out) << c.name;
}

// Texts handed to other programs stop at a number of characters, never inside one, and say they
// were cut.
TEST(Elided, CutsAtACharacterAndEndsInAnEllipsis) {
    using corvella::platform::elided;
    const std::string E = "\u2026";
    struct Case {
        const char* name;
        std::string in;
        std::size_t limit;
        std::string out;
    };
    const Case cases[] = {
        {"short enough", "Normal", 6, "Normal"},
        {"one too many", "Normal!", 6, "Norma" + E},
        {"characters, not bytes", "\u00e9\u00e9\u00e9\u00e9", 3, "\u00e9\u00e9" + E},
        {"a four-byte character kept whole", "ab\U0001F6E1\U0001F6E1c", 4, "ab\U0001F6E1" + E},
        {"a cut right after a wide character", "\u6e29\u5ea6\u8a08\u6e29\u5ea6", 4, "\u6e29\u5ea6\u8a08" + E},
        {"ill-formed bytes made valid first", "ab\xff\xff", 3, "ab" + E},
        {"limit one", "abc", 1, E},
        {"limit zero", "abc", 0, ""},
        {"empty", "", 5, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(elided(c.in, c.limit), c.out) << c.name;
    // The default limit: 128 characters, the 128th the ellipsis.
    const std::string longName(1000, 'x');
    EXPECT_EQ(elided(longName), std::string(127, 'x') + E);
    EXPECT_EQ(elided(std::string(128, 'x')), std::string(128, 'x'));
}
