// The test pages inside the main window: the "Teszt" button lists the peer's tests, the start
// shows the runner under the page header, the runner moves onto the host window and back into the
// page panel, and leaving it stops the test; the end of a recording's playback, reported to the main
// window, gives the runner its buttons back.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "ScpFixture.h"
#include "VoiceCommDouble.h"
#include "client/controls/DataModuleZORV.h"
#include "client/controls/FormZORVLogo.h"
#include "client/conversation/CoreEvents.h"
#include "client/foundation/IniFileZORV.h"
#include "client/foundation/Translate.h"
#include "client/shell/FormZORV.h"
#include "client/shell/ProgramEntry.h"
#include "client/tests/PanelOneSizeable.h"
#include "client/tests/pages/Frame2.h"
#include "client/tests/pages/Frame2_1.h"
#include "platform/vcl/Application.h"
#include "platform/vcl/Messages.h"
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

// A file's bytes as they are now (empty when it is missing).
std::string ReadWholeFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

size_t CountOf(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

bool WithinBound(const std::function<bool()>& pred, int boundMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// An upload holds the busy guard on the user-interface thread while that thread handles messages.
// A stop of the running test that comes meanwhile waits for the test's workers, which wait for the
// guard: the downloader for its first medium, the sender for its second try at an answer the
// service refused once. The stop must end them however it comes, and the answer stays queued.
TEST_F(TestPagesShellTest, AStopDuringAnUploadEndsTheWorkersWaitingForTheGuard) {
  enum Trigger { kTimeOut, kTrayQuit, kLessonCommand };
  struct Case {
    const char* name;
    Trigger trigger;
    bool uploadReset;  // the stalled upload ends with the connection closed, not with a reply
  } cases[] = {
      {"time-out", kTimeOut, false},
      {"quit from the tray", kTrayQuit, true},
      {"relayed lesson command", kLessonCommand, false},
      {"time-out, upload reset", kTimeOut, true},
  };
  using Fault = testbed::ScpPeer::Fault;
  const fs::path logFolder = tmp_.path() / "log";
  fs::create_directories(logFolder);
  form_->Log.SetFolder(vcl::Utf8ToWide(logFolder.string() + "/"));
  const fs::path media = tmp_.path() / "upload.mp3";
  scptest::PeerData::Put(media, std::string("ID3\x03\0\0\0\0\0\0", 10) + std::string(3000, '\x2a'));
  const fs::path answerFile = tmp_.path() / "user" / "answer.lst";
  fs::create_directories(tmp_.path() / "media");
  form_->MediaFolder = vcl::Utf8ToWide((tmp_.path() / "media").string() + "/");

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(answerFile);
    fs::remove(logFolder / "zorv.log");
    const std::string limit = c.trigger == kTimeOut ? "<meta><testmeta><duration>3</duration></testmeta></meta>" : "";
    scptest::PeerData::Put(tmp_.path() / "peerdata" / "tests" / "5.xml",
                           "<test><id>5</id>" + limit +
                               "<item><itemtype>grammar</itemtype><done>0</done><data><id>7</id><exercise>"
                               "<user_input_type>1</user_input_type><media><id>999</id></media></exercise></data></item>"
                               "<item><itemtype>wordtest</itemtype><done>0</done><data><id>8</id><type>2</type>"
                               "</data></item></test>");
    peer_->ClearFaults();
    peer_->SetFault(Fault::kStatusZero, "13008", "15013");
    peer_->SetFault(Fault::kStatusZero, "13004", "10001", 1);
    peer_->SetFault(Fault::kDelay, "13011", "8000");
    if (c.uploadReset) peer_->SetFault(Fault::kNoReply, "13011");

    form_->ZORVButtonClick(form_->ZORVButtons[1]);
    app_->ProcessMessages();
    hooks::MouseClick(Frame2->ZORVGrid1, 100, Frame2->ZORVGrid1->DefaultRowHeight() + 8);
    Frame2->ZORVColorButtonTeszt->Click();
    app_->ProcessMessages();
    ASSERT_TRUE(Frame2_1->Visible());
    const int sendsBefore = peer_->Count("CMD", 13004);
    Frame2_1->AnswerText = u"x";
    Frame2_1->ZORVColorButtonNextClick(nullptr);
    ASSERT_TRUE(peer_->WaitFor("CMD", 13004, sendsBefore + 1, 20000));

    const HWND target = vcl::AllocateHWnd([&](TMessage&) {
      if (c.trigger == kTrayQuit) {
        form_->FlgQuit = true;
        bool canClose = false;
        form_->OnCloseQuery(form_, canClose);
        EXPECT_TRUE(canClose);
        form_->FlgQuit = false;
      } else {
        form_->PostTelman(CB_TELMAN_CMD2ZORV, "<param>createlesson</param>");
        app_->ProcessMessages();
      }
    });
    std::atomic<bool> uploadReturned{false};
    std::atomic<bool> bothWaited{false};
    std::thread watcher([&] {
      const fs::path log = logFolder / "zorv.log";
      bothWaited = WithinBound(
          [&] {
            const std::string text = ReadWholeFile(log);
            return CountOf(text, "ScpComm-GetBinaryDataByMediaID [Starting]") >= 1 &&
                   CountOf(text, "ScpComm-SendAnswer [Starting]") >= 2;
          },
          30000);
      if (c.trigger != kTimeOut) PostMessage(target, WM_USER + 1);
      // A stop that waits for ever never lets the upload return: that is the fault, not a slow machine.
      if (!WithinBound([&] { return uploadReturned.load(); }, 120000)) {
        std::fprintf(stderr, "%s: the user-interface thread never came back from the stop\n", c.name);
        std::abort();
      }
    });
    AnsiString text;
    int code = 0;
    const bool uploaded = form_->ScpComm->PushMedia(media.string(), "x", text, code);
    uploadReturned = true;
    watcher.join();
    vcl::DeallocateHWnd(target);

    EXPECT_TRUE(bothWaited);
    EXPECT_EQ(uploaded, !c.uploadReset);
    EXPECT_FALSE(Frame2_1->Visible());
    EXPECT_EQ(Frame2_1->MediaDownloader, nullptr);
    EXPECT_FALSE(Frame2_1->Answers->SenderRunning());
    // The answer the stopped sender gave up on waits in the queue file for the next list.
    const std::string queued = ReadWholeFile(answerFile);
    EXPECT_NE(queued.find("<data>x</data>"), std::string::npos) << queued;
    app_->ProcessMessages();
    hooks::TakeUnansweredModals();
  }
}

}  // namespace
}  // namespace scpcommtest
