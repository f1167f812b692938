#pragma once
// A certificate authority made for one run, and a server certificate it signs for the loopback
// names ("localhost", 127.0.0.1, ::1). Clients are given the authority's PEM to trust.
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <string>

namespace testbed {

class TestCa {
 public:
  TestCa();  // throws std::runtime_error when OpenSSL fails
  ~TestCa();
  TestCa(const TestCa&) = delete;
  TestCa& operator=(const TestCa&) = delete;

  X509* ServerCert() const { return serverCert_; }
  EVP_PKEY* ServerKey() const { return serverKey_; }
  std::string CaPem() const;
  std::string ServerCertPem() const;

 private:
  EVP_PKEY* caKey_ = nullptr;
  X509* caCert_ = nullptr;
  EVP_PKEY* serverKey_ = nullptr;
  X509* serverCert_ = nullptr;
};

}  // namespace testbed
