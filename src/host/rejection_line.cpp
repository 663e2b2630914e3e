#include "host/rejection_line.h"

#include "text/latin1.h"

namespace mqttdrv {
namespace {

constexpr std::size_t kLineCapacity = 100;  // wide characters, terminator included

}  // namespace

std::u16string ComposeRejectionLine(const char* sentence, std::u16string_view topic) {
    const std::u16string format = WidenAll(sentence);
    const std::size_t placeholder = format.find(u"%s");
    std::u16string line = format.substr(0, placeholder);
    if (placeholder != std::u16string::npos) {
        line += topic;
        line += format.substr(placeholder + 2);
    }
    if (line.size() > kLineCapacity - 1) {
        line.resize(kLineCapacity - 1);
        // Never half a character: a cut surrogate pair loses both halves.
        if (line.back() >= 0xD800 && line.back() < 0xDC00) line.pop_back();
    }
    return line;
}

}  // namespace mqttdrv
