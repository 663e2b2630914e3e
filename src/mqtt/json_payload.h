// JSON payloads: an item whose address ends in "|JSON<path>" reads one field of its topic's JSON
// object and writes a document holding only that field. The path is a JSONPath subset ("$",
// ".name", "['name']" with \' and \\ escapes, "[n]") or a JSON Pointer (RFC 6901, "/a/b" with
// ~0 and ~1), compiled once per item. A payload is parsed once per arrived message, at the first
// read that needs it, on the host's thread; every item of the topic takes its field from that
// parse, which the topic cache keeps until the next message replaces it.
//
// RapidJSON stays inside json_payload.cpp: this header names none of its types.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace mqttdrv {

// A compiled path. Shared (one per path text) between the items that name it; never changed.
class JsonPath {
  public:
    // Nothing for a malformed path: empty, neither "$..." nor "/...", an unclosed bracket or
    // quote, an escape other than \' and \\ (JSONPath) or ~0 and ~1 (JSON Pointer), an empty
    // name after "." or in "['']", an index that is not a plain decimal number below 10^9,
    // wildcards, filters, U+0000 or an unpaired surrogate.
    static std::shared_ptr<const JsonPath> Compile(std::u16string_view typed);

    ~JsonPath();
    JsonPath(const JsonPath&) = delete;
    JsonPath& operator=(const JsonPath&) = delete;

    // The path as typed, for log lines.
    const std::u16string& Text() const { return text_; }
    // An array index among the steps ("[n]", or a JSON Pointer token of digits alone): such a
    // path can be read but not written, since a write builds objects only.
    bool HasIndex() const;
    // Steps after the root: "$" and "" have none.
    std::size_t StepCount() const;

    struct Compiled;
    const Compiled& Steps() const { return *compiled_; }

  private:
    JsonPath(std::u16string text, std::unique_ptr<Compiled> compiled);
    std::u16string text_;
    std::unique_ptr<Compiled> compiled_;
};

// The parse of one arrived payload: a document, or why the payload is not JSON.
class ParsedJsonPayload;

// The lazily made parse of one message, shared by every read of its topic until the next message
// replaces it in the topic cache. Made empty on the client library's thread when the message is
// stored; parsed and read on the host's thread only (the host calls one entry point at a time).
class JsonPayloadSlot {
  public:
    JsonPayloadSlot();
    ~JsonPayloadSlot();
    JsonPayloadSlot(const JsonPayloadSlot&) = delete;
    JsonPayloadSlot& operator=(const JsonPayloadSlot&) = delete;

    // Parses the payload at the first call (counted by JsonParseCount), then gives that parse.
    const ParsedJsonPayload& Parse(std::string_view payload);
    bool IsParsed() const { return parsed_ != nullptr; }
    // Bytes held by the parse (document, its memory pool, the slot itself); 0 before the parse.
    std::size_t MemoryBytes() const;

  private:
    std::shared_ptr<const ParsedJsonPayload> parsed_;
};

// Parses a payload as UTF-8 JSON: iteratively (no recursion, so nesting depth costs heap, not
// stack), numbers kept as written, encoding validated, read up to its first zero byte. Counted.
std::shared_ptr<const ParsedJsonPayload> ParseJsonPayload(std::string_view payload);
std::size_t ParsedMemoryBytes(const ParsedJsonPayload& parsed);

// Payload parses so far in this process: the test seam that shows one parse per message.
uint64_t JsonParseCount();

// What a read finds at an item's path.
struct JsonField {
    enum class Outcome {
        Found,    // text: the field as the host's text source (UTF-8)
        Absent,   // no such field, or null
        NotJson,  // text: why, as "<reason> at byte <n>"
    };
    Outcome outcome = Outcome::Absent;
    std::string text;
};

// The field's text: a string as its characters, a number as written, true/false as 1/0, an
// object or array as compact JSON (cut after about maxBytes bytes; the host takes 1,024
// characters anyway).
JsonField ReadJsonField(const ParsedJsonPayload& parsed, const JsonPath& path,
                        std::size_t maxBytes = 4096);

// True for a JSON number exactly as RFC 8259 writes it: -3, 21.5, 1e3 (no blanks, no '+', no
// leading zeros, no "1." or ".5").
bool IsJsonNumber(std::string_view text);

// The document a write publishes: the value at the path's place, in objects named by its steps
// ("$.a.b" and 21.5 give {"a":{"b":21.5}}, "$" gives the bare value). The value (UTF-8) is a
// JSON number when it is one, otherwise a JSON string. Nothing when the path holds an index.
std::optional<std::string> JsonDocumentFor(const JsonPath& path, std::string_view valueUtf8);

// Appends `utf8` as a JSON string literal, quotes included, escaped as RFC 8259 requires.
void AppendJsonString(std::string_view utf8, std::string& out);

}  // namespace mqttdrv
