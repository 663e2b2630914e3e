// A zero-terminated wide text as a view, where a null pointer means the empty text.
#pragma once

#include <string_view>

namespace mqttdrv {

inline std::u16string_view TextView(const char16_t* text) {
    return text == nullptr ? std::u16string_view() : std::u16string_view(text);
}

}  // namespace mqttdrv
