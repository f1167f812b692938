#pragma once
// One of the service's two databases, on one of two backends: a SQLite file with the MySQL
// dialect installed (the default), or a database on a private MariaDB server. Requests are served
// one at a time per database (Lock), which keeps each request's transaction whole.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "testbed/MysqlDialect.h"

struct sqlite3;

namespace testbed {

struct DatabaseError : std::runtime_error {
  using std::runtime_error::runtime_error;
};
using SqliteError = DatabaseError;

enum class Backend { Sqlite, MariaDb };

// A bound value of a parameterised statement.
struct SqlValue {
  enum class Kind { Null, Int, Text, Blob };
  Kind kind = Kind::Null;
  int64_t i = 0;
  std::string s;
  SqlValue() = default;
  SqlValue(int64_t v) : kind(Kind::Int), i(v) {}
  SqlValue(int v) : kind(Kind::Int), i(v) {}
  SqlValue(std::string_view v) : kind(Kind::Text), s(v) {}
  SqlValue(const char* v) : kind(Kind::Text), s(v) {}
  SqlValue(const std::string& v) : kind(Kind::Text), s(v) {}
  static SqlValue Blob(std::string_view bytes) {
    SqlValue v;
    v.kind = Kind::Blob;
    v.s = bytes;
    return v;
  }
};

// One field of a result row: its bytes, or null.
struct Cell {
  bool null = true;
  std::string_view bytes;
};
using RowSink = std::function<void(const std::vector<Cell>&)>;

// True when s holds only blanks, line ends and semicolons: no statement.
bool IsBlank(std::string_view s);
// The value of a hexadecimal digit in either case; -1 for any other character.
int HexValue(char c);

class Database {
 public:
  virtual ~Database() = default;
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  const std::string& Name() const { return name_; }
  // True when the database did not exist before it was opened.
  bool Created() const { return created_; }
  std::unique_lock<std::mutex> Lock() { return std::unique_lock<std::mutex>(mu_); }
  DialectClock& Clock() { return clock_; }
  virtual Backend Kind() const = 0;

  // Runs text in the backend's own dialect (several statements); throws DatabaseError.
  virtual void ExecNative(std::string_view sql) = 0;
  // One transaction; on MariaDB the session's time is the clock's for its length.
  virtual void Begin() = 0;
  virtual void Commit() = 0;
  virtual void Rollback() noexcept = 0;
  // One statement as the client writes it (MySQL's dialect). Rows go to sink when given; the
  // rows a write changed are added to changes. Throws on error.
  virtual void Run(std::string_view mysql, const RowSink* sink, int64_t& changes) = 0;
  // A statement of the service's own with '?' placeholders, in the dialect both backends share.
  virtual void Query(std::string_view sql, const std::vector<SqlValue>& params, const RowSink* sink = nullptr) = 0;

 protected:
  Database(std::string name) : name_(std::move(name)) {}
  std::string name_;
  bool created_ = false;
  std::mutex mu_;
  DialectClock clock_;
};

// The SQLite backend: one file.
class SqliteDatabase : public Database {
 public:
  // Opens (creating when missing) the file.
  SqliteDatabase(std::string name, const std::filesystem::path& file);
  ~SqliteDatabase() override;

  Backend Kind() const override { return Backend::Sqlite; }
  const std::filesystem::path& File() const { return file_; }
  sqlite3* Handle() { return db_; }
  void ExecNative(std::string_view sql) override;
  void Begin() override;
  void Commit() override;
  void Rollback() noexcept override;
  void Run(std::string_view mysql, const RowSink* sink, int64_t& changes) override;
  void Query(std::string_view sql, const std::vector<SqlValue>& params, const RowSink* sink) override;

 private:
  struct Cache;
  static void CountChange(void* self, sqlite3* db, int op, const char*, const char*, long long, long long);
  int64_t changed_ = 0;
  std::vector<std::string> tables_;  // as created, for MySQL's letter-case rule
  bool tablesKnown_ = false;
  bool upsertCountsTwice_ = false;
  std::filesystem::path file_;
  sqlite3* db_ = nullptr;
  std::unique_ptr<Cache> cache_;
};

}  // namespace testbed
