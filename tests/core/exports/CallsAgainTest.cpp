// Two hosts of libzorvqzcore.so in two driver processes (silent ALSA test devices) against the
// manager's peer in broker mode and the voice gateway's peer in pair mode. A hang-up sends no line:
// the close of the hanging side's manager connection is the hang-up, and the manager must tell the
// other side, or its next call never rings. Also: a side that leaves while it rings, and the late
// close of a connection that a new login replaced, which must end no call.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/exports/DriverHome.h"
#include "core/exports/DriverProcess.h"
#include "core/zorvqzcore.h"
#include "support/TempDir.h"
#include "testbed/comm/CommPeer.h"
#include "testbed/comm/VoiceGatewayPeer.h"

namespace coretest {
namespace {

namespace fs = std::filesystem;

// The driver processes run the library on its own clock, which is real time: a ring is measured
// in real time. Its latency, from the call's command to the ring's arrival at the reader, must be
// within 2 s (a manager that learned of a hang-up only at a time-out would ring late); the waits
// themselves are bounded generously, so that a loaded machine is slow, never a failure.
constexpr int kBoundMs = 60000;
constexpr auto kRingLatency = std::chrono::milliseconds(2000);

struct Party {
  const char* nick;
  int32_t id;
  int32_t session;
};
const Party kParties[2] = {{"anna", 1001, 777}, {"bob", 2002, 778}};

class CallsAgainTest : public testsupport::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    gateway_.Start();
    for (const Party& s : kParties) manager_.SetSession(s.id, s.session);
    manager_.SetGateway("127.0.0.1", gateway_.Port());
    manager_.SetCallHook([this](const std::vector<int32_t>& users, int64_t session) {
      for (int32_t u : users) gateway_.AllowCall(static_cast<uint32_t>(u), static_cast<uint32_t>(session));
    });
    manager_.Start();
    for (int i = 0; i < 2; ++i) {
      std::map<std::string, std::string> env = PrepareDriverHome(tmp_ / kParties[i].nick, "", "/dev/null");
      env["ZORVSCP_HOST"] = "";
      ASSERT_TRUE(driver_[i].Start(ZORV_CORE_DRIVER, {ZORVQZCORE_LIBRARY}, env)) << kParties[i].nick;
    }
  }
  void TearDown() override {
    for (auto& d : driver_) d.Quit();
    manager_.Stop();
    gateway_.Stop();
  }

  std::string Login(int i) {
    const Party& s = kParties[i];
    return driver_[i].Command({"init", "127.0.0.1", std::to_string(manager_.Port()), std::to_string(s.id),
                               std::to_string(s.session), s.nick, "0123456789abcdef0123456789abcdef",
                               (tmp_ / s.nick / "data").string()});
  }
  std::string Call(int from) {
    const Party& to = kParties[1 - from];
    return driver_[from].Command({"call", std::to_string(to.id), to.nick, std::string(kParties[from].nick) + "#x"});
  }
  // The rings of a side from its partner, counted.
  std::function<bool(const DriverEvent&)> RingFrom(int caller) {
    const int32_t id = kParties[caller].id;
    return [id](const DriverEvent& e) { return e.slot == "CB_RING" && e.Int("remoteid") == id; };
  }
  static std::function<bool(const DriverEvent&)> Telman(int id) {
    return [id](const DriverEvent& e) { return e.slot == "CB_TELMAN" && e.Int("id") == id; };
  }
  static std::function<bool(const DriverEvent&)> CommStart() {
    return [](const DriverEvent& e) { return e.slot == "CB_INFO" && e.Int("id") == CB_INFO_COMM_START; };
  }
  // Calls and waits for the ring at the other side, which must come within kRingLatency.
  void CallAndRing(int caller) {
    const int callee = 1 - caller;
    const int rings = driver_[callee].CountEvents(RingFrom(caller));
    const auto sent = std::chrono::steady_clock::now();
    ASSERT_EQ(Call(caller), "0");
    ASSERT_TRUE(driver_[callee].WaitEvents(RingFrom(caller), rings + 1, kBoundMs)) << "no ring";
    const auto rang = driver_[callee].EventArrival(RingFrom(caller), rings + 1);
    ASSERT_TRUE(rang.has_value());
    EXPECT_LE(*rang - sent, kRingLatency)
        << "rang after " << std::chrono::duration_cast<std::chrono::milliseconds>(*rang - sent).count() << " ms";
  }
  // Calls from one side to the other: it rings in time and both sides start talking.
  void CallAndAnswer(int caller) {
    const int callee = 1 - caller;
    const int starts[2] = {driver_[0].CountEvents(CommStart()), driver_[1].CountEvents(CommStart())};
    ASSERT_NO_FATAL_FAILURE(CallAndRing(caller));
    ASSERT_EQ(driver_[callee].Command({"reply", std::to_string(kParties[caller].id), "1"}), "0");
    for (int i = 0; i < 2; ++i) ASSERT_TRUE(driver_[i].WaitEvents(CommStart(), starts[i] + 1, kBoundMs)) << i;
  }
  // A chat from one side that the other has seen: the manager sends it behind whatever it decided
  // before, so the other side has handled those lines too.
  void ChatReaches(int from, int sum) {
    const Party& to = kParties[1 - from];
    ASSERT_EQ(driver_[from].Command({"chat", kParties[from].nick, std::to_string(to.id), "0", "41", "1",
                                     std::to_string(sum)}),
              "0");
    ASSERT_TRUE(driver_[1 - from].WaitEvents(
        [sum](const DriverEvent& e) { return e.slot == "CB_CHAT" && e.Int("type") == 0 && e.Int("sum") == sum; }, 1,
        kBoundMs));
  }

  testbed::VoiceGatewayPeer gateway_{testbed::VoiceGatewayPeer::Mode::Pair};
  testbed::CommPeer manager_{testbed::CommPeer::Mode::Broker};
  DriverProcess driver_[2];
};

TEST_F(CallsAgainTest, TenCallsInARowEachRingWhicheverSideHungUp) {
  for (int i = 0; i < 2; ++i) ASSERT_EQ(Login(i), "0") << i;
  for (int round = 0; round < 10; ++round) {
    SCOPED_TRACE(round);
    // The hanging side alternates; the caller every second round, so each side hangs up as the
    // caller and as the callee, and the next call comes from either.
    const int caller = (round / 2) % 2;
    const int hanger = round % 2;
    ASSERT_NO_FATAL_FAILURE(CallAndAnswer(caller));
    const int ends[2] = {driver_[0].CountEvents(Telman(CB_TELMAN_CALL_END)),
                         driver_[1].CountEvents(Telman(CB_TELMAN_CALL_END))};
    // The hang-up ends the whole manager session; the host starts a new one at once.
    ASSERT_EQ(driver_[hanger].Command({"shutdown", "5"}), "0");
    ASSERT_EQ(Login(hanger), "0");
    ASSERT_NO_FATAL_FAILURE(ChatReaches(hanger, 100 + round));
    // The other side hears the end once, though both the manager's CALL_END and the gateway's
    // close tell it; the side that hung up hears none.
    EXPECT_EQ(driver_[1 - hanger].CountEvents(Telman(CB_TELMAN_CALL_END)), ends[1 - hanger] + 1);
    EXPECT_EQ(driver_[hanger].CountEvents(Telman(CB_TELMAN_CALL_END)), ends[hanger]);
  }
}

TEST_F(CallsAgainTest, ASideThatLeavesWhileItRingsEndsTheRingAtTheOther) {
  for (int i = 0; i < 2; ++i) ASSERT_EQ(Login(i), "0") << i;
  struct Case {
    int leaver;  // 0 the caller, 1 the callee
    int heard;   // the event at the side that stays
  };
  for (const Case c : {Case{1, CB_TELMAN_CALL_OFFLINE}, Case{0, CB_TELMAN_CALL_STOPPED}}) {
    SCOPED_TRACE(c.leaver);
    const int caller = 0;
    const int leaver = c.leaver == 0 ? caller : 1 - caller;
    const int stayer = 1 - leaver;
    const int heard = driver_[stayer].CountEvents(Telman(c.heard));
    ASSERT_NO_FATAL_FAILURE(CallAndRing(caller));
    ASSERT_EQ(driver_[leaver].Command({"shutdown", "2"}), "0");
    ASSERT_TRUE(driver_[stayer].WaitEvents(Telman(c.heard), heard + 1, kBoundMs));
    // Once only, and the two can talk again.
    ASSERT_EQ(Login(leaver), "0");
    ASSERT_NO_FATAL_FAILURE(ChatReaches(leaver, 200 + c.leaver));
    EXPECT_EQ(driver_[stayer].CountEvents(Telman(c.heard)), heard + 1);
    ASSERT_NO_FATAL_FAILURE(CallAndAnswer(caller));
    ASSERT_EQ(driver_[caller].Command({"shutdown", "5"}), "0");
    ASSERT_EQ(Login(caller), "0");
    ASSERT_NO_FATAL_FAILURE(ChatReaches(caller, 300 + c.leaver));
  }
}

// The late close of a connection that a newer login of the same user replaced.
TEST_F(CallsAgainTest, AReplacedConnectionsLateCloseEndsNoCall) {
  // An older connection of anna's, still open when anna's host logs in.
  const int old = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(old, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(manager_.Port());
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(old, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  const std::string login = "LOGIN, " + std::to_string(kParties[0].id) + ", " + std::to_string(kParties[0].session) + ", 0\n";
  ASSERT_EQ(::send(old, login.data(), login.size(), MSG_NOSIGNAL), static_cast<ssize_t>(login.size()));
  ASSERT_TRUE(manager_.WaitForLogin(kParties[0].id, kBoundMs));
  const int oldIndex = manager_.Connections() - 1;
  for (int i = 0; i < 2; ++i) ASSERT_EQ(Login(i), "0") << i;

  // Bob calls anna; while it rings the old connection closes.
  ASSERT_NO_FATAL_FAILURE(CallAndRing(1));
  ::close(old);
  ASSERT_TRUE(manager_.WaitForClosed(oldIndex, kBoundMs));
  // The call goes on: anna answers and both talk.
  const int starts[2] = {driver_[0].CountEvents(CommStart()), driver_[1].CountEvents(CommStart())};
  ASSERT_EQ(driver_[0].Command({"reply", std::to_string(kParties[1].id), "1"}), "0");
  ASSERT_TRUE(driver_[1].WaitEvents(Telman(CB_TELMAN_CALL_FORACCEPTED), 1, kBoundMs));
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(driver_[i].WaitEvents(CommStart(), starts[i] + 1, kBoundMs)) << i;
  EXPECT_EQ(driver_[0].CountEvents(Telman(CB_TELMAN_CALL_STOPPED)), 0);
  EXPECT_EQ(driver_[1].CountEvents(Telman(CB_TELMAN_CALL_OFFLINE)), 0);
}

}  // namespace
}  // namespace coretest
