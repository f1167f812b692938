/*
 * Converts text between Windows-1250 bytes, UTF-16 and UTF-8, and builds case mapping, trimming
 * and integer parsing on top of those conversions. Bytes of the high half go to UTF-16 through a
 * 128-entry table and come back through its inverse map. UTF-8 conversions to and from bytes pass
 * through UTF-16. The Ansi case functions widen the text, map each code unit with the Latin rules,
 * then narrow it again, so byte and wide case mapping agree.
 */
#include "platform/vcl/Strings.h"

#include <array>
#include <cstdint>
#include <unordered_map>

namespace vcl {
namespace {

// Bytes 0x80..0xFF of Windows-1250. Bytes the code page leaves undefined map to the
// same C1 code point, as the system conversion does, so that every byte round-trips.
constexpr std::array<char16_t, 128> kHigh = {
    0x20AC, 0x0081, 0x201A, 0x0083, 0x201E, 0x2026, 0x2020, 0x2021,
    0x0088, 0x2030, 0x0160, 0x2039, 0x015A, 0x0164, 0x017D, 0x0179,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x0098, 0x2122, 0x0161, 0x203A, 0x015B, 0x0165, 0x017E, 0x017A,
    0x00A0, 0x02C7, 0x02D8, 0x0141, 0x00A4, 0x0104, 0x00A6, 0x00A7,
    0x00A8, 0x00A9, 0x015E, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x017B,
    0x00B0, 0x00B1, 0x02DB, 0x0142, 0x00B4, 0x00B5, 0x00B6, 0x00B7,
    0x00B8, 0x0105, 0x015F, 0x00BB, 0x013D, 0x02DD, 0x013E, 0x017C,
    0x0154, 0x00C1, 0x00C2, 0x0102, 0x00C4, 0x0139, 0x0106, 0x00C7,
    0x010C, 0x00C9, 0x0118, 0x00CB, 0x011A, 0x00CD, 0x00CE, 0x010E,
    0x0110, 0x0143, 0x0147, 0x00D3, 0x00D4, 0x0150, 0x00D6, 0x00D7,
    0x0158, 0x016E, 0x00DA, 0x0170, 0x00DC, 0x00DD, 0x0162, 0x00DF,
    0x0155, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x013A, 0x0107, 0x00E7,
    0x010D, 0x00E9, 0x0119, 0x00EB, 0x011B, 0x00ED, 0x00EE, 0x010F,
    0x0111, 0x0144, 0x0148, 0x00F3, 0x00F4, 0x0151, 0x00F6, 0x00F7,
    0x0159, 0x016F, 0x00FA, 0x0171, 0x00FC, 0x00FD, 0x0163, 0x02D9,
};

// Inverse of kHigh, built on first use; a code unit missing from it becomes '?' in WideToAnsi.
const std::unordered_map<char16_t, unsigned char>& ReverseTable() {
  static const auto table = [] {
    std::unordered_map<char16_t, unsigned char> m;
    for (int i = 0; i < 128; ++i) m.emplace(kHigh[i], static_cast<unsigned char>(0x80 + i));
    return m;
  }();
  return table;
}

// Encodes one code point; above the BMP it splits the offset from 0x10000 into two 10-bit halves.
// For 0x1F600 the offset is 0xF600, the high unit is 0xD800+0x3D = 0xD83D and the low unit is
// 0xDC00+0x200 = 0xDE00.
void AppendUtf16(WideString& out, char32_t cp) {
  if (cp >= 0x10000) {
    cp -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
  } else {
    out.push_back(static_cast<char16_t>(cp));
  }
}

}  // namespace

WideString AnsiToWide(std::string_view ansi) {
  WideString out;
  out.reserve(ansi.size());
  // Bytes below 0x80 are the same code point; the rest index kHigh.
  for (unsigned char c : ansi) out.push_back(c < 0x80 ? char16_t(c) : kHigh[c - 0x80]);
  return out;
}

AnsiString WideToAnsi(std::u16string_view wide) {
  const auto& rev = ReverseTable();
  AnsiString out;
  out.reserve(wide.size());
  for (size_t i = 0; i < wide.size(); ++i) {
    char16_t c = wide[i];
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
      continue;
    }
    // A surrogate pair is one character: one '?'.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 && wide[i + 1] <= 0xDFFF) ++i;
    // A high surrogate is never in the reverse table, so a whole pair yields one '?'.
    auto it = rev.find(c);
    out.push_back(it == rev.end() ? '?' : static_cast<char>(it->second));
  }
  return out;
}

WideString Utf8ToWide(std::string_view s) {
  WideString out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = s[i];
    char32_t cp;
    int extra;
    // The lead byte fixes how many continuation bytes follow and which of its own bits start the
    // code point.
    if (c < 0x80) { cp = c; extra = 0; }
    else if ((c & 0xE0) == 0xC0) { cp = c & 0x1F; extra = 1; }
    else if ((c & 0xF0) == 0xE0) { cp = c & 0x0F; extra = 2; }
    else if ((c & 0xF8) == 0xF0) { cp = c & 0x07; extra = 3; }
    else { out.push_back(0xFFFD); ++i; continue; }
    bool ok = true;
    for (int k = 1; k <= extra; ++k) {
      // A truncated or broken sequence stops here. For C3 A9 the result is (0x03<<6)|0x29 = 0xE9.
      if (i + k >= s.size() || (static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) { ok = false; break; }
      cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    }
    // Broken sequences, values above 0x10FFFF and surrogate values emit U+FFFD and advance one
    // byte only, so decoding resumes at the next byte.
    if (!ok || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    AppendUtf16(out, cp);
    i += extra + 1;
  }
  return out;
}

std::string WideToUtf8(std::u16string_view w) {
  std::string out;
  out.reserve(w.size());
  for (size_t i = 0; i < w.size(); ++i) {
    char32_t cp = w[i];
    // Joins a valid pair: D83D DE00 gives 0x10000 + (0x3D<<10) + 0x200 = 0x1F600.
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < w.size() && w[i + 1] >= 0xDC00 && w[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (w[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    // Uses one to four bytes depending on the code point's magnitude, with the leading bits
    // marking the length.
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}

std::string AnsiToUtf8(std::string_view ansi) { return WideToUtf8(AnsiToWide(ansi)); }
AnsiString Utf8ToAnsi(std::string_view utf8) { return WideToAnsi(Utf8ToWide(utf8)); }

AnsiString UpperCaseAscii(std::string_view s) {
  AnsiString r(s);
  // Only ASCII letters change; every other byte is kept.
  for (auto& c : r) if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return r;
}

AnsiString LowerCaseAscii(std::string_view s) {
  AnsiString r(s);
  for (auto& c : r) if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return r;
}

namespace {
// Simple case mapping for the Latin ranges the code page covers.
char16_t ToUpper16(char16_t c) {
  if (c >= u'a' && c <= u'z') return c - 32;
  // These lower-case letters sit 32 above their capitals; 0xF7 is skipped, as its counterpart 0xD7
  // is in ToLower16.
  if ((c >= 0xE0 && c <= 0xFE && c != 0xF7)) return c - 32;
  if (c >= 0x0100 && c <= 0x017F) {
    // Latin Extended-A pairs: even upper, odd lower, except 0x0139..0x0148 and 0x0179..0x017E (odd upper).
    if ((c >= 0x0139 && c <= 0x0148) || (c >= 0x0179 && c <= 0x017E)) return (c % 2 == 0) ? c - 1 : c;
    return (c % 2 == 1) ? c - 1 : c;
  }
  return c;
}
char16_t ToLower16(char16_t c) {
  if (c >= u'A' && c <= u'Z') return c + 32;
  if ((c >= 0xC0 && c <= 0xDE && c != 0xD7)) return c + 32;
  if (c >= 0x0100 && c <= 0x017F) {
    // Mirror of ToUpper16: 0x0150 lower-cases to 0x0151 and 0x0139 to 0x013A.
    if ((c >= 0x0139 && c <= 0x0148) || (c >= 0x0179 && c <= 0x017E)) return (c % 2 == 1) ? c + 1 : c;
    return (c % 2 == 0) ? c + 1 : c;
  }
  return c;
}
}  // namespace

WideString WideUpperCase(std::u16string_view s) {
  WideString r(s);
  for (auto& c : r) c = ToUpper16(c);
  return r;
}
WideString WideLowerCase(std::u16string_view s) {
  WideString r(s);
  for (auto& c : r) c = ToLower16(c);
  return r;
}
// Widen, map, narrow: a mapped letter the code page lacks comes back as '?'.
AnsiString AnsiUpperCase(std::string_view s) { return WideToAnsi(WideUpperCase(AnsiToWide(s))); }
AnsiString AnsiLowerCase(std::string_view s) { return WideToAnsi(WideLowerCase(AnsiToWide(s))); }

AnsiString Trim(std::string_view s) {
  // Every unit at or below the space, control characters included, counts as blank.
  size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return AnsiString(s.substr(b, e - b));
}
WideString Trim(std::u16string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && s[b] <= u' ') ++b;
  while (e > b && s[e - 1] <= u' ') --e;
  return WideString(s.substr(b, e - b));
}

AnsiString IntToStr(long long v) { return std::to_string(v); }
WideString IntToWide(long long v) { return AnsiToWide(std::to_string(v)); }

bool TryStrToInt(std::string_view s, long long& out) {
  AnsiString t = Trim(s);
  if (t.empty()) return false;
  size_t i = 0;
  bool neg = false;
  // Allows one leading sign; a lone "+" or "-" is rejected below.
  if (t[0] == '+' || t[0] == '-') { neg = t[0] == '-'; i = 1; }
  if (i >= t.size()) return false;
  // The largest magnitude is that of the smallest value; checked before each step, since the
  // unsigned product wraps silently.
  constexpr unsigned long long kMaxMagnitude = 9223372036854775808ULL;
  unsigned long long v = 0;
  for (; i < t.size(); ++i) {
    if (t[i] < '0' || t[i] > '9') return false;
    const unsigned digit = static_cast<unsigned>(t[i] - '0');
    // Rejects before multiplying whenever v*10+digit would exceed kMaxMagnitude. The last digit of
    // the smallest value meets this bound exactly and is still accepted.
    if (v > (kMaxMagnitude - digit) / 10) return false;
    v = v * 10 + digit;
  }
  // The extra magnitude that only a negative number may have is rejected here for positive input.
  if (!neg && v > 9223372036854775807ULL) return false;
  // 0 - v wraps in unsigned arithmetic to the two's-complement bits of -v, so the smallest value
  // converts too.
  out = neg ? static_cast<long long>(0 - v) : static_cast<long long>(v);
  return true;
}

long long StrToIntDef(std::string_view s, long long def) {
  long long v;
  // Any text TryStrToInt rejects, overflow included, yields def.
  return TryStrToInt(s, v) ? v : def;
}

}  // namespace vcl
