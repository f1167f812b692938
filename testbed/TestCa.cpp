/*
 * Builds a P-256 certificate authority in memory for each TestCa, and a server certificate that it
 * signs. The constructor finishes and signs the self-signed authority first, because the server
 * certificate copies its issuer name from the authority and takes its authority key identifier
 * from it. Only then does it sign the server certificate with the authority's key. Every helper
 * throws with OpenSSL's queued error so the failing step is named. The destructor frees the four
 * owned objects, and the PEM getters serialize the certificate again on each call.
 */
#include "testbed/TestCa.h"

#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>

#include <stdexcept>

namespace testbed {

namespace {

// Only the oldest queued OpenSSL error is read into the message; any later ones stay on the
// thread's error queue.
[[noreturn]] void Fail(const char* what) {
  unsigned long e = ERR_get_error();
  char buf[256] = "";
  if (e) ERR_error_string_n(e, buf, sizeof buf);
  throw std::runtime_error(std::string("test CA: ") + what + (e ? std::string(": ") + buf : std::string()));
}

EVP_PKEY* NewKey() {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  if (!key) Fail("key generation");
  return key;
}

void AddExtension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // The issuer is needed because "keyid:always" copies the issuer's subject key identifier. For
  // the authority, issuer and subject are the same certificate, so its subject key identifier must
  // be added before its authority key identifier.
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (!ext) Fail("extension");
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

X509* NewCert(EVP_PKEY* key, const char* commonName) {
  X509* cert = X509_new();
  if (!cert) Fail("certificate");
  X509_set_version(cert, X509_VERSION_3);
  unsigned char serial[16];
  if (RAND_bytes(serial, sizeof serial) != 1) Fail("serial");
  // With the top bit clear, the 16 random bytes form a positive integer whose encoding needs no
  // leading zero byte.
  serial[0] &= 0x7f;
  BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
  BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert));
  BN_free(bn);
  // A day of slack on both sides of now, against clocks that disagree a little.
  X509_gmtime_adj(X509_getm_notBefore(cert), -86400);
  // The certificate is valid for sixty days ahead. It is left unsigned and without an issuer name;
  // the constructor sets both.
  X509_gmtime_adj(X509_getm_notAfter(cert), 60L * 86400);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("zorv testbed"), -1, -1,
                             0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1, -1,
                             0);
  return cert;
}

// Writes into a memory BIO and copies the bytes out before freeing it, since the buffer belongs to
// the BIO.
std::string ToPem(X509* cert) {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(bio, cert);
  char* data = nullptr;
  long n = BIO_get_mem_data(bio, &data);
  std::string pem(data, static_cast<size_t>(n));
  BIO_free(bio);
  return pem;
}

}  // namespace

TestCa::TestCa() {
  caKey_ = NewKey();
  caCert_ = NewCert(caKey_, "zorv testbed CA");
  X509_set_issuer_name(caCert_, X509_get_subject_name(caCert_));
  AddExtension(caCert_, caCert_, NID_basic_constraints, "critical,CA:TRUE");
  AddExtension(caCert_, caCert_, NID_key_usage, "critical,keyCertSign,cRLSign");
  AddExtension(caCert_, caCert_, NID_subject_key_identifier, "hash");
  AddExtension(caCert_, caCert_, NID_authority_key_identifier, "keyid:always");
  if (!X509_sign(caCert_, caKey_, EVP_sha256())) Fail("signing the CA");

  serverKey_ = NewKey();
  serverCert_ = NewCert(serverKey_, "localhost");
  X509_set_issuer_name(serverCert_, X509_get_subject_name(caCert_));
  AddExtension(serverCert_, caCert_, NID_basic_constraints, "critical,CA:FALSE");
  AddExtension(serverCert_, caCert_, NID_key_usage, "critical,digitalSignature");
  AddExtension(serverCert_, caCert_, NID_ext_key_usage, "serverAuth");
  AddExtension(serverCert_, caCert_, NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1,IP:::1");
  AddExtension(serverCert_, caCert_, NID_subject_key_identifier, "hash");
  AddExtension(serverCert_, caCert_, NID_authority_key_identifier, "keyid:always");
  if (!X509_sign(serverCert_, caKey_, EVP_sha256())) Fail("signing the server certificate");
}

TestCa::~TestCa() {
  X509_free(serverCert_);
  EVP_PKEY_free(serverKey_);
  X509_free(caCert_);
  EVP_PKEY_free(caKey_);
}

std::string TestCa::CaPem() const { return ToPem(caCert_); }
std::string TestCa::ServerCertPem() const { return ToPem(serverCert_); }

}  // namespace testbed
