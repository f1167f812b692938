#pragma once
// The logged-in main window with the built core library beside the program (copied into the
// test's program folder) and a session with the manager's test peer in its scripted mode, whose
// lines the test reads and answers. Virtual time stands still once the session is up (the core
// keeps its own clock).
#include <filesystem>

#include "client/conversation/pages/Form_IncomingCall.h"
#include "client/shell/support/LoggedInFixture.h"
#include "testbed/comm/CommPeer.h"

namespace shelltest {

class ScriptedManagerTest : public LoggedInTest {
 protected:
  void SetUp() override {
    keepVoiceComm_ = true;
    LoggedInTest::SetUp();
    program_ = CopyCoreLibraries(ZORVQZCORE_LIBRARY, ZORVSCP_LIBRARY);
    manager_.SetMode(testbed::CommPeer::Mode::Scripted);
    manager_.SetSessionLookup([this](int32_t id) { return Service().SessionOfId(id); });
    manager_.KeepLines(true);
    manager_.Start();
    Service().SetCommServer("127.0.0.1", {manager_.Port()});
  }
  void TearDown() override {
    HoldClock(false);
    LoggedInTest::TearDown();
    manager_.Stop();
  }

  // Logs in, waits for the manager's session, then holds virtual time; rings are silent.
  void StartSession() {
    ASSERT_TRUE(StartLoggedIn());
    ASSERT_TRUE(EndDownloaders());
    ASSERT_TRUE(WaitForCoreLogin());
    HoldClock(true);
    ASSERT_NE(Form_IncomingCall, nullptr);
    Form_IncomingCall->PlayRing = [] {};
  }

  std::filesystem::path program_;  // the test's program folder, the core libraries in it
  testbed::CommPeer manager_;
};

}  // namespace shelltest
