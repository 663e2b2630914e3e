#include "fuzz_targets.h"

#include <cstdlib>
#include <string_view>

#include "config/credential_store.h"
#include "config/driver_settings.h"
#include "crypto/aes.h"
#include "crypto/config_key.h"
#include "crypto/data_protection_manager.h"
#include "crypto/hex_codec.h"
#include "crypto/os_encryptor.h"
#include "driver/item_address.h"
#include "driver/station.h"
#include "mqtt/json_payload.h"
#include "mqtt/mqtt_topic.h"
#include "mqtt/payload_codec.h"
#include "mqtt_driver/udrv.h"
#include "text/base64.h"
#include "text/latin1.h"
#include "text/utf8.h"
#include "tls/pem_blocks.h"

namespace fuzzing {
namespace {

using namespace mqttdrv;

// A property of the code under test does not hold: stop, so the fuzzer keeps the input.
void Require(bool condition) {
    if (!condition) __builtin_trap();
}

std::string_view Bytes(const uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// Little-endian UTF-16 units, an odd last byte dropped: reaches every unit, unpaired surrogates
// and zero units included.
std::u16string Units(std::string_view bytes) {
    std::u16string units;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        units.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                              static_cast<unsigned char>(bytes[i + 1]) << 8));
    }
    return units;
}

// Well-formed UTF-8 is read as text (seeds stay readable and mutations keep their structure);
// anything else as raw units.
std::u16string Text(std::string_view bytes) {
    if (std::optional<std::u16string> wide = Utf8ToWide(bytes)) return *wide;
    return Units(bytes);
}

// A host text buffer: the text, its terminator, then guard units that nothing may touch.
struct HostBuffer {
    static constexpr char16_t kGuard = 0xBEEF;
    explicit HostBuffer(std::u16string_view text, std::size_t capacity = 0)
        : units(text.begin(), text.end()) {
        units.resize(std::max(units.size(), capacity));
        units.push_back(0);
        used = units.size();
        units.insert(units.end(), 8, kGuard);
    }
    UDrvChar* Data() { return reinterpret_cast<UDrvChar*>(units.data()); }
    void RequireGuardsIntact() const {
        for (std::size_t i = used; i < units.size(); ++i) Require(units[i] == kGuard);
    }
    std::u16string_view Text() const {
        return std::u16string_view(units.data(), std::char_traits<char16_t>::length(units.data()));
    }
    std::u16string units;
    std::size_t used = 0;
};

void FuzzStation(const uint8_t* data, std::size_t size) {
    const std::u16string text = Text(Bytes(data, size));
    if (std::optional<StationConfig> station = ParseStation(text)) {
        const std::string uri = BrokerUri(*station);
        Require(!uri.empty());
        Require(station->qos == ParseStation(text)->qos);
        // A port in range or no station at all; the URI names the very same broker again (read
        // back with a level field, so that a port of 0, 1 or 2 is not taken for the level).
        Require(station->port >= 1);
        Require(!station->host.empty());
        const std::optional<StationConfig> again = ParseStation(WidenAll(uri + ":1"));
        Require(again.has_value());
        Require(again->host == station->host && again->port == station->port &&
                again->useTls == station->useTls);
    }
}

// Header and address (split at the first zero unit) through topic resolution and the validation
// entry points, which write back into the host's buffers.
void FuzzAddress(const uint8_t* data, std::size_t size) {
    const std::u16string text = Text(Bytes(data, size));
    const std::size_t split = text.find(u'\0');
    const std::u16string header = text.substr(0, split);
    const std::u16string address =
        split == std::u16string::npos ? std::u16string() : text.substr(split + 1);

    const FormattedTopic resolved = ResolveTopic(address, header);
    if (std::optional<MqttTopic> topic = MqttTopic::FromText(resolved.topic)) {
        Require(!topic->Utf8().empty());
    }
    for (const std::u16string* item : {&header, &address}) {
        const std::u16string_view typed(item->c_str());
        const ItemTextCheck check = CheckItemText(typed);
        if (check.rewritten) Require(check.rewritten->size() <= typed.size());

        HostBuffer asHeader(typed);
        UDrvValidHeaderW(asHeader.Data());
        asHeader.RequireGuardsIntact();
        Require(asHeader.Text().size() <= typed.size());
        HostBuffer asAddress(typed);
        UDrvValidAddressW(0, asAddress.Data());
        asAddress.RequireGuardsIntact();
        HostBuffer asAddressEx(typed);
        UDrvValidAddressExW(asAddressEx.Data());
        asAddressEx.RequireGuardsIntact();
    }
    const std::u16string station = u"127.0.0.1";
    HostBuffer headerOut(u"", address.size());
    HostBuffer addressOut(u"", address.size());
    const HostBuffer reference(std::u16string_view(address.c_str()));
    UDrvGetHeaderAddressW(station.c_str(), header.c_str(), station.c_str(),
                          reinterpret_cast<const UDrvChar*>(reference.units.data()),
                          headerOut.Data(), addressOut.Data());
    headerOut.RequireGuardsIntact();
    addressOut.RequireGuardsIntact();
    const int order =
        UDrvCompareAddressW(header.c_str(), address.c_str(), address.c_str(), header.c_str());
    Require(order >= -1 && order <= 1);
}

void FuzzSettings(const uint8_t* data, std::size_t size) {
    const SettingsReading reading = ReadDriverSettings(Text(Bytes(data, size)));
    if (!reading.failed) Require(reading.settings.str1.find(u'\0') == std::u16string::npos);
}

void FuzzHex(const uint8_t* data, std::size_t size) {
    std::vector<uint8_t> decoded;
    HexToBytes(Units(Bytes(data, size)), decoded);
    HexToBytes(Text(Bytes(data, size)), decoded);
    // Any bytes survive the way out and back.
    std::u16string hex;
    BytesToHex(data, static_cast<int32_t>(size), hex);
    std::vector<uint8_t> back;
    Require(HexToBytes(hex, back));
    Require(back == std::vector<uint8_t>(data, data + size));
}

// One byte of mode and range, 16 of key, the rest cipher text.
void FuzzAesDecryption(const uint8_t* data, std::size_t size) {
    if (size < 17) return;
    const uint8_t control = data[0];
    std::u16string key;
    for (std::size_t i = 1; i < 17; ++i) key.push_back(data[i]);
    const std::vector<uint8_t> cipher(data + 17, data + size);

    cryptolibrary::CAES aes(key, control % 3);
    std::vector<uint8_t> plain;
    aes.DecryptBytes(cipher, &plain);
    std::u16string text;
    aes.DecryptToText(cipher, &text);
    const std::size_t start = (control >> 2) % 4 * 16;
    aes.DecryptRangeToText(cipher, start, cipher.size(), &text);
    std::vector<uint8_t> out(cipher.size() + 16);
    aes.DecryptBuffer(cipher.data(), out.data(), static_cast<int32_t>(cipher.size()),
                      static_cast<int32_t>(out.size()));
    std::u16string hex;
    BytesToHex(cipher, hex);
    aes.DecryptText(hex, &text);
    aes.DecryptText(Units(Bytes(data + 17, size - 17)), &text);
    DecryptWithConfigKey(hex, text);
}

// Up to three parts, split at zero bytes: the file as it is read (lines, fields, hex); an inner
// block that is sealed to this account here and added as the file's sixth line, so that the inner
// block's own lines and the key check are reached as well; a stored value to unprotect.
void FuzzDataProtectionFile(const uint8_t* data, std::size_t size) {
    const std::string input(Bytes(data, size));
    const std::size_t first = input.find('\0');
    std::string file = input.substr(0, first);
    std::string value;
    if (first != std::string::npos) {
        const std::size_t second = input.find('\0', first + 1);
        const std::string inner = input.substr(first + 1, second - first - 1);
        if (second != std::string::npos) value = input.substr(second + 1);
        std::u16string sealed;
        if (cryptolibrary::OSEncryptor(false).EncryptText(WidenText(inner, inner.size()).c_str(),
                                                          sealed)) {
            file += "\n" + NarrowText(sealed);
        }
    }
    DataProtectionManager manager;
    manager.LoadFileBytes(file);
    std::u16string plain;
    manager.UnprotectValue(WidenText(value, value.size()).c_str(), plain);
}

// The JSON inside the file: the input is the plain document, encrypted here under the fixed
// configuration key, so that the parser and the "driversec" walk see it as a driver would. The
// raw input is also read as the file itself.
void FuzzConfigurationFile(const uint8_t* data, std::size_t size) {
    DataProtectionManager defaultKey;
    defaultKey.LoadFileBytes("");
    constexpr std::u16string_view kStation = u"broker:1883";
    StationCredentials credentials;
    std::u16string encrypted;
    if (EncryptWithConfigKey(Text(Bytes(data, size)), encrypted)) {
        FindStationCredentials(encrypted, kStation, defaultKey, credentials);
    }
    if (std::optional<ConfigurationText> decoded =
            DecodeConfigurationBytes(std::string(Bytes(data, size)))) {
        FindStationCredentials(decoded->text, kStation, defaultKey, credentials);
    }
}

// Certificate and key files a user names in a certificates entry: every block found must decode
// to what its text says, both ways.
void FuzzPemBlocks(const uint8_t* data, std::size_t size) {
    for (const PemBlock& block : SplitPemBlocks(Bytes(data, size))) {
        const std::optional<std::string> again = Base64Decode(Base64EncodeLines(block.der));
        if (!again || *again != block.der) std::abort();
        if (block.text.find(block.label) == std::string::npos) std::abort();
    }
}

// A JSON item's path: a compiled path is kept as typed, agrees with address validation, and a
// document a write builds from it reads back, at that path, the value written.
void FuzzJsonPath(const uint8_t* data, std::size_t size) {
    const std::u16string typed = Text(Bytes(data, size));
    const std::shared_ptr<const JsonPath> path = JsonPath::Compile(typed);
    const bool startsPath = !typed.empty() && (typed.front() == u'$' || typed.front() == u'/');
    if (startsPath && typed.size() < 1000 && typed.find(u'\0') == std::u16string::npos) {
        Require(CheckItemText(u"t|JSON" + typed).valid == (path != nullptr));
    }
    if (!path) return;
    Require(path->Text() == typed);
    const std::optional<std::string> document = JsonDocumentFor(*path, "-1.5e3");
    Require(document.has_value() == !path->HasIndex());
    if (!document) return;
    const JsonField field = ReadJsonField(*ParseJsonPayload(*document), *path);
    Require(field.outcome == JsonField::Outcome::Found && field.text == "-1.5e3");
}

// A payload against a path: the path is the input's first line, the payload the rest. Whatever
// the payload, reading stays bounded and a slot parses once.
void FuzzJsonPayload(const uint8_t* data, std::size_t size) {
    const std::string_view input = Bytes(data, size);
    const std::size_t newline = input.find('\n');
    const std::string_view pathText = input.substr(0, newline);
    const std::string_view payload =
        newline == std::string_view::npos ? std::string_view() : input.substr(newline + 1);
    std::vector<std::shared_ptr<const JsonPath>> paths = {
        JsonPath::Compile(u"$"), JsonPath::Compile(u"$[0]"), JsonPath::Compile(u"/a")};
    paths.push_back(JsonPath::Compile(Utf8ToWideLenient(pathText)));
    JsonPayloadSlot slot;
    const ParsedJsonPayload& parsed = slot.Parse(payload);
    Require(&slot.Parse(payload) == &parsed);
    for (const auto& path : paths) {
        if (!path) continue;
        const JsonField field = ReadJsonField(parsed, *path, 4096);
        Require(field.text.size() <= 4096);
        if (field.outcome == JsonField::Outcome::NotJson) Require(!field.text.empty());
        const std::u16string shown = PayloadToHostText(field.text, PayloadFormat::Utf8, 1024);
        Require(shown.size() <= 1024);
    }
}

}  // namespace

const std::vector<FuzzTarget>& FuzzTargets() {
    static const std::vector<FuzzTarget> targets = {
        {"station", FuzzStation},
        {"address", FuzzAddress},
        {"settings", FuzzSettings},
        {"hex", FuzzHex},
        {"aes_decryption", FuzzAesDecryption},
        {"data_protection_file", FuzzDataProtectionFile},
        {"configuration_file", FuzzConfigurationFile},
        {"pem_blocks", FuzzPemBlocks},
        {"json_path", FuzzJsonPath},
        {"json_payload", FuzzJsonPayload},
    };
    return targets;
}

const FuzzTarget* FindFuzzTarget(const std::string& name) {
    for (const FuzzTarget& target : FuzzTargets()) {
        if (target.name == name) return &target;
    }
    return nullptr;
}

void PrepareFuzzEnvironment() {
    static const bool prepared = [] {
        const char* base = std::getenv("TMPDIR");
        std::string folder =
            std::string(base != nullptr && *base != 0 ? base : "/tmp") + "/mqttdrv-fuzz-XXXXXX";
        if (mkdtemp(folder.data()) == nullptr) return false;
        return setenv("XDG_DATA_HOME", folder.c_str(), 1) == 0;
    }();
    (void)prepared;
}

}  // namespace fuzzing
