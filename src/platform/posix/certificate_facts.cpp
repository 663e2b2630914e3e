/*
 * Parses a DER certificate with OpenSSL and reports its CA status, whether it may issue, whether
 * subject equals issuer, and where now falls in its validity window; it also checks whether a PEM
 * private key pairs with a certificate. Both functions parse the certificate through ParseDer, and
 * every OpenSSL object is freed by its unique_ptr deleter. In the key check, a certificate or key
 * that does not load gives Unknown, never DoesNotMatch.
 */
#include "platform/certificate_facts.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>

namespace mqttdrv::platform {
namespace {

struct X509Deleter {
    void operator()(X509* certificate) const { X509_free(certificate); }
};
struct KeyDeleter {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct BioDeleter {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
using Certificate = std::unique_ptr<X509, X509Deleter>;

Certificate ParseDer(std::string_view der) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(der.data());
    // d2i_X509 returns null for bytes that are not a certificate, which InspectCertificate turns
    // into nullopt.
    return Certificate(d2i_X509(nullptr, &bytes, static_cast<long>(der.size())));
}

// An encrypted key is never asked a pass phrase for: it simply does not load.
int NoPassPhrase(char* /*buffer*/, int /*size*/, int /*writing*/, void* /*context*/) { return 0; }

}  // namespace

std::optional<CertificateFacts> InspectCertificate(std::string_view der) {
    const Certificate certificate = ParseDer(der);
    if (!certificate) return std::nullopt;
    CertificateFacts facts;
    // X509_check_ca gives 0 for a non-issuer, 1 for a CA by basic constraints, and other nonzero
    // values for certificates OpenSSL still accepts as issuers, so isCa tests for 1 and mayIssue
    // for nonzero.
    const int ca = X509_check_ca(certificate.get());
    facts.isCa = ca == 1;
    facts.mayIssue = ca != 0;
    facts.selfIssued = X509_name_cmp(X509_get_subject_name(certificate.get()),
                                     X509_get_issuer_name(certificate.get())) == 0;
    // Negative means the time lies before now; an unreadable time gives 0 and so sets neither
    // flag.
    facts.expired = X509_cmp_current_time(X509_get0_notAfter(certificate.get())) < 0;
    facts.notYetValid = X509_cmp_current_time(X509_get0_notBefore(certificate.get())) > 0;
    return facts;
}

KeyMatch CheckKeyMatchesCertificate(std::string_view keyPem, std::string_view certificateDer) {
    const Certificate certificate = ParseDer(certificateDer);
    const std::unique_ptr<BIO, BioDeleter> input(
        BIO_new_mem_buf(keyPem.data(), static_cast<int>(keyPem.size())));
    if (!certificate || !input) return KeyMatch::Unknown;
    const std::unique_ptr<EVP_PKEY, KeyDeleter> key(
        PEM_read_bio_PrivateKey(input.get(), nullptr, NoPassPhrase, nullptr));
    if (!key) return KeyMatch::Unknown;
    return X509_check_private_key(certificate.get(), key.get()) == 1 ? KeyMatch::Matches
                                                                     : KeyMatch::DoesNotMatch;
}

}  // namespace mqttdrv::platform
