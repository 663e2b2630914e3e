#include "config/wide_json.h"

#include <optional>
#include <string>

namespace mqttdrv {
namespace {

constexpr unsigned kParseFlags =
    rapidjson::kParseIterativeFlag | rapidjson::kParseValidateEncodingFlag;

bool IsHighSurrogate(unsigned unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(unsigned unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// The value of the \u escape at `index` (pointing at the backslash), or nothing.
std::optional<unsigned> EscapedUnitAt(std::u16string_view text, std::size_t index) {
    if (index + 6 > text.size() || text[index] != u'\\' || text[index + 1] != u'u') {
        return std::nullopt;
    }
    unsigned value = 0;
    for (std::size_t i = index + 2; i < index + 6; ++i) {
        const char16_t c = text[i];
        unsigned digit = 0;
        if (c >= u'0' && c <= u'9') {
            digit = static_cast<unsigned>(c - u'0');
        } else if (c >= u'a' && c <= u'f') {
            digit = static_cast<unsigned>(c - u'a' + 10);
        } else if (c >= u'A' && c <= u'F') {
            digit = static_cast<unsigned>(c - u'A' + 10);
        } else {
            return std::nullopt;
        }
        value = value * 16 + digit;
    }
    return value;
}

}  // namespace

bool HasUnpairedSurrogateEscape(std::u16string_view text) {
    // A backslash outside a string is a syntax error anyway, so escapes need no string tracking;
    // an escaped backslash is stepped over whole, so "\\udc00" is no escape.
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] != u'\\') {
            ++i;
            continue;
        }
        const std::optional<unsigned> unit = EscapedUnitAt(text, i);
        if (!unit) {
            i += 2;
            continue;
        }
        if (IsLowSurrogate(*unit)) return true;
        if (IsHighSurrogate(*unit)) {
            const std::optional<unsigned> next = EscapedUnitAt(text, i + 6);
            if (!next || !IsLowSurrogate(*next)) return true;
            i += 12;
            continue;
        }
        i += 6;
    }
    return false;
}

bool ParseJsonText(std::u16string_view text, JsonDocument& document, JsonSyntaxError& error) {
    const std::u16string terminated(text.substr(0, text.find(u'\0')));
    // RapidJSON turns a lone low surrogate escape into a code point it then refuses to encode
    // (its check fails); such text is no Unicode text and no JSON document.
    if (HasUnpairedSurrogateEscape(terminated)) {
        error = {0, "a \\u escape names half of a surrogate pair without its other half"};
        return false;
    }
    try {
        document.Parse<kParseFlags>(terminated.c_str());
    } catch (const JsonCheckFailed&) {
        error = {0, "the parser's own checks failed"};
        return false;
    }
    if (!document.HasParseError()) return true;
    error = {document.GetErrorOffset(), rapidjson::GetParseError_En(document.GetParseError())};
    return false;
}

bool ParseJsonText(std::u16string_view text, JsonDocument& document) {
    JsonSyntaxError ignored;
    return ParseJsonText(text, document, ignored);
}

}  // namespace mqttdrv
