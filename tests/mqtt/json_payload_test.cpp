// JSON items' paths, the fields they read from payloads, and the documents their writes send.
#include "mqtt/json_payload.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/wide_text.h"

namespace {

using mqttdrv::JsonField;
using mqttdrv::JsonPath;
using Outcome = JsonField::Outcome;

// Each case compiles a path and, for the ones that compile, checks that the text is kept as given,
// how many steps it has and whether any step is an index. Both the dollar form and the
// slash-separated pointer form are covered; for example "/a//b" counts three steps, because the
// empty name between two slashes is a step of its own.
TEST(JsonPathTest, CompilesTheSubsetAndRefusesTheRest) {
    struct Case {
        std::u16string path;
        bool valid;
        // The defaults of zero steps and no index let the malformed cases give only the path and
        // false, and let "$" stand for a path of zero steps.
        std::size_t steps = 0;
        bool index = false;
    };
    // Rejected cases include wildcards, filters, recursive descent, negative or leading-zero
    // indexes, an index as large as 1000000000, empty quoted names, bad escapes, an unpaired
    // surrogate and an embedded zero unit.
    const std::vector<Case> cases = {
        {u"$", true, 0},
        {u"$.power", true, 1},
        {u"$.power.value", true, 2},
        {u"$.phases[2]", true, 2, true},
        {u"$[0][10]", true, 2, true},
        {u"$['power.total']", true, 1},
        {u"$['it\\'s']", true, 1},
        {u"$['back\\\\slash']", true, 1},
        {u"$['a:b|c'].d", true, 2},
        {u"$['#']['+']", true, 2},
        {u"$.temp\u00B0C.\u20AC", true, 2},
        {u"$.a-b_c$", true, 1},
        {u"/power/value", true, 2},
        {u"/phases/2", true, 2, true},
        {u"/a~1b/c~0d", true, 2},
        {u"/", true, 1},  // RFC 6901: the member named ""
        {u"/a//b", true, 3},
        {u"/-", true, 1},
        {u"/01", true, 1},  // not an index: a name
        // Malformed.
        {u"", false},
        {u"power", false},
        {u".power", false},
        {u"$.", false},
        {u"$..power", false},
        {u"$.a.", false},
        {u"$.*", false},
        {u"$[*]", false},
        {u"$['a'", false},
        {u"$['a]", false},
        {u"$[0", false},
        {u"$[]", false},
        {u"$['']", false},
        {u"$['a\\b']", false},
        {u"$['a\\", false},
        {u"$[\"a\"]", false},
        {u"$[-1]", false},
        {u"$[01]", false},
        {u"$[1000000000]", false},
        {u"$[?(@.a)]", false},
        {u"$ .a", false},
        {u"$.a b", false},
        {u"$.a|b", false},
        {u"$.a:b", false},
        {u"$a", false},
        {u"/a~", false},
        {u"/a~2", false},
        {u"/\xD800", false},  // an unpaired surrogate names nothing
        {std::u16string(u"/a\0b", 4), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testsupport::U8(c.path));
        const auto path = JsonPath::Compile(c.path);
        // A mismatch in validity stops the whole test; valid paths go on to the checks below, and
        // invalid ones skip them at the next line.
        ASSERT_EQ(path != nullptr, c.valid);
        if (!path) continue;
        // The compiled path keeps its source text as written, escapes such as "~1" or "\\'"
        // included, rather than a rewritten form.
        EXPECT_EQ(path->Text(), c.path);
        EXPECT_EQ(path->StepCount(), c.steps);
        EXPECT_EQ(path->HasIndex(), c.index);
    }
}

// Compiles the path and reads it from a freshly parsed payload. A path that fails to compile
// records a failure and gives back a default-constructed JsonField, so the case then fails on its
// outcome instead of dereferencing null.
JsonField Read(const std::string& payload, const std::u16string& pathText) {
    const auto path = JsonPath::Compile(pathText);
    EXPECT_TRUE(path) << testsupport::U8(pathText);
    if (!path) return {};
    // The parse result is dereferenced without a check; the NotJson cases below rely on a failed
    // parse still reaching ReadJsonField, with its error shown as the field's text.
    return mqttdrv::ReadJsonField(*mqttdrv::ParseJsonPayload(payload), *path);
}

// Found values come back as the payload spelled them: numbers keep their digits ("21.50", "1e3",
// "-0.0"), true and false become "1" and "0", and strings lose their quotes and escapes. Objects
// and arrays come back as compact JSON. Null, missing members, out-of-range indexes and steps into
// a scalar all give Absent with empty text.
TEST(JsonPayloadTest, ReadsFieldsAsTheHostShowsThem) {
    struct Case {
        std::string payload;
        std::u16string path;
        Outcome outcome;
        std::string text;
    };
    const std::string meter =
        R"({"power": {"value": 21.50, "unit": "kW"}, "power.total": 1e3, "ok": true,
            "off": false, "none": null, "phases": [230.1, 229.8, -0.0], "name": "Zähler \"1\"",
            "esc": "a\u00e9\n", "list": [1, "two", {"x": [true, null]}], "a/b": {"~c": 7},
            "2": "two", "empty": {}, "nested": [[]], "big": 123456789012345678901234567890})";
    const std::vector<Case> cases = {
        {meter, u"$.power.value", Outcome::Found, "21.50"},
        {meter, u"/power/value", Outcome::Found, "21.50"},
        {meter, u"$['power']['unit']", Outcome::Found, "kW"},
        {meter, u"$['power.total']", Outcome::Found, "1e3"},
        {meter, u"$.ok", Outcome::Found, "1"},
        {meter, u"$.off", Outcome::Found, "0"},
        {meter, u"$.phases[2]", Outcome::Found, "-0.0"},
        {meter, u"/phases/0", Outcome::Found, "230.1"},
        {meter, u"$.name", Outcome::Found, "Z\xC3\xA4hler \"1\""},
        {meter, u"$.esc", Outcome::Found, "a\xC3\xA9\n"},
        {meter, u"$.big", Outcome::Found, "123456789012345678901234567890"},
        {meter, u"$.power", Outcome::Found, R"({"value":21.50,"unit":"kW"})"},
        {meter, u"$.list", Outcome::Found, R"([1,"two",{"x":[true,null]}])"},
        {meter, u"$.empty", Outcome::Found, "{}"},
        {meter, u"$.nested", Outcome::Found, "[[]]"},
        {meter, u"/a~1b/~0c", Outcome::Found, "7"},
        {meter, u"$['a/b']['~c']", Outcome::Found, "7"},
        {meter, u"/2", Outcome::Found, "two"},  // a name for an object
        {meter, u"$['2']", Outcome::Found, "two"},
        {meter, u"$[2]", Outcome::Absent, ""},  // an index selects nothing of an object
        {meter, u"$.none", Outcome::Absent, ""},
        {meter, u"$.missing", Outcome::Absent, ""},
        {meter, u"$.power.value.deeper", Outcome::Absent, ""},
        {meter, u"$.phases[3]", Outcome::Absent, ""},
        {meter, u"$.phases.x", Outcome::Absent, ""},
        {R"([10, 20])", u"$[1]", Outcome::Found, "20"},
        {R"([10, 20])", u"/1", Outcome::Found, "20"},
        {R"("just text")", u"$", Outcome::Found, "just text"},
        {R"( 42 )", u"$", Outcome::Found, "42"},
        {"\x01\x02", u"$", Outcome::NotJson, "invalid value at byte 0"},
        // Strings that begin with the characters the parse uses to mark numbers stay strings.
        {R"({"s": "\u0001x", "t": "\u0002", "n": [1, "\u00011"]})", u"$.s", Outcome::Found,
         "\x01x"},
        {R"({"t": "\u0002"})", u"$.t", Outcome::Found, "\x02"},
        {R"({"n": [1, "\u00011"]})", u"$.n", Outcome::Found, "[1,\"\\u00011\"]"},
        // Duplicate keys: the first one counts.
        {R"({"a": 1, "a": 2})", u"$.a", Outcome::Found, "1"},
        // A zero byte ends the payload, as C devices send their terminator along.
        {std::string("{\"a\": 5}\0junk", 13), u"$.a", Outcome::Found, "5"},
        {"", u"$", Outcome::NotJson, "the document is empty at byte 0"},
        {"21.5 kW", u"$", Outcome::NotJson,
         "the document root must not be followed by other values at byte 5"},
        {R"({"a": 1,})", u"$.a", Outcome::NotJson, "missing a name for object member at byte 8"},
        {"{\"a\": \"\xC3\x28\"}", u"$.a", Outcome::NotJson, "invalid encoding in string at byte 7"},
        {"{\"a\": NaN}", u"$.a", Outcome::NotJson, "invalid value at byte 6"},
    };
    // The trace shows at most the first 40 bytes of the payload, so the 10,000-level cases stay
    // readable.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.payload.substr(0, 40) + " " + testsupport::U8(c.path));
        const JsonField field = Read(c.payload, c.path);
        EXPECT_EQ(field.outcome, c.outcome);
        EXPECT_EQ(field.text, c.text);
    }
}

// Deep nesting and long values must come back as text of at most 4096 bytes; the parse of a deep
// document must not recurse.
TEST(JsonPayloadTest, HostileInputIsReadWithinBounds) {
    // 10,000 levels deep: parsed without recursion, shown cut, reachable by a path.
    const std::string deep = std::string(10000, '[') + "7" + std::string(10000, ']');
    JsonField field = Read(deep, u"$");
    EXPECT_EQ(field.outcome, Outcome::Found);
    EXPECT_LE(field.text.size(), 4096u);
    EXPECT_EQ(field.text.substr(0, 3), "[[[");
    // Three index steps reach three levels into the 10,000 nested arrays.
    EXPECT_EQ(Read(deep, u"$[0][0][0]").outcome, Outcome::Found);
    const std::string objects = [] {
        std::string text;
        for (int i = 0; i < 10000; ++i) text += "{\"a\":";
        return text + "1" + std::string(10000, '}');
    }();
    // The 10,000 objects each hold only member "a", so three name steps land inside the nesting.
    EXPECT_EQ(Read(objects, u"$.a.a.a").outcome, Outcome::Found);
    // Brackets that are never closed and hold no value make the payload NotJson rather than Found.
    EXPECT_EQ(Read(std::string(10000, '['), u"$").outcome, Outcome::NotJson);

    // A 100 kB string is given cut; the whole document as compact JSON is cut as well.
    const std::string longText(100000, 'x');
    field = Read("{\"s\": \"" + longText + "\"}", u"$.s");
    EXPECT_EQ(field.outcome, Outcome::Found);
    // A 100,000-character string is cut to exactly its first 4096 characters.
    EXPECT_EQ(field.text, std::string(4096, 'x'));
    field = Read("{\"s\": \"" + longText + "\"}", u"$");
    EXPECT_LE(field.text.size(), 4096u);
    std::string escaped;  // each control character comes back as six
    for (int i = 0; i < 5000; ++i) escaped += "\\u0001";
    field = Read("[\"" + escaped + "\"]", u"$");
    EXPECT_EQ(field.outcome, Outcome::Found);
    EXPECT_EQ(field.text.size(), 4096u);

    // Numbers of 1,000 digits stay as written, unless they lie beyond what a double holds: the
    // parser refuses those, and the payload cannot be read.
    const std::string digits(1000, '9');
    // The number keeps its written text, not a value rounded to a double. An integer of 1000 nines
    // lies far beyond a double's range and is refused, and the byte offset of 6 is where the
    // number starts after the six bytes of {"n": and a space.
    EXPECT_EQ(Read("{\"n\": 0." + digits + "}", u"$.n").text, "0." + digits);
    EXPECT_EQ(Read("{\"n\": -1.5e-" + digits + "}", u"$.n").text, "-1.5e-" + digits);
    field = Read("{\"n\": " + digits + "}", u"$.n");
    EXPECT_EQ(field.outcome, Outcome::NotJson);
    EXPECT_EQ(field.text, "number too big to be stored in double at byte 6");
}

TEST(JsonPayloadTest, ASlotParsesItsMessageOnce) {
    // The parse counter is shared across the process, so only its growth during this test is
    // compared.
    const uint64_t before = mqttdrv::JsonParseCount();
    mqttdrv::JsonPayloadSlot slot;
    EXPECT_EQ(slot.MemoryBytes(), 0u);
    const std::string payload = R"({"a": 1, "b": [2, 3]})";
    const auto a = JsonPath::Compile(u"$.a");
    const auto b = JsonPath::Compile(u"$.b[1]");
    // Six reads through one slot, all of the same payload, add exactly one parse to the counter.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(mqttdrv::ReadJsonField(slot.Parse(payload), *a).text, "1");
        EXPECT_EQ(mqttdrv::ReadJsonField(slot.Parse(payload), *b).text, "3");
    }
    EXPECT_EQ(mqttdrv::JsonParseCount() - before, 1u);
    EXPECT_TRUE(slot.IsParsed());
    // A slot holds no memory until its first parse, and after it holds more than the raw payload's
    // size.
    EXPECT_GT(slot.MemoryBytes(), payload.size());
}

// Only paths made of member names can be turned into a document; any index step makes
// JsonDocumentFor give no value. Values that are JSON numbers are written bare, and anything else,
// including "21.", " 21" and the empty string, becomes a JSON string with quotes, backslashes,
// newlines and control characters escaped.
TEST(JsonPayloadTest, WritesBuildTheFieldAlone) {
    struct Case {
        std::u16string path;
        std::string value;
        const char* document;  // nullptr: a write cannot build it
    };
    const std::vector<Case> cases = {
        {u"$.setpoint", "21.5", R"({"setpoint":21.5})"},
        {u"$.a.b", "-3", R"({"a":{"b":-3}})"},
        {u"$", "1e3", "1e3"},
        {u"$", "on", R"("on")"},
        {u"/mode/name", "auto", R"({"mode":{"name":"auto"}})"},
        {u"$['a.b']['c\\'d']", "0", R"({"a.b":{"c'd":0}})"},
        {u"/x~1y", "1", R"({"x/y":1})"},
        {u"$.text", "say \"hi\"\\\n\x01", R"({"text":"say \"hi\"\\\n\u0001"})"},
        {u"$.euro", "12,50 \xE2\x82\xAC", "{\"euro\":\"12,50 \xE2\x82\xAC\"}"},
        {u"$.n", "21.", R"({"n":"21."})"},
        {u"$.n", " 21", R"({"n":" 21"})"},
        {u"$.n", "", R"({"n":""})"},
        {u"$.phases[2]", "1", nullptr},
        {u"/phases/2", "1", nullptr},
        {u"$[0]", "1", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testsupport::U8(c.path) + " = " + c.value);
        const auto path = JsonPath::Compile(c.path);
        ASSERT_TRUE(path);
        const std::optional<std::string> document = mqttdrv::JsonDocumentFor(*path, c.value);
        // Whether a document was built must match whether the case expects one, before its text is
        // compared.
        ASSERT_EQ(document.has_value(), c.document != nullptr);
        if (document) {
            EXPECT_EQ(*document, c.document);
        }
    }
}

// IsJsonNumber keeps strictly to the JSON number grammar: no leading plus, no leading zero before
// other digits, digits on both sides of a point, a digit after the exponent, no surrounding
// spaces, and no words such as NaN or true.
TEST(JsonPayloadTest, TellsJsonNumbersFromOtherText) {
    for (const char* number : {"0", "-3", "21.5", "1e3", "1E+3", "-0.5e-10", "123456789012345"}) {
        EXPECT_TRUE(mqttdrv::IsJsonNumber(number)) << number;
    }
    for (const char* text : {"", "-", "+1", "01", "1.", ".5", "1e", "1e+", "0x10", " 1", "1 ",
                             "NaN", "Infinity", "1,5", "true"}) {
        EXPECT_FALSE(mqttdrv::IsJsonNumber(text)) << text;
    }
}

}  // namespace
