#pragma once
// The reference service on loopback: the SQL gateway (/kordubela/command3.php, GET and POST) and
// the bootstrap page (/phone/connect.php) over two SQLite databases, on an HTTP and an HTTPS port
// chosen at start. The HTTPS certificate is signed by a certificate authority made at start,
// whose PEM file clients are given to trust. Tests start it in-process, switch faults on, and
// read the log of the statements the client sent.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "testbed/Gateway.h"
#include "testbed/Seeder.h"

namespace testbed {

enum class Seed { None, Demo, Large };

// The backend ZORV_TESTBED_BACKEND names; throws on an unknown name.
std::optional<Backend> BackendFromEnvironment();

struct Options {
  // Unset: ZORV_TESTBED_BACKEND ("sqlite" or "mariadb") decides, SQLite when it is not set.
  std::optional<Backend> backend;
  // MariaDB: databases of its own on the process's shared server (as the tests' environment
  // choice gives) rather than a server of its own.
  bool sharedServer = false;
  std::string host = "127.0.0.1";
  int httpPort = 0;   // 0: a free port
  int httpsPort = 0;  // 0: a free port
  // Databases and the CA file; on MariaDB the server's data folder and socket (folder
  // "mariadb"), unless the backend came from ZORV_TESTBED_BACKEND: then the tests of the process
  // share one server and each testbed has databases of its own there. Empty: a new folder in TMPDIR, removed by Stop. Databases that
  // already exist there are used as they are; new ones get the tables and the seed.
  std::filesystem::path dir;
  Seed seed = Seed::None;
  LargeSeed large;
  std::string ccd = "testbed";           // the bootstrap page's CCD item
  std::string commHost = "127.0.0.1";    // its MIP item
  std::vector<int> commPorts;            // its MPRT items
  int keepAliveTimeoutSeconds = 30;      // idle kept-alive connections are closed after this
  std::filesystem::path statementLogFile;  // when set, every statement is also appended there
};

enum class FaultKind {
  Refuse,             // close the connection without a reply; the request is not served
  Reset,              // reset the connection (RST) without a reply; the request is not served
  Delay,              // wait delayMs on the process clock (vcl::GetClock), then serve normally
  StallAfterHeaders,  // serve, send the headers, hold the body until ReleaseStalled (or Stop)
  Stall,              // hold the request unanswered and unserved until ReleaseStalled (then serve) or Stop
  CloseMidReply,      // serve, send the headers and half the body, then close
  HtmlErrorPage,      // answer an HTML error page with the given status; not served
  EmptyBody,          // answer 200 with an empty body; not served
  FailureAnswer,      // answer the gateway's failure line "-1"; not served
  RewriteRow,         // serve, then replace one field of one reply row (row, field, text) before sending
};

struct Fault {
  FaultKind kind = FaultKind::Refuse;
  int count = 1;         // how many of the next matching requests it hits
  uint32_t delayMs = 0;  // Delay
  int status = 500;      // HtmlErrorPage
  std::string path;      // only requests to this path ("/kordubela/command3.php"); empty: any
  int port = 0;          // only requests on this listening port; 0: any
  // Only gateway requests whose statement text contains this; empty: any. Lets a test refuse one
  // step of a chain of statements, or one batch of a save.
  std::string statementContains = {};
  // RewriteRow: among the rows answered by the first statement of the request that contains
  // statementContains (any statement when empty) and has that row, field `field` of row `row`
  // (both from 0) becomes `text`. Lets a test serve a row no database of either backend would hold.
  int row = 0;
  int field = 0;
  std::string text = {};
};

struct RequestRecord {
  uint64_t seq = 0;
  std::string method;  // "GET" or "POST"
  std::string path;
  bool tls = false;
  int port = 0;        // the listening port it came to
  int remotePort = 0;  // the client's side of the connection
  bool acceptsGzip = false;
  bool connectionClose = false;  // the request asked for "Connection: close"
  std::optional<FaultKind> fault;
  // Gateway requests: the fields and whether the answer was other than "-1".
  std::optional<std::string> dbName;
  std::string cmd;
  // Bootstrap requests: the user (never the password) and whether the login was accepted.
  std::string user;
  bool ok = false;
  std::string error;
};

class Testbed {
 public:
  explicit Testbed(Options options = {});
  ~Testbed();  // stops
  Testbed(const Testbed&) = delete;
  Testbed& operator=(const Testbed&) = delete;

  // Opens (and on first use creates and seeds) the databases, makes the CA and starts both
  // listeners. Throws std::runtime_error on failure. Ignores SIGPIPE for the process: replies
  // over TLS are written with plain writes, and a client may go away at any time.
  void Start();
  // Stops both listeners; held replies end. The logs stay readable.
  void Stop();
  bool Running() const;

  const std::string& Host() const;
  int HttpPort() const;
  int HttpsPort() const;
  std::string HttpAddress() const;   // host:port, as the bootstrap page names it
  std::string HttpsAddress() const;
  std::string BaseUrl(bool https) const;  // "http://127.0.0.1:port"
  std::filesystem::path CaFile() const;   // PEM of the certificate authority
  std::string CaPem() const;
  std::filesystem::path Dir() const;
  std::filesystem::path DatabaseFile(std::string_view dbName) const;  // SQLite
  Backend BackendKind() const;

  // Fault switches: each request takes the first fault that matches it.
  void AddFault(const Fault& fault);
  void ClearFaults();
  int Stalled() const;  // requests and replies held by Stall and StallAfterHeaders now
  bool WaitForStalled(int count, std::chrono::milliseconds timeout) const;
  void ReleaseStalled();

  // The statements the gateway received, in order, and the requests.
  std::vector<StatementRecord> Statements() const;
  void ClearStatements();
  bool WaitForStatement(const std::function<bool(const StatementRecord&)>& pred,
                        std::chrono::milliseconds timeout) const;
  std::vector<RequestRecord> Requests() const;
  bool WaitForRequests(size_t count, std::chrono::milliseconds timeout) const;

  // The bootstrap page's communication server (MIP and MPRT items).
  void SetCommServer(std::string host, std::vector<int> ports);
  // The session number the bootstrap page gave this user last; 0 when none.
  int64_t SessionOf(const std::string& user) const;
  // The same by user id; 0 when none.
  int64_t SessionOfId(int64_t userId) const;

  // The communication manager's record of who is connected, users.tm_user_status: "ONLINE" or
  // "OFFLINE" (for every user when userId is 0). Not logged as the client's statements; nothing
  // once stopped.
  void SetUserPresence(int64_t userId, bool online);
  // Runs statement lines as a gateway request would, without HTTP (for a test's own rows).
  // They are logged like the client's.
  GatewayOutcome Execute(std::string_view dbName, std::string_view cmd, std::string_view statements);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace testbed
