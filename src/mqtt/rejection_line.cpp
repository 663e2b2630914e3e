/*
 * Builds a log line from a sentence with at most one "%s": the text before it, then the topic (at
 * most 1023 characters), then the rest, all cut to 99 characters.
 */
#include "mqtt/rejection_line.h"

#include <cstring>

#include "mqtt/text_conversion.h"

namespace mqttdrv {
namespace {

constexpr std::size_t kLineCapacity = 100;      // wide characters, terminator included
constexpr std::size_t kTopicCharacterLimit = 1023;

}  // namespace

std::u16string ComposeRejectionLine(const char* sentence, const std::string& topic) {
    const std::string format(sentence);
    const std::size_t placeholder = format.find("%s");
    // Without a placeholder, substr up to npos keeps the whole sentence and the topic is left out.
    std::u16string line = WidenText(format.substr(0, placeholder), format.size());
    if (placeholder != std::string::npos) {
        line += WidenText(topic, kTopicCharacterLimit);
        line += WidenText(format.substr(placeholder + 2), format.size());
    }
    // One unit is left for the terminator of a 100-character buffer.
    if (line.size() > kLineCapacity - 1) line.resize(kLineCapacity - 1);
    return line;
}

}  // namespace mqttdrv
