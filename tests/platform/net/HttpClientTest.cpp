// The HTTP client against the reference service: exchanges, kept and closed connections, events,
// gzip passed through, TLS checks, errors and their kinds, time-outs in virtual time, disconnect.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/net/HttpClient.h"
#include "platform/vcl/Clock.h"
#include "support/DeadPort.h"
#include "support/TempDir.h"
#include "testbed/Gateway.h"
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
