// Replacing project files in one step on Windows.
#include "platform/file_replace.h"

#include <aclapi.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <fstream>
#include <iterator>
#include <string>

#include "support/wine.h"
#include "temp_folder.h"

namespace {

using mqttdrv::platform::ReplaceFileContent;
using windowstests::TempFolder;

// Reads in binary mode so CR LF pairs and NUL bytes come back exactly as written; a file that
// cannot be opened reads as an empty string.
std::string Content(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Counts every entry in the folder, whether file or subfolder, so any stray file left by a
// replacement, whatever its name, raises the count.
std::size_t Entries(const std::filesystem::path& folder) {
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(folder),
                                                  std::filesystem::directory_iterator()));
}

// Temporary files of ours are named after the target. (Wine's ReplaceFileW leaves a file of its own
// behind when it fails.)
int OursLeftBehind(const std::filesystem::path& folder) {
    int count = 0;
    // The match at position 0 counts only names that start with "MQTT.qdcf." including the dot, so
    // the target "MQTT.qdcf" itself is never counted.
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().filename().wstring().rfind(L"MQTT.qdcf.", 0) == 0) ++count;
    }
    return count;
}

// The user the process runs as.
class CurrentUser {
  public:
    // Copies the process token's TOKEN_USER record into buffer_. If the token cannot be opened,
    // the constructor returns before querying and buffer_ keeps its zero fill.
    CurrentUser() {
        HANDLE token = nullptr;
        if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return;
        DWORD size = sizeof buffer_;
        // size goes in as the buffer's capacity and comes back as the length the record needs.
        GetTokenInformation(token, TokenUser, buffer_, size, &size);
        CloseHandle(token);
    }
    PSID Sid() const { return reinterpret_cast<const TOKEN_USER*>(buffer_)->User.Sid; }

  private:
    // alignas(8) lets the byte array be read as a TOKEN_USER, whose first member holds a pointer.
    alignas(8) unsigned char buffer_[256] = {};
};

// Creation, then replacement with binary content, then replacement with empty content; at the end
// the folder must hold the target alone.
TEST(WindowsFileReplace, CreatesAndReplacesLeavingNoTemporaryFiles) {
    const TempFolder folder;
    const std::filesystem::path target = folder.Path() / L"MQTT.qdcf";
    ASSERT_TRUE(ReplaceFileContent(folder.Wide(L"MQTT.qdcf"), "first"));
    EXPECT_EQ(Content(target), "first");
    // The explicit length of 6 keeps the embedded NUL and the CR LF after it; built from the
    // literal alone, the string would stop at the NUL after 3 bytes.
    const std::string binary("\xFF\xFE{\0\r\n", 6);
    ASSERT_TRUE(ReplaceFileContent(folder.Wide(L"MQTT.qdcf"), binary));
    EXPECT_EQ(Content(target), binary);
    ASSERT_TRUE(ReplaceFileContent(folder.Wide(L"MQTT.qdcf"), ""));
    EXPECT_EQ(Content(target), "");
    // The one entry is the target; a backup or temporary file left by any of the three
    // replacements would make it 2 or more.
    EXPECT_EQ(Entries(folder.Path()), 1u);
    EXPECT_EQ(OursLeftBehind(folder.Path()), 0);
}

TEST(WindowsFileReplace, ReplacesWhileAReaderSharesTheFile) {
    const TempFolder folder;
    const std::filesystem::path target = folder.Path() / L"MQTT.qdcf";
    ASSERT_TRUE(ReplaceFileContent(folder.Wide(L"MQTT.qdcf"), "old"));
    // The driver reads with every kind of sharing, so a writer may replace the file meanwhile.
    const HANDLE reader = CreateFileW(target.wstring().c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    // The reader's handle allows write and delete sharing, so the replacement may go ahead while
    // it stays open; the content is checked only after the handle is closed.
    EXPECT_TRUE(ReplaceFileContent(folder.Wide(L"MQTT.qdcf"), "new"));
    CloseHandle(reader);
    EXPECT_EQ(Content(target), "new");
}

TEST(WindowsFileReplace, FailureLeavesTheTargetAsItWas) {
    const TempFolder folder;
    const std::filesystem::path target = folder.Path() / L"MQTT.qdcf";
    ASSERT_TRUE(ReplaceFileContent(folder.Wide(L"MQTT.qdcf"), "kept"));
    {
        // A program holding the file without delete sharing prevents any replacement.
        const HANDLE holder = CreateFileW(target.wstring().c_str(), GENERIC_READ, FILE_SHARE_READ,
                                          nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(holder, INVALID_HANDLE_VALUE);
        // The holder shares reading only, so the call must report false rather than write part of
        // the new content.
        EXPECT_FALSE(ReplaceFileContent(folder.Wide(L"MQTT.qdcf"), "lost"));
        CloseHandle(holder);
    }
    EXPECT_EQ(Content(target), "kept");
    std::filesystem::create_directory(folder.Path() / L"config");
    // A folder as the target must be refused, and the check after it shows the folder is not
    // removed or replaced.
    EXPECT_FALSE(ReplaceFileContent(folder.Wide(L"config"), "x"));
    EXPECT_TRUE(std::filesystem::is_directory(folder.Path() / L"config"));
    // The parent folder does not exist, so nothing can be written beside the target.
    EXPECT_FALSE(ReplaceFileContent(folder.Wide(L"missing\\MQTT.qdcf"), "x"));
    EXPECT_FALSE(ReplaceFileContent(u"", "x"));
    // Failed calls must also remove any temporary file they made.
    EXPECT_EQ(OursLeftBehind(folder.Path()), 0);
}

// Who may open a new file: only the user who wrote it, and nothing inherited from the folder.
TEST(WindowsFileReplace, NewFileIsTheUsersOnly) {
    if (windowstests::RunningUnderWine()) {
        GTEST_SKIP() << "Wine does not keep a file's access list; it makes one up when asked";
    }
    const TempFolder folder;
    ASSERT_TRUE(ReplaceFileContent(folder.Wide(L"MQTT.qdcf"), "secret"));
    PACL acl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_EQ(GetNamedSecurityInfoW((folder.Path() / L"MQTT.qdcf").wstring().c_str(),
                                    SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                    &acl, nullptr, &descriptor),
              static_cast<DWORD>(ERROR_SUCCESS));
    ASSERT_NE(acl, nullptr);
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    ASSERT_TRUE(GetSecurityDescriptorControl(descriptor, &control, &revision));
    // SE_DACL_PROTECTED set means entries inheritable from the folder are not applied to the file.
    EXPECT_NE(control & SE_DACL_PROTECTED, 0);
    // Exactly one entry: any inherited entry or second grant would make the count higher.
    ASSERT_EQ(acl->AceCount, 1);
    void* ace = nullptr;
    ASSERT_TRUE(GetAce(acl, 0, &ace));
    const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(ace);
    EXPECT_EQ(allowed->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
    // The SID is stored inline from SidStart, so its address serves as the SID; const_cast only
    // fits EqualSid's non-const parameter.
    EXPECT_TRUE(EqualSid(const_cast<DWORD*>(&allowed->SidStart), CurrentUser().Sid()));
    LocalFree(descriptor);
}

}  // namespace
