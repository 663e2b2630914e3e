// Certificates for TLS tests, made with the openssl command: certificate authorities, server and
// client certificates with chosen names and validity, and the faulty files users hand over.
// Elliptic-curve keys unless a request asks for RSA: generated in milliseconds, where RSA keys
// would slow every test.
#pragma once

#include <string>

namespace testsupport {

struct CertificateRequest {
    std::string commonName = "mqttdrv test";
    // openssl's syntax, e.g. "IP:127.0.0.1, DNS:localhost"; empty: no subject alternative names.
    std::string subjectAltNames;
    bool server = true;    // extended key usage serverAuth, else clientAuth
    bool expired = false;  // valid for January 2020 only
    // An RSA key instead of the fast EC one: needed where the handshake must do without
    // signatures (static RSA key exchange).
    bool rsa = false;
};

// A certificate and its private key, each in a PEM file of its own. Empty paths: not made.
struct CertificateFiles {
    std::string certificate;
    std::string key;
    bool IsValid() const { return !certificate.empty() && !key.empty(); }
};

// A CA of its own in `directory`: <name>.crt and <name>.key, and the small database `openssl ca`
// needs, so certificates can get any validity period (OpenSSL 3.0's x509 command cannot date
// back).
class CertificateAuthority {
  public:
    // With a parent: an intermediate CA signed by it, else a root.
    CertificateAuthority(const std::string& directory, const std::string& name,
                         const CertificateAuthority* parent = nullptr);

    bool IsValid() const { return valid_; }
    const std::string& CertificateFile() const { return certificate_; }
    const std::string& KeyFile() const { return key_; }

    // A new key and a certificate signed by this CA, as <directory>/<name>.crt and .key. The
    // openssl commands' output goes to <directory>/tools.log.
    CertificateFiles Issue(const std::string& directory, const std::string& name,
                           const CertificateRequest& request) const;

  private:
    std::string directory_;
    std::string name_;
    std::string certificate_;
    std::string key_;
    bool valid_ = false;
};

// A self-signed certificate that is not a CA, and its key: <directory>/<name>.crt and .key.
CertificateFiles MakeSelfSignedCertificate(const std::string& directory, const std::string& name,
                                           const CertificateRequest& request);

// The same certificate in DER form.
bool WriteDerCopy(const std::string& pemFile, const std::string& derFile);

// What a user might list for a broker, all in one folder (relative names below it):
struct ClientFileSet {
    std::string directory;
    // Signed by the CA given to MakeClientFiles: "client.crt", "client.key".
    CertificateFiles client;
    // "client-with-key.pem": the client certificate followed by its key.
    std::string combined;
    // Another CA ("other-ca.crt") and a client certificate it signed ("foreign.crt/.key").
    std::string otherCa;
    CertificateFiles foreign;
    // Signed by the CA given, expired ("expired.crt/.key").
    CertificateFiles expired;
    // Signed by an intermediate CA ("intermediate-ca.crt") under the CA given: "chained.crt/.key",
    // and "chained-with-chain.pem", the certificate followed by the intermediate CA's.
    CertificateFiles chained;
    std::string chain;
    // A self-signed certificate of no broker ("stranger.crt/.key").
    CertificateFiles stranger;
    // The client key under the password "secret" ("client-encrypted.key"), and the client
    // certificate with its key as PKCS#12 under the same password ("client.p12").
    std::string encryptedKey;
    std::string pkcs12;
    // "ca.der": the given CA's certificate in DER form; "empty.crt": zero bytes; "folder.crt": a
    // folder.
    std::string caDer;
    std::string empty;
    std::string folder;
    bool valid = false;
};

// Makes the set into `directory`; `valid` says whether every file was made.
ClientFileSet MakeClientFiles(const std::string& directory, const CertificateAuthority& ca);

}  // namespace testsupport
