#include "crypto/hex_codec.h"

namespace mqttdrv {

void BytesToHex(const uint8_t* bytes, int32_t length, std::u16string& out) { out.clear(); (void)bytes; (void)length; }
void BytesToHex(const std::vector<uint8_t>& bytes, std::u16string& out) { out.clear(); (void)bytes; }
bool HexToBytes(std::u16string_view text, std::vector<uint8_t>& out) { (void)text; (void)out; return false; }

}  // namespace mqttdrv
