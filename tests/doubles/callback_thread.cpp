/*
 * Runs posted work on one worker thread, in order of due time. Post stores the work in a
 * time-ordered queue and wakes the thread. Run sleeps until the earliest item is due, runs it with
 * the lock released, then clears working_ and notifies. That notification is what lets WaitIdle
 * see an empty queue with nothing running.
 */
#include "callback_thread.h"

#include <utility>

namespace pahodouble {
namespace {

// Set only inside Run, so it is true only on a CallbackThread's own thread.
thread_local bool onCallbackThread = false;

}  // namespace

CallbackThread::CallbackThread() : thread_([this] { Run(); }) {}

CallbackThread::~CallbackThread() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void CallbackThread::Post(Work work, std::chrono::milliseconds delay) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        queue_.emplace(Clock::now() + delay, std::move(work));
    }
    changed_.notify_all();
}

bool CallbackThread::WaitIdle(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, timeout, [this] { return queue_.empty() && !working_; });
}

bool CallbackThread::OnCallbackThread() { return onCallbackThread; }

void CallbackThread::Run() {
    onCallbackThread = true;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        // Checked before anything else, so queued work still pending at shutdown is dropped.
        if (stopping_) return;
        if (queue_.empty()) {
            changed_.wait(lock);
            continue;
        }
        const auto first = queue_.begin();
        if (first->first > Clock::now()) {
            // A Post of earlier work wakes this wait, and the loop then reads the new first item
            // again.
            changed_.wait_until(lock, first->first);
            continue;
        }
        Work work = std::move(first->second);
        queue_.erase(first);
        working_ = true;
        // Released so work can Post, and so other threads can Post or wait while it runs.
        lock.unlock();
        work();
        lock.lock();
        working_ = false;
        changed_.notify_all();
    }
}

}  // namespace pahodouble
