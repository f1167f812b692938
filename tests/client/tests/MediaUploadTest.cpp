#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "ScpFixture.h"
#include "support/LeakCheck.h"
#include "client/controls/DataModuleZORV.h"
#include "client/controls/FormZORVLogo.h"
#include "client/controls/MessageForms.h"
#include "client/foundation/FileSystem.h"
#include "client/foundation/Translate.h"
#include "client/shell/MessageWindowWatch.h"
#include "client/shell/FormZORV.h"
#include "client/shell/ProgramEntry.h"
#include "client/tests/AnswerQueue.h"
#include "client/tests/FrameWait.h"
#include "platform/vcl/Application.h"
#include "platform/vcl/Messages.h"
#include "platform/vcl/TestHooks.h"
#include "platform/win/Shell.h"
#include "editor/WaveForm.h"

#include <QString>
#include <cmath>

namespace scpcommtest {
namespace {

namespace hooks = vcl::testhooks;
using shelltest::Is;
using shelltest::Report;


// What the wait page and the window showed while the upload waited at the peer.
struct DuringUpload {
  bool seen = false;
  bool frameVisible = false;
  bool animating = false;
  WideString status;
  bool workEnabled = true;
  bool buttonsEnabled = true;
};

// The main window in-process, as a second start of the program reaches it, with the library
// copy of this test and a learner's login.
class MediaUploadTest : public ScpPeerTest {
 protected:
  void SetUp() override {
    ScpPeerTest::SetUp();
    static int argc = 1;
    static char name[] = "zorv-upload-test";
    static char* argv[] = {name, nullptr};
    vcl::InitializeWindows(argc, argv);
    app_ = std::make_unique<vcl::TApplication>();
    hooks::SetInterceptModals(true);
    setenv("ZORV_ALLUSERSPROFILE", (tmp_ / "allusers").c_str(), 1);
    setenv("ZORV_APPDATA", (tmp_ / "userdata").c_str(), 1);
    unsetenv("ZORV_SERVICE_HOST");
    unsetenv("ZORV_CA_FILE");
    SetProgramArguments({"zorv"});
    // The upload alone: the login chain has tests of its own.
    TFormZORV::RunChainAtStartUp = false;
    translator_ = std::make_unique<TTranslate>(vcl::Utf8ToWide(std::string(std::getenv("ZORV_DATA_DIR")) + "/zorv"));
    Translator = translator_.get();
    DataModuleZORV = vcl::New<TDataModuleZORV>(nullptr);
    // Every message window is read and closed with its button, as a user would.
    shelltest::WatchMessageWindows(reports_, 8, [] { return FormZORVLogo == nullptr; });

    form_ = vcl::New<TFormZORV>(nullptr);
    if (FormZORVLogo) FormZORVLogo->ImageLogoClick(nullptr);
    form_->Show();
    app_->ProcessMessages();
    ASSERT_NE(form_->ScpComm, nullptr);
    ASSERT_NE(form_->FrameWait, nullptr);
    form_->ScpComm->LibraryFile = library_.string();
    form_->UserName = scptest::kUser;
    form_->PasswordHash = TTools::MD5Hex(scptest::kPassword);

    temp_ = foundation::ToFsPath(foundation::PrivateTempFolder());
    fs::create_directories(temp_);
    mp3_ = temp_ / "ZOR4F2A.mp3";
    cmd_ = temp_ / "ZOR4F2B.zorv";
    mp3Bytes_ = std::string("ID3\x03\0\0\0\0\0\0\xff\xfb\x90\x64", 14) + std::string(5000, '\x2a');
    testsupport::WriteFileBytes(mp3_, mp3Bytes_);
    // As the audio editor writes it: an INI text naming the MP3 and the name the user gave it.
    testsupport::WriteFileBytes(cmd_, "[MediaUpload]\r\nFilename=" + mp3_.string() + "\r\nComment=Szia világ\r\n");
  }
  void TearDown() override {
    if (watcher_.joinable()) watcher_.join();
    if (form_) form_->Free();
    form_ = nullptr;
    hooks::ClearModalAnswers();
    if (DataModuleZORV) DataModuleZORV->Free();
    DataModuleZORV = nullptr;
    app_.reset();
    Translator = nullptr;
    translator_.reset();
    ScpPeerTest::TearDown();
  }

  // Holds the upload at the peer, looks at the window meanwhile, then lets it go on.
  void WatchDuringUpload() {
    peer_->SetFault(testbed::ScpPeer::Fault::kHold, "13011");
    watcher_ = std::thread([this] {
      if (!peer_->WaitHeld(1, 20000)) return;
      vcl::Synchronize([this] {
        during_.seen = true;
        during_.frameVisible = form_->FrameWait->Visible();
        during_.animating = form_->FrameWait->AnimateWait->Active();
        during_.status = form_->FrameWait->TntLabelWaitStatus->Caption();
        during_.workEnabled = form_->PanelWorkPlace->Enabled();
        during_.buttonsEnabled = form_->PanelButtonPlace->Enabled();
      });
      peer_->Release();
    });
  }

  const Report& SecondStart() {
    EXPECT_TRUE(shell::HandOverToRunningInstance({"zorv", "/Cmd=" + cmd_.string()}));
    EXPECT_TRUE(hooks::PumpUntil([&] { return !reports_.empty(); }, 30000));
    if (reports_.empty()) reports_.push_back({'?', u"", u"", true});
    return reports_.back();
  }

  void ExpectWindowBackToNormal() {
    EXPECT_FALSE(form_->FrameWait->Visible());
    EXPECT_FALSE(form_->FrameWait->AnimateWait->Active());
    EXPECT_TRUE(form_->PanelWorkPlace->Enabled());
    EXPECT_TRUE(form_->PanelButtonPlace->Enabled());
    EXPECT_EQ(vcl::Screen->Cursor(), vcl::crDefault);
  }

  std::unique_ptr<vcl::TApplication> app_;
  std::unique_ptr<TTranslate> translator_;
  TFormZORV* form_ = nullptr;
  std::vector<Report> reports_;
  fs::path temp_, mp3_, cmd_;
  std::string mp3Bytes_;
  std::thread watcher_;
  DuringUpload during_;
};

TEST_F(MediaUploadTest, SecondStartUploadsTheRecordingAndDeletesBothFiles) {
  WatchDuringUpload();
  const Report r = SecondStart();
  EXPECT_TRUE(Is(r, 'M', "MSG#PUSHMEDIA")) << vcl::WideToUtf8(r.text);
  EXPECT_EQ(reports_.size(), 1u);
  EXPECT_EQ(testsupport::ReadFileBytes(tmp_ / "peerstate" / "uploads" / (vcl::Utf8ToAnsi("Szia világ") + ".mp3")),
            mp3Bytes_);
  EXPECT_FALSE(fs::exists(cmd_));
  EXPECT_FALSE(fs::exists(mp3_));

  ASSERT_TRUE(during_.seen);
  EXPECT_TRUE(during_.frameVisible);
  EXPECT_TRUE(during_.animating);
  EXPECT_EQ(during_.status, Translator->Translate("FRAMEWAIT#PUSHMEDIA"));
  EXPECT_FALSE(during_.workEnabled);
  EXPECT_FALSE(during_.buttonsEnabled);
  ExpectWindowBackToNormal();

  // The login and the upload went through the binding: the library's log is in the data folder.
  EXPECT_TRUE(fs::exists(foundation::ToFsPath(form_->AllUsersFolder) + "zorvscp.log"));
  EXPECT_EQ(peer_->Count("HELLO"), 1);
}

// End to end: the audio editor's hand-off (its shell "open" recorded), given to a second start as
// the ".zorv" association does, is accepted, and the editor's MP3 reaches the service under the
// name the user gave it.
TEST_F(MediaUploadTest, TheEditorsHandOffReachesTheServiceThroughASecondStart) {
  std::string media, mediaBytes;
  {
    wavesmith::WaveForm editorView;
    auto& s = editorView.samples();
    s.resize(32000);
    for (int i = 0; i < s.size(); ++i) s[i] = static_cast<short>(9000 * std::sin(i * 0.06));
    editorView.ReInitialize(wavesmith::WaveFormat::Working());
    editorView.SetSelection(1000, 31000);
    win::RecordShellRequests(true);
    win::ClearRecordedShellRequests();
    editorView.MediaUpload(QString::fromUtf8("Szia világ ő"));
    const auto asked = win::RecordedShellRequests();
    win::RecordShellRequests(false);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].verb, "open");
    cmd_ = asked[0].file;
  }
  const std::string command = testsupport::ReadFileBytes(cmd_);
  const size_t from = command.find("Filename = "), to = command.find("\r\n", from);
  ASSERT_NE(to, std::string::npos);
  media = command.substr(from + 11, to - from - 11);
  mediaBytes = testsupport::ReadFileBytes(media);
  ASSERT_GT(mediaBytes.size(), 1000u);

  const Report r = SecondStart();
  EXPECT_TRUE(Is(r, 'M', "MSG#PUSHMEDIA")) << vcl::WideToUtf8(r.text);
  EXPECT_EQ(testsupport::ReadFileBytes(tmp_ / "peerstate" / "uploads" / (vcl::Utf8ToAnsi("Szia világ ő") + ".mp3")),
            mediaBytes);
  EXPECT_FALSE(fs::exists(cmd_));
  EXPECT_FALSE(fs::exists(media));
}

TEST_F(MediaUploadTest, RefusedUploadShowsTheLibrarysTextAndKeepsTheRecording) {
  // The service refuses to store the file.
  peer_->SetFault(testbed::ScpPeer::Fault::kStatusZero, "13011", "15021");
  const Report r = SecondStart();
  EXPECT_TRUE(Is(r, 'E', "ERR#PUSHMEDIA")) << vcl::WideToUtf8(r.text);
  EXPECT_EQ(reports_.size(), 1u);
  EXPECT_NE(r.detail.find(u"Saving Mediafile failed!"), WideString::npos);
  EXPECT_NE(r.detail.find(foundation::FromFsPath(mp3_.string())), WideString::npos);
  EXPECT_FALSE(fs::exists(cmd_));
  EXPECT_EQ(testsupport::ReadFileBytes(mp3_), mp3Bytes_);
  EXPECT_FALSE(fs::exists(tmp_ / "peerstate" / "uploads"));
  ExpectWindowBackToNormal();
}

TEST_F(MediaUploadTest, WithoutTheLibraryTheUploadFailsAndTheRecordingStays) {
  form_->ScpComm->LibraryFile = (tmp_ / "absent" / "libzorvscp.so").string();
  SecondStart();
  ASSERT_EQ(reports_.size(), 2u);
  EXPECT_TRUE(Is(reports_[0], 'E', "ERR#SCPCOMM_LOADDLL"));
  EXPECT_TRUE(Is(reports_[1], 'E', "ERR#PUSHMEDIA"));
  EXPECT_TRUE(fs::exists(mp3_));
  EXPECT_FALSE(fs::exists(cmd_));
  EXPECT_EQ(peer_->Count("HELLO"), 0);
  ExpectWindowBackToNormal();
}

TEST_F(MediaUploadTest, SenderThatGivesUpWhileStoppingShowsTheTimedError) {
  // Answers left from an earlier run, and a service that does not answer.
  fs::create_directories(tmp_ / "answers");
  TAnswerQueue queue(TAnswerQueueHost{[this] { return (tmp_ / "answers").u16string(); }, nullptr, nullptr});
  ASSERT_TRUE(queue.MakeAnswerXml(u"wordtest", 1, 2, 5, u"kutya"));
  peer_->SetFault(testbed::ScpPeer::Fault::kNoReply, "13004");
  vcl::SetMainForm(form_);
  queue.FlushAnswers(form_->ScpComm.get(), TAnswerWait{});
  const bool shown = hooks::PumpUntil(
      [&] { return Form_MessageTimer_Error && Form_MessageTimer_Error->Visible(); }, 30000);
  vcl::SetMainForm(nullptr);
  ASSERT_TRUE(shown);
  WideString text;
  for (auto* l : Form_MessageTimer_Error->TntLabel) text += l->Caption();
  EXPECT_EQ(shelltest::Squeezed(text), shelltest::Squeezed(Translator->Translate("ERR#TESZT_SENDANSWER")));
  EXPECT_EQ(Form_MessageTimer_Error->Timer.Interval(), 10000u);
  EXPECT_EQ(peer_->Count("CMD", 13004), 1);
}

// The server-command library is loaded by a test here.
const bool g_leakCheck = testsupport::CheckLeaksAfterAllTests();

}  // namespace
}  // namespace scpcommtest
