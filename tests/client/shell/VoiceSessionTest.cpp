// The communication session of the logged-in main window, in virtual time: the core library
// beside the program, the bootstrap page naming the manager on loopback; the session starts after
// the login, the manager's login answer sets the window's session flag, and after a lost
// connection the 20-second live check starts a new session.
#include <gtest/gtest.h>

#include <cstdlib>
#include <atomic>
#include <filesystem>
#include <thread>

#include "client/conversation/VoiceComm.h"
#include "client/shell/support/LoggedInFixture.h"
#include "platform/vcl/Clock.h"
#include "support/LeakCheck.h"
#include "testbed/comm/CommPeer.h"

namespace {

namespace fs = std::filesystem;

// The core library links libzorvscp.so, which reorders the exit handlers.
const bool g_voiceLeakCheck = testsupport::CheckLeaksAfterAllTests();

class VoiceSessionTest : public shelltest::LoggedInTest {
 protected:
  void SetUp() override {
    keepVoiceComm_ = true;
    LoggedInTest::SetUp();
    CopyCoreLibraries(ZORVQZCORE_LIBRARY, ZORVSCP_LIBRARY);
    manager_.SetMode(testbed::CommPeer::Mode::Scripted);
    manager_.SetSessionLookup([this](int32_t id) { return Service().SessionOfId(id); });
    manager_.Start();
    Service().SetCommServer("127.0.0.1", {manager_.Port()});
  }
  void TearDown() override {
    LoggedInTest::TearDown();
    manager_.Stop();
  }
  size_t Count(const std::string& line) const {
    const std::string text = LogText();
    size_t n = 0;
    for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++n;
    return n;
  }
  std::string SessionLog() const {
    std::string out, text = LogText();
    for (size_t at = 0; at < text.size();) {
      size_t end = text.find('\n', at);
      if (end == std::string::npos) end = text.size();
      const std::string line = text.substr(at, end - at);
      for (const char* w : {"VoiceComm", "qzcore", "ThreadTMInit", "CBTelman", "Callback"})
        if (line.find(w) != std::string::npos) {
          out += line + "\n";
          break;
        }
      at = end + 1;
    }
    return out;
  }
  bool LoggedIn() const { return Form()->VoiceComm && Form()->VoiceComm->LoggedIn; }

  testbed::CommPeer manager_;
};

TEST_F(VoiceSessionTest, TheLiveCheckStartsTheSessionAndStartsItAgainWhenItIsLost) {
  ASSERT_TRUE(StartLoggedIn());
  ASSERT_TRUE(EndDownloaders());
  // Virtual time moves while something sleeps on the clock: the core library keeps its own.
  std::atomic<bool> stopTicker{false};
  std::thread ticker([&] {
    while (!stopTicker) Sleep(100);
  });
  struct JoinTicker {
    std::atomic<bool>& stop;
    std::thread& t;
    ~JoinTicker() {
      stop = true;
      t.join();
    }
  } joinTicker{stopTicker, ticker};
  ASSERT_TRUE(Pump([&] { return LoggedIn(); }));
  EXPECT_EQ(manager_.Connections(), 1);
  EXPECT_TRUE(Pump([&] { return Count("ThreadTMInit End") == 1; }));
  EXPECT_EQ(Count("ZORV-CBTelman [CB_TELMAN_LOGINOK]"), 1u);
  EXPECT_EQ(Count("VoiceComm-Init"), 1u);

  // A logged-in session is left alone by the timer.
  const uint64_t since = vcl::GetClock().TickMs();
  ASSERT_TRUE(Pump([&] { return vcl::GetClock().TickMs() - since >= 45000; }));
  EXPECT_EQ(Count("ThreadTMInit Start"), 1u);

  // The manager drops the connection: the flag falls, and the next live check logs in again.
  manager_.Apply(testbed::CommPeer::Fault::Close, 0);
  ASSERT_TRUE(Pump([&] { return !LoggedIn(); }));
  ASSERT_TRUE(Pump([&] { return LoggedIn() && manager_.Connections() == 2; })) << SessionLog();
  EXPECT_EQ(Count("ThreadTMInit Start"), 2u);
  EXPECT_EQ(CountShown('E', "ERR#VOICECOMM_LOADDLL"), 0);
}

}  // namespace
