/*
 * Makes certificate authorities, leaf certificates and a set of client files by running the
 * openssl command. Each CA writes its own configuration, an empty index and a serial file, and
 * later signs requests through them. Leaves are made from a request configuration written beside
 * them. A step succeeds only when each file was written and each command returned 0. A failed step
 * leaves the result empty or invalid instead of stopping the test, and command output collects in
 * tools.log of the folder the step runs for.
 */
#include <sys/stat.h>

#include <chrono>
#include <vector>

#include "support/child_process.h"
#include "support/test_files.h"
#include "support/tls_certificates.h"

namespace testsupport {
namespace {

using std::chrono::seconds;

bool Run(const std::string& directory, const std::vector<std::string>& argv) {
    // Success means RunProgram returned 0 within 30 seconds; the command's output goes to
    // tools.log in `directory`.
    return RunProgram(argv, directory + "/tools.log", seconds(30)) == 0;
}

std::vector<std::string> NewKey(const std::string& keyFile, bool rsa = false) {
    // -nodes leaves the new key unencrypted, so later commands read it without a password; the EC
    // branch uses the P-256 curve.
    if (rsa) return {"-newkey", "rsa:2048", "-nodes", "-keyout", keyFile};
    return {"-newkey", "ec",      "-pkeyopt", "ec_paramgen_curve:prime256v1",
            "-nodes",  "-keyout", keyFile};
}

// The extensions of an end-entity certificate: not a CA, and no key usage, which would keep a
// self-signed one from counting as its own issuer.
std::string LeafExtensions(const CertificateRequest& request, bool signedByCa) {
    // CA:FALSE, marked critical, keeps a verifier from accepting this certificate as an issuer of
    // others.
    std::string text = "basicConstraints = critical, CA:FALSE\n";
    text +=
        std::string("extendedKeyUsage = ") + (request.server ? "serverAuth" : "clientAuth") + "\n";
    if (!request.subjectAltNames.empty()) {
        text += "subjectAltName = " + request.subjectAltNames + "\n";
    }
    text += "subjectKeyIdentifier = hash\n";
    // Only certificates signed through openssl ca, which has the issuer's certificate at hand,
    // name the issuer's key identifier.
    if (signedByCa) text += "authorityKeyIdentifier = keyid\n";
    return text;
}

std::string RequestSection(const std::string& commonName, const std::string& extensions) {
    // prompt = no takes the subject from [dn] instead of asking; openssl req -x509 applies [ext]
    // through x509_extensions, and openssl ca reaches the same section through -extfile and
    // -extensions ext.
    return "[req]\n"
           "distinguished_name = dn\n"
           "prompt = no\n"
           "x509_extensions = ext\n"
           "[dn]\n"
           "CN = " +
           commonName + "\n[ext]\n" + extensions;
}

}  // namespace

CertificateAuthority::CertificateAuthority(const std::string& directory, const std::string& name,
                                           const CertificateAuthority* parent)
    : directory_(directory),
      name_(name),
      certificate_(directory + "/" + name + ".crt"),
      key_(directory + "/" + name + ".key") {
    const std::string base = directory + "/" + name;
    const std::string config = base + ".cnf";
    const std::string issued = base + ".issued";
    // One file serves two roles: its [req] part makes this CA's own certificate, and its [signer]
    // part is what openssl ca reads when this CA later signs, found by the path
    // <directory>/<name>.cnf. copy_extensions = none ignores what a request asks for, so only the
    // -extfile section shapes an issued certificate; unique_subject = no lets one common name be
    // issued again, as MakeClientFiles does.
    const std::string text = RequestSection(name,
                                            "basicConstraints = critical, CA:TRUE\n"
                                            "keyUsage = critical, keyCertSign, cRLSign\n"
                                            "subjectKeyIdentifier = hash\n") +
                             "[ca]\n"
                             "default_ca = signer\n"
                             "[signer]\n"
                             "database = " +
                             base + ".index\nnew_certs_dir = " + issued + "\nserial = " + base +
                             ".serial\n"
                             "default_md = sha256\n"
                             "policy = anything\n"
                             "unique_subject = no\n"
                             "copy_extensions = none\n"
                             "[anything]\n"
                             "commonName = supplied\n";
    // openssl ca needs its database before the first signing: an empty index and a starting
    // serial. mkdir fails on an existing folder, so a second CA of the same name in the same
    // folder stays invalid.
    if (!WriteWholeFile(config, text) || !WriteWholeFile(base + ".index", "") ||
        !WriteWholeFile(base + ".serial", "1000\n") || mkdir(issued.c_str(), 0700) != 0) {
        return;
    }
    std::vector<std::string> argv = {"openssl", "req"};
    // A root signs itself in one req -x509 step; an intermediate first writes a request, which its
    // parent then signs.
    if (parent == nullptr) argv.push_back("-x509");
    // A CA's key is always EC, whatever a leaf request asks for.
    const auto key = NewKey(key_);
    argv.insert(argv.end(), key.begin(), key.end());
    if (parent == nullptr) {
        argv.insert(argv.end(), {"-out", certificate_, "-days", "7", "-config", config});
        valid_ = Run(directory_, argv);
        return;
    }
    argv.insert(argv.end(), {"-new", "-out", base + ".csr", "-config", config});
    // A failed parent makes the child invalid without running anything. The parent signs with its
    // own configuration, certificate and key, but with this CA's [ext] section, so the result
    // carries CA:TRUE and keyCertSign.
    valid_ = parent->IsValid() && Run(directory_, argv) &&
             Run(directory_, {"openssl",     "ca",
                              "-batch",      "-notext",
                              "-config",     parent->directory_ + "/" + parent->name_ + ".cnf",
                              "-cert",       parent->certificate_,
                              "-keyfile",    parent->key_,
                              "-in",         base + ".csr",
                              "-out",        certificate_,
                              "-extfile",    config,
                              "-extensions", "ext",
                              "-days",       "7"});
}

CertificateFiles CertificateAuthority::Issue(const std::string& directory, const std::string& name,
                                             const CertificateRequest& request) const {
    // A CA that failed to build issues nothing.
    if (!valid_) return {};
    const std::string base = directory + "/" + name;
    const std::string config = base + ".req.cnf";
    if (!WriteWholeFile(config,
                        RequestSection(request.commonName, LeafExtensions(request, true)))) {
        return {};
    }
    std::vector<std::string> newRequest = {"openssl", "req", "-new"};
    // Unlike a CA's key, a leaf's key is RSA when the request asks for it.
    const auto key = NewKey(base + ".key", request.rsa);
    newRequest.insert(newRequest.end(), key.begin(), key.end());
    newRequest.insert(newRequest.end(), {"-out", base + ".csr", "-config", config});
    std::vector<std::string> sign = {"openssl", "ca",          "-batch",
                                     "-notext", "-config",     directory_ + "/" + name_ + ".cnf",
                                     "-cert",   certificate_,  "-keyfile",
                                     key_,      "-in",         base + ".csr",
                                     "-out",    base + ".crt", "-extfile",
                                     config,    "-extensions", "ext"};
    // An expired certificate gets fixed start and end times long past instead of a period counted
    // from now; any other lasts 7 days.
    if (request.expired) {
        sign.insert(sign.end(), {"-startdate", "20200101000000Z", "-enddate", "20200201000000Z"});
    } else {
        sign.insert(sign.end(), {"-days", "7"});
    }
    // Both commands log into the leaf's folder, while the signing records the certificate in this
    // CA's database in its own folder.
    if (!Run(directory, newRequest) || !Run(directory, sign)) return {};
    return {base + ".crt", base + ".key"};
}

CertificateFiles MakeSelfSignedCertificate(const std::string& directory, const std::string& name,
                                           const CertificateRequest& request) {
    const std::string base = directory + "/" + name;
    const std::string config = base + ".req.cnf";
    if (!WriteWholeFile(config,
                        RequestSection(request.commonName, LeafExtensions(request, false)))) {
        return {};
    }
    std::vector<std::string> argv = {"openssl", "req", "-x509"};
    const auto key = NewKey(base + ".key", request.rsa);
    argv.insert(argv.end(), key.begin(), key.end());
    argv.insert(argv.end(), {"-out", base + ".crt", "-days", "7", "-config", config});
    if (!Run(directory, argv)) return {};
    return {base + ".crt", base + ".key"};
}

bool WriteDerCopy(const std::string& pemFile, const std::string& derFile) {
    // The log goes to the DER file's folder, taken as everything before its last '/'.
    const std::string directory = derFile.substr(0, derFile.rfind('/'));
    return Run(directory, {"openssl", "x509", "-in", pemFile, "-outform", "DER", "-out", derFile});
}

ClientFileSet MakeClientFiles(const std::string& directory, const CertificateAuthority& ca) {
    ClientFileSet set;
    set.directory = directory;
    CertificateRequest client;
    client.commonName = "mqttdrv test client";
    client.server = false;
    set.client = ca.Issue(directory, "client", client);
    // The expired certificate reuses the client request, so it differs from the client one only in
    // its validity.
    CertificateRequest expired = client;
    expired.expired = true;
    set.expired = ca.Issue(directory, "expired", expired);
    CertificateRequest stranger;
    stranger.commonName = "mqttdrv stranger";
    // The stranger carries the loopback names a server certificate would have, yet no CA signed
    // it.
    stranger.subjectAltNames = "IP:127.0.0.1, DNS:localhost";
    set.stranger = MakeSelfSignedCertificate(directory, "stranger", stranger);
    // The intermediate CA keeps its configuration and database in `directory`, next to the client
    // files.
    const CertificateAuthority intermediate(directory, "intermediate-ca", &ca);
    set.chained = intermediate.Issue(directory, "chained", client);
    set.chain = directory + "/chained-with-chain.pem";
    const CertificateAuthority other(directory, "other-ca");
    set.otherCa = other.CertificateFile();
    set.foreign = other.Issue(directory, "foreign", client);

    set.combined = directory + "/client-with-key.pem";
    set.caDer = directory + "/ca.der";
    set.empty = directory + "/empty.crt";
    set.folder = directory + "/folder.crt";
    set.encryptedKey = directory + "/client-encrypted.key";
    set.pkcs12 = directory + "/client.p12";
    // && stops at the first failure, so once one step fails the files after it are not made. The
    // chain and combined files are plain concatenations of the PEM texts read back. mkdir fails on
    // an existing folder, so a directory that already holds folder.crt yields an invalid set.
    set.valid =
        other.IsValid() && set.client.IsValid() && set.expired.IsValid() && set.foreign.IsValid() &&
        set.stranger.IsValid() && set.chained.IsValid() &&
        WriteWholeFile(set.chain, ReadWholeFile(set.chained.certificate) +
                                      ReadWholeFile(intermediate.CertificateFile())) &&
        Run(directory, {"openssl", "pkey", "-in", set.client.key, "-aes256", "-passout",
                        "pass:secret", "-out", set.encryptedKey}) &&
        Run(directory, {"openssl", "pkcs12", "-export", "-in", set.client.certificate, "-inkey",
                        set.client.key, "-passout", "pass:secret", "-out", set.pkcs12}) &&
        WriteWholeFile(set.combined,
                       ReadWholeFile(set.client.certificate) + ReadWholeFile(set.client.key)) &&
        WriteDerCopy(ca.CertificateFile(), set.caDer) && WriteWholeFile(set.empty, "") &&
        mkdir(set.folder.c_str(), 0700) == 0;
    return set;
}

}  // namespace testsupport
