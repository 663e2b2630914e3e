#include "driver/station.h"

#include <climits>
#include <vector>

#include "text/ascii_case.h"
#include "text/latin1.h"

namespace mqttdrv {
namespace {

constexpr std::string_view kDefaultPort = "1883";
constexpr int32_t kDefaultQos = 1;
constexpr std::size_t kPrefixLength = 6;  // "ssl://" or "ssl:\\"
constexpr std::size_t kMaxFields = 4;

bool HasTlsPrefix(const std::string& text) {
    // A text of exactly the prefix is a host "ssl" with port "//", not an empty TLS station.
    if (text.size() <= kPrefixLength) return false;
    const std::string lower = LowerAscii(std::string_view(text).substr(0, kPrefixLength));
    return lower == "ssl://" || lower == "ssl:\\\\";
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
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > static_cast<int64_t>(INT32_MAX) + 1) break;
    }
    if (negative) value = -value;
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(value);
}

bool IsQosDigit(std::string_view field) { return field == "0" || field == "1" || field == "2"; }

}  // namespace

std::optional<StationConfig> ParseStation(std::u16string_view station) {
    // Narrowing keeps only the low byte, so U+013A would turn into a ':' and U+0100 into a zero
    // byte that cuts the host name short inside the client library.
    for (const char16_t unit : station) {
        if (unit == 0 || unit > 0xFF) return std::nullopt;
    }
    std::string text = NarrowText(station);

    StationConfig config;
    if (HasTlsPrefix(text)) {
        config.useTls = true;
        text.erase(0, kPrefixLength);
    }

    const std::vector<std::string_view> fields = SplitAtColons(text);
    for (const std::string_view field : fields) {
        if (field.empty()) return std::nullopt;
    }
    if (fields.size() > kMaxFields) return std::nullopt;

    config.host = std::string(fields[0]);
    config.port = std::string(kDefaultPort);
    config.qos = kDefaultQos;
    if (fields.size() == 2) {
        if (fields[1] == "R") {
            config.retain = true;
        } else if (IsQosDigit(fields[1])) {
            config.qos = fields[1][0] - '0';
        } else {
            config.port = std::string(fields[1]);
        }
    } else if (fields.size() >= 3) {
        config.port = std::string(fields[1]);
        config.qos = DecimalPrefixValue(fields[2]);
        config.retain = fields.size() == 4;
    }
    return config;
}

std::string BrokerUri(const StationConfig& station) {
    std::string uri = station.useTls ? "ssl://" : "";
    uri += station.host;
    uri += ':';
    uri += station.port;
    return uri;
}

}  // namespace mqttdrv
