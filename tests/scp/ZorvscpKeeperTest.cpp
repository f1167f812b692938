// The library's core in-process, on a virtual clock: the ticket keeper renews the ticket when
// less than 30 s are left and logs in again once it has run out.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

#include "platform/vcl/Clock.h"
#include "scp/Library.h"
#include "scp/ScpPeerData.h"
#include "support/TempDir.h"
#include "testbed/scp/PeerCrypto.h"
#include "testbed/scp/ScpPeer.h"

namespace scptest {
namespace {

using Fault = testbed::ScpPeer::Fault;
constexpr int64_t kStartMs = 1700000000000LL;
constexpr int64_t kT0 = kStartMs / 1000;

// Polls a condition in real time up to a generous bound (the keeper runs on its own thread).
template <typename Pred>
bool Eventually(Pred pred) {
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

class TicketKeeper : public testsupport::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    data_.Write(tmp_ / "peerdata");
    peer_ = std::make_unique<testbed::ScpPeer>(tmp_ / "peerdata", tmp_ / "peerstate");
    peer_->Start();
    peer_->SetTicketTime(kT0);
    std::filesystem::create_directories(tmp_ / "appdata");
    folder_ = (tmp_ / "appdata").u16string();
    lib_ = zorvscp::Library::Create([this] {
      return zorvscp::Settings{peer_->Host(), testbed::ScpPeer::CertificatePem()};
    });
  }

  void TearDown() override {
    lib_->Shutdown();
    EXPECT_TRUE(Eventually([&] { return !lib_->KeeperRunning(); }));
    lib_.reset();
    peer_->Stop();
  }

  int32_t Login() {
    char* p = nullptr;
    int32_t len = 0;
    int32_t rc = lib_->Initialize(folder_.c_str(), kUser, kPassword, &p, &len);
    zorvscp::Library::FreeMem(p);
    return rc;
  }

  int32_t Command() {
    char* p = nullptr;
    int32_t rc = lib_->GetServerVersion(&p, nullptr);
    zorvscp::Library::FreeMem(p);
    return rc;
  }

  // The keeper has finished its round and sleeps in its pause.
  void WaitAsleep(uint64_t pausesBefore) {
    ASSERT_TRUE(Eventually([&] { return lib_->KeeperPauses() > pausesBefore && clock_->Sleepers() >= 1; }));
  }

  // Moves time on and waits until the keeper has dealt with it.
  void Step(uint64_t ms) {
    uint64_t before = lib_->KeeperPauses();
    clock_->Advance(ms);
    WaitAsleep(before);
  }

  int64_t TicketTime() { return std::stoll(lib_->CurrentSession()->NormalTicket().timestamp); }

  vcl::ScopedVirtualClock clock_{kStartMs};
  PeerData data_;
  std::unique_ptr<testbed::ScpPeer> peer_;
  std::u16string folder_;
  std::shared_ptr<zorvscp::Library> lib_;
};

TEST_F(TicketKeeper, RenewsOnceLessThanThirtySecondsAreLeft) {
  ASSERT_EQ(Login(), 0);
  WaitAsleep(0);
  Step(269000);  // 31 s left
  Step(1000);    // 30 s left
  EXPECT_EQ(peer_->Count("CMD", 13001), 0);

  peer_->SetTicketTime(kT0 + 271);
  Step(1000);  // 29 s left: renewed
  EXPECT_EQ(peer_->Count("CMD", 13001), 1);
  EXPECT_EQ(TicketTime(), kT0 + 271);
  Step(1000);
  EXPECT_EQ(peer_->Count("CMD", 13001), 1);

  // Long past the first ticket's end, commands run on the renewed one.
  Step(100000);
  EXPECT_EQ(Command(), 0);
  EXPECT_EQ(peer_->Count("HELLO"), 1);
}

TEST_F(TicketKeeper, RetriesAFailedRenewalAndLogsInAgainAfterExpiry) {
  ASSERT_EQ(Login(), 0);
  WaitAsleep(0);
  auto first = lib_->CurrentSession();
  std::string firstTui = peer_->LastTui();

  peer_->SetFault(Fault::kStatusZero, "13001", "10003");
  Step(275000);  // 25 s left: the renewal fails
  EXPECT_EQ(peer_->Count("CMD", 13001), 1);
  Step(2500);    // and is tried again after 2.5 s
  EXPECT_EQ(peer_->Count("CMD", 13001), 2);

  // Run out, and the service cannot log us in: the old session stays, commands are refused.
  peer_->SetFault(Fault::kErrorPage, "HELLO");
  Step(30000);
  EXPECT_EQ(peer_->Count("HELLO"), 2);
  EXPECT_EQ(lib_->CurrentSession(), first);
  size_t sent = peer_->Requests().size();
  EXPECT_EQ(Command(), 20008);
  EXPECT_EQ(peer_->Requests().size(), sent);

  // The next round logs in again.
  peer_->ClearFaults();
  peer_->SetTicketTime(kT0 + 308);
  Step(1000);
  EXPECT_EQ(peer_->Count("HELLO"), 3);
  EXPECT_NE(lib_->CurrentSession(), first);
  EXPECT_NE(peer_->LastTui(), firstTui);
  EXPECT_EQ(TicketTime(), kT0 + 308);
  EXPECT_EQ(Command(), 0);
}

TEST_F(TicketKeeper, ShutdownEndsTheKeeperAndNoneStartsAgain) {
  ASSERT_EQ(Login(), 0);
  WaitAsleep(0);
  lib_->Shutdown();
  EXPECT_FALSE(lib_->KeeperRunning());

  char* p = nullptr;
  int32_t len = -1;
  EXPECT_EQ(lib_->Initialize_MD5(folder_.c_str(), kUser, "00", &p, &len), 0);
  EXPECT_EQ(p, nullptr);
  EXPECT_FALSE(lib_->KeeperRunning());
  // Without a keeper the ticket simply runs out.
  clock_->Advance(301000);
  EXPECT_EQ(Command(), 20008);
  EXPECT_EQ(peer_->Count("HELLO"), 1);
}

TEST_F(TicketKeeper, ShutdownDoesNotWaitForAKeeperStuckInARenewal) {
  ASSERT_EQ(Login(), 0);
  WaitAsleep(0);
  peer_->SetFault(Fault::kHold, "13001");
  clock_->Advance(275000);
  ASSERT_TRUE(peer_->WaitHeld(1, 20000));

  std::atomic<bool> returned{false};
  std::thread shutdown([&] {
    lib_->Shutdown();
    returned = true;
  });
  // The keeper waits for its reply, Shutdown for the keeper.
  ASSERT_TRUE(Eventually([&] { return clock_->Sleepers() >= 2; }));
  clock_->Advance(2000);
  EXPECT_TRUE(Eventually([&] { return returned.load(); }));
  shutdown.join();
  EXPECT_TRUE(lib_->KeeperRunning());

  // Once its reply comes, the keeper sees it was told to stop and ends.
  peer_->Release();
  EXPECT_TRUE(Eventually([&] { return !lib_->KeeperRunning(); }));
  EXPECT_EQ(peer_->Count("CMD", 13001), 1);
}

TEST(ScpTicket, LifetimeCountsFromItsTimestamp) {
  struct Case {
    std::string timestamp;
    int64_t now;
    int64_t left;
    bool valid;
  } cases[] = {
      {"1000", 1299, 1, true},  {"1000", 1300, 0, false}, {"1010", 1000, 310, true},
      {"", 299, 1, true},       {"12ab", 312, 0, false},  {"1000", 1301, -1, false},
      // Crafted stamps whose distance from now does not fit: damaged, so expired.
      {"-9223372036854775799", 1700000000, -1, false}, {"9223372036854775799", -1700000000, -1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.timestamp + " at " + std::to_string(c.now));
    zorvscp::SCPTicket t;
    t.timestamp = c.timestamp;
    EXPECT_EQ(t.SecondsLeft(c.now), c.left);
    EXPECT_EQ(t.ValidAt(c.now), c.valid);
  }
}

TEST(ScpTicket, ParseReadsTypeAndFields) {
  zorvscp::SCPTicket t;
  t.Parse(testbed::peercrypto::Base64Encode("DATA-TRANSF|tui7|1.0|1700000000|sig"));
  EXPECT_EQ(t.type, zorvscp::SCPTicket::kDataTransfer);
  EXPECT_EQ(t.tui, "tui7");
  EXPECT_EQ(t.version, "1.0");
  EXPECT_EQ(t.timestamp, "1700000000");
  EXPECT_EQ(t.signature, "sig");
  // Too few fields leave the missing ones empty; an unknown word keeps the type.
  t.Parse(testbed::peercrypto::Base64Encode("OTHER|x"));
  EXPECT_EQ(t.type, zorvscp::SCPTicket::kDataTransfer);
  EXPECT_EQ(t.tui, "x");
  EXPECT_EQ(t.timestamp, "");
  EXPECT_EQ(t.Describe().find("sig"), std::string::npos);
}

}  // namespace
}  // namespace scptest
