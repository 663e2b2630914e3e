// The fuzz targets: each takes arbitrary bytes to one place where the driver reads text it does
// not control. libFuzzer runs them (fuzz_main.cpp, built with MQTTDRV_BUILD_FUZZ); the normal
// suite replays their seed corpora and every input that once found a fault (replay_test.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fuzzing {

using FuzzFunction = void (*)(const uint8_t* data, std::size_t size);

struct FuzzTarget {
    std::string name;  // also the folder of its corpus and regression inputs
    FuzzFunction run;
};

const std::vector<FuzzTarget>& FuzzTargets();
const FuzzTarget* FindFuzzTarget(const std::string& name);

// Points the per-user data-protection key store at a fresh private folder, so that targets that
// seal or unseal never touch the real one. Once per process.
void PrepareFuzzEnvironment();

}  // namespace fuzzing
