#pragma once
// A testbed started in the test's own temporary folder, and waits with a generous bound.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "support/TempDir.h"
#include "testbed/Testbed.h"

namespace testbedtest {

// Polls pred until it holds, for at most timeout of real time.
inline bool WaitUntil(const std::function<bool()>& pred,
                      std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
  auto end = std::chrono::steady_clock::now() + timeout;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

class TestbedTest : public testsupport::TempDirTest {
 protected:
  void StartTestbed(testbed::Options options = {}) {
    if (options.dir.empty()) options.dir = tmp_.path() / "testbed";
    tb_ = std::make_unique<testbed::Testbed>(options);
    tb_->Start();
  }
  void TearDown() override {
    if (tb_) tb_->Stop();
  }
  std::string GatewayUrl(bool https = false) const { return tb_->BaseUrl(https) + "/kordubela/command3.php"; }
  std::string BootstrapUrl(bool https = false) const { return tb_->BaseUrl(https) + "/phone/connect.php"; }
  // A statement's reply through the in-process gateway.
  std::string Open(std::string_view statement, std::string_view db = "maribunda") {
    return tb_->Execute(db, "OpenSQL", statement).body;
  }

  std::unique_ptr<testbed::Testbed> tb_;
};

}  // namespace testbedtest
