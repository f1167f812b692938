// The take-over page on the main window logged in as the demo learner against the reference
// service, whose demo data holds other learners' shared lessons (two behind the password "titok",
// lessons of learners of Hungarian, a lesson not shared): the book list, the filter and id
// searches, the ticks, the password dialog, the word viewer and the take-over with its failures.
// What the service holds is read from its database; refusals come from the fault switches.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "client/controls/FrameProgress.h"
#include "client/lessons/dialogs/Form_Password.h"
#include "client/lessons/dialogs/Form_ShowLesson.h"
#include "client/lessons/pages/Frame4.h"
#include "client/lessons/pages/Frame4_3.h"
#include "client/lessons/pages/LessonPagesContext.h"
#include "client/shell/SettingsPages.h"
#include "client/shell/support/WordPagesFixture.h"
#include "platform/vcl/TestHooks.h"

namespace {

namespace fs = std::filesystem;
namespace hooks = vcl::testhooks;
using Ids = std::vector<int64_t>;
using Names = std::vector<std::u16string>;

constexpr int64_t kLearnerLang = 2001;
constexpr int64_t kOtherLearnerLang = 2005;  // a learner of English whose lessons are shared
// The demo's shared lessons.
constexpr int64_t kEnglishFile1 = 5101, kEnglishFile2 = 5102, kTest = 5104, kHeadway1 = 5105, kHeadway2 = 5106;

// Test fixture that runs the base SetUp and LogInAndRecord, then wraps two hooks of the lesson
// pages context. ShowDialog lets a test answer each dialog from script_ and counts dialogs in
// dialogs_. ExecSQL records every statement in batches_.
class TakeOverTest : public shelltest::WordPagesTest {
 protected:
  void SetUp() override {
    shelltest::WordPagesTest::SetUp();
    LogInAndRecord();
    // The take-over page's dialogs answer from the test's script, ahead of the message windows.
    TLessonPagesContext& c = LessonPagesContext();
    auto show = c.ShowDialog;
    // Every dialog is counted by class name, answered or not, so a test can check how many
    // password dialogs a take-over opened.
    c.ShowDialog = [this, show](vcl::TCustomForm* form) {
      ++dialogs_[form->ClassName()];
      if (script_.empty()) return show(form);
      // The pending answers are cleared so the scripted answer is the only one this form can take.
      // Their count is saved and passed to QueueAnswers once the dialog has closed.
      const auto pending = static_cast<int>(hooks::PendingModalAnswers());
      hooks::ClearModalAnswers();
      hooks::QueueModalAnswer(script_.front(), form->ClassName());
      // Answers are used front to back, one per dialog, so an empty script_ after a run shows that
      // each scripted dialog appeared.
      script_.erase(script_.begin());
      const int result = show(form);
      QueueAnswers(pending);
      return result;
    };
    auto exec = c.ExecSQL;
    c.ExecSQL = [this, exec](const AnsiString& statement) {
      // The statement is recorded before it runs, so a refused batch counts too.
      batches_.push_back(statement);
      return exec(statement);
    };
  }

  void OpenPage() {
    // Leaves the current page, then goes through the fourth main button, the third radio option
    // and Next. It ends on the take-over page. An ASSERT here ends only this helper, not the
    // calling test.
    ASSERT_TRUE(Form()->LeaveCurrentFrame());
    Form()->ZORVButtons[3]->Click();
    Frame4->ZORVColorRadio3->SetChecked(true);
    Frame4->ZORVColorButtonNext->Click();
    ASSERT_TRUE(Frame4_3->Visible());
  }

  Names ResultNames() const {
    Names names;
    // Only the first ResultCount entries of LessonNames are read, in grid order.
    for (int32_t i = 0; i < Frame4_3->ResultCount; ++i) names.push_back(Frame4_3->LessonNames[static_cast<size_t>(i)]);
    return names;
  }
  std::set<int> Ticked() const {
    std::set<int> rows;
    // Row 0 is scanned too, so a tick on the header row would also show up in the set.
    for (int r = 0; r < Frame4_3->ZORVGrid1->RowCount(); ++r)
      if (Frame4_3->ZORVGrid1->TestChecked(r)) rows.insert(r);
    return rows;
  }
  void ClickTickCell(int row) {
    const vcl::TRect cell = Frame4_3->ZORVGrid1->CellRect(0, row);
    // A real mouse click at the centre of column 0 lets the grid's own handling decide the tick.
    // Empty rows refuse it.
    hooks::MouseClick(Frame4_3->ZORVGrid1, (cell.Left + cell.Right) / 2, (cell.Top + cell.Bottom) / 2);
  }

  // The learner's lessons on the service that were taken over from a source lesson.
  std::vector<std::vector<std::string>> TakenOver(int64_t source) {
    // Columns come in the order id, sharing, password, selected, name, book, school, course,
    // teacher. The tests index rows by these positions, for example row[0] is the copy's id and
    // row[6] its school.
    return ServiceRows(
        "SELECT id,sharing,password,selected,name,training_book,training_school,training_course,training_teacher "
        "FROM lecke WHERE id_users_lang=" +
        std::to_string(kLearnerLang) + " and id_parent=" + std::to_string(source));
  }
  Ids ServiceItems(const std::string& lessonId) {
    Ids items;
    // The lesson id stays a string because it is spliced into the SQL text. The ids are sorted so
    // that comparisons do not depend on the service's row order.
    for (const auto& row : ServiceRows("SELECT id_forditas FROM lecke_forditas WHERE id_lecke=" + lessonId))
      items.push_back(std::stoll(row.at(0)));
    std::sort(items.begin(), items.end());
    return items;
  }
  // The lesson files' folder, taken as the parent folder of the file name the store gives lesson
  // 1.
  fs::path LessonFolder() { return fs::path(vcl::WideToUtf8(Lessons().LessonFileName(1))).parent_path(); }
  // A map from file to contents, compared before and after a failed take-over to show that nothing
  // in the folder was written.
  std::map<std::string, std::string> FolderBytes() { return testsupport::FolderFileBytes(LessonFolder()); }
  void TakeOverIds(const std::string& ids) {
    // The id search ticks every row it lists. Calling the click handler directly, rather than
    // clicking the button, asks no question first (see the id-search test).
    Frame4_3->SearchLessonsById(ids);
    Frame4_3->ZORVColorButtonImportClick(nullptr);
  }

  // An answer of the password dialog: types the text and clicks "Rendben".
  static hooks::ModalAnswer Type(const std::u16string& text) {
    // The text is captured by value, so the answer can outlive the caller's string.
    return [text](vcl::TCustomForm& f) {
      auto& d = dynamic_cast<TForm_Password&>(f);
      d.TNTEditPassword->SetText(text);
      d.ZORVColorButtonLogin->Click();
    };
  }

  // Each entry is taken by the next dialog that passes through ShowDialog. While it is empty,
  // dialogs are shown with no scripted answer.
  std::vector<hooks::ModalAnswer> script_;
  std::map<AnsiString, int> dialogs_;
  std::vector<AnsiString> batches_;
};

// ---- Searching ----

TEST_F(TakeOverTest, TheBookListHoldsBooksOfAtLeastThreeSharedLessonsOfTheLearnedLanguage) {
  // The page is opened before the inserts, so Init below has to reload the book list for them to
  // count.
  OpenPage();
  // "Headway" names two lessons, "Magyar Nyelvkönyv" three of learners of Hungarian; a lesson that
  // is not shared does not count.
  ASSERT_TRUE(Service()
                  .Execute("maribunda", "ExecSQL",
                           "INSERT INTO lecke (id,id_users_lang,sortnumber,name,sharing,training_book) VALUES (9101," +
                               std::to_string(kOtherLearnerLang) + ",9,'Abc',1,'Az ABC')\r\n"
                               "INSERT INTO lecke (id,id_users_lang,sortnumber,name,sharing,training_book) VALUES (9102," +
                               std::to_string(kOtherLearnerLang) + ",9,'Abc 2',1,'Az ABC')\r\n"
                               "INSERT INTO lecke (id,id_users_lang,sortnumber,name,sharing,training_book) VALUES (9103,2002,9,"
                               "'Abc 3',1,'Az ABC')")
                  .ok);
  // 9101 and 9102 belong to kOtherLearnerLang and 9103 to users-lang 2002. Together they give "Az
  // ABC" three shared lessons, so it is listed.
  Frame4_3->Init();
  vcl::TWideStrings* books = Frame4_3->ZORVComboBoxBook->GetItems();
  Names listed;
  for (int i = 0; i < books->Count(); ++i) listed.push_back(books->Get(i));
  EXPECT_EQ(listed, (Names{u"Az ABC", u"English File"}));
}

TEST_F(TakeOverTest, TheFilterSearchFindsSharedLessonsOfTheLearnedLanguageInOrder) {
  // Inserted before the page opens. Each case calls Init anyway, so the results come from a fresh
  // search.
  ASSERT_TRUE(Service()
                  .Execute("maribunda", "ExecSQL",
                           "INSERT INTO lecke (id,id_users_lang,sortnumber,name,sharing,training_school,training_course,"
                           "training_teacher) VALUES (9201," +
                               std::to_string(kOtherLearnerLang) +
                               ",5,'Iskolai lecke',1,'Petőfi Gimnázium','Haladó','Kiss Éva')")
                  .ok);
  OpenPage();
  struct Case {
    const char* name;
    std::vector<std::pair<vcl::TWinControl*, std::u16string>> filters;  // the book combo is a TWinControl too
    bool withoutPasswordOnly;
    Names expected;
  };
  // The matching these cases show: a substring anywhere ("1" finds "100% angol"), letter case
  // ignored ("headway"), "%" matching any run of characters and "_" exactly one, and several
  // filters combined. Lessons with a password appear only when withoutPasswordOnly is false:
  // "Dolgozat" and "Headway 2".
  const Case cases[] = {
      {"user name", {{Frame4_3->TNTEditUserName, u"tanar"}}, true, {u"English File 1", u"English File 2", u"English File 3"}},
      {"user name, passwords too",
       {{Frame4_3->TNTEditUserName, u"tanar"}},
       false,
       {u"English File 1", u"English File 2", u"English File 3", u"Dolgozat"}},
      {"lesson name across users", {{Frame4_3->TNTEditLessonName, u"1"}}, true,
       {u"English File 1", u"Headway 1", u"100% angol"}},
      {"lesson name, passwords too", {{Frame4_3->TNTEditLessonName, u"headway"}}, false, {u"Headway 1", u"Headway 2"}},
      {"book", {{Frame4_3->ZORVComboBoxBook, u"Headway"}}, true, {u"Headway 1"}},
      {"book and lesson name", {{Frame4_3->ZORVComboBoxBook, u"English"}, {Frame4_3->TNTEditLessonName, u"2"}}, true,
       {u"English File 2"}},
      {"school", {{Frame4_3->TNTEditSchool, u"Petőfi"}}, true, {u"Iskolai lecke"}},
      {"course and teacher", {{Frame4_3->TNTEditCourse, u"Hal"}, {Frame4_3->TNTEditTeacher, u"Kiss"}}, true,
       {u"Iskolai lecke"}},
      {"teacher of no lesson", {{Frame4_3->TNTEditTeacher, u"Nagy"}}, true, {}},
      {"percent acts as a wildcard", {{Frame4_3->TNTEditLessonName, u"English%3"}}, true, {u"English File 3"}},
      {"a literal percent matches itself too", {{Frame4_3->TNTEditLessonName, u"100%"}}, true, {u"100% angol"}},
      {"underscore acts as one character", {{Frame4_3->TNTEditLessonName, u"Headway_1"}}, true, {u"Headway 1"}},
      {"a lesson of learners of Hungarian", {{Frame4_3->TNTEditLessonName, u"Magyar"}}, false, {}},
      {"a lesson not shared", {{Frame4_3->TNTEditLessonName, u"Vázlat"}}, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Init clears the previous case's filters and results, so cases do not leak into each other.
    Frame4_3->Init();
    Frame4_3->CheckBoxNoPassWord->SetChecked(c.withoutPasswordOnly);
    for (const auto& [control, text] : c.filters) control->SetText(text);
    // Clear is enabled as soon as any filter holds text.
    EXPECT_TRUE(Frame4_3->ZORVColorButtonClear->Enabled());
    Frame4_3->ZORVColorButtonSearch->Click();
    EXPECT_EQ(ResultNames(), c.expected);
    for (int32_t r = 1; r <= Frame4_3->ResultCount; ++r) {
      // Grid row r shows result r-1, because row 0 is the header. Column 2 holds the lesson name.
      EXPECT_EQ(Frame4_3->ZORVGrid1->Cells(2, r), c.expected[static_cast<size_t>(r - 1)]);
      // With the checkbox set, no listed lesson may carry the password flag.
      EXPECT_FALSE(Frame4_3->HasPassword[static_cast<size_t>(r - 1)] && c.withoutPasswordOnly);
    }
  }
  // The search asks the server whether a lesson has a password; the flag follows it.
  Frame4_3->Init();
  Frame4_3->CheckBoxNoPassWord->SetChecked(false);
  Frame4_3->TNTEditLessonName->SetText(u"Headway");
  Frame4_3->ZORVColorButtonSearch->Click();
  // "Headway 1" comes first without a password and "Headway 2" second with one. So the flags are
  // false at index 0 and true at index 1.
  ASSERT_EQ(Frame4_3->ResultCount, 2);
  EXPECT_FALSE(Frame4_3->HasPassword[0]);
  EXPECT_TRUE(Frame4_3->HasPassword[1]);
}

TEST_F(TakeOverTest, ASearchKeepsAtMostAHundredRows) {
  std::string sql;
  // 120 shared lessons with sort numbers 0 to 119 and names "Sok 0" to "Sok 119", sent as one
  // batch of statements separated by CR LF.
  for (int n = 0; n < 120; ++n)
    sql += "INSERT INTO lecke (id,id_users_lang,sortnumber,name,sharing) VALUES (" + std::to_string(9300 + n) + "," +
           std::to_string(kOtherLearnerLang) + "," + std::to_string(n) + ",'Sok " + std::to_string(n) + "',1)\r\n";
  ASSERT_TRUE(Service().Execute("maribunda", "ExecSQL", sql).ok);
  OpenPage();
  Frame4_3->TNTEditLessonName->SetText(u"Sok");
  Frame4_3->ZORVColorButtonSearch->Click();
  ASSERT_EQ(Frame4_3->ResultCount, TFrame4_3::kMaxResults);
  // One grid row per result plus the header row.
  EXPECT_EQ(Frame4_3->ZORVGrid1->RowCount(), TFrame4_3::kMaxResults + 1);
  EXPECT_EQ(Frame4_3->TntScrollBar->Max(), TFrame4_3::kMaxResults);
  // By sort number: the first hundred.
  EXPECT_EQ(Frame4_3->LessonNames[99], u"Sok 99");
}

TEST_F(TakeOverTest, AllFiltersEmptySendNothingAndKeepTheGrid) {
  OpenPage();
  // This first search fills the grid, so the empty search below can be shown to leave it as it
  // was.
  Frame4_3->TNTEditUserName->SetText(u"tanar");
  Frame4_3->ZORVColorButtonSearch->Click();
  const Names before = ResultNames();
  ASSERT_FALSE(before.empty());
  Frame4_3->TNTEditUserName->SetText(u"");
  EXPECT_FALSE(Frame4_3->ZORVColorButtonClear->Enabled());
  // Both states of the password checkbox are tried: neither counts as a filter, and neither sends
  // a statement.
  for (bool withoutPasswordOnly : {true, false}) {
    Frame4_3->CheckBoxNoPassWord->SetChecked(withoutPasswordOnly);
    Service().ClearStatements();
    Frame4_3->ZORVColorButtonSearch->Click();
    EXPECT_TRUE(Service().Statements().empty());
    EXPECT_EQ(ResultNames(), before);
  }
}

TEST_F(TakeOverTest, ASearchTicksNothingAndEmptyRowsTakeNoTick) {
  OpenPage();
  // Pressed before the search, so a search that started from ticked rows would show here.
  Frame4_3->ButtonSelectionONOFF->Click();  // would tick every row of the last result
  Frame4_3->TNTEditUserName->SetText(u"a");
  Frame4_3->ZORVColorButtonSearch->Click();
  // The search for "a" finds five lessons. The grid still holds twelve data rows plus the header,
  // and rows 6 to 12 stay empty.
  ASSERT_EQ(Frame4_3->ResultCount, 5);
  EXPECT_EQ(Frame4_3->ZORVGrid1->RowCount(), 13);
  EXPECT_TRUE(Ticked().empty());
  EXPECT_FALSE(Frame4_3->ZORVColorButtonImport->Enabled());
  for (int r = 6; r <= 12; ++r) EXPECT_TRUE(Frame4_3->ZORVGrid1->Cells(2, r).empty()) << r;

  // Row 8 is empty, so the click leaves nothing ticked and Import stays disabled.
  ClickTickCell(8);
  EXPECT_TRUE(Ticked().empty());
  EXPECT_FALSE(Frame4_3->ZORVColorButtonImport->Enabled());
  ClickTickCell(2);
  EXPECT_EQ(Ticked(), (std::set<int>{2}));
  EXPECT_TRUE(Frame4_3->ZORVColorButtonImport->Enabled());
  // The details follow the current row.
  Frame4_3->ZORVGrid1->SetRow(4);
  // Row 4 shows result index 3, and the scrollbar follows the row number itself.
  EXPECT_EQ(Frame4_3->TntLabelSavedBook->Caption(), Frame4_3->Books[3]);
  EXPECT_EQ(Frame4_3->TntScrollBar->Position(), 4);

  // The take-over steps the progress over all twelve rows, the empty ones included.
  std::vector<int> percents;
  auto open = LessonPagesContext().OpenSQL;
  // Each query the take-over sends records the progress percent at that moment. The first one
  // tells which step the run had reached.
  LessonPagesContext().OpenSQL = [&](const AnsiString& statement, vcl::TStrings& rows) {
    percents.push_back(FrameProgress->Percent());
    return open(statement, rows);
  };
  auto message = LessonPagesContext().Message;
  int endPercent = -1;
  // endPercent is overwritten by every message, so it ends as the percent at the last one.
  LessonPagesContext().Message = [&](const AnsiString& key) {
    endPercent = FrameProgress->Percent();
    message(key);
  };
  Frame4_3->ZORVColorButtonImport->Click();
  EXPECT_EQ(CountShown('Q', "QST#LESSONLOAD"), 1);
  ASSERT_FALSE(percents.empty());
  // Only row 2 is ticked. Its query runs at step 2 of the twelve rows: 2 * 100 / 12 = 16 with
  // integer division.
  EXPECT_EQ(percents.front(), 2 * 100 / 12);
  EXPECT_EQ(endPercent, 100);
  EXPECT_EQ(CountShown('M', "MSG#LESSONLOAD_END"), 1);
  EXPECT_TRUE(Frame4->Visible());
  // Row 2 holds result index 1, so its lesson now has exactly one copy.
  EXPECT_EQ(TakenOver(Frame4_3->LessonIds[1]).size(), 1u);
}

TEST_F(TakeOverTest, TheIdSearchTicksEveryRowAndATakeOverWithoutSenderAsksNothing) {
  OpenPage();
  Frame4_3->SearchLessonsById(std::to_string(kEnglishFile1) + "," + std::to_string(kEnglishFile2));
  EXPECT_EQ(Frame4_3->ResultCount, 2);
  // Every listed row is ticked (rows 1 and 2), and the ticks alone enable Import.
  EXPECT_EQ(Ticked(), (std::set<int>{1, 2}));
  EXPECT_TRUE(Frame4_3->ZORVColorButtonImport->Enabled());
  // Anything but an id list goes nowhere.
  Service().ClearStatements();
  // Text that is not a plain comma-separated id list sends no statement and leaves zero results.
  Frame4_3->SearchLessonsById("5101) or (1=1");
  EXPECT_TRUE(Service().Statements().empty());
  EXPECT_EQ(Frame4_3->ResultCount, 0);

  Frame4_3->SearchLessonsById(std::to_string(kEnglishFile1) + "," + std::to_string(kEnglishFile2));
  const size_t questions = shown_.size();
  // The handler is called directly, the way the server command runs it, so no question is asked.
  // The only new entry in shown_ is the closing message.
  Frame4_3->ZORVColorButtonImportClick(nullptr);
  EXPECT_EQ(CountShown('Q', "QST#LESSONLOAD"), 0);
  EXPECT_GT(shown_.size(), questions);  // only the closing message
  EXPECT_EQ(CountShown('M', "MSG#LESSONLOAD_END"), 1);
  EXPECT_EQ(TakenOver(kEnglishFile1).size(), 1u);
  EXPECT_EQ(TakenOver(kEnglishFile2).size(), 1u);
}

// ---- Taking over ----

TEST_F(TakeOverTest, ATakenOverLessonIsTheLearnersOwnCopy) {
  OpenPage();
  TakeOverIds(std::to_string(kEnglishFile1));
  const auto rows = TakenOver(kEnglishFile1);
  ASSERT_EQ(rows.size(), 1u);
  const auto& row = rows[0];
  // Expected row: the copy's own id, not shared, no password, not selected, the source's name and
  // book. School, course and teacher come from the learner's saved values shown on Frame82, not
  // from the source lesson.
  const std::vector<std::string> expected{row[0], "0", "", "0", "English File 1", "English File",
                                          vcl::WideToUtf8(Frame82->TntLabelSavedSchool->Caption()),
                                          vcl::WideToUtf8(Frame82->TntLabelSavedCourse->Caption()),
                                          vcl::WideToUtf8(Frame82->TntLabelSavedTeacher->Caption())};
  EXPECT_EQ(row, expected);
  // Guards against both sides being empty strings, which would make the school comparison prove
  // nothing.
  EXPECT_FALSE(expected[6].empty());

  TLesson lesson;
  ASSERT_TRUE(Lessons().FindLesson(lesson, std::stoll(row[0])));
  EXPECT_EQ(lesson.ParentId, kEnglishFile1);
  EXPECT_EQ(lesson.Sharing, 0);
  EXPECT_TRUE(lesson.Password.empty());
  EXPECT_EQ(lesson.Selected, 0);
  EXPECT_EQ(lesson.Name, u"English File 1");
  EXPECT_EQ(lesson.TrainingBook, u"English File");
  EXPECT_EQ(lesson.TrainingTeacher, Frame82->TntLabelSavedTeacher->Caption());

  // Items: every translation of the source's words in both languages, the same on both sides.
  Ids expectedItems;
  // Every translation, in any language, of each word that has an English translation among the
  // source lesson's items. DISTINCT drops duplicates when several items share a word.
  for (const auto& r : ServiceRows("SELECT DISTINCT f2.id FROM lecke_forditas lf, forditas f1, forditas f2 WHERE "
                                   "lf.id_lecke=" +
                                   std::to_string(kEnglishFile1) +
                                   " and f1.id=lf.id_forditas and f1.lang='eng' and f2.id_szo=f1.id_szo"))
    expectedItems.push_back(std::stoll(r.at(0)));
  std::sort(expectedItems.begin(), expectedItems.end());
  ASSERT_FALSE(expectedItems.empty());
  EXPECT_EQ(ServiceItems(row[0]), expectedItems);
  Ids local;
  // 100000 is passed as the read limit and is far above this lesson's item count.
  ASSERT_TRUE(Lessons().ReadItems(local, std::stoll(row[0]), 100000));
  std::sort(local.begin(), local.end());
  EXPECT_EQ(local, expectedItems);
}

TEST_F(TakeOverTest, PasswordsAreAskedOnceAndCheckedOnTheServer) {
  OpenPage();
  struct Case {
    const char* name;
    Ids lessons;
    std::vector<hooks::ModalAnswer> answers;
    std::set<int64_t> takenOver;
    int passwordErrors;
    int dialogs;
  };
  std::u16string keptText;
  // Case 1: both lessons share "titok", so one dialog serves both. Case 2: the wrong password
  // gives one error, and the second dialog still holds the typed "rossz". Case 3: Rendben on an
  // empty field keeps the dialog open, and Exit skips only kTest.
  const Case cases[] = {
      {"two lessons of one password", {kTest, kHeadway2}, {Type(u"titok")}, {kTest, kHeadway2}, 0, 1},
      {"a wrong password, then the right one",
       {kTest},
       {Type(u"rossz"),
        [&keptText](vcl::TCustomForm& f) {
          auto& d = dynamic_cast<TForm_Password&>(f);
          keptText = d.TNTEditPassword->Text();
          d.TNTEditPassword->SetText(u"titok");
          d.ZORVColorButtonLogin->Click();
        }},
       {kTest},
       1,
       2},
      {"an empty field stays open; skip leaves only that lesson",
       {kTest, kEnglishFile2},
       {[](vcl::TCustomForm& f) {
         auto& d = dynamic_cast<TForm_Password&>(f);
         d.ZORVColorButtonLogin->Click();
         EXPECT_EQ(d.ModalResult(), vcl::mrNone);
         d.ZORVColorButtonExit->Click();
       }},
       {kEnglishFile2},
       0,
       1},
  };
  // CountShown counts over the whole test, so the expected error total is added up across cases.
  int passwordErrors = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::map<int64_t, size_t> before;
    // The copy count before each case is noted because earlier cases already took some of these
    // lessons over.
    for (int64_t id : c.lessons) before[id] = TakenOver(id).size();
    dialogs_.clear();
    script_ = c.answers;
    std::string ids;
    for (int64_t id : c.lessons) ids += (ids.empty() ? "" : ",") + std::to_string(id);
    TakeOverIds(ids);
    // Each scripted answer was used, so each expected dialog appeared.
    EXPECT_TRUE(script_.empty());
    EXPECT_EQ(dialogs_["TForm_Password"], c.dialogs);
    passwordErrors += c.passwordErrors;
    EXPECT_EQ(CountShown('E', "ERR#LESSONLOAD_PASSWORD"), passwordErrors);
    for (int64_t id : c.lessons) EXPECT_EQ(TakenOver(id).size(), before[id] + c.takenOver.count(id)) << id;
  }
  EXPECT_EQ(keptText, u"rossz");
}

TEST_F(TakeOverTest, NoReplyCarriesAStoredPassword) {
  OpenPage();
  // Lessons with a password are listed too, so the search replies cover kTest.
  Frame4_3->CheckBoxNoPassWord->SetChecked(false);
  Frame4_3->TNTEditUserName->SetText(u"a");
  Service().ClearStatements();
  Frame4_3->ZORVColorButtonSearch->Click();
  ASSERT_GT(Frame4_3->ResultCount, 0);
  script_ = {Type(u"titok")};
  TakeOverIds(std::to_string(kTest));
  ASSERT_EQ(TakenOver(kTest).size(), 1u);
  // Every question the client asked, asked again: no answer holds the password.
  int asked = 0;
  // Each OpenSQL statement the client sent during the search and the take-over is run again
  // directly, and its reply body is searched for the password text.
  for (const auto& s : Service().Statements()) {
    if (s.cmd != "OpenSQL") continue;
    ++asked;
    const auto outcome = Service().Execute("maribunda", "OpenSQL", s.text);
    EXPECT_EQ(outcome.body.find("titok"), std::string::npos) << s.text;
  }
  // More than three queries, so the check covered the search and the take-over queries, not just
  // one reply.
  EXPECT_GT(asked, 3);
}

TEST_F(TakeOverTest, EachFailureEndsOnlyItsLesson) {
  OpenPage();
  struct Case {
    const char* name;
    std::function<void()> prepare;
    const char* error;  // null: the store's own message
    bool batchSent;
    bool continues;
  };
  // A local lesson with the id the service would give next: the store refuses to create it.
  auto occupyNextId = [this] {
    const auto rows = ServiceRows("SELECT max(id) FROM lecke WHERE id_users_lang=" + std::to_string(kLearnerLang));
    ASSERT_TRUE(Lessons().CreateLesson(99, u"Helyben", std::stoll(rows.at(0).at(0)) + 1, 0, 0, u"", 0, u"", u"", u"", u""));
  };
  // Adds one fault that acts on any statement whose text contains the given part.
  auto fault = [this](testbed::FaultKind kind, const char* statement) {
    testbed::Fault f;
    f.kind = kind;
    f.statementContains = statement;
    Service().AddFault(f);
  };
  // Each case names its failure, the error key it expects, whether the item batch reaches ExecSQL,
  // and whether a second two-lesson run follows.
  const Case cases[] = {
      {"the id query fails", [&] { fault(testbed::FaultKind::FailureAnswer, "max(id)"); }, "ERR#LESSON_CREATE", false,
       true},
      {"the item query fails", [&] { fault(testbed::FaultKind::FailureAnswer, "SELECT DISTINCT f2.id"); },
       "ERR#LESSONLOAD_DOWNLOAD", false, true},
      {"the batch is refused", [&] { fault(testbed::FaultKind::FailureAnswer, "INSERT INTO lecke_forditas"); },
       "ERR#LESSONLOAD_DOWNLOAD", true, true},
      // Last: the local lesson stays, and the next lesson would take the same id.
      {"the store refuses the lesson", occupyNextId, nullptr, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The fault or the occupying lesson is set up before the snapshot, so the local lesson made by
    // occupyNextId is part of the baseline.
    c.prepare();
    const auto folder = FolderBytes();
    // With no error key the store's own message is not counted.
    const int errors = c.error ? CountShown('E', c.error) : 0;
    const int ends = CountShown('M', "MSG#LESSONLOAD_END");
    const size_t takenBefore = TakenOver(kEnglishFile1).size();
    batches_.clear();
    TakeOverIds(std::to_string(kEnglishFile1));
    if (c.error) {
      EXPECT_EQ(CountShown('E', c.error), errors + 1);
    }
    // Only the refused-batch case sends its batch. The earlier failures stop before any ExecSQL.
    EXPECT_EQ(batches_.size(), c.batchSent ? 1u : 0u);
    EXPECT_EQ(FolderBytes(), folder);
    // No backup file may be left in the lesson folder after a failure.
    EXPECT_FALSE(fs::exists(LessonFolder() / "backup.~ok"));
    // Even when the store refuses, the service holds no new copy of the lesson.
    EXPECT_EQ(TakenOver(kEnglishFile1).size(), takenBefore);
    EXPECT_EQ(CountShown('M', "MSG#LESSONLOAD_END"), ends + 1);
    // Faults are cleared before the second run, then set again by prepare, so each run meets the
    // same single failure.
    Service().ClearFaults();
    if (!c.continues) continue;
    // The same failure on the first of two ticked lessons: the second is taken over.
    c.prepare();
    const size_t headwayBefore = TakenOver(kHeadway1).size();
    // kEnglishFile1 is listed first, so its failure comes before kHeadway1 is taken over.
    TakeOverIds(std::to_string(kEnglishFile1) + "," + std::to_string(kHeadway1));
    EXPECT_EQ(TakenOver(kEnglishFile1).size(), takenBefore);
    EXPECT_EQ(TakenOver(kHeadway1).size(), headwayBefore + 1);
    Service().ClearFaults();
  }
}

// A server command may list other lessons while the take-over waits in its question or in a
// password dialog: the lessons taken over are those ticked when it began, and a list that changed
// under it ends the run. The lesson whose password was typed is the one the dialog named.
TEST_F(TakeOverTest, TheTakeOverTakesTheLessonsTickedWhenItBegan) {
  struct Case {
    const char* name;
    Ids listed;      // listed in this order and ticked, then taken over
    bool asked;      // by the button, which asks first; else as the server command, which does not
    bool password;   // the list changes in the first lesson's password dialog, else in the question
    int64_t other;   // what the server command lists
    Ids takenOver;
  };
  // Case 1: the button asks its question, and another list during it ends the run with nothing
  // taken. Case 2: the handler asks nothing. The list changes in kTest's password dialog, kTest is
  // still taken over with the typed password, and kHeadway1 is not.
  const Case cases[] = {
      {"another list during the question", {kEnglishFile1}, true, false, kEnglishFile2, {}},
      {"another list during the first lesson's password dialog", {kTest, kHeadway1}, false, true, kEnglishFile1,
       {kTest}},
  };
  // A password dialog the script does not answer is left.
  answerForm_ = [](vcl::TCustomForm& f) {
    auto* d = dynamic_cast<TForm_Password*>(&f);
    if (d) d->ZORVColorButtonExit->Click();
    return d != nullptr;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OpenPage();
    std::map<int64_t, size_t> before;
    // Counts of all four lessons either case can touch, so a copy of the lesson listed later shows
    // up as a failure.
    for (int64_t id : {kTest, kEnglishFile1, kEnglishFile2, kHeadway1}) before[id] = TakenOver(id).size();
    std::string ids;
    for (int64_t id : c.listed) ids += (ids.empty() ? "" : ",") + std::to_string(id);
    Frame4_3->SearchLessonsById(ids);
    // The listing order is checked first, because the case relies on which lesson's password
    // dialog comes first.
    ASSERT_EQ(Ids(Frame4_3->LessonIds.begin(), Frame4_3->LessonIds.begin() + Frame4_3->ResultCount), c.listed);
    script_ = c.password ? std::vector<hooks::ModalAnswer>{Type(u"titok")} : std::vector<hooks::ModalAnswer>{};
    int meddled = 0;
    {
      // "getlesson" lists its lesson, ticked.
      hooks::ScopedMeddler meddler([&](const char* where) {
        // The list is replaced only once, at the first modal stop. In the password case it waits
        // until the password dialog is visible, so the question window does not trigger it.
        if (std::string(where) != "modal" || meddled > 0) return;
        if (c.password && !Form_Password->Visible()) return;
        ++meddled;
        Frame4_3->SearchLessonsById(std::to_string(c.other));
      });
      if (c.asked)
        Frame4_3->ZORVColorButtonImport->Click();
      else
        Frame4_3->ZORVColorButtonImportClick(nullptr);
    }
    EXPECT_EQ(meddled, 1);
    EXPECT_TRUE(script_.empty());
    // No password error, so "titok" was checked against kTest, the lesson the dialog named, and
    // not against the newly listed one.
    EXPECT_EQ(CountShown('E', "ERR#LESSONLOAD_PASSWORD"), 0);
    for (const auto& [id, count] : before)
      EXPECT_EQ(TakenOver(id).size(), count + std::count(c.takenOver.begin(), c.takenOver.end(), id)) << id;
  }
}

// The gateway sends the batch again when its reply was cut after the statements ran (once, or on
// every try until it gives up): the copy is stored once with its words, and only a take-over that
// never got a reply is reported as failed.
TEST_F(TakeOverTest, ATakeOverSentAgainAfterACutReplyStoresOneCopy) {
  OpenPage();
  Ids expected;
  for (const auto& r : ServiceRows("SELECT DISTINCT f2.id FROM lecke_forditas lf, forditas f1, forditas f2 WHERE "
                                   "lf.id_lecke=" + std::to_string(kEnglishFile1) +
                                   " and f1.id=lf.id_forditas and f1.lang='eng' and f2.id_szo=f1.id_szo"))
    expected.push_back(std::stoll(r.at(0)));
  std::sort(expected.begin(), expected.end());
  ASSERT_FALSE(expected.empty());
  // One cut, where the retry gets a reply, and a hundred cuts, where every try is cut until the
  // gateway gives up.
  for (const int cuts : {1, 100}) {
    SCOPED_TRACE(cuts);
    const size_t before = TakenOver(kEnglishFile1).size();
    const int errors = CountShown('E', "ERR#LESSONLOAD_DOWNLOAD");
    testbed::Fault cut;
    cut.kind = testbed::FaultKind::CloseMidReply;
    cut.count = cuts;
    cut.statementContains = "INSERT INTO lecke_forditas";
    Service().AddFault(cut);
    Service().ClearStatements();
    // The clock runs only during the take-over, so the gateway's waits between retries elapse.
    HoldClock(false);  // the gateway's retry waits run out
    TakeOverIds(std::to_string(kEnglishFile1));
    HoldClock(true);
    Service().ClearFaults();
    std::set<uint64_t> runs;
    for (const auto& s : Service().Statements())
      if (s.committed && s.text.find("INSERT INTO lecke_forditas") != std::string::npos) runs.insert(s.request);
    EXPECT_GE(runs.size(), 2u) << "the batch was not sent again";
    const auto rows = TakenOver(kEnglishFile1);
    // Exactly one new copy on the service, even though the batch committed more than once.
    ASSERT_EQ(rows.size(), before + 1);
    std::string id = rows[0][0];
    for (const auto& r : rows)
      if (std::stoll(r[0]) > std::stoll(id)) id = r[0];  // the newest copy
    EXPECT_EQ(ServiceItems(id), expected);
    TLesson lesson;
    // After one cut the retry's reply arrives: no error, and the local copy holds every item.
    // After a hundred cuts no reply arrives: one error, and no local copy, although the service
    // keeps its copy.
    if (cuts == 1) {
      EXPECT_EQ(CountShown('E', "ERR#LESSONLOAD_DOWNLOAD"), errors);
      ASSERT_TRUE(Lessons().FindLesson(lesson, std::stoll(id)));
      Ids local;
      ASSERT_TRUE(Lessons().ReadItems(local, std::stoll(id), 100000));
      std::sort(local.begin(), local.end());
      EXPECT_EQ(local, expected);
    } else {
      EXPECT_EQ(CountShown('E', "ERR#LESSONLOAD_DOWNLOAD"), errors + 1);
      EXPECT_FALSE(Lessons().FindLesson(lesson, std::stoll(id)));
    }
  }
}

// A lesson of 2,001 words of the test's own, on the service and in the local dictionary: 4,002
// translation ids in both languages.
class LargeLessonTest : public TakeOverTest {
 protected:
  // Lesson id used only by this fixture.
  static constexpr int64_t kLarge = 9500;
  static constexpr int kWords = 2001;

  void AddLargeLesson() {
    std::string translations, items;
    for (int i = 0; i < kWords; ++i) {
      // Each word gets its English translation w.dst and its Hungarian w.src[0], both tied to the
      // word id w.id.
      const Word w = AddWord(u"nagy" + vcl::Utf8ToWide(std::to_string(i)), {u"big" + vcl::Utf8ToWide(std::to_string(i))});
      translations += std::string(translations.empty() ? "" : ",") + "(" + std::to_string(w.dst) + "," +
                      std::to_string(w.id) + ",'eng'),(" + std::to_string(w.src[0]) + "," + std::to_string(w.id) +
                      ",'hun')";
      // The lesson's items are only the English translations, 2001 rows. Taking it over would
      // expand them to all 4002 translations.
      items += std::string(items.empty() ? "" : ",") + "(" + std::to_string(kLarge) + "," + std::to_string(w.dst) + ")";
    }
    // The lesson, the translations and the items go in one ExecSQL call of three statements
    // separated by CR LF.
    ASSERT_TRUE(Service()
                    .Execute("maribunda", "ExecSQL",
                             "INSERT INTO lecke (id,id_users_lang,sortnumber,name,sharing) VALUES (" +
                                 std::to_string(kLarge) + "," + std::to_string(kOtherLearnerLang) +
                                 ",1,'Nagy lecke',1)\r\n"
                                 "INSERT INTO forditas (id,id_szo,lang) VALUES " +
                                 translations + "\r\nINSERT INTO lecke_forditas (id_lecke,id_forditas) VALUES " + items)
                    .ok);
  }
};

TEST_F(LargeLessonTest, TheViewerShowsAThousandRowsAndTheTakeOverRefusesTheLesson) {
  AddLargeLesson();
  OpenPage();
  Frame4_3->SearchLessonsById(std::to_string(kLarge) + "," + std::to_string(kEnglishFile2));
  ASSERT_EQ(Frame4_3->ResultCount, 2);
  Frame4_3->ZORVGrid1->SetRow(2);  // ordered by user name: "tanar" before "zavaro"
  ASSERT_EQ(Frame4_3->LessonIds[1], kLarge);
  bool chromeHidden = false;
  // While the viewer is open, the page header, caption and panel must all be hidden. The viewer is
  // captured to an image and then cancelled.
  script_ = {[&](vcl::TCustomForm& f) {
    chromeHidden = !Form()->PageHeader->Visible() && !Form()->PageCaption->Visible() && !Form()->PagePanel->Visible();
    Grab(&f, "lesson-viewer.png");
    dynamic_cast<TForm_ShowLesson&>(f).ZORVColorButtonCancel->Click();
  }};
  Frame4_3->ZORVGrid1DblClick(Frame4_3->ZORVGrid1);
  EXPECT_TRUE(script_.empty());
  EXPECT_TRUE(chromeHidden);
  // The panel is visible again once the viewer has closed.
  EXPECT_TRUE(Form()->PagePanel->Visible());
  // The 2001 words are cut to kMaxRows rows, and the grid holds those plus the header row.
  EXPECT_EQ(Form_ShowLesson->RowCount, TForm_ShowLesson::kMaxRows);
  EXPECT_EQ(Form_ShowLesson->ZORVGrid1->RowCount(), TForm_ShowLesson::kMaxRows + 1);
  EXPECT_EQ(Form_ShowLesson->ZORVGrid1->Cells(0, 1), Form_ShowLesson->Rows[0].DstMarked);
  EXPECT_EQ(Form_ShowLesson->ZORVSimpleLabelLessonName->Caption(), u"Nagy lecke");

  // The large lesson fails the item-number check. The other ticked lesson is still taken over.
  Frame4_3->ZORVColorButtonImportClick(nullptr);
  EXPECT_EQ(CountShown('E', "ERR#LESSONTOOLS_ITEMNUMBER"), 1);
  EXPECT_TRUE(TakenOver(kLarge).empty());
  EXPECT_EQ(TakenOver(kEnglishFile2).size(), 1u);
}

TEST_F(TakeOverTest, ScreenshotOfThePasswordDialogOverTheResults) {
  OpenPage();
  Frame4_3->CheckBoxNoPassWord->SetChecked(false);
  Frame4_3->TNTEditUserName->SetText(u"a");
  Frame4_3->ZORVColorButtonSearch->Click();
  // Row 4 is ticked so that the captured page shows a tick.
  ClickTickCell(4);
  const fs::path dir(ZORV_TEST_ARTIFACTS);
  fs::create_directories(dir);
  ASSERT_TRUE(hooks::GrabToPng(Form(), (dir / "takeover-results.tmp.png").string()));
  vcl::TRect area;
  Form()->GetWorkAreaRect(area);
  script_ = {[&](vcl::TCustomForm& f) {
    // The dialog is centred in the work area. For example, with a work area from 0 to 1080 and a
    // dialog 200 high, Top = 0 + (1080 - 200) / 2 = 440.
    EXPECT_EQ(f.Top(), area.Top + (area.Bottom - area.Top - f.Height()) / 2);
    EXPECT_EQ(f.Left(), area.Left + (area.Right - area.Left - f.Width()) / 2);
    EXPECT_FALSE(Form()->PageInfoImage->Visible());
    ASSERT_TRUE(hooks::GrabToPng(&f, (dir / "takeover-dialog.tmp.png").string()));
    dynamic_cast<TForm_Password&>(f).ZORVColorButtonExit->Click();
  }};
  // The search for kTest replaces the results. The page image was captured before it.
  TakeOverIds(std::to_string(kTest));
  ASSERT_TRUE(script_.empty());
  // The dialog drawn where it stood over the page.
  QImage page((dir / "takeover-results.tmp.png").c_str());
  const QImage dialog((dir / "takeover-dialog.tmp.png").c_str());
  ASSERT_FALSE(page.isNull());
  ASSERT_FALSE(dialog.isNull());
  {
    QPainter p(&page);
    // The dialog's screen position is moved into the form image by subtracting the form's own Left
    // and Top.
    p.drawImage(area.Left - Form()->Left() + (area.Right - area.Left - dialog.width()) / 2,
                area.Top - Form()->Top() + (area.Bottom - area.Top - dialog.height()) / 2, dialog);
  }
  EXPECT_TRUE(page.save((dir / "takeover-password.png").c_str()));
  // Only the composed image stays in the artifacts folder.
  fs::remove(dir / "takeover-results.tmp.png");
  fs::remove(dir / "takeover-dialog.tmp.png");
}

}  // namespace
