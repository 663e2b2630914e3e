/*
 * Reads each file named by a certificates entry, splits it into PEM certificate and key blocks (or
 * one lone DER certificate), and sorts what it finds into the client certificate, the client key
 * and the PEM text trusted for the broker. Every reason the entry cannot serve is collected as one
 * problem sentence. ReadFile turns one path into a FileContent and records its own problems.
 * SortCertificateFiles then takes the first usable key across all files and walks the certificates
 * in entry order, choosing the client's with IsClientCertificate and sending the rest to
 * trustedPem or to problems. It finishes by checking the client certificate and key as a pair.
 */
#include "tls/certificate_files.h"

#include <optional>

#include "platform/certificate_facts.h"
#include "platform/files.h"
#include "text/base64.h"
#include "tls/pem_blocks.h"
#include "tls/tls_file_check.h"
#include "tls/tls_flag.h"
#include "tls/trust_store.h"

namespace mqttdrv {
namespace {

// Names the file in its native platform form inside double quotes, so each problem sentence shows
// the path as the user would type it.
std::string Quoted(const std::u16string& path) { return "\"" + platform::NativePath(path) + "\""; }

// One certificate found in a file. The DER form is used for inspection and key comparison, and the
// PEM text is what gets appended to trustedPem.
struct Certificate {
    std::string der;
    std::string pem;
    platform::CertificateFacts facts;
    bool fromDer = false;  // the file was a lone DER certificate
};

// What one readable file yielded. keys holds only unencrypted private key blocks, because ReadFile
// reports encrypted ones and leaves them out.
struct FileContent {
    std::u16string path;
    std::vector<Certificate> certificates;
    std::vector<PemBlock> keys;
};

// The entry's chosen key: the file it came from (used in problem sentences) and its PEM block text
// (compared against certificates).
struct ClientKey {
    std::u16string file;
    std::string pem;
};

// A DER structure that opens like a private key (version 0 or 1 first), not like PKCS#12
// (version 3): only a look at the first bytes, to pick the right conversion hint.
bool LooksLikeDerKey(const std::string& bytes) {
    // The first byte must be the DER SEQUENCE tag. Fewer than 8 bytes are never treated as a key.
    if (bytes.size() < 8 || static_cast<unsigned char>(bytes[0]) != 0x30) return false;
    std::size_t at = 1;
    const auto length = static_cast<unsigned char>(bytes[at++]);
    if (length & 0x80) at += length & 0x7F;  // long form: the length's own bytes
    // After the sequence length, a one-byte INTEGER must follow, and its value is the version.
    // Example: 30 82 xx xx 02 01 00 has length byte 0x82, so at goes 2 then 4; bytes 4 and 5 are
    // 02 01, and the version at index 6 is 0.
    if (at + 3 > bytes.size() || bytes[at] != 0x02 || bytes[at + 1] != 0x01) return false;
    const char version = bytes[at + 2];
    return version == 0 || version == 1;
}

// Wraps a lone DER certificate in CERTIFICATE armor, so it joins trustedPem like one read from
// PEM.
std::string PemOf(const std::string& der) {
    return "-----BEGIN CERTIFICATE-----\n" + Base64EncodeLines(der) + "-----END CERTIFICATE-----\n";
}

// What the file holds, or nothing after telling why it cannot serve.
std::optional<FileContent> ReadFile(const std::u16string& path,
                                    std::vector<std::string>& problems) {
    const std::string name = Quoted(path);
    // A non-empty problem from ReadCertificateFile is a phrase that completes the sentence after
    // the quoted name.
    const CertificateFileRead read = ReadCertificateFile(path);
    if (!read.problem.empty()) {
        problems.push_back("the file " + name + " " + read.problem);
        return std::nullopt;
    }
    FileContent content;
    content.path = path;
    std::vector<PemBlock> blocks = SplitPemBlocks(read.bytes);
    // With no PEM block, the whole file is tried as one DER certificate. If the platform can parse
    // it, it becomes the file's only certificate with fromDer set, which SortCertificateFiles
    // reports only if it turns out to be the client's.
    if (blocks.empty()) {
        if (const std::optional<platform::CertificateFacts> facts =
                platform::InspectCertificate(read.bytes)) {
            content.certificates.push_back({read.bytes, PemOf(read.bytes), *facts, true});
            return content;
        }
        // Otherwise the file is rejected, with a conversion hint chosen by the first bytes: a DER
        // private key, or anything else treated as a possible PKCS#12 file.
        problems.push_back(
            LooksLikeDerKey(read.bytes)
                ? "the file " + name +
                      " holds a private key in DER form, which the client library cannot read "
                      "(convert it with: openssl pkey -inform der -in FILE -out FILE.key)"
                : "the file " + name +
                      " holds no PEM certificate or key (a PKCS#12 file? convert it with: "
                      "openssl pkcs12 -in FILE -out FILE.pem -nodes)");
        return std::nullopt;
    }
    for (PemBlock& block : blocks) {
        if (IsPrivateKeyLabel(block.label)) {
            // IsPrivateKeyLabel also accepts "ENCRYPTED PRIVATE KEY", so both PKCS#8 encrypted
            // keys and old-style Proc-Type keys are caught here. They are reported and never
            // become the client key.
            if (block.encrypted || block.label == "ENCRYPTED PRIVATE KEY") {
                problems.push_back("the private key in " + name +
                                   " is encrypted; remove its pass phrase with: openssl pkey "
                                   "-in FILE -out FILE.key");
                continue;
            }
            content.keys.push_back(std::move(block));
            continue;
        }
        // Blocks with any other label are skipped without a problem.
        if (!IsCertificateLabel(block.label)) continue;
        const std::optional<platform::CertificateFacts> facts =
            platform::InspectCertificate(block.der);
        // An unreadable certificate adds a problem, but the file's other blocks still count.
        if (!facts) {
            problems.push_back("the file " + name + " holds a certificate that cannot be read");
            continue;
        }
        content.certificates.push_back({block.der, block.text, *facts, false});
    }
    // A file whose blocks were all skipped comes back with no certificates and no keys, and adds
    // nothing here.
    return content;
}

// Whether `certificate` is the client's: in a pinned entry told by the key; where the platform
// cannot compare keys, by sharing a file with it.
bool IsClientCertificate(const Certificate& certificate, const FileContent& file,
                         const std::optional<ClientKey>& key, bool pinned) {
    // Unpinned: any certificate that is not a CA can be the client's. Pinned: the certificates may
    // all be self-signed broker certificates, so only the key can tell them apart, and with no key
    // nothing is the client's.
    if (!pinned) return !certificate.facts.isCa;
    if (!key) return false;
    switch (platform::CheckKeyMatchesCertificate(key->pem, certificate.der)) {
        case platform::KeyMatch::Matches:
            return true;
        case platform::KeyMatch::DoesNotMatch:
            return false;
        case platform::KeyMatch::Unknown:
            break;
    }
    // The platform gave no answer, so a certificate counts as the client's when its own file holds
    // a usable key. For example, client.pem holding a certificate and a key qualifies, while
    // broker.crt alone does not.
    return !file.keys.empty();
}

}  // namespace

bool IsPinnedEntry(const CertificateEntry& entry) {
    // An absent or unreadable flag counts as not pinned.
    return ReadTlsFlag(entry.isSelfSigned).value_or(false);
}

// Keeps the full text of each certificate block in file order. Keys, other labels, text between
// blocks and blocks whose Base64 fails are dropped, and empty input gives an empty string.
std::string CertificatesOnly(const std::string& pemText) {
    std::string certificates;
    for (const PemBlock& block : SplitPemBlocks(pemText)) {
        if (IsCertificateLabel(block.label)) certificates += block.text;
    }
    return certificates;
}

SortedCertificateFiles SortCertificateFiles(const CertificateEntry& entry,
                                            const std::u16string& appPath) {
    SortedCertificateFiles sorted;
    const bool pinned = IsPinnedEntry(entry);
    std::vector<FileContent> files;
    // Files that cannot be used add a problem and are skipped. The rest keep entry order, which
    // decides which key and which certificate come first.
    for (const std::u16string& file : entry.crtFilePaths) {
        if (std::optional<FileContent> content =
                ReadFile(TrustStorePath(appPath, file), sorted.problems)) {
            files.push_back(std::move(*content));
        }
    }
    // The first key of the entry, wherever it stands, is the client's.
    std::optional<ClientKey> key;
    for (const FileContent& file : files) {
        // Example: if client.pem and then extra.key both hold keys, client.pem's first key is
        // chosen, and the key in extra.key is ignored without a problem.
        if (!key && !file.keys.empty()) key = ClientKey{file.path, file.keys.front().text};
    }

    // client points into the certificate vectors held in files. files is not changed after it is
    // filled, so the pointer stays valid until return.
    const Certificate* client = nullptr;
    std::u16string clientFile;
    for (const FileContent& file : files) {
        const std::string name = Quoted(file.path);
        // Reset for each file, so chain certificates are skipped only in the client's own file.
        bool afterClientCertificate = false;
        for (const Certificate& certificate : file.certificates) {
            // Only the first match becomes the client's. A later certificate that would also match
            // goes through the checks below like any other.
            if (client == nullptr && IsClientCertificate(certificate, file, key, pinned)) {
                client = &certificate;
                clientFile = file.path;
                afterClientCertificate = true;
                continue;
            }
            // Certificates after the client's own in its file are its chain, not trusted ones.
            if (afterClientCertificate) continue;
            // Unpinned entries take neither check, so every certificate that is neither the
            // client's nor in its chain is appended to trustedPem.
            if (pinned && certificate.facts.mayIssue) {
                sorted.problems.push_back(
                    "the certificate in " + name +
                    " is a CA certificate, which a pinned entry (\"is_self_signed\": \"true\") "
                    "would trust for every certificate it signs, whatever name they carry; put "
                    "it into ca_file_path or into an entry without \"is_self_signed\": \"true\" "
                    "(the name check stays on there), and pin only the broker's own certificate");
                continue;
            }
            if (pinned && !certificate.facts.selfIssued) {
                sorted.problems.push_back(
                    "the certificate in " + name +
                    " is issued by a CA, so the client library cannot trust it on its own; put "
                    "that CA into ca_file_path, or pin a self-signed broker certificate");
                continue;
            }
            // Trusted certificates accumulate in entry order and then file order. A lone DER file
            // contributes the text built by PemOf.
            sorted.trustedPem += certificate.pem;
        }
    }

    // The branches exclude each other. Once a DER client certificate is reported, neither a key
    // mismatch nor expiry is checked in the same call.
    if (client != nullptr && client->fromDer) {
        sorted.problems.push_back("the client certificate in " + Quoted(clientFile) +
                                  " is in DER form, which the client library cannot present "
                                  "(convert it with: openssl x509 -inform der -in FILE -out "
                                  "FILE.pem)");
    } else if (client != nullptr && !key) {
        // An encrypted key was reported by ReadFile and dropped from keys. Finding ReadFile's "is
        // encrypted" phrase avoids a second sentence that would blame a missing key for the same
        // cause.
        bool encryptedKeySaid = false;
        for (const std::string& problem : sorted.problems) {
            encryptedKeySaid |= problem.find("is encrypted") != std::string::npos;
        }
        if (!encryptedKeySaid) {
            sorted.problems.push_back("the client certificate in " + Quoted(clientFile) +
                                      " has no private key in any file of the entry");
        }
    } else if (client == nullptr && key) {
        // For example, a pinned entry whose key matched none of its certificates.
        sorted.problems.push_back("the private key in " + Quoted(key->file) +
                                  " has no client certificate in any file of the entry");
    } else if (client != nullptr) {
        // Only a definite mismatch is reported; an Unknown answer passes.
        if (platform::CheckKeyMatchesCertificate(key->pem, client->der) ==
            platform::KeyMatch::DoesNotMatch) {
            sorted.problems.push_back("the private key in " + Quoted(key->file) +
                                      " does not belong to the client certificate in " +
                                      Quoted(clientFile));
        }
        if (client->facts.expired) {
            sorted.problems.push_back("the client certificate in " + Quoted(clientFile) +
                                      " has expired");
        }
    }
    // The paths are set even when problems were found, so the caller gets both the files and the
    // reasons. The key file is set even without a client certificate.
    if (client != nullptr) sorted.clientCertificateFile = clientFile;
    if (key) sorted.clientKeyFile = key->file;
    return sorted;
}

}  // namespace mqttdrv
