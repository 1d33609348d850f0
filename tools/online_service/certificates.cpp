/*
 * Makes a throwaway certificate authority and a server certificate signed by it, and writes both
 * as PEM files together with the server's key. The authority has to be complete first, because the
 * server certificate takes its issuer name and key identifier from it. OpenSSL objects are held by
 * owning pointers that free them on every return. Nothing is written until both certificates are
 * signed, and a failure leaves its reason in the caller's error string.
 */
#include "tools/online_service/certificates.h"

#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>

#include <functional>
#include <memory>
#include <vector>

#include "tools/online_service/service_data.h"

namespace zr::online {

namespace {

// About ten years. In seconds this is 315,360,000, which still fits a 32-bit long.
constexpr long kValidDays = 3650;

struct KeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct CertFree {
    void operator()(X509* c) const { X509_free(c); }
};
struct BioFree {
    void operator()(BIO* b) const { BIO_free(b); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Cert = std::unique_ptr<X509, CertFree>;

// The context names issuer and subject because "hash" is computed from the subject's public key
// and "keyid" is copied from the issuer. X509_add_ext stores a copy, so the extension is freed
// here whether or not it was added.
bool AddExtension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext) return false;
    const bool ok = X509_add_ext(cert, ext, -1) == 1;
    X509_EXTENSION_free(ext);
    return ok;
}

// A null issuer makes a self-signed certificate; issuerKey must then be the key's own pair.
// Returns null on failure.
Cert MakeCert(EVP_PKEY* key, const char* commonName, X509* issuer, EVP_PKEY* issuerKey,
              const std::vector<std::pair<int, const char*>>& extensions) {
    Cert cert(X509_new());
    if (!cert) return nullptr;
    // The field counts from 0, so 2 means X.509 version 3, the version that allows extensions.
    X509_set_version(cert.get(), 2);
    unsigned char serial[16];
    if (RAND_bytes(serial, sizeof serial) != 1) return nullptr;
    // Clearing the top bit keeps the random serial number positive and within 16 bytes when
    // encoded.
    serial[0] &= 0x7F;
    BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
    BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()));
    BN_free(bn);
    // Valid from an hour ago, so a clock that runs slightly behind still accepts it.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), kValidDays * 24 * 3600);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("zrgame stand-in service"),
                               -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
    X509* signer = issuer ? issuer : cert.get();
    X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
    for (const auto& [nid, value] : extensions)
        if (!AddExtension(cert.get(), signer, nid, value)) return nullptr;
    // Signing comes last, as the signature covers all fields set above.
    if (X509_sign(cert.get(), issuerKey, EVP_sha256()) <= 0) return nullptr;
    return cert;
}

// The PEM text is built in memory first, so a failed encoding never touches the file. The data
// belongs to the BIO and is copied into a string before the BIO is freed.
bool WritePem(const std::string& path, const std::function<int(BIO*)>& write, std::string* error) {
    std::unique_ptr<BIO, BioFree> bio(BIO_new(BIO_s_mem()));
    if (!bio || write(bio.get()) != 1) {
        *error = path + " cannot be made";
        return false;
    }
    char* data = nullptr;
    const long n = BIO_get_mem_data(bio.get(), &data);
    return WriteFileAtomically(path, std::string(data, static_cast<size_t>(n)), error);
}

}  // namespace

bool MakeCertificates(const std::string& folder, std::string* error) {
    // A folder that already exists is fine. If it could not be made, the first write reports it.
    mkdir(folder.c_str(), 0755);
    Key caKey(EVP_EC_gen("P-256"));
    Key key(EVP_EC_gen("P-256"));
    if (!caKey || !key) {
        *error = "no keys could be made";
        return false;
    }
    Cert ca = MakeCert(caKey.get(), "zrgame stand-in service authority", nullptr, caKey.get(),
                       {{NID_basic_constraints, "critical,CA:TRUE,pathlen:0"},
                        {NID_key_usage, "critical,keyCertSign,cRLSign"},
                        {NID_subject_key_identifier, "hash"}});
    // Clients match the host against the alternative names, so both the name and the address are
    // listed there.
    Cert cert = ca ? MakeCert(key.get(), "localhost", ca.get(), caKey.get(),
                              {{NID_basic_constraints, "critical,CA:FALSE"},
                               {NID_key_usage, "critical,digitalSignature,keyEncipherment"},
                               {NID_ext_key_usage, "serverAuth"},
                               {NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1"},
                               {NID_authority_key_identifier, "keyid"}})
                   : nullptr;
    if (!ca || !cert) {
        *error = "the certificates could not be signed";
        return false;
    }
    const std::string keyPath = folder + "/key.pem";
    // The first failed write ends the chain; files written before it stay.
    if (!WritePem(folder + "/ca.pem", [&](BIO* b) { return PEM_write_bio_X509(b, ca.get()); }, error) ||
        !WritePem(folder + "/cert.pem", [&](BIO* b) { return PEM_write_bio_X509(b, cert.get()); }, error) ||
        !WritePem(keyPath,
                  [&](BIO* b) { return PEM_write_bio_PrivateKey(b, key.get(), nullptr, nullptr, 0, nullptr, nullptr); },
                  error))
        return false;
    chmod((folder + "/ca.pem").c_str(), 0644);
    chmod((folder + "/cert.pem").c_str(), 0644);
    chmod(keyPath.c_str(), 0600);
    return true;
}

}  // namespace zr::online
