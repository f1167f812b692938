/*
 * Implements the SQLite backend of Database: a file opened with the MySQL dialect installed and a
 * pre-update hook that counts changed rows the way MySQL does. Run takes one client statement in
 * MySQL's dialect. It checks table-name case against a lazily read table list, translates the
 * statement, prepares it afresh and steps it with MySQL-style number text. Query takes the
 * service's own parameterised SQL and keeps its prepared statements in a cache keyed by text. Both
 * pass rows through StepRows, whose cells view buffers that change at the next row, so a sink must
 * copy what it keeps.
 */
#include "testbed/Database.h"

// The library is built with the pre-update hook; the header declares it only on request.
#define SQLITE_ENABLE_PREUPDATE_HOOK 1
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <strings.h>

#include <cstring>
#include <map>

namespace testbed {

namespace {


// Normally the cell views SQLite's own column buffer. When realText is given, floats and numbers
// in a DECIMAL-declared column are formatted into *realText instead, and the cell views that
// string. Example: 3 in a DECIMAL(10,2) column gives "3.00", and a REAL 0.5 in an undeclared
// column gives "0.5000".
Cell ColumnCell(sqlite3_stmt* st, int col, std::string* realText) {
  Cell cell;
  const int type = sqlite3_column_type(st, col);
  if (type == SQLITE_NULL) return cell;
  cell.null = false;
  // A DECIMAL(p,s) column answers with its s decimals, as MySQL's do.
  const char* declared = realText && (type == SQLITE_FLOAT || type == SQLITE_INTEGER) ? sqlite3_column_decltype(st, col)
                                                                                      : nullptr;
  int scale = -1;
  if (declared && strncasecmp(declared, "DECIMAL(", 8) == 0) {
    const char* comma = std::strchr(declared, ',');
    // "DECIMAL(10)" has no comma and gets scale 0, so it prints with no decimals.
    scale = comma ? std::atoi(comma + 1) : 0;
  }
  if (realText && (type == SQLITE_FLOAT || scale >= 0)) {
    // Reals come from exact division, which MySQL answers with four more decimals.
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", scale >= 0 ? scale : 4, sqlite3_column_double(st, col));
    *realText = buf;
    cell.bytes = *realText;
    return cell;
  }
  // Non-blob values are read as text, so an integer arrives as its decimal digits. The length is
  // asked for after the pointer, the order SQLite needs for the byte count to match the text form.
  const void* p = type == SQLITE_BLOB ? sqlite3_column_blob(st, col) : sqlite3_column_text(st, col);
  // A zero-length blob can give a null pointer; the cell then stays empty but non-null.
  if (p) cell.bytes = std::string_view(static_cast<const char*>(p), static_cast<size_t>(sqlite3_column_bytes(st, col)));
  return cell;
}

// Steps to the end even without a sink, so a write finishes. One row vector and one reals vector
// are reused for every row.
void StepRows(sqlite3* db, sqlite3_stmt* st, const RowSink* sink, bool mysqlReals) {
  const int cols = sqlite3_column_count(st);
  std::vector<Cell> row(static_cast<size_t>(cols));
  std::vector<std::string> reals(static_cast<size_t>(cols));
  int rc;
  while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    if (!sink) continue;
    for (int c = 0; c < cols; ++c)
      row[static_cast<size_t>(c)] = ColumnCell(st, c, mysqlReals ? &reals[static_cast<size_t>(c)] : nullptr);
    (*sink)(row);
  }
  // Any end other than DONE, such as a constraint failure part-way, throws with the connection's
  // message.
  if (rc != SQLITE_DONE) throw DatabaseError(sqlite3_errmsg(db));
}

}  // namespace

// An empty string counts as blank.
bool IsBlank(std::string_view s) {
  for (char c : s)
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n' && c != ';') return false;
  return true;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Owns the prepared statements, keyed by exact SQL text. std::less<> lets Query look them up by
// string_view without building a string.
struct SqliteDatabase::Cache {
  std::map<std::string, sqlite3_stmt*, std::less<>> statements;
  ~Cache() {
    for (auto& [sql, st] : statements) sqlite3_finalize(st);
  }
};

SqliteDatabase::SqliteDatabase(std::string name, const std::filesystem::path& file)
    : Database(std::move(name)), file_(file), cache_(std::make_unique<Cache>()) {
  // Read before opening, because opening with CREATE makes the file.
  created_ = !std::filesystem::exists(file);
  // NOMUTEX turns off SQLite's own locking of this connection, so it must never be used by two
  // threads at once.
  if (sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                      nullptr) != SQLITE_OK) {
    // When allocation fails the handle can be null. Otherwise it holds the message and must still
    // be closed.
    std::string msg = db_ ? sqlite3_errmsg(db_) : "out of memory";
    sqlite3_close(db_);
    throw DatabaseError("cannot open " + file.string() + ": " + msg);
  }
  sqlite3_extended_result_codes(db_, 1);
  InstallMysqlDialect(db_, &clock_);
  // The hook gets this object as its context, so CountChange can add to changed_ for whichever
  // statement is running.
  sqlite3_preupdate_hook(db_, &SqliteDatabase::CountChange, this);
  // A fixture's data: speed over durability.
  ExecNative("PRAGMA journal_mode=WAL; PRAGMA synchronous=OFF; PRAGMA foreign_keys=OFF;");
}

SqliteDatabase::~SqliteDatabase() {
  // The cached statements are finalized before the handle is closed.
  cache_.reset();
  sqlite3_close_v2(db_);
}

// MySQL counts the rows a write changed: an UPDATE that leaves a row as it was does not count it,
// and an insert that turns into an update counts twice. Writes of triggers do not count.
void SqliteDatabase::CountChange(void* self, sqlite3* db, int op, const char*, const char*, long long,
                                 long long) {
  // Example: UPDATE setting a new value in 2 of 3 rows adds 2, and SET a=a adds 0. In an upsert
  // statement, a conflicting insert that changes the row adds 2, while a plain insert adds 1.
  auto* d = static_cast<SqliteDatabase*>(self);
  if (sqlite3_preupdate_depth(db) != 0) return;
  if (op != SQLITE_UPDATE) {
    d->changed_ += 1;
    return;
  }
  // Compares old and new values column by column. The first differing column counts the row, and a
  // row with no differing column adds nothing.
  const int n = sqlite3_preupdate_count(db);
  for (int k = 0; k < n; ++k) {
    sqlite3_value *a = nullptr, *b = nullptr;
    sqlite3_preupdate_old(db, k, &a);
    sqlite3_preupdate_new(db, k, &b);
    // A column whose old or new value can't be read counts as unchanged.
    if (!a || !b) continue;
    const int ta = sqlite3_value_type(a), tb = sqlite3_value_type(b);
    bool same = ta == tb;
    if (same && ta != SQLITE_NULL) {
      const int na = sqlite3_value_bytes(a), nb = sqlite3_value_bytes(b);
      // A differing type already marks a change, so 1 and '1' differ. The zero-length test keeps
      // memcmp away from null pointers.
      same = na == nb && (na == 0 || std::memcmp(sqlite3_value_blob(a), sqlite3_value_blob(b), static_cast<size_t>(na)) == 0);
    }
    if (!same) {
      d->changed_ += d->upsertCountsTwice_ ? 2 : 1;
      return;
    }
  }
}

void SqliteDatabase::ExecNative(std::string_view sql) {
  // Copied so the text ends in a NUL for sqlite3_exec, which runs every statement in it.
  std::string s(sql);
  char* err = nullptr;
  if (sqlite3_exec(db_, s.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
    std::string msg = err ? err : sqlite3_errmsg(db_);
    sqlite3_free(err);
    throw DatabaseError(msg);
  }
}

// IMMEDIATE takes the write lock at BEGIN, so a later write in the transaction can't fail for want
// of it.
void SqliteDatabase::Begin() { ExecNative("BEGIN IMMEDIATE"); }
void SqliteDatabase::Commit() { ExecNative("COMMIT"); }
void SqliteDatabase::Rollback() noexcept {
  // Rolls back only when a transaction is open, so it is harmless after a failed BEGIN. Its result
  // is ignored to keep it noexcept.
  if (!sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
}

void SqliteDatabase::Run(std::string_view mysql, const RowSink* sink, int64_t& changes) {
  if (!tablesKnown_) {
    tables_.clear();
    RowSink add = [&](const std::vector<Cell>& row) { tables_.emplace_back(row[0].bytes); };
    // Goes through Query, so this lookup's statement is cached too.
    Query("SELECT name FROM sqlite_master WHERE type='table'", {}, &add);
    tablesKnown_ = true;
  }
  CheckTableNameCase(mysql, tables_, name_);
  const std::string sql = TranslateStatement(mysql);
  // A statement that may make or drop a table has the list read anew.
  const size_t first = sql.find_first_not_of(" \t\r\n");
  // Checked on the translated text; the list is then read again before the next Run.
  for (const char* ddl : {"CREATE", "DROP", "ALTER", "RENAME"})
    if (first != std::string::npos && strncasecmp(sql.c_str() + first, ddl, std::strlen(ddl)) == 0) tablesKnown_ = false;
  sqlite3_stmt* st = nullptr;
  const char* tail = nullptr;
  if (sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &st, &tail) != SQLITE_OK)
    throw DatabaseError(sqlite3_errmsg(db_));
  struct Finalizer {
    sqlite3_stmt* s;
    ~Finalizer() { sqlite3_finalize(s); }
  } fin{st};
  // A second statement in the text leaves a non-blank tail, which is rejected.
  if (tail && !IsBlank(std::string_view(tail, static_cast<size_t>(sql.data() + sql.size() - tail))))
    throw DatabaseError("one statement per line");
  // A text that is only a comment prepares to no statement and does nothing.
  if (!st) return;  // nothing but a comment
  // changed_ is reset here, so it counts only this statement.
  changed_ = 0;
  upsertCountsTwice_ = sql.find("ON CONFLICT DO UPDATE") != std::string::npos;
  StepRows(db_, st, sink, true);
  // Read-only statements add nothing to changes.
  if (!sqlite3_stmt_readonly(st)) changes += changed_;
}

// Parameters bind to positions 1..n. TRANSIENT makes SQLite copy the bytes, so params may go away
// after binding.
void SqliteDatabase::Query(std::string_view sql, const std::vector<SqlValue>& params, const RowSink* sink) {
  auto it = cache_->statements.find(sql);
  if (it == cache_->statements.end()) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &st, nullptr) != SQLITE_OK || !st)
      throw DatabaseError(std::string(sqlite3_errmsg(db_)) + " in: " + std::string(sql));
    it = cache_->statements.emplace(std::string(sql), st).first;
  }
  sqlite3_stmt* st = it->second;
  for (size_t k = 0; k < params.size(); ++k) {
    const SqlValue& v = params[k];
    const int index = static_cast<int>(k + 1);
    switch (v.kind) {
      case SqlValue::Kind::Null: sqlite3_bind_null(st, index); break;
      case SqlValue::Kind::Int: sqlite3_bind_int64(st, index, v.i); break;
      case SqlValue::Kind::Text:
        sqlite3_bind_text(st, index, v.s.data(), static_cast<int>(v.s.size()), SQLITE_TRANSIENT);
        break;
      case SqlValue::Kind::Blob:
        sqlite3_bind_blob(st, index, v.s.data(), static_cast<int>(v.s.size()), SQLITE_TRANSIENT);
        break;
    }
  }
  struct Resetter {
    sqlite3_stmt* s;
    ~Resetter() {
      sqlite3_reset(s);
      sqlite3_clear_bindings(s);
    }
  } reset{st};
  // mysqlReals is false here: the service's own statements get SQLite's native number text.
  StepRows(db_, st, sink, false);
}

}  // namespace testbed
