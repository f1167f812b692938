/*
 * Provides the service side's cryptography directly on OpenSSL. It covers digests, hex and Base64
 * text, HMACs, AES-128-CBC in both directions and RSA decryption. One RSA key pair and its
 * self-signed certificate are made lazily on first use and shared by the key, certificate and
 * decryption calls for the rest of the process. Both AES directions go through Crypt, which checks
 * key and IV sizes and turns any OpenSSL failure into a false return.
 */
#include "testbed/scp/PeerCrypto.h"

#include <openssl/hmac.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <memory>
#include <mutex>
#include <stdexcept>

namespace testbed::peercrypto {

namespace {

struct Service {
  EVP_PKEY* key = nullptr;
  std::string certPem;
};

Service& TheService() {
  // Function-local static initialisation runs the lambda once, even with concurrent first callers;
  // if it throws, the next call tries again. The Service is never freed, so the key and PEM
  // reference stay valid for the whole process.
  static Service* s = [] {
    auto* svc = new Service;
    svc->key = EVP_RSA_gen(2048);
    if (!svc->key) throw std::runtime_error("RSA key generation failed");
    X509* x = X509_new();
    ASN1_INTEGER_set(X509_get_serialNumber(x), 1);
    // Valid from an hour back to 3650 days ahead, so a small clock difference cannot make it not
    // yet valid.
    X509_gmtime_adj(X509_getm_notBefore(x), -3600);
    X509_gmtime_adj(X509_getm_notAfter(x), 3650L * 24 * 3600);
    X509_set_pubkey(x, svc->key);
    X509_NAME* name = X509_get_subject_name(x);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("zorvscp reference"),
                               -1, -1, 0);
    // Issuer equals subject and the certificate is signed with its own key, which makes it
    // self-signed.
    X509_set_issuer_name(x, name);
    X509_sign(x, svc->key, EVP_sha256());
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, x);
    char* data = nullptr;
    // The PEM text still belongs to the BIO, so it is copied into certPem before BIO_free.
    long len = BIO_get_mem_data(bio, &data);
    svc->certPem.assign(data, static_cast<size_t>(len));
    BIO_free(bio);
    X509_free(x);
    return svc;
  }();
  return *s;
}

const unsigned char* U(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); }

std::string Hmac(const EVP_MD* md, const std::string& key, const std::string& data) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  // Raw digest bytes, len of them: 20 for SHA-1, 32 for SHA-256.
  HMAC(md, key.data(), static_cast<int>(key.size()), U(data), data.size(), out, &len);
  return std::string(reinterpret_cast<char*>(out), len);
}

bool Crypt(bool encrypt, bool padding, const std::string& key, const std::string& iv, const std::string& in,
           std::string& out) {
  // AES-128 needs exactly a 16-byte key and a 16-byte IV; anything else is refused before OpenSSL
  // is called.
  if (key.size() != 16 || iv.size() != 16) return false;
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  if (!EVP_CipherInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr, U(key), U(iv), encrypt ? 1 : 0)) return false;
  EVP_CIPHER_CTX_set_padding(ctx.get(), padding ? 1 : 0);
  // The 32 spare bytes cover the extra block that padding can add on encryption.
  std::string buf(in.size() + 32, '\0');
  int n1 = 0, n2 = 0;
  auto* o = reinterpret_cast<unsigned char*>(buf.data());
  if (!EVP_CipherUpdate(ctx.get(), o, &n1, U(in), static_cast<int>(in.size()))) return false;
  // With padding off, input that is not whole blocks fails here; when decrypting with padding on,
  // a bad PKCS #7 pad fails here.
  if (!EVP_CipherFinal_ex(ctx.get(), o + n1, &n2)) return false;
  buf.resize(static_cast<size_t>(n1 + n2));
  out = std::move(buf);
  return true;
}

}  // namespace

std::string RandomBytes(size_t n) {
  std::string out(n, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(n)) != 1)
    throw std::runtime_error("RAND_bytes");
  return out;
}

std::string Md5(const std::string& data) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(data.data(), data.size(), out, &len, EVP_md5(), nullptr);
  return std::string(reinterpret_cast<char*>(out), len);
}

std::string Hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    // High nibble first, in lower-case digits: the byte 0xAB gives "ab".
    out.push_back(kDigits[c >> 4]);
    out.push_back(kDigits[c & 15]);
  }
  return out;
}

std::string HmacSha1Hex(const std::string& key, const std::string& data) { return Hex(Hmac(EVP_sha1(), key, data)); }

std::string HmacSha256Hex(const std::string& key, const std::string& data) {
  return Hex(Hmac(EVP_sha256(), key, data));
}

std::string Base64Encode(const std::string& bytes) {
  // EVP_EncodeBlock writes 4 characters for each started group of 3 bytes plus a terminating NUL,
  // hence the +1: 5 bytes need 8 + 1. The resize drops the NUL.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), U(bytes), static_cast<int>(bytes.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

bool Base64Decode(const std::string& text, std::string& out) {
  if (text.size() % 4 != 0) return false;
  // Up to two trailing "=" are counted; the loop below checks every other character, so an "="
  // anywhere else is refused.
  size_t pad = 0;
  while (pad < 2 && pad < text.size() && text[text.size() - 1 - pad] == '=') ++pad;
  for (size_t i = 0; i + pad < text.size(); ++i) {
    char c = text[i];
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
    if (!ok) return false;
  }
  std::string buf(text.size() / 4 * 3 + 1, '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(buf.data()), U(text), static_cast<int>(text.size()));
  if (n < 0) return false;
  // EVP_DecodeBlock counts the padding as zero bytes, so pad is subtracted: "QQ==" decodes to 3
  // bytes, less 2, leaving 1. Empty text passes and gives an empty string.
  buf.resize(static_cast<size_t>(n) - pad);
  out = std::move(buf);
  return true;
}

std::string EncryptZeroPadded(const std::string& key, const std::string& iv, const std::string& plain) {
  std::string padded = plain;
  // Always at least one block: empty input becomes 16 zero bytes, and 17 bytes become 32.
  padded.resize(padded.empty() ? 16 : (padded.size() + 15) / 16 * 16, '\0');
  std::string out;
  // Only a wrong key or IV size, or an OpenSSL error, makes this throw.
  if (!Crypt(true, false, key, iv, padded, out)) throw std::runtime_error("AES encryption failed");
  return out;
}

bool DecryptPkcs7(const std::string& key, const std::string& iv, const std::string& cipher, std::string& out) {
  // Empty or partial-block input is refused before decryption starts.
  if (cipher.empty() || cipher.size() % 16 != 0) return false;
  return Crypt(false, true, key, iv, cipher, out);
}

EVP_PKEY* ServiceKey() { return TheService().key; }

const std::string& ServiceCertificatePem() { return TheService().certPem; }

bool RsaDecrypt(const std::string& cipher, std::string& out) {
  std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(EVP_PKEY_CTX_new(ServiceKey(), nullptr),
                                                                  EVP_PKEY_CTX_free);
  if (!ctx || EVP_PKEY_decrypt_init(ctx.get()) <= 0) return false;
  if (EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) <= 0) return false;
  size_t len = 0;
  // The first call with a null buffer asks for the largest output size; the second decrypts and
  // sets len to the real length.
  if (EVP_PKEY_decrypt(ctx.get(), nullptr, &len, U(cipher), cipher.size()) <= 0) return false;
  std::string buf(len, '\0');
  if (EVP_PKEY_decrypt(ctx.get(), reinterpret_cast<unsigned char*>(buf.data()), &len, U(cipher), cipher.size()) <= 0)
    return false;
  buf.resize(len);
  out = std::move(buf);
  return true;
}

}  // namespace testbed::peercrypto
