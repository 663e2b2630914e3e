// Where the module holding the driver's code lies on disk. The client library is looked for
// beside the driver: that is where users put it, and the operating system's search looks in the
// host program's folder instead.
#pragma once

#include <string>

namespace mqttdrv::platform {

// The full path of the folder of the module (shared library or program) this code is linked
// into, ending in a separator; empty when the system cannot tell.
std::u16string ThisModuleFolder();

}  // namespace mqttdrv::platform
