#include "crypto/hex_codec.h"

#include <new>
#include <utility>

namespace mqttdrv {

namespace {

constexpr char16_t kDigits[] = u"0123456789ABCDEF";

constexpr int HexValue(uint8_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Digit values by character, -1 for anything else: whole files are decoded pair by pair, and
// nearly every pair is two plain digits.
struct DigitTable {
    int8_t values[256];
    constexpr DigitTable() : values() {
        for (int c = 0; c < 256; ++c)
            values[c] = static_cast<int8_t>(HexValue(static_cast<uint8_t>(c)));
    }
};
constexpr DigitTable kDigitValues;

void WriteHex(const uint8_t* bytes, std::size_t length, std::u16string& out) {
    out.resize(length * 2);
    for (std::size_t i = 0; i < length; ++i) {
        out[2 * i] = kDigits[bytes[i] >> 4];
        out[2 * i + 1] = kDigits[bytes[i] & 0x0f];
    }
}

// White space of the "C" locale, as strtoul skips it.
bool IsSpace(uint8_t c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// strtoul(pair, nullptr, 16) of the two-character string {first, second}, low 8 bits. Written out
// rather than calling strtoul so that the host process's locale cannot change what a file means.
uint8_t DecodePair(uint8_t first, uint8_t second) {
    const uint8_t text[3] = {first, second, 0};
    int i = 0;
    while (IsSpace(text[i])) ++i;
    bool negative = false;
    if (text[i] == '+' || text[i] == '-') {
        negative = text[i] == '-';
        ++i;
    }
    // A "0x" prefix needs a digit after it; two characters never have one, and then strtoul reads
    // the '0' alone, which is what the digit loop does.
    unsigned value = 0;
    bool anyDigit = false;
    for (int digit; (digit = HexValue(text[i])) >= 0; ++i) {
        value = value * 16u + static_cast<unsigned>(digit);
        anyDigit = true;
    }
    if (!anyDigit) return 0;  // no conversion: the sign is ignored
    return static_cast<uint8_t>(negative ? 0u - value : value);
}

}  // namespace

void BytesToHex(const uint8_t* bytes, int32_t length, std::u16string& out) {
    out.clear();
    if (bytes == nullptr || length <= 0) return;
    WriteHex(bytes, static_cast<std::size_t>(length), out);
}

void BytesToHex(const std::vector<uint8_t>& bytes, std::u16string& out) {
    out.clear();
    WriteHex(bytes.data(), bytes.size(), out);
}

bool HexToBytes(std::u16string_view text, std::vector<uint8_t>& out) {
    if (text.size() % 2 != 0) return false;
    std::vector<uint8_t> bytes;
    try {
        bytes.resize(text.size() / 2);
    } catch (const std::bad_alloc&) {
        return false;
    }
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto first = static_cast<uint8_t>(text[2 * i] & 0xffu);
        const auto second = static_cast<uint8_t>(text[2 * i + 1] & 0xffu);
        const int high = kDigitValues.values[first];
        const int low = kDigitValues.values[second];
        bytes[i] = high >= 0 && low >= 0 ? static_cast<uint8_t>(high * 16 + low)
                                         : DecodePair(first, second);
    }
    out = std::move(bytes);
    return true;
}

}  // namespace mqttdrv
