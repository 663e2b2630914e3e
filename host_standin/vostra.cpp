// libVostra.so / Vostra.dll: the host's message log of the stand-in. Every line is kept for
// assertions and handed to an optional observer (the command-line host prints them).
#include <mutex>

#include "host_standin.h"
#include "mqtt_driver/host_services_abi.h"
#include "text_utf.h"

namespace hoststandin {
namespace {

struct LogState {
    std::mutex mutex;
    std::vector<std::u16string> lines;
    std::function<void(const std::u16string&)> observer;
};

LogState& Log() {
    static LogState state;
    return state;
}

}  // namespace

std::vector<std::u16string> LogLines() {
    std::lock_guard<std::mutex> lock(Log().mutex);
    return Log().lines;
}

void ClearLog() {
    std::lock_guard<std::mutex> lock(Log().mutex);
    Log().lines.clear();
}

void SetLogObserver(std::function<void(const std::u16string&)> observer) {
    std::lock_guard<std::mutex> lock(Log().mutex);
    Log().observer = std::move(observer);
}

}  // namespace hoststandin

extern "C" HOSTSTANDIN_SERVICE int VostraLogMessage(const UDrvChar* text) {
    using namespace hoststandin;
    const std::u16string line = FromHostText(text);
    std::lock_guard<std::mutex> lock(Log().mutex);
    Log().lines.push_back(line);
    if (Log().observer) Log().observer(line);
    return 1;
}
