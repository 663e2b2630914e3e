#include "driver/item_address.h"

#include "text/ascii_case.h"

namespace mqttdrv {
namespace {

constexpr std::u16string_view kPlainSuffix = u"|STR";
constexpr std::u16string_view kHexSuffix = u"|HEX";
constexpr std::size_t kSuffixLength = 4;
// The host's worksheet cells hold at most this many characters.
constexpr std::size_t kWriteBackLimit = 1023;

bool EndsWith(std::u16string_view text, std::u16string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

}  // namespace

FormattedTopic ResolveTopic(std::u16string_view address, std::u16string_view header) {
    FormattedTopic result;
    result.topic.reserve(header.size() + address.size());
    result.topic.append(header).append(address);
    if (EndsWith(result.topic, kPlainSuffix)) {
        result.topic.resize(result.topic.size() - kSuffixLength);
    } else if (EndsWith(result.topic, kHexSuffix)) {
        result.topic.resize(result.topic.size() - kSuffixLength);
        result.format = PayloadFormat::Hex;
    }
    return result;
}

ItemTopic ResolveItemTopic(std::u16string_view address, std::u16string_view header) {
    const FormattedTopic typed = ResolveTopic(address, header);
    return ItemTopic{MqttTopic::FromText(typed.topic), typed.format};
}

ItemTextCheck CheckItemText(std::u16string_view text) {
    // An item names exactly one topic; a filter cannot be read or written.
    if (text.find_first_of(u"+#") != std::u16string_view::npos) return {};
    ItemTextCheck check;
    check.valid = true;
    if (text.size() < kSuffixLength) return check;

    std::u16string rewritten(text.substr(0, kWriteBackLimit));
    const std::u16string suffix = UpperAscii(text.substr(text.size() - kSuffixLength));
    if (text.size() <= kWriteBackLimit && (suffix == kHexSuffix || suffix == kPlainSuffix)) {
        rewritten.replace(rewritten.size() - kSuffixLength, kSuffixLength, suffix);
    }
    check.rewritten = std::move(rewritten);
    return check;
}

ItemReference SplitItemReference(std::u16string_view reference) {
    const std::size_t colon = reference.find(u':');
    ItemReference parts;
    if (colon == std::u16string_view::npos) {
        parts.address = reference;
    } else if (colon == 0) {
        parts.address = reference.substr(1);
    } else {
        parts.header = std::u16string(reference.substr(0, colon));
        parts.address = reference.substr(colon + 1);
    }
    return parts;
}

int CompareItemText(std::u16string_view a, std::u16string_view b) {
    // char16_t is unsigned, so the view's order is the unit-by-unit unsigned order.
    const int order = a.compare(b);
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

}  // namespace mqttdrv
