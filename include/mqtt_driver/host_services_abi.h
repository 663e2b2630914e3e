/* The services a host provides to the driver, as the driver imports them.
 *
 * On Linux the driver's dynamic section names libTarnel.so and libVostra.so: the process that
 * loads libMQTT.so must make both loadable (already loaded, or found through its run path or
 * LD_LIBRARY_PATH) and they must export the four functions below by name, with C linkage. On
 * Windows, MQTT.dll imports them from Tarnel.dll (ordinals 22, 28, 29) and Vostra.dll (ordinal 21),
 * by ordinal only, cdecl, with wchar_t text.
 *
 * Text is zero-terminated UTF-16 (UDrvChar). Every pointer the driver passes stays the driver's:
 * a service reads or fills it during the call and keeps nothing. The driver never frees what a
 * service returns. Compiles as C (C11 or later) and as C++. */
#ifndef MQTT_DRIVER_HOST_SERVICES_ABI_H
#define MQTT_DRIVER_HOST_SERVICES_ABI_H

#include "mqtt_driver/udrv.h"

#ifdef __cplusplus
extern "C" {
#endif

/* libTarnel.so (Tarnel.dll ordinal 22). Loads the MQTT client library for the driver, so that a
 * host may supply its own copy: fileName is "libpaho-mqtt3as.so.1" ("paho-mqtt3as.dll" on
 * Windows). Returns a handle usable with dlsym (GetProcAddress), or null, after which the driver
 * looks for that file in its own folder, then through the system's search. The driver keeps the
 * handle for good and never closes it. Called on the thread of an open (UDrvOpenW,
 * UDrvOpenExt2W), at every open until the client library is bound. */
void* TarnelLoadLibrary(const UDrvChar* fileName);

/* libTarnel.so (Tarnel.dll ordinal 28). Makes `text` (at most 1,024 units) the value of the item
 * record; the driver has just set the record's value type to UDRV_VALUE_TYPE_SHORT_TEXT (at most
 * 81 characters) or UDRV_VALUE_TYPE_LONG_TEXT. The record is the host's, from the array passed
 * to UDrvReadGroupFinishExtW; the host's service owns the record's value area, and whatever it
 * stores there for a long text (a pointer to storage of its own, say) is the host's to free.
 * The result is not used. Called on the thread of a read finish. */
int TarnelSetItemText(void* itemValueRecord, const UDrvChar* text);

/* libTarnel.so (Tarnel.dll ordinal 29). Writes the record's value as zero-terminated text into
 * `buffer`, at most `capacity` units with the zero (the driver passes 1,025). The record is the
 * host's: the value passed to UDrvWriteItemStartW, or one filled by the task interface's
 * GetItemValue. The result is not used; the driver reads the buffer up to its first zero, so a
 * service that cannot give the value leaves the buffer empty. Called on the thread of a write
 * start or a read finish. */
int TarnelGetItemText(void* itemValueRecord, UDrvChar* buffer, int capacity);

/* libVostra.so (Vostra.dll ordinal 21). Writes one line to the host's log; `text` has no line
 * end. The result is not used. Called on the host's calling thread and on the MQTT client
 * library's threads (a lost connection, an arriving refusal), possibly at the same time: the
 * service must be thread-safe and must not call back into the driver. */
int VostraLogMessage(const UDrvChar* text);

#ifdef __cplusplus
}
#endif

#endif
