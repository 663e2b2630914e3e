#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include "support/child_process.h"

namespace testsupport {
namespace {

// The program's path: as given when it holds a '/', else the first executable match in PATH.
std::string FindProgram(const std::string& name) {
    if (name.find('/') != std::string::npos) return name;
    const char* path = std::getenv("PATH");
    std::istringstream directories(path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin");
    std::string directory;
    while (std::getline(directories, directory, ':')) {
        const std::string candidate = (directory.empty() ? "." : directory) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return {};
}

int DecodeWaitStatus(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

}  // namespace

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(other.pid_), exitCode_(other.exitCode_) {
    other.pid_ = -1;
}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
        Stop();
        pid_ = other.pid_;
        exitCode_ = other.exitCode_;
        other.pid_ = -1;
    }
    return *this;
}

ChildProcess::~ChildProcess() { Stop(); }

bool ChildProcess::Start(const std::vector<std::string>& argv, const std::string& outputPath,
                         const std::string& inputPath) {
    Stop();
    exitCode_.reset();
    if (argv.empty()) return false;
    const std::string program = FindProgram(argv[0]);
    if (program.empty()) return false;

    // Everything the child needs is prepared before the fork: the parent has other threads, so
    // between fork and exec the child may only make async-signal-safe calls.
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    const int input =
        open(inputPath.empty() ? "/dev/null" : inputPath.c_str(), O_RDONLY | O_CLOEXEC);
    const int output = open(outputPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (input < 0 || output < 0) {
        if (input >= 0) close(input);
        if (output >= 0) close(output);
        return false;
    }
    const pid_t parent = getpid();

    const pid_t pid = fork();
    if (pid == 0) {
        // A test that crashes takes its broker and clients with it instead of leaving them
        // running. (The signal follows the forking thread: start children from the test's thread.)
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent) _exit(127);
        // Default signal handling and nothing blocked, whatever the test process changed.
        struct sigaction defaultAction {};
        defaultAction.sa_handler = SIG_DFL;
        for (const int number : {SIGINT, SIGTERM, SIGPIPE, SIGCHLD, SIGHUP})
            sigaction(number, &defaultAction, nullptr);
        sigset_t noneBlocked;
        sigemptyset(&noneBlocked);
        sigprocmask(SIG_SETMASK, &noneBlocked, nullptr);
        if (dup2(input, STDIN_FILENO) < 0 || dup2(output, STDOUT_FILENO) < 0 ||
            dup2(output, STDERR_FILENO) < 0) {
            _exit(127);
        }
        execv(program.c_str(), args.data());
        _exit(127);
    }
    close(input);
    close(output);
    if (pid < 0) return false;
    pid_ = pid;
    return true;
}

bool ChildProcess::Reap(bool block) {
    if (pid_ <= 0) return true;
    int status = 0;
    const pid_t r = waitpid(pid_, &status, block ? 0 : WNOHANG);
    if (r == pid_) {
        exitCode_ = DecodeWaitStatus(status);
        pid_ = -1;
        return true;
    }
    if (r < 0) {  // not our child any more; nothing left to wait for
        pid_ = -1;
        return true;
    }
    return false;
}

bool ChildProcess::Running() { return !Reap(false); }

std::optional<int> ChildProcess::WaitForExit(std::chrono::milliseconds timeout) {
    PollUntil([this] { return Reap(false); }, timeout);
    return pid_ > 0 ? std::nullopt : exitCode_;
}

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
                              std::chrono::milliseconds timeout, const std::string& inputPath) {
    ChildProcess process;
    if (!process.Start(argv, outputPath, inputPath)) return std::nullopt;
    auto code = process.WaitForExit(timeout);
    if (!code) process.Stop(SIGKILL, std::chrono::seconds(5));
    return code;
}

}  // namespace testsupport
