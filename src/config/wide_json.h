// The JSON documents of the driver (settings, project configuration) are parsed from wide text in
// memory, as the host hands it over.
#pragma once

#include <rapidjson/document.h>

namespace mqttdrv {

using JsonEncoding = rapidjson::UTF16<char16_t>;
using JsonDocument = rapidjson::GenericDocument<JsonEncoding>;
using JsonValue = rapidjson::GenericValue<JsonEncoding>;

// Iterative parsing: a deeply nested document must not exhaust the calling thread's stack.
constexpr unsigned kJsonParseFlags = rapidjson::kParseIterativeFlag;

}  // namespace mqttdrv
