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

constexpr std::u16string_view kJsonSuffix = u"|JSON";

// Where the first "|JSON" stands that begins a path: followed by what starts one ('$' or '/'), by
// what a forgotten '$' leaves ('.' or '['), or by nothing (a path left out). "|JSONx" is no
// suffix: such a topic reads as it always did. In any letter case for validation.
std::size_t FindJsonSuffix(std::u16string_view text, bool anyCase) {
    for (std::size_t at = text.find(u'|'); at != std::u16string_view::npos;
         at = text.find(u'|', at + 1)) {
        const std::u16string_view word = text.substr(at, kJsonSuffix.size());
        if (word.size() < kJsonSuffix.size()) break;
        if (anyCase ? UpperAscii(word) != kJsonSuffix : word != kJsonSuffix) continue;
        const std::size_t next = at + kJsonSuffix.size();
        if (next == text.size() ||
            std::u16string_view(u"$/.[").find(text[next]) != std::u16string_view::npos) {
            return at;
        }
    }
    return std::u16string_view::npos;
}

}  // namespace

FormattedTopic ResolveTopic(std::u16string_view address, std::u16string_view header) {
    FormattedTopic result;
    result.topic.reserve(header.size() + address.size());
    result.topic.append(header).append(address);
    if (const std::size_t json = FindJsonSuffix(result.topic, false);
        json != std::u16string::npos) {
        result.jsonPath = result.topic.substr(json + kJsonSuffix.size());
        result.topic.resize(json);
        result.format = PayloadFormat::Json;
        return result;
    }
    for (const FormatSuffix& suffix : kSuffixes) {
        if (EndsWith(result.topic, suffix.text)) {
            result.topic.resize(result.topic.size() - suffix.text.size());
            result.format = suffix.format;
            break;
        }
    }
    return result;
}

std::shared_ptr<const JsonPath> CompiledJsonPath(const std::u16string& text, JsonPathCache* paths) {
    if (paths == nullptr) return JsonPath::Compile(text);
    const auto known = paths->find(text);
    if (known != paths->end()) return known->second;
    // Worksheets name a bounded set of paths; a host inventing new ones at every call must not
    // make the cache grow without end.
    constexpr std::size_t kMostPaths = 100000;
    if (paths->size() >= kMostPaths) paths->clear();
    return paths->emplace(text, JsonPath::Compile(text)).first->second;
}

ItemTopic ResolveItemTopic(std::u16string_view address, std::u16string_view header,
                           JsonPathCache* paths) {
    FormattedTopic typed = ResolveTopic(address, header);
    ItemTopic item;
    item.topic = MqttTopic::FromText(typed.topic);
    item.format = typed.format;
    if (typed.format == PayloadFormat::Json) {
        item.jsonPath = CompiledJsonPath(typed.jsonPath, paths);
        item.jsonPathText = std::move(typed.jsonPath);
    }
    return item;
}

ItemTextCheck CheckItemText(std::u16string_view text, ItemText kind) {
    // An item names exactly one topic; a filter cannot be read or written. A JSON path after the
    // topic may name any member, "#" and "+" included.
    const std::size_t json = FindJsonSuffix(text, true);
    if (text.substr(0, json).find_first_of(u"+#") != std::u16string_view::npos) return {};
    ItemTextCheck check;
    check.valid = true;
    if (text.size() < kShortestSuffix) return check;

    // The suffix is written in the case that selects its format first, on the text as typed;
    // only then is the text cut to what the host takes back.
    std::u16string rewritten(text);
    if (json != std::u16string_view::npos) {
        rewritten.replace(json, kJsonSuffix.size(), kJsonSuffix);
        if (rewritten.size() > kWriteBackLimit) rewritten.resize(kWriteBackLimit);
        // The path the host keeps must be one. A header's path goes on in the addresses.
        const std::size_t kept = FindJsonSuffix(rewritten, false);
        if (kind == ItemText::Address && kept != std::u16string::npos &&
            !JsonPath::Compile(std::u16string_view(rewritten).substr(kept + kJsonSuffix.size()))) {
            return {};
        }
        check.rewritten = std::move(rewritten);
        return check;
    }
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
