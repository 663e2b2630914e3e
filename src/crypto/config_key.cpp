#include "crypto/config_key.h"

namespace mqttdrv {

std::u16string BuildConfigKey() { return {}; }
bool EncryptWithConfigKey(std::u16string_view, std::u16string&) { return false; }
bool DecryptWithConfigKey(std::u16string_view, std::u16string&) { return false; }

}  // namespace mqttdrv
