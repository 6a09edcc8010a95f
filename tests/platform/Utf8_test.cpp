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
