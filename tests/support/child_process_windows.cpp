/*
 * Runs a program to its end on Windows. The argv entries are joined into one command line, each
 * quoted so that the started program's C runtime splits it back into the same arguments. Standard
 * input is an inheritable handle on inputPath, or on NUL when none is given, and standard output
 * and error share one inheritable handle on the output file. The process is then waited for up to
 * the timeout; a program that overruns is terminated and gives no exit code.
 */
#include <windows.h>

#include "platform/windows/wide_text.h"
#include "support/child_process.h"

namespace testsupport {
namespace {

std::wstring Wide(const std::string& utf8) { return mqttdrv::platform::Utf8ToWindowsText(utf8); }

// One argument as the C runtime of the started program splits the command line again.
std::wstring Quoted(const std::wstring& argument) {
    // An argument that is not empty and holds no whitespace or quote passes unchanged; an empty
    // one still gets quotes, so it arrives as an empty argument rather than vanishing.
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        return argument;
    }
    std::wstring quoted = L"\"";
    std::size_t backslashes = 0;
    // Backslashes are counted, not copied, until the next character shows whether they stand
    // before a quote: `a\"b` has one backslash before the quote, so 1*2+1 = 3 backslashes and then
    // the quote are written, giving `"a\\\"b"`.
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes count double before a quote, which itself is escaped.
        quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        quoted += c;
    }
    // Trailing backslashes are doubled so the closing quote stays a quote: `my dir\` becomes `"my
    // dir\\"`.
    quoted.append(backslashes * 2, L'\\');
    return quoted + L"\"";
}

// Owns one HANDLE and closes it when it goes out of scope, unless it holds null or
// INVALID_HANDLE_VALUE. It cannot be copied, so each handle is closed once.
class Handle {
  public:
    explicit Handle(HANDLE handle) : handle_(handle) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() {
        if (Valid()) CloseHandle(handle_);
    }
    HANDLE Get() const { return handle_; }
    bool Valid() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }

  private:
    HANDLE handle_;
};

}  // namespace

std::optional<int> RunProgram(const std::vector<std::string>& argv, const std::string& outputPath,
                              std::chrono::milliseconds timeout, const std::string& inputPath) {
    if (argv.empty()) return std::nullopt;
    std::wstring commandLine;
    for (const std::string& argument : argv) {
        if (!commandLine.empty()) commandLine += L' ';
        commandLine += Quoted(Wide(argument));
    }
    // bInheritHandle is TRUE, and CreateProcessW below also passes TRUE, so the child receives
    // both file handles.
    SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    // OPEN_EXISTING makes a missing input file fail the run instead of creating it.
    const Handle input(CreateFileW(inputPath.empty() ? L"NUL" : Wide(inputPath).c_str(),
                                   GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    // OPEN_ALWAYS with FILE_APPEND_DATA creates the file when absent and otherwise appends to it.
    const Handle output(CreateFileW(Wide(outputPath).c_str(), FILE_APPEND_DATA,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited, OPEN_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!input.Valid() || !output.Valid()) return std::nullopt;

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input.Get();
    startup.hStdOutput = output.Get();
    startup.hStdError = output.Get();
    PROCESS_INFORMATION started{};
    if (!CreateProcessW(Wide(argv[0]).c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0,
                        nullptr, nullptr, &startup, &started)) {
        return std::nullopt;
    }
    const Handle process(started.hProcess);
    const Handle thread(started.hThread);
    // Any result other than WAIT_OBJECT_0, whether a timeout or a failed wait, counts as not
    // finished. The process is then terminated with code 1 and given up to 5000 ms to end.
    if (WaitForSingleObject(process.Get(), static_cast<DWORD>(timeout.count())) != WAIT_OBJECT_0) {
        TerminateProcess(process.Get(), 1);
        WaitForSingleObject(process.Get(), 5000);
        return std::nullopt;
    }
    DWORD code = 0;
    if (!GetExitCodeProcess(process.Get(), &code)) return std::nullopt;
    return static_cast<int>(code);
}

}  // namespace testsupport
