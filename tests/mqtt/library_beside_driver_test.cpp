// The client library lying beside the driver, in a folder that is neither the program's nor on
// the system's search path, is found there: after the host's loader (or instead of what it found,
// when that cannot serve), before the system's search.
#include <gtest/gtest.h>

#include <string>

#include "host_standin.h"
#include "mqtt_driver/udrv.h"
#include "platform/client_library_name.h"
#include "platform/dynamic_library.h"
#include "test_files.h"
#include "wide_text.h"

namespace {

using namespace testsupport;

constexpr const char* kClientLibrary = mqttdrv::platform::kClientLibraryFile;
#if defined(_WIN32)
constexpr char kDriverFile[] = "MQTT.dll";
#else
constexpr char kDriverFile[] = "libMQTT.so";
#endif

using OpenEntry = decltype(&UDrvOpenW);

// Copies the driver and `clientLibrary` (under the client library's name) into `folder`, loads
// that copy of the driver, and opens it while the host's loader finds `hostFinds` (nothing when
// empty). The status.
int32_t OpenDriverCopyBeside(const TempDirectory& folder, const std::string& clientLibrary,
                             const std::string& hostFinds = {}) {
    const std::string driver = folder.File(kDriverFile);
    if (!WriteWholeFile(driver, ReadWholeFile(MQTTDRV_DRIVER_LIBRARY)) ||
        !WriteWholeFile(folder.File(kClientLibrary), ReadWholeFile(clientLibrary))) {
        ADD_FAILURE() << "cannot copy into " << folder.Path();
        return -99;
    }
    void* module = mqttdrv::platform::OpenDynamicLibrary(W(driver));
    if (module == nullptr) {
        ADD_FAILURE() << "cannot load " << driver;
        return -99;
    }
    const auto open =
        reinterpret_cast<OpenEntry>(mqttdrv::platform::FindLibrarySymbol(module, "UDrvOpenW"));
    if (hostFinds.empty()) {
        hoststandin::SetLoadMode(hoststandin::LoadMode::ReturnNull);
    } else {
        hoststandin::SetLoadMode(hoststandin::LoadMode::Redirect, hostFinds);
    }
    const std::vector<unsigned char> record = hoststandin::HostSettingsRecordBuilder().Build();
    UDrvChar version[16] = {};
    int32_t status = -99;
    open(0, record.data(), version, &status);
    return status;
}

TEST(LibraryBesideDriver, IsBoundFromTheDriversFolder) {
    TempDirectory folder("beside-driver");
    EXPECT_EQ(OpenDriverCopyBeside(folder, MQTTDRV_DOUBLE_FULL), 0);
}

TEST(LibraryBesideDriver, TakenWhenTheCopyFoundByNameLacksAnEntryPoint) {
    // Another program's copy, first on the search path, is what the host's loader returns.
    TempDirectory folder("beside-driver");
    EXPECT_EQ(OpenDriverCopyBeside(folder, MQTTDRV_DOUBLE_FULL, MQTTDRV_DOUBLE_LACKING), 0);
}

TEST(LibraryBesideDriver, FindsWhatTheLibraryNeedsInItsFolder) {
    // As paho-mqtt3as.dll needs OpenSSL's DLLs beside it: neither the program's folder nor the
    // search path has this double's dependency. (Wine's loader looks beside a DLL loaded by path
    // in any case; Windows' only when asked to, so there this case tells.)
    TempDirectory folder("beside-driver");
    const std::string dependency = MQTTDRV_DOUBLE_DEPENDENCY;
    const std::string name = dependency.substr(dependency.find_last_of("/\\") + 1);
    ASSERT_TRUE(WriteWholeFile(folder.File(name), ReadWholeFile(dependency)));
    EXPECT_EQ(OpenDriverCopyBeside(folder, MQTTDRV_DOUBLE_NEEDING), 0);
}

TEST(LibraryBesideDriver, ComesBeforeTheSystemsSearch) {
    // The system's search would find a complete library (the installed one, or the program
    // folder's): the incomplete one beside the driver is taken all the same, and refused.
    TempDirectory folder("beside-driver");
    EXPECT_EQ(OpenDriverCopyBeside(folder, MQTTDRV_DOUBLE_LACKING), 1);
}

}  // namespace
