// Child processes for tests: the broker, the command-line clients and the command-line host run
// as real programs, started without a shell and always ended by their own process id.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "support/test_files.h"

#if !defined(_WIN32)
#include <sys/types.h>

#include <csignal>
#endif

namespace testsupport {

#if !defined(_WIN32)

// One running program. Its standard output and error go to one file; its standard input is
// /dev/null. The destructor stops it (SIGTERM, bounded wait, SIGKILL) and reaps it; should the
// test process die first, the program gets SIGTERM from the kernel.
class ChildProcess {
  public:
    ChildProcess() = default;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ~ChildProcess();

    // argv[0] is looked up in PATH unless it contains a '/'. False when it could not be started.
    // Standard input comes from inputPath (empty: /dev/null); output and errors go to outputPath.
    bool Start(const std::vector<std::string>& argv, const std::string& outputPath,
               const std::string& inputPath = "");

    pid_t Pid() const { return pid_; }
    bool Running();  // reaps the child when it has ended
    // The exit code (128 + signal number when killed by a signal) once it has ended within timeout.
    std::optional<int> WaitForExit(std::chrono::milliseconds timeout);
    // Sends `signal` and waits up to `grace` for the end, then kills. Returns the exit code.
    std::optional<int> Stop(int signal, std::chrono::milliseconds grace = std::chrono::seconds(5));
    std::optional<int> Stop() { return Stop(SIGTERM); }
    std::optional<int> ExitCode() const { return exitCode_; }

  private:
    bool Reap(bool block);

    pid_t pid_ = -1;
    std::optional<int> exitCode_;
};

#endif

// A program's output with every line ending in LF: Windows console programs end them with CR LF.
std::string AsLines(const std::string& output);

// Runs a program to its end, killing it after `timeout`. The exit code, or nothing when it could
// not be started or had to be killed. Output goes to outputPath.
std::optional<int> RunProgram(const std::vector<std::string>& argv, const std::string& outputPath,
                              std::chrono::milliseconds timeout, const std::string& inputPath = "");

}  // namespace testsupport
