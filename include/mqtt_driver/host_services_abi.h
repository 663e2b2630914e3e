// The host's service libraries as the driver imports them on Linux (libTarnel.so, libVostra.so).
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
