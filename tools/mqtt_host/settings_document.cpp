/*
 * Builds the settings document the driver is opened with, and turns the driver's refusal of a
 * document into lines for the user. SettingsDocument parses the user's file, or the built-in
 * settings when there is none, sets the option keys over it with SetMember, and writes it back out
 * as UTF-16. ExplainRefusedSettings runs the document through the driver's own reader, so the
 * reason it gives is the one the driver acted on. Position and LastVisibleBefore turn the reader's
 * UTF-16 offset into a line, a column and hints for the usual slips.
 */
#include "settings_document.h"

#include <algorithm>

#include "config/driver_settings.h"
#include "config/wide_json.h"
#include "host_standin.h"

namespace mqtthost {
namespace {

// Every key the driver requires; the options below are set over it.
constexpr char16_t kBuiltInSettings[] =
    uR"({"CallOldInterrupt": 0, "EnableIR": 0, "BaudRate": 0, "Long1": 60, "Long2": 0,
"ControlRts": 0, "DataBits": 0, "Parity": 0, "Port": 0, "Retries": 0, "StopBits": 0,
"VerifyCts": 0, "CustomSerialPort": "", "Station": "", "Str1": "", "Str2": "", "RxBufLen": 0,
"TimeoutCts": 0, "TimeoutEndRx": 0, "TimeoutRxChar": 0, "TimeoutStartRx": 3000, "TxBufLen": 0,
"DriverAuthentication": "0", "AppPath": "."})";

using mqttdrv::JsonDocument;
using mqttdrv::JsonValue;

// Replaces every occurrence of the key (the driver takes the first of several).
void SetMember(JsonDocument& document, const char16_t* key, JsonValue value) {
    // Removing in a loop means no stale copy of the key is left for the driver to find before the
    // new member.
    while (document.RemoveMember(key)) {
    }
    document.AddMember(JsonValue(key, document.GetAllocator()), value, document.GetAllocator());
}

// Values arrive as UTF-8 and are converted to UTF-16, the document's encoding, before they are
// stored.
void SetString(JsonDocument& document, const char16_t* key, const std::string& utf8) {
    const std::u16string text = hoststandin::FromUtf8(utf8);
    SetMember(document, key,
              JsonValue(text.c_str(), static_cast<rapidjson::SizeType>(text.size()),
                        document.GetAllocator()));
}

// Only options the user gave are written; every other key keeps what the file or the built-in
// settings hold.
void ApplyOptions(JsonDocument& document, const HostOptions& options, bool builtIn) {
    if (options.timeoutMs) {
        SetMember(document, u"TimeoutStartRx", JsonValue(static_cast<int>(*options.timeoutMs)));
    }
    if (options.clientId) SetString(document, u"Str1", *options.clientId);
    if (options.appPath) SetString(document, u"AppPath", *options.appPath);
    if (options.driverAuthentication) {
        SetString(document, u"DriverAuthentication", *options.driverAuthentication ? "1" : "0");
    }
    // With no CA file named, nothing about TLS is added to the document.
    if (options.caFile.empty()) return;
    std::string caFile = options.caFile;
    // The split is made only for the built-in settings and only when no AppPath option was given,
    // so a settings file's own AppPath is never overridden.
    if (builtIn && !options.appPath) {
        // AppPath "." means nothing to a user who names a file: the file's folder becomes the
        // project folder, which the driver joins with the name.
        const auto slash = caFile.find_last_of("/\\");
        // A bare name has no separator, so AppPath stays "." and the name is stored as it is.
        if (slash != std::string::npos) {
            // "certs/ca.pem" gives AppPath "certs" and ca_file_path "ca.pem"; "/ca.pem" has its
            // slash at 0, so AppPath becomes "" and the name is "ca.pem".
            SetString(document, u"AppPath", slash == 0 ? "" : caFile.substr(0, slash));
            caFile = caFile.substr(slash + 1);
        }
    }
    SetString(document, u"ca_file_path", caFile);
}

std::string Utf8(const std::u16string& text) { return hoststandin::ToUtf8(text); }

// Line and column (1-based, in characters) of a UTF-16 offset.
std::string Position(const std::u16string& document, std::size_t offset) {
    std::size_t line = 1;
    std::size_t column = 1;
    // The loop stops at the end of the text even when the offset lies beyond it.
    for (std::size_t i = 0; i < offset && i < document.size(); ++i) {
        if (document[i] == u'\n') {
            ++line;
            column = 1;
        } else if (document[i] < 0xDC00 || document[i] > 0xDFFF) {
            ++column;
        }
    }
    return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

// The last character before `offset` that is not white space, or 0.
char16_t LastVisibleBefore(const std::u16string& document, std::size_t offset) {
    // Counting down from the offset skips the spaces, tabs and line breaks between a trailing
    // comma and the closing bracket.
    for (std::size_t i = std::min(offset, document.size()); i > 0; --i) {
        const char16_t c = document[i - 1];
        if (c != u' ' && c != u'\t' && c != u'\r' && c != u'\n') return c;
    }
    return 0;
}

std::vector<std::string> ExplainSyntax(const std::u16string& document,
                                       const mqttdrv::SettingsProblem& problem) {
    std::vector<std::string> lines = {"settings: not valid JSON at " +
                                      Position(document, problem.offset) + ": " + problem.reason};
    // An offset at or past the end yields 0, which matches none of the hints below.
    const char16_t at = problem.offset < document.size() ? document[problem.offset] : 0;
    if (at == u'\\') {
        lines.push_back(
            "settings: in JSON a backslash starts an escape: write Windows paths with doubled "
            "backslashes (\"C:\\\\Plant\") or with forward slashes (\"C:/Plant\")");
    } else if ((at == u'}' || at == u']') && LastVisibleBefore(document, problem.offset) == u',') {
        lines.push_back(
            "settings: JSON allows no comma after the last member of an object or "
            "array: remove it");
    } else if (problem.offset == 0 && !document.empty() && document[0] == u'\uFEFF') {
        lines.push_back(
            "settings: the text starts with a byte order mark: save it as UTF-8 "
            "without one");
    }
    return lines;
}

}  // namespace

std::u16string SettingsDocument(const std::optional<std::string>& fileText,
                                const HostOptions& options) {
    const std::u16string text = fileText ? hoststandin::FromUtf8(*fileText) : kBuiltInSettings;
    JsonDocument document;
    // The text is returned untouched because options cannot be set on something that is not an
    // object.
    if (!mqttdrv::ParseJsonText(text, document) || !document.IsObject()) return text;
    try {
        ApplyOptions(document, options, !fileText);
        rapidjson::GenericStringBuffer<mqttdrv::JsonEncoding> buffer;
        rapidjson::Writer<decltype(buffer), mqttdrv::JsonEncoding, mqttdrv::JsonEncoding> writer(
            buffer);
        document.Accept(writer);
        // GetSize counts bytes, so it is divided by the unit size to get the length in UTF-16
        // units.
        return std::u16string(buffer.GetString(), buffer.GetSize() / sizeof(char16_t));
    } catch (const mqttdrv::JsonCheckFailed&) {
        // If a check fails while the options are applied, the unmodified text is used and the
        // options are dropped.
        return text;
    }
}

std::vector<std::string> ExplainRefusedSettings(const std::u16string& document) {
    using Kind = mqttdrv::SettingsProblem::Kind;
    // The document goes through the same reader the driver uses, so the problem reported is the
    // one that made the driver refuse it.
    const mqttdrv::SettingsReading reading = mqttdrv::ReadDriverSettings(document);
    const mqttdrv::SettingsProblem& problem = reading.problem;
    switch (problem.kind) {
        case Kind::None:
            return {};
        case Kind::Syntax:
            return ExplainSyntax(document, problem);
        case Kind::NotAnObject:
            return {"settings: the document must be one JSON object, { ... }"};
        case Kind::ZeroUnit:
            return {"settings: a zero character at " + Position(document, problem.offset) +
                    " (the host's text ends there)"};
        case Kind::MissingKey:
            return {"settings: the required key \"" + Utf8(problem.key) +
                    "\" is missing (key names are case-sensitive)"};
        case Kind::WrongType:
            return {"settings: the value of \"" + Utf8(problem.key) + "\" must be " +
                    problem.expected};
    }
    // This is reached only if the problem's kind holds a value the switch does not name.
    return {};
}

}  // namespace mqtthost
