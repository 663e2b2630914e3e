/*
 * Turns each CR LF pair into LF while a CR without LF stays, e.g. "a\r\nb\r" gives "a\nb\r".
 */
#include "support/child_process.h"

namespace testsupport {

std::string AsLines(const std::string& output) {
    std::string lines;
    lines.reserve(output.size());
    for (const char c : output) {
        if (c == '\n' && !lines.empty() && lines.back() == '\r') lines.pop_back();
        lines += c;
    }
    return lines;
}

}  // namespace testsupport
