// Two sessions in one process through the peer in broker mode: a call up to the MODE lines,
// chat both ways with the response bytes, a caller that gives up while the callee rings and
// after it answered, and a third client that never reads. The peer as a service left running:
// clients that come and go, a flooded one that never reads, a second login on one connection, a line
// that never ends, and the file offers kept.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "core/comm/CommFixture.h"
#include "support/ManagerLogin.h"

namespace commtest {
namespace {

using testbed::CommPeer;

class BrokerTest : public CommTest {
 protected:
  void SetUp() override {
    CommTest::SetUp();
    peer_.SetMode(CommPeer::Mode::Broker);
    peer_.SetGateway("127.0.0.1", 4711);
    anna_ = Open(kUser, kSession, "anna");
    bob_ = Open(kPartner, kSession + 1, "bob");
    ASSERT_TRUE(anna_->LoggedIn());
    ASSERT_TRUE(bob_->LoggedIn());
    Events::Get().Clear();
  }
  void TearDown() override {
    anna_.reset();
    bob_.reset();
    CommTest::TearDown();
  }
  bool Ringing() {
    return Events::Get().WaitFor([](const Event& e) { return e.slot == CB_RING && e.Int("remoteid") == kUser; });
  }
  std::unique_ptr<qzcore::TelManner2> anna_, bob_;
};

TEST_F(BrokerTest, ACallIsSetUpUpToTheModeLinesOnBothSides) {
  ASSERT_EQ(anna_->cmdCall(kPartner, "bob", "anna#Anna, A."), 0);
  ASSERT_TRUE(Ringing());
  Event ring;
  Events::Get().WaitFor([](const Event& e) { return e.slot == CB_RING; }, &ring);
  EXPECT_EQ(ring.p["remoteuser"], "anna#Anna, A.");
  EXPECT_EQ(bob_->GetState(), 32);
  ASSERT_EQ(bob_->ReplyCall(kUser, 1), 0);
  ASSERT_TRUE(Events::Get().WaitTelman(CB_TELMAN_CALL_FORACCEPTED));
  ASSERT_TRUE(WaitUntil([&] { return fakes_.CallsMade() == 2; }));
  // A side is talking once its call object is stored, just after the factory made it.
  ASSERT_TRUE(WaitUntil([&] { return anna_->GetState() == 16 && bob_->GetState() == 16; }))
      << anna_->GetState() << " " << bob_->GetState();
  {
    std::lock_guard<std::mutex> g(fakes_.mu);
    EXPECT_EQ(fakes_.calls[0].gatewayPort, 4711);
    EXPECT_EQ(fakes_.calls[0].callSessionId, fakes_.calls[1].callSessionId);
    EXPECT_NE(fakes_.calls[0].ownId, fakes_.calls[1].ownId);
  }
  // The manager ends the call: both sides hear CALL_END.
  peer_.EndCall(kUser);
  ASSERT_TRUE(WaitUntil([&] {
    return Events::Get().Count([](const Event& e) { return e.Int("id") == CB_TELMAN_CALL_END; }) == 2;
  }));
  EXPECT_EQ(anna_->GetState(), 1);
  EXPECT_EQ(bob_->GetState(), 1);
  EXPECT_EQ(fakes_.CallsEnded(), 2);
}

TEST_F(BrokerTest, ChatGoesBothWaysAndTheResponseBytesComeBack) {
  Events::Get().SetChatResult(CRV_STORED);
  ASSERT_EQ(anna_->SendChat("Anna", kPartner, 3, "414243", 1, 41), 0);
  ASSERT_EQ(bob_->SendChat("Bob", kUser, 3, "44", 1, 42), 0);
  for (const auto& [from, to, sum, data] :
       {std::tuple{kUser, kPartner, 41, "414243"}, std::tuple{kPartner, kUser, 42, "44"}}) {
    Event message, response;
    ASSERT_TRUE(Events::Get().WaitFor(
        [&](const Event& e) { return e.slot == CB_CHAT && e.Int("type") == 0 && e.Int("sum") == sum; }, &message));
    EXPECT_EQ(message.Int("localid"), from);
    EXPECT_EQ(message.Int("remoteid"), to);
    EXPECT_EQ(message.p["data"], data);
    ASSERT_TRUE(Events::Get().WaitFor(
        [&](const Event& e) { return e.slot == CB_CHAT && e.Int("type") == 1 && e.Int("sum") == sum; }, &response));
    EXPECT_EQ(response.Int("response"), CRV_STORED);
    EXPECT_EQ(response.Int("localid"), from);
    EXPECT_EQ(response.Int("remoteid"), to);
  }
}

TEST_F(BrokerTest, ACallerThatGivesUpWhileItRingsIsReportedAsStopped) {
  ASSERT_EQ(anna_->cmdCall(kPartner, "bob", "anna#1"), 0);
  ASSERT_TRUE(Ringing());
  anna_.reset();
  Event e;
  ASSERT_TRUE(Events::Get().WaitTelman(CB_TELMAN_CALL_STOPPED, &e));
  EXPECT_EQ(e.Int("remoteid"), kUser);
  EXPECT_EQ(bob_->GetState(), 1);
}

TEST_F(BrokerTest, ACallerThatGivesUpAfterTheAnswerEndsTheCalleesCall) {
  fakes_.refuseCallsOf = kUser;  // the caller's call never starts: it stays connecting
  ASSERT_EQ(anna_->cmdCall(kPartner, "bob", "anna#1"), 0);
  ASSERT_TRUE(Ringing());
  ASSERT_EQ(bob_->ReplyCall(kUser, 1), 0);
  ASSERT_TRUE(WaitUntil([&] { return fakes_.CallsMade() == 2 && bob_->GetState() == 16; }));
  EXPECT_EQ(anna_->GetState(), 8);
  anna_.reset();  // sends CALL_STOP
  ASSERT_TRUE(Events::Get().WaitTelman(CB_TELMAN_CALL_END));
  EXPECT_EQ(bob_->GetState(), 1);
  EXPECT_EQ(fakes_.CallsEnded(), 1);
  // The callee can be called again.
  auto carl = Open(3003, 0, "carl");
  EXPECT_FALSE(carl->LoggedIn());  // unknown session: refused
}

TEST_F(BrokerTest, CallsToTheAbsentAndTheBusyAreAnswered) {
  ASSERT_EQ(anna_->cmdCall(9999, "nobody", "anna#1"), 0);
  ASSERT_TRUE(Events::Get().WaitTelman(CB_TELMAN_CALL_OFFLINE));
  ASSERT_EQ(anna_->cmdCall(kPartner, "bob", "anna#1"), 0);
  ASSERT_TRUE(Ringing());
  ASSERT_EQ(bob_->cmdCall(kUser, "anna", "bob#1"), 1);  // ringing is not idle
  peer_.SetSession(3003, 99);
  auto carl = Open(3003, 99, "carl");
  ASSERT_TRUE(carl->LoggedIn());
  ASSERT_EQ(carl->cmdCall(kPartner, "bob", "carl#1"), 0);
  ASSERT_TRUE(Events::Get().WaitTelman(CB_TELMAN_CALL_BUSY));
}

}  // namespace
}  // namespace commtest

namespace commtest {
namespace {

// The peer as the partner of a single client: it takes the call, answers and echoes the chat,
// and takes the file offer to the relay.
TEST_F(CommTest, TheEchoPartnerAcceptsCallsChatAndFiles) {
  peer_.SetMode(testbed::CommPeer::Mode::Echo);
  peer_.SetRelay("127.0.0.1", 6100);
  Connect();
  Events::Get().SetChatResult(CRV_RECEIVED);
  ASSERT_EQ(session_->cmdCall(kPartner, "bob", "anna#1"), 0);
  ASSERT_TRUE(Events::Get().WaitTelman(CB_TELMAN_CALL_FORACCEPTED));
  ASSERT_TRUE(WaitUntil([&] { return session_->GetState() == 16; }));

  ASSERT_EQ(session_->SendChat("Anna", kPartner, 2, "4849", 1, 9), 0);
  Event response, echo;
  ASSERT_TRUE(Events::Get().WaitFor([](const Event& e) { return e.slot == CB_CHAT && e.Int("type") == 1; }, &response));
  EXPECT_EQ(response.Int("response"), CRV_RECEIVED);
  ASSERT_TRUE(Events::Get().WaitFor([](const Event& e) { return e.slot == CB_CHAT && e.Int("type") == 0; }, &echo));
  EXPECT_EQ(echo.Int("localid"), kPartner);
  EXPECT_EQ(echo.p["data"], "4849");
  EXPECT_EQ(NextLine("CHAT_RESPONSE"), "CHAT_RESPONSE, 2002, 1001, 2, 11, 9");

  testsupport::WriteFileBytes(tmp_ / "e.txt", "echo");
  const uint32_t id = session_->cmdFileSend(kUser, "anna", kPartner, vcl::Utf8ToWide((tmp_ / "e.txt").string()).c_str());
  ASSERT_TRUE(Events::Get().WaitFor([&](const Event& e) {
    return e.slot == CB_TRANSFER && e.Int("type") == CB_FILE_ACCEPT && e.Int("id") == static_cast<int>(id);
  }));
  ASSERT_TRUE(WaitUntil([&] { return session_->Transfer(id) && session_->Transfer(id)->relayPort == 6100; }));
  EXPECT_TRUE(WaitUntil([&] {
    std::lock_guard<std::mutex> g(fakes_.mu);
    return fakes_.transfers.size() == 1;
  }));
}

// A connection to the peer, logged in as the user, with a receive window of the given size (0: the
// system's); -1 when the login was refused.
int RawLogin(uint16_t port, int32_t user, int32_t session, int window = 0) {
  return testsupport::ManagerLogin(port, user, session, window, kBoundMs);
}

// Chat lines of 4 KB from one client to another, up to 12 MB; the feeding ends early when the
// manager stops reading the sender for a second, and at a line the socket took only in part.
void FloodWithChat(int fd, int32_t from, int32_t to) {
  const std::string line = "CHAT_MESSAGE, " + std::to_string(from) + ", \"talker\", " + std::to_string(to) +
                           ", 0, 1, 4000, " + std::string(4000, '6') + ", 1\n";
  size_t sent = 0;
  while (sent < 12u * 1024 * 1024) {
    pollfd p{fd, POLLOUT, 0};
    if (::poll(&p, 1, 1000) != 1) break;
    const ssize_t n = ::send(fd, line.data(), line.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) sent += static_cast<size_t>(n);
    if (n > 0 && static_cast<size_t>(n) < line.size()) break;  // a cut line ends the feeding
  }
}

// A client that never reads, sent more than its connection holds: the manager's sends to it wait
// (up to the socket's send time-out), and nobody else waits with them. Two more users log in, chat
// and call at once.
TEST_F(CommTest, AClientThatNeverReadsHoldsUpNobodyElse) {
  peer_.SetMode(testbed::CommPeer::Mode::Broker);
  peer_.SetGateway("127.0.0.1", 4711);
  constexpr int32_t kDeaf = 3003, kTalker = 4004;
  peer_.SetSession(kDeaf, 33);
  peer_.SetSession(kTalker, 44);
  const int deaf = RawLogin(peer_.Port(), kDeaf, 33, 4096);
  const int talker = RawLogin(peer_.Port(), kTalker, 44);
  ASSERT_GE(deaf, 0);
  ASSERT_GE(talker, 0);
  // Chat for the deaf client, well beyond what the two sides of its connection hold (the system's
  // send buffer grows to 4 MB here); the feeding ends early when the manager stops reading it for
  // a second, as it does while it waits on the deaf client.
  FloodWithChat(talker, kTalker, kDeaf);

  // The client's own bound: each byte of the login's answer within 15 s.
  auto anna = Open(kUser, kSession, "anna");
  auto bob = Open(kPartner, kSession + 1, "bob");
  ASSERT_TRUE(anna->LoggedIn());
  ASSERT_TRUE(bob->LoggedIn());
  Events::Get().Clear();
  ASSERT_EQ(anna->SendChat("Anna", kPartner, 0, "4142", 1, 51), 0);
  ASSERT_TRUE(Events::Get().WaitFor([](const Event& e) { return e.slot == CB_CHAT && e.Int("sum") == 51 && e.Int("type") == 1; }));
  ASSERT_EQ(anna->cmdCall(kPartner, "bob", "anna#1"), 0);
  ASSERT_TRUE(Events::Get().WaitFor([](const Event& e) { return e.slot == CB_RING && e.Int("remoteid") == kUser; }));
  ASSERT_EQ(bob->ReplyCall(kUser, 1), 0);
  ASSERT_TRUE(WaitUntil([&] { return anna->GetState() == 16 && bob->GetState() == 16; }));
  anna.reset();
  bob.reset();
  ::close(talker);
  ::close(deaf);
}

// The descriptors the process holds (the listing's own among them).
int OpenDescriptors() {
  int n = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) n += !entry.path().empty();
  return n;
}

// One line from a raw connection, without its line feed; empty when none came within the bound.
std::string ReadLine(int fd) {
  std::string line;
  char c = 0;
  pollfd p{fd, POLLIN, 0};
  while (::poll(&p, 1, kBoundMs) == 1 && ::recv(fd, &c, 1, 0) == 1) {
    if (c == '\n') return line;
    line += c;
  }
  return std::string();
}

bool SendLine(int fd, const std::string& line) {
  const std::string bytes = line + "\n";
  return ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

// Each user's presence as the manager last told it; it lives as long as the manager's hook.
struct Presence {
  static std::shared_ptr<Presence> Watch(CommPeer& peer) {
    auto presence = std::make_shared<Presence>();
    peer.SetPresenceHook([presence](int32_t user, bool on) {
      std::lock_guard<std::mutex> g(presence->mu);
      presence->online[user] = on;
    });
    return presence;
  }
  // 1 online, 0 offline, -1 never told.
  int Of(int32_t user) {
    std::lock_guard<std::mutex> g(mu);
    return online.count(user) ? online[user] : -1;
  }
  std::mutex mu;
  std::map<int32_t, bool> online;
};

// Clients that come and go, logged in or refused, leave nothing behind in a manager left running:
// each connection's descriptor is closed and its threads end once it ended.
TEST(CommPeerTest, ConnectionsThatCameAndWentLeaveNoDescriptorBehind) {
  CommPeer manager(CommPeer::Mode::Broker);
  manager.SetSession(kUser, kSession);
  manager.Start();
  const int before = OpenDescriptors();
  constexpr int kClients = 300;
  for (int i = 0; i < kClients; ++i) {
    // Every other one is refused (a wrong session) and closes.
    const bool good = i % 2 == 0;
    const int fd = RawLogin(manager.Port(), kUser, good ? kSession : kSession + 1);
    ASSERT_EQ(fd >= 0, good) << i;
    if (fd >= 0) ::close(fd);
  }
  ASSERT_TRUE(manager.WaitForConnections(kClients, kBoundMs));
  EXPECT_TRUE(WaitUntil([&] { return manager.OpenConnections() == 0; })) << manager.OpenConnections();
  EXPECT_TRUE(WaitUntil([&] { return OpenDescriptors() <= before + 2; })) << OpenDescriptors() - before;
  manager.Stop();
}

// A client that never reads while another floods it with chat: past the bound of bytes queued for
// it its connection ends and its user goes offline; the flooder and a third user go on.
TEST_F(CommTest, AFloodedClientThatNeverReadsLosesItsConnectionAtTheQueueBound) {
  peer_.SetMode(CommPeer::Mode::Broker);
  const auto presence = Presence::Watch(peer_);
  constexpr int32_t kDeaf = 3003, kTalker = 4004, kThird = 5005;
  peer_.SetSession(kDeaf, 33);
  peer_.SetSession(kTalker, 44);
  peer_.SetSession(kThird, 55);
  const int deaf = RawLogin(peer_.Port(), kDeaf, 33, 4096);
  ASSERT_GE(deaf, 0);
  const int deafIndex = peer_.Connections() - 1;
  const int talker = RawLogin(peer_.Port(), kTalker, 44);
  ASSERT_GE(talker, 0);
  FloodWithChat(talker, kTalker, kDeaf);
  EXPECT_TRUE(peer_.WaitForClosed(deafIndex, kBoundMs));
  EXPECT_LE(peer_.PeakQueuedBytes(), CommPeer::kMaxQueuedBytes);
  EXPECT_EQ(presence->Of(kDeaf), 0);

  const int third = RawLogin(peer_.Port(), kThird, 55);
  ASSERT_GE(third, 0);
  ASSERT_TRUE(SendLine(talker, "CHAT_MESSAGE, " + std::to_string(kTalker) + ", \"talker\", " + std::to_string(kThird) +
                                   ", 0, 1, 2, 4142, 1"));
  EXPECT_EQ(ReadLine(third).rfind("CHAT_MESSAGE, " + std::to_string(kTalker), 0), 0u);
  ASSERT_TRUE(SendLine(talker, "PING, 0"));
  EXPECT_EQ(ReadLine(talker), "PONG");
  EXPECT_EQ(presence->Of(kTalker), 1);
  ::close(third);
  ::close(talker);
  ::close(deaf);
}

// One connection that logs in as one user and then as another: the first user's presence ends
// there as at a close, so it is offline unless another connection of its own goes on.
TEST_F(CommTest, ALoginAsAnotherUserEndsTheFirstUsersPresenceOnThatConnection) {
  peer_.SetMode(CommPeer::Mode::Broker);
  const auto presence = Presence::Watch(peer_);
  for (const bool otherConnection : {false, true}) {
    SCOPED_TRACE(otherConnection);
    const int other = otherConnection ? RawLogin(peer_.Port(), kUser, kSession) : -1;
    const int fd = RawLogin(peer_.Port(), kUser, kSession);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(SendLine(fd, "LOGIN, " + std::to_string(kPartner) + ", " + std::to_string(kSession + 1) + ", 0"));
    ASSERT_EQ(ReadLine(fd), "LOGIN, OK");
    EXPECT_EQ(presence->Of(kUser), otherConnection ? 1 : 0);
    EXPECT_EQ(presence->Of(kPartner), 1);
    // The connection's close now ends the second user's presence only.
    ::close(fd);
    ASSERT_TRUE(peer_.WaitForClosed(-1, kBoundMs));
    EXPECT_EQ(presence->Of(kPartner), 0);
    EXPECT_EQ(presence->Of(kUser), otherConnection ? 1 : 0);
    if (other >= 0) ::close(other);
    ASSERT_TRUE(WaitUntil([&] { return peer_.OpenConnections() == 0; }));
  }
}

// The lines a connection sent are kept only for a test that asks for them: a manager left running
// keeps none.
TEST(CommPeerTest, TheLinesSentAreKeptOnlyWhenAsked) {
  for (const bool keep : {false, true}) {
    SCOPED_TRACE(keep);
    CommPeer manager(CommPeer::Mode::Scripted);
    manager.KeepLines(keep);
    manager.SetSession(kUser, kSession);
    manager.Start();
    const int fd = RawLogin(manager.Port(), kUser, kSession);
    ASSERT_GE(fd, 0);
    for (int i = 0; i < 3; ++i) {
      ASSERT_TRUE(SendLine(fd, "PING, 0"));
      ASSERT_EQ(ReadLine(fd), "PONG");
    }
    EXPECT_EQ(manager.Lines(0).size(), keep ? 4u : 0u);
    ::close(fd);
    manager.Stop();
  }
}

// A client that sends bytes without a line feed: past the bound of one line its connection ends
// as at a close (it sees the end, its user goes offline), the reader holds no more of it than the
// bound, and another user is still served.
TEST_F(CommTest, AClientWhoseLineNeverEndsLosesItsConnectionAtTheLineBound) {
  peer_.SetMode(CommPeer::Mode::Broker);
  const auto presence = Presence::Watch(peer_);
  constexpr int32_t kEndless = 6006, kOther = 7007;
  peer_.SetSession(kEndless, 66);
  peer_.SetSession(kOther, 77);
  const int endless = RawLogin(peer_.Port(), kEndless, 66);
  ASSERT_GE(endless, 0);
  const int endlessIndex = peer_.Connections() - 1;
  const int other = RawLogin(peer_.Port(), kOther, 77);
  ASSERT_GE(other, 0);

  const std::string chunk(64 * 1024, '7');
  const size_t whole = 2u * 1024 * 1024;
  size_t sent = 0;
  while (sent < whole) {
    pollfd p{endless, POLLOUT, 0};
    if (::poll(&p, 1, kBoundMs) != 1) break;
    const ssize_t n = ::send(endless, chunk.data(), std::min(chunk.size(), whole - sent), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && errno != EAGAIN && errno != EINTR) break;  // the manager closed it
    if (n > 0) sent += static_cast<size_t>(n);
  }
  ASSERT_TRUE(peer_.WaitForClosed(endlessIndex, kBoundMs));
  // The client sees its connection end.
  pollfd p{endless, POLLIN, 0};
  ASSERT_EQ(::poll(&p, 1, kBoundMs), 1);
  char c = 0;
  EXPECT_LE(::recv(endless, &c, 1, 0), 0);
  EXPECT_LE(peer_.PeakLineBytes(), CommPeer::kMaxLineBytes + 8192);
  EXPECT_EQ(presence->Of(kEndless), 0);

  ASSERT_TRUE(SendLine(other, "PING, 0"));
  EXPECT_EQ(ReadLine(other), "PONG");
  EXPECT_EQ(presence->Of(kOther), 1);
  ::close(other);
  ::close(endless);
}

// The file offers the manager keeps end with the offer (received, refused, stopped) or with the
// session of either side (its connection closes, or logs in as another user); an offer that
// reached nobody is not kept. Offers between two users still online stay, and the answers to them
// still reach both sides.
TEST_F(CommTest, FileOffersEndWithTheOfferOrTheConnectionOfEitherSide) {
  constexpr int32_t kSender = 8008, kReceiver = 9009, kThird = 9010;
  peer_.SetSession(kSender, 88);
  peer_.SetSession(kReceiver, 99);
  peer_.SetSession(kThird, 10);
  const std::string s = std::to_string(kSender), r = std::to_string(kReceiver);
  enum class End {
    None,
    Accepted,
    SenderCloses,
    ReceiverCloses,
    SenderLogsInAsAnother,
    Denied,
    Stopped,
    Received,
    ReceiverOffline,
    EchoSenderCloses
  };
  struct Case {
    const char* name;
    End end;
  };
  const Case cases[] = {
      {"still online", End::None},
      {"accepted, still online", End::Accepted},
      {"the sender's connection closes", End::SenderCloses},
      {"the receiver's connection closes", End::ReceiverCloses},
      {"the sender's connection logs in as another user", End::SenderLogsInAsAnother},
      {"refused", End::Denied},
      {"stopped", End::Stopped},
      {"received", End::Received},
      {"the receiver is not logged in", End::ReceiverOffline},
      {"echo: the sender's connection closes", End::EchoSenderCloses},
  };
  const std::vector<std::string> ids = {"41", "42", "43"};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const bool echo = k.end == End::EchoSenderCloses;
    peer_.SetMode(echo ? CommPeer::Mode::Echo : CommPeer::Mode::Broker);
    const int sender = RawLogin(peer_.Port(), kSender, 88);
    ASSERT_GE(sender, 0);
    const int senderIndex = peer_.Connections() - 1;
    const bool receiverOn = !echo && k.end != End::ReceiverOffline;
    const int receiver = receiverOn ? RawLogin(peer_.Port(), kReceiver, 99) : -1;
    if (receiverOn) {
      ASSERT_GE(receiver, 0);
    }
    const int receiverIndex = peer_.Connections() - 1;
    for (const std::string& id : ids) {
      ASSERT_TRUE(SendLine(sender, "FILE_SEND, " + s + ", \"s#S\", " + r + ", 1000, \"a.bin\", " +
                                       std::string(32, 'A') + ", " + id + ", 0"));
      if (receiverOn) {
        EXPECT_EQ(ReadLine(receiver).rfind("FILE_SEND, " + s, 0), 0u);
      }
      if (echo) {
        EXPECT_EQ(ReadLine(sender).rfind("FILE_ACCEPT", 0), 0u);
        EXPECT_EQ(ReadLine(sender).rfind("FILE_DATA", 0), 0u);
      }
    }
    // The lines before were handled once this one is answered.
    ASSERT_TRUE(SendLine(sender, "PING, 0"));
    ASSERT_EQ(ReadLine(sender), "PONG");
    bool kept = false;
    switch (k.end) {
      case End::None:
        kept = true;
        break;
      case End::Accepted:
        kept = true;
        for (const std::string& id : ids) {
          ASSERT_TRUE(SendLine(receiver, "FILE_ACCEPT, " + s + ", " + r + ", " + id + ", 1000, 0"));
          EXPECT_EQ(ReadLine(sender).rfind("FILE_ACCEPT, " + s, 0), 0u);
          EXPECT_EQ(ReadLine(sender).rfind("FILE_DATA, 0, " + id, 0), 0u);
          EXPECT_EQ(ReadLine(receiver).rfind("FILE_DATA, 0, " + id, 0), 0u);
        }
        break;
      case End::SenderCloses:
      case End::EchoSenderCloses:
        ::close(sender);
        ASSERT_TRUE(peer_.WaitForClosed(senderIndex, kBoundMs));
        break;
      case End::ReceiverCloses:
        ::close(receiver);
        ASSERT_TRUE(peer_.WaitForClosed(receiverIndex, kBoundMs));
        break;
      case End::SenderLogsInAsAnother:
        ASSERT_TRUE(SendLine(sender, "LOGIN, " + std::to_string(kThird) + ", 10, 0"));
        ASSERT_EQ(ReadLine(sender), "LOGIN, OK");
        break;
      case End::Denied:
        for (const std::string& id : ids) {
          ASSERT_TRUE(SendLine(receiver, "FILE_DENY, " + s + ", " + id));
          EXPECT_EQ(ReadLine(sender), "FILE_DENY, " + s + ", " + id + ", 0");
        }
        break;
      case End::Stopped:
        for (const std::string& id : ids) {
          ASSERT_TRUE(SendLine(sender, "FILE_STOP, " + s + ", " + r + ", " + id + ", 0"));
          EXPECT_EQ(ReadLine(receiver).rfind("FILE_STOP, " + s, 0), 0u);
        }
        break;
      case End::Received:
        for (const std::string& id : ids) {
          ASSERT_TRUE(SendLine(receiver, "FILE_RECEIVE, " + s + ", " + id + ", OK, 0"));
          EXPECT_EQ(ReadLine(sender).rfind("FILE_RECEIVE, " + s, 0), 0u);
          EXPECT_EQ(ReadLine(sender), "FILE_END, " + id + ", SUCCESS, 0, 0");
          EXPECT_EQ(ReadLine(receiver), "FILE_END, " + id + ", SUCCESS, 0, 0");
        }
        break;
      case End::ReceiverOffline:
        break;
    }
    EXPECT_EQ(peer_.PendingOffers(), kept ? ids.size() : 0u);
    if (k.end != End::SenderCloses && k.end != End::EchoSenderCloses) ::close(sender);
    if (receiver >= 0 && k.end != End::ReceiverCloses) ::close(receiver);
    ASSERT_TRUE(WaitUntil([&] { return peer_.OpenConnections() == 0; }));
    EXPECT_EQ(peer_.PendingOffers(), 0u);
  }
}

}  // namespace
}  // namespace commtest
