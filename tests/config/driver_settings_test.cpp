/*
 * Tests ReadDriverSettings on whole JSON documents. Each case edits a base document of 24 required
 * keys and states either the changes it must make to the base record or that the whole reading
 * fails. Doc builds the text, and BaseRecord holds what the unedited document reads to. Numbers,
 * Texts and Certificates gather the fields compared, so a field read from the wrong key shows up.
 * A second test checks the kind, key, expected-type text and UTF-16 offset of the problem reported
 * for a refused document.
 */
#include "config/driver_settings.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "support/wide_text.h"

namespace mqttdrv {
namespace {

using testsupport::W;

// The 24 required keys, each with a value no other key has, so a field read from the wrong key
// shows up.
const std::vector<std::pair<std::string, std::string>> kRequiredKeys = {
    {"CallOldInterrupt", "0"},
    {"EnableIR", "0"},
    {"BaudRate", "9600"},
    {"Long1", "60"},
    {"Long2", "7"},
    {"ControlRts", "6"},
    {"DataBits", "8"},
    {"Parity", "2"},
    {"Port", "3"},
    {"Retries", "5"},
    {"StopBits", "1"},
    {"VerifyCts", "4"},
    {"CustomSerialPort", "\"COM9\""},
    {"Station", "\"st\""},
    {"Str1", "\"client-1\""},
    {"Str2", "\"s2\""},
    {"RxBufLen", "512"},
    {"TimeoutCts", "11"},
    {"TimeoutEndRx", "12"},
    {"TimeoutRxChar", "13"},
    {"TimeoutStartRx", "2000"},
    {"TxBufLen", "256"},
    {"DriverAuthentication", "\"0\""},
    {"AppPath", "\"C:/Project\""},
};

// Mirrors kRequiredKeys field by field. CallOldInterrupt and EnableIR set no field, and
// DriverAuthentication "0" matches the default false, so for those keys only their presence
// matters.
DriverSettings BaseRecord() {
    DriverSettings s;
    s.port = 3;
    s.baudRate = 9600;
    s.dataBits = 8;
    s.stopBits = 1;
    s.parity = 2;
    s.timeoutStartRx = 2000;
    s.timeoutEndRx = 12;
    s.timeoutRxChar = 13;
    s.timeoutCts = 11;
    s.verifyCts = 4;
    s.controlRts = 6;
    s.retries = 5;
    s.txBufLen = 256;
    s.rxBufLen = 512;
    s.station = u"st";
    s.str1 = u"client-1";
    s.str2 = u"s2";
    s.long1 = 60;
    s.long2 = 7;
    s.customSerialPort = u"COM9";
    s.appPath = u"C:/Project";
    return s;
}

// The base document with values replaced (nullopt removes the key; unknown keys are appended)
// and raw members appended after everything else.
using Edits = std::vector<std::pair<std::string, std::optional<std::string>>>;
// Edits apply in order to the required members, replacing a member with the same key or appending
// a new one. For example {{"BaudRate", nullopt}, {"baudrate", "9600"}} empties BaudRate in place
// and adds "baudrate" at the end.
std::u16string Doc(const Edits& edits = {}, const std::string& tail = "") {
    std::vector<std::pair<std::string, std::optional<std::string>>> members(kRequiredKeys.begin(),
                                                                            kRequiredKeys.end());
    for (const auto& [key, value] : edits) {
        bool replaced = false;
        for (auto& member : members) {
            if (member.first == key) {
                member.second = value;
                replaced = true;
            }
        }
        // Unknown keys, such as "Colour" or a key in other letter case, go after all required
        // members.
        if (!replaced) members.emplace_back(key, value);
    }
    std::string json = "{";
    for (const auto& [key, value] : members) {
        // A nullopt value marks a removed key, which is not written at all.
        if (!value) continue;
        // The separator goes before each member but the first; until then json holds only "{".
        if (json.size() > 1) json += ", ";
        json += "\"" + key + "\": " + *value;
    }
    // The tail follows every member, so it can repeat a key already written or end with a trailing
    // comma.
    if (!tail.empty()) json += ", " + tail;
    return W(json + "}");
}

// Gathers the compared fields as tuples, so one EXPECT_EQ covers them all and gtest prints both
// tuples on a mismatch.
auto Numbers(const DriverSettings& s) {
    return std::make_tuple(s.port, s.baudRate, s.dataBits, s.stopBits, s.parity, s.timeoutStartRx,
                           s.timeoutEndRx, s.timeoutRxChar, s.timeoutCts, s.verifyCts, s.controlRts,
                           s.retries, s.txBufLen, s.rxBufLen, s.long1, s.long2,
                           s.driverAuthentication, s.isGXServer);
}
auto Texts(const DriverSettings& s) {
    return std::make_tuple(s.station, s.str1, s.str2, s.customSerialPort, s.appPath,
                           s.tls.caFilePath, s.gxServerClsid, s.tls.verifyHostName);
}
// Entries become tuples in list order, so order and every text of each entry are compared.
auto Certificates(const DriverSettings& s) {
    std::vector<std::tuple<std::u16string, std::u16string, std::vector<std::u16string>,
                           std::u16string, std::u16string, std::u16string>>
        list;
    for (const CertificateEntry& c : s.tls.certificates) {
        list.emplace_back(c.host, c.port, c.crtFilePaths, c.isSelfSigned, c.tlsVersion,
                          c.verifyHostName);
    }
    return list;
}

// The document with its one '@' replaced by `unit`.
std::u16string WithUnit(std::u16string document, char16_t unit) {
    // The document must hold the one '@'. This places a raw UTF-16 unit, such as zero or a lone
    // surrogate, into an already built document.
    document[document.find(u'@')] = unit;
    return document;
}

struct SettingsCase {
    std::string name;
    std::u16string document;
    // Changes to the base record that the reading must produce; empty: the reading must fail
    // and hand back the default record.
    std::function<void(DriverSettings&)> expect;
};

// An empty function marks a refused case; kBase expects the base record unchanged.
const auto kRejected = std::function<void(DriverSettings&)>();
const auto kBase = [](DriverSettings&) {};

std::vector<SettingsCase> Cases() {
    // The CA file member must be present for the certificate list to be read. fullCert is a
    // complete entry used as a valid first element, so a later bad element is the only fault.
    const std::string ca = "\"ca_file_path\": \"certs/ca.pem\"";
    const std::string fullCert =
        R"({"host": "broker", "port": "8883", "crt_file_paths": ["a.crt", "b.crt"],)"
        R"( "is_self_signed": "True", "tls_version": "TLSv1.2"})";
    // In "first of two equal keys counts", the tail repeats BaudRate as 1200 and Str1 as a number.
    // Both are ignored, since the earlier members count, so the record stays the base one.
    std::vector<SettingsCase> cases = {
        {"the 24 required keys alone", Doc(), kBase},
        {"present-only key may be null", Doc({{"CallOldInterrupt", "null"}, {"EnableIR", "[1]"}}),
         kBase},
        {"unknown keys are ignored", Doc({{"Colour", "{\"a\": [1, 2]}"}}), kBase},
        {"first of two equal keys counts", Doc({}, "\"BaudRate\": 1200, \"Str1\": 5"), kBase},

        // Numbers: truncated toward zero; beyond 32 bits refused.
        {"number with fraction", Doc({{"BaudRate", "9600.9"}, {"Long1", "-1.5"}, {"Long2", "1e3"}}),
         [](DriverSettings& s) {
             // Fractions truncate toward zero: 9600.9 gives 9600 and -1.5 gives -1. 1e3 is
             // accepted as 1000 because these keys take any number within 32 bits.
             s.baudRate = 9600;
             s.long1 = -1;
             s.long2 = 1000;
         }},
        {"number at the 32-bit edges",
         Doc({{"BaudRate", "2147483647.9"}, {"Long1", "-2147483648.9"}}),
         [](DriverSettings& s) {
             // 2147483647.9 truncates to INT32_MAX and -2147483648.9 to INT32_MIN. One step
             // further out, as in the next two cases, is refused.
             s.baudRate = 2147483647;
             s.long1 = INT32_MIN;
         }},
        {"number above 32 bits", Doc({{"BaudRate", "2147483648"}}), kRejected},
        {"number below 32 bits", Doc({{"Long2", "-2147483649.5"}}), kRejected},
        {"number too big for a double", Doc({{"Long1", "1e400"}}), kRejected},
        {"number given as a string", Doc({{"BaudRate", "\"9600\""}}), kRejected},

        // Integers: low 16 bits for the 16-bit fields, low 15 for Retries.
        {"integers cut to their field width",
         Doc({{"TimeoutStartRx", "70000"},
              {"Retries", "40000"},
              {"TxBufLen", "-1"},
              {"Port", "-2147483648"},
              {"RxBufLen", "-0"}}),
         [](DriverSettings& s) {
             // 70000 keeps its low 16 bits: 70000 - 65536 = 4464. Retries keeps 15 bits: 40000 -
             // 32768 = 7232.
             s.timeoutStartRx = 4464;
             s.retries = 7232;
             // TxBufLen -1 keeps 16 one-bits, 65535. Port keeps all 32 bits, so INT32_MIN stays,
             // and -0 reads as 0.
             s.txBufLen = 65535;
             s.port = INT32_MIN;
             s.rxBufLen = 0;
         }},
        {"retries 32768 keeps none of its bits", Doc({{"Retries", "32768"}}),
         [](DriverSettings& s) { s.retries = 0; }},
        {"integer as a string", Doc({{"Port", "\"3\""}}), kRejected},
        {"integer with a fraction", Doc({{"DataBits", "7.5"}}), kRejected},
        {"integer written with a point", Doc({{"DataBits", "8.0"}}), kRejected},
        {"integer written with an exponent", Doc({{"Parity", "1e0"}}), kRejected},
        {"integer above 32 bits", Doc({{"Port", "2147483648"}}), kRejected},
        {"integer above 64 bits", Doc({{"TimeoutCts", "99999999999999999999999"}}), kRejected},
        {"integer as a boolean", Doc({{"VerifyCts", "true"}}), kRejected},

        // Strings.
        {"strings end at a zero character",
         Doc({{"Str2", R"("ab\u0000cd")"}, {"Station", R"("caf\u00e9")"}}),
         [](DriverSettings& s) {
             s.str2 = u"ab";
             s.station = u"caf\u00e9";
         }},
        {"empty strings are accepted", Doc({{"Str1", "\"\""}, {"AppPath", "\"\""}}),
         [](DriverSettings& s) {
             // Empty strings are read as empty texts, not refused.
             s.str1.clear();
             s.appPath.clear();
         }},
        {"wide characters are kept", Doc({{"AppPath", "\"C:/Проекты/Ω\""}, {"Str1", "\"id€\""}}),
         [](DriverSettings& s) {
             // Non-ASCII UTF-8 in the document arrives as the same characters in UTF-16.
             s.appPath = W("C:/Проекты/Ω");
             s.str1 = W("id€");
         }},
        {"string as a number", Doc({{"Station", "5"}}), kRejected},
        {"string as null", Doc({{"Str1", "null"}}), kRejected},
        {"string as an array", Doc({{"AppPath", "[\"C:/\"]"}}), kRejected},
        {"escaped lone surrogate", Doc({{"Str2", R"("\ud800")"}}), kRejected},

        // Flags: only the exact text "1".
        {"authentication on", Doc({{"DriverAuthentication", "\"1\""}}),
         [](DriverSettings& s) { s.driverAuthentication = true; }},
        {"authentication \"true\"", Doc({{"DriverAuthentication", "\"true\""}}), kBase},
        {"authentication \"01\"", Doc({{"DriverAuthentication", "\"01\""}}), kBase},
        {"authentication \"1 \"", Doc({{"DriverAuthentication", "\"1 \""}}), kBase},
        {"authentication empty", Doc({{"DriverAuthentication", "\"\""}}), kBase},
        {"authentication as a number", Doc({{"DriverAuthentication", "1"}}), kRejected},
        {"authentication as a boolean", Doc({{"DriverAuthentication", "true"}}), kRejected},

        // Keys are compared exactly.
        {"key in other letter case", Doc({{"BaudRate", std::nullopt}, {"baudrate", "9600"}}),
         kRejected},
        {"key with a look-alike letter", Doc({{"Port", std::nullopt}, {"Pоrt", "3"}}), kRejected},

        // Not a settings object at all.
        {"empty text", u"", kRejected},
        {"blank text", u"  \n", kRejected},
        {"array root", u"[]", kRejected},
        {"string root", u"\"Port\"", kRejected},
        {"number root", u"42", kRejected},
        {"null root", u"null", kRejected},
        {"truncated document", Doc().substr(0, Doc().size() / 2), kRejected},
        {"document without its closing brace", Doc().substr(0, Doc().size() - 1), kRejected},
        {"trailing garbage", Doc() + u" x", kRejected},
        {"two documents", Doc() + Doc(), kRejected},
        {"zero unit inside the text", Doc() + std::u16string(1, u'\0') + u"junk", kRejected},
        {"byte order mark", u"\uFEFF" + Doc(), kRejected},
        {"trailing comma", Doc({}, "\"x\": 1,"), kRejected},
        {"single quotes", u"{'Port': 3}", kRejected},
        {"not JSON", u"Port=3\nBaudRate=9600", kRejected},
        {"wide-character garbage", W("設定ファイル：ポート３"), kRejected},

        // Size and depth.
        {"very long string value", Doc({{"AppPath", "\"" + std::string(100000, 'p') + "\""}}),
         [](DriverSettings& s) { s.appPath = std::u16string(100000, u'p'); }},
        {"deeply nested unknown value",
         Doc({{"Deep", std::string(100000, '[') + std::string(100000, ']')}}), kBase},
        {"deeply nested and unclosed", u"{\"Deep\": " + std::u16string(1000000, u'['), kRejected},

        // TLS: the certificate list hangs off the CA file.
        {"certificates ignored without a CA file", Doc({{"certificates", "\"nonsense\""}}), kBase},
        {"CA file without certificates", Doc({}, ca),
         [](DriverSettings& s) { s.tls.caFilePath = u"certs/ca.pem"; }},
        {"empty CA file", Doc({{"ca_file_path", "\"\""}, {"certificates", "[]"}}), kBase},
        {"CA file with an empty list", Doc({}, ca + ", \"certificates\": []"),
         [](DriverSettings& s) { s.tls.caFilePath = u"certs/ca.pem"; }},
        {"certificate entries in order",
         Doc({}, ca + ", \"certificates\": [" + fullCert +
                     R"(, {"tls_version": "", "is_self_signed": "0", "port": "1", "host": "h2",)"
                     R"( "verify_host_name": "false"}])"),
         [](DriverSettings& s) {
             // Entries keep document order, and member order inside an entry does not matter. A
             // missing crt_file_paths gives an empty list and a missing verify_host_name gives
             // empty text; "True" and "TLSv1.2" are stored as written.
             s.tls.caFilePath = u"certs/ca.pem";
             s.tls.certificates = {
                 {u"broker", u"8883", {u"a.crt", u"b.crt"}, u"True", u"TLSv1.2", u""},
                 {u"h2", u"1", {}, u"0", u"", u"false"}};
         }},
        {"host-name check switched off for all", Doc({{"verify_host_name", "\"0\""}}),
         [](DriverSettings& s) { s.tls.verifyHostName = u"0"; }},
        {"host-name check of a wrong type", Doc({{"verify_host_name", "0"}}), kRejected},
        {"entry's host-name check of a wrong type",
         Doc({}, ca + R"(, "certificates": [{"host": "h", "port": "1", "is_self_signed": "",)"
                      R"( "tls_version": "", "verify_host_name": false}])"),
         kRejected},
        {"CA file as a number", Doc({{"ca_file_path", "7"}}), kRejected},
        {"certificates not an array", Doc({}, ca + ", \"certificates\": {}"), kRejected},
        {"certificates null", Doc({}, ca + ", \"certificates\": null"), kRejected},
        {"certificate not an object", Doc({}, ca + ", \"certificates\": [\"broker\"]"), kRejected},
        {"certificate null", Doc({}, ca + ", \"certificates\": [" + fullCert + ", null]"),
         kRejected},
        {"second certificate without tls_version",
         Doc({}, ca + ", \"certificates\": [" + fullCert +
                     R"(, {"host": "h", "port": "1", "is_self_signed": "0"}])"),
         kRejected},
        {"certificate without host",
         Doc({},
             ca + R"(, "certificates": [{"port": "1", "is_self_signed": "0", "tls_version": ""}])"),
         kRejected},
        {"certificate without port",
         Doc({},
             ca + R"(, "certificates": [{"host": "h", "is_self_signed": "0", "tls_version": ""}])"),
         kRejected},
        {"certificate without is_self_signed",
         Doc({}, ca + R"(, "certificates": [{"host": "h", "port": "1", "tls_version": ""}])"),
         kRejected},
        {"port as a number",
         Doc({},
             ca +
                 R"(, "certificates": [{"host": "h", "port": 1, "is_self_signed": "0", "tls_version": ""}])"),
         kRejected},
        {"is_self_signed as a boolean",
         Doc({},
             ca +
                 R"(, "certificates": [{"host": "h", "port": "1", "is_self_signed": true, "tls_version": ""}])"),
         kRejected},
        {"crt_file_paths not an array",
         Doc({},
             ca +
                 R"(, "certificates": [{"host": "h", "port": "1", "is_self_signed": "0", "tls_version": "", "crt_file_paths": "a.crt"}])"),
         kRejected},
        {"crt_file_paths holding a number",
         Doc({},
             ca +
                 R"(, "certificates": [{"host": "h", "port": "1", "is_self_signed": "0", "tls_version": "", "crt_file_paths": ["a.crt", 2]}])"),
         kRejected},

        // Server-hosting keys: optional, stored only.
        {"server keys", Doc({{"GXServerCLSID", "\"{0A1B}\""}, {"IsGXServer", "\"1\""}}),
         [](DriverSettings& s) {
             // GXServerCLSID is stored as written. IsGXServer becomes true only for the string
             // "1", like DriverAuthentication.
             s.gxServerClsid = u"{0A1B}";
             s.isGXServer = true;
         }},
        {"server flag other than \"1\"", Doc({{"IsGXServer", "\"yes\""}}), kBase},
        {"server flag as a number", Doc({{"IsGXServer", "1"}}), kRejected},
        {"server id as null", Doc({{"GXServerCLSID", "null"}}), kRejected},

        // Text must be well-formed UTF-16: half a surrogate pair, escaped or not, is no character.
        {"lone low surrogate escape", Doc({{"Str1", R"("ab\udc00cd")"}}), kRejected},
        {"lone high surrogate escape at the end", Doc({{"Str1", R"("ab\ud800")"}}), kRejected},
        {"high surrogate escape before a letter", Doc({{"Str1", R"("\ud800x")"}}), kRejected},
        {"two high surrogate escapes", Doc({{"Str1", R"("\ud800\ud800")"}}), kRejected},
        {"surrogate escapes in reverse order", Doc({{"Str1", R"("\udc00\ud800")"}}), kRejected},
        {"lone low surrogate escape in a key", Doc({}, R"("\udc00": 1)"), kRejected},
        {"lone low surrogate escape in an ignored key's value", Doc({{"Other", R"("\udfff")"}}),
         kRejected},
        {"surrogate pair escape", Doc({{"Str1", R"("a\ud83d\ude00b")"}}),
         [](DriverSettings& s) { s.str1 = u"a\U0001F600b"; }},
        {"escaped backslash before u, no escape", Doc({{"Str1", R"("\\udc00")"}}),
         [](DriverSettings& s) { s.str1 = u"\\udc00"; }},
        {"lone low surrogate unit", WithUnit(Doc({{"Str1", R"("a@b")"}}), 0xDC00), kRejected},
        {"lone high surrogate unit", WithUnit(Doc({{"Str1", R"("a@")"}}), 0xD800), kRejected},
        {"byte order mark before the document", u"\uFEFF" + Doc(), kRejected},
    };
    // Every required key is required.
    for (const auto& [key, value] : kRequiredKeys) {
        // Removing any one required key alone must refuse the document, which adds one case for
        // each of the 24 keys.
        cases.push_back({"without " + key, Doc({{key, std::nullopt}}), kRejected});
    }
    return cases;
}

// When a case has no expectation, expected stays a default DriverSettings, so a refused reading
// must also hand back default fields.
TEST(DriverSettingsTest, ReadsDocumentOrRejectsItWhole) {
    for (const SettingsCase& c : Cases()) {
        SCOPED_TRACE(c.name);
        const SettingsReading reading = ReadDriverSettings(c.document);
        DriverSettings expected;
        if (c.expect) {
            expected = BaseRecord();
            c.expect(expected);
        }
        // failed must be true exactly when the case has no expectation function.
        EXPECT_EQ(reading.failed, !c.expect);
        EXPECT_EQ(Numbers(reading.settings), Numbers(expected));
        EXPECT_EQ(Texts(reading.settings), Texts(expected));
        EXPECT_EQ(Certificates(reading.settings), Certificates(expected));
    }
}

// A refusal carries a Kind and a key path, with index and member as in certificates[0].port. It
// also carries text describing the expected type and, for syntax and zero-unit problems, the
// UTF-16 offset.
TEST(DriverSettingsTest, NamesWhyADocumentIsRefused) {
    using Kind = SettingsProblem::Kind;
    struct Case {
        std::string name;
        std::u16string document;
        Kind kind;
        std::u16string key;
        std::string expected;  // a part of the expected type's description
        std::size_t offset;    // Syntax and ZeroUnit only
    };
    // The lone backslash before P is no JSON escape, and the offset points at that backslash.
    const std::u16string backslash = Doc({{"AppPath", R"("C:\Plant")"}});
    // The error is at the closing brace right after the comma and newline, at size - 1.
    const std::u16string trailingComma = u"{\"BaudRate\": 1,\n}";
    // The '@' marks where the zero unit goes inside Str2, and its position is the expected offset.
    const std::u16string zero = Doc({{"Str2", "\"a@b\""}});
    // With two keys missing, the one earlier in kRequiredKeys is named, Str1 before AppPath. A key
    // in other letter case counts as missing, and a byte-order mark fails at offset 0.
    const std::vector<Case> cases = {
        {"good", Doc(), Kind::None, u"", "", 0},
        {"single backslash", backslash, Kind::Syntax, u"", "", backslash.find(u"\\P")},
        {"trailing comma", trailingComma, Kind::Syntax, u"", "", trailingComma.size() - 1},
        {"byte order mark", u"\uFEFF" + Doc(), Kind::Syntax, u"", "", 0},
        {"zero unit", WithUnit(zero, u'\0'), Kind::ZeroUnit, u"", "", zero.find(u'@')},
        {"array", u"[1]", Kind::NotAnObject, u"", "", 0},
        {"missing key", Doc({{"Long1", std::nullopt}}), Kind::MissingKey, u"Long1", "", 0},
        {"first of two missing", Doc({{"Str1", std::nullopt}, {"AppPath", std::nullopt}}),
         Kind::MissingKey, u"Str1", "", 0},
        {"key in another case", Doc({{"BaudRate", std::nullopt}, {"baudrate", "1"}}),
         Kind::MissingKey, u"BaudRate", "", 0},
        {"string for an integer", Doc({{"Port", "\"3\""}}), Kind::WrongType, u"Port",
         "without fraction", 0},
        {"fraction for an integer", Doc({{"DataBits", "8.0"}}), Kind::WrongType, u"DataBits",
         "without fraction", 0},
        {"number beyond 32 bits", Doc({{"BaudRate", "1e10"}}), Kind::WrongType, u"BaudRate",
         "32-bit", 0},
        {"number for a flag", Doc({{"DriverAuthentication", "1"}}), Kind::WrongType,
         u"DriverAuthentication", "string", 0},
        {"certificates not an array", Doc({}, R"("ca_file_path": "c", "certificates": {})"),
         Kind::WrongType, u"certificates", "array", 0},
        {"element not an object", Doc({}, R"("ca_file_path": "c", "certificates": [{"host":
         "h", "port": "1", "is_self_signed": "x", "tls_version": "y"}, 3])"),
         Kind::WrongType, u"certificates[1]", "object", 0},
        {"element lacking a key", Doc({}, R"("ca_file_path": "c", "certificates": [{"host":
         "h", "is_self_signed": "x", "tls_version": "y"}])"),
         Kind::MissingKey, u"certificates[0].port", "", 0},
        {"element with a number", Doc({}, R"("ca_file_path": "c", "certificates": [{"host":
         "h", "port": 8883, "is_self_signed": "x", "tls_version": "y"}])"),
         Kind::WrongType, u"certificates[0].port", "string", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SettingsReading reading = ReadDriverSettings(c.document);
        EXPECT_EQ(reading.failed, c.kind != Kind::None);
        EXPECT_EQ(reading.problem.kind, c.kind);
        EXPECT_EQ(reading.problem.key, c.key);
        // Every case must hold its substring; an empty expected matches any text, since find("")
        // gives 0.
        EXPECT_NE(reading.problem.expected.find(c.expected), std::string::npos)
            << reading.problem.expected;
        if (c.kind == Kind::Syntax || c.kind == Kind::ZeroUnit) {
            EXPECT_EQ(reading.problem.offset, c.offset);
        }
        // Only a syntax problem carries a reason text; every other kind, None included, leaves it
        // empty.
        EXPECT_EQ(reading.problem.reason.empty(), c.kind != Kind::Syntax);
    }
}

}  // namespace
}  // namespace mqttdrv
