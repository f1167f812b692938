// The export pages inside the main window, logged in as the demo learner against the reference
// service: the sixth main button lists the learner's own lessons, a toggled mark reaches the lesson
// store and the server, and the error-list export takes its words from the learning tray the drills
// read from the server, with the voices the downloader stored.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <utility>

#include "client/export/pages/Frame6.h"
#include "client/export/pages/Frame6_1.h"
#include "client/foundation/BinaryTools.h"
#include "client/foundation/Tools.h"
#include "client/lessons/store/LessonTools.h"
#include "client/shell/FrameWizard.h"
#include "client/shell/support/LoggedInFixture.h"
#include "support/TempDir.h"

namespace {

using shelltest::LoggedInTest;

class ExportPagesTest : public LoggedInTest {
 protected:
  // Logged in, the start wizard left, the export menu shown by its main button.
  void OpenExportMenu() {
    ASSERT_TRUE(StartLoggedIn());
    ASSERT_TRUE(FrameWizard1->Visible());
    ASSERT_TRUE(Form()->LeaveCurrentFrame());
    Form()->ZORVButtons[5]->Click();
    ASSERT_TRUE(Frame6->Visible());
  }
  void RunOnService(const std::string& statement) {
    const testbed::GatewayOutcome out = Service().Execute("maribunda", "ExecSQL", statement);
    ASSERT_TRUE(out.ok) << statement << ": " << out.error;
  }
  // The grid as id -> (name, mark).
  static std::map<std::string, std::pair<std::string, bool>> GridLessons() {
    std::map<std::string, std::pair<std::string, bool>> rows;
    for (int r = 0; r < Frame6->LessonRows(); ++r)
      rows[vcl::WideToUtf8(Frame6->ZORVGrid1->Cells(2, r))] = {vcl::WideToUtf8(Frame6->ZORVGrid1->Cells(1, r)),
                                                                Frame6->ZORVGrid1->TestChecked(r)};
    return rows;
  }
  // The stored voice as the export writes it: its tags removed.
  std::string StrippedVoice(int64_t id) {
    char* data = nullptr;
    int32_t length = 0;
    if (!Form()->VoiceStore->Search(id, data, length)) {
      ADD_FAILURE() << "no voice " << id;
      return {};
    }
    int stripped = 0;
    const char* body = TTools::StripMp3Tags(data, length, stripped);
    std::string voice(body, static_cast<size_t>(stripped));
    delete[] data;
    return voice;
  }
};

TEST_F(ExportPagesTest, TheSixthButtonListsTheLearnersLessonsAndAToggleReachesStoreAndServer) {
  OpenExportMenu();
  std::map<std::string, std::pair<std::string, bool>> expected;
  for (const auto& row : ServiceRows("SELECT id, name, selected FROM lecke WHERE id_users_lang=" +
                                     std::to_string(Form()->UserLangId)))
    expected[row.at(0)] = {row.at(1), row.at(2) == "1"};
  ASSERT_GE(expected.size(), 2u);
  EXPECT_EQ(GridLessons(), expected);

  // The first unselected lesson is switched on with the space key.
  int row = 0;
  while (row < Frame6->LessonRows() && Frame6->ZORVGrid1->TestChecked(row)) ++row;
  ASSERT_LT(row, Frame6->LessonRows());
  const std::string id = vcl::WideToUtf8(Frame6->ZORVGrid1->Cells(2, row));
  Form()->PrepareQuestionPools();
  ASSERT_TRUE(Form()->PoolsReady);
  Service().ClearStatements();
  Frame6->ZORVGrid1->SetRow(row);
  char16_t space = u' ';
  Frame6->ZORVGrid1KeyPress(nullptr, space);

  EXPECT_TRUE(Frame6->ZORVGrid1->TestChecked(row));
  TLesson stored;
  ASSERT_TRUE(Form()->LessonTools->FindLesson(stored, std::stoll(id)));
  EXPECT_EQ(stored.Selected, 1);
  EXPECT_FALSE(Form()->PoolsReady) << "the drills rebuild their pools from the new selection";
  const std::string update = "UPDATE lecke SET selected=1 WHERE id=" + id;
  ASSERT_TRUE(Pump([&] {
    for (const auto& s : Service().Statements())
      if (s.text.rfind(update, 0) == 0 && s.committed) return true;
    return false;
  }));
  EXPECT_EQ(ServiceRows("SELECT selected FROM lecke WHERE id=" + id).at(0).at(0), "1");
}

TEST_F(ExportPagesTest, TheErrorListExportWritesTheTrayErrorsOfBothInstancesInOrder) {
  // Errors on the server's learning tray: word 102 in the text drills, word 101 in the listening.
  const std::string lang = "2001";
  RunOnService("INSERT INTO talca (id_users_lang, tanulas, id_szo, seltype, tipus, errcount) VALUES (" + lang +
               ", 1, 102, 1, 4, 1)");
  RunOnService("INSERT INTO talca (id_users_lang, tanulas, id_szo, seltype, tipus, errcount) VALUES (" + lang +
               ", 3, 101, 1, 4, 1)");
  OpenExportMenu();
  ASSERT_EQ(std::to_string(Form()->UserLangId), lang);
  // The listening drills admit only words with a voice: the voices are all downloaded first.
  ASSERT_TRUE(Pump([&] { return !Form()->ThreadVoiceMp3; }, 120000));
  ASSERT_EQ(Form()->VoiceState, 3);

  Frame6->CheckBoxOnlyError->SetChecked(true);
  Frame6->ZORVColorButtonNext->Click();
  EXPECT_FALSE(Frame6->Visible());
  EXPECT_TRUE(Frame6_1->Visible());
  EXPECT_EQ(Form()->PageCaption->Caption(), Translator->Translate("FRAME61#HEADER"));
  ASSERT_TRUE(Form()->PoolsReady);
  std::vector<int64_t> errors;
  Form()->QuestionTools[0]->ExportPool(4, errors);
  EXPECT_EQ(errors, std::vector<int64_t>{102});

  // English voices only, 250 ms between the words.
  TFrame6_1* page = Frame6_1;
  page->ZORVColorCheckSaySRC->SetChecked(false);
  page->ZORVComboBoxDT1->SetItemIndex(0);
  const std::filesystem::path out = tmp_.path() / "errors.mp3";
  page->TNTEditFileName->SetText(vcl::Utf8ToWide(out.string()));
  page->ZORVColorButtonExport->Click();
  EXPECT_EQ(CountShown('M', "MSG#MOBILE_EXPORTMP3"), 1);
  // Each word's English translation id is 30000 + its number in the demo data.
  const std::string quarter = page->Clip(3);
  EXPECT_EQ(testsupport::ReadFileBytes(out), StrippedVoice(30002) + quarter + StrippedVoice(30001) + quarter);

  page->ZORVColorButton2->Click();
  EXPECT_TRUE(Frame6->Visible());
  EXPECT_FALSE(Frame6_1->Visible());
  EXPECT_EQ(Form()->PageCaption->Caption(), Translator->Translate("FRAME6#HEADER"));
}

}  // namespace
