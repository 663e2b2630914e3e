#include "driver/item_address.h"

#include "mqtt/text_conversion.h"

namespace mqttdrv {
namespace {

constexpr std::size_t kSuffixLength = 4;
// The host's worksheet cells hold at most this many characters.
constexpr std::size_t kWriteBackLimit = 1023;

}  // namespace

FormattedTopic ResolveTopic(std::u16string_view address, std::u16string_view header) {
    return SelectPayloadFormat(NarrowText(header) + NarrowText(address));
}

ItemTextCheck CheckItemText(std::u16string_view text) {
    std::string narrow = NarrowText(text);
    // An item names exactly one topic; a filter cannot be read or written.
    if (narrow.find_first_of("+#") != std::string::npos) return {};
    ItemTextCheck check;
    check.valid = true;
    if (narrow.size() < kSuffixLength) return check;

    std::string suffix = narrow.substr(narrow.size() - kSuffixLength);
    for (char& c : suffix) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    if (suffix == "|HEX" || suffix == "|STR") {
        narrow.replace(narrow.size() - kSuffixLength, kSuffixLength, suffix);
    }
    check.rewritten = WidenText(narrow, kWriteBackLimit);
    return check;
}

ItemReference SplitItemReference(std::u16string_view reference) {
    const std::string narrow = NarrowText(reference);
    const std::size_t colon = narrow.find(':');
    ItemReference parts;
    if (colon == std::string::npos) {
        parts.address = narrow;
    } else if (colon == 0) {
        parts.address = narrow.substr(1);
    } else {
        parts.header = narrow.substr(0, colon);
        parts.address = narrow.substr(colon + 1);
    }
    return parts;
}

int CompareItemText(std::u16string_view a, std::u16string_view b) {
    // char16_t is unsigned, so the view's order is the unit-by-unit unsigned order.
    const int order = a.compare(b);
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

}  // namespace mqttdrv
