/*
 * Runs a private MariaDB server as a child process and serves Database over it. MariaDbServer
 * makes or copies a data folder and starts mariadbd on a Unix socket with networking off. A
 * template copied from is built once under a file lock, time zones included. It then waits until a
 * client can connect, and Shared keeps one such server per process. MariaDbDatabase holds one
 * connection to one physical database, creating it when missing, and sends each call as query
 * text. Inside a transaction, Query gathers consecutive inserts with the same head into one
 * multi-row insert, which is sent before any other statement.
 */
#include "testbed/MariaDb.h"

#include <fcntl.h>
#include <mysql.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

namespace testbed {

namespace {

namespace fs = std::filesystem;

// Sockets live in a sockaddr_un path of 108 bytes.
constexpr size_t kMaxSocketPath = 100;

// Small data files and no durability: the server holds fixtures.
const std::vector<std::string>& ServerTuning() {
  // Built once on first use and shared by every server start.
  static const std::vector<std::string> args = {
      "--innodb-log-file-size=4M", "--innodb-buffer-pool-size=32M", "--innodb-flush-log-at-trx-commit=0",
      // Tables in the system table space and no syncing: a test's database is made in a blink.
      "--innodb-file-per-table=0", "--innodb-flush-method=nosync",
      "--skip-log-bin", "--character-set-server=utf8mb4", "--collation-server=utf8mb4_general_ci",
      "--default-time-zone=+00:00", "--skip-name-resolve"};
  return args;
}

std::vector<std::string> AsUserArgs() {
  // mariadbd refuses to run as root unless told so.
  if (geteuid() != 0) return {};
  return {"--user=root"};
}

// Forks and execs args[0], looked up on PATH, with stdout and stderr appended to log and stdin
// from /dev/null. The caller must reap the returned pid; the child exits 127 when exec fails.
pid_t Spawn(const std::vector<std::string>& args, const fs::path& log) {
  std::vector<char*> argv;
  // execvp takes char* pointers; the strings stay alive in args until exec.
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t parent = getpid();
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("cannot start " + args[0]);
  if (pid == 0) {
    // The server goes with the process that started it, even when that one is killed.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // If the parent died between fork and prctl, no death signal would ever come, so the child
    // ends at once.
    if (getppid() != parent) _exit(127);
    int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (fd >= 0) {
      dup2(fd, 1);
      dup2(fd, 2);
      close(fd);
    }
    int null = open("/dev/null", O_RDONLY);
    if (null >= 0) dup2(null, 0);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  return pid;
}

// The last 1500 bytes by default; a missing file gives an empty string.
std::string Tail(const fs::path& file, size_t bytes = 1500) {
  std::ifstream f(file, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  std::string s = ss.str();
  return s.size() > bytes ? s.substr(s.size() - bytes) : s;
}

// Retries the wait when a signal interrupts it. A child ended by a signal gives -1.
int RunToEnd(const std::vector<std::string>& args, const fs::path& log) {
  pid_t pid = Spawn(args, log);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void InstallDataFolder(const fs::path& data, const fs::path& log) {
  std::vector<std::string> args = {"mariadb-install-db", "--no-defaults", "--datadir=" + data.string(),
                                   "--auth-root-authentication-method=normal", "--skip-test-db",
                                   "--skip-name-resolve", "--innodb-log-file-size=4M"};
  for (const auto& a : AsUserArgs()) args.push_back(a);
  int rc = RunToEnd(args, log);
  if (rc != 0)
    throw std::runtime_error("mariadb-install-db failed (" + std::to_string(rc) + "; is mariadb-server installed?): " +
                             Tail(log));
}

// Server output goes to mariadbd.out and its error log to mariadbd.err, which WaitReady quotes on
// failure.
pid_t StartServer(const fs::path& folder, const fs::path& socket) {
  if (socket.string().size() > kMaxSocketPath)
    throw std::runtime_error("the MariaDB socket path is too long: " + socket.string());
  std::vector<std::string> args = {"mariadbd", "--no-defaults", "--datadir=" + (folder / "data").string(),
                                   "--socket=" + socket.string(), "--skip-networking",
                                   "--pid-file=" + (folder / "mariadbd.pid").string(),
                                   "--log-error=" + (folder / "mariadbd.err").string(),
                                   "--tmpdir=" + folder.string()};
  for (const auto& a : ServerTuning()) args.push_back(a);
  for (const auto& a : AsUserArgs()) args.push_back(a);
  return Spawn(args, folder / "mariadbd.out");
}

// Connects as root with an empty password over the socket and sets the session zone to UTC,
// matching the server's default. On failure it returns null with the message in *error; the caller
// closes a returned connection.
MYSQL* ConnectTo(const fs::path& socket, const std::string& database, unsigned long flags, std::string* error) {
  MYSQL* c = mysql_init(nullptr);
  if (!c) throw std::runtime_error("out of memory");
  mysql_options(c, MYSQL_SET_CHARSET_NAME, "utf8mb4");
  if (!mysql_real_connect(c, nullptr, "root", "", database.empty() ? nullptr : database.c_str(), 0,
                          socket.c_str(), flags)) {
    if (error) *error = mysql_error(c);
    mysql_close(c);
    return nullptr;
  }
  if (mysql_query(c, "SET time_zone='+00:00'") != 0) {
    if (error) *error = mysql_error(c);
    mysql_close(c);
    return nullptr;
  }
  return c;
}

// Polls every 20 ms for up to 120 s; the socket file alone isn't enough, a connect must succeed.
// An exited child throws with its error log. On timeout the child is killed and reaped, and the
// last connect error is reported.
void WaitReady(pid_t pid, const fs::path& folder, const fs::path& socket) {
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  std::string error;
  for (;;) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid)
      throw std::runtime_error("mariadbd ended at start: " + Tail(folder / "mariadbd.err"));
    if (fs::exists(socket)) {
      if (MYSQL* c = ConnectTo(socket, {}, 0, &error)) {
        mysql_close(c);
        return;
      }
    }
    if (std::chrono::steady_clock::now() > end) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      throw std::runtime_error("mariadbd did not answer: " + error + " " + Tail(folder / "mariadbd.err"));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// SIGTERM, then up to 3000 polls of 10 ms (30 s), then SIGKILL; the child is always reaped. A pid
// of 0 or less does nothing, so stopping twice is harmless.
void StopServer(pid_t pid) noexcept {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  int status = 0;
  for (int k = 0; k < 3000; ++k) {
    if (waitpid(pid, &status, WNOHANG) == pid) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
}

// Named time zones for convert_tz and the session zone: the system's zone files as tables.
void LoadTimeZones(const fs::path& socket, const fs::path& log) {
  // Reads all of the tool's output into memory; its error output is discarded.
  FILE* p = popen("mariadb-tzinfo-to-sql /usr/share/zoneinfo 2>/dev/null", "r");
  if (!p) throw std::runtime_error("cannot run mariadb-tzinfo-to-sql");
  std::string sql;
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) sql.append(buf, n);
  pclose(p);
  std::string error;
  // The output is many statements in one text, hence multi-statements. The zone tables live in the
  // "mysql" database.
  MYSQL* c = ConnectTo(socket, "mysql", CLIENT_MULTI_STATEMENTS, &error);
  if (!c) throw std::runtime_error("cannot connect to load time zones: " + error);
  int rc = mysql_real_query(c, sql.data(), sql.size());
  // Each result is drained in turn. mysql_next_result gives 0 for more, -1 at the end and a
  // positive value on error.
  while (rc == 0) {
    if (MYSQL_RES* r = mysql_store_result(c)) mysql_free_result(r);
    rc = mysql_next_result(c);
  }
  std::string failure = rc > 0 ? mysql_error(c) : "";
  mysql_close(c);
  if (!failure.empty()) {
    std::ofstream(log, std::ios::app) << "time zones: " << failure << "\n";
    throw std::runtime_error("cannot load the time zone tables: " + failure);
  }
}

// A data folder with its time zones, made once in dir (under a lock) and kept for later copies.
void EnsureTemplate(const fs::path& dir) {
  fs::create_directories(dir);
  int lock = open((dir / "lock").c_str(), O_RDWR | O_CREAT, 0644);
  if (lock < 0) throw std::runtime_error("cannot lock " + dir.string());
  // The lock serialises processes sharing dir. Closing the descriptor on any exit releases it.
  flock(lock, LOCK_EX);
  struct Unlock {
    int fd;
    ~Unlock() { close(fd); }
  } unlock{lock};
  // "ready" is written last, so a build that was cut short leaves no flag and is redone from an
  // empty data folder.
  if (fs::exists(dir / "ready")) return;
  std::error_code ec;
  fs::remove_all(dir / "data", ec);
  InstallDataFolder(dir / "data", dir / "install.log");
  const fs::path socket = dir / "t.sock";
  pid_t pid = StartServer(dir, socket);
  try {
    WaitReady(pid, dir, socket);
    LoadTimeZones(socket, dir / "install.log");
  } catch (...) {
    StopServer(pid);
    throw;
  }
  // The server is stopped before the flag is written, so later copies read a data folder nothing
  // writes to.
  StopServer(pid);
  std::ofstream(dir / "ready") << "ready\n";
}

void Check(MYSQL* c, int rc) {
  if (rc != 0) throw DatabaseError(mysql_error(c));
}

// Example: a`b becomes `a``b`.
std::string QuoteName(std::string_view name) {
  std::string out = "`";
  for (char ch : name) {
    if (ch == '`') out += '`';
    out += ch;
  }
  return out + "`";
}

}  // namespace

MariaDbServer::MariaDbServer(const fs::path& folder, const fs::path& templateDir)
    : folder_(folder), socket_(folder / "mariadbd.sock") {
  fs::create_directories(folder_);
  // An existing system database means the folder already holds data, which is reused as it is.
  const bool haveData = fs::exists(folder_ / "data" / "mysql");
  bool loadZones = false;
  if (!haveData) {
    std::error_code ec;
    fs::remove_all(folder_ / "data", ec);
    if (!templateDir.empty()) {
      EnsureTemplate(templateDir);
      fs::copy(templateDir / "data", folder_ / "data", fs::copy_options::recursive);
    } else {
      InstallDataFolder(folder_ / "data", folder_ / "install.log");
      loadZones = true;
    }
  }
  // A stale socket file would otherwise let WaitReady try the old path before the new server made
  // it.
  fs::remove(socket_);
  pid_ = StartServer(folder_, socket_);
  try {
    WaitReady(pid_, folder_, socket_);
    // Only a fresh install needs the zones; a template copy already has them.
    if (loadZones) LoadTimeZones(socket_, folder_ / "install.log");
  } catch (...) {
    StopServer(pid_);
    pid_ = -1;
    throw;
  }
}

MariaDbServer::~MariaDbServer() { Stop(); }

void MariaDbServer::Stop() noexcept {
  StopServer(pid_);
  pid_ = -1;
}

MYSQL* MariaDbServer::Connect(const std::string& database) const {
  std::string error;
  MYSQL* c = ConnectTo(socket_, database, 0, &error);
  if (!c) throw DatabaseError("cannot connect to MariaDB: " + error);
  return c;
}

namespace {

struct SharedServer {
  std::mutex mu;
  std::shared_ptr<MariaDbServer> server;
  std::string failure;
  fs::path folder;
  // The server pointer is released before its folder is removed.
  ~SharedServer() {
    server.reset();
    if (!folder.empty()) {
      std::error_code ec;
      fs::remove_all(folder, ec);
    }
  }
};

SharedServer& TheSharedServer() {
  static SharedServer s;
  return s;
}

}  // namespace

std::shared_ptr<MariaDbServer> MariaDbServer::Shared() {
  SharedServer& s = TheSharedServer();
  std::lock_guard<std::mutex> g(s.mu);
  if (s.server) return s.server;
  // The first failure is kept, and every later call throws it without trying again.
  if (!s.failure.empty()) throw std::runtime_error(s.failure);
  try {
    // Not under TMPDIR: tests point it at a folder of their own that goes with the test.
    const char* tmpl = std::getenv("ZORV_TESTBED_MARIADB_TEMPLATE");
    const fs::path templateDir = tmpl && *tmpl ? fs::path(tmpl) : fs::path();
    // mkdtemp replaces the trailing XXXXXX in place, which is why the buffer is a writable string.
    std::string folder = (templateDir.empty() ? std::string("/tmp/zorv-mariadb") : templateDir.string() + "-run") +
                         "-XXXXXX";
    if (!mkdtemp(folder.data())) throw std::runtime_error("cannot make a folder for MariaDB in " + folder);
    s.folder = folder;
    s.server = std::make_shared<MariaDbServer>(s.folder, templateDir);
  } catch (const std::exception& e) {
    s.failure = std::string("MariaDB cannot start: ") + e.what();
    throw std::runtime_error(s.failure);
  }
  return s.server;
}

std::string MariaDbServer::UniqueDatabasePrefix() {
  static std::atomic<int> next{0};
  // Unique per process and per call: for pid 4242, the first call gives "t4242_1_".
  return "t" + std::to_string(getpid()) + "_" + std::to_string(++next) + "_";
}

MariaDbDatabase::MariaDbDatabase(std::string name, std::shared_ptr<MariaDbServer> server, std::string physical,
                                 const std::string& collation)
    : Database(std::move(name)), server_(std::move(server)), physical_(std::move(physical)) {
  conn_ = server_->Connect();
  bool exists = false;
  RowSink found = [&](const std::vector<Cell>&) { exists = true; };
  // Runs before any database is selected, against information_schema. created_ is true only when
  // the schema was missing.
  Query("SELECT SCHEMA_NAME FROM information_schema.SCHEMATA WHERE SCHEMA_NAME=?", {SqlValue(physical_)}, &found);
  created_ = !exists;
  if (!exists)
    ExecNative("CREATE DATABASE " + QuoteName(physical_) + " CHARACTER SET utf8mb4 COLLATE " + collation);
  Check(conn_, mysql_select_db(conn_, physical_.c_str()));
}

MariaDbDatabase::~MariaDbDatabase() {
  if (conn_) mysql_close(conn_);
}

void MariaDbDatabase::Drop() { ExecNative("DROP DATABASE IF EXISTS " + QuoteName(physical_)); }

void MariaDbDatabase::Flush() {
  if (pendingRows_.empty()) return;
  std::string sql = pendingHead_ + pendingRows_;
  // Cleared before sending, so a failure doesn't make the same rows go again.
  pendingRows_.clear();
  SendNow(sql, nullptr, nullptr);
}

void MariaDbDatabase::Send(std::string_view sql, const RowSink* sink, int64_t* changes) {
  // Pending inserts go first, so the server sees statements in the order they were given.
  Flush();
  try {
    SendNow(sql, sink, changes);
  } catch (const DatabaseError& e) {
    // The server names the database it holds; the service's client knows it by the service's name.
    std::string message = e.what();
    // Replaces every occurrence of the physical name with the service's name, searching on after
    // each replacement.
    for (size_t at = message.find(physical_); !physical_.empty() && at != std::string::npos;
         at = message.find(physical_, at + name_.size()))
      message.replace(at, physical_.size(), name_);
    throw DatabaseError(message);
  }
}

void MariaDbDatabase::SendNow(std::string_view sql, const RowSink* sink, int64_t* changes) {
  Check(conn_, mysql_real_query(conn_, sql.data(), sql.size()));
  // Rows are streamed from the server, not stored. No result with a field count of 0 means a
  // statement without rows, whose affected rows are added.
  MYSQL_RES* res = mysql_use_result(conn_);
  if (!res) {
    if (mysql_field_count(conn_) != 0) throw DatabaseError(mysql_error(conn_));
    if (changes) *changes += static_cast<int64_t>(mysql_affected_rows(conn_));
    return;
  }
  struct Free {
    MYSQL_RES* r;
    ~Free() { mysql_free_result(r); }
  } free{res};
  const unsigned cols = mysql_num_fields(res);
  std::vector<Cell> row(cols);
  while (MYSQL_ROW r = mysql_fetch_row(res)) {
    if (!sink) continue;
    unsigned long* lengths = mysql_fetch_lengths(res);
    for (unsigned c = 0; c < cols; ++c) {
      row[c].null = r[c] == nullptr;
      row[c].bytes = r[c] ? std::string_view(r[c], lengths[c]) : std::string_view();
    }
    (*sink)(row);
  }
  // An error while fetching rows shows only here, after the loop.
  if (mysql_errno(conn_) != 0) throw DatabaseError(mysql_error(conn_));
}

void MariaDbDatabase::ExecNative(std::string_view sql) { Send(sql, nullptr, nullptr); }

void MariaDbDatabase::Begin() {
  // now() and its kin answer the service's clock for the length of the transaction.
  Send("SET timestamp=" + std::to_string(clock_.Now()), nullptr, nullptr);
  Send("START TRANSACTION", nullptr, nullptr);
  inTransaction_ = true;
}

void MariaDbDatabase::Commit() {
  // Cleared first; Send still flushes any pending inserts before the COMMIT.
  inTransaction_ = false;
  Send("COMMIT", nullptr, nullptr);
}

void MariaDbDatabase::Rollback() noexcept {
  inTransaction_ = false;
  // Pending inserts are dropped unsent, and the ROLLBACK's result is ignored to stay noexcept.
  pendingRows_.clear();
  mysql_query(conn_, "ROLLBACK");
}

void MariaDbDatabase::Run(std::string_view mysql, const RowSink* sink, int64_t& changes) {
  Send(mysql, sink, &changes);
}

// Each '?' is replaced in order, wherever it stands. Example: "a=? AND b=?" with {7, "x'y"} gives
// "a=7 AND b='x\'y'". Blobs become X'..' hex.
void MariaDbDatabase::Query(std::string_view sql, const std::vector<SqlValue>& params, const RowSink* sink) {
  std::string text;
  text.reserve(sql.size() + 64);
  size_t next = 0;
  for (char c : sql) {
    if (c != '?') {
      text += c;
      continue;
    }
    if (next >= params.size()) throw DatabaseError("too few values for: " + std::string(sql));
    const SqlValue& v = params[next++];
    switch (v.kind) {
      case SqlValue::Kind::Null: text += "NULL"; break;
      case SqlValue::Kind::Int: text += std::to_string(v.i); break;
      case SqlValue::Kind::Text: {
        // The escape call needs room for twice the input plus one.
        std::string escaped(v.s.size() * 2 + 1, '\0');
        escaped.resize(mysql_real_escape_string(conn_, escaped.data(), v.s.data(), v.s.size()));
        text += '\'';
        text += escaped;
        text += '\'';
        break;
      }
      case SqlValue::Kind::Blob: {
        static const char digits[] = "0123456789abcdef";
        text += "X'";
        for (unsigned char b : v.s) {
          text += digits[b >> 4];
          text += digits[b & 15];
        }
        text += '\'';
        break;
      }
    }
  }
  if (next != params.size()) throw DatabaseError("too many values for: " + std::string(sql));
  // The seeder's rows go many to a statement: one round trip each would be most of its time.
  // A failure shows at the next statement or the commit, inside the same transaction.
  const size_t values = sql.find(" VALUES (");
  // Merging is used only inside a transaction and only for INSERT statements without a sink.
  if (!sink && inTransaction_ && sql.substr(0, 12) == "INSERT INTO " && values != std::string_view::npos) {
    // The head ends at the space before "(". Example: "INSERT INTO t (a) VALUES (1)" then "...
    // VALUES (2)" gather into "INSERT INTO t (a) VALUES (1),(2)".
    const size_t headSize = values + 8;
    if (pendingRows_.empty() || text.compare(0, headSize, pendingHead_) != 0) {
      Flush();
      pendingHead_ = text.substr(0, headSize);
    } else {
      pendingRows_ += ',';
    }
    pendingRows_.append(text, headSize);
    // Sends once the gathered rows pass 512 KiB (524288 bytes).
    if (pendingRows_.size() > (512u << 10)) Flush();
    return;
  }
  Send(text, sink, nullptr);
}

}  // namespace testbed
