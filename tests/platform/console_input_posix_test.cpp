// A secret typed at a terminal: echo is off while it is read, and Ctrl-C at the prompt gives the
// terminal its echo back before the program ends as Ctrl-C ends it (which a shell shows as 130).
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>

#include "platform/console_input.h"

namespace {

bool EchoOn(int terminal) {
    termios settings{};
    return tcgetattr(terminal, &settings) == 0 && (settings.c_lflag & ECHO) != 0;
}

// Reads from the terminal until `text` has come or a few seconds have passed.
bool WaitFor(int terminal, const std::string& text) {
    std::string seen;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (seen.find(text) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        char buffer[64];
        const ssize_t n = read(terminal, buffer, sizeof buffer);
        if (n > 0) seen.append(buffer, static_cast<std::size_t>(n));
    }
    return seen.find(text) != std::string::npos;
}

TEST(ConsoleInput, CtrlCAtTheSecretPromptGivesTheEchoBack) {
    int terminal = -1;
    const pid_t child = forkpty(&terminal, nullptr, nullptr, nullptr);
    ASSERT_GE(child, 0);
    if (child == 0) {
        mqttdrv::platform::ReadSecretLine("Password: ");
        _exit(0);
    }
    ASSERT_TRUE(WaitFor(terminal, "Password: "));
    // The prompt is written before echo goes off: give the child a moment to switch it.
    for (int i = 0; i < 100 && EchoOn(terminal); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(EchoOn(terminal));

    const char interrupt = 0x03;  // Ctrl-C, turned into SIGINT by the terminal
    ASSERT_EQ(write(terminal, &interrupt, 1), 1);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
    EXPECT_TRUE(EchoOn(terminal));
    close(terminal);
}

}  // namespace
