#pragma once
// The logged-in main window with the built core library beside the program (copied into the
// test's program folder), a session with the manager's test peer, and the sound device simulated
// by ALSA's file plugin in the test's own home. The core library keeps its own clock, so what it
// plays and records runs in real time; waits for it are generously bounded.
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "client/conversation/VoiceComm.h"
#include "client/shell/support/LoggedInFixture.h"
#include "support/TempDir.h"
#include "testbed/comm/CommPeer.h"

namespace shelltest {

class CoreSessionTest : public LoggedInTest {
 protected:
  void SetUp() override {
    keepVoiceComm_ = true;
    LoggedInTest::SetUp();
    namespace fs = std::filesystem;
    CopyCoreLibraries(ZORVQZCORE_LIBRARY, ZORVSCP_LIBRARY);
    const fs::path in = tmp_.path() / "sound-in.raw", out = tmp_.path() / "sound-out.raw";
    testsupport::WriteFileBytes(fs::path(std::getenv("HOME")) / ".asoundrc",
                                "pcm.zorvtest {\n type file\n slave.pcm \"null\"\n file \"" + out.string() +
                                    "\"\n infile \"" + in.string() + "\"\n format \"raw\"\n}\n");
    testsupport::WriteFileBytes(in, "");
    ::setenv("ZORV_ALSA_DEVICE", "zorvtest", 1);
    manager_.SetMode(testbed::CommPeer::Mode::Echo);
    manager_.SetSessionLookup([this](int32_t id) { return Service().SessionOfId(id); });
    manager_.Start();
    Service().SetCommServer("127.0.0.1", {manager_.Port()});
  }
  void TearDown() override {
    stopTicker_ = true;
    if (ticker_.joinable()) ticker_.join();
    LoggedInTest::TearDown();
    manager_.Stop();
    ::unsetenv("ZORV_ALSA_DEVICE");
  }
  // Logged in, the downloaders ended, the core's session up.
  void StartSession() {
    ASSERT_TRUE(StartLoggedIn());
    ASSERT_TRUE(EndDownloaders());
    ticker_ = std::thread([this] {
      while (!stopTicker_) Sleep(100);
    });
    ASSERT_TRUE(Pump([&] { return Form()->VoiceComm->LoggedIn.load(); }));
  }

  testbed::CommPeer manager_;
  std::thread ticker_;
  std::atomic<bool> stopTicker_{false};
};

}  // namespace shelltest
