// A certificate for tests of HTTPS, made on the spot: a fresh P-256 key and a self-signed
// certificate for 127.0.0.1 and localhost, valid for a day, written as PEM files.
#pragma once

#include <filesystem>

namespace twang::test {

struct TlsFiles {
  std::filesystem::path cert;  // also the authority a client trusts to check it
  std::filesystem::path key;
};

// Writes cert.pem and key.pem into dir; aborts the test program when OpenSSL fails.
TlsFiles MakeSelfSignedCertificate(const std::filesystem::path& dir);

}  // namespace twang::test
