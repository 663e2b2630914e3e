/*
 * Sorts the files of one certificates entry by content: each file is read up to 4 MiB and split
 * into PEM blocks, or taken as one DER certificate. Each block then goes to the client key, the
 * client certificate or the trusted PEM, and every unusable case adds one sentence to problems.
 * ClientParts carries the choice across files, so the first usable key and the first client
 * candidate in listed order win. After all files, SortCertificateFiles checks that key and
 * certificate are both present, belong together and the certificate has not expired.
 */
#include "config/certificate_files.h"

#include <optional>

#include "config/pem_blocks.h"
#include "config/trust_store.h"
#include "platform/certificate_facts.h"
#include "platform/files.h"
#include "text/ascii_case.h"
#include "text/base64.h"
#include "text/utf8.h"

namespace mqttdrv {
namespace {

// 4 MiB, the most the read is asked to load from one file.
constexpr std::size_t kMaxCertificateFileBytes = 4u * 1024u * 1024u;

// Problem sentences show the path in its native form between double quotes.
std::string Quoted(const std::u16string& path) { return "\"" + platform::NativePath(path) + "\""; }

struct ClientParts {
    std::u16string certificateFile;
    std::string certificateDer;
    std::u16string keyFile;
    std::string keyPem;
    bool encryptedKeySeen = false;  // already said; no second line that the key is missing
};

// The blocks of a file; a lone DER certificate counts as one certificate block.
std::optional<std::vector<PemBlock>> BlocksOf(const std::string& bytes) {
    // PEM comes first; the DER fallback is tried only when no PEM block is found, and fails the
    // file if the bytes are no certificate either.
    std::vector<PemBlock> blocks = SplitPemBlocks(bytes);
    if (!blocks.empty()) return blocks;
    if (!platform::InspectCertificate(bytes)) return std::nullopt;
    PemBlock block;
    block.label = "CERTIFICATE";
    block.der = bytes;
    // PEM text is built so a DER certificate can join trustedPem like any PEM one.
    block.text =
        "-----BEGIN CERTIFICATE-----\n" + Base64EncodeLines(bytes) + "-----END CERTIFICATE-----\n";
    return std::vector<PemBlock>{block};
}

void SortFile(const std::u16string& path, bool pinned, SortedCertificateFiles& sorted,
              ClientParts& client) {
    const std::string name = Quoted(path);
    // Folder, existence, read, then emptiness: the first failing check adds its one sentence and
    // ends this file.
    if (platform::IsDirectory(path)) {
        sorted.problems.push_back("the file " + name + " is a folder, not a file");
        return;
    }
    if (!platform::FileExists(path)) {
        sorted.problems.push_back("the file " + name + " does not exist");
        return;
    }
    const std::optional<std::string> bytes =
        platform::ReadWholeFileShared(path, kMaxCertificateFileBytes);
    if (!bytes) {
        sorted.problems.push_back("the file " + name + " cannot be read");
        return;
    }
    if (bytes->empty()) {
        sorted.problems.push_back("the file " + name + " is empty");
        return;
    }
    const std::optional<std::vector<PemBlock>> blocks = BlocksOf(*bytes);
    if (!blocks) {
        sorted.problems.push_back(
            "the file " + name +
            " holds no PEM certificate or key (a PKCS#12 file? convert it with: openssl pkcs12 "
            "-in FILE -out FILE.pem -nodes)");
        return;
    }
    // Computed over the whole file before the loop, so in a pinned entry a key placed after the
    // certificate still makes it the client's.
    const bool holdsKey = [&] {
        for (const PemBlock& block : *blocks) {
            if (IsPrivateKeyLabel(block.label)) return true;
        }
        return false;
    }();
    bool afterClientCertificate = false;
    for (const PemBlock& block : *blocks) {
        if (IsPrivateKeyLabel(block.label)) {
            // An encrypted key is reported and never taken; the flag stops a second sentence
            // saying the client certificate lacks a key.
            if (block.encrypted || block.label == "ENCRYPTED PRIVATE KEY") {
                client.encryptedKeySeen = true;
                sorted.problems.push_back(
                    "the private key in " + name +
                    " is encrypted; remove its pass phrase with: openssl pkey -in FILE -out "
                    "FILE.key");
            } else if (client.keyFile.empty()) {
                // Later unencrypted keys, in this or other files, are ignored without a sentence.
                client.keyFile = path;
                client.keyPem = block.text;
            }
            continue;
        }
        if (!IsCertificateLabel(block.label)) continue;
        const std::optional<platform::CertificateFacts> facts =
            platform::InspectCertificate(block.der);
        if (!facts) {
            sorted.problems.push_back("the file " + name +
                                      " holds a certificate that cannot be read");
            continue;
        }
        // Pinned entries pick by file: a certificate in a file that also holds a key is the
        // client's, one in a key-less file is trusted. Otherwise every non-CA certificate is a
        // candidate.
        const bool clientCandidate = pinned ? holdsKey : !facts->isCa;
        if (clientCandidate && client.certificateFile.empty()) {
            client.certificateFile = path;
            client.certificateDer = block.der;
            afterClientCertificate = true;
        } else if (!afterClientCertificate) {
            sorted.trustedPem += block.text;
        }
        // Certificates after the client's own in its file are its chain, not trusted ones.
    }
}

}  // namespace

bool IsPinnedEntry(const CertificateEntry& entry) {
    // Only "true" in any letter case pins the entry; any other value, empty included, does not.
    return EqualIgnoringAsciiCase<char16_t>(entry.isSelfSigned, u"true");
}

SortedCertificateFiles SortCertificateFiles(const CertificateEntry& entry,
                                            const std::u16string& appPath) {
    SortedCertificateFiles sorted;
    ClientParts client;
    const bool pinned = IsPinnedEntry(entry);
    // Files are sorted in listed order, which decides which key and certificate win.
    for (const std::u16string& file : entry.crtFilePaths) {
        SortFile(TrustStorePath(appPath, file), pinned, sorted, client);
    }
    if (!client.certificateFile.empty() && client.keyFile.empty()) {
        // A missing key already explained by an encrypted one gets no second sentence.
        if (!client.encryptedKeySeen) {
            sorted.problems.push_back("the client certificate in " +
                                      Quoted(client.certificateFile) +
                                      " has no private key in any file of the entry");
        }
    } else if (client.certificateFile.empty() && !client.keyFile.empty()) {
        sorted.problems.push_back("the private key in " + Quoted(client.keyFile) +
                                  " has no client certificate in any file of the entry");
    } else if (!client.certificateFile.empty()) {
        // Only a definite mismatch is reported; other outcomes of the check add nothing.
        if (platform::CheckKeyMatchesCertificate(client.keyPem, client.certificateDer) ==
            platform::KeyMatch::DoesNotMatch) {
            sorted.problems.push_back("the private key in " + Quoted(client.keyFile) +
                                      " does not belong to the client certificate in " +
                                      Quoted(client.certificateFile));
        }
        const std::optional<platform::CertificateFacts> facts =
            platform::InspectCertificate(client.certificateDer);
        // An unreadable certificate here adds no expiry sentence.
        if (facts && facts->expired) {
            sorted.problems.push_back("the client certificate in " +
                                      Quoted(client.certificateFile) + " has expired");
        }
    }
    // Both paths are returned even when problems were found; the caller decides from problems.
    sorted.clientCertificateFile = client.certificateFile;
    sorted.clientKeyFile = client.keyFile;
    return sorted;
}

}  // namespace mqttdrv
