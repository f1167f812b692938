// The main window's word list and word dialogs: the list loaded at start-up from the program's
// data folder, the dictionary links shown for an English learner, the comma question through the
// message tools, and a link that goes to the system's browser and closes the dialog.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "client/lessons/dialogs/Form_ModifyWord.h"
#include "client/lessons/dialogs/Form_NewWord.h"
#include "client/shell/SettingsPages.h"
#include "client/shell/support/LoggedInFixture.h"
#include "platform/vcl/TestHooks.h"
#include "platform/win/Shell.h"

namespace {

namespace fs = std::filesystem;
using shelltest::LoggedInTest;

class WordDialogsShell : public LoggedInTest {
 protected:
  void SetUp() override {
    LoggedInTest::SetUp();
    sourceData_ = std::getenv("ZORV_DATA_DIR");
    win::RecordShellRequests(true);
    win::ClearRecordedShellRequests();
  }
  void TearDown() override {
    win::RecordShellRequests(false);
    setenv("ZORV_DATA_DIR", sourceData_.c_str(), 1);
    unsetenv("ZORV_FREEDICT_HOST");
    LoggedInTest::TearDown();
  }
  // The program's data folder as it ships: the repository's files and the built word list.
  void ShipWordList() {
    const fs::path data = tmp_.path() / "program-data";
    fs::create_directories(data / "SPL");
    for (const auto& e : fs::directory_iterator(sourceData_)) fs::create_symlink(e.path(), data / e.path().filename());
    fs::copy_file(ZORV_WORDLIST_FILE, data / "SPL" / "zorv.eng");
    setenv("ZORV_DATA_DIR", data.c_str(), 1);
  }
  // Shows the dialog (not modally: the fixture's queue answers the message windows, in order),
  // runs the step and hides it again; the modal result the step left.
  static vcl::TModalResult ShowWith(vcl::TForm* dialog, const std::function<void()>& step) {
    dialog->SetModalResult(vcl::mrNone);
    dialog->Show();
    step();
    dialog->Hide();
    return dialog->ModalResult();
  }
  std::string sourceData_;
};

TEST_F(WordDialogsShell, TheListLoadsAtStartUpAndTheLinksFollowTheLearnedLanguage) {
  ShipWordList();
  TFormZORV* f = Start();
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(vcl::WideToUtf8(f->SpellChecker.GetBaseForm(u"went")), "go");
  EXPECT_FALSE(f->SpellChecker.IsKnownWord(u"teh"));
  ASSERT_NE(Form_NewWord, nullptr);
  ASSERT_NE(Form_ModifyWord, nullptr);
  EXPECT_FALSE(Form_NewWord->Visible());
  for (TWordDialog* d : {static_cast<TWordDialog*>(Form_NewWord), static_cast<TWordDialog*>(Form_ModifyWord)}) {
    d->ZORVSimpleLabel1->SetVisible(false);
    d->ZORVSimpleLabel2->SetVisible(false);
  }
  ASSERT_TRUE(LogIn());
  ASSERT_TRUE(WaitForChainEnd());
  ASSERT_EQ(f->TargetLanguage, "ENG");
  for (TWordDialog* d : {static_cast<TWordDialog*>(Form_NewWord), static_cast<TWordDialog*>(Form_ModifyWord)}) {
    EXPECT_TRUE(d->ZORVSimpleLabel1->Visible());
    EXPECT_TRUE(d->ZORVSimpleLabel2->Visible());
  }
  f->TargetLanguage = "DEU";
  f->ShowDictionaryLinks();
  EXPECT_FALSE(Form_NewWord->ZORVSimpleLabel1->Visible());
  EXPECT_FALSE(Form_ModifyWord->ZORVSimpleLabel2->Visible());

  // The settings page's option decides the marking.
  ASSERT_NE(Frame81, nullptr);
  for (bool on : {false, true}) {
    Frame81->ZORVColorCheckSpelling->SetChecked(on);
    Form_ModifyWord->TntRichEditDST->SetText(on ? u"teh dog" : u"dog teh");
    Form_ModifyWord->TNTEditSRC->SetText(u"kutya");
    bool marked = false;
    ShowWith(Form_ModifyWord, [&] {
      for (const auto& r : Form_ModifyWord->TntRichEditDST->LineRuns(0)) marked = marked || r.Color == vcl::clRed;
    });
    EXPECT_EQ(marked, on);
  }
}

TEST_F(WordDialogsShell, TheCommaQuestionAndTheLinksGoThroughTheMainWindow) {
  serviceSeed_ = testbed::Seed::None;
  setenv("ZORV_FREEDICT_HOST", "free.test", 1);
  ASSERT_NE(Start(), nullptr);
  Form_NewWord->TntRichEditDST->SetText(u"pear");
  Form_NewWord->TNTEditSRC->SetText(u"alma, körte");
  EXPECT_EQ(ShowWith(Form_NewWord, [] { Form_NewWord->ZORVColorButtonOk->Click(); }), vcl::mrNone);
  EXPECT_EQ(CountShown('Q', "QST#SZINONIMA"), 1);
  EXPECT_EQ(Form_NewWord->TNTEditSRC->Text(), u"alma; körte");

  Form_NewWord->TntRichEditDST->SetText(u"to go");
  EXPECT_EQ(ShowWith(Form_NewWord, [] { Form_NewWord->ZORVSimpleLabel1->OnClick(nullptr); }), vcl::mrCancel);
  std::vector<std::string> opened;
  for (const auto& r : win::RecordedShellRequests()) opened.push_back(r.file);
  EXPECT_EQ(opened, std::vector<std::string>{"http://free.test/go"});
}

}  // namespace
