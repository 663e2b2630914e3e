// Child processes for tests: the broker, the command-line clients and the command-line host run
// as real programs, started without a shell and always ended by their own process id.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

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

// Runs a program to its end, killing it after `timeout`. The exit code, or nothing when it could
// not be started or had to be killed. Output goes to outputPath.
std::optional<int> RunProgram(const std::vector<std::string>& argv, const std::string& outputPath,
                              std::chrono::milliseconds timeout, const std::string& inputPath = "");

// Whole file as bytes; empty when it cannot be read.
std::string ReadWholeFile(const std::string& path);
bool WriteWholeFile(const std::string& path, const std::string& bytes);

// A fresh directory under $TMPDIR (or /tmp), removed with its contents by the destructor unless
// Keep() was called (a failing test keeps its files for inspection).
class TempDirectory {
  public:
    explicit TempDirectory(const std::string& prefix);
    TempDirectory(const TempDirectory&) = delete;
    TempDirectory& operator=(const TempDirectory&) = delete;
    ~TempDirectory();

    const std::string& Path() const { return path_; }
    std::string File(const std::string& name) const { return path_ + "/" + name; }
    void Keep() { keep_ = true; }

  private:
    std::string path_;
    bool keep_ = false;
};

// Sleeps in small steps until `condition` holds or `timeout` passes; the final answer of the
// condition.
bool PollUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout,
               std::chrono::milliseconds step = std::chrono::milliseconds(10));

}  // namespace testsupport
