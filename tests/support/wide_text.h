// Small text helpers for tests.
#pragma once

#include <string>

#include "host_standin.h"

namespace testsupport {

inline std::u16string W(const std::string& utf8) { return hoststandin::FromUtf8(utf8); }
inline std::string U8(const std::u16string& wide) { return hoststandin::ToUtf8(wide); }

}  // namespace testsupport
