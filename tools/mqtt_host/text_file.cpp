#include "text_file.h"

#include <filesystem>
#include <fstream>
#include <iterator>

namespace mqtthost {
namespace {

// Notepad's "Unicode" and PowerShell 5's `>` write UTF-16, with its byte order mark; a file
// without one shows itself by a zero in every other byte of its (ASCII) start.
std::string OtherEncoding(const std::string& text) {
    const auto starts = [&](const char* mark, std::size_t size) {
        return text.size() >= size && text.compare(0, size, mark, size) == 0;
    };
    if (starts("\xFF\xFE\0\0", 4)) return "UTF-32 little-endian";
    if (starts("\0\0\xFE\xFF", 4)) return "UTF-32 big-endian";
    if (starts("\xFF\xFE", 2)) return "UTF-16 little-endian";
    if (starts("\xFE\xFF", 2)) return "UTF-16 big-endian";
    if (text.size() >= 2 && text[0] != '\0' && text[1] == '\0') return "UTF-16 little-endian";
    if (text.size() >= 2 && text[0] == '\0' && text[1] != '\0') return "UTF-16 big-endian";
    return "";
}

}  // namespace

TextFile ReadTextFile(const std::string& path) {
    TextFile file;
    std::ifstream in(std::filesystem::u8path(path), std::ios::binary);
    if (!in) return file;
    file.text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    file.read = !in.bad();
    file.otherEncoding = OtherEncoding(file.text);
    if (!file.otherEncoding.empty()) return file;
    constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";
    if (file.text.rfind(kByteOrderMark, 0) == 0) {
        file.text.erase(0, 3);
        file.hadByteOrderMark = true;
    }
    return file;
}

}  // namespace mqtthost
