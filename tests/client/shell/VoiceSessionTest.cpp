// The communication session of the logged-in main window, in virtual time: the core library
// beside the program, the bootstrap page naming the manager on loopback; the session starts after
// the login, the manager's login answer sets the window's session flag, and after a lost
// connection the 20-second live check starts a new session.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "client/conversation/VoiceComm.h"
#include "client/shell/support/LoggedInFixture.h"
#include "platform/vcl/Clock.h"
#include "support/LeakCheck.h"
#include "support/LoopbackListener.h"
#include "testbed/comm/CommPeer.h"

namespace {

namespace fs = std::filesystem;

// The core library links libzorvscp.so, which reorders the exit handlers.
const bool g_voiceLeakCheck = testsupport::CheckLeaksAfterAllTests();

class VoiceSessionTest : public shelltest::LoggedInTest {
 protected:
  // Virtual time moves while something sleeps on the clock: the core library keeps its own. A
  // thread sleeps on it in steps for as long as this lives.
  class ClockTicker {
   public:
    ClockTicker()
        : thread_([this] {
            while (!stop_) Sleep(100);
          }) {}
    ~ClockTicker() {
      stop_ = true;
      thread_.join();
    }

   private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
  };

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
  const ClockTicker ticker;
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

// A hang-up ends the whole manager session (the core reports nothing of a session it ended on
// request): a new one starts at once, so that a call back reaches us, never two starters at a
// time. A failed operation leaves the session unusable although the manager still counts us
// logged in: the next live check starts a new one.
TEST_F(VoiceSessionTest, AHangUpStartsTheSessionAgainAtOnceAndAFailedOperationAtTheNextLiveCheck) {
  ASSERT_TRUE(StartLoggedIn());
  ASSERT_TRUE(EndDownloaders());
  const ClockTicker ticker;
  TVoiceComm& voice = *Form()->VoiceComm;
  ASSERT_TRUE(Pump([&] { return LoggedIn() && voice.Initialised && !Form()->ThreadTMInit; }));

  ASSERT_TRUE(voice.HangUp());
  vcl::TThread* starter = Form()->ThreadTMInit;
  EXPECT_NE(starter, nullptr);
  Form()->TimerLiveTMTimer(nullptr);  // the live check's tick while the starter runs
  EXPECT_EQ(Form()->ThreadTMInit, starter);
  ASSERT_TRUE(Pump([&] { return LoggedIn() && manager_.Connections() == 2 && !Form()->ThreadTMInit; }))
      << SessionLog();

  const size_t inits = Count("VoiceComm-Init\r\n");
  voice.Initialised = false;  // as any refused or failed operation leaves it
  ASSERT_TRUE(Pump([&] { return Count("VoiceComm-Init\r\n") > inits && voice.Initialised && LoggedIn(); }))
      << SessionLog();
  EXPECT_TRUE(Pump([&] { return manager_.Connections() == 3; }));
  EXPECT_EQ(CountShown('E', "ERR#VOICECOMM_INIT"), 0);
}

// The window goes while the session starter still waits for the manager's login answer: the
// binding and the window's parts it runs on are freed only after it has ended (a freed binding
// under it would unload the core library under its thread).
TEST_F(VoiceSessionTest, TheWindowGoesOnlyAfterTheSessionStarterHasEnded) {
  // A manager that takes the connection and never answers its LOGIN.
  testsupport::LoopbackListener listener;
  Service().SetCommServer("127.0.0.1", {listener.port()});
  ASSERT_TRUE(StartLoggedIn());
  ASSERT_TRUE(Pump([&] { return Count("qzcore-Initialize_DLL [Start]") == 1; }));
  // The manager drops the connection only once the window's shutdown has waited for the starter
  // a long while (it says so) or has gone past it (the last library is unloaded): the login then
  // fails at once instead of after the core's own wait.
  std::thread manager([&, listener = std::move(listener)] {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (Count("Shutdown: waiting for the session starter") == 0 && Count("ScpComm-FreeDll") == 0 &&
           std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    pollfd p{listener.fd(), POLLIN, 0};
    if (::poll(&p, 1, 10000) > 0) ::close(::accept(listener.fd(), nullptr, nullptr));
  });
  Close();
  manager.join();
  // The starter ended (and its end handler ran) before the window's last parts went.
  const std::string log = LogText();
  const size_t initEnded = log.find("VoiceComm-Init: LabelErrorInit");
  const size_t unloaded = log.find("ScpComm-FreeDll");
  ASSERT_NE(initEnded, std::string::npos) << SessionLog();
  ASSERT_NE(unloaded, std::string::npos);
  EXPECT_LT(initEnded, unloaded);
  EXPECT_LT(log.find("ThreadTMInit End", initEnded), unloaded);
  EXPECT_EQ(log.find("Shutdown: a worker thread did not end in time"), std::string::npos);
}

}  // namespace
