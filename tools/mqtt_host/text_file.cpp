#include "text_file.h"

#include <filesystem>
#include <fstream>
#include <iterator>

namespace mqtthost {

TextFile ReadTextFile(const std::string& path) {
    TextFile file;
    std::ifstream in(std::filesystem::u8path(path), std::ios::binary);
    if (!in) return file;
    file.text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    file.read = !in.bad();
    constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";
    if (file.text.rfind(kByteOrderMark, 0) == 0) {
        file.text.erase(0, 3);
        file.hadByteOrderMark = true;
    }
    return file;
}

}  // namespace mqtthost
