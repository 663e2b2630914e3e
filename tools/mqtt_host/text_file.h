// Reading the files a user hands to the command-line host (settings, worksheet).
#pragma once

#include <string>

namespace mqtthost {

struct TextFile {
    bool read = false;
    std::string text;  // UTF-8, without a byte order mark
    bool hadByteOrderMark = false;
    // Not UTF-8 at all: the encoding the file is in ("UTF-16 little-endian", ...), to be named to
    // the user rather than parsed; empty for UTF-8 (or plain ASCII).
    std::string otherEncoding;
};

// The whole file. A UTF-8 byte order mark (what Notepad and PowerShell 5 write in front) is
// removed: it is no part of the text, and a JSON parser refuses it.
TextFile ReadTextFile(const std::string& path);

}  // namespace mqtthost
