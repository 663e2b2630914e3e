// The worksheet entry points write into host buffers; every case checks that nothing beyond what
// the result needs is written, with guard units after the text.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "mqtt_driver/udrv.h"
#include "support/udrv_text.h"
#include "support/wide_text.h"

namespace {

constexpr char16_t kGuard = 0xBEEF;
constexpr std::size_t kGuardUnits = 8;

// A zero-terminated host text followed by guard units.
std::vector<char16_t> HostBuffer(const std::u16string& text) {
    std::vector<char16_t> buffer(text.begin(), text.end());
    buffer.push_back(u'\0');
    buffer.insert(buffer.end(), kGuardUnits, kGuard);
    return buffer;
}

std::string Trace(const std::u16string& text) { return testsupport::U8(text.substr(0, 40)); }

enum class Entry { Header, Address, AddressLegacy };

int32_t Validate(Entry entry, char16_t* text) {
    switch (entry) {
        case Entry::Header:
            return UDrvValidHeaderW(text);
        case Entry::Address:
            return UDrvValidAddressExW(text);
        case Entry::AddressLegacy:
            return UDrvValidAddressW(123, text);
    }
    return -1;
}

TEST(ValidationEntryPointsTest, ValidatesAndNormalisesInPlace) {
    struct Case {
        Entry entry;
        std::u16string text;
        int32_t code;
        std::u16string after;  // what the buffer holds up to its (possibly new) terminator
    };
    const auto H = Entry::Header;
    const auto A = Entry::Address;
    const auto L = Entry::AddressLegacy;
    const std::u16string longText = std::u16string(2000, u'a') + u"|hex";
    const std::vector<Case> cases = {
        {A, u"temp|str", 0, u"temp|STR"},
        {A, u"raw|Hex", 0, u"raw|HEX"},
        {A, u"|hex", 0, u"|HEX"},
        {A, u"a|STRx", 0, u"a|STRx"},
        {A, u"temp|utf8", 0, u"temp|UTF8"},
        {A, u"|Utf8", 0, u"|UTF8"},
        {A, u"a|utf8x", 0, u"a|utf8x"},
        {A, u"a|utf-8", 0, u"a|utf-8"},
        {A, u"°C|utf8", 0, u"°C|UTF8"},
        {H, u"dev|utf8", 0, u"dev|UTF8"},
        {L, u"temp|uTf8", 0, u"temp|UTF8"},
        {A, u"Temp/Line1", 0, u"Temp/Line1"},
        {A, u"abc", 0, u"abc"},
        {A, u"", 0, u""},
        {A, u" /a//b/ ", 0, u" /a//b/ "},
        {A, std::u16string(1000, u':'), 0, std::u16string(1000, u':')},
        {A, u"sensors/+/temp", 8, u"sensors/+/temp"},
        {A, u"a#", 8, u"a#"},
        {A, u"#", 8, u"#"},
        // Characters beyond ASCII come back as typed: U+012B is no '+', U+20AC stays a euro sign
        // and U+0100 cuts nothing short. Only the suffix changes, and the length is cut to 1023.
        {A, u"x\u012B|str", 0, u"x\u012B|STR"},
        {A, u"temp\u20AC|str", 0, u"temp\u20AC|STR"},
        {A, u"ab\u0100cd|hex", 0, u"ab\u0100cd|HEX"},
        {A, u"\U0001F600|hex", 0, u"\U0001F600|HEX"},
        {A, longText, 0, std::u16string(1023, u'a')},
        // The suffix is upper-cased on the text as typed, and the text then cut to 1023.
        {A, std::u16string(1019, u'c') + u"|str", 0, std::u16string(1019, u'c') + u"|STR"},
        {A, std::u16string(1020, u'c') + u"|str", 0, std::u16string(1020, u'c') + u"|ST"},
        {A, std::u16string(1023, u'c') + u"|hex", 0, std::u16string(1023, u'c')},
        {A, std::u16string(1018, u'c') + u"|utf8", 0, std::u16string(1018, u'c') + u"|UTF8"},
        {A, std::u16string(1020, u'c') + u"|utf8", 0, std::u16string(1020, u'c') + u"|UT"},
        {H, u"plant/line1/", 0, u"plant/line1/"},
        {H, u"dev|hex", 0, u"dev|HEX"},
        {H, u"site/#", 9, u"site/#"},
        {H, u"+", 9, u"+"},
        {H, u"ab", 0, u"ab"},
        {L, u"temp|str", 0, u"temp|STR"},
        {L, u"a/+", 8, u"a/+"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Trace(c.text));
        std::vector<char16_t> buffer = HostBuffer(c.text);
        // Everything after the new terminator must be what was there before.
        std::vector<char16_t> expected = buffer;
        ASSERT_LE(c.after.size(), c.text.size());
        std::copy(c.after.begin(), c.after.end(), expected.begin());
        expected[c.after.size()] = u'\0';

        EXPECT_EQ(Validate(c.entry, buffer.data()), c.code);
        EXPECT_EQ(buffer, expected);
    }
    EXPECT_EQ(UDrvValidHeaderW(nullptr), 0);
    EXPECT_EQ(UDrvValidAddressExW(nullptr), 0);
    EXPECT_EQ(UDrvValidAddressW(0, nullptr), 0);
}

TEST(ValidationEntryPointsTest, SplitsItemReferences) {
    struct Case {
        std::u16string stationA, referenceA, stationB, referenceB;
        int32_t result;
        std::optional<std::u16string> header;  // nullopt: header buffer untouched
        std::u16string address;
    };
    const std::u16string longHeader(3000, u'h');
    const std::u16string longAddress(3000, u't');
    const std::vector<Case> cases = {
        {u"s", u"h1:t1", u"s", u"h1:t1:x", 1, u"h1", u"t1:x"},
        {u"s", u"h1:a", u"s", u"h2:a", 0, u"h2", u"a"},
        {u"s", u"h1:a", u"S", u"h1:a", 0, u"h1", u"a"},
        {u"s", u"t1", u"s", u"t1", 1, std::nullopt, u"t1"},
        {u"s", u"t1", u"s", u"t2", 0, std::nullopt, u"t2"},
        {u"s", u":t1", u"s", u":t1", 1, std::nullopt, u"t1"},
        {u"s", u"t1", u"s", u":t1", 1, std::nullopt, u"t1"},
        {u"s", u"a:", u"s", u"a:", 1, u"a", u""},
        {u"", u"", u"", u"", 1, std::nullopt, u""},
        {u"s", u"x", u"s", u":", 0, std::nullopt, u""},
        {u"s", u"x", u"s", u"::::", 0, std::nullopt, u":::"},
        // Texts are split and compared as typed, whatever their characters.
        {u"s", u"h\u20AC:t", u"s", u"h\u20AC:t\u00E9", 1, u"h\u20AC", u"t\u00E9"},
        {u"s", u"h\u00AC:t", u"s", u"h\u20AC:t", 0, u"h\u20AC", u"t"},
        {u"s", u"x", u"s", u"a\u0100b:c", 0, u"a\u0100b", u"c"},
        {u"s\u0100", u"h:a", u"s\u0200", u"h:a", 0, u"h", u"a"},
        {u"s", u"h:a", u"s", longHeader + u":" + longAddress, 0, longHeader, longAddress},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Trace(c.referenceB));
        // Output buffers exactly as large as the expected text, then guards.
        std::vector<char16_t> header =
            c.header ? HostBuffer(*c.header) : std::vector<char16_t>(kGuardUnits, kGuard);
        std::vector<char16_t> address = HostBuffer(c.address);
        const std::vector<char16_t> expectedHeader = header;
        const std::vector<char16_t> expectedAddress = address;
        std::fill(header.begin(), header.end() - kGuardUnits, kGuard);
        std::fill(address.begin(), address.end() - kGuardUnits, kGuard);

        EXPECT_EQ(
            UDrvGetHeaderAddressW(c.stationA.c_str(), c.referenceA.c_str(), c.stationB.c_str(),
                                  c.referenceB.c_str(), header.data(), address.data()),
            c.result);
        EXPECT_EQ(header, expectedHeader);
        EXPECT_EQ(address, expectedAddress);
    }
    // Null texts are empty and null buffers are not written.
    EXPECT_EQ(UDrvGetHeaderAddressW(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(UDrvGetHeaderAddressW(u"s", u"h:a", u"s", u"h:b", nullptr, nullptr), 1);
    EXPECT_EQ(UDrvGetHeaderAddressW(nullptr, u"h:a", u"s", u"h:b", nullptr, nullptr), 0);
}

TEST(ValidationEntryPointsTest, OrdersHeaderThenAddress) {
    struct Case {
        const char16_t* headerA;
        const char16_t* addressA;
        const char16_t* headerB;
        const char16_t* addressB;
        int32_t order;
    };
    const std::vector<Case> cases = {
        {u"h", u"a", u"h", u"a", 0},
        {u"h", u"a", u"h", u"b", -1},
        {u"h", u"b", u"h", u"a", 1},
        {u"h", u"ab", u"h", u"a", 1},
        {u"A", u"x", u"a", u"x", -1},  // no case folding
        {u"a", u"x", u"A", u"x", 1},
        {u"ab", u"a", u"a", u"z", 1},               // the header decides first
        {u"h", u"temp|str", u"h", u"temp|STR", 1},  // no suffix handling
        {u"h", u"\u00FF", u"h", u"\u0100", -1},     // whole units, not low bytes
        {u"h", u"\uFFFF", u"h", u"a", 1},           // unsigned
        {nullptr, nullptr, u"", u"", 0},
        {nullptr, u"a", nullptr, u"b", -1},
        {u"h", nullptr, u"h", u"a", -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(UDrvCompareAddressW(c.headerA, c.addressA, c.headerB, c.addressB), c.order)
            << testsupport::U8(c.headerA ? c.headerA : u"(null)") << " / "
            << testsupport::U8(c.addressA ? c.addressA : u"(null)");
    }
}

}  // namespace
