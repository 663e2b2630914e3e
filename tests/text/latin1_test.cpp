/*
 * Checks the Latin-1 helpers: NarrowText keeps the low byte of each UTF-16 unit, WidenText turns
 * bytes into units up to a zero byte or a limit, and WidenAll keeps zero bytes.
 */
#include "text/latin1.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mqttdrv {
namespace {

TEST(Latin1Test, NarrowsEachUnitToItsLowByte) {
    struct Case {
        std::string name;
        std::u16string wide;
        std::string narrow;
    };
    // The low byte, worked through: U+20AC gives 0xAC, U+013A gives 0x3A (':') and U+012B gives
    // 0x2B ('+'). A surrogate pair narrows unit by unit, so 0xD83D and 0xDE00 give 0x3D and 0x00.
    const std::vector<Case> cases = {
        {"ASCII", u"plant/temp", "plant/temp"},
        {"Latin-1", u"caf\u00E9\u00FF", "caf\xE9\xFF"},
        {"wide keeps the low byte", u"\u20AC\u013A\u012B", "\xAC:+"},
        {"U+0100 becomes a zero byte", u"a\u0100b", std::string("a\0b", 3)},
        {"surrogate pair", u"\U0001F600", std::string("\x3D\x00", 2)},
        {"empty", u"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(NarrowText(c.wide), c.narrow);
    }
}

TEST(Latin1Test, WidensEachByteUpToAZeroByteOrTheLimit) {
    struct Case {
        std::string name;
        std::string narrow;
        std::size_t limit;
        std::u16string wide;
    };
    const std::vector<Case> cases = {
        {"Latin-1", "caf\xE9\xFF", 10, u"caf\u00E9\u00FF"},
        {"stops at a zero byte", std::string("ab\0cd", 5), 10, u"ab"},
        {"stops at the limit", "abcdef", 3, u"abc"},
        {"limit zero", "abc", 0, u""},
        {"limit beyond the text", "abc", 1023, u"abc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(WidenText(c.narrow, c.limit), c.wide);
    }
    // Unlike WidenText, WidenAll carries on through the zero byte and what follows it.
    EXPECT_EQ(WidenAll(std::string("ab\0cd", 5)), std::u16string(u"ab\0cd", 5));
}

TEST(Latin1Test, EveryByteSurvivesTheRoundTrip) {
    std::string all;
    // Byte 0 is left out because WidenText would stop at it.
    for (int b = 1; b < 256; ++b) all.push_back(static_cast<char>(b));
    EXPECT_EQ(NarrowText(WidenText(all, all.size())), all);
}

}  // namespace
}  // namespace mqttdrv
