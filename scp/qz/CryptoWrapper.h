#pragma once
// The cryptographic operations of the server-command library, over OpenSSL 3's EVP interfaces.
// Stateless: each call builds its own contexts, so any thread may call any of them at any time.
//
// The server certificate (PEM, carrying the RSA public key the login encrypts to) is a setting
// of the library. It has no built-in value: whoever deploys the library sets the certificate of
// the server whose private key matches (the reference service makes its own at start).
#include <cstdint>
#include <string>
#include <string_view>

#include "scp/qz/StringUtils.h"

namespace qz {

class CryptoWrapper {
 public:
  // Result codes of the certificate operations.
  static constexpr int kCertParser = 20001;   // "Can't create certificate parser. (out of system resource?)"
  static constexpr int kCertOpen = 20002;     // "Can't open certificate file."
  static constexpr int kCertX509 = 20003;     // "Corrupt certificate file. (can't read x509 info)"
  static constexpr int kCertNoKey = 20004;    // "Corrupt certificate file. (no modulus available)"
  static constexpr int kRSAFailed = 20005;    // "RSA encryption failed"
  static constexpr int kVerifyFailed = 1;

  static void SetServerCertificate(std::string pem);
  static std::string ServerCertificate();

  // AES-128-CBC with PKCS #7 padding. The key is taken as 16 bytes (a shorter one is padded with
  // zero bytes); the caller's IV is not changed. Failures are logged; what was produced is returned.
  static Bytes EncryptAES_EVP(const void* key, size_t keyLength, const uint8_t iv[16], const void* plain,
                              size_t length);
  // AES-128-CBC without padding over the length cut to whole blocks; the text is the output up to
  // its first zero byte.
  static std::string DecryptAES_EVP(const void* key, size_t keyLength, const uint8_t iv[16], const void* cipher,
                                    size_t length);

  static Bytes MD5(const void* data, size_t length);
  static Bytes MD5(std::string_view text) { return MD5(text.data(), text.size()); }
  // HMAC-SHA1, 20 bytes.
  static Bytes HMAC(const void* data, size_t length, const void* key, size_t keyLength);
  // HMAC-SHA1 as 40 lower-case hexadecimal digits.
  static std::string HMACHex(std::string_view data, const Bytes& key);

  // Standard Base64 with "=" padding, on one line without any line break.
  static std::string Base64Encode(const void* data, size_t length);
  static std::string Base64Encode(const Bytes& bytes) { return Base64Encode(bytes.data(), bytes.size()); }
  static std::string Base64Encode(std::string_view text) { return Base64Encode(text.data(), text.size()); }
  // Empty when the text is not valid Base64.
  static Bytes Base64Decode(std::string_view text);
  static std::string Base64DecodeText(std::string_view text);

  // n bytes from the cryptographic random generator; raises qz::Exception if it fails.
  static Bytes RandomBytes(size_t n);

  // RSA PKCS #1 v1.5 encryption with the public key of the server certificate: 0, or a code above.
  static int EncryptRSA(std::string_view plaintext, Bytes& ciphertext);
  // RSA PKCS #1 v1.5 signature with SHA-1 over data, checked with the certificate in the file:
  // 0 valid, 1 invalid, or a certificate code.
  static int VerifySignature(std::string_view data, const Bytes& signature, const std::string& certificatePath);

  // Block-level AES-128-CBC of a text: blanks are appended until the text and its terminating zero
  // fill whole blocks, which are encrypted without further padding.
  static Bytes EncryptAES(std::string_view key, const uint8_t iv[16], std::string_view plaintext);
  // The reverse: the text up to the first zero byte of the decrypted blocks.
  static std::string DecryptAES(std::string_view key, const uint8_t iv[16], const void* cipher, size_t length);
};

}  // namespace qz
