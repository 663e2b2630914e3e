/*
 * Reads a certificate or key file named in the settings and returns, as a short phrase, why it
 * cannot serve, or the bytes when it can. The checks run in a fixed order, so the first one that
 * fails names the problem: empty path, folder, missing file, failed read, then empty content. A
 * trust file must also hold a PEM certificate header.
 */
#include "tls/tls_file_check.h"

#include <optional>

#include "platform/files.h"

namespace mqttdrv {
namespace {

// Far above any certificate chain; a larger file is no certificate file.
constexpr std::size_t kMaxCertificateFileBytes = 4u * 1024u * 1024u;
constexpr const char* kPemCertificate = "-----BEGIN CERTIFICATE-----";
constexpr const char* kPemTrustedCertificate = "-----BEGIN TRUSTED CERTIFICATE-----";

}  // namespace

CertificateFileRead ReadCertificateFile(const std::u16string& path) {
    CertificateFileRead read;
    if (path.empty()) {
        read.problem = "is not set";
    } else if (platform::IsDirectory(path)) {
        read.problem = "is a folder, not a file";
    } else if (!platform::FileExists(path)) {
        read.problem = "does not exist";
    } else if (const std::optional<std::string> bytes =
                   platform::ReadWholeFileShared(path, kMaxCertificateFileBytes)) {
        read.bytes = *bytes;
        if (read.bytes.empty()) read.problem = "is empty";
    } else {
        // Any read that returns no value, whatever the cause, is reported as "cannot be read".
        read.problem = "cannot be read";
    }
    return read;
}

std::string TrustFileProblem(const std::u16string& path) {
    const CertificateFileRead read = ReadCertificateFile(path);
    if (!read.problem.empty()) return read.problem;
    // Either header anywhere in the bytes is enough; nothing after it is parsed here.
    if (read.bytes.find(kPemCertificate) == std::string::npos &&
        read.bytes.find(kPemTrustedCertificate) == std::string::npos) {
        return "holds no PEM certificate (convert a DER file with: openssl x509 -inform der -in "
               "FILE -out FILE.pem)";
    }
    return "";
}

}  // namespace mqttdrv
