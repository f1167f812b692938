#pragma once
// One of the service's SQLite databases, opened with the MySQL dialect installed. Requests are
// served one at a time per database (Lock), which keeps each request's transaction whole.
#include <sqlite3.h>

#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>

#include "testbed/MysqlDialect.h"

namespace testbed {

struct SqliteError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class Database {
 public:
  // Opens (creating when missing) the file; created is set when the file did not exist.
  Database(std::string name, const std::filesystem::path& file);
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  const std::string& Name() const { return name_; }
  const std::filesystem::path& File() const { return file_; }
  bool Created() const { return created_; }
  sqlite3* Handle() { return db_; }
  std::unique_lock<std::mutex> Lock() { return std::unique_lock<std::mutex>(mu_); }
  DialectClock& Clock() { return clock_; }

  // Runs SQLite text (several statements) as it is; throws SqliteError.
  void ExecNative(std::string_view sql);

 private:
  std::string name_;
  std::filesystem::path file_;
  bool created_ = false;
  sqlite3* db_ = nullptr;
  std::mutex mu_;
  DialectClock clock_;
};

// A prepared statement that finalises itself.
class Statement {
 public:
  Statement(sqlite3* db, std::string_view sql);
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  sqlite3_stmt* get() { return stmt_; }
  Statement& Bind(int index, int64_t v);
  Statement& Bind(int index, std::string_view text);
  Statement& BindBlob(int index, std::string_view bytes);
  Statement& BindNull(int index);
  // Steps to the end; throws on error. Resets for the next use.
  void Run();
  // One step: true while there is a row.
  bool Step();

 private:
  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
};

}  // namespace testbed
