#include "mqtt/json_payload.h"

// The checks are declared before RapidJSON is read.
// clang-format off
#include "text/json_checks.h"
#include <rapidjson/document.h>
#include <rapidjson/error/en.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/pointer.h>
#include <rapidjson/reader.h>
// clang-format on

#include <algorithm>
#include <atomic>
#include <cctype>
#include <limits>
#include <utility>
#include <vector>

#include "text/utf8.h"

namespace mqttdrv {
namespace {

using Document = rapidjson::Document;
using Value = rapidjson::Value;
using Pointer = rapidjson::Pointer;
using rapidjson::SizeType;

// Numbers are kept as the text they were written as; the DOM has no such type, so numbers are
// stored as strings that begin with kNumberMark. A real string that happens to begin with either
// mark gets kStringMark in front; every other string is stored as it is. Both marks are control
// characters, which a JSON text can only hold in a string as an escape.
constexpr char kNumberMark = '\x01';
constexpr char kStringMark = '\x02';

// The token name of a JSONPath index: never valid UTF-8, so never a member name of a parsed
// (validated) payload; "[2]" selects array element 2 and nothing of an object.
constexpr char kIndexOnlyName[] = "\xFF";

// Indexes are plain decimal numbers below 10^9.
constexpr std::size_t kMaxIndexDigits = 9;

std::atomic<uint64_t> parseCount{0};

// The text of a stored string value without its mark, and whether it was a number.
std::string_view StoredText(const Value& value, bool* isNumber = nullptr) {
    std::string_view text(value.GetString(), value.GetStringLength());
    const bool number = !text.empty() && text.front() == kNumberMark;
    if (isNumber != nullptr) *isNumber = number;
    if (!text.empty() && (text.front() == kNumberMark || text.front() == kStringMark)) {
        text.remove_prefix(1);
    }
    return text;
}

std::optional<SizeType> ParseIndex(std::string_view digits) {
    if (digits.empty() || digits.size() > kMaxIndexDigits) return std::nullopt;
    if (digits.size() > 1 && digits.front() == '0') return std::nullopt;
    SizeType value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<SizeType>(c - '0');
    }
    return value;
}

}  // namespace

// --- paths -------------------------------------------------------------------------------------

struct JsonPath::Compiled {
    struct Step {
        std::string name;  // UTF-8; kIndexOnlyName for a JSONPath index
        SizeType index = rapidjson::kPointerInvalidIndex;
        bool writable = true;  // a member name, never an index
    };
    std::vector<Step> steps;
    std::vector<Pointer::Token> tokens;  // point into steps' names
    Pointer pointer;                     // over tokens, built once

    void Build() {
        tokens.clear();
        tokens.reserve(steps.size());
        for (const Step& step : steps) {
            tokens.push_back(Pointer::Token{step.name.c_str(),
                                            static_cast<SizeType>(step.name.size()), step.index});
        }
        pointer = Pointer(tokens.data(), tokens.size());
    }
};

namespace {

using Steps = std::vector<JsonPath::Compiled::Step>;

// Characters a name after '.' may not hold: the bracket form names anything else.
bool EndsDotName(char c) {
    return c == '.' || c == '[' || c == ']' || c == '\'' || c == '"' || c == '\\' || c == '|' ||
           c == ':' || c == '*' || c == ' ' || c == '\t' || static_cast<unsigned char>(c) < 0x20;
}

// "$" followed by ".name", "['name']" and "[n]" steps.
bool ParseJsonPathSyntax(std::string_view text, Steps& steps) {
    if (text.empty() || text.front() != '$') return false;
    std::size_t i = 1;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '.') {
            const std::size_t start = ++i;
            while (i < text.size() && !EndsDotName(text[i])) ++i;
            if (i == start) return false;  // "$.", "$..a", "$.*", "$.[0]"
            steps.push_back({std::string(text.substr(start, i - start))});
        } else if (c == '[') {
            ++i;
            if (i < text.size() && text[i] == '\'') {
                ++i;
                std::string name;
                bool closed = false;
                while (i < text.size()) {
                    const char d = text[i++];
                    if (d == '\'') {
                        closed = true;
                        break;
                    }
                    if (d == '\\') {
                        if (i >= text.size() || (text[i] != '\'' && text[i] != '\\')) return false;
                        name.push_back(text[i++]);
                    } else {
                        name.push_back(d);
                    }
                }
                if (!closed || name.empty()) return false;
                if (i >= text.size() || text[i] != ']') return false;
                ++i;
                steps.push_back({std::move(name)});
            } else {
                const std::size_t start = i;
                while (i < text.size() && text[i] != ']') ++i;
                if (i >= text.size()) return false;  // unclosed
                const std::optional<SizeType> index = ParseIndex(text.substr(start, i - start));
                if (!index) return false;  // "[*]", "[-1]", "[01]", "[?(...)]", "[]"
                ++i;
                steps.push_back({kIndexOnlyName, *index, false});
            }
        } else {
            return false;
        }
    }
    return true;
}

// RFC 6901: "/" separated tokens with ~0 for '~' and ~1 for '/'. A token of digits alone is an
// index for an array and a name for an object, as the RFC has it.
bool ParseJsonPointerSyntax(std::string_view text, Steps& steps) {
    if (text.empty() || text.front() != '/') return false;
    std::size_t i = 0;
    while (i < text.size()) {
        ++i;  // the '/'
        std::string name;
        while (i < text.size() && text[i] != '/') {
            const char c = text[i++];
            if (c != '~') {
                name.push_back(c);
                continue;
            }
            if (i >= text.size()) return false;
            const char escaped = text[i++];
            if (escaped == '0') {
                name.push_back('~');
            } else if (escaped == '1') {
                name.push_back('/');
            } else {
                return false;
            }
        }
        JsonPath::Compiled::Step step{std::move(name)};
        if (const std::optional<SizeType> index = ParseIndex(step.name)) {
            step.index = *index;
            step.writable = false;
        }
        steps.push_back(std::move(step));
    }
    return true;
}

}  // namespace

JsonPath::JsonPath(std::u16string text, std::unique_ptr<Compiled> compiled)
    : text_(std::move(text)), compiled_(std::move(compiled)) {}

JsonPath::~JsonPath() = default;

std::shared_ptr<const JsonPath> JsonPath::Compile(std::u16string_view typed) {
    // A host's text ends at U+0000, so no typed path holds one; RapidJSON's pointer could not
    // find such a name either (it looks names up as C strings).
    if (typed.find(u'\0') != std::u16string_view::npos) return nullptr;
    const std::optional<std::string> utf8 = WideToUtf8Strict(typed);
    if (!utf8 || utf8->empty()) return nullptr;
    auto compiled = std::make_unique<Compiled>();
    const bool parsed = utf8->front() == '$' ? ParseJsonPathSyntax(*utf8, compiled->steps)
                                             : ParseJsonPointerSyntax(*utf8, compiled->steps);
    if (!parsed) return nullptr;
    compiled->Build();
    return std::shared_ptr<const JsonPath>(
        new JsonPath(std::u16string(typed), std::move(compiled)));
}

bool JsonPath::HasIndex() const {
    for (const Compiled::Step& step : compiled_->steps) {
        if (!step.writable) return true;
    }
    return false;
}

std::size_t JsonPath::StepCount() const { return compiled_->steps.size(); }

// --- payloads ----------------------------------------------------------------------------------

class ParsedJsonPayload {
  public:
    explicit ParsedJsonPayload(std::size_t chunkBytes) : pool_(chunkBytes), document_(&pool_) {}

    bool ok = false;
    std::string problem;  // "<reason> at byte <n>" when not ok

    Document& GetDocument() { return document_; }
    const Document& GetDocument() const { return document_; }
    std::size_t MemoryBytes() const {
        return sizeof(*this) + pool_.Capacity() + problem.capacity();
    }

  private:
    rapidjson::MemoryPoolAllocator<> pool_;  // declared first: the document lives in it
    Document document_;
};

namespace {

// Forwards the reader's events to the document, marking numbers (see kNumberMark).
class MarkingHandler {
  public:
    MarkingHandler(Document& document, std::string& scratch)
        : document_(document), scratch_(scratch) {}

    bool Null() { return document_.Null(); }
    bool Bool(bool b) { return document_.Bool(b); }
    bool Int(int i) { return document_.Int(i); }
    bool Uint(unsigned i) { return document_.Uint(i); }
    bool Int64(int64_t i) { return document_.Int64(i); }
    bool Uint64(uint64_t i) { return document_.Uint64(i); }
    bool Double(double d) { return document_.Double(d); }
    bool RawNumber(const char* text, SizeType length, bool /*copy*/) {
        return Marked(kNumberMark, text, length);
    }
    bool String(const char* text, SizeType length, bool copy) {
        if (length > 0 && (text[0] == kNumberMark || text[0] == kStringMark)) {
            return Marked(kStringMark, text, length);
        }
        return document_.String(text, length, copy);
    }
    bool StartObject() { return document_.StartObject(); }
    bool Key(const char* text, SizeType length, bool copy) {
        return document_.Key(text, length, copy);
    }
    bool EndObject(SizeType members) { return document_.EndObject(members); }
    bool StartArray() { return document_.StartArray(); }
    bool EndArray(SizeType elements) { return document_.EndArray(elements); }

  private:
    bool Marked(char mark, const char* text, SizeType length) {
        if (length == std::numeric_limits<SizeType>::max()) return false;
        scratch_.assign(1, mark);
        scratch_.append(text, length);
        return document_.String(scratch_.data(), length + 1, true);
    }

    Document& document_;
    std::string& scratch_;
};

constexpr unsigned kPayloadParseFlags = rapidjson::kParseIterativeFlag |
                                        rapidjson::kParseValidateEncodingFlag |
                                        rapidjson::kParseNumbersAsStringsFlag;

// RapidJSON's English reason without its final period, in lower case: "invalid value".
std::string Reason(rapidjson::ParseErrorCode code) {
    std::string reason = rapidjson::GetParseError_En(code);
    if (!reason.empty() && reason.back() == '.') reason.pop_back();
    if (!reason.empty()) {
        reason.front() =
            static_cast<char>(std::tolower(static_cast<unsigned char>(reason.front())));
    }
    return reason;
}

}  // namespace

std::shared_ptr<const ParsedJsonPayload> ParseJsonPayload(std::string_view payload) {
    parseCount.fetch_add(1, std::memory_order_relaxed);
    // A zero byte ends the text, as it ends every value the host is given: some devices send
    // their C string's terminator along.
    const std::string_view text = payload.substr(0, payload.find('\0'));
    // The document (values of 16 bytes, members of 32) is a few times the payload; one chunk holds
    // a small one whole, and a large one takes few chunks.
    const std::size_t chunk = std::max<std::size_t>(256, text.size() * 3);
    auto parsed = std::make_shared<ParsedJsonPayload>(chunk);
    rapidjson::MemoryStream stream(text.data(), text.size());
    rapidjson::Reader reader;
    std::string scratch;
    std::size_t errorOffset = 0;
    rapidjson::ParseErrorCode error = rapidjson::kParseErrorNone;
    try {
        auto generate = [&](Document& document) {
            MarkingHandler handler(document, scratch);
            reader.Parse<kPayloadParseFlags>(stream, handler);
            error = reader.GetParseErrorCode();
            errorOffset = reader.GetErrorOffset();
            return !reader.HasParseError();
        };
        parsed->GetDocument().Populate(generate);
    } catch (const JsonCheckFailed&) {
        parsed->problem = "the parser's own checks failed at byte 0";
        return parsed;
    }
    if (error != rapidjson::kParseErrorNone) {
        parsed->problem = Reason(error) + " at byte " + std::to_string(errorOffset);
        return parsed;
    }
    parsed->ok = true;
    return parsed;
}

std::size_t ParsedMemoryBytes(const ParsedJsonPayload& parsed) { return parsed.MemoryBytes(); }

uint64_t JsonParseCount() { return parseCount.load(std::memory_order_relaxed); }

JsonPayloadSlot::JsonPayloadSlot() = default;
JsonPayloadSlot::~JsonPayloadSlot() = default;

const ParsedJsonPayload& JsonPayloadSlot::Parse(std::string_view payload) {
    if (!parsed_) parsed_ = ParseJsonPayload(payload);
    return *parsed_;
}

std::size_t JsonPayloadSlot::MemoryBytes() const {
    return parsed_ ? sizeof(*this) + parsed_->MemoryBytes() : 0;
}

// --- fields ------------------------------------------------------------------------------------

void AppendJsonString(std::string_view utf8, std::string& out) {
    static constexpr char kHex[] = "0123456789abcdef";
    out.push_back('"');
    for (const char c : utf8) {
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            default:
                if (byte < 0x20) {
                    out += "\\u00";
                    out.push_back(kHex[byte >> 4]);
                    out.push_back(kHex[byte & 0x0F]);
                } else {
                    out.push_back(c);
                }
        }
    }
    out.push_back('"');
}

namespace {

// Appends a scalar (anything but an object or array) as JSON.
void AppendScalar(const Value& value, std::string& out, std::size_t maxBytes) {
    switch (value.GetType()) {
        case rapidjson::kNullType:
            out += "null";
            break;
        case rapidjson::kFalseType:
            out += "false";
            break;
        case rapidjson::kTrueType:
            out += "true";
            break;
        case rapidjson::kStringType: {
            bool number = false;
            const std::string_view text = StoredText(value, &number);
            // Only ever cut after what the host can show.
            const std::string_view shown = text.substr(0, maxBytes);
            if (number) {
                out.append(shown);
            } else {
                AppendJsonString(shown, out);
            }
            break;
        }
        default:
            // Numbers are parsed as strings; nothing else is left.
            break;
    }
}

// Compact JSON of an object or array, without recursion (a payload may nest 10,000 levels
// deep), stopping once more than maxBytes are written.
std::string CompactJson(const Value& root, std::size_t maxBytes) {
    struct Frame {
        const Value* value;
        SizeType next;
    };
    std::string out;
    std::vector<Frame> open;
    const auto enter = [&](const Value& value) {
        if (value.IsObject()) {
            out.push_back('{');
            open.push_back({&value, 0});
        } else if (value.IsArray()) {
            out.push_back('[');
            open.push_back({&value, 0});
        } else {
            AppendScalar(value, out, maxBytes);
        }
    };
    enter(root);
    while (!open.empty() && out.size() <= maxBytes) {
        const Value& value = *open.back().value;
        const SizeType next = open.back().next;
        if (value.IsObject()) {
            if (next == value.MemberCount()) {
                out.push_back('}');
                open.pop_back();
                continue;
            }
            ++open.back().next;
            if (next > 0) out.push_back(',');
            const auto member = value.MemberBegin() + next;
            AppendJsonString(
                std::string_view(member->name.GetString(), member->name.GetStringLength())
                    .substr(0, maxBytes),
                out);
            out.push_back(':');
            enter(member->value);  // may add a frame: nothing above is used after it
        } else {
            if (next == value.Size()) {
                out.push_back(']');
                open.pop_back();
                continue;
            }
            ++open.back().next;
            if (next > 0) out.push_back(',');
            enter(value[next]);
        }
    }
    // A last step may have escaped a long name or string; the host never shows that far.
    if (out.size() > maxBytes) out.resize(maxBytes);
    return out;
}

}  // namespace

JsonField ReadJsonField(const ParsedJsonPayload& parsed, const JsonPath& path,
                        std::size_t maxBytes) {
    JsonField field;
    if (!parsed.ok) {
        field.outcome = JsonField::Outcome::NotJson;
        field.text = parsed.problem;
        return field;
    }
    const Value* value = path.Steps().pointer.Get(parsed.GetDocument());
    if (value == nullptr || value->IsNull()) return field;  // Absent
    field.outcome = JsonField::Outcome::Found;
    switch (value->GetType()) {
        case rapidjson::kFalseType:
            field.text = "0";
            break;
        case rapidjson::kTrueType:
            field.text = "1";
            break;
        case rapidjson::kStringType:
            field.text = StoredText(*value).substr(0, maxBytes);
            break;
        default:
            field.text = CompactJson(*value, maxBytes);
            break;
    }
    return field;
}

// --- writes ------------------------------------------------------------------------------------

bool IsJsonNumber(std::string_view text) {
    std::size_t i = 0;
    const auto digits = [&] {
        const std::size_t start = i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
        return i - start;
    };
    if (i < text.size() && text[i] == '-') ++i;
    if (i >= text.size()) return false;
    if (text[i] == '0') {
        ++i;
    } else if (digits() == 0) {
        return false;
    }
    if (i < text.size() && text[i] == '.') {
        ++i;
        if (digits() == 0) return false;
    }
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
        if (digits() == 0) return false;
    }
    return i == text.size();
}

std::optional<std::string> JsonDocumentFor(const JsonPath& path, std::string_view valueUtf8) {
    if (path.HasIndex()) return std::nullopt;
    std::string document;
    const auto& steps = path.Steps().steps;
    for (const auto& step : steps) {
        document.push_back('{');
        AppendJsonString(step.name, document);
        document.push_back(':');
    }
    if (IsJsonNumber(valueUtf8)) {
        document.append(valueUtf8);
    } else {
        AppendJsonString(valueUtf8, document);
    }
    document.append(steps.size(), '}');
    return document;
}

}  // namespace mqttdrv
