// Binding the client library at open: through the host's loader, then the system's, and only
// when every entry point is there.
#include <gtest/gtest.h>

#include "driver/driver_state.h"
#include "driver_fixture.h"
#include "host_standin.h"
#include "platform/client_library_name.h"
#include "platform/module_location.h"
#include "test_files.h"
#include "wide_text.h"

namespace {

// The name the driver asks for. The Windows tests find the functional double under it, beside
// the test program.
constexpr const char16_t* kClientLibrary = mqttdrv::platform::kClientLibraryFileWide;

struct OpenOutcome {
    int32_t result;
    int32_t status;
    std::u16string version;
};

OpenOutcome OpenClassic() {
    const std::vector<unsigned char> record = hoststandin::HostSettingsRecordBuilder().Build();
    char16_t version[16] = {};
    int32_t status = -99;
    const int32_t result = UDrvOpenW(0, record.data(), version, &status);
    return {result, status, version};
}

TEST(MqttBinding, BindsTheRealLibraryOnceAndNeverReloads) {
    const int loadsBefore = hoststandin::LoadCount();
    const OpenOutcome first = OpenClassic();
    EXPECT_EQ(first.result, 1);
    EXPECT_EQ(first.status, 0);
    EXPECT_EQ(hoststandin::LoadCount(), loadsBefore + 1);
    EXPECT_EQ(hoststandin::LastLoadRequest(), kClientLibrary);

    const OpenOutcome second = OpenClassic();
    EXPECT_EQ(second.result, 1);
    EXPECT_EQ(testsupport::OpenWithDocument(testsupport::SettingsDocument()), 0);
    EXPECT_EQ(hoststandin::LoadCount(), loadsBefore + 1);
    EXPECT_TRUE(mqttdrv::TheDriverState().sessions.IsBound());
}

TEST(MqttBinding, AcceptsAnyLibraryExportingAllNineteenNames) {
    hoststandin::SetLoadMode(hoststandin::LoadMode::Redirect, MQTTDRV_DOUBLE_FULL);
    EXPECT_EQ(OpenClassic().result, 1);
}

TEST(MqttBinding, RejectsALibraryLackingAnUnusedNameAgainAndAgain) {
    // A copy beside the driver would be taken instead of the one the host's loader found (the
    // Windows test programs have the double beside them): that case is LibraryBesideDriver's.
    if (!testsupport::ReadWholeFile(testsupport::U8(mqttdrv::platform::ThisModuleFolder()) +
                                    mqttdrv::platform::kClientLibraryFile)
             .empty()) {
        GTEST_SKIP() << "a client library lies beside this program";
    }
    hoststandin::SetLoadMode(hoststandin::LoadMode::Redirect, MQTTDRV_DOUBLE_LACKING);
    for (int attempt = 0; attempt < 2; ++attempt) {
        const OpenOutcome outcome = OpenClassic();
        EXPECT_EQ(outcome.result, 0);
        EXPECT_EQ(outcome.status, 1);
        EXPECT_EQ(outcome.version, u"" MQTTDRV_VERSION_TEXT);  // written even when open fails
    }
    EXPECT_EQ(hoststandin::LoadCount(), 2);
    EXPECT_FALSE(mqttdrv::TheDriverState().sessions.IsBound());
    // The settings-document form fails the same way, before reading its document.
    EXPECT_EQ(testsupport::OpenWithDocument(u"not json"), 1);
    EXPECT_TRUE(testsupport::LogLinesUtf8().empty());
}

TEST(MqttBinding, FallsBackToTheSystemLoaderWhenTheHostFindsNothing) {
    hoststandin::SetLoadMode(hoststandin::LoadMode::ReturnNull);
    const OpenOutcome outcome = OpenClassic();
    EXPECT_EQ(outcome.result, 1);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(hoststandin::LoadCount(), 1);
}

}  // namespace
