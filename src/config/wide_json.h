// The JSON documents of the driver (settings, project configuration) are parsed from wide text in
// memory, as the host hands it over. Every use of RapidJSON in the driver goes through this
// header, so that its precondition checks behave as declared here.
#pragma once

#if defined(RAPIDJSON_RAPIDJSON_H_)
#error "include config/wide_json.h before (instead of) any RapidJSON header"
#endif

#include <cstddef>
#include <string>
#include <string_view>

// The checks are declared before RapidJSON is read.
// clang-format off
#include "text/json_checks.h"
#include <rapidjson/document.h>
#include <rapidjson/error/en.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
// clang-format on

namespace mqttdrv {

using JsonEncoding = rapidjson::UTF16<char16_t>;
using JsonDocument = rapidjson::GenericDocument<JsonEncoding>;
using JsonValue = rapidjson::GenericValue<JsonEncoding>;

// Parses `text` (up to its first zero unit) into `document`. False, and the document not to be
// used, when the text is not JSON, when it is not well-formed UTF-16 (an unpaired surrogate,
// written as such or as a \u escape), or when the parser's own checks fail. Parsing is iterative:
// a deeply nested document must not exhaust the calling thread's stack.
bool ParseJsonText(std::u16string_view text, JsonDocument& document);

// Where and why a text is no JSON document, for a person to mend it.
struct JsonSyntaxError {
    std::size_t offset = 0;  // UTF-16 units from the start of the text
    std::string reason;
};
// ParseJsonText that also tells why it failed.
bool ParseJsonText(std::u16string_view text, JsonDocument& document, JsonSyntaxError& error);

// True when a \u escape of `text` names half a surrogate pair without its other half.
bool HasUnpairedSurrogateEscape(std::u16string_view text);

}  // namespace mqttdrv
