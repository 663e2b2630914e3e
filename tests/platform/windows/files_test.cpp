// Files, folders and paths as the credential look-up and the tools use them on Windows.
#include "platform/files.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/paths.h"
#include "platform/private_file.h"
#include "temp_folder.h"

namespace {

using windowstests::TempFolder;
namespace platform = mqttdrv::platform;

// The temporary stream is destroyed at the end of the statement, so the file is flushed and closed
// before the next line opens it; binary mode writes "\r\n" and NUL bytes unchanged.
void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// An open handle of another program that allows the given sharing.
class OtherWriter {
  public:
    // OPEN_ALWAYS creates the file if it is missing. With share 0, no other open of the file can
    // succeed while this handle lives. On failure handle_ holds INVALID_HANDLE_VALUE, which Valid
    // reports.
    OtherWriter(const std::filesystem::path& path, DWORD share)
        : handle_(CreateFileW(path.wstring().c_str(), GENERIC_READ | GENERIC_WRITE, share, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr)) {}
    // Copying is deleted so that only one destructor closes the handle.
    OtherWriter(const OtherWriter&) = delete;
    OtherWriter& operator=(const OtherWriter&) = delete;
    ~OtherWriter() {
        if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    }
    bool Valid() const { return handle_ != INVALID_HANDLE_VALUE; }

  private:
    HANDLE handle_;
};

TEST(WindowsFiles, ReadsWholeFileWhileAnotherProgramHasItOpenForWriting) {
    const TempFolder folder;
    // The explicit 14 counts "line" 4, CR LF 2, NUL 1, "binary" 6 and 0xFF 1, keeping the NUL;
    // with the 100000 filler bytes the file is 100014 bytes.
    const std::string content = std::string("line\r\n\0binary\xFF", 14) + std::string(100000, 'x');
    WriteFile(folder.Path() / L"project.qdcf", content);
    // The editor shares read, write and delete, which is the most any writer can allow, so the
    // shared read is expected to get all of the content.
    const OtherWriter editor(folder.Path() / L"project.qdcf",
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
    ASSERT_TRUE(editor.Valid());
    EXPECT_EQ(platform::ReadWholeFileShared(folder.Wide(L"project.qdcf")), content);
}

TEST(WindowsFiles, ReadingFailsForMissingTooLargeLockedFilesAndFolders) {
    const TempFolder folder;
    WriteFile(folder.Path() / L"ten", "0123456789");
    // The second argument is an upper limit on size: a 10-byte file passes at a limit of 10, and
    // at 9 the read fails instead of returning the first 9 bytes.
    EXPECT_EQ(platform::ReadWholeFileShared(folder.Wide(L"ten"), 10), "0123456789");
    EXPECT_FALSE(platform::ReadWholeFileShared(folder.Wide(L"ten"), 9));
    EXPECT_FALSE(platform::ReadWholeFileShared(folder.Wide(L"missing")));
    // Wide(L"") names the folder itself, so this checks that a folder is refused as a file.
    EXPECT_FALSE(platform::ReadWholeFileShared(folder.Wide(L"")));
    {
        const OtherWriter exclusive(folder.Path() / L"ten", 0);
        ASSERT_TRUE(exclusive.Valid());
        EXPECT_FALSE(platform::ReadWholeFileShared(folder.Wide(L"ten")));
    }
    EXPECT_EQ(platform::ReadWholeFileShared(folder.Wide(L"ten")), "0123456789");
}

TEST(WindowsFiles, NonAsciiNames) {
    const TempFolder folder;
    const std::wstring name = L"caf\u00e9 \u6e29\u5ea6.txt";
    WriteFile(folder.Path() / name, "v");
    EXPECT_TRUE(platform::FileExists(folder.Wide(name)));
    EXPECT_EQ(platform::ReadWholeFileShared(folder.Wide(name)), "v");
    // The listing gives bare names, not full paths, in UTF-16 with the non-ASCII letters kept.
    const auto names = platform::ListDirectory(folder.Wide(L""));
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(names[0], std::u16string(u"caf\u00e9 \u6e29\u5ea6.txt"));
    // The 8-bit form handed to the client library is UTF-8.
    EXPECT_EQ(platform::NativePath(u"C:\\caf\u00e9\\\u6e29.pem"),
              "C:\\caf\xC3\xA9\\\xE6\xB8\xA9.pem");
}

TEST(WindowsFiles, ExistsAndListingSeeOnlyPlainFiles) {
    const TempFolder folder;
    WriteFile(folder.Path() / L"b.qdcf", "b");
    WriteFile(folder.Path() / L"A.QDCF", "a");
    std::filesystem::create_directory(folder.Path() / L"config");
    EXPECT_TRUE(platform::FileExists(folder.Wide(L"b.qdcf")));
    // FileExists follows the file system's case-insensitive name matching.
    EXPECT_TRUE(platform::FileExists(folder.Wide(L"B.QDCF")));  // names ignore letter case here
    EXPECT_FALSE(platform::FileExists(folder.Wide(L"config")));
    EXPECT_FALSE(platform::FileExists(folder.Wide(L"c.qdcf")));

    // The folder is named with no trailing separator, with a backslash and with a slash. Each
    // spelling must list the same two files, sorted first so the check does not depend on listing
    // order.
    for (const char16_t* spelling : {u"", u"\\", u"/"}) {
        std::vector<std::u16string> names = platform::ListDirectory(folder.Wide(L"") + spelling);
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::u16string>{u"A.QDCF", u"b.qdcf"}));
    }
    // A missing folder lists as empty rather than failing.
    EXPECT_TRUE(platform::ListDirectory(folder.Wide(L"missing")).empty());
}

TEST(WindowsFiles, CreatesOneDirectoryLevel) {
    const TempFolder folder;
    EXPECT_TRUE(platform::CreateDirectoryLevel(folder.Wide(L"DataProtection")));
    EXPECT_TRUE(std::filesystem::is_directory(folder.Path() / L"DataProtection"));
    // A folder that is already there counts as success.
    EXPECT_TRUE(platform::CreateDirectoryLevel(folder.Wide(L"DataProtection")));  // already there
    WriteFile(folder.Path() / L"plain", "x");
    // A plain file with that name blocks the folder, so the call returns false.
    EXPECT_FALSE(platform::CreateDirectoryLevel(folder.Wide(L"plain")));
    // Only one level is made: with the parent missing, the call fails rather than creating both.
    EXPECT_FALSE(platform::CreateDirectoryLevel(folder.Wide(L"missing\\DataProtection")));
}

TEST(WindowsPrivateFile, HoldsTheContentUntilDestroyedAndEndedProcessesFilesGo) {
    std::string name;
    {
        const auto file = platform::PrivateFile::Create("-----BEGIN CERTIFICATE-----\n");
        ASSERT_NE(file, nullptr);
        name = file->Name();
        // The name holds the process id between "trust-" and "-", which is how RemoveStale tells
        // live owners from ended ones.
        EXPECT_NE(name.find("\\mqttdrv\\trust-" + std::to_string(GetCurrentProcessId()) + "-"),
                  std::string::npos)
            << name;
        // Name returns UTF-8 text, so u8path is used to turn it into a path.
        std::ifstream in(std::filesystem::u8path(name), std::ios::binary);
        const std::string content((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
        EXPECT_EQ(content, "-----BEGIN CERTIFICATE-----\n");
    }
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::u8path(name)));

    // Left behind by a process that was killed (no process has this id), and one of a process
    // still running (this one): only the first goes.
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "mqttdrv";
    // These names follow the trust-<pid>-<n>-<n>.pem pattern inside the temp folder's mqttdrv
    // subfolder, which RemoveStale scans.
    const std::filesystem::path stale = folder / "trust-4294967200-1-0.pem";
    const std::filesystem::path live =
        folder / ("trust-" + std::to_string(GetCurrentProcessId()) + "-1-0.pem");
    WriteFile(stale, "stale");
    WriteFile(live, "live");
    platform::PrivateFile::RemoveStale();
    EXPECT_FALSE(std::filesystem::exists(stale));
    EXPECT_TRUE(std::filesystem::exists(live));
    // The live file belongs to this process, so RemoveStale keeps it and the test removes it
    // itself.
    std::filesystem::remove(live);
}

TEST(WindowsPaths, SeparatorIsBackslashAndEitherSlashEndsAFolder) {
    EXPECT_EQ(platform::PathSeparator(), u'\\');
    const struct {
        std::u16string path;
        bool ends;
    } cases[] = {{u"C:\\Project\\", true},
                 {u"C:/Project/", true},
                 {u"C:\\Project", false},
                 {u"", false},
                 {u"\\", true},
                 {u"Project\\x", false}};
    // Either slash ends a folder, including a lone backslash, while an empty path and a separator
    // in the middle of the path do not.
    for (const auto& c : cases) {
        // The UTF-16 path is narrowed one unit at a time for the failure message only, which works
        // for these ASCII cases.
        EXPECT_EQ(platform::EndsWithPathSeparator(c.path), c.ends)
            << std::string(c.path.begin(), c.path.end());
    }
}

}  // namespace
