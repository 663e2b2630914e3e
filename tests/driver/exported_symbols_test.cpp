// The driver library exports the 19 entry points and nothing else of its own.
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <sstream>
#include <string>

#include "child_process.h"
#include "mqtt_driver/udrv_entry_points.h"

namespace {

// Runs nm -D --defined-only into a scratch file and keeps the text after the last space of each
// line, the symbol name.
std::set<std::string> DefinedDynamicSymbols(const std::string& library) {
    std::set<std::string> names;
    testsupport::TempDirectory scratch("symbols");
    const std::string listing = scratch.File("nm.txt");
    // Any nonzero result from RunProgram returns an empty set, which then fails the comparison
    // against the 19 expected names.
    if (testsupport::RunProgram({"nm", "-D", "--defined-only", library}, listing,
                                std::chrono::seconds(60)) != 0) {
        return names;
    }
    std::istringstream lines(testsupport::ReadWholeFile(listing));
    for (std::string line; std::getline(lines, line);) {
        const auto space = line.rfind(' ');
        // Lines without a space are skipped.
        if (space != std::string::npos) names.insert(line.substr(space + 1));
    }
    return names;
}

TEST(ExportedSymbols, OnlyTheNineteenEntryPoints) {
// The X-macro turns each entry point into its quoted name and a comma, so the expected set comes
// from the same list that declares them.
#define MQTTDRV_ENTRY_POINT_NAME(name) #name,
    const std::set<std::string> expected = {UDRV_ENTRY_POINTS(MQTTDRV_ENTRY_POINT_NAME)};
#undef MQTTDRV_ENTRY_POINT_NAME
    ASSERT_EQ(expected.size(), 19u);
    const std::set<std::string> exported = DefinedDynamicSymbols(MQTTDRV_DRIVER_LIBRARY);
    // Fails both on a missing entry point and on any extra defined dynamic symbol.
    EXPECT_EQ(exported, expected);
}

}  // namespace
