/*
 * Tests the HTTP client used by the server-command protocol: URL encoding, the request text it
 * builds, the field list, and the parsing of status and header lines. Whole exchanges run against
 * a loopback server on another thread. These check the framing of plain, length-bounded and
 * chunked replies, connection resets, a failed write of the reply file, the idle time-out under a
 * virtual clock, refused connections, and that login HMACs stay out of the log. The fixture opens
 * the log in the temporary folder so its text can be searched. TempFiles counts files left in the
 * client's private temporary folder, which every exchange is expected to leave empty.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <future>
#include <string>

#include "platform/vcl/Clock.h"
#include "scp/Loopback.h"
#include "scp/qz/HTTPSocket.h"
#include "scp/qz/SCPLog.h"
#include "scp/qz/TempFolder.h"
#include "support/TempDir.h"

using qz::HTTPFieldList;
using qz::HTTPPostRequest;
using qz::HTTPResponse;
using qz::HTTPSocket;
using testsupport::LoopbackServer;
using testsupport::WaitUntil;

namespace {

// This User-Agent value is sent as a header and later checked byte for byte in the request text.
const char* kAgent = "Internet Explorer/9.1 Windows/3.1 (beta) FirePHP/0.1.2";

// Counts the pieces of the reply as they are taken in.
class CountingHTTPSocket : public HTTPSocket {
 public:
  using HTTPSocket::HTTPSocket;
  ~CountingHTTPSocket() override { Shutdown(); }  // no notification after this type is gone
  std::atomic<int> pieces{0};

 protected:
  // Only non-empty deliveries are counted, after the base class has handled them, so when a test
  // sees pieces rise, the client already holds those bytes.
  void DataReceived(const char* data, int32_t length) override {
    HTTPSocket::DataReceived(data, length);
    if (length > 0) ++pieces;
  }
};

// This frames data as one chunk (hex size, CRLF, data, CRLF); for example, "HELLO|0|" becomes
// "8\r\nHELLO|0|\r\n".
std::string Chunk(const std::string& data) {
  char size[16];
  std::snprintf(size, sizeof size, "%zx\r\n", data.size());
  return size + data + "\r\n";
}

// Items are added in the order given with Add, which appends, so repeated names are kept.
HTTPFieldList Fields(std::initializer_list<std::pair<std::string, std::string>> items) {
  HTTPFieldList l;
  for (auto& [n, v] : items) l.Add(n, v);
  return l;
}

class HTTPTest : public testsupport::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    logPath_ = tmp_ / "zorvscp.log";
    ASSERT_TRUE(qz::SCPLog::Get().Open(vcl::Utf8ToWide(logPath_.string())));
  }
  void TearDown() override { qz::SCPLog::Get().Close(); }
  std::string LogText() { return testsupport::ReadFileBytes(logPath_); }
  size_t LogCount(const std::string& what) {
    std::string t = LogText();
    size_t n = 0;
    // The search restarts one past each hit, so overlapping occurrences are counted too.
    for (auto p = t.find(what); p != std::string::npos; p = t.find(what, p + 1)) ++n;
    return n;
  }
  // The files the client left in the private temporary folder.
  size_t TempFiles() {
    size_t n = 0;
    // Only names beginning with "scp" count; rfind at position 0 is a prefix test.
    for (auto& e : std::filesystem::directory_iterator(qz::PrivateTempFolder())) n += e.path().filename().string().rfind("scp", 0) == 0;
    return n;
  }
  // Posts a message as the server-command protocol does, to a server that answers with reply.
  HTTPResponse Exchange(const std::string& reply, std::string* request = nullptr) {
    std::string got;
    // The handler runs on the server's thread; got is read only after Join, which orders its write
    // before the read.
    LoopbackServer server([&](int fd) {
      got = testsupport::ReadHttpRequest(fd);
      testsupport::WriteAll(fd, reply);
    });
    HTTPSocket s(server.hostPort(), "/zorvscp_dev.php/main");
    // The empty name-and-value pair ends the body with a bare "&", as the protocol's messages do.
    HTTPResponse r = s.SendRequest("POST", Fields({{"msg", "m"}, {"", ""}}), Fields({{"User-Agent", kAgent}}));
    server.Join();
    if (request) *request = got;
    return r;
  }
  std::filesystem::path logPath_;
};

}  // namespace

TEST(HTTPRequest, UrlEncoding) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"a &c", "a+%26c"}, {"-", "%2d"}, {"._~", "%2e%5f%7e"}, {"AZaz09", "AZaz09"}, {"|", "%7c"},
      {std::string("\0\xff", 2), "%00%ff"}, {"", ""},
  };
  // '-', '.', '_' and '~' are encoded too, hex digits are lower case, and a space becomes '+'.
  for (const auto& c : cases) EXPECT_EQ(qz::UrlEncode(c.in), c.out) << c.in;
}

TEST(HTTPRequest, BuildWritesTheExactText) {
  HTTPPostRequest post("example.org", "/p");
  post.SetMethod("POST");
  post.AddHeader("User-Agent", "ua");
  post.AddHeader("Connection", "Close");
  post.AddField("msg", "a &c-");
  post.AddField("", "x y");
  post.AddField("", "");
  // Content-Length is 18: "msg=" 4 + "a+%26c%2d" 9 + "&" 1 + "x+y" 3 + "&" 1. An empty name writes
  // the value alone, and an empty pair leaves only its separator.
  EXPECT_EQ(post.Build(true),
            "POST /p HTTP/1.1\nHost: example.org\nUser-Agent: ua\nConnection: Close\n"
            "Content-Type: application/x-www-form-urlencoded\nContent-Length: 18\n\n"
            "msg=a+%26c%2d&x+y&");

  // Another method: no content lines, but the body still goes.
  HTTPPostRequest get("h", "/q");
  get.SetMethod("GET");
  get.AddField("k", "v");
  // Under GET no content lines are written, but the encoded fields still follow the blank line.
  EXPECT_EQ(get.Build(true), "GET /q HTTP/1.1\nHost: h\n\nk=v");

  // Raw body mode encodes the bytes.
  HTTPPostRequest raw("h", "/r");
  raw.SetMethod("POST");
  raw.AddField("ignored", "1");
  raw.SetBody("a=b c", 5);
  // In raw body mode the added fields are ignored, and "a=b c" encodes to the 7 characters
  // "a%3db+c".
  EXPECT_EQ(raw.Build(false),
            "POST /r HTTP/1.1\nHost: h\nContent-Type: application/x-www-form-urlencoded\nContent-Length: 7\n\na%3db+c");
}

TEST(HTTPFields, ListOperations) {
  HTTPFieldList l;
  EXPECT_EQ(l.JoinedLength(":"), 0u);
  l.Set("Login", "RSA");
  l.Set("Crypt", "AES");
  // Set changes the first entry of that name in place, while Add appends a second "Crypt".
  l.Set("Login", "X");  // replaces the first of its name
  l.Add("Crypt", "again");
  EXPECT_EQ(l.Count(), 3);
  EXPECT_EQ(l.Get("Login"), "X");
  EXPECT_EQ(l.Get("Crypt"), "AES");
  EXPECT_EQ(l.Get("crypt"), "");  // case matters
  EXPECT_TRUE(l.Has("Crypt"));
  EXPECT_FALSE(l.Has("None"));
  // Format takes a zero-based index, so 1 is the second entry; an index out of range gives an
  // empty string.
  EXPECT_EQ(l.Format(1, ":"), "Crypt:AES");
  EXPECT_EQ(l.Format(3, ":"), "");
  EXPECT_EQ(l.Format(-1, ":"), "");
  // "Login:X;Crypt:AES;Crypt:again" with ";" between: written out and counted.
  std::string joined = "Login;X;Crypt;AES;Crypt;again";
  // The separator goes both between name and value and between entries: 7 + 1 + 9 + 1 + 11 = 29.
  EXPECT_EQ(l.JoinedLength(";"), joined.size());
  l.Clear();
  EXPECT_EQ(l.Count(), 0);
}

TEST(HTTPResponseParse, HeadLines) {
  HTTPResponse r;
  // An empty line sets nothing, so the status stays empty.
  r.ParseLine("");
  EXPECT_EQ(r.status, "");
  r.ParseLine("HTTP/1.1 404 Not Found");
  EXPECT_EQ(r.version, "HTTP/1.1");
  EXPECT_EQ(r.status, "404");
  // Only the first word of the reason phrase is kept.
  EXPECT_EQ(r.reason, "Not");
  r.ParseLine("X-Empty:");
  r.ParseLine("no colon here");
  r.ParseLine("X-Tight:v");  // the character after the colon is skipped whatever it is
  r.ParseLine("X-Rep: 1");
  r.ParseLine("X-Rep: 2");
  EXPECT_TRUE(r.headers.Has("X-Empty"));
  EXPECT_EQ(r.headers.Get("X-Empty"), "");
  // The 'v' is the skipped character, so the value is empty.
  EXPECT_EQ(r.headers.Get("X-Tight"), "");
  EXPECT_EQ(r.headers.Get("X-Rep"), "2");
  // The line without a colon is not stored, and the repeated X-Rep keeps one entry with its last
  // value, which leaves three names.
  EXPECT_EQ(r.headers.Count(), 3);
  r.AppendBody("ab");
  // Reset must clear the status line, the headers and the body together.
  r.Reset();
  EXPECT_EQ(r.status + r.version + r.reason + r.body, "");
  EXPECT_EQ(r.headers.Count(), 0);
}

TEST_F(HTTPTest, RequestBytesOnTheWire) {
  std::string request;
  LoopbackServer server([&](int fd) {
    request = testsupport::ReadHttpRequest(fd);
    testsupport::WriteAll(fd, "HTTP/1.1 200 OK\r\n\r\nok");
  });
  HTTPSocket s(server.hostPort(), "/zorvscp_dev.php/main");
  HTTPResponse r = s.SendRequest("POST", Fields({{"msg", "a &c-"}, {"", ""}}), Fields({{"User-Agent", kAgent}}));
  server.Join();
  // Lines end in "\n" rather than CRLF, SendRequest adds "Connection: Close" after the given
  // headers, and Content-Length 14 counts "msg=a+%26c%2d&".
  std::string expected = "POST /zorvscp_dev.php/main HTTP/1.1\n"
                         "Host: " + server.hostPort() + "\n"
                         "User-Agent: Internet Explorer/9.1 Windows/3.1 (beta) FirePHP/0.1.2\n"
                         "Connection: Close\n"
                         "Content-Type: application/x-www-form-urlencoded\n"
                         "Content-Length: 14\n"
                         "\n"
                         "msg=a+%26c%2d&";
  EXPECT_EQ(request, expected);
  EXPECT_EQ(r.status, "200");
  EXPECT_EQ(r.body, "ok");
}

TEST_F(HTTPTest, PlainAndChunkedReplies) {
  // 13 is odd, so i * 13 + 1 runs through all 256 byte values, zero included, in every 256 bytes.
  std::string big(25000, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 13 + 1);
  struct Case {
    const char* name;
    std::string reply;
    std::string status, reason, body;
  } cases[] = {
      {"plain", "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nX-A: 1\r\nX-A: 2\r\n\r\nHELLO|0|12001", "200", "OK",
       "HELLO|0|12001"},
      {"plain, no length consulted", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nlonger than two", "200", "OK",
       "longer than two"},
      {"binary over several read blocks", "HTTP/1.0 200 OK\r\n\r\n" + big, "200", "OK", big},
      {"one chunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nabcde\r\n0\r\n\r\n", "200", "OK", "abcde"},
      {"chunks with an extension and a trailer",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3;name=x\r\nab\n\r\nA\r\n0123456789\r\n0\r\nX-T: 1\r\n\r\n",
       "200", "OK", "ab\n0123456789"},
      {"other coding is not decoded", "HTTP/1.1 200 OK\r\nTransfer-Encoding: Chunked\r\n\r\n5\r\nabcde\r\n0\r\n\r\n",
       "200", "OK", "5\r\nabcde\r\n0\r\n\r\n"},
      {"error status", "HTTP/1.1 500 Internal Server Error\r\n\r\n", "500", "Internal", ""},
      {"no head at all", "", "", "", ""},
      {"length reached", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nabcde", "200", "OK", "abcde"},
      // Cut replies come back as no reply at all, never as a shorter body.
      {"chunk size beyond the data", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n7fffffff\r\nshort", "", "",
       ""},
      {"chunks without the closing one", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nabcde\r\n", "", "",
       ""},
      {"chunk without its line end", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nabcde", "", "", ""},
      {"size line that is no size", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nabcde\r\nzz\r\n", "",
       "", ""},
      {"size of more than 32 bits", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n100000005\r\nabcde\r\n0\r\n\r\n",
       "", "", ""},
      {"body shorter than its length", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc", "", "", ""},
  };
  // Each case gets a new server and socket through Exchange. A Content-Length shorter than the
  // data is ignored, since the body runs to the close, but a longer one makes the reply count as
  // cut. "Chunked" with a capital letter is not recognised, and the raw chunk text is returned as
  // the body.
  for (const auto& c : cases) {
    HTTPResponse r = Exchange(c.reply);
    EXPECT_EQ(r.status, c.status) << c.name;
    EXPECT_EQ(r.reason, c.reason) << c.name;
    EXPECT_TRUE(r.body == c.body) << c.name << ": " << r.body.size() << " bytes";
  }
  HTTPResponse r = Exchange("HTTP/1.1 200 OK\r\nX-A: 1\r\nX-A: 2\r\n\r\n");
  // When a header repeats, its last value is the one kept.
  EXPECT_EQ(r.headers.Get("X-A"), "2");
  EXPECT_EQ(TempFiles(), 0u);
  // Only the 25000-byte case is longer than 10240 bytes, so this log line comes from it.
  EXPECT_NE(LogText().find("HTTPSocket::ConnectionClosed() - Read so far: 10240\n"), std::string::npos);
}

// Ends the connection with a reset instead of a close.
void Reset(int fd) {
  // Linger on with a zero time makes close send a reset and drop any unsent data.
  linger l{1, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
}

// After a reset, a reply counts only when its framing marks the end itself, by a reached
// Content-Length or a closing chunk; a plain body ends only at an orderly close.
TEST_F(HTTPTest, ResetConnectionGivesAReplyOnlyWhenItsFramingIsWhole) {
  struct Case {
    const char* name;
    std::string sent;
    std::string status, body;
  } cases[] = {
      {"plain body", "HTTP/1.1 200 OK\r\n\r\nHELLO|0|", "", ""},
      {"short of its length", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nHELLO|0|", "", ""},
      {"chunk without the closing one", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + Chunk("HELLO|0|"), "", ""},
      {"length reached", "HTTP/1.1 200 OK\r\nContent-Length: 8\r\n\r\nHELLO|0|", "200", "HELLO|0|"},
      {"closing chunk there", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + Chunk("HELLO|0|") + "0\r\n\r\n",
       "200", "HELLO|0|"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The promise holds the reset back until the client has taken in the reply bytes.
    std::promise<void> seen;
    LoopbackServer server([&](int fd) {
      testsupport::ReadHttpRequest(fd);
      testsupport::WriteAll(fd, c.sent);
      seen.get_future().wait_for(std::chrono::seconds(testsupport::kIoBoundSeconds));
      Reset(fd);  // the handler's close now resets the connection
    });
    CountingHTTPSocket s(server.hostPort(), "/zorvscp_dev.php/main");
    auto f = std::async(std::launch::async, [&] { return s.SendRequest("POST", Fields({{"msg", "m"}}), HTTPFieldList()); });
    // The reset comes only after the client holds the bytes, so that they are not lost with it.
    ASSERT_TRUE(WaitUntil([&] { return s.pieces >= 1; }));
    seen.set_value();
    // The bound keeps a hung exchange from blocking the test forever.
    ASSERT_EQ(f.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    HTTPResponse r = f.get();
    server.Join();
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.body, c.body);
  }
  EXPECT_EQ(TempFiles(), 0u);
}

TEST_F(HTTPTest, FailedWriteOfTheReplyFileGivesNoReply) {
  // The reply file may not grow past 16 KB: the write of a 100 KB reply fails part way.
  struct rlimit old {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  // With SIGXFSZ ignored, writing past the cap returns an error instead of killing the test
  // process.
  auto oldSignal = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit capped = old;
  capped.rlim_cur = 16 * 1024;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &capped), 0);
  qz::SCPLog::Get().Close();  // the log would hit the cap too
  HTTPResponse r = Exchange("HTTP/1.1 200 OK\r\n\r\n" + std::string(100000, 'x'));
  ::setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldSignal);
  EXPECT_EQ(r.status, "");
  EXPECT_EQ(r.body, "");
  EXPECT_EQ(TempFiles(), 0u);

  // Without the cap the same reply arrives whole.
  EXPECT_EQ(Exchange("HTTP/1.1 200 OK\r\n\r\n" + std::string(100000, 'x')).body.size(), 100000u);
}

TEST_F(HTTPTest, ReplyFileIsPrivate) {
  std::string folder;
  mode_t mode = 0;
  LoopbackServer server([&](int fd) {
    testsupport::ReadHttpRequest(fd);
    // This runs on the server thread while the client waits for the reply, so the reply file
    // exists at this moment.
    folder = qz::PrivateTempFolder();
    struct stat st {};
    ::stat(folder.c_str(), &st);
    // Only the permission bits are kept; the folder must be 0700 and each file in it must have no
    // group or other access.
    mode = st.st_mode & 07777;
    for (auto& e : std::filesystem::directory_iterator(folder)) {
      struct stat fs {};
      ::stat(e.path().c_str(), &fs);
      EXPECT_EQ(fs.st_mode & 0077, 0u) << e.path();  // the reply file, while the reply comes in
    }
    testsupport::WriteAll(fd, "HTTP/1.1 200 OK\r\n\r\n");
  });
  HTTPSocket s(server.hostPort(), "/");
  s.SendRequest("POST", Fields({{"msg", "m"}}), HTTPFieldList());
  server.Join();
  // The folder is "zorv-" followed by the user id, under TMPDIR.
  EXPECT_EQ(folder, std::string(std::getenv("TMPDIR")) + "/zorv-" + std::to_string(getuid()));
  EXPECT_EQ(mode, 0700u);
  EXPECT_EQ(TempFiles(), 0u);
}

TEST_F(HTTPTest, SilentServerEndsInTheTimeout) {
  LoopbackServer server([&](int fd) {
    testsupport::ReadHttpRequest(fd);
    testsupport::ReadToEnd(fd);  // never answers; ends when the client closes
  });
  // The client's waits sleep on this virtual clock, so the test decides how much time passes.
  vcl::ScopedVirtualClock clock;
  auto s = std::make_unique<HTTPSocket>(server.hostPort(), "/zorvscp_dev.php/main");
  auto f = std::async(std::launch::async, [&] { return s->SendRequest("POST", Fields({{"msg", "m"}}), HTTPFieldList()); });
  // Time starts to count only once the whole request has been sent.
  ASSERT_TRUE(WaitUntil([&] { return LogCount("Socket::SendData() - end..") == 1; }));
  uint64_t sentAt = clock->TickMs();
  while (f.wait_for(std::chrono::milliseconds(2)) != std::future_status::ready) {
    // The clock moves only while a thread sleeps on it, in 500 ms steps, so the client must give
    // up by its own idle rule.
    if (clock->Sleepers() > 0) clock->Advance(500);
  }
  HTTPResponse r = f.get();
  // At least kReplyIdleMs of virtual time passed between the end of sending and the empty result.
  EXPECT_GE(clock->TickMs() - sentAt, HTTPSocket::kReplyIdleMs);
  EXPECT_EQ(r.status, "");
  EXPECT_EQ(r.body, "");
  // Destroying the socket closes the connection, which ends the server's ReadToEnd so that Join
  // can return.
  s.reset();
  server.Join();
  EXPECT_EQ(TempFiles(), 0u);
}

TEST_F(HTTPTest, TimeLimitCountsOnlySilence) {
  // A reply that takes 80 s in all, but never pauses for 30 s, completes.
  std::promise<void> go[3];
  LoopbackServer server([&](int fd) {
    testsupport::ReadHttpRequest(fd);
    testsupport::WriteAll(fd, "HTTP/1.1 200 OK\r\n\r\npart1 ");
    for (int i = 0; i < 3; ++i) {
      go[i].get_future().wait();
      testsupport::WriteAll(fd, i < 2 ? "more " : "end");
    }
  });
  vcl::ScopedVirtualClock clock;
  CountingHTTPSocket s(server.hostPort(), "/");
  auto f = std::async(std::launch::async, [&] { return s.SendRequest("POST", Fields({{"msg", "m"}}), HTTPFieldList()); });
  for (int i = 0; i < 3; ++i) {
    // Each piece is taken in and the client is sleeping again before 20 s of virtual time pass;
    // the data that follows then restarts its wait.
    ASSERT_TRUE(WaitUntil([&] { return s.pieces == i + 1; }));
    ASSERT_TRUE(WaitUntil([&] { return clock->Sleepers() > 0; }));
    clock->Advance(20000);
    go[i].set_value();
  }
  ASSERT_EQ(f.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  HTTPResponse r = f.get();
  EXPECT_EQ(r.body, "part1 more more end");
  // Three gaps of 20 s make at least 60 s in all, though no single silence reached the idle limit.
  EXPECT_GE(clock->TickMs(), 60000u);
}

TEST_F(HTTPTest, RefusedConnectionRaisesOutOfSendRequest) {
  uint16_t port = 0;
  // The port is bound and held until the attempt is over, so no other socket can take it while the
  // connection is refused.
  int bound = testsupport::ListenLoopback(port, 0, false);
  {
    HTTPSocket s("127.0.0.1:" + std::to_string(port), "/");
    try {
      s.SendRequest("POST", Fields({{"msg", "m"}}), HTTPFieldList());
      ADD_FAILURE() << "no exception";
    } catch (const qz::ExpWinSock& e) {
      // 10061 is the Winsock code for a refused connection, raised out of SendRequest as an
      // exception.
      EXPECT_EQ(e.Code(), 10061);
    }
  }
  ::close(bound);
  EXPECT_NE(LogText().find("HTTPSocket::SendRequest() - Exception(10061): WSAEnumNetworkEvents(FD_CONNECT) - "),
            std::string::npos);
  EXPECT_EQ(TempFiles(), 0u);
}

TEST_F(HTTPTest, LogKeepsLoginSecretsOut) {
  const std::string requestHmac = "0123456789abcdef0123456789abcdef01234567";
  const std::string replyHmac = "89abcdef0123456789abcdef0123456789abcdef";
  // The last field of the message is the request HMAC, 40 hex characters.
  const std::string msg = "HELLO|1.0|Login:RSA;Crypt:AES|joe|1700000000123|" + requestHmac;
  std::string request;
  LoopbackServer server([&](int fd) {
    request = testsupport::ReadHttpRequest(fd);
    // The HMAC split across two chunks, as a reply may come.
    testsupport::WriteAll(fd, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" +
                                  Chunk("HELLO|1|TUI:t1;WU:w;Login:RSA;Crypt:AES|" + replyHmac.substr(0, 20)) +
                                  Chunk(replyHmac.substr(20)) + "0\r\n\r\n");
  });
  HTTPSocket s(server.hostPort(), "/zorvscp_dev.php/main");
  HTTPResponse r = s.SendRequest("POST", Fields({{"msg", msg}, {"", ""}}), Fields({{"User-Agent", kAgent}}));
  server.Join();
  EXPECT_EQ(r.body, "HELLO|1|TUI:t1;WU:w;Login:RSA;Crypt:AES|" + replyHmac);
  EXPECT_NE(request.find(qz::UrlEncode(requestHmac)), std::string::npos);  // the server got it

  std::string log = LogText();
  EXPECT_EQ(log.find(requestHmac), std::string::npos);
  EXPECT_EQ(log.find(replyHmac), std::string::npos);
  // The logged body is the URL-encoded request with the HMAC field replaced by eight '*'
  // characters ("%2a" each); Content-Length is taken from the body length the server really
  // received.
  EXPECT_NE(log.find("Content-Length: " + std::to_string(request.size() - request.find("\n\n") - 2) + "\n\nmsg=HELLO%7c1%2e0%7c"
                     "Login%3aRSA%3bCrypt%3aAES%7cjoe%7c1700000000123%7c%2a%2a%2a%2a%2a%2a%2a%2a&'\n"),
            std::string::npos);
  EXPECT_NE(log.find("DATARECEIVED begin\n"), std::string::npos);
  // The body's line follows its marker, though a line of the sending thread may come between.
  const size_t marker = log.find("DATARECEIVED begin\n");
  ASSERT_NE(marker, std::string::npos);
  // The logged reply body has its HMAC replaced by eight '*' characters.
  EXPECT_NE(log.find("\nHELLO|1|TUI:t1;WU:w;Login:RSA;Crypt:AES|********\n", marker), std::string::npos);
  // Neither half of the reply HMAC is in the log, so masking still works when the value is split
  // across two chunks.
  EXPECT_EQ(log.find(replyHmac.substr(20)), std::string::npos);
}
