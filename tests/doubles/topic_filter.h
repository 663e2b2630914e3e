// MQTT topic filters (MQTT 3.1.1, 4.7): '+' matches one level, '#' the rest of the levels.
#pragma once

#include <string_view>

namespace pahodouble {

bool TopicMatchesFilter(std::string_view topic, std::string_view filter);

}  // namespace pahodouble
