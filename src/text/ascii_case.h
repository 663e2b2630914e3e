// Letter case of ASCII only: the host's texts may hold any character, and a locale's idea of
// case (or a byte above 0x7F) must never change what the driver matches or sends.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>

namespace mqttdrv {

template <typename Char>
constexpr Char ToUpperAscii(Char c) {
    return c >= Char('a') && c <= Char('z') ? static_cast<Char>(c - Char('a') + Char('A')) : c;
}

template <typename Char>
constexpr Char ToLowerAscii(Char c) {
    return c >= Char('A') && c <= Char('Z') ? static_cast<Char>(c - Char('A') + Char('a')) : c;
}

template <typename Char>
std::basic_string<Char> UpperAscii(std::basic_string_view<Char> text) {
    std::basic_string<Char> upper(text);
    for (Char& c : upper) c = ToUpperAscii(c);
    return upper;
}

template <typename Char>
std::basic_string<Char> LowerAscii(std::basic_string_view<Char> text) {
    std::basic_string<Char> lower(text);
    for (Char& c : lower) c = ToLowerAscii(c);
    return lower;
}

template <typename Char>
bool EqualIgnoringAsciiCase(std::basic_string_view<Char> a, std::basic_string_view<Char> b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](Char x, Char y) {
               return ToLowerAscii(x) == ToLowerAscii(y);
           });
}

}  // namespace mqttdrv
