/*
 * Wraps OpenSSL for the protocol: AES-128-CBC with and without padding, MD5 and HMAC-SHA1 digests,
 * Base64, random bytes, RSA encryption, and signature checks against PEM certificates. The
 * certificate used for encryption is a process-wide text set by SetServerCertificate and read as a
 * copy under g_certMu. Each OpenSSL failure is followed by ERR_clear_error, so no old error is
 * left queued. Depending on the function, failures come out as empty results, a thrown
 * qz::Exception, or one of the k* codes.
 */
#include "scp/qz/CryptoWrapper.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <mutex>

#include "scp/qz/Exception.h"
#include "scp/qz/SCPLog.h"

namespace qz {

namespace {

// Guards g_certificate; readers take a copy, so certificate parsing runs outside the lock.
std::mutex g_certMu;
std::string g_certificate;

void LogLine(const char* text) { Log().BeginLine().Write(text).EndLine(); }

// Deleters let unique_ptr free each OpenSSL object on every return path, early error returns
// included.
struct CipherCtxFree {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
struct PkeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct PkeyCtxFree {
  void operator()(EVP_PKEY_CTX* c) const { EVP_PKEY_CTX_free(c); }
};
struct X509Free {
  void operator()(X509* x) const { X509_free(x); }
};
struct BioFree {
  void operator()(BIO* b) const { BIO_free(b); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using PkeyCtx = std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree>;
using X509Ptr = std::unique_ptr<X509, X509Free>;
using Bio = std::unique_ptr<BIO, BioFree>;

// AES-128 takes exactly 16 key bytes: never read past a shorter key.
void CopyKey(const void* key, size_t keyLength, unsigned char out[16]) {
  // Zero-filled first, so a shorter key ends in zeros and a longer key is cut at 16 bytes. A
  // 5-byte key gives its 5 bytes and 11 zeros.
  std::memset(out, 0, 16);
  if (key) std::memcpy(out, key, std::min<size_t>(keyLength, 16));
}

// OpenSSL takes int lengths, so sizes above INT_MAX - 32 are clamped to that value.
int IntLength(size_t n) { return static_cast<int>(std::min<size_t>(n, INT_MAX - 32)); }

// Ends the text at the first zero byte, or takes all n bytes when there is none.
std::string UpToZero(const unsigned char* p, size_t n) {
  const void* z = std::memchr(p, 0, n);
  size_t len = z ? static_cast<size_t>(static_cast<const unsigned char*>(z) - p) : n;
  return std::string(reinterpret_cast<const char*>(p), len);
}

// Runs AES-128-CBC without padding over whole blocks.
Bytes RawCBC(bool encrypt, const unsigned char key[16], const uint8_t iv[16], const void* in, size_t length) {
  // Works on a copy of the IV. With padding off, the final step fails unless the input is whole
  // blocks, and any failing step yields empty Bytes.
  unsigned char ivCopy[16];
  std::memcpy(ivCopy, iv, 16);
  Bytes out(length + 16);
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  int outl = 0, finl = 0;
  if (!ctx || EVP_CipherInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr, key, ivCopy, encrypt ? 1 : 0) != 1 ||
      EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1 ||
      EVP_CipherUpdate(ctx.get(), out.data(), &outl, static_cast<const unsigned char*>(in), IntLength(length)) != 1 ||
      EVP_CipherFinal_ex(ctx.get(), out.data() + outl, &finl) != 1) {
    ERR_clear_error();
    return Bytes();
  }
  out.resize(static_cast<size_t>(outl + finl));
  return out;
}

}  // namespace

void CryptoWrapper::SetServerCertificate(std::string pem) {
  std::lock_guard<std::mutex> g(g_certMu);
  g_certificate = std::move(pem);
}

std::string CryptoWrapper::ServerCertificate() {
  std::lock_guard<std::mutex> g(g_certMu);
  return g_certificate;
}

Bytes CryptoWrapper::EncryptAES_EVP(const void* key, size_t keyLength, const uint8_t iv[16], const void* plain,
                                    size_t length) {
  unsigned char k[16], ivCopy[16];
  CopyKey(key, keyLength, k);
  std::memcpy(ivCopy, iv, 16);
  // With padding on, the output is at most one block longer than the input: 20 bytes give 32.
  Bytes out(length + 16);
  int outl = 0, finl = 0;
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr, k, ivCopy) != 1) {
    LogLine("Error in EVP_EncryptInit_ex()");
    ERR_clear_error();
    return Bytes();
  }
  if (EVP_EncryptUpdate(ctx.get(), out.data(), &outl, static_cast<const unsigned char*>(plain), IntLength(length)) != 1) {
    LogLine("Error in EVP_EncryptUpdate()");
    // A failed step adds no bytes, so a failure returns a shorter or empty ciphertext rather than
    // throwing.
    outl = 0;
  }
  if (EVP_EncryptFinal_ex(ctx.get(), out.data() + outl, &finl) != 1) {
    LogLine("Error in EVP_EncryptFinal_ex()");
    finl = 0;
  }
  ERR_clear_error();
  out.resize(static_cast<size_t>(outl + finl));
  return out;
}

std::string CryptoWrapper::DecryptAES_EVP(const void* key, size_t keyLength, const uint8_t iv[16], const void* cipher,
                                          size_t length) {
  LogLine("CryptoWrapper::DecryptAES_EVP() - begins..");
  // Only whole blocks are decrypted: 37 bytes give 32, and a trailing partial block is ignored.
  size_t inLen = length - length % 16;
  unsigned char k[16], ivCopy[16];
  CopyKey(key, keyLength, k);
  std::memcpy(ivCopy, iv, 16);
  Bytes out(inLen + 16);
  int outl = 0, finl = 0;
  LogLine("CryptoWrapper::DecryptAES_EVP() - vars initialized..");
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr, k, ivCopy) != 1) {
    ERR_clear_error();
    LogLine("CryptoWrapper::DecryptAES_EVP() - finishes..");
    return std::string();
  }
  // Padding is off, so whatever the last block holds stays in the output until UpToZero cuts at
  // the first zero byte.
  EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
  LogLine("CryptoWrapper::DecryptAES_EVP() - decrypter initialized..");
  Log().BeginLine().Write("CryptoWrapper::DecryptAES_EVP() - in_len: ").Write(static_cast<unsigned long>(inLen)).EndLine();
  if (EVP_DecryptUpdate(ctx.get(), out.data(), &outl, static_cast<const unsigned char*>(cipher), IntLength(inLen)) != 1) {
    LogLine("Error in EVP_DecryptUpdate()");
    outl = 0;
  }
  LogLine("CryptoWrapper::DecryptAES_EVP() - EVP_DecryptUpdate..");
  if (EVP_DecryptFinal_ex(ctx.get(), out.data() + outl, &finl) != 1) {
    char reason[128] = "";
    // The reason text is copied into a bounded buffer; when there is no reason, the buffer stays
    // empty.
    if (const char* s = ERR_reason_error_string(ERR_peek_last_error())) std::snprintf(reason, sizeof reason, "%s", s);
    Log().BeginLine().Write("Error in EVP_DecryptFinal_ex: ").Write(reason).EndLine();
    finl = 0;
  }
  ERR_clear_error();
  LogLine("CryptoWrapper::DecryptAES_EVP() - EVP_DecryptFinal_ex..");
  size_t produced = static_cast<size_t>(outl + finl);
  Log().BeginLine().Write("CryptoWrapper::DecryptAES_EVP() - outlen: ").Write(static_cast<unsigned long>(produced)).EndLine();
  std::string text = UpToZero(out.data(), produced);
  LogLine("CryptoWrapper::DecryptAES_EVP() - finishes..");
  return text;
}

Bytes CryptoWrapper::MD5(const void* data, size_t length) {
  // Sized for any digest, then cut to the length EVP_Digest reports, which is 16 for MD5.
  Bytes out(EVP_MAX_MD_SIZE);
  unsigned int n = 0;
  if (EVP_Digest(data, length, out.data(), &n, EVP_md5(), nullptr) != 1) {
    ERR_clear_error();
    throw Exception("EVP_Digest(MD5)", 0);
  }
  out.resize(n);
  return out;
}

Bytes CryptoWrapper::HMAC(const void* data, size_t length, const void* key, size_t keyLength) {
  // With an empty key, a pointer to a zero byte is passed with length 0, so the key pointer is
  // never null.
  static const unsigned char kNoKey = 0;
  Bytes out(EVP_MAX_MD_SIZE);
  size_t n = 0;
  if (!EVP_Q_mac(nullptr, "HMAC", nullptr, "SHA1", nullptr, keyLength ? key : &kNoKey, keyLength,
                 static_cast<const unsigned char*>(data), length, out.data(), out.size(), &n)) {
    ERR_clear_error();
    throw Exception("EVP_Q_mac(HMAC-SHA1)", 0);
  }
  out.resize(n);
  return out;
}

std::string CryptoWrapper::HMACHex(std::string_view data, const Bytes& key) {
  return BytesToHex(HMAC(data.data(), data.size(), key.data(), key.size()));
}

std::string CryptoWrapper::Base64Encode(const void* data, size_t length) {
  std::string out;
  // EVP_EncodeBlock works on int lengths: encode in pieces of whole 3-byte groups.
  constexpr size_t kPiece = 3 * 16384;
  const auto* p = static_cast<const unsigned char*>(data);
  // Each piece of 49152 bytes encodes to 65536 characters; the extra byte holds the zero that
  // EVP_EncodeBlock writes after them.
  std::string piece(4 * (kPiece / 3) + 1, '\0');
  // Every piece but the last is a multiple of 3 bytes, so only the last piece can carry "="
  // padding, and the joined pieces equal one whole encoding.
  for (size_t off = 0; off < length; off += kPiece) {
    size_t n = std::min(kPiece, length - off);
    int w = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(piece.data()), p + off, static_cast<int>(n));
    out.append(piece.data(), static_cast<size_t>(w));
  }
  return out;
}

Bytes CryptoWrapper::Base64Decode(std::string_view text) {
  if (text.empty()) return Bytes();
  std::unique_ptr<EVP_ENCODE_CTX, decltype(&EVP_ENCODE_CTX_free)> ctx(EVP_ENCODE_CTX_new(), &EVP_ENCODE_CTX_free);
  if (!ctx) return Bytes();
  EVP_DecodeInit(ctx.get());
  // Base64 yields at most three bytes per four characters, so the input size plus 4 always leaves
  // room.
  Bytes out(text.size() + 4);
  int outl = 0, finl = 0;
  size_t total = 0;
  constexpr size_t kPiece = 65536;
  // Decodes in 64 KiB pieces so each length fits an int; the context carries any partial group
  // over to the next piece.
  for (size_t off = 0; off < text.size(); off += kPiece) {
    size_t n = std::min(kPiece, text.size() - off);
    // A negative result means invalid input, and the whole decode then yields empty Bytes, as an
    // empty text does.
    if (EVP_DecodeUpdate(ctx.get(), out.data() + total, &outl, reinterpret_cast<const unsigned char*>(text.data() + off),
                         static_cast<int>(n)) < 0) {
      ERR_clear_error();
      return Bytes();
    }
    total += static_cast<size_t>(outl);
  }
  if (EVP_DecodeFinal(ctx.get(), out.data() + total, &finl) < 0) {
    ERR_clear_error();
    return Bytes();
  }
  out.resize(total + static_cast<size_t>(finl));
  return out;
}

std::string CryptoWrapper::Base64DecodeText(std::string_view text) {
  Bytes b = Base64Decode(text);
  // The bytes are copied as they are, so zero bytes stay in the string.
  return std::string(b.begin(), b.end());
}

Bytes CryptoWrapper::RandomBytes(size_t n) {
  Bytes out(n);
  // An n of 0 returns empty Bytes without calling RAND_bytes; a generator failure throws.
  if (n && RAND_bytes(out.data(), IntLength(n)) != 1) {
    ERR_clear_error();
    throw Exception("RAND_bytes()", 0);
  }
  return out;
}

// The public key of the PEM certificate that bio reads; 0 or the certificate error.
static int PublicKeyOf(BIO* bio, Pkey& key) {
  X509Ptr cert(PEM_read_bio_X509(bio, nullptr, nullptr, nullptr));
  if (!cert) {
    LogLine("Corrupt certificate file. (can't read x509 info)");
    ERR_clear_error();
    return CryptoWrapper::kCertX509;
  }
  // X509_get_pubkey returns a new reference, which key owns, so the key outlives cert being freed
  // on return.
  key.reset(X509_get_pubkey(cert.get()));
  if (!key) {
    LogLine("Corrupt certificate file. (no modulus available)");
    ERR_clear_error();
    return CryptoWrapper::kCertNoKey;
  }
  return 0;
}

int CryptoWrapper::EncryptRSA(std::string_view plaintext, Bytes& ciphertext) {
  std::string pem = ServerCertificate();
  Bio bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  if (!bio) {
    LogLine("Can't create certificate parser. (out of system resource?)");
    ERR_clear_error();
    return kCertParser;
  }
  Pkey key;
  if (int rc = PublicKeyOf(bio.get(), key)) return rc;
  PkeyCtx ctx(EVP_PKEY_CTX_new(key.get(), nullptr));
  size_t outLen = 0;
  // The first encrypt call, with a null output, only asks for the size; the second call fills the
  // buffer. Padding is PKCS#1 v1.5.
  if (!ctx || EVP_PKEY_encrypt_init(ctx.get()) != 1 || EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) != 1 ||
      EVP_PKEY_encrypt(ctx.get(), nullptr, &outLen, reinterpret_cast<const unsigned char*>(plaintext.data()),
                       plaintext.size()) != 1) {
    LogLine("RSA encryption failed.");
    ERR_clear_error();
    return kRSAFailed;
  }
  Bytes out(outLen);
  if (EVP_PKEY_encrypt(ctx.get(), out.data(), &outLen, reinterpret_cast<const unsigned char*>(plaintext.data()),
                       plaintext.size()) != 1) {
    LogLine("RSA encryption failed.");
    ERR_clear_error();
    return kRSAFailed;
  }
  out.resize(outLen);
  // ciphertext is assigned only on success, so on any error code it keeps its old value.
  ciphertext = std::move(out);
  return 0;
}

int CryptoWrapper::VerifySignature(std::string_view data, const Bytes& signature, const std::string& certificatePath) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digestLen = 0;
  // The SHA-1 digest is computed first. The key context is then told the digest is SHA-1, so the
  // signature is checked against it with PKCS#1 padding.
  if (EVP_Digest(data.data(), data.size(), digest, &digestLen, EVP_sha1(), nullptr) != 1) {
    ERR_clear_error();
    return kVerifyFailed;
  }
  Bio bio(BIO_new(BIO_s_file()));
  if (!bio) {
    LogLine("Can't create certificate parser. (out of system resource?)");
    ERR_clear_error();
    return kCertParser;
  }
  // Here the certificate is read from a file path, not from the process-wide certificate text.
  if (BIO_read_filename(bio.get(), certificatePath.c_str()) <= 0) {
    Log().BeginLine().Write("Error opening certificate file: ").Write(certificatePath).EndLine();
    ERR_clear_error();
    return kCertOpen;
  }
  Pkey key;
  if (int rc = PublicKeyOf(bio.get(), key)) return rc;
  // A key that is not RSA stops here with kRSAFailed.
  if (EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_RSA) {
    LogLine("Corrupt certificate file. (not an RSA key)");
    return kRSAFailed;
  }
  PkeyCtx ctx(EVP_PKEY_CTX_new(key.get(), nullptr));
  int ok = ctx && EVP_PKEY_verify_init(ctx.get()) == 1 &&
           EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) == 1 &&
           EVP_PKEY_CTX_set_signature_md(ctx.get(), EVP_sha1()) == 1 &&
           EVP_PKEY_verify(ctx.get(), signature.data(), signature.size(), digest, digestLen) == 1;
  if (ok) return 0;
  Log().BeginLine().Write("Verification failed: ").Write(static_cast<unsigned long>(ERR_get_error())).EndLine();
  ERR_clear_error();
  return kVerifyFailed;
}

Bytes CryptoWrapper::EncryptAES(std::string_view key, const uint8_t iv[16], std::string_view plaintext) {
  std::string text(plaintext);
  while ((text.size() + 1) % 16 != 0) text.push_back(' ');
  text.push_back('\0');
  unsigned char k[16];
  CopyKey(key.data(), key.size(), k);
  // The padding above makes the length whole blocks, which RawCBC needs because it runs with
  // padding off.
  return RawCBC(true, k, iv, text.data(), text.size());
}

std::string CryptoWrapper::DecryptAES(std::string_view key, const uint8_t iv[16], const void* cipher, size_t length) {
  unsigned char k[16];
  CopyKey(key.data(), key.size(), k);
  // Whole blocks only. The zero added by EncryptAES ends the text, but the padding spaces stay.
  Bytes out = RawCBC(false, k, iv, cipher, length - length % 16);
  return UpToZero(out.data(), out.size());
}

}  // namespace qz
