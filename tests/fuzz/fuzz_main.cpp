// libFuzzer's entry for one target, chosen when the executable is built (MQTTDRV_FUZZ_TARGET).
#include <cstdlib>

#include "fuzz_targets.h"

namespace {
const fuzzing::FuzzTarget* target = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzing::PrepareFuzzEnvironment();
    target = fuzzing::FindFuzzTarget(MQTTDRV_FUZZ_TARGET);
    if (target == nullptr) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    target->run(data, size);
    return 0;
}
