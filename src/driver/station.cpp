#include "driver/station.h"

#include <climits>
#include <vector>

#include "text/ascii_case.h"
#include "text/latin1.h"

namespace mqttdrv {
namespace {

constexpr uint16_t kDefaultPort = 1883;
constexpr int32_t kDefaultQos = 1;
constexpr std::size_t kMaxFields = 4;

enum class Scheme { None, Plain, Tls, Unknown };

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }

// "name://" (or "name:\\") in front of the text; the scheme's length, with its separator, in
// `length`. Only letters, digits, '+', '-' and '.' make a scheme name, as in a URI.
Scheme SchemeOf(std::string_view text, std::size_t& length) {
    std::size_t i = 0;
    while (i < text.size() &&
           (IsAsciiLetter(text[i]) || (i > 0 && (IsAsciiDigit(text[i]) || text[i] == '+' ||
                                                 text[i] == '-' || text[i] == '.')))) {
        ++i;
    }
    if (i == 0) return Scheme::None;
    const std::string_view separator = text.substr(i, 3);
    if (separator != "://" && separator != ":\\\\") return Scheme::None;
    length = i + 3;
    const std::string name = LowerAscii(text.substr(0, i));
    // A TLS separator with backslashes has always been accepted; the new names take slashes only.
    if (name == "ssl") return Scheme::Tls;
    if (separator != "://") return Scheme::Unknown;
    if (name == "mqtts") return Scheme::Tls;
    if (name == "tcp" || name == "mqtt") return Scheme::Plain;
    return Scheme::Unknown;
}

std::vector<std::string_view> SplitAtColons(std::string_view text) {
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t colon = text.find(':', start);
        if (colon == std::string_view::npos) {
            fields.push_back(text.substr(start));
            return fields;
        }
        fields.push_back(text.substr(start, colon - start));
        start = colon + 1;
    }
}

bool IsCSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Leading blanks, an optional sign, then digits up to the first non-digit; no digits give 0.
// Saturates instead of overflowing; the client library refuses such a level anyway.
int32_t DecimalPrefixValue(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && IsCSpace(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    int64_t value = 0;
    for (; i < text.size() && IsAsciiDigit(text[i]); ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > static_cast<int64_t>(INT32_MAX) + 1) break;
    }
    if (negative) value = -value;
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(value);
}

// A TCP port: decimal digits only, 1 to 65535. Anything else would reach another port (the
// library reads "//broker" as its default, 70000 as 4464).
std::optional<uint16_t> PortValue(std::string_view field) {
    if (field.empty()) return std::nullopt;
    uint32_t value = 0;
    for (const char c : field) {
        if (!IsAsciiDigit(c)) return std::nullopt;
        value = value * 10 + static_cast<uint32_t>(c - '0');
        if (value > 65535) return std::nullopt;
    }
    if (value == 0) return std::nullopt;
    return static_cast<uint16_t>(value);
}

bool IsQosDigit(std::string_view field) { return field == "0" || field == "1" || field == "2"; }

// "[address]" at the start of the text: the address in `host`, the rest after the bracket in
// `rest`. The brackets keep the address's colons apart from the station's.
bool TakeBracketedHost(std::string_view text, std::string& host, std::string_view& rest) {
    const std::size_t close = text.find(']');
    if (close == std::string_view::npos || close == 1) return false;
    const std::string_view address = text.substr(1, close - 1);
    if (address.find('[') != std::string_view::npos) return false;
    if (address.find(':') == std::string_view::npos) return false;
    // Hexadecimal groups, an IPv4 tail and a zone ("%eth0").
    for (const char c : address) {
        if (!IsAsciiLetter(c) && !IsAsciiDigit(c) && c != ':' && c != '.' && c != '%' && c != '-' &&
            c != '_') {
            return false;
        }
    }
    host = std::string(address);
    rest = text.substr(close + 1);
    return true;
}

}  // namespace

std::optional<StationConfig> ParseStation(std::u16string_view station) {
    // Narrowing keeps only the low byte, so U+013A would turn into a ':' and U+0100 into a zero
    // byte that cuts the host name short inside the client library.
    for (const char16_t unit : station) {
        if (unit == 0 || unit > 0xFF) return std::nullopt;
    }
    const std::string narrowed = NarrowText(station);
    std::string_view text = narrowed;

    StationConfig config;
    std::size_t schemeLength = 0;
    switch (SchemeOf(text, schemeLength)) {
        case Scheme::Unknown:
            return std::nullopt;
        case Scheme::Tls:
            config.useTls = true;
            text.remove_prefix(schemeLength);
            break;
        case Scheme::Plain:
            text.remove_prefix(schemeLength);
            break;
        case Scheme::None:
            break;
    }

    std::string host;
    std::vector<std::string_view> fields;
    if (!text.empty() && text.front() == '[') {
        std::string_view rest;
        if (!TakeBracketedHost(text, host, rest)) return std::nullopt;
        if (!rest.empty()) {
            if (rest.front() != ':') return std::nullopt;
            fields = SplitAtColons(rest.substr(1));
        }
        fields.insert(fields.begin(), std::string_view(host));
    } else {
        fields = SplitAtColons(text);
        host = std::string(fields[0]);
    }
    for (const std::string_view field : fields) {
        if (field.empty()) return std::nullopt;
    }
    if (fields.size() > kMaxFields) return std::nullopt;
    // A bracket belongs only around an IPv6 address.
    if (host.find_first_of("[]") != std::string::npos) return std::nullopt;

    config.host = host;
    config.port = kDefaultPort;
    config.qos = kDefaultQos;
    if (fields.size() == 2) {
        if (fields[1] == "R") {
            config.retain = true;
        } else if (IsQosDigit(fields[1])) {
            config.qos = fields[1][0] - '0';
        } else {
            const std::optional<uint16_t> port = PortValue(fields[1]);
            if (!port) return std::nullopt;
            config.port = *port;
        }
    } else if (fields.size() >= 3) {
        const std::optional<uint16_t> port = PortValue(fields[1]);
        if (!port) return std::nullopt;
        config.port = *port;
        config.qos = DecimalPrefixValue(fields[2]);
        config.retain = fields.size() == 4;
    }
    return config;
}

std::string BrokerUri(const StationConfig& station) { return station.Broker().Uri(); }

}  // namespace mqttdrv
