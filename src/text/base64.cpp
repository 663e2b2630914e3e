/*
 * Converts between bytes and the Base64 of PEM bodies. Decoding gathers six bits per digit and
 * takes out a byte whenever eight are held; encoding packs three bytes into a 24-bit group, writes
 * four digits with '=' for missing bytes, and breaks lines every 64 characters.
 */
#include "text/base64.h"

#include <cstdint>

namespace mqttdrv {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int DigitValue(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

}  // namespace

std::optional<std::string> Base64Decode(std::string_view text) {
    std::string bytes;
    // Only the low bitCount bits are still pending, and bitCount is always 0, 2, 4 or 6 between
    // digits, so bits shifted out of the top are never needed.
    uint32_t bits = 0;
    int bitCount = 0;
    int padding = 0;
    for (const char c : text) {
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
        if (c == '=') {
            ++padding;
            continue;
        }
        const int value = DigitValue(c);
        // A digit after any '=' gives nothing, so padding can only trail.
        if (value < 0 || padding > 0) return std::nullopt;
        bits = (bits << 6) | static_cast<uint32_t>(value);
        bitCount += 6;
        if (bitCount >= 8) {
            bitCount -= 8;
            // E.g. "QQ==": 16 then 16 give bits 1040 and bitCount 12, so the byte is (1040 >> 4) &
            // 0xFF = 65 ('A'); the last 4 bits and both '=' add nothing.
            bytes += static_cast<char>((bits >> bitCount) & 0xFFu);
        }
    }
    if (padding > 2) return std::nullopt;
    return bytes;
}

std::string Base64EncodeLines(std::string_view bytes) {
    std::string text;
    std::size_t lineLength = 0;
    const auto put = [&](char c) {
        text += c;
        if (++lineLength == 64) {
            text += '\n';
            lineLength = 0;
        }
    };
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t left = bytes.size() - i;
        // Bytes missing from a short last group count as zero; e.g. the one byte 65 gives group
        // 0x410000, the digits 16 and 16 ("QQ"), then "==".
        uint32_t group = static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
        if (left > 1) group |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
        if (left > 2) group |= static_cast<unsigned char>(bytes[i + 2]);
        put(kAlphabet[(group >> 18) & 0x3F]);
        put(kAlphabet[(group >> 12) & 0x3F]);
        put(left > 1 ? kAlphabet[(group >> 6) & 0x3F] : '=');
        put(left > 2 ? kAlphabet[group & 0x3F] : '=');
    }
    // A full line already got its line feed from put; empty input gives the empty text.
    if (lineLength > 0) text += '\n';
    return text;
}

}  // namespace mqttdrv
