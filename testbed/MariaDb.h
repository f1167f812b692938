#pragma once
// The MariaDB backend: a server of the testbed's own (mariadb-install-db, then mariadbd on a
// socket in its folder, no network port), and the service's databases on it.
#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "testbed/Database.h"

typedef struct st_mysql MYSQL;

namespace testbed {

class MariaDbServer {
 public:
  // Makes the data folder under folder when it has none, and starts the server there. When
  // templateDir is set, a data folder made there once (with the time zone tables) is copied in
  // instead of made anew. Throws std::runtime_error with the reason when it cannot start.
  MariaDbServer(const std::filesystem::path& folder, const std::filesystem::path& templateDir = {});
  ~MariaDbServer();  // stops the server
  MariaDbServer(const MariaDbServer&) = delete;
  MariaDbServer& operator=(const MariaDbServer&) = delete;

  const std::filesystem::path& Socket() const { return socket_; }
  // A new connection as root, in UTF-8 (utf8mb4), with the session time zone UTC.
  MYSQL* Connect(const std::string& database = {}) const;

  // The server the tests of one process share: started on first use in a folder of its own
  // (beside the template named by ZORV_TESTBED_MARIADB_TEMPLATE and copied from it when that is
  // set, in /tmp otherwise), stopped and removed when the process ends.
  static std::shared_ptr<MariaDbServer> Shared();
  // A database name not used before on the shared server.
  static std::string UniqueDatabasePrefix();

 private:
  void Stop() noexcept;

  std::filesystem::path folder_, socket_;
  pid_t pid_ = -1;
};

class MariaDbDatabase : public Database {
 public:
  // Connects to the database dbName (the service's name) held as physical on server, creating
  // it (with the service's collation) when missing.
  MariaDbDatabase(std::string name, std::shared_ptr<MariaDbServer> server, std::string physical,
                  const std::string& collation);
  ~MariaDbDatabase() override;

  Backend Kind() const override { return Backend::MariaDb; }
  void ExecNative(std::string_view sql) override;
  void Begin() override;
  void Commit() override;
  void Rollback() noexcept override;
  void Run(std::string_view mysql, const RowSink* sink, int64_t& changes) override;
  void Query(std::string_view sql, const std::vector<SqlValue>& params, const RowSink* sink) override;

  // Removes the database from the server.
  void Drop();

 private:
  void Send(std::string_view sql, const RowSink* sink, int64_t* changes);  // after the pending rows
  void SendNow(std::string_view sql, const RowSink* sink, int64_t* changes);
  void Flush();

  std::shared_ptr<MariaDbServer> server_;
  std::string physical_;
  MYSQL* conn_ = nullptr;
  bool inTransaction_ = false;
  std::string pendingHead_, pendingRows_;  // inserts of Query not sent yet
};

}  // namespace testbed
