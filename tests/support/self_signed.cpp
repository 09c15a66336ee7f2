/*
 * Makes a throwaway key and certificate with OpenSSL and writes both as PEM files for a TLS test
 * server. The fields and extensions are filled in first, then signed, then saved, and a failure in
 * a checked step ends the process through Check.
 */
#include "tests/support/self_signed.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <cstdlib>

namespace twang::test {
namespace {

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "self-signed certificate: %s failed\n", what);
    std::abort();
  }
}

// The certificate is passed as both issuer and subject because it signs itself. X509_add_ext
// stores a copy, so the extension made here is still freed here.
void AddExtension(X509* cert, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  Check(ext && X509_add_ext(cert, ext, -1) == 1, "an extension");
  X509_EXTENSION_free(ext);
}

}  // namespace

TlsFiles MakeSelfSignedCertificate(const std::filesystem::path& dir) {
  TlsFiles files{dir / "cert.pem", dir / "key.pem"};
  EVP_PKEY* key = EVP_EC_gen("P-256");
  Check(key != nullptr, "the key");
  X509* cert = X509_new();
  Check(cert != nullptr, "the certificate");
  // X.509 counts versions from zero: 2 means version 3, the one that allows extensions.
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
  // Starting a minute back tolerates a slightly slow clock.
  X509_gmtime_adj(X509_getm_notBefore(cert), -60);
  X509_gmtime_adj(X509_getm_notAfter(cert), 24 * 60 * 60);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
  X509_set_issuer_name(cert, name);
  AddExtension(cert, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
  AddExtension(cert, NID_basic_constraints, "critical,CA:TRUE");
  // The signature covers everything set above, so later changes would invalidate it.
  Check(X509_sign(cert, key, EVP_sha256()) > 0, "signing");

  FILE* out = std::fopen(files.cert.c_str(), "w");
  Check(out && PEM_write_X509(out, cert) == 1, "writing the certificate");
  std::fclose(out);
  out = std::fopen(files.key.c_str(), "w");
  Check(out && PEM_write_PrivateKey(out, key, nullptr, nullptr, 0, nullptr, nullptr) == 1,
        "writing the key");
  std::fclose(out);
  X509_free(cert);
  EVP_PKEY_free(key);
  return files;
}

}  // namespace twang::test
