/*
 * Builds the TLS parameters for all stations from the settings: the CA file path and its check,
 * the host name default, optional system roots, and one configured entry per certificates entry.
 * ConfigureTls resolves the global settings first and hands the host name default and the system
 * roots to ConfigureEntry. ConfigureEntry sorts the entry's files, assembles its trusted PEM and
 * cipher list, and logs each problem under the entry's host:port. Problems are logged rather than
 * raised, and every entry is still returned.
 */
#include "tls/tls_configuration.h"

#include "host/host_services.h"
#include "platform/files.h"
#include "platform/system_trust_store.h"
#include "text/utf8.h"
#include "tls/certificate_files.h"
#include "tls/tls_file_check.h"
#include "tls/tls_flag.h"
#include "tls/trust_store.h"

namespace mqttdrv {
namespace {

// Log lines are built as UTF-8 and converted leniently to the host's wide text.
void Log(const std::string& line) { host::LogMessage(Utf8ToWideLenient(line)); }

// The suites an entry's "tls_version" allows; said at open when it lowers the floor or cannot be
// had.
std::string CipherListFor(const std::u16string& version, const std::string& name) {
    // Empty or "1.2" gives the normal floor with no message. Every other value logs one line.
    if (version.empty() || version == u"1.2") return kTls12FloorCipherList;
    if (version == u"1.3") {
        Log("Certificates entry for " + name +
            ": \"tls_version\": \"1.3\" cannot be required through the client library; TLS 1.2 "
            "is the minimum used (TLS 1.3 is still chosen when the broker offers it).");
        return kTls12FloorCipherList;
    }
    if (version == u"1.0" || version == u"1.1") {
        Log("Certificates entry for " + name + ": \"tls_version\": \"" + WideToUtf8(version) +
            "\" lets this broker use TLS " + WideToUtf8(version) +
            ", which is obsolete and open to known attacks; update the broker to TLS 1.2 or "
            "newer and remove the key.");
        // Only "1.0" and "1.1" switch to kDefaultCipherList; every other value keeps the TLS 1.2
        // list.
        return kDefaultCipherList;
    }
    Log("Certificates entry for " + name + ": \"tls_version\" is \"" + WideToUtf8(version) +
        "\", which is none of \"1.0\", \"1.1\", \"1.2\" and \"1.3\"; TLS 1.2 is the minimum "
        "used.");
    return kTls12FloorCipherList;
}

BrokerTlsEntry ConfigureEntry(const CertificateEntry& entry, const TlsSettings& settings,
                              const std::u16string& appPath, bool verifyByDefault,
                              const std::string& osRootsPem) {
    BrokerTlsEntry configured;
    configured.host = WideToUtf8(TrimmedBlanks(entry.host));
    configured.port = WideToUtf8(TrimmedBlanks(entry.port));
    // The trimmed "host:port" labels every log line for this entry.
    const std::string name = configured.host + ":" + configured.port;
    configured.pinned = IsPinnedEntry(entry);

    // A pinned certificate is trusted for itself, whatever names it carries, unless the entry
    // asks for the check.
    const std::optional<bool> verify = ReadTlsFlag(entry.verifyHostName);
    // Example: a pinned entry without verify_host_name gets false, while an unpinned one gets the
    // global default, which is true unless the settings say otherwise.
    configured.verifyHostName =
        configured.pinned ? verify.value_or(false) : verify.value_or(verifyByDefault);
    configured.cipherList = CipherListFor(TrimmedBlanks(entry.tlsVersion), name);

    const SortedCertificateFiles sorted = SortCertificateFiles(entry, appPath);
    configured.clientCertificate = platform::NativePath(sorted.clientCertificateFile);
    configured.clientKey = platform::NativePath(sorted.clientKeyFile);
    configured.trustedPem = sorted.trustedPem;
    // For an unpinned entry with its own certificates, the trusted list becomes the system roots,
    // then the CA file's certificates, then the entry's. An unusable CA file contributes nothing
    // here.
    if (!configured.trustedPem.empty() && !configured.pinned) {
        // The entry's CA certificates are trusted beside the CA file's; only certificates are
        // copied, whatever else that file holds.
        const CertificateFileRead caFile =
            ReadCertificateFile(TrustStorePath(appPath, settings.caFilePath));
        if (caFile.problem.empty()) {
            configured.trustedPem = CertificatesOnly(caFile.bytes) + configured.trustedPem;
        }
        configured.trustedPem = osRootsPem + configured.trustedPem;
    }
    // Explains an empty pin list only when sorting gave no other reason. If, for example, every
    // certificate was refused, those problems already say why.
    if (configured.pinned && configured.trustedPem.empty() && sorted.problems.empty()) {
        configured.problems.push_back(
            "\"is_self_signed\" is \"true\" but no file of the entry holds the broker's "
            "certificate");
    }
    // The entry's own problem comes first, followed by the sorted problems in their order.
    configured.problems.insert(configured.problems.end(), sorted.problems.begin(),
                               sorted.problems.end());
    for (const std::string& problem : configured.problems) {
        Log("Certificates entry for " + name + ": " + problem +
            "; this broker's connections fail until it is mended.");
    }
    return configured;
}

}  // namespace

TlsParameters ConfigureTls(const TlsSettings& settings, const std::u16string& appPath) {
    TlsParameters tls;
    tls.trustStorePath = TrustStorePath(appPath, settings.caFilePath);
    // Host name verification is on unless the settings turn it off.
    tls.verifyHostName = ReadTlsFlag(settings.verifyHostName).value_or(true);
    if (!tls.trustStorePath.empty()) {
        const std::string problem = TrustFileProblem(tls.trustStorePath);
        if (!problem.empty()) {
            Log("The CA file \"" + platform::NativePath(tls.trustStorePath) + "\" (ca_file_path) " +
                problem + "; ssl:// stations will not connect.");
        }
    }
    std::string osRoots;
    if (ReadTlsFlag(settings.useOsTrustStore).value_or(false)) {
        osRoots = platform::SystemTrustedRootsPem();
        if (osRoots.empty()) {
            Log("use_os_trust_store: the system's trusted root certificates cannot be read; "
                "ssl:// stations trust the CA file (ca_file_path) alone.");
        } else {
            // osTrustPem holds the system roots followed by the CA file's certificates. Entries
            // receive the roots alone, because each entry adds the CA file itself.
            tls.osTrustPem = osRoots;
            if (!tls.trustStorePath.empty()) {
                const CertificateFileRead caFile = ReadCertificateFile(tls.trustStorePath);
                if (caFile.problem.empty()) tls.osTrustPem += CertificatesOnly(caFile.bytes);
            }
        }
    }
    // Entries are configured in settings order, each with the resolved host name default and
    // system roots.
    for (const CertificateEntry& entry : settings.certificates) {
        tls.entries.push_back(
            ConfigureEntry(entry, settings, appPath, tls.verifyHostName, osRoots));
    }
    return tls;
}

}  // namespace mqttdrv
