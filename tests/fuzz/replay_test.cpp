// Every fuzz target over its seed corpus and over every input that once made it fail: what the
// fuzzer found stays found in the normal suite.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz_targets.h"

namespace {

namespace fs = std::filesystem;

// Only regular files directly inside the folder are taken, in whatever order the directory yields
// them; a folder that does not exist gives an empty list, so a target with no regressions yet
// still runs its seeds.
std::vector<fs::path> InputsIn(const fs::path& folder) {
    std::vector<fs::path> inputs;
    if (!fs::is_directory(folder)) return inputs;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.is_regular_file()) inputs.push_back(entry.path());
    }
    return inputs;
}

// Binary mode keeps zero bytes and line endings exactly as stored, which several targets split
// their input on; a file that cannot be opened reads as an empty input.
std::string ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class FuzzReplay : public ::testing::TestWithParam<fuzzing::FuzzTarget> {};

// A missing seed corpus fails the test, while regressions are optional; the trace carries each
// input's path into any failure reported below it.
TEST_P(FuzzReplay, SeedsAndRegressionsRunClean) {
    fuzzing::PrepareFuzzEnvironment();
    const fs::path base = fs::path(MQTTDRV_FUZZ_DATA_DIR);
    const std::vector<fs::path> seeds = InputsIn(base / "corpus" / GetParam().name);
    ASSERT_FALSE(seeds.empty()) << "every target keeps a seed corpus";
    std::vector<fs::path> inputs = seeds;
    for (const fs::path& found : InputsIn(base / "regressions" / GetParam().name)) {
        inputs.push_back(found);
    }
    for (const fs::path& input : inputs) {
        SCOPED_TRACE(input.string());
        const std::string bytes = ReadBytes(input);
        GetParam().run(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    }
}

// One test per target, named by the target's name, so a failing run points at the target.
INSTANTIATE_TEST_SUITE_P(Targets, FuzzReplay, ::testing::ValuesIn(fuzzing::FuzzTargets()),
                         [](const auto& target) { return target.param.name; });

}  // namespace
