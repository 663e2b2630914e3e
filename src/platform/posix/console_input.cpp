#include "platform/console_input.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <iterator>

namespace mqttdrv::platform {
namespace {

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// The terminal's settings before echo went off, for the signal handler: a signal handler has no
// other way to reach them. Written only while no handler is installed.
termios terminalBeforeEchoOff{};

// Ctrl-C at the prompt: give the terminal its echo back, then end as the signal would have.
extern "C" void RestoreEchoAndEnd(int signalNumber) {
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &terminalBeforeEchoOff);
    signal(signalNumber, SIG_DFL);
    raise(signalNumber);
}

// Switches terminal echo off for its lifetime, and back on should a signal end the program.
class EchoOff {
  public:
    EchoOff() {
        if (tcgetattr(STDIN_FILENO, &terminalBeforeEchoOff) != 0) return;
        termios quiet = terminalBeforeEchoOff;
        quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
        quiet.c_lflag |= ECHONL;
        struct sigaction restore {};
        restore.sa_handler = RestoreEchoAndEnd;
        sigemptyset(&restore.sa_mask);
        for (std::size_t i = 0; i < std::size(kEndingSignals); ++i)
            sigaction(kEndingSignals[i], &restore, &previous_[i]);
        handlersInstalled_ = true;
        active_ = tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;
    ~EchoOff() {
        if (active_) tcsetattr(STDIN_FILENO, TCSAFLUSH, &terminalBeforeEchoOff);
        if (!handlersInstalled_) return;
        for (std::size_t i = 0; i < std::size(kEndingSignals); ++i)
            sigaction(kEndingSignals[i], &previous_[i], nullptr);
    }

  private:
    struct sigaction previous_[std::size(kEndingSignals)]{};
    bool handlersInstalled_ = false;
    bool active_ = false;
};

// Byte by byte, so nothing after the line is consumed from a pipe that others read on.
std::optional<std::string> ReadLine() {
    std::string line;
    for (;;) {
        char c = 0;
        const ssize_t n = read(STDIN_FILENO, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) {
            if (line.empty()) return std::nullopt;
            break;
        }
        if (c == '\n') break;
        line += c;
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

}  // namespace

bool StandardInputIsTerminal() { return isatty(STDIN_FILENO) == 1; }

std::optional<std::string> ReadSecretLine(const std::string& prompt) {
    if (!StandardInputIsTerminal()) return ReadLine();
    std::fputs(prompt.c_str(), stderr);
    std::fflush(stderr);
    const EchoOff echoOff;
    return ReadLine();
}

}  // namespace mqttdrv::platform
