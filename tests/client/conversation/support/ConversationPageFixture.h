#pragma once
// What the conversation pages' tests share: the data module, the translator in Hungarian, a shown
// host form and the main window's two partner tables. The language files are read here, while the
// program clock is still the real one: other test programs read (and may hold) the same files, and
// a wait for them on a virtual clock that nothing moves would never end. A test that wants virtual
// time installs it afterwards with StartVirtualTime.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client/controls/DataModuleZORV.h"
#include "client/controls/MainWindowServices.h"
#include "client/conversation/Partner.h"
#include "client/foundation/Translate.h"
#include "platform/vcl/Clock.h"
#include "platform/vcl/UiTestSupport.h"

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

  std::unique_ptr<vcl::TForm> form_;
  std::vector<TPartner> partners_, blocked_;
  int partnerCount_ = 0, blockedCount_ = 0;
  std::optional<vcl::ScopedVirtualClock> clock_;
};

}  // namespace convtest
