// Produces what DataProtectionManager reads: data-protection files and values protected under a
// project key. Used by the tools that prepare project folders; the driver itself only reads.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace mqttdrv {

// Key text of a project pass phrase; the empty pass phrase gives the default key text.
std::u16string ProjectKeyText(std::u16string_view passPhrase);

// The whole data-protection file (8-bit text, CR LF between lines) holding the key of
// `passPhrase`, sealed to the current user. Nothing when sealing fails.
std::optional<std::string> BuildDataProtectionFile(std::u16string_view passPhrase);

// `value` protected under `keyText` (a custom key as loaded by DataProtectionManager). Nothing for
// an empty key text or when encryption fails.
std::optional<std::u16string> ProtectValueWithKey(std::u16string_view value,
                                                  std::u16string_view keyText);

}  // namespace mqttdrv
