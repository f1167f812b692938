/*
 * Lets SQLite stand in for a MySQL/MariaDB server. TranslateStatement rewrites one MySQL statement
 * into SQLite text and rejects some forms that MySQL refuses. CheckTableNameCase raises the
 * server's errors for table names and qualifiers whose letter case differs from what exists.
 * InstallMysqlDialect registers, on one connection, MySQL-like functions, checks used by the
 * schema, a LIKE, and the collation mysql_ci. The translation's output depends on that
 * registration: it adds COLLATE mysql_ci to every literal and turns INTERVAL units into an extra
 * argument of date_add and date_sub. The clock passed in is kept by pointer as function data, so
 * it must outlive the connection.
 */
#include "testbed/MysqlDialect.h"

#include <openssl/evp.h>
#include <sqlite3.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/vcl/Clock.h"
#include "platform/vcl/Strings.h"
#include "testbed/TimeZones.h"

namespace testbed {

namespace {

// Bytes at 0x80 and above count as word characters, so names in UTF-8 stay whole words.
bool IsWordChar(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$' ||
         c >= 0x80;
}

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Each byte becomes two upper-case hex digits, so the bytes "\0A" give 0041.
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
    // A quote inside the value is doubled, as SQLite reads it.
    if (c == '\'') out += '\'';
    out += c;
  }
  out += '\'';
}

// A MySQL string literal starting at in[i] (the opening quote); i ends behind the closing quote.
std::string ReadMysqlString(std::string_view in, size_t& i) {
  // The literal may open with ' or ", and only the same character closes it.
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
      // A doubled quote stands for one quote, so 'it''s' reads as it's.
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

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// ASCII comparison without case, made by OR-ing 0x20 into both bytes, which maps A–Z onto a–z.
bool EqualsWord(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t k = 0; k < a.size(); ++k)
    if ((a[k] | 0x20) != (b[k] | 0x20)) return false;
  return true;
}

// The next word at or after i (blanks skipped), or empty.
std::string_view NextWord(std::string_view in, size_t i) {
  while (i < in.size() && (in[i] == ' ' || in[i] == '\t' || in[i] == '\r' || in[i] == '\n')) ++i;
  size_t j = i;
  while (j < in.size() && IsWordChar(static_cast<unsigned char>(in[j]))) ++j;
  return in.substr(i, j - i);
}

size_t SkipBlanks(std::string_view in, size_t i) {
  while (i < in.size() && (in[i] == ' ' || in[i] == '\t' || in[i] == '\r' || in[i] == '\n')) ++i;
  return i;
}

// LIMIT n, -m: where the minus stands, else npos (i is behind LIMIT).
size_t NegativeRowCountAfterComma(std::string_view in, size_t i) {
  i = SkipBlanks(in, i);
  const size_t digits = i;
  while (i < in.size() && IsDigit(in[i])) ++i;
  if (i == digits) return std::string_view::npos;
  i = SkipBlanks(in, i);
  if (i >= in.size() || in[i] != ',') return std::string_view::npos;
  i = SkipBlanks(in, i + 1);
  return i < in.size() && in[i] == '-' ? i : std::string_view::npos;
}

bool IsIntervalUnit(std::string_view w) {
  for (const char* u : {"SECOND", "MINUTE", "HOUR", "DAY", "WEEK", "MONTH", "YEAR"})
    if (EqualsWord(w, u)) return true;
  return false;
}

// The text after near is cut to 80 characters.
std::string SyntaxError(std::string_view near, int line = 1) {
  return "You have an error in your SQL syntax; check the manual that corresponds to your MariaDB server "
         "version for the right syntax to use near '" +
         std::string(near.substr(0, 80)) + "' at line " + std::to_string(line);
}

// The parser's complaint about the statement from in[at] on, on the line it stands.
std::string SyntaxErrorAt(std::string_view in, size_t at) {
  // The line is one more than the count of newlines before at.
  int line = 1;
  for (size_t k = 0; k < at && k < in.size(); ++k) line += in[k] == '\n';
  return SyntaxError(in.substr(std::min(at, in.size())), line);
}

// A MySQL expression word that may follow IS [NOT].
bool IsTruthWord(std::string_view w) {
  for (const char* k : {"NULL", "TRUE", "FALSE", "UNKNOWN"})
    if (EqualsWord(w, k)) return true;
  return false;
}

// INSERT INTO t SET a=1, b=2 [ON DUPLICATE KEY UPDATE ...] as INSERT INTO t (a, b) VALUES (1, 2) ...;
// in (translated text) starts at the SET's list.
std::string InsertSetAsValues(std::string list) {
  // The ON CONFLICT part was already translated from ON DUPLICATE KEY UPDATE; it is cut off here
  // and put back after the VALUES list.
  std::string tail;
  if (size_t on = list.find(" ON CONFLICT DO UPDATE SET"); on != std::string::npos) {
    tail = list.substr(on);
    list.resize(on);
  }
  std::vector<std::string> names, values;
  // Each part splits at its first '='; a part with no '=' throws the server's syntax error.
  auto take = [&](std::string part) {
    size_t eq = part.find('=');
    if (eq == std::string::npos) throw DialectError(SyntaxError(part));
    names.push_back(part.substr(0, eq));
    values.push_back(part.substr(eq + 1));
  };
  int depth = 0;
  bool inQuote = false;
  size_t start = 0;
  for (size_t k = 0; k < list.size(); ++k) {
    const char c = list[k];
    // Literals were written in single quotes by AppendSqliteLiteral; a doubled quote toggles
    // twice, so the state stays correct.
    if (c == '\'') inQuote = !inQuote;
    if (inQuote) continue;
    if (c == '(') ++depth;
    if (c == ')') --depth;
    // Only commas outside quotes and parentheses split the list, so function arguments stay inside
    // one value.
    if (depth == 0 && c == ',') {
      take(list.substr(start, k - start));
      start = k + 1;
    }
  }
  take(list.substr(start));
  // The list " a=1, b=2" gives names " a" and " b" and values "1" and "2", so the output is " ( a,
  // b) VALUES (1,2)".
  std::string out = " (";
  for (size_t k = 0; k < names.size(); ++k) out += (k ? "," : "") + names[k];
  out += ") VALUES (";
  for (size_t k = 0; k < values.size(); ++k) out += (k ? "," : "") + values[k];
  return out + ")" + tail;
}

}  // namespace

std::string TranslateStatement(std::string_view in) {
  std::string out;
  out.reserve(in.size() + 16);
  size_t i = 0;
  int depth = 0;
  int intervalDepth = -1;     // inside DATE_ADD/DATE_SUB's INTERVAL, waiting for its unit
  bool onDuplicate = false;   // after ON DUPLICATE KEY UPDATE: VALUES(col) is the new row's value
  size_t insertSetAt = std::string::npos;  // where the list of INSERT ... SET starts in out
  // The first word and where the second one starts are needed to spot INSERT OR, which only SQLite
  // accepts.
  std::string_view firstWord = NextWord(in, 0);
  const size_t secondWordAt = SkipBlanks(in, SkipBlanks(in, 0) + firstWord.size());
  while (i < in.size()) {
    const char c = in[i];
    // Hex literal forms are looked for only at the start of a word, so a name ending in x is not
    // taken for one.
    const bool wordStart = i == 0 || !IsWordChar(static_cast<unsigned char>(in[i - 1]));
    if (c == '\'' || c == '"') {
      // Literals compare by the connection's collation, as MySQL's do.
      AppendSqliteLiteral(out, ReadMysqlString(in, i));
      // Every literal, whether first read with ' or ", comes out in single quotes followed by this
      // collation.
      out += " COLLATE mysql_ci";
    } else if (c == '(' || c == ')') {
      depth += c == '(' ? 1 : -1;
      out += c;
      ++i;
    } else if (c == '/' && (i + 1 >= in.size() || in[i + 1] != '*')) {
      // MySQL divides exactly (a decimal), SQLite's integers would not.
      out += "*1.0/";
      ++i;
    } else if (c == '`') {
      // The backquoted name is unescaped (`` is one backquote) and written in double quotes with
      // any " doubled, so `a"b` becomes "a""b".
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
      // x'..' is copied as written, because SQLite reads the same blob literal.
      size_t end = in.find('\'', i + 2);
      if (end == std::string_view::npos) throw DialectError("unterminated hex literal");
      out.append(in.substr(i, end + 1 - i));
      i = end + 1;
    } else if (c == '0' && wordStart && i + 2 < in.size() && (in[i + 1] == 'x' || in[i + 1] == 'X') &&
               IsHexDigit(in[i + 2])) {
      // 0x1F becomes X'1F', and an odd digit count gets a leading zero (0xABC becomes X'0ABC'); if
      // word characters follow the digits, the text is copied as it stands.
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
      // '#' comments are dropped, but the newline that ends them is kept.
      size_t end = in.find('\n', i);
      i = end == std::string_view::npos ? in.size() : end;
    } else if (c == '-' && i + 1 < in.size() && in[i + 1] == '-') {
      // Comments starting with -- and block comments are copied, since SQLite reads both forms; an
      // unclosed block runs to the end.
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
      std::string_view word = in.substr(i, j - i);
      // Words such as 12e3, and 12e followed by + or -, are numbers; any other word starting with
      // a digit and holding a non-digit, such as 25min or 1e5x, is quoted as a name.
      bool hasLetter = false;
      for (char w : word) hasLetter |= !IsDigit(w);
      // 12e3 and 12e+3 are numbers; 25min is a name.
      const size_t e = word.find_first_of("eE");
      bool exponent = e != std::string_view::npos && e > 0;
      for (size_t k = 0; exponent && k < word.size(); ++k)
        if (k != e && !IsDigit(word[k])) exponent = false;
      if (exponent && e + 1 == word.size()) exponent = j < in.size() && (in[j] == '+' || in[j] == '-');
      if (IsDigit(word[0]) && hasLetter && !exponent) {
        // A name that starts with digits (MySQL allows them): quoted for SQLite.
        out += '"';
        out.append(word);
        out += '"';
      } else if (EqualsWord(word, "LIMIT") && SkipBlanks(in, j) < in.size() && in[SkipBlanks(in, j)] == '-') {
        throw DialectError(SyntaxErrorAt(in, SkipBlanks(in, j)));
      } else if (EqualsWord(word, "LIMIT") && NegativeRowCountAfterComma(in, j) != std::string_view::npos) {
        throw DialectError(SyntaxErrorAt(in, NegativeRowCountAfterComma(in, j)));
      } else if (EqualsWord(word, "OFFSET") && SkipBlanks(in, j) < in.size() && in[SkipBlanks(in, j)] == '-') {
        throw DialectError(SyntaxErrorAt(in, SkipBlanks(in, j)));
      } else if (EqualsWord(word, "IS")) {
        // IS [NOT] takes NULL, TRUE, FALSE or UNKNOWN; SQLite's IS with a value is no MySQL.
        size_t k = SkipBlanks(in, j);
        // NOT is skipped together with its three letters before the truth word is checked.
        if (EqualsWord(NextWord(in, k), "NOT")) k = SkipBlanks(in, k + 3);
        if (!IsTruthWord(NextWord(in, k))) throw DialectError(SyntaxErrorAt(in, k));
        out.append(word);
      } else if (EqualsWord(word, "OR") && EqualsWord(firstWord, "INSERT") && i == secondWordAt) {
        throw DialectError(SyntaxErrorAt(in, i));  // INSERT OR REPLACE / OR IGNORE: SQLite's own
      } else if (EqualsWord(word, "RETURNING") && EqualsWord(firstWord, "UPDATE")) {
        throw DialectError(SyntaxErrorAt(in, i));
      } else if (EqualsWord(word, "IGNORE") && EqualsWord(firstWord, "INSERT")) {
        // IGNORE anywhere in an INSERT statement becomes OR IGNORE.
        out += "OR IGNORE";
      } else if (EqualsWord(word, "ON") && EqualsWord(NextWord(in, j), "DUPLICATE")) {
        // The offsets 9, 3 and 6 are the lengths of DUPLICATE, KEY and UPDATE; j then skips all
        // three words.
        size_t k = SkipBlanks(in, j) + 9;  // DUPLICATE
        if (!EqualsWord(NextWord(in, k), "KEY")) throw DialectError(SyntaxError(in.substr(i)));
        k = SkipBlanks(in, k) + 3;
        if (!EqualsWord(NextWord(in, k), "UPDATE")) throw DialectError(SyntaxError(in.substr(i)));
        k = SkipBlanks(in, k) + 6;
        out += "ON CONFLICT DO UPDATE SET";
        // From here on, VALUES(col) means the proposed row's column, and SET no longer starts the
        // list of an INSERT ... SET.
        onDuplicate = true;
        j = k;
      } else if (onDuplicate && EqualsWord(word, "VALUES") && SkipBlanks(in, j) < in.size() &&
                 in[SkipBlanks(in, j)] == '(') {
        // VALUES(col) becomes excluded.col, using the first word after the parenthesis and
        // continuing after the first ')'.
        size_t open = SkipBlanks(in, j);
        size_t close = in.find(')', open);
        if (close == std::string_view::npos) throw DialectError(SyntaxError(in.substr(i)));
        out += "excluded.";
        out.append(NextWord(in, open + 1));
        j = close + 1;
      } else if (EqualsWord(word, "SET") && EqualsWord(firstWord, "INSERT") && insertSetAt == std::string::npos &&
                 !onDuplicate) {
        // The SET word is not written; its position marks where the list to rebuild begins.
        insertSetAt = out.size();
      } else if (EqualsWord(word, "FROM") && EqualsWord(NextWord(in, j), "DUAL")) {
        j = SkipBlanks(in, j) + 4;  // MySQL's table of no rows to name: SQLite selects without FROM
      } else if (EqualsWord(word, "SEPARATOR")) {
        out += ',';  // GROUP_CONCAT(x SEPARATOR s): SQLite's second argument
      } else if (EqualsWord(word, "INTERVAL")) {
        // The INTERVAL word is dropped, and the parenthesis depth is remembered so the unit at
        // that depth becomes a quoted argument; DATE_ADD(d, INTERVAL 3 DAY) becomes DATE_ADD(d,  3
        // ,'DAY').
        intervalDepth = depth;
      } else if (EqualsWord(word, "DIV")) {
        // No *1.0 is added here, so DIV stays integer division when both sides are integers.
        out += '/';
      } else if (intervalDepth == depth && IsIntervalUnit(word)) {
        out += ",'";
        out.append(word);
        out += '\'';
        intervalDepth = -1;
      } else {
        out.append(word);
      }
      i = j;
    } else {
      out += c;
      ++i;
    }
  }
  // The list can only be rebuilt once the whole statement is translated, because its end is known
  // only then.
  if (insertSetAt != std::string::npos) {
    std::string head = out.substr(0, insertSetAt);
    out = head + InsertSetAsValues(out.substr(insertSetAt));
  }
  return out;
}

namespace {

// Words that end a table's mention in FROM's list or a JOIN: what follows them is no alias.
bool EndsTableMention(std::string_view w) {
  for (const char* k : {"WHERE", "GROUP", "ORDER", "LIMIT", "HAVING", "ON", "USING", "SET", "VALUES", "UNION",
                        "JOIN", "LEFT", "RIGHT", "INNER", "OUTER", "CROSS", "NATURAL", "STRAIGHT_JOIN", "SELECT",
                        "FOR", "LOCK", "WINDOW", "PARTITION", "USE", "IGNORE", "FORCE", "INTO", "FROM", "RETURNING"})
    if (EqualsWord(w, k)) return true;
  return false;
}

// The clause a column reference stands in, as the server names it in "Unknown column".
const char* ClauseOf(std::string_view keyword) {
  if (EqualsWord(keyword, "SELECT")) return "SELECT";
  if (EqualsWord(keyword, "WHERE")) return "WHERE";
  if (EqualsWord(keyword, "ON")) return "ON";
  if (EqualsWord(keyword, "ORDER")) return "ORDER BY";
  if (EqualsWord(keyword, "GROUP")) return "GROUP BY";
  if (EqualsWord(keyword, "HAVING")) return "HAVING";
  if (EqualsWord(keyword, "SET")) return "SET";
  return nullptr;
}

}  // namespace

// The first pass collects the tables and aliases the statement names, and throws the missing-table
// error when a named table matches one of tables only without case. The second pass checks every
// qualifier before a dot against those names. Names not in tables at all pass here and are left
// for the later steps to report.
void CheckTableNameCase(std::string_view in, const std::vector<std::string>& tables, std::string_view dbName) {
  bool tablePosition = false;  // the next name names a table
  bool aliasPosition = false;  // the next name may be the alias of the table just named
  bool fromList = false;       // inside FROM's list: a comma brings the next table
  std::vector<std::string_view> named;  // the statement's tables and aliases, as written
  size_t i = 0;
  while (i < in.size()) {
    const char c = in[i];
    if (c == '\'' || c == '"') {
      // A literal also ends any pending table or alias position.
      ReadMysqlString(in, i);
      tablePosition = aliasPosition = false;
      continue;
    }
    if (c == '#' || (c == '-' && i + 1 < in.size() && in[i + 1] == '-')) {
      size_t end = in.find('\n', i);
      i = end == std::string_view::npos ? in.size() : end;
      continue;
    }
    std::string_view name;
    bool quoted = false;
    if (c == '`') {
      size_t end = in.find('`', i + 1);
      // An unclosed backquote ends the check without error.
      if (end == std::string_view::npos) return;  // the translation reports it
      name = in.substr(i + 1, end - i - 1);
      i = end + 1;
      quoted = true;
    } else if (IsWordChar(static_cast<unsigned char>(c))) {
      size_t j = i;
      while (j < in.size() && IsWordChar(static_cast<unsigned char>(in[j]))) ++j;
      name = in.substr(i, j - i);
      i = j;
      bool keyword = false;
      // After these words the next name is a table, such as in INSERT INTO t or UPDATE t.
      for (const char* k : {"FROM", "JOIN", "INTO", "UPDATE", "TABLE"})
        if (EqualsWord(name, k)) keyword = true;
      if (keyword) {
        tablePosition = true;
        aliasPosition = false;
        // Only FROM opens a list where a comma brings another table; JOIN and the others name one
        // table.
        fromList = EqualsWord(name, "FROM");
        continue;
      }
      // A clause word ends the FROM list, so a comma in the WHERE part brings no table.
      for (const char* k : {"WHERE", "GROUP", "ORDER", "LIMIT", "HAVING", "ON", "USING", "SET", "VALUES", "UNION"})
        if (EqualsWord(name, k)) fromList = false;
    } else {
      if (c == ',' && fromList) tablePosition = true;
      if (c == '(' || c == ')') fromList = false;
      // Any character that is not a blank, commas and parentheses included, ends the place where
      // an alias could stand.
      if (c != ' ' && c != '\t' && c != '\r' && c != '\n') aliasPosition = false;
      ++i;
      continue;
    }
    if (tablePosition) {
      tablePosition = false;
      // The search stops at the first exact match; a name that equals a known table only without
      // case raises the server's missing-table error.
      for (const std::string& t : tables) {
        if (t == name) break;
        if (EqualsWord(t, name))
          throw DialectError("Table '" + std::string(dbName) + "." + std::string(name) + "' doesn't exist");
      }
      named.push_back(name);
      // A name followed by '.' is a database qualifier, so no alias can follow it.
      aliasPosition = i >= in.size() || in[i] != '.';
    } else if (aliasPosition) {
      // AS is passed over and the alias position is kept, so t AS x records x.
      if (!quoted && EqualsWord(name, "AS")) continue;
      aliasPosition = false;
      // A quoted name is always taken as an alias; a bare one only when it is not a word that ends
      // the table mention.
      if (quoted || !EndsTableMention(name)) named.push_back(name);
    }
  }
  // A qualifier names a table or alias by its own letter case, as the server on Linux tells them.
  const char* clause = "SELECT";
  for (i = 0; i < in.size();) {
    const char c = in[i];
    if (c == '\'' || c == '"') {
      ReadMysqlString(in, i);
      continue;
    }
    if (c == '#' || (c == '-' && i + 1 < in.size() && in[i + 1] == '-')) {
      size_t end = in.find('\n', i);
      i = end == std::string_view::npos ? in.size() : end;
      continue;
    }
    const size_t at = i;
    std::string_view name;
    if (c == '`') {
      size_t end = in.find('`', i + 1);
      if (end == std::string_view::npos) return;
      name = in.substr(i + 1, end - i - 1);
      i = end + 1;
    } else if (IsWordChar(static_cast<unsigned char>(c)) && (i == 0 || in[i - 1] != '.')) {
      size_t j = i;
      while (j < in.size() && IsWordChar(static_cast<unsigned char>(in[j]))) ++j;
      name = in.substr(i, j - i);
      i = j;
      if (const char* named = ClauseOf(name)) clause = named;
      if (IsDigit(name[0])) continue;  // a number such as 1.5
    } else {
      ++i;
      continue;
    }
    // Only a name followed by a dot and then a word or backquote is a qualifier.
    if (i >= in.size() || in[i] != '.' || i + 1 >= in.size() ||
        !(IsWordChar(static_cast<unsigned char>(in[i + 1])) || in[i + 1] == '`'))
      continue;
    bool exact = false, other = false;
    for (std::string_view n : named) {
      exact |= n == name;
      other |= EqualsWord(n, name);
    }
    // The qualifier passes when it is written exactly as a table or alias, or matches none at all;
    // with FROM Users u WHERE U.id = 1 it throws Unknown column 'U.id' in 'WHERE'.
    if (exact || !other) continue;
    size_t end = i + 1;
    if (in[end] == '`') {
      end = in.find('`', end + 1);
      end = end == std::string_view::npos ? in.size() : end + 1;
    } else {
      while (end < in.size() && IsWordChar(static_cast<unsigned char>(in[end]))) ++end;
    }
    // Backquotes are dropped from the column text in the message.
    std::string column;
    for (char k : in.substr(at, end - at))
      if (k != '`') column += k;
    throw DialectError("Unknown column '" + column + "' in '" + clause + "'");
  }
}

int64_t DialectClock::Now() const {
  if (pinned >= 0) return pinned;
  int64_t ms = vcl::GetClock().WallMs();
  // Milliseconds are floored to seconds, so -1500 ms gives -2 and 1500 ms gives 1.
  return ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
}

namespace {

bool IsDigitChar(char c) { return c >= '0' && c <= '9'; }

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
  // Text that is not valid UTF-8 is changed byte by byte through the ANSI routines.
  return upper ? vcl::AnsiUpperCase(s) : vcl::AnsiLowerCase(s);
}

std::string_view ValueText(sqlite3_value* v) {
  const char* p = reinterpret_cast<const char*>(sqlite3_value_text(v));
  // The length is read after sqlite3_value_text, so it counts the bytes of the text form; a null
  // pointer gives an empty view.
  return p ? std::string_view(p, static_cast<size_t>(sqlite3_value_bytes(v))) : std::string_view();
}

const DialectClock& ClockOf(sqlite3_context* ctx) {
  // The user data is the DialectClock pointer registered in InstallMysqlDialect.
  return *static_cast<const DialectClock*>(sqlite3_user_data(ctx));
}

void ResultText(sqlite3_context* ctx, const std::string& s) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes, since s is usually a temporary.
  sqlite3_result_text(ctx, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
}

void FnNow(sqlite3_context* ctx, int, sqlite3_value**) { ResultText(ctx, FormatDateTime(ClockOf(ctx).Now())); }

void FnUnixTimestamp(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  // With no argument it returns the clock's current seconds; with one, an unparsable text gives
  // NULL and a time before the epoch gives 0.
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
  // A negative count of seconds gives NULL rather than a date.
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
  // The first argument is read as if it were UTC, taken to real UTC through the source zone, then
  // shifted by the target zone's offset at that instant; an unknown zone gives NULL.
  int64_t utc = from->ToUtc(local);
  ResultText(ctx, FormatDateTime(utc + to->OffsetAt(utc)));
}

void FnMd5(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return sqlite3_result_null(ctx);
  const void* p = sqlite3_value_blob(argv[0]);
  size_t n = static_cast<size_t>(sqlite3_value_bytes(argv[0]));
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  // The value is read as raw bytes; empty input gives a null pointer, so an empty buffer is passed
  // instead. The result is 32 lower-case hex digits.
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

void FnRepeat(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL)
    return sqlite3_result_null(ctx);
  std::string_view part = ValueText(argv[0]);
  int64_t n = sqlite3_value_int64(argv[1]);
  std::string out;
  // Output grows only until it reaches 16 MiB (16 << 20 bytes); a count of zero or below gives an
  // empty string.
  for (int64_t k = 0; k < n && out.size() < (16u << 20); ++k) out.append(part);
  ResultText(ctx, out);
}

void FnConcat(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  std::string out;
  for (int k = 0; k < argc; ++k) {
    // Any NULL argument makes the whole result NULL.
    if (sqlite3_value_type(argv[k]) == SQLITE_NULL) return sqlite3_result_null(ctx);
    out.append(ValueText(argv[k]));
  }
  ResultText(ctx, out);
}

void FnIf(sqlite3_context* ctx, int, sqlite3_value** argv) {
  // The condition is true when it is not NULL and its numeric value is nonzero, so the text 'abc'
  // or '0' picks the third argument.
  const bool yes = sqlite3_value_type(argv[0]) != SQLITE_NULL && sqlite3_value_double(argv[0]) != 0;
  sqlite3_result_value(ctx, argv[yes ? 1 : 2]);
}

// A date or date-time value as seconds (as if UTC); false for NULL or a text that is none.
bool DateArg(sqlite3_value* v, int64_t& t) {
  return sqlite3_value_type(v) != SQLITE_NULL && ParseDateTime(ValueText(v), t);
}

void FnDateDiff(sqlite3_context* ctx, int, sqlite3_value** argv) {
  int64_t a, b;
  if (!DateArg(argv[0], a) || !DateArg(argv[1], b)) return sqlite3_result_null(ctx);
  // Days are floored, so -1 second falls on day -1; a = 3*86400 + 5 and b = 86399 give 3.
  auto day = [](int64_t t) { return t >= 0 ? t / 86400 : -((-t + 86399) / 86400); };
  sqlite3_result_int64(ctx, day(a) - day(b));
}

void FnCurDate(sqlite3_context* ctx, int, sqlite3_value**) {
  // The first ten characters of the formatted date-time, which is the date part.
  ResultText(ctx, FormatDateTime(ClockOf(ctx).Now()).substr(0, 10));
}

// DATE_ADD / DATE_SUB (d, n, unit): the translation hands INTERVAL n UNIT over as n, 'UNIT'.
template <int Sign>
void FnDateShift(sqlite3_context* ctx, int, sqlite3_value** argv) {
  int64_t t;
  if (!DateArg(argv[0], t) || sqlite3_value_type(argv[1]) == SQLITE_NULL) return sqlite3_result_null(ctx);
  // A ten-character input is a date alone and stays a date for units of a day or more.
  const bool dateOnly = ValueText(argv[0]).size() == 10;
  const int64_t n = Sign * sqlite3_value_int64(argv[1]);
  std::string unit = vcl::LowerCaseAscii(std::string(ValueText(argv[2])));
  if (unit == "second") t += n;
  else if (unit == "minute") t += n * 60;
  else if (unit == "hour") t += n * 3600;
  else if (unit == "day") t += n * 86400;
  else if (unit == "week") t += n * 7 * 86400;
  else if (unit == "month" || unit == "year") {
    std::string f = FormatDateTime(t);
    int64_t y = std::stoll(f.substr(0, 4)), m = std::stoll(f.substr(5, 2)) - 1, d = std::stoll(f.substr(8, 2));
    m += unit == "month" ? n : n * 12;
    y += m >= 0 ? m / 12 : -((-m + 11) / 12);
    m = ((m % 12) + 12) % 12;
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    int64_t last = kDays[m] + (m == 1 && ((y % 4 == 0 && y % 100 != 0) || y % 400 == 0));
    // MySQL keeps the day, or the month's last when it has fewer.
    t = DaysFromCivil(y, static_cast<unsigned>(m + 1), static_cast<unsigned>(std::min(d, last))) * 86400 +
        ((t % 86400) + 86400) % 86400;
  } else {
    // Any other unit makes the statement fail with an SQL error.
    return sqlite3_result_error(ctx, "unknown INTERVAL unit", -1);
  }
  std::string out = FormatDateTime(t);
  ResultText(ctx, dateOnly && unit != "second" && unit != "minute" && unit != "hour" ? out.substr(0, 10) : out);
}

void FnValidDateTime(sqlite3_context* ctx, int, sqlite3_value** argv) {
  int64_t t;
  sqlite3_result_int(ctx, DateArg(argv[0], t) ? 1 : 0);
}

// The schema's checks of INT and BIGINT columns (value, database, table, column, bits): what the
// server refuses in strict mode (the row is always named as the first: single-row statements).
void FnIntColumn(sqlite3_context* ctx, int, sqlite3_value** argv) {
  const int type = sqlite3_value_type(argv[0]);
  const std::string column(ValueText(argv[3]));
  const int64_t bits = sqlite3_value_int64(argv[4]);
  const double high = bits == 32 ? 2147483647.0 : 9223372036854775807.0;
  bool inRange = true;
  if (type == SQLITE_INTEGER) {
    const int64_t v = sqlite3_value_int64(argv[0]);
    inRange = bits != 32 || (v >= INT32_MIN && v <= INT32_MAX);
  } else if (type == SQLITE_FLOAT) {
    const double v = sqlite3_value_double(argv[0]);
    inRange = v >= -high - 1.5 && v < high + 0.5;
  } else if (type != SQLITE_NULL) {
    const std::string message = "Incorrect integer value: '" + std::string(ValueText(argv[0])) + "' for column `" +
                                std::string(ValueText(argv[1])) + "`.`" + std::string(ValueText(argv[2])) + "`.`" +
                                column + "` at row 1";
    return sqlite3_result_error(ctx, message.c_str(), -1);
  }
  if (!inRange)
    return sqlite3_result_error(ctx, ("Out of range value for column '" + column + "' at row 1").c_str(), -1);
  sqlite3_result_int(ctx, 1);
}

// A double as DECIMAL(p,s) stores it: rounded half away from zero at s decimals, from its
// shortest decimal text (13.9985 is 13.99849999... in binary, and MySQL stores 13.999).
double DecimalRound(double v, int scale) {
  char buf[400];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::fixed);
  if (ec != std::errc() || scale < 0) return v;
  std::string text(buf, end);
  size_t dot = text.find('.');
  if (dot == std::string::npos) return v;
  std::string digits = text.substr(0, dot) + text.substr(dot + 1);
  const size_t keep = dot + static_cast<size_t>(scale);
  if (digits.size() <= keep) return v;
  const bool up = digits[keep] >= '5';
  digits.resize(keep);
  if (up) {
    size_t k = keep;
    while (k > 0 && digits[k - 1] == '9') digits[--k] = '0';
    if (k == 0) {
      digits.insert(0, "1");
      ++dot;
    } else {
      ++digits[k - 1];
    }
  }
  const double rounded = std::strtod((digits.substr(0, dot) + "." + digits.substr(dot)).c_str(), nullptr);
  return v < 0 ? -rounded : rounded;
}

void FnDecimalRound(sqlite3_context* ctx, int, sqlite3_value** argv) {
  const int type = sqlite3_value_type(argv[0]);
  // Integers, text and NULL are returned as they came; only floats are rounded.
  if (type != SQLITE_FLOAT) return sqlite3_result_value(ctx, argv[0]);
  sqlite3_result_double(ctx, DecimalRound(sqlite3_value_double(argv[0]), static_cast<int>(sqlite3_value_int64(argv[1]))));
}

// The schema's check of a DECIMAL(p,s) column (value, database, table, column, p, s): a number
// whose rounded value has at most p - s digits before the point.
void FnDecimalColumn(sqlite3_context* ctx, int, sqlite3_value** argv) {
  const int type = sqlite3_value_type(argv[0]);
  const std::string column(ValueText(argv[3]));
  if (type == SQLITE_NULL) return sqlite3_result_int(ctx, 1);
  if (type != SQLITE_INTEGER && type != SQLITE_FLOAT) {
    const std::string message = "Incorrect decimal value: '" + std::string(ValueText(argv[0])) + "' for column `" +
                                std::string(ValueText(argv[1])) + "`.`" + std::string(ValueText(argv[2])) + "`.`" +
                                column + "` at row 1";
    return sqlite3_result_error(ctx, message.c_str(), -1);
  }
  const int precision = static_cast<int>(sqlite3_value_int64(argv[4]));
  const int scale = static_cast<int>(sqlite3_value_int64(argv[5]));
  const double v = DecimalRound(sqlite3_value_double(argv[0]), scale);
  if (!(std::fabs(v) < std::pow(10.0, precision - scale)))
    return sqlite3_result_error(ctx, ("Out of range value for column '" + column + "' at row 1").c_str(), -1);
  sqlite3_result_int(ctx, 1);
}

// The schema's check of a VARCHAR(n) column (value, column, n): n characters at most.
void FnVarcharColumn(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) != SQLITE_NULL) {
    const std::string_view text = ValueText(argv[0]);
    // The length counts units of the wide form when the text is valid UTF-8, and bytes otherwise.
    const size_t length = IsValidUtf8(text) ? vcl::Utf8ToWide(text).size() : text.size();
    if (length > static_cast<size_t>(sqlite3_value_int64(argv[2]))) {
      const std::string message = "Data too long for column '" + std::string(ValueText(argv[1])) + "' at row 1";
      return sqlite3_result_error(ctx, message.c_str(), -1);
    }
  }
  sqlite3_result_int(ctx, 1);
}

// Functions SQLite has and MySQL does not: refused as MySQL refuses them.
void FnMissing(sqlite3_context* ctx, int, sqlite3_value**) {
  // The function's own name comes from the user data it was registered with.
  const char* name = static_cast<const char*>(sqlite3_user_data(ctx));
  sqlite3_result_error(ctx, (std::string("FUNCTION ") + name + " does not exist").c_str(), -1);
}

// LIKE as MySQL's: by the collation (case and accents do not count, trailing blanks do), '\\'
// escapes unless ESCAPE names another character.
bool LikeMatch(const std::u16string& s, size_t si, const std::u16string& p, size_t pi, char16_t esc) {
  while (pi < p.size()) {
    char16_t c = p[pi];
    if (c == u'%') {
      while (pi < p.size() && p[pi] == u'%') ++pi;
      if (pi == p.size()) return true;
      for (size_t k = si; k <= s.size(); ++k)
        if (LikeMatch(s, k, p, pi, esc)) return true;
      return false;
    }
    if (si >= s.size()) return false;
    if (c == u'_') {
      ++si;
      ++pi;
      continue;
    }
    if (c == esc && pi + 1 < p.size()) c = p[++pi];
    if (s[si] != c) return false;
    ++si;
    ++pi;
  }
  return si == s.size();
}

std::u16string FoldKeepingBlanks(std::string_view s);

// The arguments come in SQLite's order, pattern first; both sides are folded but keep their
// trailing blanks, which therefore count.
void FnLike(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  // like(pattern, text[, escape])
  for (int k = 0; k < argc; ++k)
    if (sqlite3_value_type(argv[k]) == SQLITE_NULL) return sqlite3_result_null(ctx);
  char16_t esc = u'\\';
  if (argc == 3) {
    std::u16string e = FoldKeepingBlanks(ValueText(argv[2]));
    // The escape must fold to exactly one unit, or the statement fails.
    if (e.size() != 1) return sqlite3_result_error(ctx, "Incorrect arguments to ESCAPE", -1);
    esc = e[0];
  }
  std::u16string pattern = FoldKeepingBlanks(ValueText(argv[0]));
  std::u16string text = FoldKeepingBlanks(ValueText(argv[1]));
  sqlite3_result_int(ctx, LikeMatch(text, 0, pattern, 0, esc) ? 1 : 0);
}

bool LooksLikeDate(std::string_view s) {
  // A quick shape check (10 to 26 characters, a leading digit, dashes at positions 4 and 7) before
  // the full parse is tried.
  return s.size() >= 10 && s.size() <= 26 && IsDigitChar(s[0]) && s[4] == '-' && s[7] == '-';
}

// When both sides are dates and both parse, they compare as seconds; otherwise both are folded
// without trailing spaces and compared unit by unit, so "abc " equals "ABC".
int CompareCi(void*, int n1, const void* p1, int n2, const void* p2) {
  // A date against a date compares as MySQL compares DATETIME values: "10:00" is "10:00:00".
  std::string_view d1(static_cast<const char*>(p1), static_cast<size_t>(n1));
  std::string_view d2(static_cast<const char*>(p2), static_cast<size_t>(n2));
  if (LooksLikeDate(d1) && LooksLikeDate(d2)) {
    int64_t t1, t2;
    if (ParseDateTime(d1, t1) && ParseDateTime(d2, t2)) return t1 < t2 ? -1 : (t1 == t2 ? 0 : 1);
  }
  std::u16string a = FoldForComparison(std::string_view(static_cast<const char*>(p1), static_cast<size_t>(n1)));
  std::u16string b = FoldForComparison(std::string_view(static_cast<const char*>(p2), static_cast<size_t>(n2)));
  return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
}

}  // namespace

namespace {

std::u16string FoldKeepingBlanks(std::string_view s) {
  // Base letters of U+00C0..U+017F as utf8_general_ci weighs them; '.' keeps the letter itself.
  static constexpr char kBase[] =
      "AAAAAA.CEEEEIIII" "DNOOOOO.OUUUUY.s" "aaaaaa.ceeeeiiii" "dnooooo.ouuuuy.y"
      "aaaaaaccccccccdd" "ddeeeeeeeeeegggg" "gggghhhhiiiiiiii" "ii..jjkk.lllllll"
      "lllnnnnnn...oooo" "oo..rrrrrrssssss" "ssttttttuuuuuuuu" "uuuuwwyyyzzzzzzs";
  // The table holds one character for each code point from U+00C0 to U+017F, plus the terminating
  // NUL.
  static_assert(sizeof(kBase) == 0x180 - 0xC0 + 1);
  // The whole text is lower-cased first; bytes that are not valid UTF-8 are read as ANSI.
  WideString w = vcl::WideLowerCase(IsValidUtf8(s) ? vcl::Utf8ToWide(s) : vcl::AnsiToWide(s));
  for (char16_t& c : w) {
    // OR-ing 0x20 gives the lower-case form of the base letter from the table.
    if (c >= 0xC0 && c < 0x180 && kBase[c - 0xC0] != '.') c = static_cast<char16_t>(kBase[c - 0xC0] | 0x20);
  }
  return w;
}

}  // namespace

std::u16string FoldForComparison(std::string_view s) {
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return FoldKeepingBlanks(s);
}

void InstallMysqlDialect(sqlite3* db, const DialectClock* clock) {
  // SQLite takes the user data as void*; the functions only read it, through ClockOf, as const.
  void* data = const_cast<DialectClock*>(clock);
  const int text = SQLITE_UTF8;
  // Clock readers get only the text flag because their result changes between calls; every other
  // function is marked deterministic.
  const int pure = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
  struct Fn {
    const char* name;
    int args;
    int flags;
    void (*fn)(sqlite3_context*, int, sqlite3_value**);
  };
  // A name with two argument counts is two separate registrations. concat takes any number of
  // arguments. Registering like replaces what SQLite's LIKE operator calls.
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
      {"repeat", 2, pure, FnRepeat},
      {"concat", -1, pure, FnConcat},
      {"if", 3, pure, FnIf},
      {"datediff", 2, pure, FnDateDiff},
      {"curdate", 0, text, FnCurDate},
      {"current_date", 0, text, FnCurDate},
      {"date_add", 3, pure, FnDateShift<1>},
      {"date_sub", 3, pure, FnDateShift<-1>},
      {"mysql_valid_datetime", 1, pure, FnValidDateTime},
      {"mysql_int_column", 5, pure, FnIntColumn},
      {"mysql_varchar_column", 3, pure, FnVarcharColumn},
      {"mysql_decimal_column", 6, pure, FnDecimalColumn},
      {"mysql_decimal_round", 2, pure, FnDecimalRound},
      {"like", 2, pure, FnLike},
      {"like", 3, pure, FnLike},
  };
  // A failed registration throws and names the function; the ones registered before it stay on the
  // connection.
  for (const Fn& f : fns)
    if (sqlite3_create_function_v2(db, f.name, f.args, f.flags, data, f.fn, nullptr, nullptr, nullptr) != SQLITE_OK)
      throw std::runtime_error(std::string("cannot register ") + f.name);
  static const char* const kMissing[] = {"zeroblob", "quote", "typeof", "randomblob", "printf", "julianday",
                                        "strftime", "datetime", "total", "iif", "last_insert_rowid", "changes",
                                        "total_changes", "sqlite_version", "unicode", "glob", "likelihood",
                                        "likely", "unlikely"};
  // Each name is covered for 0 to 3 arguments, so such calls get MySQL's does-not-exist error
  // instead of SQLite's function; these return codes are not checked.
  for (const char* name : kMissing)
    for (int args = 0; args <= 3; ++args)
      sqlite3_create_function_v2(db, name, args, text, const_cast<char*>(name), FnMissing, nullptr, nullptr, nullptr);
  // Every literal that TranslateStatement writes names this collation, so it must exist before
  // translated statements run.
  if (sqlite3_create_collation_v2(db, "mysql_ci", SQLITE_UTF8, nullptr, CompareCi, nullptr) != SQLITE_OK)
    throw std::runtime_error("cannot register mysql_ci");
}

}  // namespace testbed
