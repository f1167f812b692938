/*
 * Runs an HTTP server and an HTTPS server on their own threads, answering the gateway and
 * bootstrap paths from two databases that Start opens and, when they are new, creates and seeds.
 * Each request goes through Serve. Serve parses form fields from the body and the query, and may
 * take a queued Fault matching the path, port and statement, which can cut, delay or alter the
 * reply. The Gateway or Bootstrap then builds the answer, and the request is recorded together
 * with the statements it ran. One mutex guards the faults, records, stall count and stop flag, and
 * its condition variable wakes both test waiters and held replies.
 */
#include "testbed/Testbed.h"

#include <httplib.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "platform/vcl/Clock.h"
#include "platform/vcl/Strings.h"
#include "testbed/Bootstrap.h"
#include "testbed/HttpFaults.h"
#include "testbed/MariaDb.h"
#include "testbed/TestCa.h"

namespace testbed {

namespace {

constexpr const char* kGatewayPath = "/kordubela/command3.php";
constexpr const char* kBootstrapPath = "/phone/connect.php";
// PHP's default type; it also lets the HTTP layer gzip the reply when the client accepts it.
constexpr const char* kContentType = "text/html";


// %XX escapes are decoded; '+' stays, since the client sends its values unencoded.
std::string PercentDecode(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // A '%' is decoded only when two hex digits follow it. For example, "%41" becomes "A", while
    // "a%4" and "%zz" are copied unchanged.
    if (s[i] == '%' && i + 2 < s.size() + 0 && HexValue(s[i + 1]) >= 0 && HexValue(s[i + 2]) >= 0) {
      out += static_cast<char>(HexValue(s[i + 1]) << 4 | HexValue(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

using Fields = std::vector<std::pair<std::string, std::string>>;

// Splits on '&' and appends each non-empty part as a pair: the text before the first '=' is the
// name and the rest is the value, which may hold more '='. A part without '=' gets an empty value,
// and empty parts such as in "a&&b" are skipped. Existing entries in out stay ahead of the new
// ones.
void ParseForm(std::string_view s, Fields& out) {
  size_t start = 0;
  while (start <= s.size()) {
    size_t end = s.find('&', start);
    std::string_view part = s.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (!part.empty()) {
      size_t eq = part.find('=');
      out.emplace_back(PercentDecode(part.substr(0, eq)),
                       eq == std::string_view::npos ? std::string() : PercentDecode(part.substr(eq + 1)));
    }
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
}

// Returns the first pair with that name. Since RequestFields parses the body before the query, a
// body field hides a query field of the same name.
std::optional<std::string> Field(const Fields& f, std::string_view name) {
  for (const auto& [k, v] : f)
    if (k == name) return v;
  return std::nullopt;
}

Fields RequestFields(const httplib::Request& req, const std::string* body) {
  Fields f;
  if (body) ParseForm(*body, f);
  size_t q = req.target.find('?');
  if (q != std::string::npos) ParseForm(std::string_view(req.target).substr(q + 1), f);
  return f;
}

// A substring test on the lowered header value, so the token must be lower case. It also matches
// inside longer tokens, e.g. "gzip" inside "x-gzip".
bool HeaderHas(const httplib::Request& req, const char* name, std::string_view token) {
  return vcl::LowerCaseAscii(req.get_header_value(name)).find(token) != std::string::npos;
}

// Backslash is doubled so the "\r", "\n" and "\t" escapes cannot be confused with text. This keeps
// every statement on one line of the tab-separated log.
std::string EscapeLogText(std::string_view s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      default: out += c;
    }
  }
  return out;
}

// Any status not listed keeps its own number but gets the generic reason. For example, 500 gives
// "500 Internal Server Error" and 418 gives "418 Internal Server Error".
std::string HtmlErrorPage(int status) {
  std::string reason = status == 404   ? "Not Found"
                       : status == 502 ? "Bad Gateway"
                       : status == 503 ? "Service Unavailable"
                       : status == 504 ? "Gateway Timeout"
                                       : "Internal Server Error";
  std::string title = std::to_string(status) + " " + reason;
  return "<!DOCTYPE HTML PUBLIC \"-//IETF//DTD HTML 2.0//EN\">\n<html><head>\n<title>" + title +
         "</title>\n</head><body>\n<h1>" + reason + "</h1>\n<p>The server could not answer the request.</p>\n"
         "</body></html>\n";
}

std::filesystem::path MakeTempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string templ = std::string(base && *base ? base : "/tmp") + "/zorv-testbed-XXXXXX";
  // mkdtemp replaces the trailing XXXXXX in the buffer itself and creates the folder, so templ
  // then holds the real path. An unset or empty TMPDIR falls back to /tmp.
  if (!mkdtemp(templ.data())) throw std::runtime_error("cannot make a folder for the testbed in " + templ);
  return templ;
}

}  // namespace

// Unset or empty returns nothing, leaving the choice to Start. The name is compared in lower case,
// so "MariaDB" also works; any other name throws rather than falling back.
std::optional<Backend> BackendFromEnvironment() {
  const char* v = std::getenv("ZORV_TESTBED_BACKEND");
  if (!v || !*v) return std::nullopt;
  std::string name = vcl::LowerCaseAscii(v);
  if (name == "sqlite") return Backend::Sqlite;
  if (name == "mariadb") return Backend::MariaDb;
  throw std::runtime_error("ZORV_TESTBED_BACKEND names no backend: " + std::string(v));
}

struct Testbed::Impl {
  enum class Endpoint { Gateway, Bootstrap };

  explicit Impl(Options o) : opt(std::move(o)) {}

  Options opt;
  std::filesystem::path dir;
  // True when Start made a temporary folder. Stop then removes that folder, and the databases it
  // named on a shared server.
  bool ownDir = false;
  Backend backend = Backend::Sqlite;
  std::shared_ptr<MariaDbServer> server;
  std::unique_ptr<Database> main, bin;
  std::mutex presenceMu;  // the manager's presence writes against the databases' end
  std::unique_ptr<Gateway> gateway;
  std::unique_ptr<Bootstrap> bootstrap;
  std::unique_ptr<TestCa> ca;
  std::unique_ptr<httplib::Server> http;
  std::unique_ptr<httplib::SSLServer> https;
  std::thread httpThread, httpsThread;
  // True whenever no listen loop is running. Stop polls these to learn when the worker threads
  // have left listen_after_bind.
  std::atomic<bool> httpEnded{true}, httpsEnded{true};
  int httpPort = 0, httpsPort = 0;
  bool running = false;

  mutable std::mutex mu;  // everything below
  mutable std::condition_variable cv;
  std::deque<Fault> faults;
  bool stopping = false;
  // The number of replies currently blocked in HoldStalled. WaitForStalled waits on it.
  int stalled = 0;
  // ReleaseStalled increments this. Each held reply waits for a change from the value it saw, so
  // one release frees every reply held at that moment but none that stalls afterwards.
  uint64_t releaseGeneration = 0;
  uint64_t seq = 0;
  std::vector<StatementRecord> statements;
  std::vector<RequestRecord> requests;
  std::ofstream statementLog;

  // Scans the faults in the order they were added and takes the first match. An empty path, a zero
  // port or an empty statementContains matches anything. Each match spends one of its count and
  // the entry is erased at zero or below, so a count of 2 affects the next two matching requests.
  // A copy is returned because the entry may be gone.
  std::optional<Fault> TakeFault(const std::string& path, int port, const std::string& statement) {
    std::lock_guard<std::mutex> g(mu);
    for (auto it = faults.begin(); it != faults.end(); ++it) {
      if ((!it->path.empty() && it->path != path) || (it->port != 0 && it->port != port)) continue;
      if (!it->statementContains.empty() && statement.find(it->statementContains) == std::string::npos) continue;
      Fault f = *it;
      if (--it->count <= 0) faults.erase(it);
      return f;
    }
    return std::nullopt;
  }

  // Statements and the request are appended under one lock before waiters wake, so a test that
  // sees the request also sees its statements.
  void Record(RequestRecord rec, std::vector<StatementRecord> stmts) {
    std::lock_guard<std::mutex> g(mu);
    AppendStatements(std::move(stmts));
    requests.push_back(std::move(rec));
    cv.notify_all();
  }

  // Called with mu held.
  void AppendStatements(std::vector<StatementRecord> stmts) {
    for (auto& s : stmts) {
      // Flushed per line so the log can be read while the run goes on. A statement is logged as ok
      // only when it both succeeded and was committed.
      if (statementLog.is_open())
        statementLog << s.request << '\t' << s.db << '\t' << s.cmd << '\t' << (s.ok && s.committed ? "ok" : "fail")
                     << '\t' << EscapeLogText(s.text) << '\n'
                     << std::flush;
      statements.push_back(std::move(s));
    }
  }

  // Shared by requests and Execute, starting at 1; statement records carry it to link them to
  // their request.
  uint64_t NextSeq() {
    std::lock_guard<std::mutex> g(mu);
    return ++seq;
  }

  // Waits on the process clock, so that a test in virtual time decides when it ends. False when
  // the service stops meanwhile.
  bool WaitDelay(uint32_t ms) {
    std::unique_lock<std::mutex> l(mu);
    vcl::GetClock().WaitFor(cv, l, ms, [&] { return stopping; });
    // Returns false whenever stopping is set, even if it was set just as the full delay ran out.
    return !stopping;
  }

  // Holds a reply until it is released; false when the service stops meanwhile.
  bool HoldStalled() {
    std::unique_lock<std::mutex> l(mu);
    ++stalled;
    cv.notify_all();
    // Taking the generation before waiting means an earlier release cannot free this reply, and
    // neither can spurious wakeups.
    const uint64_t generation = releaseGeneration;
    cv.wait(l, [&] { return stopping || releaseGeneration != generation; });
    --stalled;
    cv.notify_all();
    return !stopping;
  }

  // The statement text of a Param field (upper- or lower-case hex); what is no hex ends it.
  static std::string HexDecoded(const std::string& hex) {
    auto value = [](char c) {
      if (c >= '0' && c <= '9') return c - '0';
      if (c >= 'A' && c <= 'F') return c - 'A' + 10;
      if (c >= 'a' && c <= 'f') return c - 'a' + 10;
      return -1;
    };
    std::string out;
    // Digits are taken in pairs, so an odd trailing digit is dropped. For example, "41424" gives
    // "AB".
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
      const int hi = value(hex[i]), lo = value(hex[i + 1]);
      if (hi < 0 || lo < 0) break;
      out.push_back(static_cast<char>(hi * 16 + lo));
    }
    return out;
  }

  // Statement i's rows run from rowsBegin[i] to the next statement's start, or to the end of the
  // body for the last one. Among statements whose text contains statementContains (all of them if
  // it is empty), the first whose span ReplaceReplyField can change is rewritten, and only that
  // one. Returns false when none could be.
  static bool RewriteRow(GatewayOutcome& out, const Fault& fault) {
    for (size_t i = 0; i < out.statements.size() && i < out.rowsBegin.size(); ++i) {
      if (!fault.statementContains.empty() && out.statements[i].text.find(fault.statementContains) == std::string::npos)
        continue;
      const size_t end = i + 1 < out.rowsBegin.size() ? out.rowsBegin[i + 1] : out.body.size();
      if (ReplaceReplyField(out.body, out.rowsBegin[i], end, fault.row, fault.field, fault.text)) return true;
    }
    return false;
  }

  // Over TLS the descriptor comes from the SSL object. Over plain HTTP it is looked up by the
  // local and remote ports and is negative when no connection matches.
  int ConnectionSocket(const httplib::Request& req) {
    if (req.ssl) return SSL_get_fd(req.ssl);
    return FindConnectionSocket(req.local_port, req.remote_port);
  }

  void Serve(const httplib::Request& req, httplib::Response& res, bool tls, Endpoint endpoint,
             const std::string* body = nullptr) {
    RequestRecord rec;
    rec.seq = NextSeq();
    rec.method = req.method;
    rec.path = req.path;
    rec.tls = tls;
    rec.port = req.local_port;
    rec.remotePort = req.remote_port;
    rec.acceptsGzip = HeaderHas(req, "Accept-Encoding", "gzip");
    rec.connectionClose = HeaderHas(req, "Connection", "close");
    // Body fields come first, so they take precedence over query fields of the same name.
    const Fields fields = RequestFields(req, body);
    if (endpoint == Endpoint::Gateway) {
      rec.dbName = Field(fields, "DbName");
      rec.cmd = Field(fields, "Cmd").value_or("");
    } else {
      rec.user = Field(fields, "user").value_or("");
    }

    std::string statement;
    // The decoded statement is used only for fault matching; the gateway receives Param still in
    // hex.
    if (endpoint == Endpoint::Gateway) statement = HexDecoded(Field(fields, "Param").value_or(""));
    std::optional<Fault> fault = TakeFault(req.path, req.local_port, statement);
    if (fault) {
      rec.fault = fault->kind;
      switch (fault->kind) {
        case FaultKind::Refuse:
        case FaultKind::Reset: {
          // Recorded first: the client may look at the log as soon as the connection drops.
          int fd = ConnectionSocket(req);
          if (fd < 0) rec.error = "connection not found";
          const bool refuse = fault->kind == FaultKind::Refuse;
          Record(std::move(rec), {});
          if (refuse)
            CloseWithoutReply(fd);
          else
            ResetConnection(fd);
          // The client's connection is already closed or reset at this point, so this status only
          // completes the handler.
          res.status = 200;
          return;
        }
        // These three answer without reaching the gateway, so no statement runs and none is
        // recorded.
        case FaultKind::HtmlErrorPage:
          res.status = fault->status;
          res.set_content(HtmlErrorPage(fault->status), kContentType);
          Record(std::move(rec), {});
          return;
        case FaultKind::EmptyBody:
          res.status = 200;
          res.set_content("", kContentType);
          Record(std::move(rec), {});
          return;
        case FaultKind::FailureAnswer:
          res.status = 200;
          res.set_content(std::string(kFailureAnswer), kContentType);
          Record(std::move(rec), {});
          return;
        case FaultKind::Delay:
          // Delay and Stall hold the request and then fall through to the normal answer. If the
          // testbed stops meanwhile, the connection is closed without a reply.
          if (!WaitDelay(fault->delayMs)) {
            rec.error = "stopped while delayed";
            Record(std::move(rec), {});
            CloseWithoutReply(ConnectionSocket(req));
            return;
          }
          break;
        case FaultKind::Stall:
          if (!HoldStalled()) {
            rec.error = "stopped while stalled";
            Record(std::move(rec), {});
            CloseWithoutReply(ConnectionSocket(req));
            return;
          }
          break;
        // These need the real reply, so they act only after it is built below.
        case FaultKind::StallAfterHeaders:
        case FaultKind::CloseMidReply:
        case FaultKind::RewriteRow:
          break;
      }
    }

    std::string reply;
    std::vector<StatementRecord> stmts;
    if (endpoint == Endpoint::Gateway) {
      GatewayOutcome out = gateway->Handle(rec.dbName, rec.cmd, Field(fields, "Param").value_or(""),
                                           Field(fields, "Chk").value_or(""), rec.seq);
      rec.ok = out.ok;
      rec.error = out.error;
      // A rewrite applies only to a successful gateway answer. If no row could be rewritten, the
      // unchanged reply is sent and the request records the error.
      if (out.ok && fault && fault->kind == FaultKind::RewriteRow && !RewriteRow(out, *fault))
        rec.error = "no row to rewrite";
      reply = std::move(out.body);
      stmts = std::move(out.statements);
    } else {
      reply = bootstrap->Answer(rec.user, Field(fields, "pwd").value_or(""), rec.ok);
    }
    // The request is recorded before any byte of the reply is sent, so a test can see it while the
    // client is still waiting, as under StallAfterHeaders.
    Record(std::move(rec), std::move(stmts));

    res.status = 200;
    if (fault && fault->kind == FaultKind::StallAfterHeaders) {
      // The provider runs after Serve returns, so it needs the reply in a shared string rather
      // than on this stack.
      auto shared = std::make_shared<std::string>(std::move(reply));
      // Chunked encoding sends the headers before the provider runs. The provider then blocks in
      // HoldStalled, so the client has headers but no body until ReleaseStalled. On stop it
      // returns false and the body is never written.
      res.set_chunked_content_provider(kContentType, [this, shared](size_t, httplib::DataSink& sink) {
        if (!HoldStalled()) return false;
        if (!shared->empty()) sink.write(shared->data(), shared->size());
        sink.done();
        return true;
      });
    } else if (fault && fault->kind == FaultKind::CloseMidReply) {
      // Half the reply against a length that promises all of it (a reply under two bytes is
      // promised one byte more than it has).
      const size_t declared = reply.size() >= 2 ? reply.size() : reply.size() + 1;
      // For example, a 10-byte reply declares 10 and sends 5, a 1-byte reply declares 2 and sends
      // 1, and an empty reply declares 1 and sends 0.
      const size_t sent = reply.size() >= 2 ? reply.size() / 2 : reply.size();
      auto shared = std::make_shared<std::string>(std::move(reply));
      res.set_content_provider(declared, kContentType,
                               [shared, sent](size_t offset, size_t, httplib::DataSink& sink) {
                                 // Once the sent half is written the provider returns false, so
                                 // the declared length is never reached.
                                 if (offset >= sent) return false;
                                 sink.write(shared->data() + offset, sent - offset);
                                 return true;
                               });
    } else {
      res.set_content(reply, kContentType);
    }
  }

  // Both servers get the same routes; tls only marks the records so plain and TLS requests can be
  // told apart.
  void Configure(httplib::Server& server, bool tls) {
    // A GET carries its fields only in the query string.
    server.Get(R"(/kordubela/command3\.php)", [this, tls](const httplib::Request& req, httplib::Response& res) {
      Serve(req, res, tls, Endpoint::Gateway);
    });
    // The body is read here rather than by the HTTP layer, which refuses form bodies over 8 KB;
    // the client posts its long statements.
    server.Post(R"(/kordubela/command3\.php)", [this, tls](const httplib::Request& req, httplib::Response& res,
                                                           const httplib::ContentReader& read) {
      std::string body;
      read([&](const char* data, size_t n) {
        body.append(data, n);
        return true;
      });
      Serve(req, res, tls, Endpoint::Gateway, &body);
    });
    server.Get(R"(/phone/connect\.php)", [this, tls](const httplib::Request& req, httplib::Response& res) {
      Serve(req, res, tls, Endpoint::Bootstrap);
    });
    server.set_keep_alive_max_count(1000);
    server.set_keep_alive_timeout(opt.keepAliveTimeoutSeconds);
    // A reply goes out as two writes (headers, body); without this, the second waits for the
    // client's delayed acknowledgement, some 40 ms per request on a kept connection.
    server.set_tcp_nodelay(true);
  }

  // The server must already be bound. The server and flag are captured by reference, so they must
  // outlive the thread; Stop joins the thread before resetting the server.
  static std::thread Listen(httplib::Server& server, std::atomic<bool>& ended) {
    ended = false;
    std::thread t([&server, &ended] {
      server.listen_after_bind();
      ended = true;
    });
    // stop() only reaches a server whose loop has begun.
    while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return t;
  }
};

Testbed::Testbed(Options options) : impl_(std::make_unique<Impl>(std::move(options))) {}

Testbed::~Testbed() { Stop(); }

void Testbed::Start() {
  Impl& m = *impl_;
  if (m.running) throw std::runtime_error("testbed already running");
  // Ignored process-wide, so that writing to a client that has gone away, as after Refuse, Reset
  // or CloseMidReply, does not end the process.
  std::signal(SIGPIPE, SIG_IGN);
  m.ownDir = m.opt.dir.empty();
  m.dir = m.ownDir ? MakeTempDir() : m.opt.dir;
  std::filesystem::create_directories(m.dir);

  std::optional<Backend> fromEnvironment = BackendFromEnvironment();
  // The option wins over the environment, and the environment wins over the SQLite default.
  m.backend = m.opt.backend.value_or(fromEnvironment.value_or(Backend::Sqlite));
  if (m.backend == Backend::Sqlite) {
    m.main = std::make_unique<SqliteDatabase>("maribunda", m.dir / "maribunda.sqlite");
    m.bin = std::make_unique<SqliteDatabase>("maribunda_bin", m.dir / "maribunda_bin.sqlite");
  } else {
    std::string prefix;
    // A shared server is used when the backend came from the environment or the default, or when
    // sharedServer asks for it. The prefix file lets a later Start on the same folder find the
    // same databases.
    if (!m.opt.backend || m.opt.sharedServer) {
      // Tests: one server for the process, the databases of this folder named in it.
      m.server = MariaDbServer::Shared();
      const auto nameFile = m.dir / "mariadb-databases";
      std::ifstream in(nameFile);
      if (!(in >> prefix)) {
        prefix = MariaDbServer::UniqueDatabasePrefix();
        std::ofstream(nameFile) << prefix << "\n";
      }
    } else {
      // A private server keeps its data in this folder, and its database names take no prefix.
      m.server = std::make_shared<MariaDbServer>(m.dir / "mariadb");
    }
    const std::string collation = ServiceCollation();
    m.main = std::make_unique<MariaDbDatabase>("maribunda", m.server, prefix + "maribunda", collation);
    m.bin = std::make_unique<MariaDbDatabase>("maribunda_bin", m.server, prefix + "maribunda_bin", collation);
  }
  // Created() tells whether a database was new when opened. Schema and seed go only into a new
  // pair, so a reused folder keeps its data, and a mixed pair is refused.
  if (m.main->Created() != m.bin->Created()) throw std::runtime_error("only one of the two databases exists in " + m.dir.string());
  if (m.main->Created()) {
    CreateSchema(*m.main, *m.bin);
    if (m.opt.seed == Seed::Demo) SeedDemo(*m.main, *m.bin);
    if (m.opt.seed == Seed::Large) SeedLarge(*m.main, *m.bin, m.opt.large);
  }
  m.gateway = std::make_unique<Gateway>(*m.main, *m.bin);
  m.bootstrap = std::make_unique<Bootstrap>(*m.main);

  // A new authority is made on every Start and the file is rewritten, so clients must reload it
  // after a restart.
  m.ca = std::make_unique<TestCa>();
  {
    std::ofstream f(CaFile(), std::ios::binary | std::ios::trunc);
    f << m.ca->CaPem();
    if (!f) throw std::runtime_error("cannot write " + CaFile().string());
  }
  if (!m.opt.statementLogFile.empty()) {
    // Opened for appending, so one log file can collect several runs.
    m.statementLog.open(m.opt.statementLogFile, std::ios::binary | std::ios::app);
    if (!m.statementLog) throw std::runtime_error("cannot open " + m.opt.statementLogFile.string());
  }

  {
    std::lock_guard<std::mutex> g(m.mu);
    // Clears the flag left by an earlier Stop; otherwise delays and stalls would end at once.
    m.stopping = false;
  }
  m.http = std::make_unique<httplib::Server>();
  m.https = std::make_unique<httplib::SSLServer>(m.ca->ServerCert(), m.ca->ServerKey());
  if (!m.https->is_valid()) throw std::runtime_error("cannot set up TLS");
  m.Configure(*m.http, false);
  m.Configure(*m.https, true);
  // Port 0 lets the system pick a free port and returns it; a fixed port is returned unchanged, or
  // -1 when binding fails.
  auto bind = [&](httplib::Server& s, int port) {
    if (port == 0) return s.bind_to_any_port(m.opt.host);
    return s.bind_to_port(m.opt.host, port) ? port : -1;
  };
  m.httpPort = bind(*m.http, m.opt.httpPort);
  m.httpsPort = bind(*m.https, m.opt.httpsPort);
  if (m.httpPort <= 0 || m.httpsPort <= 0) throw std::runtime_error("cannot listen on " + m.opt.host);
  m.httpThread = Impl::Listen(*m.http, m.httpEnded);
  m.httpsThread = Impl::Listen(*m.https, m.httpsEnded);
  // Set after binding, since the settings carry the actual addresses, which may use system-picked
  // ports.
  m.bootstrap->SetSettings({m.opt.commHost, m.opt.commPorts, HttpAddress(), HttpsAddress(), m.opt.ccd});
  m.running = true;
}

// Every step checks what exists and the ended flags start true, so Stop also works after a Start
// that never ran.
void Testbed::Stop() {
  Impl& m = *impl_;
  {
    std::lock_guard<std::mutex> g(m.mu);
    // Wakes delayed and stalled replies, which then close their connections instead of answering.
    m.stopping = true;
    m.cv.notify_all();
  }
  if (m.http) m.http->stop();
  if (m.https) m.https->stop();
  // The server's workers wait out the keep-alive time of idle connections; ending those
  // connections lets them go at once.
  while (!m.httpEnded || !m.httpsEnded) {
    ShutdownServerConnections(m.httpPort);
    ShutdownServerConnections(m.httpsPort);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (m.httpThread.joinable()) m.httpThread.join();
  if (m.httpsThread.joinable()) m.httpsThread.join();
  m.http.reset();
  m.https.reset();
  m.bootstrap.reset();
  m.gateway.reset();
  // Held while the databases are dropped and reset, so SetUserPresence either finishes first or
  // finds main null and returns.
  std::unique_lock<std::mutex> presence(m.presenceMu);
  // Only a shared server's databases are dropped, and only for a temporary folder; a private
  // server's data goes with its folder. Drop errors are swallowed so Stop goes on.
  if (m.ownDir && (m.opt.backend != Backend::MariaDb || m.opt.sharedServer) && m.server) {
    // The shared server outlives this testbed: its databases go with the folder.
    for (auto* db : {m.main.get(), m.bin.get()}) {
      try {
        if (db) static_cast<MariaDbDatabase*>(db)->Drop();
      } catch (const std::exception&) {
      }
    }
  }
  m.main.reset();
  m.bin.reset();
  presence.unlock();
  // The server is released only after the databases, which hold shared references to it.
  m.server.reset();
  m.ca.reset();
  if (m.statementLog.is_open()) m.statementLog.close();
  // A folder given in the options is left in place.
  if (m.ownDir && !m.dir.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(m.dir, ec);
    m.ownDir = false;
  }
  m.running = false;
}

bool Testbed::Running() const { return impl_->running; }
Backend Testbed::BackendKind() const { return impl_->backend; }
const std::string& Testbed::Host() const { return impl_->opt.host; }
int Testbed::HttpPort() const { return impl_->httpPort; }
int Testbed::HttpsPort() const { return impl_->httpsPort; }
std::string Testbed::HttpAddress() const { return impl_->opt.host + ":" + std::to_string(impl_->httpPort); }
std::string Testbed::HttpsAddress() const { return impl_->opt.host + ":" + std::to_string(impl_->httpsPort); }
std::string Testbed::BaseUrl(bool https) const {
  return (https ? "https://" : "http://") + (https ? HttpsAddress() : HttpAddress());
}
std::filesystem::path Testbed::CaFile() const { return impl_->dir / "testbed-ca.pem"; }
std::string Testbed::CaPem() const { return impl_->ca ? impl_->ca->CaPem() : std::string(); }
std::filesystem::path Testbed::Dir() const { return impl_->dir; }
// The path a SQLite backend uses, e.g. "maribunda" gives dir/maribunda.sqlite. It is built the
// same way whatever the backend.
std::filesystem::path Testbed::DatabaseFile(std::string_view dbName) const {
  return impl_->dir / (std::string(dbName) + ".sqlite");
}

void Testbed::AddFault(const Fault& fault) {
  std::lock_guard<std::mutex> g(impl_->mu);
  impl_->faults.push_back(fault);
}

void Testbed::ClearFaults() {
  std::lock_guard<std::mutex> g(impl_->mu);
  impl_->faults.clear();
}

int Testbed::Stalled() const {
  std::lock_guard<std::mutex> g(impl_->mu);
  return impl_->stalled;
}

bool Testbed::WaitForStalled(int count, std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> l(impl_->mu);
  // False when the timeout passes before count replies are held.
  return impl_->cv.wait_for(l, timeout, [&] { return impl_->stalled >= count; });
}

// Frees every reply held at this moment; replies that stall later keep waiting.
void Testbed::ReleaseStalled() {
  std::lock_guard<std::mutex> g(impl_->mu);
  ++impl_->releaseGeneration;
  impl_->cv.notify_all();
}

std::vector<StatementRecord> Testbed::Statements() const {
  std::lock_guard<std::mutex> g(impl_->mu);
  return impl_->statements;
}

void Testbed::ClearStatements() {
  std::lock_guard<std::mutex> g(impl_->mu);
  impl_->statements.clear();
}

bool Testbed::WaitForStatement(const std::function<bool(const StatementRecord&)>& pred,
                               std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> l(impl_->mu);
  // The predicate runs with mu held over all recorded statements, including earlier ones unless
  // cleared, so it must not call methods that lock mu.
  return impl_->cv.wait_for(l, timeout, [&] {
    for (const auto& s : impl_->statements)
      if (pred(s)) return true;
    return false;
  });
}

std::vector<RequestRecord> Testbed::Requests() const {
  std::lock_guard<std::mutex> g(impl_->mu);
  return impl_->requests;
}

bool Testbed::WaitForRequests(size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> l(impl_->mu);
  return impl_->cv.wait_for(l, timeout, [&] { return impl_->requests.size() >= count; });
}

// Stored in the options so the next Start uses them; a running bootstrap is updated at once.
void Testbed::SetCommServer(std::string host, std::vector<int> ports) {
  impl_->opt.commHost = host;
  impl_->opt.commPorts = ports;
  if (impl_->bootstrap) {
    BootstrapSettings s = impl_->bootstrap->Settings();
    s.commHost = std::move(host);
    s.commPorts = std::move(ports);
    impl_->bootstrap->SetSettings(std::move(s));
  }
}

int64_t Testbed::SessionOf(const std::string& user) const {
  // Returns 0 when the testbed is not running.
  return impl_->bootstrap ? impl_->bootstrap->SessionOf(user) : 0;
}

int64_t Testbed::SessionOfId(int64_t userId) const {
  return impl_->bootstrap ? impl_->bootstrap->SessionOfId(userId) : 0;
}

void Testbed::SetUserPresence(int64_t userId, bool online) {
  Impl& m = *impl_;
  std::lock_guard<std::mutex> g(m.presenceMu);
  if (!m.main) return;
  const char* status = online ? "ONLINE" : "OFFLINE";
  try {
    auto lock = m.main->Lock();
    // A userId of 0 sets the status of every user.
    if (userId == 0)
      m.main->Query("UPDATE users SET tm_user_status=?", {status});
    else
      m.main->Query("UPDATE users SET tm_user_status=? WHERE id=?", {status, userId});
  } catch (const std::exception&) {
    // The manager goes on; the row keeps what it held.
  }
}

// Runs statements directly through the gateway without HTTP or faults. It uses the same sequence
// numbers and records the statements, but adds no request record.
GatewayOutcome Testbed::Execute(std::string_view dbName, std::string_view cmd, std::string_view statements) {
  if (!impl_->gateway) throw std::runtime_error("testbed not running");
  uint64_t seq = impl_->NextSeq();
  GatewayOutcome out = impl_->gateway->Run(dbName, cmd, statements, seq);
  std::lock_guard<std::mutex> g(impl_->mu);
  impl_->AppendStatements(out.statements);
  impl_->cv.notify_all();
  return out;
}

}  // namespace testbed
