// Keeps the driver's own module loaded until the process ends. Once the MQTT client library is
// loaded, its threads call back into the driver; a host that unloaded the driver then would have
// them run freed code.
#pragma once

namespace mqttdrv::platform {

// Idempotent; failures are ignored (the module then stays as unloadable as it was).
void PinThisModule();

}  // namespace mqttdrv::platform
