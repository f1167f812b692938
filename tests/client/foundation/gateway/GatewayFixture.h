#pragma once
// The gateway client against the reference service, with the test's thread as the user-interface
// thread. Hosts: the first of each pair is the service's plain HTTP port, the second its HTTPS
// port (trusting the service's CA). The log, the error keys and the translations are recorded.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "client/foundation/GatewayClient.h"
#include "platform/net/HttpClient.h"
#include "platform/vcl/Application.h"
#include "platform/vcl/Clock.h"
#include "platform/vcl/ClockGuard.h"
#include "support/DeadPort.h"
#include "support/ClockDriving.h"
#include "support/TempDir.h"
#include "testbed/Testbed.h"

namespace gatewaytest {

inline bool WaitUntil(const std::function<bool()>& pred, std::chrono::milliseconds bound = std::chrono::seconds(30)) {
  const auto end = std::chrono::steady_clock::now() + bound;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

using testsupport::DeadPort;

// Moves virtual time while a worker and the waiting caller both sleep on the clock (a retry pause,
// a delayed reply), so that pauses pass in virtual time and nothing else is hurried. An extra step
// may move time in other situations the test recognises.
class ClockDriver {
 public:
  ClockDriver(vcl::VirtualClock& clock, std::function<void()> extra, uint32_t stepMs)
      : clock_(clock), driving_(clock), extra_(std::move(extra)), stepMs_(stepMs) {
    thread_ = std::thread([this] {
      while (!stop_) {
        if (extra_) extra_();
        if (!standing_ && gate_.Sleepers(clock_) >= 2) {
          clock_.Advance(stepMs_);
          // Timed waits look at the clock every few milliseconds: let them see this step.
          std::this_thread::sleep_for(std::chrono::milliseconds(3));
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
    });
  }
  ~ClockDriver() { Stop(); }
  // While time stands, only the test moves it.
  void Stand(bool standing) { standing_ = standing; }
  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }

 private:
  vcl::VirtualClock& clock_;
  vcl::ClockDriverRegistration driving_;
  testsupport::SleeperGate gate_;
  std::function<void()> extra_;
  uint32_t stepMs_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> standing_{false};
  std::thread thread_;
};

class GatewayTest : public testsupport::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    app_ = std::make_unique<vcl::TApplication>();
    testbed::Options o;
    o.dir = tmp_.path() / "testbed";
    tb_ = std::make_unique<testbed::Testbed>(o);
    tb_->Start();
    net::SetTrustedCaFile(tb_->CaFile().string());
  }

  void TearDown() override {
    if (driver_) driver_->Stop();
    gw_.reset();
    if (tb_) tb_->Stop();  // ends delayed and held replies
    // Workers that were given up finish now; a retry pause of theirs passes in virtual time.
    EXPECT_TRUE(WaitUntil([&] {
      if (clock_) (*clock_)->Advance(100);
      return GatewayWorkersAlive() == 0;
    }));
    net::SetTrustedCaFile("");
    app_.reset();
  }

  void UseVirtualTime(std::function<void()> extra = {}, uint32_t stepMs = 100) {
    clock_.emplace();
    driver_ = std::make_unique<ClockDriver>(**clock_, std::move(extra), stepMs);
  }
  uint64_t Now() { return vcl::GetClock().TickMs(); }

  TGatewayClient& Gateway() {
    if (!gw_) gw_ = MakeGateway();
    return *gw_;
  }
  std::unique_ptr<TGatewayClient> MakeGateway() {
    auto gw = std::make_unique<TGatewayClient>();
    gw->DbHost1 = gw->BinHost1 = tb_->HttpAddress();
    gw->DbProtocol1 = gw->BinProtocol1 = "http";
    gw->DbHost2 = gw->BinHost2 = tb_->HttpsAddress();
    gw->DbProtocol2 = gw->BinProtocol2 = "https";
    gw->TmHost = tb_->HttpsAddress();
    gw->TmProtocol = "https";
    gw->FlgLessonsEditable = true;
    TGatewayHooks h;
    h.Log = [this](const AnsiString& line) {
      std::lock_guard<std::mutex> g(mu_);
      log_.push_back(line);
    };
    h.Error = [this](const AnsiString& key) { errors_.push_back(key); };
    h.Translate = [](const AnsiString& key) { return vcl::AnsiToWide("T:" + key); };
    gw->SetGatewayHooks(std::move(h));
    return gw;
  }

  std::vector<std::string> Log() {
    std::lock_guard<std::mutex> g(mu_);
    return log_;
  }
  void ClearLog() {
    std::lock_guard<std::mutex> g(mu_);
    log_.clear();
  }
  int CountLog(const std::string& prefix) {
    std::lock_guard<std::mutex> g(mu_);
    return static_cast<int>(
        std::count_if(log_.begin(), log_.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
  }
  bool HasLog(const std::string& line) {
    std::lock_guard<std::mutex> g(mu_);
    return std::find(log_.begin(), log_.end(), line) != log_.end();
  }

  void AddFault(testbed::FaultKind kind, int count = 1, int port = 0, uint32_t delayMs = 0, int status = 500) {
    testbed::Fault f;
    f.kind = kind;
    f.count = count;
    f.port = port;
    f.delayMs = delayMs;
    f.status = status;
    tb_->AddFault(f);
  }
  std::vector<testbed::RequestRecord> RequestsSince(size_t before) {
    auto all = tb_->Requests();
    return {all.begin() + static_cast<long>(std::min(before, all.size())), all.end()};
  }

  std::unique_ptr<vcl::TApplication> app_;
  std::unique_ptr<testbed::Testbed> tb_;
  std::optional<vcl::ScopedVirtualClock> clock_;
  std::unique_ptr<ClockDriver> driver_;
  std::unique_ptr<TGatewayClient> gw_;
  std::mutex mu_;
  std::vector<std::string> log_;
  std::vector<std::string> errors_;
};

}  // namespace gatewaytest
