// The driver's client library for these tests: the functional double, with no broker state left
// from an earlier test. Linux has the real library installed under its name, so the host's loader
// hands out the double instead; on Windows the double carries the real name and is found by it.
#pragma once

#include "functional_double.h"
#include "host_standin.h"

namespace testsupport {

inline void UseFreshFunctionalDouble() {
#if !defined(_WIN32)
    hoststandin::SetLoadMode(hoststandin::LoadMode::Redirect, MQTTDRV_FUNCTIONAL_DOUBLE);
#endif
    PahoDouble_Reset();
}

}  // namespace testsupport
