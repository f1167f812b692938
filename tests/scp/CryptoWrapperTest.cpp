/*
 * Checks the CryptoWrapper functions against published test vectors and against direct OpenSSL
 * calls. AES, MD5, HMAC-SHA1 and Base64 are compared with fixed answers. RSA encryption and
 * signature checks run against a key pair and self-signed certificate built by KeyAndCert, which
 * also decrypts or signs on the other side. The fixture opens the SCP log in the temporary folder
 * before each test so its text can be searched. Afterwards it closes the log and clears the server
 * certificate, because that setting persists between calls.
 */
#include <gtest/gtest.h>

#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <set>
#include <string>

#include "scp/qz/CryptoWrapper.h"
#include "scp/qz/SCPLog.h"
#include "scp/qz/StringUtils.h"
#include "support/TempDir.h"

using qz::Bytes;
using qz::BytesToHex;
using qz::CryptoWrapper;
using qz::HexToBytes;

namespace {

// These convert between byte and text forms of the same bytes; embedded zero bytes are kept,
// unlike a C-string conversion.
std::string Str(const Bytes& b) { return std::string(b.begin(), b.end()); }
Bytes B(const std::string& s) { return Bytes(s.begin(), s.end()); }

// A key pair and a self-signed certificate made here, as the reference service makes its own.
struct KeyAndCert {
  // The struct owns the key and frees it in its destructor; only the PEM text is handed to the
  // code under test.
  EVP_PKEY* key = nullptr;
  std::string pem;
  explicit KeyAndCert(bool rsa = true) {
    // A 2048-bit RSA key gives 256-byte ciphertexts and a PKCS#1 v1.5 plaintext limit of 256 - 11
    // = 245 bytes, the limit RsaRoundTripAndItsLimit probes. The P-256 form serves the tests that
    // need a certificate whose key is not RSA.
    key = rsa ? EVP_RSA_gen(2048) : EVP_EC_gen("P-256");
    X509* x = X509_new();
    ASN1_INTEGER_set(X509_get_serialNumber(x), 1);
    X509_gmtime_adj(X509_getm_notBefore(x), 0);
    // The certificate is valid from now for one hour; issuer and subject are set to the same name,
    // which makes it self-signed.
    X509_gmtime_adj(X509_getm_notAfter(x), 3600);
    X509_set_pubkey(x, key);
    X509_NAME* name = X509_get_subject_name(x);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("scp test"), -1, -1, 0);
    X509_set_issuer_name(x, name);
    X509_sign(x, key, EVP_sha256());
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, x);
    char* data = nullptr;
    // A memory BIO's data is not zero-terminated, so the text length is taken from the return
    // value.
    long n = BIO_get_mem_data(bio, &data);
    pem.assign(data, static_cast<size_t>(n));
    BIO_free(bio);
    X509_free(x);
  }
  ~KeyAndCert() { EVP_PKEY_free(key); }

  Bytes Decrypt(const Bytes& cipher) const {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key, nullptr);
    EVP_PKEY_decrypt_init(ctx);
    // PKCS#1 v1.5 padding is used here, the padding under which EncryptRSA's output is expected to
    // decrypt.
    EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING);
    size_t n = 0;
    // The first call, with a null buffer, only sets n to the largest possible output; the second
    // sets it to the real length. A failed decrypt yields an empty result.
    EVP_PKEY_decrypt(ctx, nullptr, &n, cipher.data(), cipher.size());
    Bytes out(n);
    if (EVP_PKEY_decrypt(ctx, out.data(), &n, cipher.data(), cipher.size()) != 1) n = 0;
    out.resize(n);
    EVP_PKEY_CTX_free(ctx);
    return out;
  }

  Bytes SignSha1(const std::string& data) const {
    EVP_MD_CTX* md = EVP_MD_CTX_new();
    // This signs with SHA-1 and the key's default padding, which is PKCS#1 v1.5 for RSA;
    // VerifySignature is checked against this form.
    EVP_DigestSignInit(md, nullptr, EVP_sha1(), nullptr, key);
    size_t n = 0;
    EVP_DigestSign(md, nullptr, &n, reinterpret_cast<const unsigned char*>(data.data()), data.size());
    Bytes sig(n);
    EVP_DigestSign(md, sig.data(), &n, reinterpret_cast<const unsigned char*>(data.data()), data.size());
    sig.resize(n);
    EVP_MD_CTX_free(md);
    return sig;
  }
};

class CryptoTest : public testsupport::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    logPath_ = tmp_ / "zorvscp.log";
    // Logging goes to a file inside the test's folder so that LogText can search what the wrapper
    // wrote.
    ASSERT_TRUE(qz::SCPLog::Get().Open(vcl::Utf8ToWide(logPath_.string())));
  }
  void TearDown() override {
    qz::SCPLog::Get().Close();
    // An empty string clears the certificate so that one set by this test does not reach the next.
    CryptoWrapper::SetServerCertificate("");
  }
  std::string LogText() { return testsupport::ReadFileBytes(logPath_); }
  std::filesystem::path logPath_;
};

// NIST SP 800-38A, F.2.1 CBC-AES128.Encrypt.
const std::string kNistKey = "2b7e151628aed2a6abf7158809cf4f3c";
const std::string kNistIv = "000102030405060708090a0b0c0d0e0f";
const std::string kNistPlain =
    "6bc1bee22e409f96e93d7e117393172a" "ae2d8a571e03ac9c9eb76fac45af8e51"
    "30c81c46a35ce411e5fbc1191a0a52ef" "f69f2445df4f9b17ad2b417be66c3710";
const std::string kNistCipher =
    "7649abac8119b246cee98e9b12e9197d" "5086cb9b507219ee95db113a917678b2"
    "73bed6b8e3c1743b7116e69e22229516" "3ff1caa1681fac09120eca307586e1a7";

}  // namespace

TEST_F(CryptoTest, AesCbcKnownAnswer) {
  Bytes key = HexToBytes(kNistKey), iv = HexToBytes(kNistIv), plain = HexToBytes(kNistPlain);
  // The IV is compared after the call, showing that encryption leaves the caller's IV buffer
  // unchanged.
  Bytes ivBefore = iv;
  Bytes cipher = CryptoWrapper::EncryptAES_EVP(key.data(), key.size(), iv.data(), plain.data(), plain.size());
  // Four whole blocks gain a whole block of padding; the first four are the published ones.
  ASSERT_EQ(cipher.size(), 80u);
  // Only the first 64 bytes are compared, since the 16-byte padding block has no published
  // counterpart.
  EXPECT_EQ(BytesToHex(Bytes(cipher.begin(), cipher.begin() + 64)), kNistCipher);
  EXPECT_EQ(iv, ivBefore);

  Bytes published = HexToBytes(kNistCipher);
  // The published ciphertext carries no padding block, yet it decrypts to the plain text; the log
  // line confirms that all 64 bytes were passed in.
  EXPECT_EQ(CryptoWrapper::DecryptAES_EVP(key.data(), key.size(), iv.data(), published.data(), published.size()),
            Str(plain));
  EXPECT_NE(LogText().find("CryptoWrapper::DecryptAES_EVP() - in_len: 64\n"), std::string::npos);
}

TEST_F(CryptoTest, AesSizesAndTheZeroByteCut) {
  Bytes key = B("0123456789abcdef"), iv(16, 7);
  struct Case {
    size_t plain, cipher;
  } sizes[] = {{0, 16}, {1, 16}, {15, 16}, {16, 32}, {17, 32}, {245, 256}};
  for (const auto& c : sizes) {
    Bytes p(c.plain, 'x');
    EXPECT_EQ(CryptoWrapper::EncryptAES_EVP(key.data(), 16, iv.data(), p.data(), p.size()).size(), c.cipher) << c.plain;
  }

  // "abc" and 13 zero bytes: the text stops at the first zero.
  std::string abc("abc\0\0\0\0\0\0\0\0\0\0\0\0\0", 16);
  Bytes c1 = CryptoWrapper::EncryptAES_EVP(key.data(), 16, iv.data(), abc.data(), abc.size());
  // Only the first 16 bytes are decrypted, so there is no padding block; the result is cut at the
  // first zero byte.
  EXPECT_EQ(CryptoWrapper::DecryptAES_EVP(key.data(), 16, iv.data(), c1.data(), 16), "abc");

  // 40 bytes: only the first 32 count.
  std::string text32 = "0123456789ABCDEFfedcba9876543210";
  Bytes c2 = CryptoWrapper::EncryptAES_EVP(key.data(), 16, iv.data(), text32.data(), text32.size());
  // Eight stray bytes make 40 in all; the log shows the length was cut to 32, a multiple of 16,
  // before decrypting.
  c2.resize(40, 0x55);
  EXPECT_EQ(CryptoWrapper::DecryptAES_EVP(key.data(), 16, iv.data(), c2.data(), c2.size()), text32);
  EXPECT_NE(LogText().find("CryptoWrapper::DecryptAES_EVP() - in_len: 32\n"), std::string::npos);

  // No zero byte in the output (padding block left in): the whole output is the text.
  Bytes c3 = CryptoWrapper::EncryptAES_EVP(key.data(), 16, iv.data(), "hello", 5);
  // All 16 decrypted bytes come back: "hello" plus eleven 0x0b padding bytes, because there is no
  // zero byte to cut at.
  EXPECT_EQ(CryptoWrapper::DecryptAES_EVP(key.data(), 16, iv.data(), c3.data(), c3.size()),
            std::string("hello") + std::string(11, '\x0b'));

  // A short key is never read past its end, and stands for itself padded with zero bytes.
  Bytes shortKey = B("0123"), padded = B(std::string("0123") + std::string(12, '\0'));
  // Equal ciphertexts for the 4-byte key and its zero-padded 16-byte form show how a short key is
  // treated.
  EXPECT_EQ(CryptoWrapper::EncryptAES_EVP(shortKey.data(), 4, iv.data(), "x", 1),
            CryptoWrapper::EncryptAES_EVP(padded.data(), 16, iv.data(), "x", 1));
}

TEST_F(CryptoTest, Md5OfTheRfc1321Suite) {
  struct Case {
    std::string in, hex;
  } cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& c : cases) {
    // Both overloads, string and pointer-with-length, are exercised; the second must always give
    // the 16 raw digest bytes.
    EXPECT_EQ(BytesToHex(CryptoWrapper::MD5(c.in)), c.hex) << c.in;
    EXPECT_EQ(CryptoWrapper::MD5(c.in.data(), c.in.size()).size(), 16u);
  }
}

TEST_F(CryptoTest, HmacSha1OfRfc2202) {
  Bytes key4;
  // The fourth key is the 25 bytes 1, 2, …, 25.
  for (int i = 1; i <= 25; ++i) key4.push_back(static_cast<uint8_t>(i));
  struct Case {
    Bytes key;
    std::string data, hex;
  } cases[] = {
      {Bytes(20, 0x0b), "Hi There", "b617318655057264e28bc0b6fb378c8ef146be00"},
      {B("Jefe"), "what do ya want for nothing?", "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
      {Bytes(20, 0xaa), std::string(50, '\xdd'), "125d7342b9ac11cd91a39af48aa17b4f63f175d3"},
      {key4, std::string(50, '\xcd'), "4c9007f4026250c6bc8414f9bf50c86c2d7235da"},
      {Bytes(20, 0x0c), "Test With Truncation", "4c1a03424b55e07fe7f27be1d58bb9324a9a5a04"},
      {Bytes(80, 0xaa), "Test Using Larger Than Block-Size Key - Hash Key First",
       "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
      {Bytes(80, 0xaa), "Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data",
       "e8e99d0f45237d786d6bbaa7965c7808bbff1a91"},
  };
  for (const auto& c : cases) {
    // The hex form and the raw form must agree with each other and with the expected digest.
    EXPECT_EQ(CryptoWrapper::HMACHex(c.data, c.key), c.hex) << c.data;
    EXPECT_EQ(CryptoWrapper::HMAC(c.data.data(), c.data.size(), c.key.data(), c.key.size()), HexToBytes(c.hex));
  }
  // Always 40 lower-case hexadecimal characters, an empty key included.
  std::string h = CryptoWrapper::HMACHex("", Bytes{});
  EXPECT_EQ(h.size(), 40u);
  EXPECT_EQ(h.find_first_not_of("0123456789abcdef"), std::string::npos);
}

TEST_F(CryptoTest, Base64OfRfc4648) {
  struct Case {
    std::string plain, encoded;
  } cases[] = {{"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},        {"foo", "Zm9v"},
               {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}};
  for (const auto& c : cases) {
    // Each case runs both ways; the padding "=" signs come out for 1- and 2-byte remainders.
    EXPECT_EQ(CryptoWrapper::Base64Encode(c.plain), c.encoded);
    EXPECT_EQ(CryptoWrapper::Base64DecodeText(c.encoded), c.plain);
  }
  // 60 bytes: one line of 80 characters, no line break anywhere.
  Bytes sixty(60);
  for (size_t i = 0; i < sixty.size(); ++i) sixty[i] = static_cast<uint8_t>(i * 7);
  // 60 bytes make 20 groups of three and so 80 characters, longer than the 64-character lines of a
  // line-breaking Base64 encoder.
  std::string e = CryptoWrapper::Base64Encode(sixty);
  EXPECT_EQ(e.size(), 80u);
  EXPECT_EQ(e.find('\n'), std::string::npos);
  EXPECT_EQ(CryptoWrapper::Base64Decode(e), sixty);
  // Long input crosses the encoder's pieces without a break.
  Bytes big(200000);
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i * 131 + 7);
  std::string eb = CryptoWrapper::Base64Encode(big);
  // (200000 + 2) / 3 * 4 = 266668 characters: 66667 groups, the last one padded.
  EXPECT_EQ(eb.size(), (big.size() + 2) / 3 * 4);
  EXPECT_EQ(eb.find('\n'), std::string::npos);
  EXPECT_EQ(CryptoWrapper::Base64Decode(eb), big);
  // Bytes with zero and high values survive the text form.
  std::string bin("\0\xff\x10|", 4);
  // Bytes with zero and high values must survive a trip through the text form unchanged.
  EXPECT_EQ(CryptoWrapper::Base64DecodeText(CryptoWrapper::Base64Encode(bin)), bin);
  // Undecodable input gives nothing.
  EXPECT_TRUE(CryptoWrapper::Base64Decode("!!!!").empty());
  EXPECT_TRUE(CryptoWrapper::Base64Decode("Zm9").empty());
}

TEST_F(CryptoTest, RandomBytes) {
  Bytes a = CryptoWrapper::RandomBytes(16), b = CryptoWrapper::RandomBytes(16);
  EXPECT_EQ(a.size(), 16u);
  // Two 16-byte draws match only with probability 2^-128.
  EXPECT_NE(a, b);
  EXPECT_TRUE(CryptoWrapper::RandomBytes(0).empty());
}

TEST_F(CryptoTest, RsaRoundTripAndItsLimit) {
  KeyAndCert kc;
  CryptoWrapper::SetServerCertificate(kc.pem);
  std::string plain245(245, 'p'), plain246(246, 'p');
  // The plaintext holds the bytes 0 to 244, a zero byte included, so the round trip is binary and
  // not text only.
  for (size_t i = 0; i < plain245.size(); ++i) plain245[i] = static_cast<char>(i);
  Bytes cipher;
  ASSERT_EQ(CryptoWrapper::EncryptRSA(plain245, cipher), 0);
  EXPECT_EQ(cipher.size(), 256u);
  EXPECT_EQ(Str(kc.Decrypt(cipher)), plain245);
  Bytes again;
  ASSERT_EQ(CryptoWrapper::EncryptRSA(plain245, again), 0);
  EXPECT_NE(again, cipher);  // random padding

  Bytes none;
  // 246 bytes is one past the PKCS#1 v1.5 limit for this key; the call must fail with code 20005
  // and leave the output empty.
  EXPECT_EQ(CryptoWrapper::EncryptRSA(plain246, none), 20005);
  EXPECT_TRUE(none.empty());
  EXPECT_NE(LogText().find(" - RSA encryption failed.\n"), std::string::npos);
}

TEST_F(CryptoTest, RsaNeedsTheCertificateSetting) {
  struct Case {
    std::string pem;
    int code;
    std::string logLine;
  } cases[] = {
      {"", 20003, "Corrupt certificate file. (can't read x509 info)"},  // no built-in certificate
      {"-----BEGIN CERTIFICATE-----\nnot a certificate\n-----END CERTIFICATE-----", 20003,
       "Corrupt certificate file. (can't read x509 info)"},
  };
  for (const auto& c : cases) {
    CryptoWrapper::SetServerCertificate(c.pem);
    Bytes out;
    EXPECT_EQ(CryptoWrapper::EncryptRSA("abc", out), c.code);
    EXPECT_NE(LogText().find(c.logLine + "\n"), std::string::npos);
  }
  KeyAndCert ec(false);  // a certificate whose key cannot encrypt
  CryptoWrapper::SetServerCertificate(ec.pem);
  Bytes out;
  // The EC certificate parses, but its key is not RSA, so the call fails later, with 20005.
  EXPECT_EQ(CryptoWrapper::EncryptRSA("abc", out), 20005);
}

TEST_F(CryptoTest, SignatureCheckAgainstACertificateFile) {
  KeyAndCert kc;
  auto certFile = tmp_ / "server.pem";
  testsupport::WriteFileBytes(certFile, kc.pem);
  std::string data = "signed text";
  Bytes sig = kc.SignSha1(data);
  // Return codes: 0 for a valid signature, 1 for a mismatch, 20002 for a file that cannot be
  // opened, 20003 for a file that is not a certificate, 20005 for a key that is not RSA.
  EXPECT_EQ(CryptoWrapper::VerifySignature(data, sig, certFile.string()), 0);
  EXPECT_EQ(CryptoWrapper::VerifySignature("other text", sig, certFile.string()), 1);
  EXPECT_NE(LogText().find("Verification failed: "), std::string::npos);
  EXPECT_EQ(CryptoWrapper::VerifySignature(data, sig, (tmp_ / "missing.pem").string()), 20002);
  EXPECT_NE(LogText().find("Error opening certificate file: " + (tmp_ / "missing.pem").string() + "\n"), std::string::npos);
  auto junk = tmp_ / "junk.pem";
  testsupport::WriteFileBytes(junk, "junk");
  EXPECT_EQ(CryptoWrapper::VerifySignature(data, sig, junk.string()), 20003);
  KeyAndCert ec(false);
  auto ecFile = tmp_ / "ec.pem";
  testsupport::WriteFileBytes(ecFile, ec.pem);
  EXPECT_EQ(CryptoWrapper::VerifySignature(data, sig, ecFile.string()), 20005);
  EXPECT_NE(LogText().find("Corrupt certificate file. (not an RSA key)\n"), std::string::npos);
}

TEST_F(CryptoTest, BlockAesPadsWithBlanksAndItsTerminator) {
  const uint8_t iv[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  struct Case {
    std::string plain;
    size_t cipher;
    std::string back;
  } cases[] = {
      {"hello", 16, "hello" + std::string(10, ' ')},
      {std::string(15, 'a'), 16, std::string(15, 'a')},
      {std::string(16, 'a'), 32, std::string(16, 'a') + std::string(15, ' ')},
      {"", 16, std::string(15, ' ')},
  };
  // The plain text, a terminator byte and blanks fill whole blocks: "hello" + 1 = 6 → 16 (10
  // blanks); 15 + 1 = 16 (no blanks); 16 + 1 = 17 → 32 (15 blanks); 0 + 1 → 16 (15 blanks).
  for (const auto& c : cases) {
    // Only the first 16 characters of the key string are used; the decryption below uses those 16
    // characters alone.
    Bytes cipher = CryptoWrapper::EncryptAES("0123456789abcdefIGNORED", iv, c.plain);
    EXPECT_EQ(cipher.size(), c.cipher) << c.plain;
    EXPECT_EQ(CryptoWrapper::DecryptAES("0123456789abcdef", iv, cipher.data(), cipher.size()), c.back) << c.plain;
    // The same blocks through the EVP form (its padding block aside): blank-padded text and a zero byte.
    std::string padded = c.back + std::string(1, '\0');
    Bytes evp = CryptoWrapper::EncryptAES_EVP("0123456789abcdef", 16, iv, padded.data(), padded.size());
    // The EVP ciphertext's leading blocks equal the block form's output; the extra padding block
    // is dropped before comparing.
    EXPECT_EQ(Bytes(evp.begin(), evp.begin() + static_cast<long>(cipher.size())), cipher);
  }
}
