/* A minimal host in C, built against the installed headers alone: loads the driver by path,
 * resolves every entry point by name, and uses the ones that need no broker.
 *   c_host PATH_OF_libMQTT.so */
#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

#include "mqtt_driver/host_services_abi.h"
#include "mqtt_driver/udrv.h"
#include "mqtt_driver/udrv_entry_points.h"

typedef int32_t (*GetTypeFunction)(void);
typedef int32_t (*ValidAddressFunction)(UDrvChar*);
typedef void* (*SetTaskInterfaceFunction)(void*);

/* ISO C has no conversion from dlsym's object pointer to a function pointer; POSIX guarantees
 * the representation is the same, so the bytes are copied. */
static void Resolve(void* driver, const char* name, void* functionPointer, size_t size) {
    void* symbol = dlsym(driver, name);
    memcpy(functionPointer, &symbol, size);
}

static _Bool NoValue(void* self, int32_t firstId, int32_t itemIndex, void* itemValueRecord) {
    (void)self;
    (void)firstId;
    (void)itemIndex;
    (void)itemValueRecord;
    return 0;
}

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    void* driver = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (driver == NULL) {
        fprintf(stderr, "cannot load %s: %s\n", argv[1], dlerror());
        return 1;
    }
    int missing = 0;
#define FIND_ENTRY_POINT(name)                         \
    if (dlsym(driver, #name) == NULL) {                \
        fprintf(stderr, "no entry point %s\n", #name); \
        ++missing;                                     \
    }
    UDRV_ENTRY_POINTS(FIND_ENTRY_POINT)
#undef FIND_ENTRY_POINT
    if (missing != 0) return 1;

    GetTypeFunction getType;
    ValidAddressFunction validAddress;
    SetTaskInterfaceFunction setTask;
    Resolve(driver, "UDrvGetTypeW", &getType, sizeof getType);
    Resolve(driver, "UDrvValidAddressExW", &validAddress, sizeof validAddress);
    Resolve(driver, "UDrvSetDriverTaskInterface", &setTask, sizeof setTask);

    static const UDrvTaskInterfaceTable table = {NoValue};
    UDrvTaskInterface task = {&table};
    if (setTask(&task) != &task) return 1;

    UDrvChar address[1024] = u"temp|utf8";
    const int32_t valid = validAddress(address);
    const UDrvChar expected[] = u"temp|UTF8";
    if (valid != 0 || memcmp(address, expected, sizeof expected) != 0) {
        fprintf(stderr, "address validation gave %d\n", (int)valid);
        return 1;
    }
    printf("type %d, address suffix written in upper case, %d entry points\n", (int)getType(),
           19 - missing);
    setTask(NULL);
    return getType() == 3 ? 0 : 1;
}
