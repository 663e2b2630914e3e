// POSIX stand-in for the Windows data-protection service.
//
// Blob layout: version (1) | scope marker | 12-byte nonce | AES-256-GCM cipher text | 16-byte tag.
// The version byte, the scope marker and the caller's entropy are authenticated as associated
// data, so a blob only opens with the same scope and entropy it was sealed with, and any change to
// it fails the tag check.
//
// User scope: a random 256-bit key in the user's own data folder (file 0600, folder 0700). Another
// account has another folder and cannot read this one, which is what "sealed to the user" means.
//
// Machine scope: the key is derived (HKDF-SHA256) from the machine id. A key file of our own would
// need a folder every account may read but only this computer holds; a root-owned file cannot be
// created by the unprivileged accounts the host runs under, and a file created by whichever user
// came first would lock the others out. The machine id is readable by every local account and
// differs between computers (also between cloned ones, which regenerate it), matching the Windows
// machine scope: any account here, no account elsewhere. Like that scope it guards against copying
// data to another computer, not against other users of this one.
#include "platform/data_protection.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/rand.h>
#include <pwd.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>

#include "platform/posix/data_protection_keys.h"
#include "platform/posix/file_descriptor.h"

namespace mqttdrv::platform {
namespace {

constexpr uint8_t kBlobVersion = 1;
constexpr uint8_t kUserScopeMarker = 0x55;     // 'U'
constexpr uint8_t kMachineScopeMarker = 0x4D;  // 'M'
constexpr std::size_t kKeySize = 32;
constexpr std::size_t kNonceSize = 12;
constexpr std::size_t kTagSize = 16;
constexpr std::size_t kHeaderSize = 2 + kNonceSize;
// Protected texts are short; the cap keeps every length inside the int the cipher API takes.
constexpr std::size_t kMaxPlainSize = 64u * 1024u * 1024u;

constexpr char kDriverFolder[] = "mqtt-driver";
constexpr char kUserKeyFile[] = "data-protection.key";
constexpr char kMachineKeySalt[] = "mqttdrv data protection: machine scope v1";

// Key bytes that are wiped when they go out of scope.
class SecretKey {
  public:
    SecretKey() = default;
    SecretKey(const SecretKey&) = delete;
    SecretKey& operator=(const SecretKey&) = delete;
    ~SecretKey() { OPENSSL_cleanse(bytes_.data(), bytes_.size()); }
    uint8_t* Data() { return bytes_.data(); }
    const uint8_t* Data() const { return bytes_.data(); }

  private:
    std::array<uint8_t, kKeySize> bytes_{};
};

struct CipherContextDeleter {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextDeleter>;

struct KeyContextDeleter {
    void operator()(EVP_PKEY_CTX* context) const { EVP_PKEY_CTX_free(context); }
};
using KeyContext = std::unique_ptr<EVP_PKEY_CTX, KeyContextDeleter>;

bool IsAbsolute(const char* path) { return path != nullptr && path[0] == '/'; }

std::string AccountHome() {
    std::vector<char> scratch(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(geteuid(), &entry, scratch.data(), scratch.size(), &found) == 0 &&
        found != nullptr && IsAbsolute(found->pw_dir)) {
        return found->pw_dir;
    }
    return {};
}

// Creates each missing level of an absolute path with mode 0700; existing levels stay as they are.
bool CreatePrivateDirectories(const std::string& path) {
    if (!IsAbsolute(path.c_str())) return false;
    for (std::size_t end = path.find('/', 1);; end = path.find('/', end + 1)) {
        const std::string level = path.substr(0, end);
        if (!level.empty() && mkdir(level.c_str(), 0700) != 0 && errno != EEXIST) return false;
        if (end == std::string::npos) break;
    }
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

enum class KeyFileState { Missing, Loaded, Unusable };

// Reads the user key, accepting only a regular 32-byte file of this account that no one else may
// read or write: a key others can see protects nothing, and one they could plant would let them
// read what is sealed with it.
KeyFileState ReadUserKey(const std::string& path, SecretKey& key) {
    FileDescriptor fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!fd.Valid()) return errno == ENOENT ? KeyFileState::Missing : KeyFileState::Unusable;
    struct stat info {};
    if (fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != geteuid() ||
        (info.st_mode & 077) != 0 || info.st_size != static_cast<off_t>(kKeySize)) {
        return KeyFileState::Unusable;
    }
    std::size_t done = 0;
    while (done < kKeySize) {
        const ssize_t n = read(fd.Get(), key.Data() + done, kKeySize - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return KeyFileState::Unusable;
        done += static_cast<std::size_t>(n);
    }
    return KeyFileState::Loaded;
}

bool WriteAll(int fd, const uint8_t* data, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Publishes a complete temporary file under its final name unless that name exists already.
// Returns 0 when published, EEXIST when another process was first, another errno otherwise.
int PublishWithoutReplacing(const std::string& temporary, const std::string& final) {
    if (link(temporary.c_str(), final.c_str()) == 0) return 0;
    const int linkError = errno;
    if (linkError == EEXIST) return EEXIST;
    // File systems without hard links: an atomic rename that refuses to replace.
    if (renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, final.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    return errno;
}

// Loads the user key, creating it on first use. Concurrent first uses (two processes of the same
// user) agree on one key: each writes a complete temporary file, and only the first one becomes
// the key file; the others read that one.
bool LoadOrCreateUserKey(const std::string& directory, bool create, SecretKey& key) {
    if (directory.empty()) return false;
    const std::string path = directory + "/" + kUserKeyFile;
    switch (ReadUserKey(path, key)) {
        case KeyFileState::Loaded:
            return true;
        case KeyFileState::Unusable:
            return false;
        case KeyFileState::Missing:
            break;
    }
    if (!create || !CreatePrivateDirectories(directory)) return false;

    SecretKey fresh;
    if (RAND_bytes(fresh.Data(), static_cast<int>(kKeySize)) != 1) return false;
    std::string temporary = directory + "/." + kUserKeyFile + ".XXXXXX";
    FileDescriptor fd(mkostemp(temporary.data(), O_CLOEXEC));  // mode 0600
    if (!fd.Valid()) return false;
    const bool written = fchmod(fd.Get(), 0600) == 0 &&
                         WriteAll(fd.Get(), fresh.Data(), kKeySize) && fsync(fd.Get()) == 0;
    const int published = written ? PublishWithoutReplacing(temporary, path) : EIO;
    unlink(temporary.c_str());
    if (published == 0) {
        std::memcpy(key.Data(), fresh.Data(), kKeySize);
        return true;
    }
    return published == EEXIST && ReadUserKey(path, key) == KeyFileState::Loaded;
}

// The machine id: 32 hexadecimal digits (systemd writes "uninitialized" early in boot, which is
// no identity at all).
std::optional<std::string> ReadMachineId(const std::vector<std::string>& files) {
    for (const std::string& file : files) {
        FileDescriptor fd(open(file.c_str(), O_RDONLY | O_CLOEXEC));
        if (!fd.Valid()) continue;
        char buffer[64] = {};
        ssize_t n;
        do {
            n = read(fd.Get(), buffer, sizeof buffer - 1);
        } while (n < 0 && errno == EINTR);
        if (n < 32) continue;
        std::string id(buffer, 32);
        bool valid = true;
        for (char c : id)
            valid = valid &&
                    ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'));
        const bool ends = n == 32 || buffer[32] == '\n' || buffer[32] == '\r' || buffer[32] == ' ';
        if (valid && ends) return id;
    }
    return std::nullopt;
}

bool DeriveMachineKey(const std::vector<std::string>& machineIdFiles, SecretKey& key) {
    const std::optional<std::string> id = ReadMachineId(machineIdFiles);
    if (!id) return false;
    KeyContext context(EVP_PKEY_CTX_new_id(EVP_PKEY_HKDF, nullptr));
    std::size_t size = kKeySize;
    return context && EVP_PKEY_derive_init(context.get()) == 1 &&
           EVP_PKEY_CTX_set_hkdf_md(context.get(), EVP_sha256()) == 1 &&
           EVP_PKEY_CTX_set1_hkdf_salt(context.get(),
                                       reinterpret_cast<const unsigned char*>(kMachineKeySalt),
                                       static_cast<int>(sizeof kMachineKeySalt - 1)) == 1 &&
           EVP_PKEY_CTX_set1_hkdf_key(context.get(),
                                      reinterpret_cast<const unsigned char*>(id->data()),
                                      static_cast<int>(id->size())) == 1 &&
           EVP_PKEY_derive(context.get(), key.Data(), &size) == 1 && size == kKeySize;
}

bool ObtainKey(const KeySources& sources, ProtectionScope scope, bool create, SecretKey& key) {
    return scope == ProtectionScope::CurrentUser
               ? LoadOrCreateUserKey(sources.userKeyDirectory, create, key)
               : DeriveMachineKey(sources.machineIdFiles, key);
}

uint8_t ScopeMarker(ProtectionScope scope) {
    return scope == ProtectionScope::CurrentUser ? kUserScopeMarker : kMachineScopeMarker;
}

// Header bytes followed by the caller's entropy: both are authenticated but not encrypted.
bool AddAssociatedData(EVP_CIPHER_CTX* context, const uint8_t* header, const Bytes& entropy,
                       bool encrypting) {
    int ignored = 0;
    const auto update = encrypting ? EVP_EncryptUpdate : EVP_DecryptUpdate;
    if (update(context, nullptr, &ignored, header, 2) != 1) return false;
    return entropy.empty() || update(context, nullptr, &ignored, entropy.data(),
                                     static_cast<int>(entropy.size())) == 1;
}

}  // namespace

KeySources DefaultKeySources() {
    KeySources sources;
    // secure_getenv: a privileged host must not take its key folder from a caller's environment.
    const char* dataHome = secure_getenv("XDG_DATA_HOME");
    const char* home = secure_getenv("HOME");
    if (IsAbsolute(dataHome)) {
        sources.userKeyDirectory = std::string(dataHome) + "/" + kDriverFolder;
    } else {
        const std::string base = IsAbsolute(home) ? std::string(home) : AccountHome();
        if (!base.empty()) sources.userKeyDirectory = base + "/.local/share/" + kDriverFolder;
    }
    sources.machineIdFiles = {"/etc/machine-id", "/var/lib/dbus/machine-id"};
    return sources;
}

std::optional<Bytes> ProtectDataWith(const KeySources& sources, const Bytes& plain,
                                     const Bytes& entropy, ProtectionScope scope) {
    if (plain.size() > kMaxPlainSize || entropy.size() > kMaxPlainSize) return std::nullopt;
    SecretKey key;
    if (!ObtainKey(sources, scope, true, key)) return std::nullopt;

    Bytes blob(kHeaderSize + plain.size() + kTagSize);
    blob[0] = kBlobVersion;
    blob[1] = ScopeMarker(scope);
    uint8_t* nonce = blob.data() + 2;
    if (RAND_bytes(nonce, static_cast<int>(kNonceSize)) != 1) return std::nullopt;

    CipherContext context(EVP_CIPHER_CTX_new());
    int written = 0;
    int finalWritten = 0;
    uint8_t finalOut[16];  // GCM emits nothing at the end; the room is only for the API
    if (!context ||
        EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key.Data(), nonce) != 1 ||
        !AddAssociatedData(context.get(), blob.data(), entropy, true) ||
        (!plain.empty() && EVP_EncryptUpdate(context.get(), blob.data() + kHeaderSize, &written,
                                             plain.data(), static_cast<int>(plain.size())) != 1) ||
        EVP_EncryptFinal_ex(context.get(), finalOut, &finalWritten) != 1 ||
        static_cast<std::size_t>(written) != plain.size() || finalWritten != 0 ||
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagSize),
                            blob.data() + kHeaderSize + plain.size()) != 1) {
        return std::nullopt;
    }
    return blob;
}

std::optional<Bytes> UnprotectDataWith(const KeySources& sources, const Bytes& blob,
                                       const Bytes& entropy, ProtectionScope scope) {
    if (blob.size() < kHeaderSize + kTagSize ||
        blob.size() > kHeaderSize + kMaxPlainSize + kTagSize || entropy.size() > kMaxPlainSize ||
        blob[0] != kBlobVersion || blob[1] != ScopeMarker(scope)) {
        return std::nullopt;
    }
    // Opening never creates a key: without one nothing sealed here can exist.
    SecretKey key;
    if (!ObtainKey(sources, scope, false, key)) return std::nullopt;

    const std::size_t cipherSize = blob.size() - kHeaderSize - kTagSize;
    Bytes plain(cipherSize);
    std::array<uint8_t, kTagSize> tag{};
    std::memcpy(tag.data(), blob.data() + kHeaderSize + cipherSize, kTagSize);
    CipherContext context(EVP_CIPHER_CTX_new());
    int written = 0;
    int finalWritten = 0;
    uint8_t finalOut[16];
    const bool opened = context &&
                        EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key.Data(),
                                           blob.data() + 2) == 1 &&
                        AddAssociatedData(context.get(), blob.data(), entropy, false) &&
                        (cipherSize == 0 || EVP_DecryptUpdate(context.get(), plain.data(), &written,
                                                              blob.data() + kHeaderSize,
                                                              static_cast<int>(cipherSize)) == 1) &&
                        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG,
                                            static_cast<int>(kTagSize), tag.data()) == 1 &&
                        EVP_DecryptFinal_ex(context.get(), finalOut, &finalWritten) == 1 &&
                        static_cast<std::size_t>(written) == cipherSize && finalWritten == 0;
    if (!opened) {
        // Whatever came out before the tag check failed is not to be trusted, nor left lying
        // around.
        if (!plain.empty()) OPENSSL_cleanse(plain.data(), plain.size());
        return std::nullopt;
    }
    return plain;
}

std::optional<Bytes> ProtectData(const Bytes& plain, const Bytes& entropy, ProtectionScope scope) {
    return ProtectDataWith(DefaultKeySources(), plain, entropy, scope);
}

std::optional<Bytes> UnprotectData(const Bytes& blob, const Bytes& entropy, ProtectionScope scope) {
    return UnprotectDataWith(DefaultKeySources(), blob, entropy, scope);
}

}  // namespace mqttdrv::platform
