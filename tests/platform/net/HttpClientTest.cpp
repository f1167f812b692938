// The HTTP client against the reference service: exchanges, kept and closed connections, events,
// gzip passed through, TLS checks, errors and their kinds, time-outs in virtual time, disconnect;
// and against a scripted loopback server, plain or TLS, a kept connection that the server closes as
// a request goes out.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/tcp.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstddef>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/net/HttpClient.h"
#include "platform/vcl/Clock.h"
#include "support/DeadPort.h"
#include "support/LoopbackListener.h"
#include "support/TempDir.h"
#include "testbed/Gateway.h"
#include "testbed/TestCa.h"
#include "testbed/Testbed.h"

namespace {

using namespace net;
using testbed::FaultKind;

bool WaitUntil(const std::function<bool()>& pred, std::chrono::milliseconds bound = std::chrono::seconds(20)) {
  const auto end = std::chrono::steady_clock::now() + bound;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

std::string Hex(std::string_view s) {
  static const char* d = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    out += d[c >> 4];
    out += d[c & 15];
  }
  return out;
}

// The gateway's form fields for one statement, made with the service's own check.
std::string Form(std::string_view statement, std::string_view cmd = "OpenSQL") {
  const std::string param = Hex(statement);
  return "DbName=maribunda&Cmd=" + std::string(cmd) + "&Param=" + param + "&Chk=" +
         testbed::Gateway::ExpectedChk(param);
}

std::string Gunzip(const std::string& packed) {
  z_stream z{};
  inflateInit2(&z, 16 + MAX_WBITS);
  std::string out;
  char buf[4096];
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
  z.avail_in = static_cast<uInt>(packed.size());
  int r;
  do {
    z.next_out = reinterpret_cast<Bytef*>(buf);
    z.avail_out = sizeof buf;
    r = inflate(&z, Z_NO_FLUSH);
    out.append(buf, sizeof buf - z.avail_out);
  } while (r == Z_OK);
  inflateEnd(&z);
  return r == Z_STREAM_END ? out : "<bad gzip>";
}

using testsupport::DeadPort;

// Records every event as a short line.
struct EventLog {
  std::mutex mu;
  std::vector<std::string> lines;
  void Add(std::string s) {
    std::lock_guard<std::mutex> g(mu);
    lines.push_back(std::move(s));
  }
  std::vector<std::string> Take() {
    std::lock_guard<std::mutex> g(mu);
    return std::exchange(lines, {});
  }
  bool HasPrefix(const std::string& s) {
    std::lock_guard<std::mutex> g(mu);
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(s, 0) == 0; });
  }
  THttpEvents Events() {
    THttpEvents e;
    e.OnStatus = [this](THttpStatus s, const AnsiString&) {
      static const char* names[] = {"resolving", "connecting", "connected", "disconnecting", "disconnected"};
      Add(std::string("status ") + names[static_cast<int>(s)]);
    };
    e.OnConnected = [this] { Add("OnConnected"); };
    e.OnDisconnected = [this] { Add("OnDisconnected"); };
    e.OnWorkBegin = [this](TWorkMode m, int64_t n) {
      Add(std::string(m == TWorkMode::Read ? "begin read " : "begin write ") + std::to_string(n));
    };
    e.OnWork = [this](TWorkMode m, int64_t n) {
      Add(std::string(m == TWorkMode::Read ? "work read " : "work write ") + std::to_string(n));
    };
    e.OnWorkEnd = [this](TWorkMode m) { Add(m == TWorkMode::Read ? "end read" : "end write"); };
    return e;
  }
};

class HttpClientTest : public testsupport::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    testbed::Options o;
    o.dir = tmp_.path() / "testbed";
    tb_ = std::make_unique<testbed::Testbed>(o);
    tb_->Start();
    SetTrustedCaFile(tb_->CaFile().string());
  }
  void TearDown() override {
    tb_->Stop();
    SetTrustedCaFile("");
  }
  std::string Url(bool https = false) const { return tb_->BaseUrl(https) + "/kordubela/command3.php"; }
  std::string GetUrl(std::string_view statement, bool https = false) const {
    return Url(https) + "?" + Form(statement);
  }
  void AddFault(FaultKind kind, int count = 1) {
    testbed::Fault f;
    f.kind = kind;
    f.count = count;
    tb_->AddFault(f);
  }

  std::unique_ptr<testbed::Testbed> tb_;
};

TEST_F(HttpClientTest, GetAndPostCarryTheGatewayRequestOverPlainAndTls) {
  for (bool https : {false, true}) {
    SCOPED_TRACE(https);
    THttpClient c;
    c.Request.ContentType = "application/x-www-form-urlencoded";
    std::string body;
    c.Get(GetUrl("SELECT 'a'", https), body);
    EXPECT_EQ(body, "\"a\"\r\n");
    EXPECT_EQ(c.ResponseCode(), 200);
    body.clear();
    c.Post(Url(https), Form("SELECT 'b'"), body);
    EXPECT_EQ(body, "\"b\"\r\n");
    auto reqs = tb_->Requests();
    ASSERT_GE(reqs.size(), 2u);
    EXPECT_EQ(reqs[reqs.size() - 2].method, "GET");
    EXPECT_EQ(reqs.back().method, "POST");
    EXPECT_EQ(reqs.back().tls, https);
  }
}

TEST_F(HttpClientTest, AKeptClientReusesItsConnectionAndACloseClientDoesNot) {
  for (bool keep : {true, false}) {
    SCOPED_TRACE(keep);
    const size_t before = tb_->Requests().size();
    THttpClient c;
    c.Request.KeepAlive = keep;
    std::string body;
    for (int i = 0; i < 3; ++i) c.Get(GetUrl("SELECT 1"), body);
    auto all = tb_->Requests();
    ASSERT_EQ(all.size(), before + 3);
    std::vector<testbed::RequestRecord> reqs(all.begin() + static_cast<long>(before), all.end());
    const bool samePort = reqs[0].remotePort == reqs[1].remotePort && reqs[1].remotePort == reqs[2].remotePort;
    EXPECT_EQ(samePort, keep);
    EXPECT_EQ(reqs[0].connectionClose, !keep);
    EXPECT_EQ(c.Connected(), keep);
  }
}

TEST_F(HttpClientTest, EventsFollowTheExchange) {
  THttpClient c;
  EventLog log;
  c.SetEvents(log.Events());
  std::string body;
  c.Get(GetUrl("SELECT 'abc'"), body);
  const std::string len = std::to_string(body.size());
  EXPECT_EQ(log.Take(), (std::vector<std::string>{"status resolving", "status connecting", "status connected",
                                                  "OnConnected", "begin read " + len, "work read " + len,
                                                  "end read"}));
  // On the kept connection: no new connection.
  body.clear();
  c.Get(GetUrl("SELECT 'abc'"), body);
  EXPECT_EQ(log.Take(), (std::vector<std::string>{"begin read " + len, "work read " + len, "end read"}));
  // A POST writes its body first.
  const std::string form = Form("SELECT 'abc'");
  body.clear();
  c.Post(Url(), form, body);
  const std::string n = std::to_string(form.size());
  EXPECT_EQ(log.Take(), (std::vector<std::string>{"begin write " + n, "work write " + n, "end write",
                                                  "begin read " + len, "work read " + len, "end read"}));
  // Closing the kept connection.
  c.Disconnect();
  EXPECT_EQ(log.Take(), (std::vector<std::string>{"status disconnecting", "status disconnected", "OnDisconnected"}));
  EXPECT_FALSE(c.Connected());
  c.ClearEvents();
  c.Get(GetUrl("SELECT 1"), body);
  EXPECT_TRUE(log.Take().empty());
}

TEST_F(HttpClientTest, AGzipReplyArrivesPackedAndNamed) {
  // Long enough that the service packs it.
  std::string statement = "SELECT '" + std::string(3000, 'x') + "'";
  THttpClient c;
  c.Request.AcceptEncoding = "gzip";
  std::string body;
  c.Get(GetUrl(statement), body);
  EXPECT_TRUE(tb_->Requests().back().acceptsGzip);
  EXPECT_EQ(c.ContentEncoding(), "gzip");
  ASSERT_GE(body.size(), 2u);
  EXPECT_EQ(static_cast<unsigned char>(body[0]), 0x1f);
  EXPECT_EQ(static_cast<unsigned char>(body[1]), 0x8b);
  EXPECT_EQ(Gunzip(body), "\"" + std::string(3000, 'x') + "\"\r\n");

  THttpClient plain;
  body.clear();
  plain.Get(GetUrl(statement), body);
  EXPECT_FALSE(tb_->Requests().back().acceptsGzip);
  EXPECT_EQ(plain.ContentEncoding(), "");
  EXPECT_EQ(body, "\"" + std::string(3000, 'x') + "\"\r\n");
}

TEST_F(HttpClientTest, CertificatesAreChecked) {
  std::string body;
  {
    // The system's store does not know the service's authority.
    SetTrustedCaFile("");
    THttpClient c;
    EXPECT_THROW(c.Get(GetUrl("SELECT 1", true), body), ENetTlsError);
  }
  {
    // Another authority (the service's own server certificate is no authority).
    const auto other = tmp_.path() / "other.pem";
    testsupport::WriteFileBytes(other, "-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n");
    THttpClient c;
    c.SetCaFile(other.string());
    EXPECT_THROW(c.Get(GetUrl("SELECT 1", true), body), ENetTlsError);
  }
  {
    // TLS comes from the scheme only: an https port spoken to in plain HTTP gives no reply.
    THttpClient c;
    EXPECT_THROW(c.Get("http://" + tb_->HttpsAddress() + "/kordubela/command3.php?" + Form("SELECT 1"), body),
                 ENetError);
  }
  {
    // Nothing but http and https.
    THttpClient c;
    EXPECT_THROW(c.Get("file:///etc/hostname", body), ENetError);
  }
}

TEST_F(HttpClientTest, ErrorsHaveTheirKinds) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::string url;
    bool silent;
    std::function<void(const ENetError&)> check;
  };
  const std::string dead = "http://127.0.0.1:" + std::to_string(DeadPort()) + "/kordubela/command3.php?x=1";
  std::vector<Case> cases = {
      {"refused by the service", [&] { AddFault(FaultKind::Refuse); }, GetUrl("SELECT 1"), true,
       [](const ENetError& e) { EXPECT_NE(dynamic_cast<const ENetClosedGracefully*>(&e), nullptr); }},
      {"closed mid-reply", [&] { AddFault(FaultKind::CloseMidReply); }, GetUrl("SELECT 'abcdefgh'"), true,
       [](const ENetError& e) { EXPECT_NE(dynamic_cast<const ENetClosedGracefully*>(&e), nullptr); }},
      {"reset", [&] { AddFault(FaultKind::Reset); }, GetUrl("SELECT 1"), false,
       [](const ENetError& e) { EXPECT_NE(dynamic_cast<const ENetSocketError*>(&e), nullptr); }},
      {"nobody listening", [] {}, dead, false,
       [](const ENetError& e) {
         auto* s = dynamic_cast<const ENetSocketError*>(&e);
         ASSERT_NE(s, nullptr);
         EXPECT_EQ(s->Code(), 10061);
       }},
      {"HTML error page", [&] { AddFault(FaultKind::HtmlErrorPage); }, GetUrl("SELECT 1"), false,
       [](const ENetError& e) {
         auto* p = dynamic_cast<const ENetProtocolError*>(&e);
         ASSERT_NE(p, nullptr);
         EXPECT_EQ(p->Status(), 500);
       }},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    THttpClient client;
    c.arrange();
    std::string body;
    try {
      client.Get(c.url, body);
      ADD_FAILURE() << "no error";
    } catch (const ENetError& e) {
      EXPECT_EQ(e.Silent(), c.silent);
      c.check(e);
      // The query (which carries the statement) is never part of a message.
      EXPECT_EQ(std::string(e.what()).find("Param="), std::string::npos);
    }
    // The same client goes on working.
    body.clear();
    client.Get(GetUrl("SELECT 2"), body);
    EXPECT_EQ(body, "\"2\"\r\n");
  }
}

TEST_F(HttpClientTest, AStalledReplyEndsAfterTheIdleTimeInVirtualTime) {
  vcl::ScopedVirtualClock clock;
  AddFault(FaultKind::StallAfterHeaders);
  THttpClient c;
  c.SetIdleTimeout(5000);
  EventLog log;
  c.SetEvents(log.Events());
  auto result = std::async(std::launch::async, [&] {
    std::string body;
    try {
      c.Get(GetUrl("SELECT 1"), body);
      return std::string("no error");
    } catch (const ENetTimeout& e) {
      return std::string(e.what());
    } catch (const std::exception& e) {
      return std::string("other: ") + e.what();
    }
  });
  // The headers came: the body's transfer has begun.
  ASSERT_TRUE(WaitUntil([&] { return log.HasPrefix("begin read"); }));
  clock->Advance(4999);
  EXPECT_EQ(result.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  clock->Advance(1);
  ASSERT_EQ(result.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_EQ(result.get(), "Read timed out.");
  EXPECT_FALSE(c.Connected());
  tb_->Stop();
}

TEST_F(HttpClientTest, DisconnectFromAnotherThreadCutsTheExchange) {
  AddFault(FaultKind::StallAfterHeaders);
  THttpClient c;
  auto result = std::async(std::launch::async, [&] {
    std::string body;
    try {
      c.Get(GetUrl("SELECT 1"), body);
      return false;
    } catch (const ENetDisconnected& e) {
      return e.Silent();
    }
  });
  ASSERT_TRUE(tb_->WaitForStalled(1, std::chrono::seconds(20)));
  c.Disconnect();
  ASSERT_EQ(result.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_TRUE(result.get());
  EXPECT_FALSE(c.Connected());
  tb_->ReleaseStalled();
  // The client works again afterwards.
  std::string body;
  c.Get(GetUrl("SELECT 3"), body);
  EXPECT_EQ(body, "\"3\"\r\n");
}

// What the scripted server does with one request on a connection. Over TLS a close sends the
// close_notify alert first; a reset does not.
enum class Step {
  Answer,                 // read it, answer it, keep the connection
  ResetOnArrival,         // reset as its first bytes arrive: it met a connection closed while idle
  // As its first bytes arrive, close (over TLS with close_notify; or with a bare FIN) and reset,
  // leaving it unread: a server's idle close that crossed it.
  CloseThenResetOnArrival,
  BareCloseThenResetOnArrival,
  CloseWhenIdle,          // close before it comes, as a server ending an idle connection
  CloseAfterRequest,      // read it whole, close without a reply
  BareCloseAfterRequest,  // the same, without close_notify
  CloseThenResetInBody,   // once its body flows, close our side, read on a while, then reset
  StatusLineThenReset,    // read it, send the status line, reset
  PartLineThenReset,      // read it, send the status line's start without its line end, reset
  PartLineThenClose,      // the same, then close
  PartLineThenBareClose,  // the same, then close without close_notify
  TicketThenClose,        // read it, send a TLS 1.3 session ticket, close
  KeyUpdateThenClose,     // read it, send a TLS 1.3 key update, close
  // Read it, answer it, but send only the first half of the answer's first record (in plain text:
  // of the answer), then reset; or close without close_notify. The server took the request and
  // died as it answered.
  HalfRecordThenReset,
  HalfRecordThenBareClose,
  RecordStartThenBareClose,       // the same with 3 bytes, short of a record's header
  TicketThenHalfRecordThenReset,  // a TLS 1.3 session ticket first, then as HalfRecordThenReset
  Hold,                           // read it and never answer
};

// What the scripted server speaks: TLS is the newest version both ends know.
enum class Wire { Plain, Tls, Tls12 };

// A loopback HTTP/1.1 server on raw sockets, in plain text or over TLS with a certificate of its
// own authority (CaFile). The Nth connection follows the Nth script, a step per request; requests
// past a script (and connections past the scripts) are answered. The answer's body is the
// request's body, or its target for a GET. One connection at a time, as one client makes them.
class ScriptedServer {
 public:
  explicit ScriptedServer(std::vector<std::vector<Step>> scripts, Wire wire = Wire::Plain)
      : scripts_(std::move(scripts)) {
    if (wire != Wire::Plain) {
      // TLS writes are plain writes on the socket: one to a closed connection must not end us.
      std::signal(SIGPIPE, SIG_IGN);
      ca_ = std::make_unique<testbed::TestCa>();
      dir_ = std::make_unique<testsupport::TempDir>();
      testsupport::WriteFileBytes(CaFile(), ca_->CaPem());
      tls_ = SSL_CTX_new(TLS_server_method());
      if (!tls_ || SSL_CTX_use_certificate(tls_, ca_->ServerCert()) != 1 ||
          SSL_CTX_use_PrivateKey(tls_, ca_->ServerKey()) != 1 ||
          (wire == Wire::Tls12 && SSL_CTX_set_max_proto_version(tls_, TLS1_2_VERSION) != 1))
        throw std::runtime_error("server TLS");
    }
    if (pipe2(stop_, O_CLOEXEC) != 0) stop_[0] = stop_[1] = -1;
    thread_ = std::thread([this] { Run(); });
  }
  ~ScriptedServer() {
    if (write(stop_[1], "x", 1) != 1) ADD_FAILURE() << "the server cannot be stopped";
    thread_.join();
    for (int fd : stop_) close(fd);
    SSL_CTX_free(tls_);
  }

  std::string Url() const {
    return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(listener_.port()) +
           "/kordubela/command3.php";
  }
  // The authority to trust over TLS.
  std::string CaFile() const { return (*dir_ / "ca.pem").string(); }
  int Connections() {
    std::lock_guard<std::mutex> g(mu_);
    return connections_;
  }
  bool WaitForHeld(std::chrono::milliseconds bound) {
    std::unique_lock<std::mutex> l(mu_);
    return cv_.wait_for(l, bound, [&] { return held_; });
  }

 private:
  // One accepted connection; over TLS its socket does not block, and every wait is a poll that
  // the server's stop ends.
  struct Peer {
    int fd = -1;
    SSL* ssl = nullptr;
  };

  // Until fd is ready for events; false once the server stops.
  bool Ready(int fd, short events) {
    pollfd p[2] = {{fd, events, 0}, {stop_[0], POLLIN, 0}};
    while (poll(p, 2, -1) < 0) {
      if (errno != EINTR) return false;
    }
    return (p[1].revents & POLLIN) == 0;
  }
  bool Readable(const Peer& c) { return (c.ssl && SSL_pending(c.ssl) > 0) || Ready(c.fd, POLLIN); }
  // Waits for what the last TLS call wants; false when it failed otherwise, or on a stop.
  bool TlsRetry(const Peer& c, int r) {
    switch (SSL_get_error(c.ssl, r)) {
      case SSL_ERROR_WANT_READ: return Ready(c.fd, POLLIN);
      case SSL_ERROR_WANT_WRITE: return Ready(c.fd, POLLOUT);
      default: return false;
    }
  }
  // Appends what arrived; false at the end of the stream, an error or a stop.
  bool ReadSome(const Peer& c, std::string& into) {
    char buf[65536];
    for (;;) {
      if (!Readable(c)) return false;
      if (!c.ssl) {
        const ssize_t n = recv(c.fd, buf, sizeof buf, 0);
        if (n <= 0) return false;
        into.append(buf, static_cast<size_t>(n));
        return true;
      }
      const int n = SSL_read(c.ssl, buf, sizeof buf);
      if (n > 0) {
        into.append(buf, static_cast<size_t>(n));
        return true;
      }
      if (SSL_get_error(c.ssl, n) != SSL_ERROR_WANT_READ) return false;
    }
  }
  void Send(const Peer& c, std::string_view data) {
    while (!data.empty()) {
      if (c.ssl) {
        const int n = SSL_write(c.ssl, data.data(), static_cast<int>(data.size()));
        if (n > 0)
          data.remove_prefix(static_cast<size_t>(n));
        else if (!TlsRetry(c, n))
          return;
        continue;
      }
      const ssize_t n = send(c.fd, data.data(), data.size(), MSG_NOSIGNAL);
      if (n <= 0) return;
      data.remove_prefix(static_cast<size_t>(n));
    }
  }
  void SendCloseNotify(const Peer& c) {
    if (!c.ssl) return;
    for (int r; (r = SSL_shutdown(c.ssl)) < 0 && TlsRetry(c, r);) {
    }
  }
  // Sends what a TLS 1.3 call queued (a session ticket, a key update): the next handshake step
  // writes it.
  void SendQueued(const Peer& c, int queued) {
    int r = 0;
    if (c.ssl && queued == 1) {
      while ((r = SSL_do_handshake(c.ssl)) != 1 && TlsRetry(c, r)) {
      }
    }
    if (r != 1) ADD_FAILURE() << "the server's handshake message did not go";
  }
  // Sends the first cut(size) bytes of what data makes on the wire: over TLS its one record,
  // encrypted aside, as a record layer never sends part of one.
  void SendCut(Peer& c, std::string_view data, size_t (*cut)(size_t)) {
    std::string wire(data);
    if (c.ssl) {
      BIO* aside = BIO_new(BIO_s_mem());
      SSL_set0_wbio(c.ssl, aside);
      char* bytes = nullptr;
      if (SSL_write(c.ssl, data.data(), static_cast<int>(data.size())) != static_cast<int>(data.size()))
        ADD_FAILURE() << "the server could not encrypt its answer";
      const long n = BIO_get_mem_data(aside, &bytes);
      wire.assign(bytes, static_cast<size_t>(n));
    }
    // Nagle's rule would hold the part back behind one not yet acknowledged, and a reset drops it.
    const int one = 1;
    setsockopt(c.fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    Send(Peer{c.fd, nullptr}, std::string_view(wire).substr(0, cut(wire.size())));
  }
  static size_t Half(size_t n) { return n / 2; }
  static size_t Three(size_t) { return 3; }
  static void Release(Peer& c) {
    SSL_free(c.ssl);
    close(c.fd);
  }
  static void Reset(Peer& c) {
    const linger l{1, 0};
    setsockopt(c.fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    Release(c);
  }
  bool Accept(Peer& c) {
    if (!tls_) return true;
    c.ssl = SSL_new(tls_);
    if (!c.ssl || fcntl(c.fd, F_SETFL, O_NONBLOCK) != 0 || SSL_set_fd(c.ssl, c.fd) != 1) return false;
    for (int r; (r = SSL_accept(c.ssl)) != 1;) {
      if (!TlsRetry(c, r)) return false;
    }
    return true;
  }

  // Reads one request's head, and its body unless step reads that itself; false when the
  // connection ended (it is then released).
  bool Serve(Peer& c, Step step) {
    const auto ended = [&] {
      SendCloseNotify(c);
      Release(c);
      return false;
    };
    std::string in;
    if (step == Step::CloseWhenIdle) return ended();
    if (step == Step::ResetOnArrival || step == Step::CloseThenResetOnArrival ||
        step == Step::BareCloseThenResetOnArrival) {
      if (!Readable(c)) return ended();
      if (step == Step::CloseThenResetOnArrival) SendCloseNotify(c);
      if (step != Step::ResetOnArrival) shutdown(c.fd, SHUT_WR);
      Reset(c);
      return false;
    }
    size_t headEnd;
    while ((headEnd = in.find("\r\n\r\n")) == std::string::npos) {
      if (!ReadSome(c, in)) return ended();
    }
    const std::string head = in.substr(0, headEnd);
    std::string body = in.substr(headEnd + 4);
    size_t length = 0;
    if (const size_t at = head.find("Content-Length: "); at != std::string::npos)
      length = std::stoul(head.substr(at + 16));
    if (step == Step::CloseThenResetInBody) {
      while (body.size() < 64 * 1024 && ReadSome(c, body)) {
      }
      SendCloseNotify(c);
      shutdown(c.fd, SHUT_WR);
      while (body.size() < 320 * 1024 && ReadSome(c, body)) {
      }
      Reset(c);
      return false;
    }
    while (body.size() < length) {
      if (!ReadSome(c, body)) return ended();
    }
    const std::string reply = length > 0 ? body : head.substr(0, head.find("\r\n"));
    const std::string answer = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " +
                               std::to_string(reply.size()) + "\r\n\r\n" + reply;
    switch (step) {
      case Step::CloseAfterRequest:
        return ended();
      case Step::StatusLineThenReset:
        Send(c, "HTTP/1.1 200 OK\r\n");
        Reset(c);
        return false;
      case Step::PartLineThenReset:
        Send(c, "HTTP/1.1 200");
        Reset(c);
        return false;
      case Step::PartLineThenClose:
        Send(c, "HTTP/1.1 200");
        return ended();
      case Step::PartLineThenBareClose:
        Send(c, "HTTP/1.1 200");
        Release(c);
        return false;
      case Step::BareCloseAfterRequest:
        Release(c);
        return false;
      case Step::TicketThenClose:
        SendQueued(c, c.ssl ? SSL_new_session_ticket(c.ssl) : 0);
        return ended();
      case Step::KeyUpdateThenClose:
        SendQueued(c, c.ssl ? SSL_key_update(c.ssl, SSL_KEY_UPDATE_NOT_REQUESTED) : 0);
        return ended();
      case Step::TicketThenHalfRecordThenReset:
        SendQueued(c, c.ssl ? SSL_new_session_ticket(c.ssl) : 0);
        [[fallthrough]];
      case Step::HalfRecordThenReset:
        SendCut(c, answer, Half);
        Reset(c);
        return false;
      case Step::HalfRecordThenBareClose:
        SendCut(c, answer, Half);
        Release(c);
        return false;
      case Step::RecordStartThenBareClose:
        SendCut(c, answer, Three);
        Release(c);
        return false;
      case Step::Hold: {
        {
          std::lock_guard<std::mutex> g(mu_);
          held_ = true;
        }
        cv_.notify_all();
        std::string rest;
        while (ReadSome(c, rest)) {
        }
        return ended();
      }
      default:
        Send(c, answer);
        return true;
    }
  }

  void Run() {
    for (int n = 0;; ++n) {
      if (!Ready(listener_.fd(), POLLIN)) return;
      Peer c;
      c.fd = accept4(listener_.fd(), nullptr, nullptr, SOCK_CLOEXEC);
      if (c.fd < 0) return;
      {
        std::lock_guard<std::mutex> g(mu_);
        ++connections_;
      }
      if (!Accept(c)) {
        Release(c);
        continue;
      }
      const std::vector<Step> script = n < static_cast<int>(scripts_.size()) ? scripts_[n] : std::vector<Step>{};
      bool open = true;
      for (size_t i = 0; open; ++i) open = Serve(c, i < script.size() ? script[i] : Step::Answer);
    }
  }

  std::vector<std::vector<Step>> scripts_;
  std::unique_ptr<testbed::TestCa> ca_;
  std::unique_ptr<testsupport::TempDir> dir_;
  SSL_CTX* tls_ = nullptr;
  testsupport::LoopbackListener listener_;
  int stop_[2] = {-1, -1};
  std::mutex mu_;
  std::condition_variable cv_;
  int connections_ = 0;
  bool held_ = false;
  std::thread thread_;
};

// Where an older kernel's TCP_INFO answer ends: before the count of data segments, or, older
// still, before the count of bytes received too.
constexpr size_t kNoSegCount = offsetof(tcp_info, tcpi_data_segs_in);
constexpr size_t kNoByteCount = offsetof(tcp_info, tcpi_bytes_received);

// While it lives, the kernel's TCP_INFO answer ends at limit bytes (0: whole).
struct OlderKernel {
  explicit OlderKernel(size_t limit) { testhooks::SetTcpInfoLimit(limit); }
  ~OlderKernel() { testhooks::SetTcpInfoLimit(0); }
  OlderKernel(const OlderKernel&) = delete;
  OlderKernel& operator=(const OlderKernel&) = delete;
};

// A server may close a kept connection (idle for long, or enough requests served) just as the
// client's next request goes out on it. The request never reached anyone who answered it, so it
// goes again, once, on a fresh connection; a request that got part of an answer, or ran on a new
// connection, or was cut or timed out, does not. In plain text a part of an answer is any data
// segment, so on an older kernel that does not count them (its TCP_INFO answer stops short of the
// count) every reply counts as begun. Over TLS it is any byte that came, even of a record cut short,
// unless it was decrypted and held only alerts or handshake messages (a close_notify, a session
// ticket, a key update); a kernel that counts no bytes received makes every reply count as begun.
// A server's idle close that crosses the request (close_notify, FIN, and a reset for the request it
// never read) is met by the client in either order with its own writes, so those rows run often.
TEST(KeptConnectionTest, ARequestThatMeetsAClosedKeptConnectionGoesOnceMoreOnAFreshOne) {
  enum class Outcome { Answered, SocketError, Closed, Disconnected, TimedOut };
  struct Case {
    const char* name;
    bool post;
    size_t bodySize;  // of a POST
    bool kept;        // the request follows an answered one on the same connection
    Step step;
    Outcome outcome;
    int connections;
    Wire wire = Wire::Plain;
    size_t tcpInfoLimit = 0;
    int runs = 1;  // a race the client may meet either way round runs often
  };
  constexpr int kRace = 24;
  const Case cases[] = {
      {"GET, reset as it arrives", false, 0, true, Step::ResetOnArrival, Outcome::Answered, 2},
      {"POST, reset as it arrives", true, 2000, true, Step::ResetOnArrival, Outcome::Answered, 2},
      {"POST, closed once read", true, 2000, true, Step::CloseAfterRequest, Outcome::Answered, 2},
      {"POST, closed and reset while the body goes", true, 4 << 20, true, Step::CloseThenResetInBody,
       Outcome::Answered, 2},
      {"POST, the status line came before the reset", true, 2000, true, Step::StatusLineThenReset,
       Outcome::SocketError, 1},
      {"POST, part of the status line came before the reset", true, 2000, true, Step::PartLineThenReset,
       Outcome::SocketError, 1},
      {"POST, part of the status line came before the close", true, 2000, true, Step::PartLineThenClose,
       Outcome::Closed, 1},
      {"GET, part of the status line came before the reset", false, 0, true, Step::PartLineThenReset,
       Outcome::SocketError, 1},
      {"GET, part of the status line came before the close", false, 0, true, Step::PartLineThenClose,
       Outcome::Closed, 1},
      {"POST on a new connection, reset as it arrives", true, 2000, false, Step::ResetOnArrival,
       Outcome::SocketError, 1},
      {"POST, cut by a disconnect", true, 2000, true, Step::Hold, Outcome::Disconnected, 1},
      {"POST, idle time-out", true, 2000, true, Step::Hold, Outcome::TimedOut, 1},
      {"GET over TLS, closed once read", false, 0, true, Step::CloseAfterRequest, Outcome::Answered, 2, Wire::Tls},
      {"POST over TLS, closed once read", true, 2000, true, Step::CloseAfterRequest, Outcome::Answered, 2,
       Wire::Tls},
      {"POST over TLS 1.2, closed once read", true, 2000, true, Step::CloseAfterRequest, Outcome::Answered, 2,
       Wire::Tls12},
      {"POST over TLS, closed without close_notify once read", true, 2000, true, Step::BareCloseAfterRequest,
       Outcome::Answered, 2, Wire::Tls},
      {"POST over TLS, reset as it arrives", true, 2000, true, Step::ResetOnArrival, Outcome::Answered, 2,
       Wire::Tls},
      {"POST over TLS, closed and reset while the body goes", true, 4 << 20, true, Step::CloseThenResetInBody,
       Outcome::Answered, 2, Wire::Tls},
      {"GET, closed and reset as it arrives", false, 0, true, Step::BareCloseThenResetOnArrival, Outcome::Answered,
       2, Wire::Plain, 0, kRace},
      {"GET over TLS, closed and reset as it arrives", false, 0, true, Step::CloseThenResetOnArrival,
       Outcome::Answered, 2, Wire::Tls, 0, kRace},
      {"POST over TLS, closed and reset as it arrives", true, 2000, true, Step::CloseThenResetOnArrival,
       Outcome::Answered, 2, Wire::Tls, 0, kRace},
      {"GET over TLS 1.2, closed and reset as it arrives", false, 0, true, Step::CloseThenResetOnArrival,
       Outcome::Answered, 2, Wire::Tls12, 0, kRace},
      {"POST over TLS 1.2, closed and reset as it arrives", true, 2000, true, Step::CloseThenResetOnArrival,
       Outcome::Answered, 2, Wire::Tls12, 0, kRace},
      {"GET over TLS, closed without close_notify and reset as it arrives", false, 0, true,
       Step::BareCloseThenResetOnArrival, Outcome::Answered, 2, Wire::Tls, 0, kRace},
      {"POST over TLS, closed without close_notify and reset as it arrives", true, 2000, true,
       Step::BareCloseThenResetOnArrival, Outcome::Answered, 2, Wire::Tls, 0, kRace},
      {"POST over TLS 1.2, closed without close_notify and reset as it arrives", true, 2000, true,
       Step::BareCloseThenResetOnArrival, Outcome::Answered, 2, Wire::Tls12, 0, kRace},
      {"GET over TLS, closed while idle", false, 0, true, Step::CloseWhenIdle, Outcome::Answered, 2, Wire::Tls},
      {"POST over TLS, closed while idle", true, 2000, true, Step::CloseWhenIdle, Outcome::Answered, 2, Wire::Tls},
      {"POST over TLS 1.2, closed while idle", true, 2000, true, Step::CloseWhenIdle, Outcome::Answered, 2,
       Wire::Tls12},
      {"POST over TLS, a session ticket came before the close", true, 2000, true, Step::TicketThenClose,
       Outcome::Answered, 2, Wire::Tls},
      {"GET over TLS, a key update came before the close", false, 0, true, Step::KeyUpdateThenClose,
       Outcome::Answered, 2, Wire::Tls},
      {"POST over TLS, a key update came before the close", true, 2000, true, Step::KeyUpdateThenClose,
       Outcome::Answered, 2, Wire::Tls},
      {"POST over TLS, part of the status line came before the close", true, 2000, true, Step::PartLineThenClose,
       Outcome::Closed, 1, Wire::Tls},
      {"POST over TLS 1.2, part of the status line came before the close", true, 2000, true,
       Step::PartLineThenClose, Outcome::Closed, 1, Wire::Tls12},
      {"POST over TLS, part of the status line came before a close without close_notify", true, 2000, true,
       Step::PartLineThenBareClose, Outcome::Closed, 1, Wire::Tls},
      {"POST over TLS, part of the status line came before the reset", true, 2000, true, Step::PartLineThenReset,
       Outcome::SocketError, 1, Wire::Tls},
      {"POST over TLS on a new connection, closed once read", true, 2000, false, Step::CloseAfterRequest,
       Outcome::Closed, 1, Wire::Tls},
      {"POST over TLS, half the reply's first record came before the reset", true, 2000, true,
       Step::HalfRecordThenReset, Outcome::SocketError, 1, Wire::Tls},
      {"POST over TLS, half the reply's first record came before a close without close_notify", true, 2000, true,
       Step::HalfRecordThenBareClose, Outcome::Closed, 1, Wire::Tls},
      {"GET over TLS, half the reply's first record came before the reset", false, 0, true,
       Step::HalfRecordThenReset, Outcome::SocketError, 1, Wire::Tls},
      {"GET over TLS, half the reply's first record came before a close without close_notify", false, 0, true,
       Step::HalfRecordThenBareClose, Outcome::Closed, 1, Wire::Tls},
      {"POST over TLS 1.2, half the reply's first record came before the reset", true, 2000, true,
       Step::HalfRecordThenReset, Outcome::SocketError, 1, Wire::Tls12},
      {"POST over TLS 1.2, half the reply's first record came before a close without close_notify", true, 2000,
       true, Step::HalfRecordThenBareClose, Outcome::Closed, 1, Wire::Tls12},
      {"POST over TLS, less than a record header came before a close without close_notify", true, 2000, true,
       Step::RecordStartThenBareClose, Outcome::Closed, 1, Wire::Tls},
      {"POST over TLS 1.2, less than a record header came before a close without close_notify", true, 2000, true,
       Step::RecordStartThenBareClose, Outcome::Closed, 1, Wire::Tls12},
      {"POST over TLS, a session ticket and half the reply's first record came before the reset", true, 2000, true,
       Step::TicketThenHalfRecordThenReset, Outcome::SocketError, 1, Wire::Tls},
      {"POST, half the reply came before the reset", true, 2000, true, Step::HalfRecordThenReset,
       Outcome::SocketError, 1},
      {"POST, half the reply came before the close", true, 2000, true, Step::HalfRecordThenBareClose,
       Outcome::Closed, 1},
      {"POST on an older kernel, part of the status line came before the reset", true, 2000, true,
       Step::PartLineThenReset, Outcome::SocketError, 1, Wire::Plain, kNoSegCount},
      {"POST on an older kernel, closed once read", true, 2000, true, Step::CloseAfterRequest, Outcome::Closed, 1,
       Wire::Plain, kNoSegCount},
      {"POST over TLS on an older kernel, closed once read", true, 2000, true, Step::CloseAfterRequest,
       Outcome::Answered, 2, Wire::Tls, kNoSegCount},
      {"POST over TLS on an older kernel, half the reply's first record came before the reset", true, 2000, true,
       Step::HalfRecordThenReset, Outcome::SocketError, 1, Wire::Tls, kNoSegCount},
      {"POST over TLS on a kernel that counts no bytes, closed once read", true, 2000, true,
       Step::CloseAfterRequest, Outcome::Closed, 1, Wire::Tls, kNoByteCount},
  };
  for (const auto& c : cases) for (int run = 0; run < c.runs; ++run) {
    SCOPED_TRACE(std::string(c.name) + ", run " + std::to_string(run + 1));
    vcl::ScopedVirtualClock clock;
    const OlderKernel kernel(c.tcpInfoLimit);
    std::vector<Step> script;
    if (c.kept) script.push_back(Step::Answer);
    script.push_back(c.step);
    ScriptedServer server({script}, c.wire);
    THttpClient client;
    if (c.wire != Wire::Plain) client.SetCaFile(server.CaFile());
    client.Request.ContentType = "application/x-www-form-urlencoded";
    client.SetIdleTimeout(5000);
    std::string body(c.bodySize, 'q');
    for (size_t i = 0; i < body.size(); i += 4096) body[i] = static_cast<char>('a' + i / 4096 % 26);
    const auto exchange = [&](std::string& reply) {
      if (c.post)
        client.Post(server.Url(), body, reply);
      else
        client.Get(server.Url(), reply);
    };
    if (c.kept) {
      std::string first;
      exchange(first);
      ASSERT_TRUE(client.Connected());
    }
    std::string reply;
    auto result = std::async(std::launch::async, [&]() -> Outcome {
      try {
        exchange(reply);
        return Outcome::Answered;
      } catch (const ENetSocketError&) {
        return Outcome::SocketError;
      } catch (const ENetClosedGracefully&) {
        return Outcome::Closed;
      } catch (const ENetDisconnected&) {
        return Outcome::Disconnected;
      } catch (const ENetTimeout&) {
        return Outcome::TimedOut;
      }
    });
    if (c.outcome == Outcome::Disconnected || c.outcome == Outcome::TimedOut) {
      EXPECT_TRUE(server.WaitForHeld(std::chrono::seconds(20)));
      if (c.outcome == Outcome::Disconnected)
        client.Disconnect();
      else
        clock->Advance(5000);
    }
    if (result.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
      ADD_FAILURE() << "no end";
      client.Disconnect();
    }
    try {
      EXPECT_EQ(static_cast<int>(result.get()), static_cast<int>(c.outcome));
    } catch (const std::exception& e) {
      ADD_FAILURE() << e.what();
    }
    // The whole body went again.
    if (c.outcome == Outcome::Answered) {
      EXPECT_TRUE(reply == (c.post ? body : "GET /kordubela/command3.php HTTP/1.1")) << reply.size() << " bytes";
    }
    EXPECT_EQ(server.Connections(), c.connections);
  }
}

// A Disconnect as the resend begins, here from the handler of its first event, stops it before
// anything goes: the server sees no connection between the cut exchange and the next one.
TEST(KeptConnectionTest, ADisconnectAsTheResendBeginsStopsIt) {
  ScriptedServer server({{Step::Answer, Step::CloseAfterRequest}});
  THttpClient client;
  client.Request.ContentType = "application/x-www-form-urlencoded";
  const std::string form = "a=1";
  std::string reply;
  client.Post(server.Url(), form, reply);
  ASSERT_TRUE(client.Connected());
  // With no connection kept, the resend begins by resolving.
  THttpEvents events;
  events.OnStatus = [&](THttpStatus s, const AnsiString&) {
    if (s == THttpStatus::Resolving) client.Disconnect();
  };
  client.SetEvents(events);
  EXPECT_THROW(client.Post(server.Url(), form, reply), ENetDisconnected);
  client.ClearEvents();
  reply.clear();
  client.Post(server.Url(), form, reply);
  EXPECT_EQ(reply, form);
  EXPECT_EQ(server.Connections(), 2);
}

TEST(EncodeQueryValueTest, KeepsOnlyUnreservedBytes) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"tanulo", "tanulo"},
      {"a&b=c", "a%26b%3Dc"},
      {"x y+z", "x%20y%2Bz"},
      {"-_.~", "-_.~"},
      {"\xE1rv\xEDz", "%E1rv%EDz"},  // Windows-1250 bytes as they are
      {"%/?#", "%25%2F%3F%23"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(EncodeQueryValue(in), out) << in;
}

}  // namespace
