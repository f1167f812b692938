// The manager connection: a peer that closes, stops reading, falls silent, splits or overruns
// its lines; the keep-alive in virtual time; relayed server commands and the shared login.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "core/comm/CommFixture.h"
#include "core/comm/Pinger4.h"
#include "platform/vcl/Clock.h"
#include "scp/ScpPeerData.h"
#include "scp/zorvscp.h"
#include "testbed/scp/ScpPeer.h"

namespace commtest {
namespace {

using testbed::CommPeer;

// Polls a condition in real time, up to the generous bound.
template <typename Pred>
bool Eventually(Pred pred, int boundMs = kBoundMs) {
  // The deadline is kept on the steady clock, so the virtual clock some tests install never
  // shortens or stretches this real-time wait; the 2 ms sleep keeps the poll from spinning.
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

TEST_F(CommTest, APeerThatClosesIsReportedAsLostWithNotConnected) {
  Connect();
  peer_.Apply(CommPeer::Fault::Close);
  Event e;
  ASSERT_TRUE(Events::Get().WaitTelman(CB_TELMAN_DISCONNECTED, &e));
  // The loss is raised once, with this text and code; the session object stays logged in and
  // resetting it afterwards adds no second loss event, as the count below checks.
  EXPECT_EQ(e.p["text"], "Connection with TelMan lost");
  EXPECT_EQ(e.Int("errnum"), 10057);
  EXPECT_TRUE(session_->LoggedIn());  // the session stays; the host decides
  session_.reset();
  EXPECT_EQ(Events::Get().Count([](const Event& x) { return x.Int("id") == CB_TELMAN_DISCONNECTED; }), 1);
}

TEST_F(CommTest, ClosingTheSessionRaisesNoLoss) {
  Connect();
  session_.reset();
  // The count is taken only after the peer has seen the socket close, so anything the close could
  // have raised is already recorded.
  ASSERT_TRUE(peer_.WaitForClosed(-1, kBoundMs));
  EXPECT_EQ(Events::Get().Count([](const Event& x) { return x.Int("id") == CB_TELMAN_DISCONNECTED; }), 0);
}

TEST_F(CommTest, APeerThatStopsReadingHoldsALineThreeSecondsThenItIsDroppedAndTheSessionGoesOn) {
  // The send timeout runs in program time, so the test alone decides when the three seconds pass.
  vcl::ScopedVirtualClock clock;
  Connect();
  peer_.Apply(CommPeer::Fault::StopReading);
  qzcore::TMSocket3* sock = session_->Socket();
  const std::string data(4000, 'A');
  std::atomic<bool> stop{false};
  std::atomic<int> sent{0};
  // With the peer no longer reading, the socket's buffers fill, and one of these 4000-byte chats
  // ends up blocked in its send.
  std::thread writer([&] {
    while (!stop) {
      session_->SendChat("a", kPartner, 0, data.c_str(), 1, 0);
      ++sent;
    }
  });
  ASSERT_TRUE(Eventually([&] { return sock->WaitingSends() == 1; }));
  const int before = sent;
  // At 2999 ms, one short of the timeout, the 50 ms of real time shows that the blocked send is
  // still held and that no further chat went out.
  clock->Advance(2999);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(sock->WaitingSends(), 1);
  EXPECT_EQ(sent, before);
  // Set before the last millisecond so that the writer leaves its loop once the dropped send
  // returns.
  stop = true;
  // The 3000th millisecond ends the wait: the line is dropped and logged, and SendChat returns, so
  // sent grows.
  clock->Advance(1);
  ASSERT_TRUE(Eventually([&] { return sent > before; }));
  EXPECT_NE(LogText().find("TMSocket3::SendMessage() - WSASend() timed out."), std::string::npos);
  writer.join();
  // Lines from the manager still arrive.
  Events::Get().Clear();
  peer_.Send("DURR");
  EXPECT_TRUE(Events::Get().WaitTelman(CB_TELMAN_DURR));
  peer_.Clear(CommPeer::Fault::StopReading);
  session_.reset();
  peer_.Stop();
}

TEST_F(CommTest, AfterTwoMinutesWithoutDataAPingAndHalfAMinuteLaterTheTimeout) {
  vcl::ScopedVirtualClock clock;
  Connect();
  peer_.Apply(CommPeer::Fault::Silence);
  qzcore::Pinger4* pinger = session_->Socket()->GetPinger();
  ASSERT_NE(pinger, nullptr);
  // One second more, once the pinger has counted the last one and waits again.
  auto second = [&](int expected) {
    clock->Advance(1000);
    ASSERT_TRUE(Eventually([&] { return pinger->Counter() == expected && clock->Sleepers() == 1; })) << expected;
  };
  // From 119 down to 1 the pinger sends nothing; at 0 it sends its PING.
  for (int c = 119; c >= 1; --c) second(c);
  EXPECT_TRUE(peer_.Lines().empty());
  second(0);
  EXPECT_EQ(NextLine("PING"), "PING, 0");
  // Any data from the manager starts the count again.
  Events::Get().Clear();
  peer_.Send("DURR");
  ASSERT_TRUE(Events::Get().WaitTelman(CB_TELMAN_DURR));
  // The DURR resets the count to 120, so a full second countdown follows.
  EXPECT_EQ(pinger->Counter(), 120);
  for (int c = 119; c >= 0; --c) second(c);
  // Below zero the pinger counts the wait for an answer; at -29 no timeout has been raised yet,
  // which the zero-bound check confirms at once.
  for (int c = -1; c >= -29; --c) second(c);
  EXPECT_FALSE(Events::Get().WaitTelman(CB_TELMAN_PINGTIMEOUT, nullptr, 0));
  // At -30 the timeout is raised once with waittime 30; -31 raises nothing more.
  second(-30);
  Event e;
  ASSERT_TRUE(Events::Get().WaitTelman(CB_TELMAN_PINGTIMEOUT, &e));
  EXPECT_EQ(e.p["text"], "Connection to TelMan pingged out.");
  EXPECT_EQ(e.Int("waittime"), 30);
  second(-31);  // the count runs on without a further event
  EXPECT_EQ(Events::Get().Count([](const Event& x) { return x.Int("id") == CB_TELMAN_PINGTIMEOUT; }), 1);
  // One PING after each of the two countdowns, and no other line.
  EXPECT_EQ(peer_.Lines().size(), 2u);  // two PINGs, nothing else
  session_.reset();
}

TEST_F(CommTest, APongAnswersThePingAndResetsTheCount) {
  vcl::ScopedVirtualClock clock;
  Connect();
  qzcore::Pinger4* pinger = session_->Socket()->GetPinger();
  for (int c = 119; c >= 1; --c) {
    clock->Advance(1000);
    ASSERT_TRUE(Eventually([&] { return pinger->Counter() == c && clock->Sleepers() == 1; })) << c;
  }
  // The 120th second sends the PING; the peer's PONG raises its event and puts the count back at
  // 120.
  clock->Advance(1000);
  ASSERT_TRUE(Events::Get().WaitTelman(CB_TELMAN_PONG));
  EXPECT_TRUE(Eventually([&] { return pinger->Counter() == 120; }));
  session_.reset();
}

TEST_F(CommTest, LinesSplitOverWritesAreJoinedAndAnOverlongLineIsDroppedToItsEnd) {
  Connect();
  // The peer writes the CALLING line in pieces; the session joins them into a single ring event.
  peer_.Apply(CommPeer::Fault::SplitLine, -1, "CALLING, 2002, \"bob#split\"");
  Event e;
  ASSERT_TRUE(Events::Get().WaitFor([](const Event& x) { return x.slot == CB_RING; }, &e));
  EXPECT_EQ(e.p["remoteuser"], "bob#split");
  Events::Get().Clear();
  // The overlong line is dropped up to its newline, and so only the SORRY after it raises an
  // event.
  peer_.Apply(CommPeer::Fault::LongLine, -1, "SORRY");
  ASSERT_TRUE(Events::Get().WaitTelman(CB_TELMAN_SORRY));
  EXPECT_EQ(Events::Get().All().size(), 1u);
  EXPECT_NE(LogText().find("line longer than 4192 bytes, dropped."), std::string::npos);
  // The fault switches that are single lines.
  Events::Get().Clear();
  // Each fault is sent as one line, paired here with the manager event it must raise.
  const std::pair<CommPeer::Fault, int> notices[] = {{CommPeer::Fault::Shutdown, CB_TELMAN_SHUTDOWN},
                                                     {CommPeer::Fault::Incomplete, CB_TELMAN_INCOMPLETE},
                                                     {CommPeer::Fault::Durr, CB_TELMAN_DURR},
                                                     {CommPeer::Fault::Sorry, CB_TELMAN_SORRY}};
  for (const auto& [fault, id] : notices) {
    peer_.Apply(fault);
    EXPECT_TRUE(Events::Get().WaitTelman(id)) << id;
  }
}

// --- relayed server commands and the shared login ---
// libzorvscp.so is linked, so a process holds one login: ctest runs each case in its own process.

class RelayTest : public CommTest {
 protected:
  void SetUp() override {
    CommTest::SetUp();
    // The service peer gets its data and its certificate; the environment then points the
    // session's server-command login at it.
    data_.Write(tmp_ / "scpdata");
    scp_ = std::make_unique<testbed::ScpPeer>(tmp_ / "scpdata", tmp_ / "scpstate");
    scp_->Start();
    scp_->WriteCertificate(tmp_ / "cert.pem");
    ::setenv("ZORVSCP_HOST", scp_->Host().c_str(), 1);
    ::setenv("ZORVSCP_CERTIFICATE", (tmp_ / "cert.pem").c_str(), 1);
    // Commands the peer relays are sealed by the service peer for its user, so that the session
    // can open them.
    peer_.SetCommandSealer([this](int32_t, const std::string& text) { return scp_->RelayedCommand(text, scptest::kUser); });
  }
  void TearDown() override {
    // The session closes before the service stops, so its login never meets a service that has
    // gone.
    session_.reset();
    Shutdown();
    scp_->Stop();
    CommTest::TearDown();
  }
  std::unique_ptr<qzcore::TelManner2> OpenScp() {
    // The nick is the service user and the 32-hex field is that user's password digest, so this
    // session's login reaches the service.
    return std::make_unique<qzcore::TelManner2>("127.0.0.1", peer_.Port(), kUser, kSession, scptest::kUser,
                                                PasswordMd5().c_str(), u"/x");
  }
  static std::string PasswordMd5() {
    qzcore::Md5 md5;
    // The digest covers the password's bytes without its terminator; Md5Hex fills 32 hex
    // characters plus the end byte.
    md5.Update(scptest::kPassword, std::strlen(scptest::kPassword));
    uint8_t d[16];
    md5.Final(d);
    char hex[33];
    qzcore::Md5Hex(d, hex);
    return hex;
  }
  scptest::PeerData data_;
  std::unique_ptr<testbed::ScpPeer> scp_;
};

TEST_F(RelayTest, ARelayedCommandArrivesDecryptedAndAClearOneEmpty) {
  session_ = OpenScp();
  ASSERT_TRUE(session_->LoggedIn());
  ASSERT_EQ(scp_->Count("AUTH-LD"), 1);
  ASSERT_TRUE(peer_.RelayCommand(kUser, "<cmd>REFRESH|partners</cmd>"));
  Event e;
  ASSERT_TRUE(Events::Get().WaitTelman(CB_TELMAN_CMD2ZORV, &e));
  EXPECT_EQ(e.p["text"], "<cmd>REFRESH|partners</cmd>");
  Events::Get().Clear();
  // A payload that the service did not seal arrives as empty text.
  peer_.Send("CMD2ZORV, bm90IGEgY29tbWFuZA==");
  ASSERT_TRUE(Events::Get().WaitTelman(CB_TELMAN_CMD2ZORV, &e));
  EXPECT_EQ(e.p["text"], "");
  // The log keeps the password digest and the ticket out.
  const std::string log = LogText();
  // No secret of the service and no password digest may appear anywhere in the core log.
  for (const std::string& secret : scp_->Secrets()) EXPECT_EQ(log.find(secret), std::string::npos);
  EXPECT_EQ(log.find(PasswordMd5()), std::string::npos);
}

TEST_F(RelayTest, TheCoreAndAClientOfTheServerCommandLibraryShareOneLogin) {
  session_ = OpenScp();
  ASSERT_TRUE(scp_->WaitFor("AUTH-LD", 0, 1, kBoundMs));
  // The host logs in the same way afterwards: no second login reaches the service.
  std::u16string folder = vcl::Utf8ToWide((tmp_ / "hostdata").string());
  char* ret = nullptr;
  int32_t len = 0;
  // The library is asked to log in again with the same user and digest, but the service still
  // counts one HELLO and one AUTH-LD.
  EXPECT_EQ(Initialize_MD5(folder.c_str(), scptest::kUser, PasswordMd5().c_str(), &ret, &len), 0);
  // The returned buffer is freed only when the library set it.
  if (ret) FreeMem(ret);
  EXPECT_EQ(scp_->Count("HELLO"), 1);
  EXPECT_EQ(scp_->Count("AUTH-LD"), 1);
}

}  // namespace
}  // namespace commtest
