// Hexadecimal text form of every protected value (cipher texts, digests, sealed blobs).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace mqttdrv {

// Each byte becomes two upper-case hexadecimal digits, most significant first; n bytes give 2n
// characters. The output is replaced; a null pointer or a length of 0 or less clears it.
void BytesToHex(const uint8_t* bytes, int32_t length, std::u16string& out);
void BytesToHex(const std::vector<uint8_t>& bytes, std::u16string& out);

// Decodes pairs of characters into bytes. An odd number of characters fails and leaves `out`
// alone. Decoding is lenient, the way stored files have always been read: each character is
// reduced to its low 8 bits and each pair is read like strtoul(pair, nullptr, 16) in the "C"
// locale (leading white space and a sign accepted, digits up to the first non-digit), keeping
// the low 8 bits. So "G1" gives 0x00 and "1G" gives 0x01; later checks reject such data.
bool HexToBytes(std::u16string_view text, std::vector<uint8_t>& out);

}  // namespace mqttdrv
