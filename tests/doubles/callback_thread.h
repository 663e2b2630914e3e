// The double's own thread: runs posted work in order of due time, as the client library's threads
// deliver outcomes and messages. Work never runs on the thread that posted it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

namespace pahodouble {

class CallbackThread {
  public:
    using Work = std::function<void()>;

    CallbackThread();
    CallbackThread(const CallbackThread&) = delete;
    CallbackThread& operator=(const CallbackThread&) = delete;
    // Lets running work finish, drops the rest and joins. Never call it on this thread.
    ~CallbackThread();

    void Post(Work work, std::chrono::milliseconds delay = std::chrono::milliseconds(0));
    // True once nothing is queued or running (within the time).
    bool WaitIdle(std::chrono::milliseconds timeout);
    // True on the thread of any CallbackThread: work may not wait for its own thread.
    static bool OnCallbackThread();

  private:
    using Clock = std::chrono::steady_clock;
    void Run();

    std::mutex mutex_;
    std::condition_variable changed_;
    // Equal due times keep their posting order.
    std::multimap<Clock::time_point, Work> queue_;
    bool working_ = false;
    bool stopping_ = false;
    std::thread thread_;  // last: started once everything above exists
};

}  // namespace pahodouble
