// Splitting a text at every occurrence of a separator, and joining pieces with one, for the
// line- and field-separated texts of stored files.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace mqttdrv {

// Every occurrence of the separator splits, empty pieces included ("a||b" gives "a", "", "b");
// the empty text has no pieces. The pieces are views into `text`.
inline std::vector<std::u16string_view> SplitText(std::u16string_view text, char16_t separator) {
    std::vector<std::u16string_view> pieces;
    if (text.empty()) return pieces;
    for (std::size_t start = 0;;) {
        const std::size_t end = text.find(separator, start);
        if (end == std::u16string_view::npos) {
            pieces.push_back(text.substr(start));
            return pieces;
        }
        pieces.push_back(text.substr(start, end - start));
        start = end + 1;
    }
}

// The pieces [first, last) with one separator between each two.
template <typename Iterator>
std::u16string JoinText(Iterator first, Iterator last, char16_t separator) {
    std::u16string text;
    for (Iterator piece = first; piece != last; ++piece) {
        if (piece != first) text += separator;
        text += *piece;
    }
    return text;
}

}  // namespace mqttdrv
