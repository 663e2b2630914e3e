// A library that pins itself on request, for the module pin test.
#include "platform/module_pin.h"

#if defined(_WIN32)
#define PROBE_API __declspec(dllexport)
#else
#define PROBE_API __attribute__((visibility("default")))
#endif

extern "C" PROBE_API void PinProbePin() { mqttdrv::platform::PinThisModule(); }
