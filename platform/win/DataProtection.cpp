/*
 * Seals and opens byte strings with AES-256-GCM under a 32-byte key kept in a file in the user's
 * configuration folder. CryptProtectData reads the key, creating it first if needed, draws a
 * random 12-byte nonce, and writes the version, nonce, cipher text and tag into one string.
 * CryptUnprotectData splits that string back up and fails unless the tag checks out. Both feed the
 * version byte and a fixed context text in as additional authenticated data, so a value sealed
 * with another header or context does not open.
 */
#include "platform/win/DataProtection.h"

#include <array>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/win/Folders.h"
#include "platform/win/PrivateFiles.h"

namespace win {

std::filesystem::path DataKeyFile() { return UserConfigFolder() / "data.key"; }

}  // namespace win

namespace {

namespace fs = std::filesystem;

// Layout: version (1 byte) | nonce (12) | cipher text | tag (16).
constexpr unsigned char kVersion = 1;
constexpr size_t kKeySize = 32, kNonceSize = 12, kTagSize = 16;
constexpr char kContext[] = "zorv user data v1";

struct Key {
  std::array<unsigned char, kKeySize> bytes{};
  // Wipes the key when it goes out of scope, on every return path.
  ~Key() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
};

bool ReadKey(Key& key) {
  // O_NOFOLLOW refuses a symbolic link put in place of the key file.
  int fd = ::open(win::DataKeyFile().c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st{};
  // The key is used only when it is a regular file owned by the effective user, with no group or
  // other permission bits, and exactly 32 bytes long.
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 0077) == 0 &&
            st.st_size == static_cast<off_t>(kKeySize);
  size_t done = 0;
  while (ok && done < kKeySize) {
    ssize_t n = ::read(fd, key.bytes.data() + done, kKeySize - done);
    // An interrupted read is retried, while reaching end of file before 32 bytes fails.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) ok = false;
    else done += static_cast<size_t>(n);
  }
  ::close(fd);
  return ok;
}

// Makes the key once: written to a private temporary file, then linked to its name, so that
// of two processes starting at once exactly one key wins and both use it.
bool CreateKey() {
  fs::path file = win::DataKeyFile();
  if (!win::EnsureUserConfigFolder()) return false;
  Key fresh;
  if (RAND_bytes(fresh.bytes.data(), static_cast<int>(kKeySize)) != 1) return false;
  std::string tmpl = (file.parent_path() / ".data.key.XXXXXX").string();
  // Uses a unique temporary name in the same folder, so that the link below stays within one file
  // system.
  int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = ::fchmod(fd, 0600) == 0 && ::write(fd, fresh.bytes.data(), kKeySize) == static_cast<ssize_t>(kKeySize) &&
            ::fsync(fd) == 0;
  ok = ::close(fd) == 0 && ok;
  // EEXIST means another process linked its key first. That still counts as success, and the
  // caller then reads the winning key.
  if (ok && ::link(tmpl.c_str(), file.c_str()) != 0 && errno != EEXIST) ok = false;
  ::unlink(tmpl.c_str());
  return ok;
}

struct CtxFree {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using Ctx = std::unique_ptr<EVP_CIPHER_CTX, CtxFree>;

bool AddContext(EVP_CIPHER_CTX* ctx, bool encrypt) {
  int len = 0;
  unsigned char header = kVersion;
  auto update = encrypt ? EVP_EncryptUpdate : EVP_DecryptUpdate;
  // Passing no output buffer makes these updates additional authenticated data: the version byte
  // and the context text are covered by the tag but not stored in the result.
  return update(ctx, nullptr, &len, &header, 1) == 1 &&
         update(ctx, nullptr, &len, reinterpret_cast<const unsigned char*>(kContext), sizeof kContext - 1) == 1;
}

}  // namespace

bool CryptProtectData(std::string_view plain, std::string& out) {
  out.clear();
  Key key;
  // A missing or rejected key leads to one attempt to create the key and read it again.
  if (!ReadKey(key) && !(CreateKey() && ReadKey(key))) return false;
  unsigned char nonce[kNonceSize];
  if (RAND_bytes(nonce, sizeof nonce) != 1) return false;
  Ctx ctx(EVP_CIPHER_CTX_new());
  if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) != 1 ||
      EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key.bytes.data(), nonce) != 1 || !AddContext(ctx.get(), true))
    return false;
  // GCM output is as long as its input, so the size is fixed up front: 5 bytes of plain text give
  // 1 + 12 + 5 + 16 = 34 bytes.
  std::string result(1 + kNonceSize + plain.size() + kTagSize, '\0');
  auto* p = reinterpret_cast<unsigned char*>(result.data());
  p[0] = kVersion;
  std::copy(nonce, nonce + kNonceSize, p + 1);
  unsigned char* body = p + 1 + kNonceSize;
  int len = 0, total = 0;
  // Empty input skips the update, but the tag still seals the header and context.
  if (!plain.empty() &&
      EVP_EncryptUpdate(ctx.get(), body, &len, reinterpret_cast<const unsigned char*>(plain.data()),
                        static_cast<int>(plain.size())) != 1)
    return false;
  total = len;
  // In GCM mode the final step adds no cipher text here, and len comes back as 0.
  if (EVP_EncryptFinal_ex(ctx.get(), body + total, &len) != 1) return false;
  total += len;
  if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, body + total) != 1) return false;
  out = std::move(result);
  return true;
}

bool CryptUnprotectData(std::string_view data, std::string& out) {
  out.clear();
  // Anything shorter than 29 bytes cannot hold the version, nonce and tag, and a version other
  // than 1 is rejected.
  if (data.size() < 1 + kNonceSize + kTagSize || static_cast<unsigned char>(data[0]) != kVersion) return false;
  Key key;
  // Unlike protection, no key is created here.
  if (!ReadKey(key)) return false;
  const auto* p = reinterpret_cast<const unsigned char*>(data.data());
  const unsigned char* nonce = p + 1;
  const unsigned char* body = nonce + kNonceSize;
  size_t bodySize = data.size() - 1 - kNonceSize - kTagSize;
  unsigned char tag[kTagSize];
  // The tag is the last 16 bytes, and everything between the nonce and the tag is cipher text.
  std::copy(body + bodySize, body + bodySize + kTagSize, tag);
  Ctx ctx(EVP_CIPHER_CTX_new());
  if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) != 1 ||
      EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key.bytes.data(), nonce) != 1 || !AddContext(ctx.get(), false))
    return false;
  std::string plain(bodySize, '\0');
  auto* dst = reinterpret_cast<unsigned char*>(plain.data());
  int len = 0, total = 0;
  if (bodySize > 0 && EVP_DecryptUpdate(ctx.get(), dst, &len, body, static_cast<int>(bodySize)) != 1) return false;
  total = len;
  // The expected tag must be set before the final step, which fails when the data, nonce, header
  // or context has changed.
  if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tag) != 1 ||
      EVP_DecryptFinal_ex(ctx.get(), dst + total, &len) != 1) {
    // Plain text decrypted before the tag check failed is wiped rather than returned.
    OPENSSL_cleanse(plain.data(), plain.size());
    return false;
  }
  out = std::move(plain);
  return true;
}
