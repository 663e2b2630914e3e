// The log line for a refused subscribe or publish, with the topic in place of "%s".
#pragma once

#include <string>
#include <string_view>

namespace mqttdrv {

// The host's line buffer holds 100 wide characters with the terminator: longer lines are cut to
// 99 characters.
std::u16string ComposeRejectionLine(const char* sentence, std::u16string_view topic);

}  // namespace mqttdrv
