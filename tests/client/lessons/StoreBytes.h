#pragma once
// The on-disk forms of the store files, built by hand from the layouts: little-endian fields,
// strings behind an int32 length, wide strings as UTF-8 with the program's letter substitution.
#include <cstdint>
#include <map>
#include <string>

#include "client/foundation/IOTools.h"
#include "platform/vcl/Strings.h"

namespace storebytes {

class Bytes {
 public:
  Bytes& I32(int32_t v) { return Le(static_cast<uint32_t>(v), 4); }
  Bytes& I64(int64_t v) { return Le(static_cast<uint64_t>(v), 8); }
  Bytes& B(uint8_t v) {
    s_ += static_cast<char>(v);
    return *this;
  }
  Bytes& Str(const std::string& text) {
    I32(static_cast<int32_t>(text.size()));
    s_ += text;
    return *this;
  }
  // text is UTF-8; letters, digits and the blank go through the substitution alphabet.
  Bytes& Wide(const std::string& utf8) {
    std::string out = utf8;
    for (char& c : out) {
      if (c == '\0') break;
      const char* at = std::char_traits<char>::find(TIOTools::kPlainAlphabet, 63, c);
      if (at) c = TIOTools::kSubstituteAlphabet[at - TIOTools::kPlainAlphabet];
    }
    return Str(out);
  }
  Bytes& Raw(const std::string& raw) {
    s_ += raw;
    return *this;
  }
  const std::string& str() const { return s_; }
  operator const std::string&() const { return s_; }

 private:
  Bytes& Le(uint64_t v, int n) {
    for (int i = 0; i < n; ++i) s_ += static_cast<char>((v >> (8 * i)) & 0xFF);
    return *this;
  }
  std::string s_;
};

// The store checksum: XOR of the little-endian 32-bit words from the seed, a last partial word
// filled with zeros.
inline int32_t Checksum(const std::string& bytes) {
  uint32_t sum = TIOTools::kChecksumSeed;
  for (size_t i = 0; i < bytes.size(); ++i)
    sum ^= static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])) << (8 * (i % 4));
  return static_cast<int32_t>(sum);
}

// An INI file of "CRC" entries as the INI class writes it: sections in byte order, CR LF lines.
inline std::string CrcIni(const std::map<std::string, int32_t>& sections) {
  std::string text;
  for (const auto& [name, crc] : sections) text += "[" + name + "]\r\nCRC=" + std::to_string(crc) + "\r\n";
  return text;
}

}  // namespace storebytes
