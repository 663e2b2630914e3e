/*
 * Reports facts about one DER-encoded certificate through Windows CryptoAPI: whether it is a CA,
 * self-issued, able to issue, expired or not yet valid. The certificate is parsed into a context
 * that ContextDeleter frees. Basic constraints are decoded from its extension, and the validity
 * dates are compared with the current system time.
 */
#include "platform/certificate_facts.h"

// clang-format off
#include <windows.h>
#include <wincrypt.h>
// clang-format on

#include <memory>

namespace mqttdrv::platform {
namespace {

struct ContextDeleter {
    void operator()(const CERT_CONTEXT* context) const { CertFreeCertificateContext(context); }
};

// Only a basic-constraints extension with the CA flag set counts. A certificate without the
// extension, or whose extension fails to decode, is not a CA.
bool IsCa(const CERT_INFO& info) {
    const CERT_EXTENSION* extension =
        CertFindExtension(szOID_BASIC_CONSTRAINTS2, info.cExtension, info.rgExtension);
    if (extension == nullptr) return false;
    CERT_BASIC_CONSTRAINTS2_INFO constraints{};
    DWORD size = sizeof constraints;
    return CryptDecodeObjectEx(X509_ASN_ENCODING, X509_BASIC_CONSTRAINTS2, extension->Value.pbData,
                               extension->Value.cbData, 0, nullptr, &constraints, &size) &&
           constraints.fCA;
}

}  // namespace

std::optional<CertificateFacts> InspectCertificate(std::string_view der) {
    const std::unique_ptr<const CERT_CONTEXT, ContextDeleter> context(
        CertCreateCertificateContext(X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der.data()),
                                     static_cast<DWORD>(der.size())));
    if (!context) return std::nullopt;
    const CERT_INFO& info = *context->pCertInfo;
    CertificateFacts facts;
    facts.isCa = IsCa(info);
    facts.selfIssued =
        CertCompareCertificateName(X509_ASN_ENCODING, const_cast<CERT_NAME_BLOB*>(&info.Subject),
                                   const_cast<CERT_NAME_BLOB*>(&info.Issuer)) != FALSE;
    // A version 1 certificate has no extensions to mark it as a CA, so being self-issued is taken
    // as enough for it to issue.
    facts.mayIssue = facts.isCa || (info.dwVersion == CERT_V1 && facts.selfIssued);
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    facts.expired = CompareFileTime(&info.NotAfter, &now) < 0;
    facts.notYetValid = CompareFileTime(&info.NotBefore, &now) > 0;
    return facts;
}

KeyMatch CheckKeyMatchesCertificate(std::string_view /*keyPem*/,
                                    std::string_view /*certificateDer*/) {
    // CryptoAPI has no plain way to compare a PEM key with a certificate; the client library's
    // OpenSSL tells at the connect.
    return KeyMatch::Unknown;
}

}  // namespace mqttdrv::platform
