#include "text_utf.h"

#include "text/latin1.h"
#include "text/utf8.h"

namespace hoststandin {

std::string ToUtf8(const std::u16string& text) { return mqttdrv::WideToUtf8(text); }

std::u16string FromUtf8(const std::string& text) {
    if (auto wide = mqttdrv::Utf8ToWide(text)) return *wide;
    // Not UTF-8: take the bytes as Latin-1, as a host would show them.
    return mqttdrv::WidenAll(text);
}

}  // namespace hoststandin
