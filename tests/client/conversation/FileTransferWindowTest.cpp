// The file-transfer window offscreen: its texts as it is made and after each transfer event, the
// size, speed and time-left texts, saving a received file (the dialog's filter, an existing file),
// cancel and close in each state, the automatic close with the history record, the title flash in
// virtual time, a window given up while its save dialog is open, and a picture of a receiving
// window.
#include <gtest/gtest.h>

#include <utility>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client/controls/DataModuleZORV.h"
#include "client/controls/ZORVColorButton.h"
#include "client/controls/ZORVColorRadio.h"
#include "client/controls/ZORVPanel.h"
#include "client/conversation/pages/Form_FileTransfer.h"
#include "client/foundation/Translate.h"
#include "platform/vcl/Clock.h"
#include "platform/vcl/ComCtrls.h"
#include "platform/vcl/TestHooks.h"
#include "platform/vcl/UiTestSupport.h"
#include "ConversationPageFixture.h"
#include "support/DataFileBytes.h"

namespace {

namespace hooks = vcl::testhooks;

// Drives a transfer window through its fixture offscreen and checks what each state shows and
// which calls reach the core, the question box and the history. Make builds every window from one
// offer with this transfer id and a partner id of 2002, and passes services that only append text
// lines to core_, questions_ and history_. The tests then compare those lines. A posted close
// message is counted through a hidden main window, so it is seen only after the message loop has
// turned, by Settle, Advance or Pump. Each Make destroys the previous window, so a reference from
// an earlier Make is dead after the next one.
constexpr int32_t kId = 4242;

class FileTransferWindowTest : public convtest::ConversationPageFixture {
 protected:
  // Virtual time is started before any window exists, so the flash timer of every window made
  // later runs on the clock that Advance moves.
  void SetUp() override {
    ConversationPageFixture::SetUp();
    StartVirtualTime();
    // The hidden main window only counts the window's close messages; every other message is
    // ignored.
    mainWindow_ = vcl::AllocateHWnd([this](TMessage& m) {
      if (m.Msg == TForm_FileTransfer::kClosedMessage) ++closedMessages_;
    });
  }
  void TearDown() override {
    // The window is destroyed first, while the main window handle it was given is still valid, and
    // only then is that handle freed.
    window_.reset();
    vcl::DeallocateHWnd(mainWindow_);
    ConversationPageFixture::TearDown();
  }
  // Each service turns its call into a text line with its arguments, so a test can compare calls
  // with plain vectors. Question records the key and default button and returns answer_, which
  // tests set before a click.
  TFileTransferServices Services() {
    TFileTransferServices s;
    s.Accept = [this](int32_t id, const WideString& path) {
      core_.push_back("accept " + std::to_string(id) + " " + vcl::WideToUtf8(path));
    };
    s.Deny = [this](int32_t id) { core_.push_back("deny " + std::to_string(id)); };
    s.Stop = [this](int32_t id) { core_.push_back("stop " + std::to_string(id)); };
    s.MainWindow = mainWindow_;
    s.Question = [this](const AnsiString& key, int defaultButton) {
      questions_.push_back(key + " " + std::to_string(defaultButton));
      return answer_;
    };
    // The recorded id is the one the window passes in; the expected lines show the partner id 2002
    // here, not the transfer id.
    s.AddFileReceived = [this](int32_t id, const WideString& name, const AnsiString& nick, const WideString& path,
                               TDateTime) {
      history_.push_back("received " + std::to_string(id) + " " + vcl::WideToUtf8(name) + " " + nick + " " +
                         vcl::WideToUtf8(path));
    };
    s.AddFileSent = [this](int32_t id, const WideString& name, const AnsiString& nick, const WideString& path,
                           TDateTime) {
      history_.push_back("sent " + std::to_string(id) + " " + vcl::WideToUtf8(name) + " " + nick + " " +
                         vcl::WideToUtf8(path));
    };
    return s;
  }
  // Resetting window_ frees any earlier window before the new one is built. AfterConstruction must
  // run before the window is used, as every caller does here.
  TForm_FileTransfer& Make(int32_t direction, int32_t size = 1500, const WideString& path = u"/home/anna/jegyzet.txt",
                           const WideString& fullName = u"Kovács Béla", const AnsiString& nick = "bela") {
    TTransferOffer o;
    o.TransferId = kId;
    o.Direction = direction;
    o.FileSize = size;
    o.FilePath = path;
    o.FullName = fullName;
    o.Nick = nick;
    o.PartnerId = 2002;
    window_.reset(new TForm_FileTransfer(o, Services()));
    window_->AfterConstruction();
    return *window_;
  }
  static WideString T(const AnsiString& key) { return Translator->Translate(key); }
  // Five turns of the loop deliver messages posted during the step, such as the close message, and
  // any that those handlers post in turn.
  void Settle() {
    for (int i = 0; i < 5; ++i) vcl::Application->ProcessMessages();
  }
  // Virtual time in steps of the flash interval, the loop turning after each.
  void Advance(int steps) {
    for (int i = 0; i < steps; ++i) {
      (*clock_)->Advance(TForm_FileTransfer::kFlashMs);
      Settle();
    }
  }
  // A file the user may pick in the save dialog.
  std::string PathIn(const std::string& name) const { return (tmp_.path() / name).string(); }

  std::unique_ptr<TForm_FileTransfer> window_;
  HWND mainWindow_ = nullptr;
  int closedMessages_ = 0;
  int answer_ = 1;
  std::vector<std::string> core_, questions_, history_;
};

TEST_F(FileTransferWindowTest, AWindowIsMadeWithTheTextsOfItsDirection) {
  struct Case {
    const char* name;
    int32_t direction;
    WideString fullName;
    const char* partnerKey;
    const char* statusKey;
    bool saveShown;
    bool flashes;
    WideString user;
  };
  // A sending window hides the save button and does not flash. A receiving window shows the save
  // button and flashes. With no full name, only the nick is shown instead of "full name (nick)".
  const Case cases[] = {
      {"sending", TTransferWindow::kSending, u"Kovács Béla", "FILETRANSFER#CIMZETT", "FILETRANSFER#WAITINGFORRECEIVER",
       false, false, u"Kovács Béla (bela)"},
      {"receiving, no full name", TTransferWindow::kReceiving, u"", "FILETRANSFER#FELADO",
       "FILETRANSFER#WAITINGFORSAVE", true, true, u"bela"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The full name is the only field that differs between cases; size and path stay at the
    // defaults.
    TForm_FileTransfer& w = Make(c.direction, 1500, u"/home/anna/jegyzet.txt", c.fullName);
    EXPECT_EQ(w.Caption(), T("FILETRANSFER#HEADER"));
    EXPECT_EQ(w.ClientWidth(), 474);
    EXPECT_EQ(w.ClientHeight(), 147);
    EXPECT_EQ(w.State, TTransferWindow::kWaiting);
    EXPECT_EQ(w.ZORVSimpleLabelPartner->Caption(), T(c.partnerKey) + u":");
    EXPECT_EQ(w.ZORVSimpleLabelUsername->Caption(), c.user);
    EXPECT_EQ(w.ZORVSimpleLabelFilename->Caption(), u"jegyzet.txt");
    // 1500 bytes is below the first unit threshold, so the size stays in bytes.
    EXPECT_EQ(w.ZORVSimpleLabelFilesize->Caption(), u"1500 B");
    EXPECT_EQ(w.ZORVSimpleLabelPercent->Caption(), u"");
    EXPECT_EQ(w.ZORVSimpleLabelStatus->Caption(), T(c.statusKey));
    EXPECT_EQ(w.ZORVSimpleLabelStatus->Font()->Color(), TForm_FileTransfer::kNormalColor);
    EXPECT_EQ(w.ZORVColorButton1->Visible(), c.saveShown);
    EXPECT_EQ(w.ZORVColorButton1->Caption(), c.saveShown ? T("FILETRANSFER#SAVE") : u"");
    EXPECT_EQ(w.ZORVColorButton2->Caption(), T("FILETRANSFER#CANCEL"));
    EXPECT_TRUE(w.ZORVColorCheckAutoClose->Checked());
    EXPECT_EQ(w.Flashing(), c.flashes);
  }
  // An offered name is only ever its last component.
  EXPECT_EQ(Make(TTransferWindow::kReceiving, 10, u"..\\..\\titok.doc").FilePath, u"titok.doc");
}

TEST_F(FileTransferWindowTest, EachEventShowsItsStateTextAndButtons) {
  struct Case {
    const char* name;
    int32_t direction;
    std::function<void(TForm_FileTransfer&)> event;
    int32_t state;
    WideString status;
    vcl::TColor color;
    const char* rightKey;
  };
  // Every event except acceptance finishes the window: the status turns to the alert colour and
  // the right button becomes Close. A receive that was already transferring reports an incomplete
  // file in place of the plain stop or error text, still followed by the error code. A send
  // stopped or failed under way does not get that text.
  const Case cases[] = {
      {"denied", TTransferWindow::kSending, [](TForm_FileTransfer& w) { w.ShowDenied(); }, TTransferWindow::kFinished,
       T("FILETRANSFER#DENY"), TForm_FileTransfer::kAlertColor, "FILETRANSFER#CLOSE"},
      {"accepted", TTransferWindow::kSending, [](TForm_FileTransfer& w) { w.ShowSending(); },
       TTransferWindow::kTransferring, T("FILETRANSFER#SENDING"), TForm_FileTransfer::kNormalColor,
       "FILETRANSFER#CANCEL"},
      {"error", TTransferWindow::kReceiving, [](TForm_FileTransfer& w) { w.ShowError(26); },
       TTransferWindow::kFinished, T("FILETRANSFER#ERROR") + u" (26)", TForm_FileTransfer::kAlertColor,
       "FILETRANSFER#CLOSE"},
      {"stopped", TTransferWindow::kReceiving, [](TForm_FileTransfer& w) { w.ShowStopped(); },
       TTransferWindow::kFinished, T("FILETRANSFER#STOP"), TForm_FileTransfer::kAlertColor, "FILETRANSFER#CLOSE"},
      {"stopped while receiving: the saved part is incomplete", TTransferWindow::kReceiving,
       [](TForm_FileTransfer& w) {
         // Setting State directly stands for a receive whose file was already saved and accepted,
         // without going through the save dialog.
         w.State = TTransferWindow::kTransferring;
         w.ShowStopped();
       },
       TTransferWindow::kFinished, T("FILETRANSFER#INCOMPLETE"), TForm_FileTransfer::kAlertColor,
       "FILETRANSFER#CLOSE"},
      {"error while receiving: the saved part is incomplete", TTransferWindow::kReceiving,
       [](TForm_FileTransfer& w) {
         w.State = TTransferWindow::kTransferring;
         w.ShowError(26);
       },
       TTransferWindow::kFinished, T("FILETRANSFER#INCOMPLETE") + u" (26)", TForm_FileTransfer::kAlertColor,
       "FILETRANSFER#CLOSE"},
      {"error while sending", TTransferWindow::kSending,
       [](TForm_FileTransfer& w) {
         w.ShowSending();
         w.ShowError(0);
       },
       TTransferWindow::kFinished, T("FILETRANSFER#ERROR") + u" (0)", TForm_FileTransfer::kAlertColor,
       "FILETRANSFER#CLOSE"},
      {"stopped while sending", TTransferWindow::kSending,
       [](TForm_FileTransfer& w) {
         w.ShowSending();
         w.ShowStopped();
       },
       TTransferWindow::kFinished, T("FILETRANSFER#STOP"), TForm_FileTransfer::kAlertColor, "FILETRANSFER#CLOSE"},
      {"bad result", TTransferWindow::kSending, [](TForm_FileTransfer& w) { w.ShowResult(false); },
       TTransferWindow::kFinished, T("FILETRANSFER#ERROR"), TForm_FileTransfer::kAlertColor, "FILETRANSFER#CLOSE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TForm_FileTransfer& w = Make(c.direction);
    c.event(w);
    EXPECT_EQ(w.State, c.state);
    EXPECT_EQ(w.ZORVSimpleLabelStatus->Caption(), c.status);
    EXPECT_EQ(w.ZORVSimpleLabelStatus->Font()->Color(), c.color);
    // The save button is hidden with an empty caption after every one of these events, even for a
    // receive still waiting for its save.
    EXPECT_FALSE(w.ZORVColorButton1->Visible());
    EXPECT_EQ(w.ZORVColorButton1->Caption(), u"");
    EXPECT_TRUE(w.ZORVColorButton2->Visible());
    EXPECT_EQ(w.ZORVColorButton2->Caption(), T(c.rightKey));
  }
  // None of the cases records history: none of them ends in a good result.
  EXPECT_TRUE(history_.empty());  // a bad result records nothing
}

// A transfer cut by a hang-up hears of its end again, late and from both sides (the partner's
// result, the manager's end, errors of ids the new session does not know): a finished window keeps
// what it shows, records nothing and closes only by its button.
TEST_F(FileTransferWindowTest, AFinishedWindowKeepsItsStateThroughLateEvents) {
  struct Finish {
    const char* name;
    int32_t direction;
    std::function<void(TForm_FileTransfer&)> end;
  };
  // Each way a window can reach the finished state, for both directions, including the
  // incomplete-receive path.
  const Finish finishes[] = {
      {"stopped while sending", TTransferWindow::kSending,
       [](TForm_FileTransfer& w) {
         w.ShowSending();
         w.ShowStopped();
       }},
      {"receive cut", TTransferWindow::kReceiving,
       [](TForm_FileTransfer& w) {
         w.State = TTransferWindow::kTransferring;
         w.ShowStopped();
       }},
      {"denied", TTransferWindow::kSending, [](TForm_FileTransfer& w) { w.ShowDenied(); }},
      {"failed", TTransferWindow::kSending, [](TForm_FileTransfer& w) { w.ShowError(26); }},
      {"bad result", TTransferWindow::kReceiving,
       [](TForm_FileTransfer& w) {
         w.State = TTransferWindow::kTransferring;
         w.ShowResult(false);
       }},
  };
  // Every event a window can receive, including a good result and a progress report, is sent after
  // the end.
  const std::pair<const char*, std::function<void(TForm_FileTransfer&)>> lates[] = {
      {"error", [](TForm_FileTransfer& w) { w.ShowError(0); }},
      {"bad result", [](TForm_FileTransfer& w) { w.ShowResult(false); }},
      {"good result", [](TForm_FileTransfer& w) { w.ShowResult(true); }},
      {"stopped", [](TForm_FileTransfer& w) { w.ShowStopped(); }},
      {"denied", [](TForm_FileTransfer& w) { w.ShowDenied(); }},
      {"accepted", [](TForm_FileTransfer& w) { w.ShowSending(); }},
      {"progress", [](TForm_FileTransfer& w) { w.ShowProgress(700, 1500, 100); }},
  };
  for (const Finish& f : finishes) {
    // Every finish is paired with every late event, so each pair starts from a freshly made
    // window.
    for (const auto& [lateName, late] : lates) {
      SCOPED_TRACE(std::string(f.name) + ", then " + lateName);
      closedMessages_ = 0;
      TForm_FileTransfer& w = Make(f.direction);
      w.ShowWindow(false);
      f.end(w);
      ASSERT_EQ(w.State, TTransferWindow::kFinished);
      // The texts and colour are taken after the finish, so the check is that the late event
      // changed nothing, whatever the finish showed.
      const WideString status = w.ZORVSimpleLabelStatus->Caption();
      const vcl::TColor color = w.ZORVSimpleLabelStatus->Font()->Color();
      const WideString sizes = w.ZORVSimpleLabelFilesize->Caption();
      late(w);
      EXPECT_EQ(w.State, TTransferWindow::kFinished);
      EXPECT_EQ(w.ZORVSimpleLabelStatus->Caption(), status);
      EXPECT_EQ(w.ZORVSimpleLabelStatus->Font()->Color(), color);
      EXPECT_EQ(w.ZORVSimpleLabelFilesize->Caption(), sizes);
      EXPECT_FALSE(w.ZORVColorButton1->Visible());
      EXPECT_EQ(w.ZORVColorButton2->Caption(), T("FILETRANSFER#CLOSE"));
      // A late good result must not trigger the automatic close, even though auto close is ticked
      // by default.
      EXPECT_TRUE(w.Visible());
      Settle();
      EXPECT_EQ(closedMessages_, 0);
    }
  }
  EXPECT_TRUE(history_.empty());
  EXPECT_TRUE(core_.empty());
}

TEST_F(FileTransferWindowTest, SizesAndSpeedsTakeTheirUnitsAtTheThresholds) {
  // Both formats use 1024 as the unit step and a comma as the decimal sign. Sizes stay in bytes up
  // to 10000 and then use two decimals, dropping to one from just above 20000. For example,
  // 20000/1024 = 19.53 gives "19,53 KB", but 20001 gives "19,5 KB"; 200001/1048576 = 0.19 gives
  // "0,19 MB". Speeds leave bytes earlier, after 1000: 1500/1024 = 1.46 gives "1,46 KB". They then
  // use fewer decimals as the value grows: 100001/1024 = 97.66 gives "98 KB".
  const struct {
    int64_t bytes;
    const char16_t* size;
    const char16_t* speed;
  } cases[] = {
      {0, u"0 B", u"0 B"},
      {1000, u"1000 B", u"1000 B"},
      {1500, u"1500 B", u"1,46 KB"},
      {2000, u"2000 B", u"1,95 KB"},
      {10001, u"9,77 KB", u"9,8 KB"},
      {20000, u"19,53 KB", u"19,5 KB"},
      {20001, u"19,5 KB", u"19,5 KB"},
      {100001, u"97,7 KB", u"98 KB"},
      {200001, u"0,19 MB", u"195 KB"},
      {1000001, u"0,95 MB", u"0,95 MB"},
      {2000001, u"1,9 MB", u"1,91 MB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(TForm_FileTransfer::FormatSize(c.bytes), c.size);
    EXPECT_EQ(TForm_FileTransfer::FormatSpeed(c.bytes), c.speed);
  }
  // The count takes the unit chosen for the size: 10240/1024 = 10.0 is shown in KB because 20001
  // bytes is shown as "19,5 KB".
  EXPECT_EQ(TForm_FileTransfer::FormatProgress(750, 1500), u"750/1500 B");
  EXPECT_EQ(TForm_FileTransfer::FormatProgress(10240, 20001), u"10,0/19,5 KB");
  // Remaining bytes divided by speed, rounded to nearest: 1000/10 = 100, 1/3 gives 0, 5/2 = 2.5
  // gives 3. A zero speed, and a result too large such as 100000000 at 1 byte a second, both give
  // 86400.
  const struct {
    int64_t done, size, speed;
    int left;
  } times[] = {
      {1000, 2000, 10, 100}, {0, 2000, 0, 86400}, {0, 100000000, 1, 86400}, {1999, 2000, 3, 0}, {0, 5, 2, 3},
  };
  for (const auto& t : times) EXPECT_EQ(TForm_FileTransfer::SecondsLeft(t.done, t.size, t.speed), t.left);
}

TEST_F(FileTransferWindowTest, ProgressShowsPercentSizesAndTimeLeftOnlyWhileTransferring) {
  // A sending window starts out waiting for the receiver, so progress is shown only after
  // ShowSending.
  TForm_FileTransfer& w = Make(TTransferWindow::kSending, 2000);
  w.ShowProgress(500, 2000, 100);  // still waiting for the receiver: ignored
  EXPECT_EQ(w.ZORVSimpleLabelFilesize->Caption(), u"2000 B");
  EXPECT_EQ(w.ProgressBar->Position(), 0);

  w.ShowSending();
  w.ShowProgress(1000, 2000, 10);
  EXPECT_EQ(w.ZORVSimpleLabelFilesize->Caption(), u"1000/2000 B");
  EXPECT_EQ(w.ProgressBar->Position(), 50);
  EXPECT_EQ(w.ZORVSimpleLabelPercent->Caption(), u"50,0 %");
  // 1000 bytes left at 10 bytes a second: 100 seconds in the long time format.
  EXPECT_EQ(w.ZORVSimpleLabelStatus->Caption(), T("FILETRANSFER#TIMELEFT") + u": 00:01:40 (10 B/s)");

  // 1334/2000 is 66.7 %: the text rounds to one decimal, while the bar position drops the fraction
  // and shows 66. A zero speed shows tildes in place of the time.
  w.ShowProgress(1334, 2000, 0);
  EXPECT_EQ(w.ProgressBar->Position(), 66);
  EXPECT_EQ(w.ZORVSimpleLabelPercent->Caption(), u"66,7 %");
  EXPECT_EQ(w.ZORVSimpleLabelStatus->Caption(), T("FILETRANSFER#TIMELEFT") + u": ~~:~~:~~ (0 B/s)");

  // An empty file: no percentage.
  w.ShowProgress(0, 0, 0);
  EXPECT_EQ(w.ProgressBar->Position(), 0);
  EXPECT_EQ(w.ZORVSimpleLabelPercent->Caption(), u"");
}

TEST_F(FileTransferWindowTest, NegativeSizesCountsAndSpeedsFromThePeerReadAsZero) {
  // A negative offered size is clamped when the window is made, both in the label and in FileSize.
  EXPECT_EQ(Make(TTransferWindow::kReceiving, -1500).ZORVSimpleLabelFilesize->Caption(), u"0 B");
  EXPECT_EQ(window_->FileSize, 0);
  const struct {
    const char* name;
    int32_t done, size, speed;
    const char16_t* sizes;
    const char16_t* percent;
    int position;
    const char16_t* speedText;
  } cases[] = {
      {"negative count", -700, 2000, 100, u"0/2000 B", u"0,0 %", 0, u"100 B"},
      {"negative size", 700, -2000, 100, u"700/0 B", u"", 0, u"100 B"},
      {"negative speed", 1000, 2000, -100, u"1000/2000 B", u"50,0 %", 50, u"0 B"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TForm_FileTransfer& w = Make(TTransferWindow::kSending, 2000);
    w.ShowSending();
    w.ShowProgress(c.done, c.size, c.speed);
    EXPECT_EQ(w.ZORVSimpleLabelFilesize->Caption(), c.sizes);
    EXPECT_EQ(w.ZORVSimpleLabelPercent->Caption(), c.percent);
    EXPECT_EQ(w.ProgressBar->Position(), c.position);
    // Only the speed at the end of the status is checked; the time part depends on the clamped
    // values.
    EXPECT_TRUE(w.ZORVSimpleLabelStatus->Caption().ends_with(WideString(u" (") + c.speedText + u"/s)"))
        << vcl::WideToUtf8(w.ZORVSimpleLabelStatus->Caption());
  }
  // A count above the size (far enough to overflow an int as a percentage) shows as done.
  for (const auto& [done, size] : {std::pair{2001, 2000}, std::pair{50000, 1}, std::pair{INT32_MAX, 1}}) {
    SCOPED_TRACE(done);
    TForm_FileTransfer& w = Make(TTransferWindow::kSending, 2000);
    w.ShowSending();
    w.ShowProgress(done, size, 0);
    EXPECT_EQ(w.ZORVSimpleLabelPercent->Caption(), u"100,0 %");
    EXPECT_EQ(w.ProgressBar->Position(), 100);
  }
}

TEST_F(FileTransferWindowTest, SavingOffersTheNameAndAsksBeforeUsingAnExistingFile) {
  struct Case {
    const char* name;
    WideString offered;
    const char16_t* filter;
    const char16_t* defaultExt;
    bool exists;
    bool confirm;   // the dialog's OK
    int answer;     // to the overwrite question
    bool accepted;
  };
  // A filter and default extension are built from the extension in lower case, and none when the
  // name has none. The overwrite question is asked only for an existing file; answer 1 goes on and
  // 2 returns to waiting. A cancelled dialog asks nothing and sends nothing.
  const Case cases[] = {
      {"new file", u"Jegyzet.PDF", u"pdf files |*.pdf", u"pdf", false, true, 1, true},
      {"no extension", u"README", u"", u"", false, true, 1, true},
      {"existing, No", u"a.txt", u"txt files |*.txt", u"txt", true, true, 2, false},
      {"existing, Yes: the core resumes it", u"a.txt", u"txt files |*.txt", u"txt", true, true, 1, true},
      {"dialog cancelled", u"a.txt", u"txt files |*.txt", u"txt", false, false, 1, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    core_.clear();
    questions_.clear();
    answer_ = c.answer;
    // A separate target per case keeps a file written for one case from making the next case's
    // target exist.
    const std::string target = PathIn("save" + std::to_string(n++) + ".bin");
    // A partly written file stands for a target that already exists.
    if (c.exists) testsupport::WriteFileBytes(target, "half");
    TForm_FileTransfer& w = Make(TTransferWindow::kReceiving, 1500, c.offered);
    WideString seenName, seenFilter, seenExt;
    int seenIndex = 0;
    // The queued answer runs in place of the modal save dialog. It records what the window put in
    // the dialog, picks the target, and returns whether the dialog was confirmed.
    hooks::QueueDialogAnswer([&](vcl::TCommonDialog& d) {
      auto& save = dynamic_cast<vcl::TTntSaveDialog&>(d);
      seenName = save.FileName();
      seenFilter = save.Filter();
      seenExt = save.DefaultExt();
      seenIndex = save.FilterIndex();
      save.SetFileName(vcl::Utf8ToWide(target));
      return c.confirm;
    });
    w.ZORVColorButton1->Click();
    EXPECT_EQ(seenName, c.offered);
    EXPECT_EQ(seenFilter, c.filter);
    EXPECT_EQ(seenExt, c.defaultExt);
    // The filter index is only checked when there is a filter to select.
    if (*c.filter) { EXPECT_EQ(seenIndex, 1); }
    // The question is asked with button 2 as its default.
    EXPECT_EQ(questions_, c.exists ? std::vector<std::string>{"QST#FILETRANSFER_OVERWRITE 2"}
                                   : std::vector<std::string>{});
    if (c.accepted) {
      EXPECT_EQ(core_, std::vector<std::string>{"accept 4242 " + target});
      EXPECT_EQ(w.State, TTransferWindow::kTransferring);
      EXPECT_EQ(w.SavePath, vcl::Utf8ToWide(target));
      EXPECT_EQ(w.ZORVSimpleLabelStatus->Caption(), T("FILETRANSFER#RECEIVING"));
      EXPECT_FALSE(w.ZORVColorButton1->Visible());
      EXPECT_EQ(w.ZORVColorButton2->Caption(), T("FILETRANSFER#CANCEL"));
    } else {
      EXPECT_TRUE(core_.empty());
      EXPECT_EQ(w.State, TTransferWindow::kWaiting);
      EXPECT_EQ(w.ZORVSimpleLabelStatus->Caption(), T("FILETRANSFER#WAITINGFORSAVE"));
      EXPECT_TRUE(w.ZORVColorButton1->Visible());
    }
  }
  // Every queued dialog answer was used, and no modal opened without one.
  EXPECT_TRUE(hooks::TakeUnansweredModals().empty());
}

TEST_F(FileTransferWindowTest, TheRightButtonRefusesStopsOrClosesByState) {
  struct Case {
    const char* name;
    int32_t direction;
    std::function<void(TForm_FileTransfer&)> before;
    std::vector<std::string> core;
  };
  // The right button closes the window in every state. Before that, an unsaved offer is denied, a
  // send waiting or under way is stopped, and a finished window sends nothing to the core.
  const Case cases[] = {
      {"offer not yet saved", TTransferWindow::kReceiving, [](TForm_FileTransfer&) {}, {"deny 4242"}},
      {"waiting for the receiver", TTransferWindow::kSending, [](TForm_FileTransfer&) {}, {"stop 4242"}},
      {"sending", TTransferWindow::kSending, [](TForm_FileTransfer& w) { w.ShowSending(); }, {"stop 4242"}},
      {"finished", TTransferWindow::kSending, [](TForm_FileTransfer& w) { w.ShowDenied(); }, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    core_.clear();
    closedMessages_ = 0;
    TForm_FileTransfer& w = Make(c.direction);
    w.ShowWindow(false);
    c.before(w);
    w.ZORVColorButton2->Click();
    EXPECT_EQ(core_, c.core);
    EXPECT_EQ(w.State, TTransferWindow::kClosed);
    EXPECT_FALSE(w.Visible());
    // Pump turns the loop until exactly one close message has arrived for this window.
    ASSERT_TRUE(Pump([&] { return closedMessages_ == 1; }));
    // A late event of the stopped transfer leaves the closed window to be freed.
    w.ShowStopped();
    w.ShowResult(true);
    EXPECT_EQ(w.State, TTransferWindow::kClosed);
  }
  EXPECT_TRUE(history_.empty());
}

// A receive cancelled under way stops, and the window stays to say that the part saved is
// incomplete; the next press closes it.
TEST_F(FileTransferWindowTest, CancellingAReceiveUnderWayShowsTheFileIsIncompleteBeforeClosing) {
  closedMessages_ = 0;
  TForm_FileTransfer& w = Make(TTransferWindow::kReceiving);
  w.ShowWindow(false);
  // A save path and the transferring state stand for a receive accepted earlier.
  w.SavePath = vcl::Utf8ToWide(PathIn("part.bin"));
  w.State = TTransferWindow::kTransferring;
  w.ZORVColorButton2->Click();
  EXPECT_EQ(core_, std::vector<std::string>{"stop 4242"});
  EXPECT_EQ(w.State, TTransferWindow::kFinished);
  EXPECT_TRUE(w.Visible());
  EXPECT_EQ(w.ZORVSimpleLabelStatus->Caption(), T("FILETRANSFER#INCOMPLETE"));
  EXPECT_EQ(w.ZORVColorButton2->Caption(), T("FILETRANSFER#CLOSE"));
  // The loop is turned so that any close message would have been delivered; none must be.
  Settle();
  EXPECT_EQ(closedMessages_, 0);
  w.ZORVColorButton2->Click();
  // The second press only closes: the core still has a single stop.
  EXPECT_EQ(core_, std::vector<std::string>{"stop 4242"});
  EXPECT_EQ(w.State, TTransferWindow::kClosed);
  ASSERT_TRUE(Pump([&] { return closedMessages_ == 1; }));
}

TEST_F(FileTransferWindowTest, AGoodResultIsRecordedAndClosesTheWindowWhenAutoCloseIsTicked) {
  // The good result is recorded in both cases; only the closing depends on the box.
  for (const bool autoClose : {true, false}) {
    SCOPED_TRACE(autoClose);
    history_.clear();
    closedMessages_ = 0;
    TForm_FileTransfer& w = Make(TTransferWindow::kReceiving);
    w.ShowWindow(false);
    w.ZORVColorCheckAutoClose->SetChecked(autoClose);
    // The recorded path is the save path, not the offered one.
    w.SavePath = u"/home/anna/kapott.txt";
    w.State = TTransferWindow::kTransferring;
    w.ShowResult(true);
    EXPECT_EQ(history_, std::vector<std::string>{"received 2002 Kovács Béla bela /home/anna/kapott.txt"});
    EXPECT_EQ(w.State, autoClose ? TTransferWindow::kClosed : TTransferWindow::kFinished);
    EXPECT_EQ(w.Visible(), !autoClose);
    if (!autoClose) {
      EXPECT_EQ(w.ZORVSimpleLabelStatus->Caption(), T("FILETRANSFER#OK"));
      EXPECT_EQ(w.ZORVColorButton2->Caption(), T("FILETRANSFER#CLOSE"));
    }
    Settle();
    EXPECT_EQ(closedMessages_, autoClose ? 1 : 0);
  }
  // The sender records the file it sent.
  history_.clear();
  TForm_FileTransfer& s = Make(TTransferWindow::kSending);
  s.ShowSending();
  s.ShowResult(true);
  // For a send, the recorded path is the offered one, as a sent file has no save path.
  EXPECT_EQ(history_, std::vector<std::string>{"sent 2002 Kovács Béla bela /home/anna/jegyzet.txt"});
}

TEST_F(FileTransferWindowTest, AReceivingWindowFlashesUntilItIsMinimised) {
  TForm_FileTransfer& w = Make(TTransferWindow::kReceiving);
  // Shown as an offer arrives: minimised without the focus, and still flashing.
  w.ShowWindow(true);
  w.ShowWindow(false);
  EXPECT_TRUE(w.Flashing());
  // Flashes is counted from here because showing may already have flashed.
  const int before = w.Flashes;
  Advance(3);
  EXPECT_EQ(w.Flashes - before, 3);

  // The user restores it, then minimises it: the flash stops and does not come back.
  w.SetWindowState(vcl::wsNormal);
  Settle();
  EXPECT_TRUE(w.Flashing());
  w.SetWindowState(vcl::wsMinimized);
  Settle();
  EXPECT_FALSE(w.Flashing());
  w.SetWindowState(vcl::wsNormal);
  const int stopped = w.Flashes;
  Advance(4);
  EXPECT_EQ(w.Flashes, stopped);
  EXPECT_FALSE(w.Flashing());

  // Brought up from the offer's balloon: no flash, in front.
  TForm_FileTransfer& other = Make(TTransferWindow::kReceiving);
  // BringUp leaves the window in the normal state and not flashing.
  other.ShowWindow(true);
  other.BringUp();
  EXPECT_FALSE(other.Flashing());
  EXPECT_EQ(other.WindowState(), vcl::wsNormal);
}

TEST_F(FileTransferWindowTest, AWindowGivenUpWhileItsSaveDialogIsOpenGoesWhenTheDialogEnds) {
  TTransferOffer o;
  o.TransferId = kId;
  o.Direction = TTransferWindow::kReceiving;
  o.FilePath = u"a.txt";
  // The window is created with new and kept out of window_, because Dispose frees it inside the
  // dialog answer; TearDown must not free it again.
  auto* w = new TForm_FileTransfer(o, Services());
  w->AfterConstruction();
  w->ShowWindow(false);
  hooks::QueueDialogAnswer([&](vcl::TCommonDialog& d) {
    // The session starts again meanwhile: the binding frees its windows.
    w->Dispose();
    EXPECT_FALSE(w->Visible());
    dynamic_cast<vcl::TTntSaveDialog&>(d).SetFileName(vcl::Utf8ToWide(PathIn("late.txt")));
    return true;
  });
  w->ZORVColorButton1->Click();  // the address sanitizer sees any use of the freed window
  EXPECT_TRUE(core_.empty());
}

TEST_F(FileTransferWindowTest, APictureOfASendingWindow) {
  // 500000 of 740000 is 67.6 %, which the bar shows as 67.
  TForm_FileTransfer& w = Make(TTransferWindow::kSending, 740000, u"/home/anna/hangfelvetel.zoa");
  w.ShowWindow(false);
  w.ShowSending();
  w.ShowProgress(500000, 740000, 64000);
  Settle();
  const std::filesystem::path dir = uitest::ArtifactDir() / "conversation";
  std::filesystem::create_directories(dir);
  // The directory is created first so the picture can be written on a clean run.
  ASSERT_TRUE(hooks::GrabToPng(&w, (dir / "transfer-sending.png").string()));
  EXPECT_EQ(w.ZORVSimpleLabelFilename->Caption(), u"hangfelvetel.zoa");
  EXPECT_EQ(w.ProgressBar->Position(), 67);
}

TEST_F(FileTransferWindowTest, APictureOfAReceivingWindow) {
  // The offered name has no directory part, so it is shown as given.
  TForm_FileTransfer& w = Make(TTransferWindow::kReceiving, 3500000, u"nyaralas.zip");
  w.ShowWindow(false);
  // The auto close caption is compared with its text in the active translation.
  EXPECT_EQ(w.ZORVColorCheckAutoClose->Caption(), u"Automatikus lezárás");
  // The dialog is answered so that the click accepts the offer and moves the window to
  // transferring; only then is the progress shown.
  hooks::QueueDialogAnswer([&](vcl::TCommonDialog& d) {
    dynamic_cast<vcl::TTntSaveDialog&>(d).SetFileName(vcl::Utf8ToWide(PathIn("nyaralas.zip")));
    return true;
  });
  w.ZORVColorButton1->Click();
  w.ShowProgress(1200000, 3500000, 150000);
  Settle();
  const std::filesystem::path dir = uitest::ArtifactDir() / "conversation";
  std::filesystem::create_directories(dir);
  ASSERT_TRUE(hooks::GrabToPng(&w, (dir / "transfer-receiving.png").string()));
  // 1200000/1048576 = 1.14 and 3500000/1048576 = 3.34, each shown with one decimal in MB;
  // 1200000/3500000 is 34.29 %, shown as 34,3.
  EXPECT_EQ(w.ZORVSimpleLabelFilesize->Caption(), u"1,1/3,3 MB");
  EXPECT_EQ(w.ZORVSimpleLabelPercent->Caption(), u"34,3 %");
}

}  // namespace
