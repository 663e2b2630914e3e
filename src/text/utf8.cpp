/*
 * Converts between UTF-8 bytes and UTF-16 text one code point at a time: NextUtf8 and
 * NextCodePoint decode, AppendWide and AppendUtf8 encode. The strict conversions give nothing at
 * the first fault, the lenient ones put U+FFFD in its place and go on.
 */
#include "text/utf8.h"

#include <algorithm>
#include <cstdint>

namespace mqttdrv {

namespace {

// The code point at `index` if a well-formed sequence starts there (Unicode's table of
// well-formed byte sequences: no overlong forms, no surrogates, nothing above U+10FFFF). `index`
// moves past it, or past the longest start of one (at least one byte), which counts as one fault.
std::optional<char32_t> NextUtf8(std::string_view utf8, std::size_t& index) {
    const auto lead = static_cast<unsigned char>(utf8[index++]);
    if (lead < 0x80) return lead;
    std::size_t extra = 0;
    char32_t cp = 0;
    unsigned char low = 0x80, high = 0xBF;  // range of the second byte; later ones are 80..BF
    if (lead >= 0xC2 && lead <= 0xDF) {
        extra = 1, cp = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        extra = 2, cp = lead & 0x0Fu;
        // For E0 a second byte below A0 would be an overlong form, for ED one above 9F would
        // encode a surrogate.
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        extra = 3, cp = lead & 0x07u;
        // For F0 a second byte below 90 would be overlong, for F4 one above 8F would pass
        // U+10FFFF.
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        // 80..C1 and F5..FF never start a sequence, so such a lead is a one-byte fault.
        return std::nullopt;
    }
    for (std::size_t k = 0; k < extra; ++k, low = 0x80, high = 0xBF) {
        if (index >= utf8.size()) return std::nullopt;
        const auto next = static_cast<unsigned char>(utf8[index]);
        // A bad continuation byte is not consumed and is read again as the next lead; e.g. E2 41
        // faults on E2 alone, then gives 'A'.
        if (next < low || next > high) return std::nullopt;
        cp = (cp << 6) | (next & 0x3Fu);
        ++index;
    }
    return cp;
}

// Units a code point takes in UTF-16.
std::size_t WideUnits(char32_t cp) { return cp >= 0x10000 ? 2 : 1; }

void AppendWide(char32_t cp, std::u16string& wide) {
    if (cp >= 0x10000) {
        cp -= 0x10000;
        // E.g. U+1F600: less 0x10000 is 0xF600, giving 0xD800 + 0x3D = 0xD83D and 0xDC00 + 0x200 =
        // 0xDE00.
        wide += static_cast<char16_t>(0xD800 + (cp >> 10));
        wide += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
        wide += static_cast<char16_t>(cp);
    }
}

}  // namespace

std::optional<std::u16string> Utf8ToWide(std::string_view utf8) {
    std::u16string wide;
    for (std::size_t i = 0; i < utf8.size();) {
        const std::optional<char32_t> cp = NextUtf8(utf8, i);
        if (!cp) return std::nullopt;
        AppendWide(*cp, wide);
    }
    return wide;
}

std::u16string Utf8ToWideLenient(std::string_view utf8, std::size_t maxUnits) {
    std::u16string wide;
    for (std::size_t i = 0; i < utf8.size();) {
        const char32_t cp = NextUtf8(utf8, i).value_or(0xFFFD);
        // Checking before appending keeps pairs whole: with one unit of room left, a four-byte
        // character is dropped and decoding ends there.
        if (wide.size() + WideUnits(cp) > maxUnits) break;
        AppendWide(cp, wide);
    }
    return wide;
}

std::optional<char32_t> NextCodePoint(std::u16string_view wide, std::size_t& index) {
    const char32_t unit = wide[index++];
    if (unit < 0xD800 || unit >= 0xE000) return unit;
    // A high surrogate pairs only with a low one right after it; a lone low surrogate, or a high
    // one at the end or before another unit, gives nothing and consumes just that unit.
    if (unit < 0xDC00 && index < wide.size() && wide[index] >= 0xDC00 && wide[index] < 0xE000) {
        return 0x10000 + ((unit - 0xD800) << 10) + (wide[index++] - 0xDC00u);
    }
    return std::nullopt;  // a surrogate without its partner
}

void AppendUtf8(char32_t cp, std::string& utf8) {
    if (cp < 0x80) {
        utf8 += static_cast<char>(cp);
    } else if (cp < 0x800) {
        utf8 += static_cast<char>(0xC0 | (cp >> 6));
        utf8 += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        utf8 += static_cast<char>(0xE0 | (cp >> 12));
        utf8 += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        utf8 += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        utf8 += static_cast<char>(0xF0 | (cp >> 18));
        utf8 += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        utf8 += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        utf8 += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::string WideToUtf8(std::u16string_view wide) {
    std::string utf8;
    utf8.reserve(wide.size());
    for (std::size_t i = 0; i < wide.size();) {
        // Each unpaired surrogate becomes U+FFFD, the three bytes EF BF BD.
        AppendUtf8(NextCodePoint(wide, i).value_or(0xFFFD), utf8);
    }
    return utf8;
}

std::optional<std::string> WideToUtf8Strict(std::u16string_view wide) {
    std::string utf8;
    utf8.reserve(wide.size());
    for (std::size_t i = 0; i < wide.size();) {
        const std::optional<char32_t> cp = NextCodePoint(wide, i);
        if (!cp) return std::nullopt;
        AppendUtf8(*cp, utf8);
    }
    return utf8;
}

bool IsMultiByteUtf8(std::string_view bytes) {
    const bool beyondAscii = std::any_of(
        bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
    // Pure ASCII is false without decoding; text beyond ASCII counts only if all of it is
    // well-formed.
    return beyondAscii && Utf8ToWide(bytes).has_value();
}

}  // namespace mqttdrv
