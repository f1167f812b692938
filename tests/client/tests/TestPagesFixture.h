/*
 * Builds, around the ScpPeerTest peer, a form with a header label, a time label, a page panel and
 * a wait frame, and hosts the list page (Frame2) and the runner (Frame2_1) in that panel. Every
 * hook of TTestPagesContext is filled here: the wait page, log, boxes and question record what
 * they get into the public vectors, and the question returns queued answers from answers. SetUp
 * order matters: windowing, the application, the translator and the data module exist before the
 * frames are made. TearDown stops the runner first, frees the form, then clears the globals and
 * the context before the library and the peer go. TestDocument and the Serve helpers write the
 * files the peer serves.
 */
#pragma once
// The test list and the runner against the server-command test peer: the pages reach the "main
// window" through a context this fixture fills and records; a test may run in virtual time.
#include <gtest/gtest.h>


#include <deque>
#include <fstream>
#include <sstream>

#include "ScpFixture.h"
#include "client/controls/DataModuleZORV.h"
#include "client/foundation/Translate.h"
#include "client/tests/FrameWait.h"
#include "client/tests/PanelOneSizeable.h"
#include "client/tests/pages/Frame2.h"
#include "client/tests/pages/Frame2_1.h"
#include "client/tests/pages/TestPagesContext.h"
#include "platform/vcl/Application.h"
#include "platform/vcl/Clock.h"
#include "platform/vcl/ExtCtrls.h"
#include "platform/vcl/TestHooks.h"
#include "platform/win/Shell.h"

namespace scpcommtest {

namespace hooks = vcl::testhooks;

// Converts to UTF-8 so captions compare with std::string and print readably on failure.
inline std::string Utf8(const WideString& w) { return vcl::WideToUtf8(w); }

// Creates the artifact folder on every call, so callers may write screenshots into it at once.
inline fs::path Artifacts() {
  fs::path p = ZORV_TEST_ARTIFACTS;
  fs::create_directories(p);
  return p;
}

// A test document of word items whose "done" values are given, the first id 100.
inline std::string TestDocument(int id, const std::vector<int>& done, const std::string& meta = std::string()) {
  // For example TestDocument(5, {0, 1}) gives two word items, ids 100 and 101, questions q0 and q1
  // and answers a0 and a1, with done 0 and 1; meta is inserted verbatim right after the test id.
  std::ostringstream s;
  s << "<?xml version=\"1.0\"?><test><id>" << id << "</id>" << meta;
  for (size_t i = 0; i < done.size(); ++i)
    s << "<item><itemtype>wordtest</itemtype><done>" << done[i] << "</done><data><id>" << 100 + i
      << "</id><type>2</type><question>q" << i << "</question><answer>a" << i << "</answer></data></item>";
  s << "</test>";
  return s.str();
}

// Virtual time for one test; the running test's workers end before the clock goes.
class VirtualTime {
 public:
  // The destructor body runs before clock_ is destroyed, so the runner's timer and workers stop
  // while the virtual clock still exists.
  ~VirtualTime() {
    if (Frame2_1) Frame2_1->StopTest();
  }
  // Gives the test Advance() and the other clock calls through the arrow.
  vcl::VirtualClock* operator->() { return &*clock_; }

 private:
  vcl::ScopedVirtualClock clock_;
};

class TestPagesTest : public ScpPeerTest {
 protected:
  void SetUp() override {
    ScpPeerTest::SetUp();
    // Static so argc and argv outlive this call, in case the windowing layer keeps the pointers.
    static int argc = 1;
    static char name[] = "zorv-test-pages";
    static char* argv[] = {name, nullptr};
    vcl::InitializeWindows(argc, argv);
    app_ = std::make_unique<vcl::TApplication>();
    hooks::ClearModalAnswers();
    // Modal windows are intercepted rather than shown, so a box a page opens cannot block the
    // test.
    hooks::SetInterceptModals(true);
    translator_ = std::make_unique<TTranslate>(vcl::Utf8ToWide(std::string(std::getenv("ZORV_DATA_DIR")) + "/zorv"));
    // Points the global translator at the fixture-owned one; TearDown clears it before the object
    // goes.
    Translator = translator_.get();
    DataModuleZORV = vcl::New<TDataModuleZORV>(nullptr);

    form_ = vcl::New<vcl::TForm>(nullptr);
    form_->SetBounds(0, 0, 680, 470);
    form_->SetColor(14348540);
    header_ = vcl::New<vcl::TTntLabel>(form_);
    header_->SetParent(form_);
    header_->SetBounds(20, 8, 500, 16);
    timeLabel_ = vcl::New<vcl::TTntLabel>(form_);
    timeLabel_->SetParent(form_);
    timeLabel_->SetBounds(580, 8, 80, 16);
    pagePanel_ = vcl::New<vcl::TPanel>(form_);
    pagePanel_->SetParent(form_);
    pagePanel_->SetBounds(19, 30, 641, 395);
    wait_ = vcl::New<TFrameWait>(form_);
    wait_->SetParent(form_);
    // The library copy made by ScpPeerTest::SetUp is the one loaded, so this login belongs to this
    // test.
    scp_ = std::make_unique<TScpComm>(Host(), library_.string());

    TTestPagesContext& c = TestPagesContext();
    c.ScpComm = [this] { return scp_.get(); };
    c.ShowWait = [this](const AnsiString& key) {
      // A show is recorded by its key and a hide as "-", so tests can compare the whole sequence.
      waits.push_back(key);
      wait_->ShowWait(true);
    };
    c.HideWait = [this] {
      waits.push_back("-");
      wait_->ShowWait(false);
    };
    c.WriteLog = [this](const AnsiString& line) { Host().WriteLog(line); };
    // The boxes and the question run the window's messages: a test's meddler runs there.
    c.Error = [this](const AnsiString& key, const WideString& detail) {
      errors.push_back(key);
      details.push_back(Utf8(detail));
      hooks::Meddle("error");
    };
    c.Message = [this](const AnsiString& key) {
      messages.push_back(key);
      hooks::Meddle("message");
    };
    // Each question takes the front of answers; with none queued it returns the default it was
    // given.
    c.Question = [this](const AnsiString& key, int def) {
      questions.push_back(key);
      hooks::Meddle("question");
      if (answers.empty()) return def;
      const int a = answers.front();
      answers.pop_front();
      return a;
    };
    c.PageHeader = [this] { return header_->Caption(); };
    c.SetPageHeader = [this](const WideString& t) { header_->SetCaption(t); };
    c.SetTimeLabel = [this](const WideString& t) { timeLabel_->SetCaption(t); };
    c.PageContainer = [this]() -> vcl::TWinControl* { return pagePanel_; };
    c.LogAction = [this](int32_t code) { actions.push_back(code); };
    // Hides and stops the runner and always reports that leaving may go on.
    c.LeaveCurrentFrame = [this] {
      Frame2_1->SetVisible(false);
      Frame2_1->StopTest();
      return true;
    };
    // As the main window's "Teszt" button: the list again, which sends what a stopped sender left.
    c.ShowTestList = [this] {
      // Counts how often the runner returned to the list, e.g. after a time-out or the end of a
      // test.
      ++listShown;
      Frame2->SetVisible(true);
      Frame2->Init();
    };
    c.PortalBase = [] { return AnsiString("http://portal.test/"); };
    c.MediaFolder = [this] { return (tmp_.path() / "media").u16string(); };
    c.UserFolder = [this] { return (tmp_.path() / "user").u16string(); };
    // Random always returns 0, keeping any choice the pages make with it repeatable.
    c.ProgramVersion = [] { return 0x01020304u; };
    c.Random = [](int32_t) { return 0; };
    fs::create_directories(tmp_.path() / "media");
    fs::create_directories(tmp_.path() / "user");

    Frame2 = vcl::New<TFrame2>(form_);
    Frame2_1 = vcl::New<TFrame2_1>(form_);
    for (vcl::TFrame* f : std::initializer_list<vcl::TFrame*>{Frame2, Frame2_1}) {
      f->SetParent(pagePanel_);
      f->SetVisible(false);
    }
    // Only the list page is visible at the start; the runner shows once a test starts.
    Frame2->SetVisible(true);
    Form_PanelOneSizeable = vcl::New<TForm_PanelOneSizeable>(nullptr);
    form_->Show();
    // Lets the form's pending messages run so the window is fully shown before the test begins.
    app_->ProcessMessages();
  }
  void TearDown() override {
    // The runner is stopped before the form that owns it is freed, so no worker outlives its
    // frame.
    if (Frame2_1) Frame2_1->StopTest();
    form_->Free();
    // Both frames were freed with their owner form_, so only their global pointers are cleared.
    Frame2 = nullptr;
    Frame2_1 = nullptr;
    Form_PanelOneSizeable->Free();
    Form_PanelOneSizeable = nullptr;
    // The context's lambdas capture this; resetting it keeps them from outliving the fixture.
    TestPagesContext() = TTestPagesContext{};
    // The library wrapper goes before the base TearDown stops the peer it talks to.
    scp_.reset();
    DataModuleZORV->Free();
    DataModuleZORV = nullptr;
    Translator = nullptr;
    app_.reset();
    ScpPeerTest::TearDown();
  }

  // Writes the list file the peer serves; it takes effect on the next Frame2->Init().
  void ServeList(const std::string& xml) { scptest::PeerData::Put(tmp_.path() / "peerdata" / "testlist.xml", xml); }
  void ServeTest(int id, const std::string& xml) {
    scptest::PeerData::Put(tmp_.path() / "peerdata" / "tests" / (std::to_string(id) + ".xml"), xml);
  }
  // y lands 8 pixels inside the row: row 1 with a row height of 20 is clicked at y 28; row 0 is
  // the header.
  void ClickRow(int row, int x) {
    hooks::MouseClick(Frame2->ZORVGrid1, x, row * Frame2->ZORVGrid1->DefaultRowHeight() + 8);
    app_->ProcessMessages();
  }
  // The list with one test (id 5), checked and started.
  void StartTest5() {
    ServeList("<tests><test><id>5</id><name>Teszt egy</name></test></tests>");
    Frame2->Init();
    ClickRow(1, 100);
    Frame2->ZORVColorButtonTeszt->Click();
    app_->ProcessMessages();
  }
  std::string Header() { return Utf8(header_->Caption()); }

  std::unique_ptr<vcl::TApplication> app_;
  std::unique_ptr<TTranslate> translator_;
  vcl::TForm* form_ = nullptr;
  vcl::TTntLabel* header_ = nullptr;
  vcl::TTntLabel* timeLabel_ = nullptr;
  vcl::TPanel* pagePanel_ = nullptr;
  TFrameWait* wait_ = nullptr;
  std::unique_ptr<TScpComm> scp_;
  std::vector<AnsiString> errors, messages, questions, waits;
  std::vector<std::string> details;
  std::deque<int> answers;
  std::vector<int32_t> actions;
  int listShown = 0;
};

}  // namespace scpcommtest
