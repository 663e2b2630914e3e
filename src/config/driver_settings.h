// The JSON settings document the host hands over at open. Most keys are the host's common
// serial-line settings, all required and mostly unused here; the rest switch on the per-station
// credential look-up and name the TLS trust store.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tls/tls_settings.h"

namespace mqttdrv {

// Fields in the document's order, each named after its key.
struct DriverSettings {
    int32_t port = 0;
    int32_t baudRate = 0;
    int32_t dataBits = 0;
    int32_t stopBits = 0;
    int32_t parity = 0;
    uint16_t timeoutStartRx = 0;  // ms; the connection time-out
    uint16_t timeoutEndRx = 0;
    uint16_t timeoutRxChar = 0;
    uint16_t timeoutCts = 0;
    int32_t verifyCts = 0;
    int32_t controlRts = 0;
    uint16_t retries = 0;  // low 15 bits
    uint16_t txBufLen = 0;
    uint16_t rxBufLen = 0;
    std::u16string station;
    std::u16string str1;  // client identifier; empty: the machine's host name
    std::u16string str2;
    int32_t long1 = 0;  // s; the keep-alive interval
    int32_t long2 = 0;
    std::u16string customSerialPort;
    bool driverAuthentication = false;  // look up each station's user name and password
    std::u16string appPath;             // base folder of the project files and the CA file
    TlsSettings tls;
    bool isGXServer = false;
    std::u16string gxServerClsid;
};

// Why a document was refused, for tools that explain it to a person (the driver itself only
// refuses).
struct SettingsProblem {
    enum class Kind { None, Syntax, NotAnObject, ZeroUnit, MissingKey, WrongType };
    Kind kind = Kind::None;
    std::u16string key;      // MissingKey, WrongType; an element's as "certificates[1].port"
    std::string expected;    // WrongType: what the key takes, e.g. "a JSON string"
    std::size_t offset = 0;  // Syntax, ZeroUnit: UTF-16 units from the start of the text
    std::string reason;      // Syntax: what the parser found
};

struct SettingsReading {
    DriverSettings settings;
    bool failed = true;  // settings is then the default record, never a partial one
    SettingsProblem problem;
};

// Fails on a syntax error (a zero unit inside the text included), a missing required key, or a
// value of a JSON type its key does not take.
SettingsReading ReadDriverSettings(std::u16string_view jsonText);

}  // namespace mqttdrv
