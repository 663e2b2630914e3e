// A pinned module stays loaded when its loader lets go of it; an unpinned one does not.
#include <gtest/gtest.h>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace {

using PinFunction = void (*)();

#if defined(_WIN32)
// Found beside the test program, by the loader's ordinary search.
const wchar_t* const kProbe = L"mqttdrv_pin_probe.dll";

void* Load() { return LoadLibraryW(kProbe); }
PinFunction PinEntry(void* module) {
    return reinterpret_cast<PinFunction>(
        reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), "PinProbePin")));
}
void Unload(void* module) { FreeLibrary(static_cast<HMODULE>(module)); }
bool StillLoaded() { return GetModuleHandleW(kProbe) != nullptr; }
#else
const char* const kProbe = MQTTDRV_PIN_PROBE;

void* Load() { return dlopen(kProbe, RTLD_NOW | RTLD_LOCAL); }
PinFunction PinEntry(void* module) {
    return reinterpret_cast<PinFunction>(dlsym(module, "PinProbePin"));
}
void Unload(void* module) { dlclose(module); }
bool StillLoaded() {
    void* again = dlopen(kProbe, RTLD_NOW | RTLD_NOLOAD);
    if (again != nullptr) dlclose(again);
    return again != nullptr;
}
#endif

// Each case runs in a process of its own: a pinned module cannot be unloaded for the next one.
TEST(ModulePin, UnpinnedModuleUnloads) {
    void* module = Load();
    ASSERT_NE(module, nullptr);
    ASSERT_NE(PinEntry(module), nullptr);
    Unload(module);
    EXPECT_FALSE(StillLoaded());
}

TEST(ModulePin, PinnedModuleStaysLoaded) {
    void* module = Load();
    ASSERT_NE(module, nullptr);
    const PinFunction pin = PinEntry(module);
    ASSERT_NE(pin, nullptr);
    pin();
    pin();  // pinning twice is harmless
    Unload(module);
    EXPECT_TRUE(StillLoaded());
}

}  // namespace
