/*
 * Builds the TLS parameters for every connection from the driver settings, logging each problem
 * but never failing. ConfigureTls derives the trust store path from appPath and ca_file_path,
 * checks that CA file, and decides the default host-name check. It then passes each "certificates"
 * entry, with that default, to ConfigureEntry. ConfigureEntry trims host and port, chooses the
 * entry's host-name check and cipher list, sorts its files, and may merge its trusted PEM with the
 * CA file's.
 */
#include "driver/tls_configuration.h"

#include "config/certificate_files.h"
#include "config/trust_store.h"
#include "host/host_services.h"
#include "mqtt/connect_cause.h"
#include "platform/files.h"
#include "text/ascii_case.h"
#include "text/utf8.h"

namespace mqttdrv {
namespace {

// Strips spaces and tabs from both ends, e.g. u" 1.2\t" gives u"1.2"; empty or all-blank text
// gives empty.
std::u16string Trimmed(const std::u16string& text) {
    const std::size_t first = text.find_first_not_of(u" \t");
    if (first == std::u16string::npos) return {};
    return text.substr(first, text.find_last_not_of(u" \t") - first + 1);
}

// Only "false" in any ASCII case, or exactly "0", counts; empty text is neither false nor true.
bool SaysFalse(const std::u16string& text) {
    return EqualIgnoringAsciiCase<char16_t>(Trimmed(text), u"false") || Trimmed(text) == u"0";
}

bool SaysTrue(const std::u16string& text) {
    return EqualIgnoringAsciiCase<char16_t>(Trimmed(text), u"true") || Trimmed(text) == u"1";
}

void Log(const std::string& line) { host::LogMessage(Utf8ToWideLenient(line)); }

BrokerTlsEntry ConfigureEntry(const CertificateEntry& entry, const DriverSettings& settings,
                              bool verifyByDefault) {
    BrokerTlsEntry configured;
    configured.host = WideToUtf8(Trimmed(entry.host));
    configured.port = WideToUtf8(Trimmed(entry.port));
    // Used only to name the entry in log lines, e.g. "broker:8883".
    const std::string name = configured.host + ":" + configured.port;
    // Decides both the host-name check below and whether the CA file is merged into the trusted
    // PEM.
    const bool pinned = IsPinnedEntry(entry);

    // A pinned certificate is trusted for itself, whatever names it carries, unless the entry
    // asks for the check.
    configured.verifyHostName =
        pinned
            ? SaysTrue(entry.verifyHostName)
            : (entry.verifyHostName.empty() ? verifyByDefault : !SaysFalse(entry.verifyHostName));

    const std::u16string version = Trimmed(entry.tlsVersion);
    if (version == u"1.2") {
        configured.cipherList = kTls12CipherList;
    } else if (version == u"1.3") {
        // 1.3 gets the same cipher list as 1.2; only the note tells the two apart.
        configured.cipherList = kTls12CipherList;
        configured.note =
            "\"tls_version\": \"1.3\" cannot be required through the client library; TLS 1.2 "
            "is the minimum used (TLS 1.3 is still chosen when the broker offers it).";
    } else if (!version.empty()) {
        // An unknown version is only logged, not added to problems, so it never blocks the
        // broker's connections.
        Log("Certificates entry for " + name + ": \"tls_version\" is \"" + WideToUtf8(version) +
            "\", which is neither \"1.2\" nor \"1.3\"; the client library's default TLS "
            "versions are used.");
    }

    // File names are resolved against appPath; the sort's own problems are appended after the
    // pinned-certificate problem.
    const SortedCertificateFiles sorted = SortCertificateFiles(entry, settings.appPath);
    configured.clientCertificate = platform::NativePath(sorted.clientCertificateFile);
    configured.clientKey = platform::NativePath(sorted.clientKeyFile);
    configured.trustedPem = sorted.trustedPem;
    // A pinned entry keeps its own PEM alone; if the CA file cannot be read, the entry's PEM is
    // used without it.
    if (!configured.trustedPem.empty() && !pinned) {
        // The entry's CA certificates are trusted beside the CA file's.
        if (const auto caFile = platform::ReadWholeFileShared(
                TrustStorePath(settings.appPath, settings.tls.caFilePath))) {
            // The newline keeps the CA file's last certificate apart from the entry's first.
            configured.trustedPem = *caFile + "\n" + configured.trustedPem;
        }
    }
    // A pinned entry with nothing to trust can never verify its broker.
    if (pinned && configured.trustedPem.empty()) {
        configured.problems.push_back(
            "\"is_self_signed\" is \"true\" but no file of the entry holds the broker's "
            "certificate");
    }
    configured.problems.insert(configured.problems.end(), sorted.problems.begin(),
                               sorted.problems.end());
    // One log line per problem, each naming the entry.
    for (const std::string& problem : configured.problems) {
        Log("Certificates entry for " + name + ": " + problem +
            "; this broker's connections fail until it is mended.");
    }
    return configured;
}

}  // namespace

TlsParameters ConfigureTls(const DriverSettings& settings) {
    TlsParameters tls;
    tls.trustStorePath = TrustStorePath(settings.appPath, settings.tls.caFilePath);
    // Only exactly "0" after trimming turns the check off; empty text or "false" leave it on,
    // unlike an entry's own setting.
    tls.verifyHostName = Trimmed(settings.verifyHostName) != u"0";
    if (!tls.trustStorePath.empty()) {
        const std::string problem = TrustFileProblem(tls.trustStorePath);
        if (!problem.empty()) {
            Log("The CA file \"" + platform::NativePath(tls.trustStorePath) + "\" (ca_file_path) " +
                problem + "; ssl:// stations will not connect.");
        }
    }
    // Entries keep the settings' order, and each falls back to the default just computed.
    for (const CertificateEntry& entry : settings.tls.certificates) {
        tls.entries.push_back(ConfigureEntry(entry, settings, tls.verifyHostName));
    }
    return tls;
}

}  // namespace mqttdrv
