// Names, time, loading and console input on Windows.
#include <gtest/gtest.h>
// clang-format off
#include <winsock2.h>
#include <windows.h>
// clang-format on

#include <string>

#include "platform/clock.h"
#include "platform/console_input.h"
#include "platform/dynamic_library.h"
#include "platform/system_identity.h"
#include "platform/system_trust_store.h"
#include "temp_folder.h"

namespace {

namespace platform = mqttdrv::platform;

std::string NameFromSockets() {
    char buffer[1024] = {};
    return gethostname(buffer, sizeof buffer) == 0 ? std::string(buffer) : std::string();
}

// The name must not depend on whether the host had started Windows Sockets, and asking for it must
// not end the host's own use of them.
TEST(WindowsIdentity, HostNameWithAndWithoutTheHostUsingSockets) {
    const std::optional<std::string> before = platform::HostName();
    ASSERT_TRUE(before.has_value());
    EXPECT_FALSE(before->empty());

    WSADATA data{};
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
    EXPECT_EQ(NameFromSockets(), *before);
    EXPECT_EQ(platform::HostName(), before);
    EXPECT_EQ(NameFromSockets(), *before);  // still started for the host
    WSACleanup();
}

TEST(WindowsIdentity, UserNameIsTheAccountName) {
    wchar_t buffer[257] = {};
    DWORD size = 257;
    ASSERT_TRUE(GetUserNameW(buffer, &size));
    const std::wstring expected(buffer);
    const std::u16string name = platform::UserName();
    EXPECT_FALSE(name.empty());
    EXPECT_EQ(std::wstring(name.begin(), name.end()), expected);
}

TEST(WindowsClock, LocalTimeAndTicks) {
    SYSTEMTIME before{};
    GetLocalTime(&before);
    FILETIME stamp{};
    ASSERT_TRUE(SystemTimeToFileTime(&before, &stamp));
    const uint64_t expected =
        (static_cast<uint64_t>(stamp.dwHighDateTime) << 32) | stamp.dwLowDateTime;
    const uint64_t now = platform::LocalTimeAsFileTime();
    EXPECT_GE(now, expected);
    EXPECT_LT(now - expected, 50000000u);  // within 5 s

    const uint32_t start = platform::TickCountMs();
    platform::PauseMs(100);
    // The tick count moves in steps of 10 to 16 ms.
    const uint32_t elapsed = platform::TickCountMs() - start;
    EXPECT_GE(elapsed, 80u);
    EXPECT_LT(elapsed, 5000u);
}

TEST(WindowsDynamicLibrary, LoadsByNameAndFindsEntryPoints) {
    void* kernel = platform::OpenDynamicLibrary(u"kernel32.dll");
    ASSERT_NE(kernel, nullptr);
    void* entry = platform::FindLibrarySymbol(kernel, "GetTickCount");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry, reinterpret_cast<void*>(
                         GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetTickCount")));
    EXPECT_EQ(platform::FindLibrarySymbol(kernel, "NoSuchEntryPoint"), nullptr);
    EXPECT_EQ(platform::FindLibrarySymbol(nullptr, "GetTickCount"), nullptr);
    EXPECT_EQ(platform::FindLibrarySymbol(kernel, nullptr), nullptr);
    EXPECT_EQ(platform::OpenDynamicLibrary(u"no-such-library-here.dll"), nullptr);
}

// Standard input taken from a file for the duration of a test.
class InputFromFile {
  public:
    InputFromFile(const std::filesystem::path& path, const std::string& content) {
        HANDLE writer = CreateFileW(path.wstring().c_str(), GENERIC_WRITE, 0, nullptr,
                                    CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        DWORD written = 0;
        WriteFile(writer, content.data(), static_cast<DWORD>(content.size()), &written, nullptr);
        CloseHandle(writer);
        file_ = CreateFileW(path.wstring().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        saved_ = GetStdHandle(STD_INPUT_HANDLE);
        SetStdHandle(STD_INPUT_HANDLE, file_);
    }
    InputFromFile(const InputFromFile&) = delete;
    InputFromFile& operator=(const InputFromFile&) = delete;
    ~InputFromFile() {
        SetStdHandle(STD_INPUT_HANDLE, saved_);
        CloseHandle(file_);
    }
    // How far the file has been read.
    LONG Position() const {
        return static_cast<LONG>(SetFilePointer(file_, 0, nullptr, FILE_CURRENT));
    }

  private:
    HANDLE file_ = INVALID_HANDLE_VALUE;
    HANDLE saved_ = INVALID_HANDLE_VALUE;
};

TEST(WindowsTrustStore, RootsComeAsPemCertificates) {
    // Wine fills its ROOT store from the Linux system's bundle; Windows ships its own roots.
    const std::string pem = mqttdrv::platform::SystemTrustedRootsPem();
    const auto count = [&pem](const std::string& line) {
        std::size_t found = 0;
        for (std::size_t at = pem.find(line); at != std::string::npos;
             at = pem.find(line, at + 1)) {
            ++found;
        }
        return found;
    };
    EXPECT_GT(count("-----BEGIN CERTIFICATE-----"), 10u);
    EXPECT_EQ(count("-----BEGIN CERTIFICATE-----"), count("-----END CERTIFICATE-----"));
}

TEST(WindowsConsoleInput, LinesFromAFileOneAtATime) {
    const windowstests::TempFolder folder;
    const InputFromFile input(folder.Path() / L"input", "pass\xC3\xA9 1\r\nsecond\n\nlast");
    EXPECT_FALSE(platform::StandardInputIsTerminal());
    EXPECT_EQ(platform::ReadSecretLine("Password: "), "pass\xC3\xA9 1");
    // Nothing beyond the line is consumed: the next reader gets the rest.
    EXPECT_EQ(input.Position(), 10);
    EXPECT_EQ(platform::ReadSecretLine("Password: "), "second");
    EXPECT_EQ(platform::ReadSecretLine("Password: "), "");
    EXPECT_EQ(platform::ReadSecretLine("Password: "), "last");
    EXPECT_EQ(platform::ReadSecretLine("Password: "), std::nullopt);
}

}  // namespace
