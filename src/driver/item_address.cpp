#include "driver/item_address.h"

#include "text/ascii_case.h"

namespace mqttdrv {
namespace {

struct FormatSuffix {
    std::u16string_view text;
    PayloadFormat format;
};
// Tried in this order on the joined text.
constexpr FormatSuffix kSuffixes[] = {
    {u"|STR", PayloadFormat::Plain},
    {u"|HEX", PayloadFormat::Hex},
    {u"|UTF8", PayloadFormat::Utf8},
};
// Shorter texts are never rewritten.
constexpr std::size_t kShortestSuffix = 4;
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
    for (const FormatSuffix& suffix : kSuffixes) {
        if (EndsWith(result.topic, suffix.text)) {
            result.topic.resize(result.topic.size() - suffix.text.size());
            result.format = suffix.format;
            break;
        }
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
    if (text.size() < kShortestSuffix) return check;

    // The suffix is written in the case that selects its format first, on the text as typed;
    // only then is the text cut to what the host takes back.
    std::u16string rewritten(text);
    for (const FormatSuffix& suffix : kSuffixes) {
        const std::size_t length = suffix.text.size();
        if (text.size() >= length && UpperAscii(text.substr(text.size() - length)) == suffix.text) {
            rewritten.replace(rewritten.size() - length, length, suffix.text);
            break;
        }
    }
    if (rewritten.size() > kWriteBackLimit) rewritten.resize(kWriteBackLimit);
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
