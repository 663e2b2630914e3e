/* The driver's exported entry points, the one list from which the export map, the Windows export
 * table and the tests take their names. Expand with a macro X(name). */
#ifndef MQTT_DRIVER_UDRV_ENTRY_POINTS_H
#define MQTT_DRIVER_UDRV_ENTRY_POINTS_H

#define UDRV_ENTRY_POINTS(X)      \
    X(UDrvOpenW)                  \
    X(UDrvOpenExt2W)              \
    X(UDrvClose)                  \
    X(UDrvGetTypeW)               \
    X(UDrvSetDriverTaskInterface) \
    X(UDrvValidHeaderW)           \
    X(UDrvValidAddressW)          \
    X(UDrvValidAddressExW)        \
    X(UDrvGetHeaderAddressW)      \
    X(UDrvCompareAddressW)        \
    X(UDrvAddGroupW)              \
    X(UDrvRemoveGroup)            \
    X(UDrvReadGroupStartExW)      \
    X(UDrvReadGroupStartEx2)      \
    X(UDrvReadGroupFinishExtW)    \
    X(UDrvWriteItemStartW)        \
    X(UDrvWriteItemFinish)        \
    X(UDrvWriteGroupStartW)       \
    X(UDrvWriteGroupFinish)

#endif
