#include "text/utf8.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace mqttdrv {
namespace {

// One table for both decoders: the strict one refuses every ill-formed input; the lenient one
// puts U+FFFD for each byte that starts no well-formed sequence and carries on after it.
struct DecodeCase {
    std::string name;
    std::string utf8;
    std::optional<std::u16string> strict;  // nothing: refused
    std::u16string lenient;
};

const std::vector<DecodeCase>& DecodeCases() {
    static const std::vector<DecodeCase> cases = {
        {"empty", "", u"", u""},
        {"ASCII", "plant/temp", u"plant/temp", u"plant/temp"},
        {"zero byte kept", std::string("a\0b", 3), std::u16string(u"a\0b", 3),
         std::u16string(u"a\0b", 3)},
        {"two bytes, lowest", "\xC2\x80", u"\u0080", u"\u0080"},
        {"two bytes",
         "temp\xC2\xB0"
         "C",
         u"temp\u00B0C", u"temp\u00B0C"},
        {"three bytes, lowest", "\xE0\xA0\x80", u"\u0800", u"\u0800"},
        {"three bytes", "Preis\xE2\x82\xAC", u"Preis\u20AC", u"Preis\u20AC"},
        {"last before the surrogates", "\xED\x9F\xBF", u"\uD7FF", u"\uD7FF"},
        {"first after the surrogates", "\xEE\x80\x80", u"\uE000", u"\uE000"},
        {"U+FFFF", "\xEF\xBF\xBF", u"\uFFFF", u"\uFFFF"},
        {"four bytes, lowest", "\xF0\x90\x80\x80", u"\U00010000", u"\U00010000"},
        {"U+10FFFF", "\xF4\x8F\xBF\xBF", u"\U0010FFFF", u"\U0010FFFF"},
        // Overlong forms: a code point in more bytes than it needs.
        {"overlong slash, two bytes", "\xC0\xAF", std::nullopt, u"\uFFFD\uFFFD"},
        {"overlong U+007F", "\xC1\xBF", std::nullopt, u"\uFFFD\uFFFD"},
        {"overlong U+07FF, three bytes", "\xE0\x9F\xBF", std::nullopt, u"\uFFFD\uFFFD\uFFFD"},
        {"overlong U+FFFF, four bytes", "\xF0\x8F\xBF\xBF", std::nullopt,
         u"\uFFFD\uFFFD\uFFFD\uFFFD"},
        // Surrogates have no UTF-8 form, alone or paired.
        {"high surrogate", "\xED\xA0\x80", std::nullopt, u"\uFFFD\uFFFD\uFFFD"},
        {"low surrogate", "\xED\xBF\xBF", std::nullopt, u"\uFFFD\uFFFD\uFFFD"},
        {"surrogate pair encoded", "\xED\xA0\xBD\xED\xB8\x80", std::nullopt,
         u"\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD"},
        // Beyond U+10FFFF.
        {"U+110000", "\xF4\x90\x80\x80", std::nullopt, u"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"five-byte lead", "\xF8\x88\x80\x80\x80", std::nullopt, u"\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"0xFF", "a\xFF", std::nullopt, u"a\uFFFD"},
        // Cut short: at the end of the text, or by a byte that continues nothing. The lenient
        // form gives one U+FFFD for the whole cut sequence, as Unicode recommends.
        {"two-byte lead at the end", "a\xC3", std::nullopt, u"a\uFFFD"},
        {"three bytes cut after two", "\xE2\x82", std::nullopt, u"\uFFFD"},
        {"four bytes cut after three", "\xF0\x9F\x98", std::nullopt, u"\uFFFD"},
        {"cut by ASCII", "\xE2\x82x", std::nullopt, u"\uFFFDx"},
        {"stray continuation byte", "a\x80z", std::nullopt, u"a\uFFFDz"},
        {"well-formed after a bad byte", "\x80\xE2\x82\xAC", std::nullopt, u"\uFFFD\u20AC"},
    };
    return cases;
}

TEST(Utf8Test, DecodesWellFormedTextAndRefusesOrReplacesTheRest) {
    for (const DecodeCase& c : DecodeCases()) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Utf8ToWide(c.utf8), c.strict);
        EXPECT_EQ(Utf8ToWideLenient(c.utf8), c.lenient);
    }
}

TEST(Utf8Test, MultiByteUtf8IsToldFromAsciiAndLatin1) {
    EXPECT_TRUE(
        IsMultiByteUtf8("23\xC2\xB0"
                        "C"));
    EXPECT_TRUE(IsMultiByteUtf8("\xF0\x9F\x98\x80"));
    EXPECT_FALSE(IsMultiByteUtf8("23 C"));  // ASCII reads the same either way
    EXPECT_FALSE(
        IsMultiByteUtf8("23\xB0"
                        "C"));  // Latin-1
    EXPECT_FALSE(IsMultiByteUtf8(""));
}

TEST(Utf8Test, WellFormedTextSurvivesTheRoundTrip) {
    for (const DecodeCase& c : DecodeCases()) {
        if (!c.strict) continue;
        SCOPED_TRACE(c.name);
        EXPECT_EQ(WideToUtf8(*c.strict), c.utf8);
        EXPECT_EQ(WideToUtf8Strict(*c.strict), c.utf8);
    }
}

TEST(Utf8Test, UnpairedSurrogatesAreReplacedOrRefusedWhenEncoding) {
    struct Case {
        std::string name;
        std::u16string wide;
        std::string lenient;
    };
    const std::vector<Case> cases = {
        {"lone high", u"a\xD83D", "a\xEF\xBF\xBD"},
        {"lone low", std::u16string(1, u'\xDE00') + u"b",
         "\xEF\xBF\xBD"
         "b"},
        {"low before high", std::u16string(u"\xDE00\xD83D", 2), "\xEF\xBF\xBD\xEF\xBF\xBD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(WideToUtf8(c.wide), c.lenient);
        EXPECT_EQ(WideToUtf8Strict(c.wide), std::nullopt);
    }
}

}  // namespace
}  // namespace mqttdrv
