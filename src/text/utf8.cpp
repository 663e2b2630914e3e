#include "text/utf8.h"

#include <cstdint>
#include <utility>

namespace mqttdrv {

namespace {

constexpr char16_t kReplacementCharacter = 0xFFFD;

// The code point of the well-formed sequence at `i` and its length; nothing for an ill-formed
// one (overlong, surrogate, beyond U+10FFFF, cut short, stray continuation byte).
std::optional<std::pair<uint32_t, std::size_t>> DecodeAt(std::string_view utf8, std::size_t i) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    std::size_t extra = 0;
    uint32_t cp = lead;
    uint32_t minimum = 0;
    if (lead < 0x80) {
        extra = 0;
    } else if ((lead & 0xE0) == 0xC0) {
        extra = 1, cp = lead & 0x1Fu, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        extra = 2, cp = lead & 0x0Fu, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        extra = 3, cp = lead & 0x07u, minimum = 0x10000;
    } else {
        return std::nullopt;
    }
    if (i + extra >= utf8.size()) return std::nullopt;  // cut short
    for (std::size_t k = 1; k <= extra; ++k) {
        const auto next = static_cast<unsigned char>(utf8[i + k]);
        if ((next & 0xC0) != 0x80) return std::nullopt;
        cp = (cp << 6) | (next & 0x3Fu);
    }
    if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp < 0xE000)) return std::nullopt;
    return std::make_pair(cp, extra + 1);
}

void AppendUtf16(uint32_t cp, std::u16string& wide) {
    if (cp >= 0x10000) {
        cp -= 0x10000;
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
        const auto decoded = DecodeAt(utf8, i);
        if (!decoded) return std::nullopt;
        AppendUtf16(decoded->first, wide);
        i += decoded->second;
    }
    return wide;
}

std::u16string Utf8ToWideLenient(std::string_view utf8) {
    std::u16string wide;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto decoded = DecodeAt(utf8, i);
        if (decoded) {
            AppendUtf16(decoded->first, wide);
            i += decoded->second;
        } else {
            wide += kReplacementCharacter;
            ++i;
        }
    }
    return wide;
}

std::optional<char32_t> NextCodePoint(std::u16string_view wide, std::size_t& index) {
    const char32_t unit = wide[index++];
    if (unit < 0xD800 || unit >= 0xE000) return unit;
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

}  // namespace mqttdrv
