#pragma once
// Data-file fields built by hand for golden-byte tests: little-endian numbers and wide strings
// as UTF-8 behind an int32 length, with letters, digits and the blank substituted.
#include <bit>
#include <cstdint>
#include <string>

#include "client/foundation/IOTools.h"

namespace testsupport {

inline std::string Int32(int32_t v) {
  std::string s;
  for (int i = 0; i < 4; ++i) s += static_cast<char>(static_cast<uint32_t>(v) >> (8 * i));
  return s;
}

inline std::string Double(double v) {
  const auto bits = std::bit_cast<uint64_t>(v);
  std::string s;
  for (int i = 0; i < 8; ++i) s += static_cast<char>(bits >> (8 * i));
  return s;
}

inline std::string Scrambled(const std::string& utf8) {
  const std::string plain = TIOTools::kPlainAlphabet;
  std::string out;
  for (char c : utf8) {
    const size_t i = plain.find(c);
    out += i == std::string::npos || c == '\0' ? c : TIOTools::kSubstituteAlphabet[i];
  }
  return out;
}

inline std::string WideField(const std::string& utf8) {
  return Int32(static_cast<int32_t>(utf8.size())) + Scrambled(utf8);
}

}  // namespace testsupport
