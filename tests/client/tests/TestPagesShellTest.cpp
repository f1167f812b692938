// The test pages inside the main window: the "Teszt" button lists the peer's tests, the start
// shows the runner under the page header, the runner moves onto the host window and back into the
// page panel, and leaving it stops the test; the end of a recording's playback, reported to the main
// window, gives the runner its buttons back.
#include <gtest/gtest.h>

#include "ScpFixture.h"
#include "VoiceCommDouble.h"
#include "client/controls/DataModuleZORV.h"
#include "client/controls/FormZORVLogo.h"
#include "client/foundation/IniFileZORV.h"
#include "client/foundation/Translate.h"
#include "client/shell/FormZORV.h"
#include "client/shell/ProgramEntry.h"
#include "client/tests/PanelOneSizeable.h"
#include "client/tests/pages/Frame2.h"
#include "client/tests/pages/Frame2_1.h"
#include "platform/vcl/Application.h"
#include "platform/vcl/TestHooks.h"

namespace scpcommtest {
namespace {

namespace hooks = vcl::testhooks;

class TestPagesShellTest : public ScpPeerTest {
 protected:
  void SetUp() override {
    ScpPeerTest::SetUp();
    static int argc = 1;
    static char name[] = "zorv-test-pages-shell";
    static char* argv[] = {name, nullptr};
    vcl::InitializeWindows(argc, argv);
    app_ = std::make_unique<vcl::TApplication>();
    hooks::ClearModalAnswers();
    hooks::SetInterceptModals(true);
    setenv("ZORV_ALLUSERSPROFILE", (tmp_.path() / "allusers").c_str(), 1);
    setenv("ZORV_APPDATA", (tmp_.path() / "userdata").c_str(), 1);
    unsetenv("ZORV_SERVICE_HOST");
    SetProgramArguments({"zorv"});
    TFormZORV::RunChainAtStartUp = false;
    translator_ = std::make_unique<TTranslate>(vcl::Utf8ToWide(std::string(std::getenv("ZORV_DATA_DIR")) + "/zorv"));
    Translator = translator_.get();
    DataModuleZORV = vcl::New<TDataModuleZORV>(nullptr);
    form_ = vcl::New<TFormZORV>(nullptr);
    if (FormZORVLogo) FormZORVLogo->ImageLogoClick(nullptr);
    Form_PanelOneSizeable = vcl::New<TForm_PanelOneSizeable>(nullptr);
    form_->Show();
    app_->ProcessMessages();
    form_->ScpComm->LibraryFile = library_.string();
    form_->UserName = scptest::kUser;
    form_->PasswordHash = TTools::MD5Hex(scptest::kPassword);
    form_->UserFolder = (tmp_.path() / "user").u16string();
    fs::create_directories(tmp_.path() / "user");
  }
  void TearDown() override {
    form_->Free();
    Form_PanelOneSizeable->Free();
    Form_PanelOneSizeable = nullptr;
    hooks::ClearModalAnswers();
    DataModuleZORV->Free();
    DataModuleZORV = nullptr;
    app_.reset();
    Translator = nullptr;
    translator_.reset();
    ScpPeerTest::TearDown();
  }

  std::unique_ptr<vcl::TApplication> app_;
  std::unique_ptr<TTranslate> translator_;
  TFormZORV* form_ = nullptr;
};

TEST_F(TestPagesShellTest, TheTestButtonListsStartsUndocksAndLeavesTheRunner) {
  data_.Write(tmp_.path() / "peerdata");
  TZORVButton* teszt = form_->ZORVButtons[1];
  form_->ZORVButtonClick(teszt);
  app_->ProcessMessages();
  ASSERT_TRUE(Frame2->Visible());
  ASSERT_EQ(Frame2->Tests().size(), 1u);
  EXPECT_EQ(Frame2->Tests()[0].Id, 5);
  EXPECT_EQ(form_->PageCaption->Caption(), Translator->Translate("FRAME2#HEADER"));

  hooks::MouseClick(Frame2->ZORVGrid1, 100, Frame2->ZORVGrid1->DefaultRowHeight() + 8);
  Frame2->ZORVColorButtonTeszt->Click();
  app_->ProcessMessages();
  ASSERT_TRUE(Frame2_1->Visible());
  EXPECT_FALSE(Frame2->Visible());
  // The main part's word test and the re-do part's grammar item.
  EXPECT_EQ(vcl::WideToUtf8(form_->PageCaption->Caption()),
            vcl::WideToUtf8(Translator->Translate("FRAME21#HEADER")) + ": A|B;C:D (1/2)");

  Frame2_1->Button1->Click();
  EXPECT_EQ(Frame2_1->Parent(), Form_PanelOneSizeable);
  EXPECT_EQ(Form_PanelOneSizeable->Caption(), form_->PageCaption->Caption());
  Frame2_1->Button1->Click();
  EXPECT_EQ(Frame2_1->Parent(), form_->PagePanel);

  Frame2_1->AnswerText = u"valasz";
  Frame2_1->ZORVColorButtonNextClick(nullptr);
  ASSERT_TRUE(Frame2_1->Answers->SenderRunning());
  ASSERT_TRUE(peer_->WaitFor("CMD", 13004, 1, 20000));
  // Leaving: the runner stops and its sender with it.
  form_->ZORVButtonClick(nullptr);
  app_->ProcessMessages();
  EXPECT_FALSE(Frame2_1->Visible());
  EXPECT_FALSE(Frame2_1->Answers->SenderRunning());
  EXPECT_TRUE(Frame2_1->GetItems().empty());
  EXPECT_EQ(peer_->Count("CMD", 13004), 1);
  EXPECT_TRUE(hooks::TakeUnansweredModals().empty());
}

TEST_F(TestPagesShellTest, TheEndOfAPlaybackReachesTheRunnerThroughTheMainWindow) {
  data_.test5 = "<test><id>5</id><item><itemtype>grammar</itemtype><done>0</done><data><id>7</id><exercise>"
                "<user_input_type>2</user_input_type></exercise></data></item></test>";
  data_.Write(tmp_.path() / "peerdata");
  auto owned = std::make_unique<TVoiceCommDouble>();
  TVoiceCommDouble* voice = owned.get();
  voice->PlaybackWindow = form_->Handle();
  form_->VoiceComm = std::move(owned);
  form_->UserIniFile = (tmp_.path() / "user" / "settings.ini").u16string();
  form_->ZORVButtonClick(form_->ZORVButtons[1]);
  app_->ProcessMessages();
  hooks::MouseClick(Frame2->ZORVGrid1, 100, Frame2->ZORVGrid1->DefaultRowHeight() + 8);
  Frame2->ZORVColorButtonTeszt->Click();
  app_->ProcessMessages();
  ASSERT_TRUE(Frame2_1->Visible());

  Frame2_1->ZORVColorButtonMediaRecord->Click();
  Frame2_1->ZORVColorButtonMediaStop->Click();
  ASSERT_TRUE(voice->Playing());
  EXPECT_FALSE(Frame2_1->ZORVColorButtonNext->Enabled());
  EXPECT_EQ(TIniFileZORV(form_->UserIniFile).ReadInteger("learning", "flash", 0), 1);
  ASSERT_TRUE(voice->EndPlayback());
  ASSERT_TRUE(hooks::PumpUntil([] { return Frame2_1->ZORVColorButtonNext->Enabled(); }));
  EXPECT_TRUE(Frame2_1->ZORVColorButtonMediaRecord->Enabled());
  EXPECT_FALSE(Frame2_1->ZORVColorButtonMediaStop->Enabled());
  form_->ZORVButtonClick(nullptr);
  app_->ProcessMessages();
}

}  // namespace
}  // namespace scpcommtest
