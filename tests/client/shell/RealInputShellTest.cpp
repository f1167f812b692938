// The logged-in main window under a private X server, driven by real clicks and keys, with a
// session on the manager's test peer through the real core library: typing goes on in the write
// box after its smiley and sample-phrase menus and when a file offer arrives on a desktop without
// a tray, a caller who is no partner, once answered with a click, shows online on the
// conversation page, and the page's Hang up clicked during a ring refuses it and keeps the session. Each test runs on the bare server, where the program's own requests decide
// which window is active, and under a window manager, which decides it as on a user's desktop.
// Virtual time stands still once the session is up.
#include <gtest/gtest.h>

#include <QMenu>
#include <QWindow>
#include <filesystem>
#include <optional>
#include <string>

#include "client/controls/ZORVColorButton.h"
#include "client/conversation/RichSmileTools.h"
#include "client/conversation/VoiceComm.h"
#include "client/conversation/pages/Form_FileTransfer.h"
#include "client/conversation/pages/Form_IncomingCall.h"
#include "client/conversation/pages/Frame32.h"
#include "client/conversation/pages/FrameChat.h"
#include "client/conversation/pages/FramePictureContainer.h"
#include "platform/vcl/ComCtrls.h"
#include "platform/vcl/ExtCtrls.h"
#include "platform/vcl/Graphics.h"
#include "platform/vcl/Menus.h"
#include "platform/vcl/Pictures.h"
#include "platform/vcl/ScreenInput.h"
#include "platform/vcl/TestHooks.h"
#include "support/LeakCheck.h"
#include "support/XServer.h"
#include "ScriptedManagerFixture.h"
#include "testbed/comm/CommPeer.h"

namespace {

const bool g_xserver = testsupport::RunUnderPrivateXServer();
const bool g_leakCheck = testsupport::CheckLeaksAfterAllTests();

constexpr int32_t kJohn = 1003;    // a partner of the demo learner
constexpr int32_t kCaller = 2002;  // nobody the learner knows

class RealInputShellTest : public shelltest::ScriptedManagerTest,
                           public ::testing::WithParamInterface<testsupport::Desktop> {
 protected:
  void SetUp() override {
    if (GetParam() == testsupport::Desktop::kWindowManager) wm_.emplace();
    ScriptedManagerTest::SetUp();
    // The page area's artwork lies beside the program, as in a user's installation: it sizes the
    // page panels, so without it a page is cut to a sliver.
    std::filesystem::create_directory_symlink(std::filesystem::canonical("/proc/self/exe").parent_path() / "images",
                                              program_ / "images");
  }

  // Logged in, the core's session up, John the only partner; then virtual time stands still.
  void StartSession() {
    ASSERT_NO_FATAL_FAILURE(ScriptedManagerTest::StartSession());
    Form()->Partners[0].Id = kJohn;
    Form()->PartnerCount = 1;
    Form()->BlockedCount = 0;
    Form()->VoiceComm->CallEnable = TVoiceComm::CALLENABLE_EVERYONE;
    Form()->VoiceComm->SetMode(TVoiceComm::MODE_CHAT);
  }
  bool Shown(vcl::TCustomForm* form) {
    return Pump([form] { return uitest::Exposed(form) && form->Active(); }, 20000);
  }
  // The logged-in window on John's conversation, its write box on screen; nullptr if it did not come.
  vcl::TTntRichEdit* OpenJohnsWriteBox() {
    StartSession();
    if (HasFatalFailure() || !Form()->LeaveCurrentFrame()) return nullptr;
    Form()->SelectCommPage(2);
    Frame32->OpenPartner(kJohn, u"John Smith", "john", WideString(), 1, true, 0, 0);
    vcl::TTntRichEdit* box = Frame32->TntRichEditWrite;
    const bool shown = Shown(Form()) && Pump([&] {
      return box->Widget()->isVisible() && Frame32->PanelSmile->Widget()->isVisible();
    });
    return shown ? box : nullptr;
  }
  // The write box as the chat sends it: smileys as their tokens.
  std::string WriteBoxText() { return vcl::WideToUtf8(Frame32->SmileTools(1)->PicturesToTokens()); }

  std::optional<testsupport::WindowManager> wm_;  // ends after the windows
  uitest::ScreenInput input_;
};

INSTANTIATE_TEST_SUITE_P(Desktops, RealInputShellTest, testsupport::Desktops(), testsupport::DesktopName);

TEST_P(RealInputShellTest, KeysTypedAfterTheWriteBoxMenusGoOnInTheWriteBox) {
  vcl::TTntRichEdit* box = OpenJohnsWriteBox();
  ASSERT_NE(box, nullptr);

  enum Close { kItemClicked, kEscape };
  struct Case {
    const char* name;
    vcl::TPanel* panel;
    Close close;
    std::string inserted;
  };
  const Case cases[] = {
      {"a smiley chosen", Frame32->PanelSmile, kItemClicked, ":::2:::"},
      {"the smileys closed with Escape", Frame32->PanelSmile, kEscape, ""},
      {"a sample phrase chosen", Frame32->PanelSample, kItemClicked,
       vcl::WideToUtf8(Frame32->PopupMenuSample->Items()->Items(2)->Caption())},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    box->Clear();
    input_.Click(box, 20, 8);
    ASSERT_TRUE(Pump([&] { return box->Focused(); }, 20000));
    input_.Type("aa");
    ASSERT_TRUE(Pump([&] { return WriteBoxText() == "aa"; }, 20000)) << WriteBoxText();

    input_.Click(c.panel, 4, 4, 3);
    ASSERT_TRUE(Pump([] { return uitest::ShownMenu() != nullptr; }, 20000));
    if (c.close == kItemClicked) {
      const QPoint p = uitest::MenuEntry(uitest::ShownMenu(), 2);
      input_.ClickAt(p);
    } else {
      input_.Key("Escape");
    }
    ASSERT_TRUE(Pump([] { return uitest::ShownMenu() == nullptr; }, 20000));
    ASSERT_TRUE(Pump([&] { return WriteBoxText() == "aa" + c.inserted; }, 20000)) << WriteBoxText();

    input_.Type("bB");
    EXPECT_TRUE(Pump([&] { return WriteBoxText() == "aa" + c.inserted + "bB"; }, 20000)) << WriteBoxText();
  }
}

// Without a tray no balloon tells of a file offer, and there may be no task bar to show a
// minimised window in: the offer's window opens in front, and the keys typed around it, Space and
// Enter too, go on in the write box. A click on it then activates it.
TEST_P(RealInputShellTest, AFileOfferWithoutATrayOpensInFrontAndTheKeysStayInTheWriteBox) {
  vcl::testhooks::SetTrayAvailable(false);
  struct AskTheDesktopAfterwards {
    ~AskTheDesktopAfterwards() { vcl::testhooks::SetTrayAvailable(std::nullopt); }
  } restore;
  vcl::TTntRichEdit* box = OpenJohnsWriteBox();
  ASSERT_NE(box, nullptr);
  input_.Click(box, 20, 8);
  ASSERT_TRUE(Pump([&] { return box->Focused(); }, 20000));
  input_.Type("aa");
  ASSERT_TRUE(Pump([&] { return WriteBoxText() == "aa"; }, 20000)) << WriteBoxText();

  manager_.Send("FILE_SEND, 1003, \"john#John Smith\", 1001, 9, \"jegyzet.txt\", "
                "0123456789ABCDEF0123456789ABCDEF, 5150, 0");
  TForm_FileTransfer* offer = nullptr;
  ASSERT_TRUE(Pump([&] {
    for (TTransferWindow* w : Form()->VoiceComm->TransferWindows)
      if (w && w->TransferId == 5150) offer = dynamic_cast<TForm_FileTransfer*>(w);
    return offer && uitest::Exposed(offer);
  }, 20000));
  EXPECT_EQ(offer->WindowState(), vcl::wsNormal);
  EXPECT_FALSE(offer->Widget()->isMinimized());
  EXPECT_TRUE(offer->Flashing());

  input_.Type("b B");
  EXPECT_TRUE(Pump([&] { return WriteBoxText() == "aab B"; }, 20000)) << WriteBoxText();
  input_.Key("Return");
  vcl::TTntRichEdit* chat = Frame32->FrameChatLive->TntRichEditMsgList;
  EXPECT_TRUE(Pump([&] { return chat->Text().find(u"aab B") != WideString::npos; }, 20000));
  EXPECT_EQ(WriteBoxText(), "");
  EXPECT_TRUE(box->Focused());
  EXPECT_FALSE(offer->Active());
  EXPECT_TRUE(offer->Widget()->isVisible());

  // Right of the partner's name: nothing there takes the click for itself.
  input_.Click(offer, offer->ClientWidth() - 20, 10);
  EXPECT_TRUE(Pump([&] { return offer->Active(); }, 20000));
}

TEST_P(RealInputShellTest, ACallerWhoIsNoPartnerShowsOnlineOnceAnswered) {
  StartSession();
  Frame32->OpenPartner(kJohn, u"John Smith", "john", WideString(), 1, false, 0, -1);
  manager_.Send("CALLING, 2002, \"bob#Bob\"");
  ASSERT_TRUE(Shown(Form_IncomingCall));
  TZORVColorButton* yes = Form_IncomingCall->ZORVColorButtonYes;
  input_.Click(yes, yes->Width() / 2, yes->Height() / 2);
  ASSERT_TRUE(Pump([] { return Frame32->PartnerId == kCaller; }, 20000));
  EXPECT_TRUE(Form()->CurrentPartnerReachable);
  const vcl::TGraphic* shown = Frame32->ImageAktiv->Picture()->Graphic();
  ASSERT_NE(shown, nullptr);
  EXPECT_TRUE(shown->Image() == FramePictureContainer->ImageActiveON->Picture()->Graphic()->Image());
}

// The page's Hang up clicked while a caller rings refuses him and keeps the session: the next
// ring shows its window again.
TEST_P(RealInputShellTest, ThePagesHangUpDuringARingRefusesItAndTheNextRingShows) {
  vcl::TTntRichEdit* box = OpenJohnsWriteBox();
  ASSERT_NE(box, nullptr);
  for (int ring = 0; ring < 2; ++ring) {
    SCOPED_TRACE(ring);
    manager_.ClearLines();
    manager_.Send("CALLING, 1003, \"john#John Smith\"");
    ASSERT_TRUE(Pump([] { return uitest::Exposed(Form_IncomingCall); }, 20000));
    // Out of the way of the page's buttons, as a user would move it.
    Form_IncomingCall->SetTop(0);
    TZORVColorButton* hangUp = Frame32->ZORVColorButtonHangUp;
    ASSERT_TRUE(Pump([&] { return hangUp->Enabled() && hangUp->Widget()->isVisible(); }, 20000));
    // Apart from the last click, which would make this one a double click.
    input_.Click(hangUp, hangUp->Width() * (1 + 2 * ring) / 4, hangUp->Height() / 2);
    EXPECT_TRUE(Pump([] { return !Form_IncomingCall->Visible(); }, 20000));
    EXPECT_TRUE(manager_.WaitForLineStarting("RESULT, REFUSE", 20000));
    EXPECT_TRUE(Form()->VoiceComm->LoggedIn.load());
    EXPECT_EQ(Form()->VoiceComm->Mode.load(), TVoiceComm::MODE_CHAT);
  }
}

}  // namespace
