// The shared library's own translation unit: everything it exports lives in the core, which is
// linked in whole; this file only gives the library target a source of its own.
#include "mqtt_driver/udrv.h"
