/*
 * Keeps the remembered password digest on disk and reads it back. A digest is sealed with the
 * platform's data protection and written as kProtectedPrefix followed by two uppercase hex digits
 * per sealed byte. Reading reverses this, or unscrambles the older ini form when the prefix is
 * absent. The result is accepted only if it is a 32-hex-digit digest, and it is returned in
 * lowercase. Any failure yields an empty string.
 */
#include "client/shell/SavedLogin.h"

#include <cstring>

#include "client/foundation/Tools.h"
#include "platform/win/DataProtection.h"

namespace shell {
namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool IsPasswordDigest(const AnsiString& text) {
  if (text.size() != 32) return false;
  for (char c : text)
    if (HexDigit(c) < 0) return false;
  return true;
}

AnsiString ProtectPasswordHash(const AnsiString& hash) {
  std::string sealed;
  if (!CryptProtectData(hash, sealed)) return {};
  static const char kHex[] = "0123456789ABCDEF";
  AnsiString out = kProtectedPrefix;
  for (unsigned char b : sealed) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

AnsiString ReadRememberedPasswordHash(const AnsiString& value) {
  AnsiString plain;
  const size_t prefix = std::strlen(kProtectedPrefix);
  if (value.compare(0, prefix, kProtectedPrefix) == 0) {
    const std::string_view hex = std::string_view(value).substr(prefix);
    // An odd number of digits cannot form whole bytes, so the value is refused.
    if (hex.size() % 2) return {};
    std::string sealed;
    for (size_t i = 0; i < hex.size(); i += 2) {
      const int hi = HexDigit(hex[i]), lo = HexDigit(hex[i + 1]);
      if (hi < 0 || lo < 0) return {};
      // Example: "3F" gives 3 × 16 + 15 = 63.
      sealed += static_cast<char>(hi << 4 | lo);
    }
    if (!CryptUnprotectData(sealed, plain)) return {};
  } else {
    plain = TTools::UnscrambleIniValue(value);
  }
  if (!IsPasswordDigest(plain)) return {};
  return vcl::LowerCaseAscii(plain);
}

}  // namespace shell
