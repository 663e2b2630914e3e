// What the fault and stress tests (tests/stress) and the soak (bench/soak) share: a driver reading
// the items a flood publisher (tests/flood) feeds, watched from outside.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "host_standin.h"
#include "support/test_files.h"

namespace stress {

using Clock = std::chrono::steady_clock;

// A field of /proc/self/status ("Threads", "VmRSS" in KiB); -1 when missing.
inline long ProcessStatus(const std::string& name) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.compare(0, name.size() + 1, name + ":") == 0) {
            return std::strtol(line.c_str() + name.size() + 1, nullptr, 10);
        }
    }
    return -1;
}

// The client library's threads end by themselves after its last client is destroyed, some time
// after the destroy has returned (later still on a busy machine): a test awaits the count coming
// down instead of sampling it. The limit only guards against a thread that never ends.
inline bool ThreadsComeDownTo(long count) {
    return testsupport::PollUntil([count] { return ProcessStatus("Threads") <= count; },
                                  std::chrono::seconds(60));
}

// Sanitizers keep freed memory in quarantine and shadow it: resident memory says nothing there.
inline bool ResidentMemoryIsMeaningful() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
    return false;
#else
    return true;
#endif
#else
    return true;
#endif
}

// Counts one log sentence as it is logged and keeps the stand-in's log from growing with every
// read cycle of a long test.
class LogCounter {
  public:
    explicit LogCounter(std::string sentence) : sentence_(std::move(sentence)) {
        hoststandin::SetLogObserver([this](const std::u16string& line) {
            if (hoststandin::ToUtf8(line) == sentence_) ++count_;
        });
    }
    LogCounter(const LogCounter&) = delete;
    LogCounter& operator=(const LogCounter&) = delete;
    ~LogCounter() { hoststandin::SetLogObserver({}); }

    int Count() const { return count_.load(); }

  private:
    std::string sentence_;
    std::atomic<int> count_{0};
};

// "<prefix>0" .. "<prefix><count - 1>": the flood publisher's topics below its prefix.
inline std::vector<std::u16string> ItemNames(const std::string& prefix, int count) {
    std::vector<std::u16string> names;
    for (int i = 0; i < count; ++i)
        names.push_back(hoststandin::FromUtf8(prefix + std::to_string(i)));
    return names;
}

// Every record at quality 192: each item holds a received value.
inline bool AllGood(const hoststandin::ItemRecordArray& records) {
    for (std::size_t i = 0; i < records.Size(); ++i) {
        if (records.Quality(i) != 0xC0) return false;
    }
    return true;
}

// The flood publisher's round number that a payload carries.
inline long RoundOf(const std::u16string& text) {
    return std::atol(hoststandin::ToUtf8(text).c_str());
}

}  // namespace stress
