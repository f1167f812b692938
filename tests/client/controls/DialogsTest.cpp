// The message tools and their six windows: layout, answers, timers, the quiet rule and reports
// from worker threads.
#include <thread>

#include "DialogTestSupport.h"
#include "platform/vcl/Clock.h"

using namespace ctltest;
namespace hooks = vcl::testhooks;

namespace {

// ProgramTest provides everything the dialogs need: the image module, the translator set to
// Hungarian, and msg_ bound to quit_.
class Dialogs : public ProgramTest {};

// A snapshot of a message window taken while it is shown modally, because after it is answered the
// window can be gone (Form_Message is checked to be null).
struct Seen {
  int width = 0, height = 0, left = 0, top = 0, buttonTop = 0, commentTop = 0;
  bool comment = false;
  WideString hint;
  std::vector<WideString> lines;
  WideString button;
};

// The cast to a reference throws if the window is not a TMessageFormBase. Only visible labels
// become lines, and the error-comment fields keep their defaults when the window has no such icon.
Seen Look(TCustomForm& f) {
  auto& m = dynamic_cast<TMessageFormBase&>(f);
  Seen s;
  s.width = f.Width();
  s.height = f.Height();
  s.left = f.Left();
  s.top = f.Top();
  for (auto* l : m.TntLabel)
    if (l->Visible()) s.lines.push_back(l->Caption());
  auto* b = dynamic_cast<TControl*>(hooks::FindComponentDeep(&f, "ZORVColorButton"));
  if (!b) b = dynamic_cast<TControl*>(hooks::FindComponentDeep(&f, "ZORVColorButtonYes"));
  // Every window passed to Look must have either ZORVColorButton or ZORVColorButtonYes.
  s.buttonTop = b->Top();
  s.button = b->Caption();
  if (auto* c = dynamic_cast<TControl*>(hooks::FindComponentDeep(&f, "TntImageErrComment"))) {
    s.comment = c->Visible();
    s.commentTop = c->Top();
    s.hint = c->Hint();
  }
  return s;
}

// Answers the next window of that class: looks at it, then presses its button.
void LookThenOk(Seen& seen, const char* cls) {
  // The answer runs when the next modal window of class cls is shown; seen is captured by
  // reference, so the caller must call the message tool before seen goes out of scope.
  hooks::QueueModalAnswer(
      [&seen](TCustomForm& f) {
        seen = Look(f);
        dynamic_cast<TControl*>(hooks::FindComponentDeep(&f, "ZORVColorButton"))->Click();
      },
      cls);
}

TEST_F(Dialogs, WindowHeightFollowsTheLinesAndTheWindowIsCentredOnTheRectangle) {
  const TRect area(100, 50, 900, 650);
  // The rectangle that the window is centred on.
  msg_->OnGetRect = [&](TRect& r) { r = area; };
  struct Case {
    const char* key;
    std::vector<const char16_t*> lines;
    int buttonTop;
  };
  // Keys without a text show as themselves, explicit line breaks included.
  const Case cases[] = {
      {"", {}, 38},
      {"TEST#ONE", {u"TEST#ONE"}, 38},
      {"A\nB\nC\nD\nE", {u"A", u"B", u"C", u"D", u"E"}, 102},
      {"1\n2\n3\n4\n5\n6\n7", {u"1", u"2", u"3", u"4", u"5"}, 102},
  };
  for (const Case& c : cases) {
    Seen seen;
    LookThenOk(seen, "TForm_Message");
    msg_->Message(c.key);
    ASSERT_EQ(seen.lines.size(), c.lines.size()) << c.key;
    for (size_t i = 0; i < c.lines.size(); ++i) EXPECT_EQ(seen.lines[i], c.lines[i]);
    EXPECT_EQ(seen.buttonTop, c.buttonTop) << c.key;
    EXPECT_EQ(seen.height, c.buttonTop + 70) << "outer height, frame and caption included";
    // Integer centring: for example, a window 300 wide in this 800-wide area sits at 100 + 250 =
    // 350.
    EXPECT_EQ(seen.left, area.Left + (area.Width() - seen.width) / 2);
    EXPECT_EQ(seen.top, area.Top + (area.Height() - seen.height) / 2);
    EXPECT_EQ(seen.button, u"Rendben");
  }
  // Every queued answer was used, and each window was freed once it closed.
  EXPECT_TRUE(hooks::TakeUnansweredModals().empty());
  EXPECT_EQ(Form_Message, nullptr);
}

TEST_F(Dialogs, LongTextIsBrokenAtTheLabelWidth) {
  const WideString text =
      u"Ez egy nagyon hosszu uzenet, amely nem fer el egyetlen sorban, ezert a memo tobb sorra "
      u"bontja, es minden sor a sajat cimkejebe kerul.";
  Seen seen;
  LookThenOk(seen, "TForm_Message");
  msg_->Message(WideToAnsi(text));
  ASSERT_GE(seen.lines.size(), 2u);
  ASSERT_LE(seen.lines.size(), 5u);
  WideString joined;
  // Each label is trimmed and joined with a single blank, so the check passes only if the text was
  // broken at blanks and no word was lost.
  for (const WideString& l : seen.lines) joined += (joined.empty() ? u"" : u" ") + Trim(l);
  EXPECT_EQ(joined, text);
  // The same rule as above: one line gives 12 + 26 = 38, and five lines give 102.
  EXPECT_EQ(seen.buttonTop, 12 + 16 * (static_cast<int>(seen.lines.size()) - 1) + 26);
}

TEST_F(Dialogs, ScreenRectangleCentresOnTheScreen) {
  Seen seen;
  LookThenOk(seen, "TForm_Message");
  // This fixture sets no OnGetRect, so the window is centred on the screen.
  msg_->Message("TEST#SCREEN");
  EXPECT_EQ(seen.left, (Screen->Width() - seen.width) / 2);
  EXPECT_EQ(seen.top, (Screen->Height() - seen.height) / 2);
}

TEST_F(Dialogs, ErrorDetailSitsBehindTheIconUnderTheButton) {
  Seen seen;
  LookThenOk(seen, "TForm_Message_Error");
  msg_->Error("ERR#DISKFREESPACE", "errno 28");
  EXPECT_TRUE(seen.comment);
  EXPECT_EQ(seen.commentTop, seen.buttonTop + 3);
  EXPECT_EQ(seen.hint, u"errno 28");
  ASSERT_FALSE(seen.lines.empty());
  // Only the first five characters are compared, because the translated text may be broken over
  // several lines.
  EXPECT_EQ(seen.lines[0].substr(0, 5), Translator->Translate("ERR#DISKFREESPACE").substr(0, 5));
  // seen is reused: the second error is sent without any detail text.
  LookThenOk(seen, "TForm_Message_Error");
  msg_->Error("ERR#DISKFREESPACE");
  EXPECT_FALSE(seen.comment) << "no detail, no icon";
}

TEST_F(Dialogs, AMessageWhileOneIsOpenReplacesItsText) {
  Seen seen;
  int windows = 0;
  hooks::QueueModalAnswer(
      [&](TCustomForm& f) {
        ++windows;
        // A message sent while a message window is modal does not open a second window; it
        // replaces the text of the open one.
        msg_->Message("TEST#SECOND");  // returns at once
        seen = Look(f);
        EXPECT_EQ(Form_Message, &f);
        dynamic_cast<TControl*>(hooks::FindComponentDeep(&f, "ZORVColorButton"))->Click();
      },
      "TForm_Message");
  msg_->Message("TEST#FIRST\nTEST#FIRST");
  EXPECT_EQ(windows, 1);
  EXPECT_EQ(seen.lines, std::vector<WideString>{u"TEST#SECOND"});
  // 38 is the button position for one line, although the first text had two lines.
  EXPECT_EQ(seen.buttonTop, 38) << "laid out anew";
}

TEST_F(Dialogs, QuestionAnswersOnlyByItsButtonsAndEnterPressesTheDefault) {
  bool stillOpen = false;
  WideString yes, no;
  // Both answers are for the first Question's window: this one tries the close box, and the next
  // one then finds the window still open with no answer.
  hooks::QueueModalAnswer([](TCustomForm& f) { f.Close(); }, "TForm_Question");
  hooks::QueueModalAnswer(
      [&](TCustomForm& f) {
        auto& q = dynamic_cast<TForm_Question&>(f);
        stillOpen = f.Visible() && q.Answer == 0;
        yes = q.ZORVColorButtonYes->Caption();
        no = q.ZORVColorButtonNo->Caption();
        hooks::PressKey(&f, VK_ESCAPE);
        stillOpen = stillOpen && f.ModalResult() == mrNone;
        hooks::PressKey(&f, VK_RETURN);
      },
      "TForm_Question");
  // The second argument picks the default button: 1 is Yes and 2 is No, which is also what the
  // question returns; Enter presses the default, so the answer here is 2.
  EXPECT_EQ(msg_->Question("QST#SYNC_NOLOGIN", 2), 2);
  EXPECT_TRUE(stillOpen) << "the close box and Esc do nothing";
  EXPECT_EQ(yes, u"Igen");
  EXPECT_EQ(no, u"Nem");

  hooks::QueueModalKey(VK_RETURN, "TForm_Question");
  EXPECT_EQ(msg_->Question("QST#SYNC_NOLOGIN", 1), 1);
  // No default: No has the focus, so Enter answers No.
  hooks::QueueModalKey(VK_RETURN, "TForm_Question");
  EXPECT_EQ(msg_->Question("QST#SYNC_NOLOGIN", 0), 2);
  hooks::QueueModalClick("ZORVColorButtonYes", "TForm_Question");
  EXPECT_EQ(msg_->Question("QST#SYNC_NOLOGIN", 2), 1);
  EXPECT_TRUE(hooks::TakeUnansweredModals().empty());
}

TEST_F(Dialogs, TimedQuestionPressesItsDefaultAfterItsTime) {
  // With the virtual clock, timers fire only when Advance is called.
  vcl::ScopedVirtualClock clock;
  bool openBefore = false;
  // 9999 ms and then 1 more reach exactly the 10000 ms limit; the second answer checks that the
  // window is still open after the first 9999 ms.
  hooks::QueueModalAnswer([&](TCustomForm&) { clock->Advance(9999); }, "TForm_QuestionTimer");
  hooks::QueueModalAnswer(
      [&](TCustomForm& f) {
        openBefore = f.Visible() && f.ModalResult() == mrNone;
        clock->Advance(1);
      },
      "TForm_QuestionTimer");
  EXPECT_EQ(msg_->TimedQuestion("QST#SYNC_NOLOGIN", 1, 10000), 1);
  EXPECT_TRUE(openBefore) << "not a moment early";
  EXPECT_TRUE(hooks::TakeUnansweredModals().empty()) << "the timer closed it";

  hooks::QueueModalClick("ZORVColorButtonNo", "TForm_QuestionTimer");
  EXPECT_EQ(msg_->TimedQuestion("QST#SYNC_NOLOGIN", 1, 10000), 2) << "a button answers at once";
  hooks::QueueModalAnswer([](TCustomForm& f) { f.Close(); }, "TForm_QuestionTimer");
  // Unlike the plain question, the close box of a timed question gives its default answer.
  EXPECT_EQ(msg_->TimedQuestion("QST#SYNC_NOLOGIN", 1, 10000), 1) << "the close box answers the default";
  EXPECT_EQ(Form_QuestionTimer, nullptr);
}

TEST_F(Dialogs, TimedQuestionWithoutADefaultWaitsForAButton) {
  vcl::ScopedVirtualClock clock;
  bool waited = false;
  hooks::QueueModalAnswer(
      [&](TCustomForm& f) {
        clock->Advance(60000);
        app_->ProcessMessages();
        f.Close();
        app_->ProcessMessages();
      },
      "TForm_QuestionTimer");
  hooks::QueueModalAnswer(
      [&](TCustomForm& f) {
        waited = f.Visible() && dynamic_cast<TForm_QuestionTimer&>(f).Answer == 0;
        dynamic_cast<TForm_QuestionTimer&>(f).ZORVColorButtonYes->Click();
      },
      "TForm_QuestionTimer");
  // A default of 3 is neither Yes nor No, so neither the 60-second wait nor the close box answers;
  // only the Yes button does.
  EXPECT_EQ(msg_->TimedQuestion("QST#SYNC_NOLOGIN", 3, 10000), 1);
  EXPECT_TRUE(waited) << "neither the timer nor the close box answered";
}

TEST_F(Dialogs, TimedMessageHidesAfterItsIntervalCountedFromTheLastText) {
  vcl::ScopedVirtualClock clock;
  // A timed message is not modal: the call returns at once and the window stays open.
  msg_->TimedMessage("MSG#BASEUPDATE_OK", 15000);
  ASSERT_NE(Form_MessageTimer, nullptr);
  EXPECT_TRUE(Form_MessageTimer->Visible());
  auto after = [&](uint64_t ms) {
    clock->Advance(ms);
    app_->ProcessMessages();
    return Form_MessageTimer->Visible();
  };
  // The second text starts the interval again: it stays visible 14999 ms later and is hidden 1 ms
  // after that, 25000 ms after the first text.
  EXPECT_TRUE(after(10000));
  msg_->TimedMessage("TEST#AGAIN", 15000);
  EXPECT_EQ(Form_MessageTimer->TntLabel[0]->Caption(), u"TEST#AGAIN");
  EXPECT_TRUE(after(14999)) << "a full 15 seconds from the second text";
  EXPECT_FALSE(after(1));
  // Pressing the button hides it at once.
  msg_->TimedError("TEST#ERR", 15000);
  ASSERT_TRUE(Form_MessageTimer_Error->Visible());
  Form_MessageTimer_Error->ZORVColorButton->Click();
  EXPECT_FALSE(Form_MessageTimer_Error->Visible());
  // The timer is stopped as well, so it cannot act on the window later.
  EXPECT_FALSE(Form_MessageTimer_Error->Timer.Enabled());
}

TEST_F(Dialogs, WhileQuittingOnlyQuestionsAreAsked) {
  // msg_ reads quit_ through the pointer it was given, so setting it here takes effect right away.
  quit_ = true;
  msg_->Message("MSG#BASEUPDATE_OK");
  msg_->Error("ERR#DISKFREESPACE", "x");
  msg_->TimedMessage("MSG#BASEUPDATE_OK", 15000);
  msg_->TimedError("ERR#DISKFREESPACE", 15000);
  EXPECT_TRUE(hooks::TakeUnansweredModals().empty()) << "no window was opened";
  EXPECT_FALSE(Form_MessageTimer->Visible());
  EXPECT_FALSE(Form_MessageTimer_Error->Visible());
  hooks::QueueModalClick("ZORVColorButtonYes", "TForm_Question");
  EXPECT_EQ(msg_->Question("QST#SYNC_NOLOGIN", 2), 1);
  hooks::QueueModalClick("ZORVColorButtonNo", "TForm_QuestionTimer");
  EXPECT_EQ(msg_->TimedQuestion("QST#SYNC_NOLOGIN", 1, 10000), 2);
}

TEST_F(Dialogs, AnErrorFromAWorkerThreadAppearsOnTheUserInterfaceThread) {
  const std::thread::id uiThread = std::this_thread::get_id();
  std::thread::id shownOn;
  Seen seen;
  bool answered = false;
  hooks::QueueModalAnswer(
      [&](TCustomForm& f) {
        shownOn = std::this_thread::get_id();
        seen = Look(f);
        answered = true;
        dynamic_cast<TControl*>(hooks::FindComponentDeep(&f, "ZORVColorButton"))->Click();
      },
      "TForm_Message_Error");
  // The worker hands the report over and goes on: it is done before any window exists.
  std::thread worker([&] { msg_->Error("ERR#DISKFREESPACE", "from the worker"); });
  worker.join();
  // The worker only hands the report over, so the window appears only once the user-interface
  // thread runs its loop in Pump.
  EXPECT_FALSE(answered);
  ASSERT_TRUE(Pump([&] { return answered; }));
  EXPECT_EQ(shownOn, uiThread);
  EXPECT_EQ(seen.hint, u"from the worker");
  ASSERT_FALSE(seen.lines.empty());
  EXPECT_EQ(seen.lines[0].substr(0, 5), Translator->Translate("ERR#DISKFREESPACE").substr(0, 5));
}

TEST_F(Dialogs, ButtonCaptionsFollowTheLanguage) {
  // Switching to English, which changes the button captions to "OK" and "Yes".
  ASSERT_TRUE(Translator->SetLanguage("ENG"));
  Seen seen;
  LookThenOk(seen, "TForm_Message");
  msg_->Message("TEST#LANG");
  EXPECT_EQ(seen.button, u"OK");
  WideString yes;
  hooks::QueueModalAnswer(
      [&](TCustomForm& f) {
        yes = dynamic_cast<TForm_Question&>(f).ZORVColorButtonYes->Caption();
        dynamic_cast<TForm_Question&>(f).ZORVColorButtonYes->Click();
      },
      "TForm_Question");
  msg_->Question("TEST#LANG", 1);
  EXPECT_EQ(yes, u"Yes");
}

}  // namespace
