#pragma once
// MySQL's dialect, as the client writes its statements, made into SQLite's. This is the one place
// that knows the difference: the literal and name syntax (TranslateStatement) and the functions
// and text comparison that MySQL has and SQLite lacks or does otherwise (InstallMysqlDialect).
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;

namespace testbed {

struct DialectError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// One MySQL statement as SQLite text: string literals in '...' or "..." (doubled quotes and
// backslash escapes read as MySQL reads them) become SQLite literals of the same bytes; `names`
// become "names"; 0x.. numbers become X'..' blobs; '#' comments are dropped. Throws DialectError
// on an unterminated literal or name.
std::string TranslateStatement(std::string_view mysql);

// MySQL on Linux tells table names and aliases by their letter case, SQLite does not: a table
// named in another case than its own (after FROM, JOIN, INTO, UPDATE, TABLE or in FROM's list),
// or a qualifier naming one of the statement's tables or aliases in another case, throws
// DialectError with the server's message.
void CheckTableNameCase(std::string_view mysql, const std::vector<std::string>& tables, std::string_view dbName);

// The gateway's time: the Unix second that now() and its kin report. Pinned for the length of
// one request (as MySQL keeps now() for one statement); read from the process clock otherwise.
struct DialectClock {
  int64_t pinned = -1;
  int64_t Now() const;
};

// Registers on db: now(), utc_timestamp(), unix_timestamp() with and without argument,
// from_unixtime(), convert_tz(), md5(), lower(), upper(), and the collation "mysql_ci", which
// compares as MySQL's default utf8_general_ci: letter case, accents (a letter counts as its base
// letter) and trailing blanks do not count. Texts are UTF-8 when
// they are valid UTF-8 and Windows-1250 bytes otherwise; results keep the argument's encoding.
// The gateway's session time zone is UTC. clock must outlive db.
void InstallMysqlDialect(sqlite3* db, const DialectClock* clock);

// Text folded for comparison by mysql_ci (exposed for tests of the collation's rule).
std::u16string FoldForComparison(std::string_view text);

}  // namespace testbed
