#pragma once
// The cryptography of the server-command service's side, over OpenSSL directly.
#include <openssl/evp.h>

#include <string>

namespace testbed::peercrypto {

std::string RandomBytes(size_t n);
std::string Md5(const std::string& data);
std::string Hex(const std::string& bytes);
std::string HmacSha1Hex(const std::string& key, const std::string& data);
std::string HmacSha256Hex(const std::string& key, const std::string& data);
std::string Base64Encode(const std::string& bytes);
// False for anything that is not standard Base64 with "=" padding.
bool Base64Decode(const std::string& text, std::string& out);
// AES-128-CBC; the plain text is padded with zero bytes to whole blocks.
std::string EncryptZeroPadded(const std::string& key, const std::string& iv, const std::string& plain);
// AES-128-CBC with PKCS #7 padding; false when the padding is wrong.
bool DecryptPkcs7(const std::string& key, const std::string& iv, const std::string& cipher, std::string& out);

// The service's key pair (RSA 2048) and its self-signed certificate, made once per process.
EVP_PKEY* ServiceKey();
const std::string& ServiceCertificatePem();
// RSA PKCS #1 v1.5 decryption with the service's key.
bool RsaDecrypt(const std::string& cipher, std::string& out);

}  // namespace testbed::peercrypto
