// One reading for every yes/no text of the TLS settings ("is_self_signed", "verify_host_name"):
// blanks around it ignored, "true" or "1" for yes, "false" or "0" for no, letter case ignored.
// Anything else is neither, and each key says what that means for it.
#pragma once

#include <optional>
#include <string>

namespace mqttdrv {

std::optional<bool> ReadTlsFlag(const std::u16string& text);

std::u16string TrimmedBlanks(const std::u16string& text);

}  // namespace mqttdrv
