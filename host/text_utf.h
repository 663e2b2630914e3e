// UTF-16 <-> UTF-8 for the stand-in's own use (file names, printing).
#pragma once

#include <string>

namespace hoststandin {

std::string ToUtf8(const std::u16string& text);
std::u16string FromUtf8(const std::string& text);

}  // namespace hoststandin
