// The host's service libraries as the driver imports them: by name from libTarnel.so and
// libVostra.so on Linux; on Windows by ordinal from Tarnel.dll (22, 28, 29) and Vostra.dll (21),
// through import libraries made from host/windows/*.def.
#ifndef MQTT_DRIVER_HOST_SERVICES_ABI_H
#define MQTT_DRIVER_HOST_SERVICES_ABI_H

#include "mqtt_driver/udrv.h"

#ifdef __cplusplus
extern "C" {
#endif

void* TarnelLoadLibrary(const UDrvChar* fileName);
int TarnelSetItemText(void* itemValueRecord, const UDrvChar* text);
int TarnelGetItemText(void* itemValueRecord, UDrvChar* buffer, int capacity);
int VostraLogMessage(const UDrvChar* text);

#ifdef __cplusplus
}
#endif

#endif
