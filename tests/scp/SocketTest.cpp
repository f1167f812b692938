/*
 * Runs qz::Socket against the one-connection loopback server and checks the notifications it
 * raises, the exceptions its sends throw and the lines it writes to the process-wide SCPLog.
 * RecordingSocket stores each notification under a mutex, because they arrive on the socket's own
 * thread while the test thread reads them. Each test points the shared log at its temp folder and
 * waits for "Socket::Process() - end.." there to know the socket thread has finished. Tests that
 * must not wait on real time install a virtual clock and check afterwards how far it moved.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/vcl/Clock.h"
#include "scp/Loopback.h"
#include "scp/qz/SCPLog.h"
#include "scp/qz/Socket.h"
#include "support/TempDir.h"

using testsupport::LoopbackServer;
using testsupport::WaitUntil;

namespace {

// Records every notification in order.
class RecordingSocket : public qz::Socket {
 public:
  struct Event {
    char kind;  // 'o' opened, 'd' data, 'c' closed
    std::string data;
  };
  // Called here rather than left to the base destructor, so it runs while events_ and mu_, which
  // the notifications use, still exist.
  ~RecordingSocket() override { Shutdown(); }

  std::vector<Event> Events() {
    std::lock_guard<std::mutex> g(mu_);
    return events_;
  }
  bool Closed() {
    std::lock_guard<std::mutex> g(mu_);
    for (auto& e : events_)
      if (e.kind == 'c') return true;
    return false;
  }

 protected:
  void ConnectionOpened() override { Add('o', ""); }
  void DataReceived(const char* data, int32_t length) override { Add('d', std::string(data, static_cast<size_t>(length))); }
  void ConnectionClosed() override { Add('c', ""); }

 private:
  void Add(char k, std::string d) {
    std::lock_guard<std::mutex> g(mu_);
    events_.push_back({k, std::move(d)});
  }
  std::mutex mu_;
  std::vector<Event> events_;
};

class SocketTest : public testsupport::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    logPath_ = tmp_ / "zorvscp.log";
    ASSERT_TRUE(qz::SCPLog::Get().Open(vcl::Utf8ToWide(logPath_.string())));
  }
  void TearDown() override { qz::SCPLog::Get().Close(); }
  std::string LogText() { return testsupport::ReadFileBytes(logPath_); }
  std::filesystem::path logPath_;
};

}  // namespace

TEST_F(SocketTest, RefusedPortRaises10061AtTheFirstWait) {
  // Bound but not listening: a connection to it is refused.
  uint16_t port = 0;
  // Bound without listen: the port stays reserved, so no other socket can take it, but connects to
  // it are refused.
  int bound = testsupport::ListenLoopback(port, 0, false);
  vcl::ScopedVirtualClock clock;  // never advanced: the error must come within the first 1000 ms wait
  {
    RecordingSocket s;
    s.Connect("127.0.0.1", port);
    try {
      s.SendData("hello");
      ADD_FAILURE() << "no exception";
    } catch (const qz::ExpWinSock& e) {
      // 10061 is the code SocketErrorFromErrno gives for ECONNREFUSED in the table below.
      EXPECT_EQ(e.Code(), 10061);
      EXPECT_EQ(e.Message(), "WSAEnumNetworkEvents(FD_CONNECT) - " + qz::SocketErrorText(10061));
    }
    EXPECT_EQ(clock->TickMs(), 0u);
    // Process logs its end on the socket thread, so the file is polled rather than read once.
    EXPECT_TRUE(WaitUntil([&] { return LogText().find("Socket::Process() - end..") != std::string::npos; }));
    // The error was taken by the send: nothing is left stored.
    EXPECT_EQ(s.TakeError().Code(), 0);
  }
  ::close(bound);
  std::string log = LogText();
  EXPECT_NE(log.find("Socket::Process() - custom exception(10061): WSAEnumNetworkEvents(FD_CONNECT) - "), std::string::npos);
  EXPECT_NE(log.find("Socket::SendData() - Throwing exception.\n"), std::string::npos);
}

TEST_F(SocketTest, PeerThatSendsThenClosesGivesDataThenZeroThenOneClose) {
  const std::string payload = std::string(100000, 'x') + "tail";
  LoopbackServer server([&](int fd) { testsupport::WriteAll(fd, payload); });
  RecordingSocket s;
  s.Connect("127.0.0.1", server.port());
  ASSERT_TRUE(WaitUntil([&] { return s.Closed(); }));
  server.Join();

  auto events = s.Events();
  // At least one open, one data event, the zero-length data event and one close.
  ASSERT_GE(events.size(), 4u);
  EXPECT_EQ(events.front().kind, 'o');
  EXPECT_EQ(events.back().kind, 'c');
  std::string data;
  int zeros = 0, closes = 0;
  // Every event between the first and last must be data; together they must equal the payload, and
  // the one empty event must sit just before the close.
  for (size_t i = 1; i + 1 < events.size(); ++i) {
    ASSERT_EQ(events[i].kind, 'd') << i;
    if (events[i].data.empty()) {
      ++zeros;
      EXPECT_EQ(i, events.size() - 2) << "the zero-length receive comes last";
    }
    data += events[i].data;
  }
  for (auto& e : events) closes += e.kind == 'c';
  EXPECT_EQ(data, payload);
  EXPECT_EQ(zeros, 1);
  EXPECT_EQ(closes, 1);
  EXPECT_TRUE(WaitUntil([&] { return LogText().find("Socket::Process() - end..") != std::string::npos; }));
  std::string log = LogText();
  EXPECT_NE(log.find("Socket::Process() - FD_CLOSE\n"), std::string::npos);
  EXPECT_NE(log.find("Socket::Close() - FD_READ: 0\n"), std::string::npos);
  EXPECT_NE(log.find("Socket::Close() - connection closed..\n"), std::string::npos);
}

TEST_F(SocketTest, ResetByThePeerStillClosesAndKeepsTheError) {
  LoopbackServer server([&](int fd) {
    char go[2];
    ASSERT_EQ(::recv(fd, go, 2, MSG_WAITALL), 2);  // the client is connected and has said so
    testsupport::WriteAll(fd, "partial");
    linger l{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);  // close sends a reset
  });
  RecordingSocket s;
  s.Connect("127.0.0.1", server.port());
  s.SendData("go");
  ASSERT_TRUE(WaitUntil([&] { return s.Closed(); }));
  EXPECT_TRUE(WaitUntil([&] { return LogText().find("Socket::Process() - end..") != std::string::npos; }));
  // 10054 is the code paired with ECONNRESET in the SocketErrors table.
  EXPECT_EQ(s.TakeError().Code(), 10054);
  int closes = 0;
  for (auto& e : s.Events()) closes += e.kind == 'c';
  EXPECT_EQ(closes, 1);
}

// Throws from one notification: a standard exception, or something else entirely.
class ThrowingSocket : public RecordingSocket {
 public:
  // A value of 'o' throws from ConnectionOpened and 'd' from a DataReceived carrying bytes; any
  // other value never throws.
  explicit ThrowingSocket(char where) : where_(where) {}

 protected:
  void ConnectionOpened() override {
    RecordingSocket::ConnectionOpened();
    // An int is not a std::exception, so this reaches the unknown-exception path the second case
    // expects in the log.
    if (where_ == 'o') throw 7;
  }
  void DataReceived(const char* data, int32_t length) override {
    RecordingSocket::DataReceived(data, length);
    // The zero-length receive does not throw; only one carrying data does.
    if (where_ == 'd' && length > 0) throw std::runtime_error("out of room");
  }

 private:
  char where_;
};

TEST_F(SocketTest, NotificationThatThrowsEndsTheThreadAndStillCloses) {
  const struct {
    char where;
    const char* logged;
  } cases[] = {{'d', "Socket::Process() - exception: out of room\n"}, {'o', "Socket::Process() - unknown exception..\n"}};
  // The log keeps the lines of the earlier case, so ended counts the socket threads started so
  // far, and the wait below looks for that many end lines.
  size_t ended = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.where);
    ++ended;
    LoopbackServer server([&](int fd) {
      testsupport::WriteAll(fd, "data");
      // Keeps the server's side open, so the close the client reports comes from the thrown
      // notification, not from the peer.
      testsupport::ReadToEnd(fd);  // open until the client closes
    });
    ThrowingSocket s(c.where);
    s.Connect("127.0.0.1", server.port());
    // The owner hears the close at once, without closing itself, and the thread has ended.
    ASSERT_TRUE(WaitUntil([&] { return s.Closed(); }));
    EXPECT_TRUE(WaitUntil([&] {
      std::string log = LogText();
      size_t n = 0;
      for (auto p = log.find("Socket::Process() - end.."); p != std::string::npos; p = log.find("Socket::Process() - end..", p + 1)) ++n;
      return n == ended;
    }));
    server.Join();
    auto start = std::chrono::steady_clock::now();
    s.SendData("late");  // refused at once, not after the 31 waits
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    std::string log = LogText();
    EXPECT_NE(log.find(c.logged), std::string::npos);
    // The exception was caught and logged inside Socket::Process, and nothing logged it as
    // unhandled at the thread level.
    EXPECT_EQ(log.find("Thread::Process() - unhandled exception"), std::string::npos);
  }
}

TEST_F(SocketTest, PartialSendsContinueUntilEveryByteIsOut) {
  std::string payload(3 * 1024 * 1024, '\0');
  // i * 31 + i / 7 varies the bytes, so a chunk sent twice or out of place changes the content and
  // not just the length.
  for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(i * 31 + i / 7);
  std::string received;
  // The server's 4096-byte receive buffer and the client's 4096-byte send buffer keep each send
  // small, so SendData must continue over many partial sends.
  LoopbackServer server([&](int fd) { received = testsupport::ReadToEnd(fd); }, 4096);
  {
    RecordingSocket s;
    int small = 4096;
    EXPECT_EQ(s.SetSockOpt(SOL_SOCKET, SO_SNDBUF, &small, sizeof small), 0);
    s.Connect("127.0.0.1", server.port());
    s.SendData(payload);
  }  // closing ends the server's read
  server.Join();
  EXPECT_EQ(received.size(), payload.size());
  EXPECT_TRUE(received == payload);
  EXPECT_EQ(qz::Socket::SendFailureCount(), 0u);
}

TEST_F(SocketTest, SendIntoAPeerThatStopsReadingFailsInsteadOfReturning) {
  std::promise<void> done;
  auto doneFuture = done.get_future().share();
  // The handler never reads, so the client's buffers fill; it returns once done is set or the
  // bound passes.
  LoopbackServer server([&](int) { doneFuture.wait_for(std::chrono::seconds(testsupport::kIoBoundSeconds)); }, 4096);
  vcl::ScopedVirtualClock clock;
  {
    RecordingSocket s;
    int small = 4096;
    s.SetSockOpt(SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    s.Connect("127.0.0.1", server.port());
    ASSERT_TRUE(WaitUntil([&] { return !s.Events().empty(); }));  // connected before time moves
    std::string payload(16 * 1024 * 1024, 'z');
    // SendData blocks, so it runs on another thread while this one drives the virtual clock.
    auto send = std::async(std::launch::async, [&] { s.SendData(payload); });
    // Move virtual time only while the sender waits for room.
    while (send.wait_for(std::chrono::milliseconds(2)) != std::future_status::ready) {
      // Advancing in 250 ms steps only while a thread sleeps on the clock lets each of the
      // sender's waits end without real time passing.
      if (clock->Sleepers() > 0) clock->Advance(250);
    }
    try {
      send.get();
      ADD_FAILURE() << "the send returned as if the data had gone";
    } catch (const qz::ExpWinSock& e) {
      EXPECT_EQ(e.Code(), 10035);
      EXPECT_EQ(e.Message().rfind("WSASend() - ", 0), 0u);
    }
    // It gave up after its waits, not before.
    EXPECT_GE(clock->TickMs(), uint64_t(qz::Socket::kWriteWaits) * qz::Socket::kWriteWaitMs);
    // Releases the handler, so the server's destructor does not wait out the full bound in its
    // join.
    done.set_value();
  }
  EXPECT_NE(LogText().find("Socket::SendData() - Can't write to socket, premature end..\n"), std::string::npos);
}

TEST_F(SocketTest, SendsThatCannotStart) {
  vcl::ScopedVirtualClock clock;
  {
    // Before any connection: not connected, at once.
    RecordingSocket s;
    try {
      s.SendData("x");
      ADD_FAILURE() << "no exception";
    } catch (const qz::ExpWinSock& e) {
      EXPECT_EQ(e.Code(), 10057);
    }
  }
  {
    // After Close: refused quietly, nothing sent.
    std::string received = "?";
    LoopbackServer server([&](int fd) { received = testsupport::ReadToEnd(fd); });
    RecordingSocket s;
    s.Connect("127.0.0.1", server.port());
    s.SendData("first");
    s.Close();
    // A send after Close is dropped with a log line instead of a throw, and the second Close only
    // logs that it is closing already.
    s.SendData("second");
    s.Close();
    server.Join();
    EXPECT_EQ(received, "first");
    int closes = 0;
    for (auto& e : s.Events()) closes += e.kind == 'c';
    EXPECT_EQ(closes, 1);
  }
  std::string log = LogText();
  EXPECT_NE(log.find("Socket::SendData() - closing already..\n"), std::string::npos);
  EXPECT_NE(log.find("Socket::Close() - closing already, end..\n"), std::string::npos);
  EXPECT_EQ(clock->TickMs(), 0u);  // no step above waited on the clock
}

TEST_F(SocketTest, FailedNameLookupRaisesFromConnect) {
  RecordingSocket s;
  try {
    // An empty host fails the lookup inside Connect itself, unlike the refused port, which
    // surfaces at the first send.
    s.Connect("", 80);
    ADD_FAILURE() << "no exception";
  } catch (const qz::ExpWinSock& e) {
    EXPECT_EQ(e.Code(), 11001);
    EXPECT_EQ(e.Message(), "gethostbyname() - " + qz::SocketErrorText(11001));
  }
}

TEST(SocketErrors, NumbersAndTexts) {
  struct Case {
    int err;
    int32_t code;
  } cases[] = {{EAGAIN, 10035}, {ECONNABORTED, 10053}, {ECONNRESET, 10054}, {ENOTCONN, 10057},
               {ETIMEDOUT, 10060}, {ECONNREFUSED, 10061}, {EHOSTUNREACH, 10065}, {EPIPE, 10053}};
  // Each errno maps to a fixed code, EPIPE sharing 10053 with ECONNABORTED. Each code must also
  // have its own text rather than one starting with "System error".
  for (const auto& c : cases) {
    EXPECT_EQ(qz::SocketErrorFromErrno(c.err), c.code) << c.err;
    EXPECT_EQ(qz::SocketErrorText(c.code).rfind("System error", 0), std::string::npos) << c.code;
  }
  qz::ExpWinSock e("WSASend()", 10053);
  EXPECT_EQ(e.Code(), 10053);
  EXPECT_EQ(e.Message(), "WSASend() - An established connection was aborted by this machine.");
  e.Reset();
  EXPECT_EQ(e.Code(), 0);
  EXPECT_EQ(e.Message(), "");
}
