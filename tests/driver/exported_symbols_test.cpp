// The driver library exports the 19 entry points and nothing else of its own.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <set>
#include <string>

namespace {

std::set<std::string> DefinedDynamicSymbols(const std::string& library) {
    std::set<std::string> names;
    const std::string command = "nm -D --defined-only '" + library + "'";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe) return names;
    char line[4096];
    while (fgets(line, sizeof line, pipe.get()) != nullptr) {
        std::string text(line);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        const auto space = text.rfind(' ');
        if (space != std::string::npos) names.insert(text.substr(space + 1));
    }
    return names;
}

TEST(ExportedSymbols, OnlyTheNineteenEntryPoints) {
    const std::set<std::string> expected = {
        "UDrvOpenW", "UDrvOpenExt2W", "UDrvClose", "UDrvGetTypeW", "UDrvSetDriverTaskInterface",
        "UDrvValidHeaderW", "UDrvValidAddressW", "UDrvValidAddressExW", "UDrvGetHeaderAddressW",
        "UDrvCompareAddressW", "UDrvAddGroupW", "UDrvRemoveGroup", "UDrvReadGroupStartExW",
        "UDrvReadGroupStartEx2", "UDrvReadGroupFinishExtW", "UDrvWriteItemStartW",
        "UDrvWriteItemFinish", "UDrvWriteGroupStartW", "UDrvWriteGroupFinish"};
    const std::set<std::string> exported = DefinedDynamicSymbols(MQTTDRV_DRIVER_LIBRARY);
    EXPECT_EQ(exported, expected);
}

}  // namespace
