#include "text_utf.h"

#include "text/utf8.h"

namespace hoststandin {

std::string ToUtf8(const std::u16string& text) { return mqttdrv::WideToUtf8(text); }

std::u16string FromUtf8(const std::string& text) {
    if (auto wide = mqttdrv::Utf8ToWide(text)) return *wide;
    // Not UTF-8: take the bytes as Latin-1, as a host would show them.
    std::u16string latin1;
    for (unsigned char byte : text) latin1 += static_cast<char16_t>(byte);
    return latin1;
}

}  // namespace hoststandin
