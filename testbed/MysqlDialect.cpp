#include "testbed/MysqlDialect.h"

#include <openssl/evp.h>
#include <sqlite3.h>

#include <cstring>

#include "platform/vcl/Clock.h"
#include "platform/vcl/Strings.h"
#include "testbed/TimeZones.h"

namespace testbed {

namespace {

bool IsWordChar(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$' ||
         c >= 0x80;
}

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

void AppendHex(std::string& out, std::string_view bytes) {
  static const char digits[] = "0123456789ABCDEF";
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
}

// The value as a SQLite literal. SQLite reads any byte but NUL inside quotes; a value with a NUL
// goes in as a blob cast to text, which keeps every byte.
void AppendSqliteLiteral(std::string& out, std::string_view value) {
  if (value.find('\0') != std::string_view::npos) {
    out += "CAST(X'";
    AppendHex(out, value);
    out += "' AS TEXT)";
    return;
  }
  out += '\'';
  for (char c : value) {
    if (c == '\'') out += '\'';
    out += c;
  }
  out += '\'';
}

// A MySQL string literal starting at in[i] (the opening quote); i ends behind the closing quote.
std::string ReadMysqlString(std::string_view in, size_t& i) {
  const char quote = in[i++];
  std::string value;
  for (;;) {
    if (i >= in.size()) throw DialectError("unterminated string literal");
    char c = in[i];
    if (c == '\\') {
      if (i + 1 >= in.size()) throw DialectError("unterminated string literal");
      char e = in[i + 1];
      i += 2;
      switch (e) {
        case '0': value += '\0'; break;
        case 'b': value += '\b'; break;
        case 'n': value += '\n'; break;
        case 'r': value += '\r'; break;
        case 't': value += '\t'; break;
        case 'Z': value += '\x1a'; break;
        case '%': value += "\\%"; break;  // kept for LIKE, as MySQL does
        case '_': value += "\\_"; break;
        default: value += e; break;       // \\ \' \" and any other character stand for themselves
      }
      continue;
    }
    if (c == quote) {
      if (i + 1 < in.size() && in[i + 1] == quote) {
        value += quote;
        i += 2;
        continue;
      }
      ++i;
      return value;
    }
    value += c;
    ++i;
  }
}

}  // namespace

std::string TranslateStatement(std::string_view in) {
  std::string out;
  out.reserve(in.size() + 16);
  size_t i = 0;
  while (i < in.size()) {
    const char c = in[i];
    const bool wordStart = i == 0 || !IsWordChar(static_cast<unsigned char>(in[i - 1]));
    if (c == '\'' || c == '"') {
      AppendSqliteLiteral(out, ReadMysqlString(in, i));
    } else if (c == '`') {
      size_t j = i + 1;
      std::string name;
      for (;;) {
        if (j >= in.size()) throw DialectError("unterminated quoted name");
        if (in[j] == '`') {
          if (j + 1 < in.size() && in[j + 1] == '`') {
            name += '`';
            j += 2;
            continue;
          }
          break;
        }
        name += in[j++];
      }
      out += '"';
      for (char n : name) {
        if (n == '"') out += '"';
        out += n;
      }
      out += '"';
      i = j + 1;
    } else if ((c == 'x' || c == 'X') && wordStart && i + 1 < in.size() && in[i + 1] == '\'') {
      size_t end = in.find('\'', i + 2);
      if (end == std::string_view::npos) throw DialectError("unterminated hex literal");
      out.append(in.substr(i, end + 1 - i));
      i = end + 1;
    } else if (c == '0' && wordStart && i + 2 < in.size() && (in[i + 1] == 'x' || in[i + 1] == 'X') &&
               IsHexDigit(in[i + 2])) {
      size_t j = i + 2;
      while (j < in.size() && IsHexDigit(in[j])) ++j;
      if (j < in.size() && IsWordChar(static_cast<unsigned char>(in[j]))) {
        out.append(in.substr(i, j - i));  // not a hex number after all: leave it to SQLite
      } else {
        std::string_view digits = in.substr(i + 2, j - i - 2);
        out += "X'";
        if (digits.size() % 2) out += '0';
        out.append(digits);
        out += '\'';
      }
      i = j;
    } else if (c == '#') {
      size_t end = in.find('\n', i);
      i = end == std::string_view::npos ? in.size() : end;
    } else if (c == '-' && i + 1 < in.size() && in[i + 1] == '-') {
      size_t end = in.find('\n', i);
      end = end == std::string_view::npos ? in.size() : end;
      out.append(in.substr(i, end - i));
      i = end;
    } else if (c == '/' && i + 1 < in.size() && in[i + 1] == '*') {
      size_t end = in.find("*/", i + 2);
      end = end == std::string_view::npos ? in.size() : end + 2;
      out.append(in.substr(i, end - i));
      i = end;
    } else if (IsWordChar(static_cast<unsigned char>(c))) {
      size_t j = i;
      while (j < in.size() && IsWordChar(static_cast<unsigned char>(in[j]))) ++j;
      out.append(in.substr(i, j - i));
      i = j;
    } else {
      out += c;
      ++i;
    }
  }
  return out;
}

int64_t DialectClock::Now() const {
  if (pinned >= 0) return pinned;
  int64_t ms = vcl::GetClock().WallMs();
  return ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
}

namespace {

bool IsValidUtf8(std::string_view s) {
  for (unsigned char c : s)
    if (c >= 0x80) return vcl::WideToUtf8(vcl::Utf8ToWide(s)) == s;
  return true;
}

std::string ChangeCase(std::string_view s, bool upper) {
  if (IsValidUtf8(s)) {
    WideString w = vcl::Utf8ToWide(s);
    return vcl::WideToUtf8(upper ? vcl::WideUpperCase(w) : vcl::WideLowerCase(w));
  }
  return upper ? vcl::AnsiUpperCase(s) : vcl::AnsiLowerCase(s);
}

std::string_view ValueText(sqlite3_value* v) {
  const char* p = reinterpret_cast<const char*>(sqlite3_value_text(v));
  return p ? std::string_view(p, static_cast<size_t>(sqlite3_value_bytes(v))) : std::string_view();
}

const DialectClock& ClockOf(sqlite3_context* ctx) {
  return *static_cast<const DialectClock*>(sqlite3_user_data(ctx));
}

void ResultText(sqlite3_context* ctx, const std::string& s) {
  sqlite3_result_text(ctx, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
}

void FnNow(sqlite3_context* ctx, int, sqlite3_value**) { ResultText(ctx, FormatDateTime(ClockOf(ctx).Now())); }

void FnUnixTimestamp(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (argc == 0) {
    sqlite3_result_int64(ctx, ClockOf(ctx).Now());
    return;
  }
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return sqlite3_result_null(ctx);
  int64_t t;
  if (!ParseDateTime(ValueText(argv[0]), t)) return sqlite3_result_null(ctx);
  sqlite3_result_int64(ctx, t < 0 ? 0 : t);  // MySQL gives 0 before the epoch
}

void FnFromUnixtime(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return sqlite3_result_null(ctx);
  int64_t t = sqlite3_value_int64(argv[0]);
  if (t < 0) return sqlite3_result_null(ctx);
  ResultText(ctx, FormatDateTime(t));
}

void FnConvertTz(sqlite3_context* ctx, int, sqlite3_value** argv) {
  for (int k = 0; k < 3; ++k)
    if (sqlite3_value_type(argv[k]) == SQLITE_NULL) return sqlite3_result_null(ctx);
  int64_t local;
  if (!ParseDateTime(ValueText(argv[0]), local)) return sqlite3_result_null(ctx);
  auto from = TimeZone::Find(ValueText(argv[1]));
  auto to = TimeZone::Find(ValueText(argv[2]));
  if (!from || !to) return sqlite3_result_null(ctx);
  int64_t utc = from->ToUtc(local);
  ResultText(ctx, FormatDateTime(utc + to->OffsetAt(utc)));
}

void FnMd5(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return sqlite3_result_null(ctx);
  const void* p = sqlite3_value_blob(argv[0]);
  size_t n = static_cast<size_t>(sqlite3_value_bytes(argv[0]));
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(p ? p : "", n, digest, &len, EVP_md5(), nullptr);
  static const char hex[] = "0123456789abcdef";
  std::string out;
  for (unsigned int k = 0; k < len; ++k) {
    out += hex[digest[k] >> 4];
    out += hex[digest[k] & 15];
  }
  ResultText(ctx, out);
}

template <bool Upper>
void FnCase(sqlite3_context* ctx, int, sqlite3_value** argv) {
  int type = sqlite3_value_type(argv[0]);
  if (type == SQLITE_NULL) return sqlite3_result_null(ctx);
  if (type == SQLITE_BLOB) return sqlite3_result_value(ctx, argv[0]);  // binary strings have no case
  ResultText(ctx, ChangeCase(ValueText(argv[0]), Upper));
}

int CompareCi(void*, int n1, const void* p1, int n2, const void* p2) {
  std::u16string a = FoldForComparison(std::string_view(static_cast<const char*>(p1), static_cast<size_t>(n1)));
  std::u16string b = FoldForComparison(std::string_view(static_cast<const char*>(p2), static_cast<size_t>(n2)));
  return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
}

}  // namespace

std::u16string FoldForComparison(std::string_view s) {
  // Base letters of U+00C0..U+017F as utf8_general_ci weighs them; '.' keeps the letter itself.
  static constexpr char kBase[] =
      "AAAAAA.CEEEEIIII" "DNOOOOO.OUUUUY.s" "aaaaaa.ceeeeiiii" "dnooooo.ouuuuy.y"
      "aaaaaaccccccccdd" "ddeeeeeeeeeegggg" "gggghhhhiiiiiiii" "ii..jjkk.lllllll"
      "lllnnnnnn...oooo" "oo..rrrrrrssssss" "ssttttttuuuuuuuu" "uuuuwwyyyzzzzzzs";
  static_assert(sizeof(kBase) == 0x180 - 0xC0 + 1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  WideString w = vcl::WideLowerCase(IsValidUtf8(s) ? vcl::Utf8ToWide(s) : vcl::AnsiToWide(s));
  for (char16_t& c : w) {
    if (c >= 0xC0 && c < 0x180 && kBase[c - 0xC0] != '.') c = static_cast<char16_t>(kBase[c - 0xC0] | 0x20);
  }
  return w;
}

void InstallMysqlDialect(sqlite3* db, const DialectClock* clock) {
  void* data = const_cast<DialectClock*>(clock);
  const int text = SQLITE_UTF8;
  const int pure = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
  struct Fn {
    const char* name;
    int args;
    int flags;
    void (*fn)(sqlite3_context*, int, sqlite3_value**);
  };
  const Fn fns[] = {
      {"now", 0, text, FnNow},
      {"utc_timestamp", 0, text, FnNow},
      {"unix_timestamp", 0, text, FnUnixTimestamp},
      {"unix_timestamp", 1, pure, FnUnixTimestamp},
      {"from_unixtime", 1, pure, FnFromUnixtime},
      {"convert_tz", 3, pure, FnConvertTz},
      {"md5", 1, pure, FnMd5},
      {"lower", 1, pure, FnCase<false>},
      {"upper", 1, pure, FnCase<true>},
  };
  for (const Fn& f : fns)
    if (sqlite3_create_function_v2(db, f.name, f.args, f.flags, data, f.fn, nullptr, nullptr, nullptr) != SQLITE_OK)
      throw std::runtime_error(std::string("cannot register ") + f.name);
  if (sqlite3_create_collation_v2(db, "mysql_ci", SQLITE_UTF8, nullptr, CompareCi, nullptr) != SQLITE_OK)
    throw std::runtime_error("cannot register mysql_ci");
}

}  // namespace testbed
