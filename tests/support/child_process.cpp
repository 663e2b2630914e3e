/*
 * Starts, waits for and stops child programs for tests, along with temporary directories,
 * whole-file reads and writes, and a polling helper. ChildProcess holds the pid_ of one spawned
 * child and, once it has ended, its exitCode_; Start spawns it with stdin from /dev/null and
 * stdout and stderr appended to one file. Reap is the only place that waits for the child and
 * clears pid_, and Running, WaitForExit and Stop are all built on it. The destructor and
 * move-assignment stop any child the object still holds, and PollUntil is the timed loop that the
 * waits share.
 */
#include "support/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

extern char** environ;

namespace testsupport {
namespace {

// An exit gives its status, and death by a signal gives 128 plus the signal number, so SIGKILL (9)
// gives 137; any other status gives -1.
int DecodeWaitStatus(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

}  // namespace

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(other.pid_), exitCode_(other.exitCode_) {
    // The moved-from object is left with no child, so its destructor cannot stop the process that
    // this object now owns.
    other.pid_ = -1;
}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
        // Any child this object already holds is stopped before it takes over the other's.
        Stop();
        pid_ = other.pid_;
        exitCode_ = other.exitCode_;
        other.pid_ = -1;
    }
    return *this;
}

ChildProcess::~ChildProcess() { Stop(); }

bool ChildProcess::Start(const std::vector<std::string>& argv, const std::string& outputPath) {
    // Stopping the previous child and clearing its exit code first means an empty argv returns
    // false with no child and no old result left over.
    Stop();
    exitCode_.reset();
    if (argv.empty()) return false;

    // Everything the child needs is prepared before the spawn: the parent has other threads.
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputPath.c_str(),
                                     O_WRONLY | O_CREAT | O_APPEND, 0644);
    // The dup2 runs after the open, so stderr goes into the same output file as stdout.
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);

    // The child starts with default signal handling and nothing blocked, whatever the test
    // process (or the client library's threads) changed.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGCHLD);
    sigset_t noneBlocked;
    sigemptyset(&noneBlocked);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes, &noneBlocked);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    pid_t pid = -1;
    // posix_spawnp searches PATH for args[0], and the child inherits this process's environment;
    // on failure pid_ stays -1.
    const int rc = posix_spawnp(&pid, args[0], &actions, &attributes, args.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return false;
    pid_ = pid;
    return true;
}

// Returns true once no child is left to wait for, and false while a non-blocking wait finds the
// child still running.
bool ChildProcess::Reap(bool block) {
    if (pid_ <= 0) return true;
    int status = 0;
    const pid_t r = waitpid(pid_, &status, block ? 0 : WNOHANG);
    if (r == pid_) {
        exitCode_ = DecodeWaitStatus(status);
        pid_ = -1;
        return true;
    }
    // In this branch exitCode_ stays empty, so callers get nullopt as the result even though the
    // child is gone.
    if (r < 0) {  // not our child any more; nothing left to wait for
        pid_ = -1;
        return true;
    }
    return false;
}

bool ChildProcess::Running() { return !Reap(false); }

std::optional<int> ChildProcess::WaitForExit(std::chrono::milliseconds timeout) {
    PollUntil([this] { return Reap(false); }, timeout);
    // Returns nullopt while the child is still running after the time-out; otherwise it returns
    // its exit code, which may itself be empty.
    return pid_ > 0 ? std::nullopt : exitCode_;
}

// Sends signal and polls for the grace period, then sends SIGKILL and waits with blocking, so the
// child has been reaped by the time this returns.
std::optional<int> ChildProcess::Stop(int signal, std::chrono::milliseconds grace) {
    if (pid_ <= 0) return exitCode_;
    if (Reap(false)) return exitCode_;
    kill(pid_, signal);
    if (!PollUntil([this] { return Reap(false); }, grace)) {
        kill(pid_, SIGKILL);
        Reap(true);
    }
    return exitCode_;
}

std::optional<int> RunProgram(const std::vector<std::string>& argv, const std::string& outputPath,
                              std::chrono::milliseconds timeout) {
    ChildProcess process;
    if (!process.Start(argv, outputPath)) return std::nullopt;
    auto code = process.WaitForExit(timeout);
    // On a time-out the child is killed and nullopt is returned, so a program that hangs never
    // outlives the call.
    if (!code) process.Stop(SIGKILL, std::chrono::seconds(5));
    return code;
}

std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened gives an empty string, the same as an empty file.
    if (!in) return {};
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool WriteWholeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // False if the file could not be opened or the write failed.
    return static_cast<bool>(out);
}

TempDirectory::TempDirectory(const std::string& prefix) {
    const char* base = std::getenv("TMPDIR");
    // Uses TMPDIR when it is set and not empty, otherwise /tmp: the prefix "broker" gives
    // "/tmp/broker-XXXXXX", and mkdtemp replaces the Xs; if it fails, path_ stays empty.
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/" + prefix + "-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) != nullptr) path_ = buffer.data();
}

TempDirectory::~TempDirectory() {
    // Removes the whole tree unless keep_ is set or no directory was made, and errors from the
    // removal are ignored.
    if (keep_ || path_.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

bool PollUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout,
               std::chrono::milliseconds step) {
    // Returns true as soon as the condition holds, without sleeping; at the deadline it tests once
    // more, so a condition that becomes true during the last sleep still counts.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) return condition();
        std::this_thread::sleep_for(step);
    }
    return true;
}

}  // namespace testsupport
