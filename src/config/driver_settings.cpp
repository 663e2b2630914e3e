#include "config/driver_settings.h"

#include <string>
#include <utility>

#include "config/wide_json.h"

namespace mqttdrv {
namespace {

constexpr const char* kNumber = "a JSON number in the signed 32-bit range";
constexpr const char* kInteger =
    "a JSON number without fraction or exponent, in the signed 32-bit range";

// Reads keys of one JSON object. The first failure (missing required key or wrong JSON type)
// sticks: later look-ups return defaults and the caller discards the whole record.
class ObjectReader {
  public:
    // `path` names the object in a problem report: empty for the document, "certificates[1]." for
    // an element.
    explicit ObjectReader(const JsonValue& object, std::u16string path = {})
        : object_(object), path_(std::move(path)) {}

    bool Ok() const { return ok_; }
    const SettingsProblem& Problem() const { return problem_; }

    bool Has(const char16_t* key) const {
        return ok_ && object_.FindMember(key) != object_.MemberEnd();
    }

    // The key must exist; its value is not used.
    void Present(const char16_t* key) { Find(key); }

    // Any number, truncated toward zero; beyond 32 bits is refused rather than wrapped.
    int32_t Number(const char16_t* key) {
        const JsonValue* value = Find(key);
        if (value == nullptr) return 0;
        if (!value->IsNumber()) return Fail(key, kNumber);
        const double number = value->GetDouble();
        if (!(number > -2147483649.0 && number < 2147483648.0)) return Fail(key, kNumber);
        return static_cast<int32_t>(number);
    }

    // A number written without fraction or exponent, in the signed 32-bit range.
    int32_t Integer(const char16_t* key) {
        const JsonValue* value = Find(key);
        if (value == nullptr) return 0;
        if (!value->IsInt()) return Fail(key, kInteger);
        return value->GetInt();
    }

    uint16_t LowBits16(const char16_t* key) { return static_cast<uint16_t>(Integer(key)); }

    std::u16string String(const char16_t* key) {
        const JsonValue* value = Find(key);
        return value == nullptr ? std::u16string() : StringOf(*value, key);
    }

    // Only the exact text "1" switches a flag on.
    bool Flag(const char16_t* key) { return Has(key) && String(key) == u"1"; }

    // The key's value as an array, or null (and failure) when absent or of another type.
    const JsonValue* Array(const char16_t* key) {
        const JsonValue* value = Find(key);
        if (value != nullptr && !value->IsArray()) {
            Fail(key, "a JSON array");
            return nullptr;
        }
        return value;
    }

    // Characters up to the first zero character; a non-string fails.
    std::u16string StringOf(const JsonValue& value, std::u16string_view key) {
        if (!value.IsString()) {
            Fail(key, "a JSON string");
            return {};
        }
        std::u16string text(value.GetString(), value.GetStringLength());
        return text.substr(0, text.find(u'\0'));
    }

    // The value of `key` is not `expected`.
    int32_t Fail(std::u16string_view key, const char* expected) {
        if (ok_) {
            problem_.kind = SettingsProblem::Kind::WrongType;
            problem_.key = path_ + std::u16string(key);
            problem_.expected = expected;
        }
        ok_ = false;
        return 0;
    }

  private:
    const JsonValue* Find(const char16_t* key) {
        if (!ok_) return nullptr;
        // FindMember returns the first of duplicated keys.
        const auto member = object_.FindMember(key);
        if (member == object_.MemberEnd()) {
            if (ok_) problem_ = {SettingsProblem::Kind::MissingKey, path_ + key, {}, 0, {}};
            ok_ = false;
            return nullptr;
        }
        return &member->value;
    }

    const JsonValue& object_;
    std::u16string path_;
    bool ok_ = true;
    SettingsProblem problem_;
};

std::u16string ElementPath(std::size_t index) {
    std::u16string path = u"certificates[";
    for (const char c : std::to_string(index)) path += static_cast<char16_t>(c);
    return path + u"]";
}

bool ReadCertificate(const JsonValue& element, const std::u16string& path, CertificateEntry& entry,
                     SettingsProblem& problem) {
    ObjectReader reader(element, path + u".");
    if (!element.IsObject()) {
        problem = {SettingsProblem::Kind::WrongType, path, "a JSON object", 0, {}};
        return false;
    }
    entry.host = reader.String(u"host");
    entry.port = reader.String(u"port");
    entry.isSelfSigned = reader.String(u"is_self_signed");
    if (reader.Has(u"crt_file_paths")) {
        if (const JsonValue* paths = reader.Array(u"crt_file_paths")) {
            for (const JsonValue& file : paths->GetArray()) {
                entry.crtFilePaths.push_back(reader.StringOf(file, u"crt_file_paths"));
            }
        }
    }
    entry.tlsVersion = reader.String(u"tls_version");
    if (reader.Has(u"verify_host_name")) entry.verifyHostName = reader.String(u"verify_host_name");
    problem = reader.Problem();
    return reader.Ok();
}

// "certificates" belongs to the CA file: without "ca_file_path" it is not looked at.
bool ReadTls(ObjectReader& root, TlsSettings& tls, SettingsProblem& problem) {
    if (!root.Has(u"ca_file_path")) return root.Ok();
    tls.caFilePath = root.String(u"ca_file_path");
    if (!root.Has(u"certificates")) return root.Ok();
    const JsonValue* certificates = root.Array(u"certificates");
    if (certificates == nullptr) return false;
    for (const JsonValue& element : certificates->GetArray()) {
        CertificateEntry entry;
        if (!ReadCertificate(element, ElementPath(tls.certificates.size()), entry, problem)) {
            return false;
        }
        tls.certificates.push_back(std::move(entry));
    }
    return root.Ok();
}

bool ReadRoot(const JsonValue& object, DriverSettings& s, SettingsProblem& problem) {
    ObjectReader root(object);
    root.Present(u"CallOldInterrupt");
    root.Present(u"EnableIR");
    s.baudRate = root.Number(u"BaudRate");
    s.long1 = root.Number(u"Long1");
    s.long2 = root.Number(u"Long2");
    s.controlRts = root.Integer(u"ControlRts");
    s.dataBits = root.Integer(u"DataBits");
    s.parity = root.Integer(u"Parity");
    s.port = root.Integer(u"Port");
    s.retries = static_cast<uint16_t>(root.Integer(u"Retries") & 0x7FFF);
    s.stopBits = root.Integer(u"StopBits");
    s.verifyCts = root.Integer(u"VerifyCts");
    s.customSerialPort = root.String(u"CustomSerialPort");
    s.station = root.String(u"Station");
    s.str1 = root.String(u"Str1");
    s.str2 = root.String(u"Str2");
    s.rxBufLen = root.LowBits16(u"RxBufLen");
    s.timeoutCts = root.LowBits16(u"TimeoutCts");
    s.timeoutEndRx = root.LowBits16(u"TimeoutEndRx");
    s.timeoutRxChar = root.LowBits16(u"TimeoutRxChar");
    s.timeoutStartRx = root.LowBits16(u"TimeoutStartRx");
    s.txBufLen = root.LowBits16(u"TxBufLen");
    s.driverAuthentication = root.String(u"DriverAuthentication") == u"1";
    s.appPath = root.String(u"AppPath");
    const bool read = root.Ok() && ReadTls(root, s.tls, problem);
    if (read && root.Has(u"GXServerCLSID")) s.gxServerClsid = root.String(u"GXServerCLSID");
    if (read) s.isGXServer = root.Flag(u"IsGXServer");
    if (read && root.Has(u"verify_host_name")) {
        s.tls.verifyHostName = root.String(u"verify_host_name");
    }
    if (read && root.Has(u"use_os_trust_store")) {
        s.tls.useOsTrustStore = root.String(u"use_os_trust_store");
    }
    if (!root.Ok()) problem = root.Problem();
    return read && root.Ok();
}

}  // namespace

SettingsReading ReadDriverSettings(std::u16string_view jsonText) {
    // A refused document gives the default record, never a partial one.
    const auto refused = [](SettingsProblem problem) {
        SettingsReading reading;
        reading.problem = std::move(problem);
        return reading;
    };
    // A zero unit cannot be part of the host's zero-terminated text; taking the text up to it
    // would silently accept whatever follows.
    if (const std::size_t zero = jsonText.find(u'\0'); zero != std::u16string_view::npos) {
        return refused({SettingsProblem::Kind::ZeroUnit, {}, {}, zero, {}});
    }
    JsonDocument document;
    JsonSyntaxError syntax;
    if (!ParseJsonText(jsonText, document, syntax)) {
        return refused({SettingsProblem::Kind::Syntax, {}, {}, syntax.offset, syntax.reason});
    }
    if (!document.IsObject()) return refused({SettingsProblem::Kind::NotAnObject, {}, {}, 0, {}});

    SettingsReading reading;
    try {
        SettingsProblem problem;
        if (!ReadRoot(document, reading.settings, problem)) return refused(std::move(problem));
    } catch (const JsonCheckFailed&) {
        return refused(
            {SettingsProblem::Kind::Syntax, {}, {}, 0, "the parser's own checks failed"});
    }
    reading.failed = false;
    return reading;
}

}  // namespace mqttdrv
