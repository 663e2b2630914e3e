#include "crypto/md5.h"

namespace cryptolibrary {

CMD5::~CMD5() = default;
CMD5::Digest16 CMD5::Digest(const uint8_t*, std::size_t) { return {}; }
void CMD5::DigestHex(const uint8_t*, int32_t, std::u16string& out) const { out.clear(); }

}  // namespace cryptolibrary

namespace mqttdrv {

std::u16string HashBytesToHex(const uint8_t*, int32_t) { return {}; }
std::u16string HashTextToHex(std::u16string_view) { return {}; }

}  // namespace mqttdrv
