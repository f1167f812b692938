#pragma once
// What the conversation pages' tests share: the data module, the translator in Hungarian, a shown
// host form and the main window's two partner tables. The language files are read here, while the
// program clock is still the real one: other test programs read (and may hold) the same files, and
// a wait for them on a virtual clock that nothing moves would never end. A test that wants virtual
// time installs it afterwards with StartVirtualTime.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "client/controls/DataModuleZORV.h"
#include "client/controls/MainWindowServices.h"
#include "client/conversation/Partner.h"
#include "client/foundation/GatewayClient.h"
#include "client/foundation/Translate.h"
#include "platform/net/HttpClient.h"
#include "platform/vcl/Clock.h"
#include "platform/vcl/UiTestSupport.h"
#include "testbed/Testbed.h"
#include "support/ClockDriving.h"

namespace convtest {

// The main window as the conversation pages drive it: the tabs they ask it to show.
class TabServices : public TMainWindowServices {
 public:
  void LogAction(int) override {}
  void ShowPage(vcl::TControl*, const AnsiString&, int) override {}
  void UpdateHelpLink() override {}
  bool LeaveCurrentFrame() override { return true; }
  void SelectCommPage(int tab) override { Tabs.push_back(tab); }
  std::vector<int> Tabs;
};

class ConversationPageFixture : public uitest::UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    DataModuleZORV = vcl::New<TDataModuleZORV>(nullptr);
    Translator = new TTranslate(vcl::Utf8ToWide(std::string(std::getenv("ZORV_DATA_DIR")) + "/zorv"));
    ASSERT_TRUE(Translator->SetLanguage("HUN"));
    form_.reset(vcl::New<vcl::TForm>(nullptr));
    form_->SetBounds(0, 0, 660, 420);
    form_->Show();
    partners_.resize(kPartnerTableSize);
    blocked_.resize(kPartnerTableSize);
  }

  void TearDown() override {
    form_.reset();
    clock_.reset();
    if (DataModuleZORV) DataModuleZORV->Free();
    DataModuleZORV = nullptr;
    delete Translator;
    Translator = nullptr;
    UiTest::TearDown();
  }

  void StartVirtualTime(int64_t wallStartMs = 1760000000000LL) { clock_.emplace(wallStartMs); }
  // Runs an action while the gateway worker's pauses between its tries pass in virtual time.
  void WithRetriesPassing(const std::function<void()>& action) { testsupport::WithRetriesPassing(**clock_, action); }
  // The reference service with its demo data in the test's folder, and a gateway client to it
  // (plain first, TLS second), as the main window's hosts are after login.
  void StartDemoService() {
    testbed::Options o;
    o.dir = tmp_.path() / "testbed";
    o.seed = testbed::Seed::Demo;
    service_ = std::make_unique<testbed::Testbed>(o);
    service_->Start();
    net::SetTrustedCaFile(service_->CaFile().string());
    gateway_ = std::make_unique<TGatewayClient>();
    gateway_->DbHost1 = gateway_->BinHost1 = service_->HttpAddress();
    gateway_->DbProtocol1 = gateway_->BinProtocol1 = "http";
    gateway_->DbHost2 = gateway_->BinHost2 = service_->HttpsAddress();
    gateway_->DbProtocol2 = gateway_->BinProtocol2 = "https";
  }

  std::unique_ptr<vcl::TForm> form_;
  std::vector<TPartner> partners_, blocked_;
  int partnerCount_ = 0, blockedCount_ = 0;
  std::optional<vcl::ScopedVirtualClock> clock_;
  std::unique_ptr<testbed::Testbed> service_;
  std::unique_ptr<TGatewayClient> gateway_;
};

}  // namespace convtest
