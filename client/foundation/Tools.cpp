// TTools: text, hex, digests, gateway request fields and reply rows, SQL escaping, INI scrambling.
#include "client/foundation/Tools.h"

#include <openssl/evp.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <random>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// The gateway check: four positions of the request's MD5 hex, in this order. The reference
// service is built with the same setting.
constexpr int kChkPositions[] = {ZORV_CHK_POSITIONS};
static_assert(sizeof(kChkPositions) / sizeof(kChkPositions[0]) == 4, "the gateway check takes four digest positions");
static_assert([] {
  for (int p : kChkPositions)
    if (p < 0 || p > 31) return false;
  return true;
}(), "digest positions index the 32-character MD5 hex");

const char kHexLower[] = "0123456789abcdef";
const char kHexUpper[] = "0123456789ABCDEF";

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 0;
}

bool IsBlankOrControl(char16_t c) { return c <= u' '; }

// Appends each part between separators, trimmed of blanks and control characters; empty parts are dropped.
void SplitTrimmed(const WideString& text, char16_t separator, std::vector<WideString>& list) {
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(separator, start);
    if (end == WideString::npos) end = text.size();
    size_t b = start, e = end;
    while (b < e && IsBlankOrControl(text[b])) ++b;
    while (e > b && IsBlankOrControl(text[e - 1])) --e;
    if (e > b) list.emplace_back(text, b, e - b);
    start = end + 1;
  }
}

// Removes the character at offset `drop` (0 or 1) of every occurrence of a two-character pattern,
// until the pattern no longer occurs.
void RemoveFromPair(WideString& text, const char16_t* pattern, size_t drop) {
  size_t pos = text.find(pattern);
  while (pos != WideString::npos) {
    text.erase(pos + drop, 1);
    // A removal can only make a new occurrence that starts one character earlier.
    pos = text.find(pattern, pos == 0 ? 0 : pos - 1);
  }
}

void DecodeLineBreaks(AnsiString& out) {
  for (char& c : out) c = c == '\x01' ? '\r' : (c == '\x02' ? '\n' : c);
}

// The field bytes between the outer quotes: "" becomes ", then 0x01 becomes CR and 0x02 LF.
void DecodeField(const char* begin, const char* end, AnsiString& out) {
  const size_t n = static_cast<size_t>(end - begin);
  out.assign(begin, n);
  char* d = out.data();
  if (std::memchr(d, '"', n)) {
    size_t w = 0;
    for (size_t r = 0; r < n; ++w) {
      d[w] = d[r];
      r += (d[r] == '"' && r + 1 < n && d[r + 1] == '"') ? 2 : 1;
    }
    out.resize(w);
  }
  DecodeLineBreaks(out);
}

// Finds the first double quote in [s, end) and tells whether a 0x01 or 0x02 comes before it.
// Whole 16-byte blocks are read in place. The last bytes of the line are read as the 16 bytes that
// end with it (bytes of the line before s are masked off), or, in a line shorter than that,
// through a small local block: no byte outside [lineBegin, end) is ever read.
const char* FindQuote(const char* lineBegin, const char* s, const char* end, bool& lineBreak) {
  unsigned seen = 0;
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"'), one = _mm_set1_epi8(1), two = _mm_set1_epi8(2);
  // The quote and line-break masks of the 16 bytes at block, shifted so that bit 0 is s.
  auto scan = [&](const char* block, unsigned shift, unsigned inLine) -> const char* {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block));
    const unsigned q = (static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, quote))) >> shift) & inLine;
    const unsigned b =
        (static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, one), _mm_cmpeq_epi8(v, two)))) >>
         shift) & inLine;
    if (q) {
      const unsigned k = static_cast<unsigned>(__builtin_ctz(q));
      lineBreak = (seen | (b & ((1u << k) - 1))) != 0;
      return s + k;
    }
    seen |= b;
    return nullptr;
  };
  for (; end - s >= 16; s += 16)
    if (const char* q = scan(s, 0, 0xFFFFu)) return q;
  if (s < end) {
    const unsigned left = static_cast<unsigned>(end - s);
    if (end - lineBegin >= 16) {
      if (const char* q = scan(end - 16, 16 - left, (1u << left) - 1)) return q;
    } else {
      alignas(16) char tail[16] = {};
      std::memcpy(tail, s, left);
      if (const char* q = scan(tail, 0, (1u << left) - 1)) return q;
    }
  }
  lineBreak = seen != 0;
  return nullptr;
#else
  (void)lineBegin;
  for (; s < end; ++s) {
    if (*s == '"') {
      lineBreak = seen != 0;
      return s;
    }
    seen |= (*s == '\x01' || *s == '\x02');
  }
  lineBreak = seen != 0;
  return nullptr;
#endif
}

std::mt19937& Random() {
  thread_local std::mt19937 gen{std::random_device{}()};
  return gen;
}

}  // namespace

// ---------------------------------------------------------------- construction

TTools::TTools()
    : PartOfSpeechNames{u"Verb",        u"Verb (past)",  u"Verb (pp)",   u"Noun",
                        u"Adjective",   u"Adverb",       u"Pronoun",     u"Conjunction",
                        u"Expression",  u"Preposition",  u"Phrasal Verb", u"Number",
                        u"Determiner",  u"Modal Verb",   u"Interjection", u"Article"},
      LowerBullet(u"\u25E6"),
      OtherBullet(u"\u2022") {}

// ---------------------------------------------------------------- text

void TTools::TrimSpaces(WideString& text) {
  size_t b = 0, e = text.size();
  while (b < e && text[b] == u' ') ++b;
  while (e > b && text[e - 1] == u' ') --e;
  text = text.substr(b, e - b);
}

void TTools::TrimLineEnds(WideString& text) {
  size_t e = text.size();
  while (e > 0 && (text[e - 1] == u'\r' || text[e - 1] == u'\n' || text[e - 1] == u' ')) --e;
  text.resize(e);
}

int TTools::PosFrom(const WideString& text, const WideString& part, int from) {
  if (from < 1 || part.empty() || static_cast<size_t>(from) > text.size()) return 0;
  const size_t pos = text.find(part, static_cast<size_t>(from - 1));
  return pos == WideString::npos ? 0 : static_cast<int>(pos) + 1;
}

void TTools::ReplaceAll(WideString& text, const WideString& oldText, const WideString& newText) {
  if (oldText.empty()) return;
  WideString out;
  size_t start = 0;
  for (size_t pos = text.find(oldText); pos != WideString::npos; pos = text.find(oldText, start)) {
    out.append(text, start, pos - start);
    out += newText;
    start = pos + oldText.size();
  }
  out.append(text, start, WideString::npos);
  text = std::move(out);
}

void TTools::TightenSpaces(WideString& text) {
  RemoveFromPair(text, u"  ", 0);
  RemoveFromPair(text, u" ,", 0);
  RemoveFromPair(text, u" '", 0);
  RemoveFromPair(text, u" /", 0);
  RemoveFromPair(text, u"/ ", 1);
  RemoveFromPair(text, u" -", 0);
  RemoveFromPair(text, u"- ", 1);
  RemoveFromPair(text, u" )", 0);
  RemoveFromPair(text, u"( ", 1);
}

void TTools::SplitBySemicolon(const WideString& text, std::vector<WideString>& list) {
  SplitTrimmed(text, u';', list);
}

void TTools::SplitBySpace(const WideString& text, std::vector<WideString>& list) { SplitTrimmed(text, u' ', list); }

void TTools::SplitByHash(const WideString& text, std::vector<WideString>& list) {
  size_t start = 0;
  for (size_t pos = text.find(u'#'); pos != WideString::npos; pos = text.find(u'#', start)) {
    list.emplace_back(text, start, pos - start);
    start = pos + 1;
  }
}

// ---------------------------------------------------------------- hex and digests

AnsiString TTools::BytesToHex(const void* data, int length) {
  if (length <= 0) return {};
  const unsigned char* b = static_cast<const unsigned char*>(data);
  AnsiString out(static_cast<size_t>(length) * 2, '\0');
  for (int i = 0; i < length; ++i) {
    out[2 * i] = kHexLower[b[i] >> 4];
    out[2 * i + 1] = kHexLower[b[i] & 15];
  }
  return out;
}

int TTools::HexToBytes(std::string_view hex, unsigned char* buffer) {
  const size_t n = hex.size() / 2;
  for (size_t i = 0; i < n; ++i)
    buffer[i] = static_cast<unsigned char>(HexValue(hex[2 * i]) << 4 | HexValue(hex[2 * i + 1]));
  buffer[n] = 0;
  return static_cast<int>(n);
}

AnsiString TTools::MD5Hex(std::string_view text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_Digest(text.data(), text.size(), digest, &len, EVP_md5(), nullptr) != 1) return {};
  return BytesToHex(digest, static_cast<int>(len));
}

// ---------------------------------------------------------------- gateway

void TTools::MakeRequestParam(std::string_view statement, AnsiString& param, AnsiString& chk) {
  const size_t nul = statement.find('\0');
  if (nul != std::string_view::npos) statement = statement.substr(0, nul);
  param.assign(statement.size() * 2, '\0');
  for (size_t i = 0; i < statement.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(statement[i]);
    param[2 * i] = kHexUpper[c >> 4];
    param[2 * i + 1] = kHexUpper[c & 15];
  }
  const AnsiString digest = MD5Hex(param);
  chk.clear();
  for (int p : kChkPositions) chk += digest[static_cast<size_t>(p)];
}

void TTools::ParseReplyRow(std::string_view line, std::vector<AnsiString>& fields) {
  // Fields already in the list are overwritten rather than rebuilt: a reply is parsed row by row
  // into the same list, and reusing the strings saves an allocation per field.
  size_t count = 0;
  auto next = [&]() -> AnsiString& { return count < fields.size() ? fields[count++] : (++count, fields.emplace_back()); };
  if (line == "-1" || (!line.empty() && line[0] == '<')) {
    fields.clear();
    return;
  }
  const char* p = line.data();
  const char* const end = p + line.size();
  while (p < end) {
    // A field starts outside quotes; every valid field begins with one.
    if (*p != '"') break;
    bool lineBreak = false;
    const char* q = FindQuote(line.data(), p + 1, end, lineBreak);
    if (q && (q + 1 == end || q[1] == ',')) {
      // The common field: no quote inside.
      AnsiString& field = next();
      field.assign(p + 1, static_cast<size_t>(q - p - 1));
      if (lineBreak) DecodeLineBreaks(field);
      if (q + 1 == end) break;
      p = q + 2;
      continue;
    }
    // Quotes inside the field: every quote toggles the inside state; a comma outside ends the field.
    const char* fieldEnd = end;
    for (const char* s = q ? q + 1 : end; s < end;) {
      while (s < end && *s != ',' && *s != '"') ++s;  // outside quotes
      if (s == end || *s == ',') {
        fieldEnd = s;
        break;
      }
      const void* close = std::memchr(s + 1, '"', static_cast<size_t>(end - s - 1));  // inside quotes
      if (!close) break;
      s = static_cast<const char*>(close) + 1;
    }
    if (fieldEnd - p < 2 || fieldEnd[-1] != '"') break;
    DecodeField(p + 1, fieldEnd - 1, next());
    if (fieldEnd == end) break;
    p = fieldEnd + 1;
  }
  fields.resize(count);
}

// ---------------------------------------------------------------- SQL and INI values

AnsiString TTools::EscapeSQL(std::string_view text) {
  // Quotes doubled, and the bytes that could end a literal on a server that reads backslash
  // escapes, or split a request's statement lines, escaped the way MySQL reads them.
  AnsiString out;
  out.reserve(text.size() + 8);
  for (char c : text) {
    switch (c) {
      case '\'': out += "''"; break;
      case '\\': out += "\\\\"; break;
      case '\0': out += "\\0"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      case '\x1a': out += "\\Z"; break;
      default: out += c;
    }
  }
  return out;
}

AnsiString TTools::ScrambleIniValue(std::string_view text) {
  const unsigned key = std::uniform_int_distribution<unsigned>(1, 255)(Random());
  text = text.substr(0, std::min<size_t>(text.size(), 63));
  AnsiString out;
  out.reserve(2 * text.size() + 2);
  auto put = [&](unsigned b) {
    out += kHexUpper[b >> 4];
    out += kHexUpper[b & 15];
  };
  put(key);
  for (char c : text) put((static_cast<unsigned char>(c) ^ key) & 0xFF);
  std::reverse(out.begin(), out.end());
  return out;
}

AnsiString TTools::UnscrambleIniValue(std::string_view text) {
  AnsiString s(text.substr(0, std::min<size_t>(text.size(), 128)));
  std::reverse(s.begin(), s.end());
  if (s.size() < 2) return {};
  const int key = HexValue(s[0]) << 4 | HexValue(s[1]);
  AnsiString out;
  for (size_t i = 2; i + 1 < s.size(); i += 2)
    out += static_cast<char>((HexValue(s[i]) << 4 | HexValue(s[i + 1])) ^ key);
  return out;
}
