// The composer's dictionary changes on the main window logged in as the demo learner against the
// reference service: a new word (ids, level letters, the service's rows, the dictionary files, the
// lesson list), the duplicate question, a common word's own synonyms, the learner's own word
// replaced or deleted in every lesson (also when the dictionary list changes while the dialog is
// up), and the failures, each of which gives the page frame back and leaves the lessons as they
// were. The dialogs are answered through the test hooks.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <set>
#include <string>
#include <vector>

#include "client/lessons/dialogs/Form_ModifySynonym.h"
#include "client/lessons/dialogs/Form_ModifyWord.h"
#include "client/lessons/dialogs/Form_NewWord.h"
#include "client/lessons/pages/Frame4.h"
#include "client/lessons/pages/Frame4_2.h"
#include "client/lessons/pages/LessonPagesContext.h"
#include "client/shell/support/WordPagesFixture.h"
#include "platform/vcl/TestHooks.h"

namespace {

namespace fs = std::filesystem;
using Ids = std::vector<int64_t>;
using Row = std::vector<std::string>;

// The user-language id the composer's own words are written under. The learner's own ids sit above
// kLearnerBase: 2001 << 32 = 8594229559296.
constexpr int32_t kComposerLearnerLang = 2001;
constexpr int64_t kLearnerBase = int64_t{kComposerLearnerLang} << 32;

class ComposerWordsTest : public shelltest::WordPagesTest {
 protected:
  // The word sound is replaced by a no-op, so the composer's selections play nothing during the
  // tests.
  void SetUp() override {
    WordPagesTest::SetUp();
    LogInAndRecord();
    LessonPagesContext().PlayWordSound = [](const int64_t*, int32_t, int64_t) {};
  }

  // Leaves the current page, presses the fourth page button, picks the second option on Frame4 and
  // goes on; the composer page must then be visible.
  void OpenComposer() {
    ASSERT_TRUE(Form()->LeaveCurrentFrame());
    Form()->ZORVButtons[3]->Click();
    Frame4->ZORVColorRadio2->SetChecked(true);
    Frame4->ZORVColorButtonNext->Click();
    ASSERT_TRUE(Frame4_2->Visible());
  }
  // Opens the composer on a given lesson by calling Init directly and showing the page, without
  // going through Frame4. Frame4 is therefore hidden by hand.
  void OpenLesson(int64_t lessonId) {
    ASSERT_TRUE(Form()->LeaveCurrentFrame());
    Form()->ZORVButtons[3]->Click();
    ASSERT_TRUE(Frame4_2->Init(2, u"Lecke", lessonId));
    Frame4->SetVisible(false);
    Form()->ShowPage(Frame4_2, "FRAME42#HEADER_MODIFY", 10042);
  }
  void Search(const std::u16string& text) {
    // Clearing the field first makes it change even when the same text is searched twice; Advance
    // then lets the search timer run.
    Frame4_2->TNTEditSearch->SetText(u"");
    Frame4_2->TNTEditSearch->SetText(text);
    Advance(400);
  }
  // Grid rows are 1-based because row 0 is the header, so dictionary row i is returned as i + 1; 0
  // means the text is not listed.
  int RowOf(const std::u16string& text) const {
    for (int32_t i = 0; i < Frame4_2->DictRowCount; ++i)
      if (Frame4_2->DictRows[static_cast<size_t>(i)].DstText == text) return i + 1;
    return 0;
  }
  // The double click on a dictionary row, and the message it posts.
  void DoubleClick(int row) {
    Frame4_2->ZORVGrid1->SetRow(row);
    Frame4_2->ZORVGrid1->DblClick();
    // The double click posts a message; processing it here opens the dialog before DoubleClick
    // returns.
    vcl::Application->ProcessMessages();
  }

  // What a dialog saw of the main window while it was up.
  struct Seen {
    bool shown = false;
    bool frameHidden = false;
    bool centred = false;
  };
  // Answers the next word dialog: fills the learned text (word dialogs only) and the own field.
  void Answer(Seen& seen, vcl::TModalResult result, const std::u16string& own,
              const std::u16string* learned = nullptr, const char* artifact = nullptr) {
    answerForm_ = [this, &seen, result, own, learned, artifact](vcl::TCustomForm& f) {
      if (!dynamic_cast<TWordDialog*>(&f) && !dynamic_cast<TForm_ModifySynonym*>(&f)) return false;
      seen.shown = true;
      // The frame counts as hidden only when all five page parts, the info image included, are
      // hidden.
      seen.frameHidden = !Form()->PageCaption->Visible() && !Form()->PagePanel->Visible() &&
                         !Form()->PageHeader->Visible() && !Form()->PageFooter->Visible() &&
                         !Form()->PageInfoImage->Visible();
      vcl::TRect r;
      Form()->GetWorkAreaRect(r);
      // The dialog must sit in the middle of the work area; with a work area at Left 0 that is
      // 1920 wide and a dialog 400 wide, Left must be 760.
      seen.centred = f.Left() == r.Left + (r.Width() - f.Width()) / 2 && f.Top() == r.Top + (r.Height() - f.Height()) / 2;
      if (auto* d = dynamic_cast<TWordDialog*>(&f)) {
        if (learned) d->TntRichEditDST->SetText(*learned);
        d->TNTEditSRC->SetText(own);
      } else if (auto* s = dynamic_cast<TForm_ModifySynonym*>(&f)) {
        s->TNTEditSRC->SetText(own);
      }
      // The picture is taken before the modal result is set, while the dialog is still shown.
      if (artifact) GrabOverWindow(f, artifact);
      f.SetModalResult(result);
      answerForm_ = nullptr;
      return true;
    };
  }
  // The main window with the dialog drawn where it stands over it.
  void GrabOverWindow(vcl::TCustomForm& dialog, const char* name) {
    const fs::path dir(ZORV_TEST_ARTIFACTS);
    fs::create_directories(dir);
    const fs::path window = dir / name, over = dir / (std::string(name) + ".dialog.png");
    ASSERT_TRUE(vcl::testhooks::GrabToPng(Form(), window.string()));
    ASSERT_TRUE(vcl::testhooks::GrabToPng(&dialog, over.string()));
    QImage picture(QString::fromStdString(window.string()));
    {
      QPainter painter(&picture);
      painter.drawImage(dialog.Left() - Form()->Left(), dialog.Top() - Form()->Top(),
                        QImage(QString::fromStdString(over.string())));
    }
    fs::remove(over);
    EXPECT_TRUE(picture.save(QString::fromStdString(window.string())));
  }
  // The info image is left out; the failure test compares it with its state from before the
  // action.
  bool FrameBack() const {
    return Form()->PageCaption->Visible() && Form()->PagePanel->Visible() && Form()->PageHeader->Visible() &&
           Form()->PageFooter->Visible();
  }

  // Statements are separated by CRLF and sent in one ExecSQL call; the ASSERT ends only this
  // helper when the call fails.
  void ExecOnService(const std::string& statements) {
    const auto out = Service().Execute("maribunda", "ExecSQL", statements);
    ASSERT_TRUE(out.ok) << out.error;
  }
  // Takes the first column of the first row; at() throws when the query returns no rows.
  int64_t ServiceNumber(const std::string& statement) { return std::stoll(ServiceRows(statement).at(0).at(0)); }
  Ids ServiceItems(int64_t lessonId) {
    Ids items;
    for (const auto& row : ServiceRows("SELECT id_forditas FROM lecke_forditas WHERE id_lecke=" +
                                       std::to_string(lessonId) + " ORDER BY id_forditas"))
      items.push_back(std::stoll(row.at(0)));
    return items;
  }
  Ids LessonItems(int64_t lessonId) {
    Ids items;
    EXPECT_TRUE(Lessons().ReadItems(items, lessonId, 100000));
    std::sort(items.begin(), items.end());
    return items;
  }
  std::map<std::string, std::string> FolderBytes(const fs::path& folder) { return testsupport::FolderFileBytes(folder); }
  fs::path LessonFolder() { return vcl::WideToUtf8(Form()->LessonFolder); }
  fs::path DataFolder() { return vcl::WideToUtf8(Form()->DataFolder); }
  // Counts the recorded statements that contain piece, one count per statement.
  size_t StatementsWith(const std::string& piece) {
    size_t n = 0;
    for (const auto& s : Service().Statements()) n += s.text.find(piece) != std::string::npos;
    return n;
  }

  // A word of the learner's own, on the service and in the store, held by these lessons on both.
  shelltest::WordPagesTest::Word AddOwnWord(int64_t firstId, const std::u16string& text,
                                            const std::vector<std::u16string>& own, const Ids& lessons) {
    Word w;
    w.id = firstId;
    w.dst = firstId + 1;
    TDic* dic = nullptr;
    EXPECT_TRUE(Data().AddWord(kComposerLearnerLang, "e", w.id, 0, false, 0, 0, dic));
    EXPECT_TRUE(Data().SetDstTranslation(dic, kComposerLearnerLang, w.id, w.dst, text, u"", u"", u"", u"", false, 0, 0));
    std::string sql = "INSERT INTO szo (id,id_users_lang,szint) VALUES (" + std::to_string(w.id) + ",2001,'e')\r\n";
    auto translation = [&](int64_t id, const std::u16string& t, const char* lang) {
      sql += "INSERT INTO forditas (id,id_users_lang,id_szo,szo,lang) VALUES (" + std::to_string(id) + ",2001," +
             std::to_string(w.id) + ",'" + vcl::WideToUtf8(t) + "','" + lang + "')\r\n";
    };
    translation(w.dst, text, "eng");
    for (size_t i = 0; i < own.size(); ++i) {
      w.src.push_back(w.dst + 1 + static_cast<int64_t>(i));
      EXPECT_TRUE(Data().AddSrcTranslation(dic, kComposerLearnerLang, w.id, w.src.back(), own[i], false, 0, 0));
      translation(w.src.back(), own[i], "hun");
    }
    Ids ids{w.dst};
    ids.insert(ids.end(), w.src.begin(), w.src.end());
    for (const int64_t lesson : lessons) {
      EXPECT_TRUE(Lessons().AddItems(ids, lesson));
      for (const int64_t id : ids)
        sql += "INSERT INTO lecke_forditas (id_lecke,id_forditas) VALUES (" + std::to_string(lesson) + "," +
               std::to_string(id) + ")\r\n";
    }
    EXPECT_TRUE(Data().SaveAll());
    ExecOnService(sql);
    return w;
  }
};

// ---- A new word ----

TEST_F(ComposerWordsTest, ANewWordTakesConsecutiveIdsAndItsLevelLetterOnTheServiceAndInTheStore) {
  // A learner without any word or translation yet: the ids start above the user-language id.
  Form()->UserLangId = 7;
  // With UserLangId 7, the first word and the first translation are expected at (7 << 32) + 1.
  const int64_t base = int64_t{7} << 32;
  OpenComposer();
  const struct {
    int level;
    const char* letter;
    std::u16string learned;
    std::u16string own;
    std::vector<std::u16string> synonyms;
  } cases[] = {
      {0, "s", u"zfirst", u"első", {u"első"}},
      {1, "e", u"zsecond", u" egy ;kettő;  három ", {u"egy", u"kettő", u"három"}},
      {2, "p", u"zthird's", u"har'madik", {u"har'madik"}},
      {3, "i", u"zfourth", u"negyedik", {u"negyedik"}},
      {4, "u", u"zfifth", u"ötödik", {u"ötödik"}},
      {5, "u", u"zsixth", u"hatodik", {u"hatodik"}},
  };
  // Word ids grow by 1 per case, and translation ids grow by 1 plus the number of synonyms. After
  // level 0 (one synonym) the next translation is base + 3, and after level 1 (three synonyms) it
  // is base + 7.
  int64_t nextWord = base + 1, nextTranslation = base + 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.level);
    Form()->TrainingLevel = c.level;
    Search(c.learned);
    Seen seen;
    // Only the first case saves a picture of the dialog over the window.
    Answer(seen, vcl::mrOk, c.own, nullptr, c.level == 0 ? "composer-newword-dialog.png" : nullptr);
    Frame4_2->ZORVColorButtonAdd->Click();
    ASSERT_TRUE(seen.shown);
    EXPECT_TRUE(seen.frameHidden);
    EXPECT_TRUE(seen.centred);
    EXPECT_TRUE(FrameBack());

    EXPECT_EQ(ServiceRows("SELECT id, id_users_lang, szint, szofaj, deleted FROM szo WHERE id_users_lang=7 AND id=" +
                          std::to_string(nextWord)),
              (std::vector<Row>{{std::to_string(nextWord), "7", c.letter, "0", "0"}}));
    // The English row comes first, with an empty pronunciation, not deleted and with srcchkinsert
    // set; the own synonyms follow in id order. Blanks around the semicolon-separated parts are
    // dropped, so " egy ;kettő;  három " gives three rows.
    std::vector<Row> expected{{std::to_string(nextTranslation), std::to_string(nextWord), vcl::WideToUtf8(c.learned),
                               "eng", "", "0", "1"}};
    for (size_t k = 0; k < c.synonyms.size(); ++k)
      expected.push_back({std::to_string(nextTranslation + 1 + static_cast<int64_t>(k)), std::to_string(nextWord),
                          vcl::WideToUtf8(c.synonyms[k]), "hun", "", "0", "1"});
    EXPECT_EQ(ServiceRows("SELECT id, id_szo, szo, lang, kiejtes, deleted, srcchkinsert IS NOT NULL FROM forditas "
                          "WHERE id_szo=" + std::to_string(nextWord) + " ORDER BY id"),
              expected);
    // The dictionary files hold it.
    ASSERT_TRUE(Data().LoadAll());
    AnsiString level;
    int32_t owner = 0;
    ASSERT_TRUE(Data().GetWordInfo(&owner, &level, nextWord, nullptr, nullptr));
    EXPECT_EQ(owner, 7);
    EXPECT_EQ(level, c.letter);
    // The lesson list gains its row.
    ASSERT_GT(Frame4_2->LessonRowCount, 0);
    // The new word is appended as the last lesson row.
    const TWordLine& added = Frame4_2->LessonRows[static_cast<size_t>(Frame4_2->LessonRowCount - 1)];
    EXPECT_EQ(added.WordId, nextWord);
    EXPECT_EQ(added.DstId, nextTranslation);
    EXPECT_EQ(added.SrcCount, static_cast<int32_t>(c.synonyms.size()));
    EXPECT_TRUE(Frame4_2->Changed);
    nextWord += 1;
    nextTranslation += 1 + static_cast<int64_t>(c.synonyms.size());
  }
  // No message was shown for any of the six cases.
  EXPECT_TRUE(shown_.empty());
}

TEST_F(ComposerWordsTest, ANewWordIsListedAndAddedAlsoWithMoreThanFortyMatches) {
  Data().ClearAll();
  for (int k = 0; k < 45; ++k) AddWord(u"zmany" + vcl::AnsiToWide(std::to_string(100 + k)), {u"sok"}, kComposerLearnerLang);
  OpenComposer();
  Search(u"zmany");
  // The search lists fewer than all 45 matches; after the add, all 45 plus the new word are listed
  // and the grid selects the new one.
  ASSERT_LT(Frame4_2->DictRowCount, 46);
  Seen seen;
  Answer(seen, vcl::mrOk, u"sok");
  Frame4_2->ZORVColorButtonAdd->Click();
  EXPECT_EQ(Frame4_2->DictRowCount, 46);
  ASSERT_EQ(Frame4_2->LessonRowCount, 1);
  EXPECT_EQ(Frame4_2->LessonRows[0].DstText, u"zmany");
  EXPECT_EQ(Frame4_2->ZORVGrid1->Row(), RowOf(u"zmany"));
}

TEST_F(ComposerWordsTest, TheDuplicateQuestionComesOnlyForAnExactListedText) {
  AddWord(u"zdog", {u"kutyus", u"zeb"}, kComposerLearnerLang);
  AddWord(u"to zgo", {u"menni"}, kComposerLearnerLang);
  OpenComposer();
  const struct {
    std::u16string search;
    bool asked;
  } cases[] = {{u"zdog", true}, {u"zeb", true}, {u"zgo", true}, {u"zdog ", false}, {u"Zdog", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(vcl::WideToUtf8(c.search));
    Search(c.search);
    int questions = 0;
    // Returning 2 answers "No", and the question is only counted.
    answerQuestion_ = [&](const WideString&) {
      ++questions;
      return 2;
    };
    Seen seen;
    Answer(seen, vcl::mrCancel, u"");
    Frame4_2->ZORVColorButtonAdd->Click();
    EXPECT_EQ(questions, c.asked ? 1 : 0);
    EXPECT_EQ(seen.shown, !c.asked);  // "No" opens no dialog
    // When the question was asked, no dialog used the hook; clearing it keeps it from answering
    // the next case's dialog.
    answerForm_ = nullptr;
    EXPECT_TRUE(FrameBack());
  }
}

// A field of only separators and blanks produces no synonym, so nothing is sent, nothing is shown
// and neither list changes.
TEST_F(ComposerWordsTest, AnOwnFieldOfSemicolonsAndBlanksCreatesAndShowsNothing) {
  OpenComposer();
  Search(u"zempty");
  const int32_t rows = Frame4_2->DictRowCount;
  Service().ClearStatements();
  Seen seen;
  Answer(seen, vcl::mrOk, u" ; ;  ;; ");
  Frame4_2->ZORVColorButtonAdd->Click();
  EXPECT_TRUE(seen.shown);
  EXPECT_TRUE(Service().Statements().empty());
  EXPECT_TRUE(shown_.empty());
  EXPECT_EQ(Frame4_2->DictRowCount, rows);
  EXPECT_EQ(Frame4_2->LessonRowCount, 0);
  EXPECT_TRUE(FrameBack());
}

// The composer opened again on another lesson while the dialog is up: the word was meant for the
// lesson shown before, so nothing is created and the lesson now shown stays as it opened.
TEST_F(ComposerWordsTest, ANewWordIsDroppedWhenTheComposerWasOpenedOnAnotherLessonMeanwhile) {
  OpenLesson(5001);
  Search(u"zmeanwhile");
  std::vector<int64_t> opened;
  int meddled = 0;
  Seen seen;
  Answer(seen, vcl::mrOk, u"közben");
  {
    vcl::testhooks::ScopedMeddler meddler([&](const char* where) {
      // The meddler is called at several points; only the first "modal" call acts, because
      // meddled++ yields 0 only once.
      if (std::string(where) != "modal" || meddled++) return;
      // This runs inside the dialog's modal loop, so the composer switches lessons before the
      // dialog returns.
      OpenLesson(5002);
      for (int32_t i = 0; i < Frame4_2->LessonRowCount; ++i)
        opened.push_back(Frame4_2->LessonRows[static_cast<size_t>(i)].WordId);
    });
    Frame4_2->ZORVColorButtonAdd->Click();
  }
  ASSERT_TRUE(seen.shown);
  EXPECT_GE(meddled, 1);
  ASSERT_EQ(Frame4_2->LessonId, 5002);
  ASSERT_FALSE(opened.empty());
  std::vector<int64_t> now;
  for (int32_t i = 0; i < Frame4_2->LessonRowCount; ++i)
    now.push_back(Frame4_2->LessonRows[static_cast<size_t>(i)].WordId);
  EXPECT_EQ(now, opened);
  EXPECT_FALSE(Frame4_2->Changed);
  EXPECT_EQ(ServiceNumber("SELECT count(*) FROM forditas WHERE szo='zmeanwhile'"), 0);
}

// A batch may run twice: the gateway worker sends it again (by GET, or to the second host) when its
// reply is lost after the service ran it. A new word and a correction run again change nothing more.
TEST_F(ComposerWordsTest, ADictionaryChangeRunTwiceChangesNothingMore) {
  OpenLesson(5001);
  // Lists words and translations of learner 2001 in one result ordered by id, so any row that a
  // second run adds or changes shows up.
  const auto rowsOnService = [&] {
    return ServiceRows("SELECT 'szo', id, szint, deleted FROM szo WHERE id_users_lang=2001 UNION ALL "
                       "SELECT szo, id, lang, deleted FROM forditas WHERE id_users_lang=2001 ORDER BY 2, 1");
  };
  // Groups the committed statements by request into batches and takes the batch that holds
  // statement; if several do, the last request wins, because the map is ordered. It replays that
  // batch on the service and expects the rows to stay as the first run left them.
  const auto runTwice = [&](const char* statement, const std::function<void()>& action) {
    Service().ClearStatements();
    action();
    std::map<uint64_t, std::string> batches;
    for (const auto& st : Service().Statements())
      if (st.committed) batches[st.request] += st.text + "\r\n";
    std::string batch;
    for (const auto& [request, text] : batches)
      if (text.find(statement) != std::string::npos) batch = text;
    ASSERT_FALSE(batch.empty());
    const auto once = rowsOnService();
    const testbed::GatewayOutcome again = Service().Execute("maribunda", "ExecSQL", batch);
    EXPECT_TRUE(again.ok) << again.error;
    EXPECT_EQ(rowsOnService(), once);
  };

  Search(u"zcutword");
  const int32_t rows = Frame4_2->LessonRowCount;
  Seen seen;
  Answer(seen, vcl::mrOk, u"vágott; szó");
  runTwice("INSERT INTO szo", [&] { Frame4_2->ZORVColorButtonAdd->Click(); });
  ASSERT_TRUE(seen.shown);
  EXPECT_TRUE(shown_.empty());
  ASSERT_EQ(Frame4_2->LessonRowCount, rows + 1);
  const int64_t word = Frame4_2->LessonRows[static_cast<size_t>(rows)].WordId;
  // The English translation comes first, then the own synonyms split at the semicolon, in id
  // order.
  EXPECT_EQ(ServiceRows("SELECT szo, deleted FROM forditas WHERE id_szo=" + std::to_string(word) + " ORDER BY id"),
            (std::vector<Row>{{"zcutword", "0"}, {"vágott", "0"}, {"szó", "0"}}));

  // The learner's own word corrected: the old word goes, a new one comes, once.
  const int row = RowOf(u"zcutword");
  ASSERT_GT(row, 0);
  Seen again;
  Answer(again, vcl::mrOk, u"újra");
  // A correction of the learner's own word marks the old translations deleted in the batch that is
  // replayed.
  runTwice("UPDATE forditas SET deleted=1", [&] { DoubleClick(row); });
  ASSERT_TRUE(again.shown);
  EXPECT_TRUE(shown_.empty());
  EXPECT_EQ(ServiceNumber("SELECT count(*) FROM forditas WHERE deleted=0 AND id_szo=" + std::to_string(word)), 0);
  EXPECT_EQ(ServiceNumber("SELECT count(*) FROM forditas WHERE deleted=0 AND szo='újra'"), 1);
}

// ---- Corrections ----

TEST_F(ComposerWordsTest, SynonymsOfACommonWordReplaceTheLearnersOwnInEveryLesson) {
  // A common word of lessons 5001 and 5002, with one own synonym of the learner in both.
  // The lessons hold both translations of a word: the English one is the word's key.
  int64_t dst = 0;
  // The first lesson item that is an English translation is taken as the common word's key.
  for (const int64_t id : LessonItems(5002))
    if (!dst && Data().FindDstTranslation(id)) dst = id;
  const TDst* translation = Data().FindDstTranslation(dst);
  ASSERT_NE(translation, nullptr);
  WideString text;
  ASSERT_TRUE(Data().GetDstTranslation(nullptr, &text, dst, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
  const int64_t wordId = std::stoll(ServiceRows("SELECT id_szo FROM forditas WHERE id=" + std::to_string(dst)).at(0).at(0));
  // A user-language part of 0 marks a word of the common dictionary.
  ASSERT_EQ(TDataTools::UserLangOfId(wordId), 0);
  // The learner's old own synonym is added locally and on the service, and placed in both lessons
  // on each side.
  const int64_t oldOwn = kLearnerBase + 900000;
  ASSERT_TRUE(Data().AddSrcTranslation(nullptr, kComposerLearnerLang, wordId, oldOwn, u"sajátom", false, 0, 0));
  ASSERT_TRUE(Data().SaveAll());
  ExecOnService("INSERT INTO forditas (id,id_users_lang,id_szo,szo,lang) VALUES (" + std::to_string(oldOwn) +
                ",2001," + std::to_string(wordId) + ",'sajátom','hun')\r\n"
                "INSERT INTO lecke_forditas (id_lecke,id_forditas) VALUES (5001," + std::to_string(oldOwn) + ")\r\n"
                "INSERT INTO lecke_forditas (id_lecke,id_forditas) VALUES (5002," + std::to_string(oldOwn) + ")");
  ASSERT_TRUE(Lessons().AddItems(Ids{oldOwn}, 5001));
  ASSERT_TRUE(Lessons().AddItems(Ids{oldOwn}, 5002));

  const struct {
    const char* name;
    std::u16string field;
    size_t added;
  } cases[] = {{"two new", u"újabb; legújabb", 2}, {"empty", u"", 0}};
  Ids previous{oldOwn};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OpenLesson(5002);
    Search(text);
    const int row = RowOf(text);
    ASSERT_GT(row, 0);
    const TWordLine before = Frame4_2->DictRows[static_cast<size_t>(row - 1)];
    Ids common;
    for (int32_t k = 0; k < before.SrcCount; ++k)
      if (TDataTools::UserLangOfId(before.SrcIds[static_cast<size_t>(k)]) == 0) common.push_back(before.SrcIds[static_cast<size_t>(k)]);
    // New own synonyms are expected at consecutive ids starting one above the learner's highest
    // translation id.
    const int64_t first = ServiceNumber("SELECT max(id) FROM forditas WHERE id_users_lang=2001") + 1;
    Seen seen;
    Answer(seen, vcl::mrOk, c.field);
    DoubleClick(row);
    ASSERT_TRUE(seen.shown);
    EXPECT_TRUE(FrameBack());
    Ids added;
    for (size_t k = 0; k < c.added; ++k) added.push_back(first + static_cast<int64_t>(k));
    // The old own synonyms are deleted on the service and leave every lesson on both sides.
    for (const int64_t old : previous) {
      EXPECT_EQ(ServiceNumber("SELECT deleted FROM forditas WHERE id=" + std::to_string(old)), 1);
      for (const int64_t lesson : {5001, 5002}) {
        const Ids local = LessonItems(lesson), server = ServiceItems(lesson);
        EXPECT_EQ(std::count(local.begin(), local.end(), old), 0);
        EXPECT_EQ(std::count(server.begin(), server.end(), old), 0);
        for (const int64_t id : added) {
          EXPECT_EQ(std::count(local.begin(), local.end(), id), 1);
          EXPECT_EQ(std::count(server.begin(), server.end(), id), 1);
        }
      }
    }
    // The word keeps the common dictionary's translations, then the new ones.
    const TWordLine& after = Frame4_2->DictRows[static_cast<size_t>(row - 1)];
    // The same dictionary row now holds the kept common synonyms plus the new ones; both lists are
    // sorted so that only their contents are compared.
    Ids ids(after.SrcIds.begin(), after.SrcIds.begin() + after.SrcCount);
    Ids expected = common;
    expected.insert(expected.end(), added.begin(), added.end());
    std::sort(ids.begin(), ids.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(ids, expected);
    EXPECT_FALSE(Frame4_2->Changed);
    previous = added;
  }
  EXPECT_TRUE(shown_.empty());

  // More own synonyms than the word holds beside the common ones it keeps: refused before any request.
  OpenLesson(5002);
  Search(text);
  const TWordLine& row = Frame4_2->DictRows[static_cast<size_t>(RowOf(text) - 1)];
  const auto common = std::count_if(row.SrcIds.begin(), row.SrcIds.begin() + row.SrcCount,
                                     [](int64_t id) { return TDataTools::UserLangOfId(id) == 0; });
  ASSERT_GT(common, 0);
  std::u16string field;
  // The field holds 32 − common synonyms; with 2 common ones that is s0 to s29, 30 entries, so the
  // word would hold 32 translations.
  for (int k = 0; k + common < 32; ++k) field += u"s" + vcl::AnsiToWide(std::to_string(k)) + u";";
  const auto lessonFiles = FolderBytes(LessonFolder());
  Service().ClearStatements();
  Seen seen;
  Answer(seen, vcl::mrOk, field);
  DoubleClick(RowOf(text));
  ASSERT_TRUE(seen.shown);
  // The refusal is checked by its message, by no request sent and by lesson files left byte for
  // byte as they were.
  EXPECT_EQ(CountShown('E', "ERR#WORD_TOOMANYTRANSLATIONS"), 1);
  EXPECT_TRUE(Service().Statements().empty());
  EXPECT_EQ(FolderBytes(LessonFolder()), lessonFiles);
  EXPECT_TRUE(FrameBack());
}

// A common word of lesson 5002 that also carries another learner's synonym there, as a lesson taken
// over from that learner does, after the learner changed the word's own synonym in the composer.
class TakenOverLessonTest : public ComposerWordsTest {
 protected:
  // Finds a common word of lesson 5002 and gives it a synonym of learner 2077 at (2077 << 32) +
  // 900000, locally and on the service. It then opens the composer and replaces the learner's own
  // synonym through the dialog. added_ is the id that new synonym got, the learner's highest
  // translation id afterwards.
  void SetUp() override {
    ComposerWordsTest::SetUp();
    // The lesson holds both translations of its words; the first one of the learned language.
    WideString text;
    for (const int64_t id : LessonItems(5002))
      if (Data().GetDstTranslation(nullptr, &text, id, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr)) {
        dst_ = id;
        break;
      }
    ASSERT_NE(dst_, 0);
    wordId_ = std::stoll(ServiceRows("SELECT id_szo FROM forditas WHERE id=" + std::to_string(dst_)).at(0).at(0));
    constexpr int32_t kOtherLearner = 2077;
    others_ = (int64_t{kOtherLearner} << 32) + 900000;
    ASSERT_TRUE(Data().AddSrcTranslation(nullptr, kOtherLearner, wordId_, others_, u"másé", false, 0, 0));
    ASSERT_TRUE(Data().SaveAll());
    ExecOnService("INSERT INTO forditas (id,id_users_lang,id_szo,szo,lang) VALUES (" + std::to_string(others_) + "," +
                  std::to_string(kOtherLearner) + "," + std::to_string(wordId_) + ",'másé','hun')\r\n"
                  "INSERT INTO lecke_forditas (id_lecke,id_forditas) VALUES (5002," + std::to_string(others_) + ")");
    ASSERT_TRUE(Lessons().AddItems(Ids{others_}, 5002));

    OpenLesson(5002);
    const int row = LessonRowOfWord();
    ASSERT_GT(row, 0);
    const TWordLine& r = Frame4_2->LessonRows[static_cast<size_t>(row - 1)];
    // The other learner's synonym must be shown with the word before the change.
    ASSERT_EQ(std::count(r.SrcIds.begin(), r.SrcIds.begin() + r.SrcCount, others_), 1);
    Search(text);
    Seen seen;
    Answer(seen, vcl::mrOk, u"újabb");
    DoubleClick(RowOf(text));
    ASSERT_TRUE(seen.shown);
    added_ = ServiceNumber("SELECT max(id) FROM forditas WHERE id_users_lang=2001");
  }
  // The composer's lesson row of the word, 1-based; 0 when none shows it.
  int LessonRowOfWord() const {
    for (int32_t k = 0; k < Frame4_2->LessonRowCount; ++k)
      if (Frame4_2->LessonRows[static_cast<size_t>(k)].WordId == wordId_) return k + 1;
    return 0;
  }
  // Saves the lesson as the composer holds it; each of the word's ids then stands in the lesson's
  // file and on the service once when the word stayed, and nowhere when it left. Opened again, the
  // composer shows the word only when it stayed.
  void SaveAndExpectTheWord(bool stays) {
    // Next saves the lesson, and the save confirms itself with one message.
    Frame4_2->ZORVColorButtonNext->Click();
    EXPECT_EQ(CountShown('M', "MSG#LESSONTOOLS_OKMODIFY"), 1);
    const std::ptrdiff_t expected = stays ? 1 : 0;
    for (const Ids& items : {LessonItems(5002), ServiceItems(5002)})
      for (const int64_t id : {others_, added_, dst_}) EXPECT_EQ(std::count(items.begin(), items.end(), id), expected) << id;
    OpenLesson(5002);
    EXPECT_EQ(LessonRowOfWord() > 0, stays);
  }

  int64_t wordId_ = 0, dst_ = 0, others_ = 0, added_ = 0;
};

TEST_F(TakenOverLessonTest, ASynonymChangeKeepsAnotherLearnersSynonym) { SaveAndExpectTheWord(true); }

TEST_F(TakenOverLessonTest, AWordRemovedAfterASynonymChangeTakesAnotherLearnersSynonymWithIt) {
  // Selects the word's lesson row and removes it before saving.
  Frame4_2->ZORVGrid2->SetRow(LessonRowOfWord());
  Frame4_2->ZORVColorButtonDelete->Click();
  ASSERT_EQ(LessonRowOfWord(), 0);
  SaveAndExpectTheWord(false);
}

TEST_F(ComposerWordsTest, AReplacedWordTakesItsPlaceInBothLessonsAndInTheComposer) {
  const Word w = AddOwnWord(kLearnerBase + 500000, u"zcolour", {u"szín"}, {5001, 5003});
  OpenLesson(5001);
  int lessonRow = -1;
  for (int32_t k = 0; k < Frame4_2->LessonRowCount; ++k)
    if (Frame4_2->LessonRows[static_cast<size_t>(k)].WordId == w.id) lessonRow = k;
  ASSERT_GE(lessonRow, 0);
  Search(u"zcolour");
  // The corrected word and its translations are expected at the next free ids on the service: the
  // new English translation followed by its two own synonyms.
  const int64_t newWord = ServiceNumber("SELECT max(id) FROM szo WHERE id_users_lang=2001") + 1;
  const int64_t first = ServiceNumber("SELECT max(id) FROM forditas WHERE id_users_lang=2001") + 1;
  const std::u16string corrected = u"zcolor";
  Seen seen;
  Answer(seen, vcl::mrOk, u"szín; színes", &corrected);
  DoubleClick(RowOf(u"zcolour"));
  ASSERT_TRUE(seen.shown);
  const Ids fresh{first, first + 1, first + 2};
  for (const int64_t lesson : {5001, 5003}) {
    SCOPED_TRACE(lesson);
    for (const Ids& items : {LessonItems(lesson), ServiceItems(lesson)}) {
      for (const int64_t id : fresh) EXPECT_EQ(std::count(items.begin(), items.end(), id), 1);
      // The old translation and the old synonym must be gone from both lessons on both sides.
      for (const int64_t id : {w.dst, w.src[0]}) EXPECT_EQ(std::count(items.begin(), items.end(), id), 0);
    }
  }
  EXPECT_EQ(ServiceRows("SELECT deleted FROM szo WHERE id=" + std::to_string(w.id)), (std::vector<Row>{{"1"}}));
  EXPECT_EQ(ServiceNumber("SELECT count(*) FROM forditas WHERE deleted=0 AND id_szo=" + std::to_string(w.id)), 0);
  EXPECT_EQ(ServiceNumber("SELECT count(*) FROM forditas WHERE id_szo=" + std::to_string(newWord)), 3);
  // The composer shows the corrected word in its old row, without a change to save.
  const TWordLine& row = Frame4_2->LessonRows[static_cast<size_t>(lessonRow)];
  EXPECT_EQ(row.WordId, newWord);
  EXPECT_EQ(row.DstText, corrected);
  EXPECT_EQ(row.SrcText, u"szín; színes");
  // The grid row is one below the lesson row index because of the header row.
  EXPECT_EQ(Frame4_2->ZORVGrid2->Cells(0, lessonRow + 1), row.DstMarked);
  EXPECT_EQ(Frame4_2->DictRows[static_cast<size_t>(Frame4_2->ZORVGrid1->Row() - 1)].WordId, newWord);
  EXPECT_FALSE(Frame4_2->Changed);
  EXPECT_TRUE(FrameBack());
  EXPECT_TRUE(shown_.empty());
}

TEST_F(ComposerWordsTest, ADeletedWordLeavesTheComposerTheLessonsAndTheService) {
  const Word w = AddOwnWord(kLearnerBase + 600000, u"zgone", {u"eltűnt"}, {5001});
  OpenLesson(5001);
  ASSERT_TRUE(std::any_of(Frame4_2->LessonRows.begin(), Frame4_2->LessonRows.begin() + Frame4_2->LessonRowCount,
                          [&](const TWordLine& r) { return r.WordId == w.id; }));
  const int32_t lessonRows = Frame4_2->LessonRowCount;
  Search(u"zgone");
  const int32_t dictRows = Frame4_2->DictRowCount;
  Seen seen;
  // Ignore is the dialog's delete answer.
  Answer(seen, vcl::mrIgnore, u"");
  DoubleClick(RowOf(u"zgone"));
  ASSERT_TRUE(seen.shown);
  EXPECT_EQ(Frame4_2->DictRowCount, dictRows - 1);
  EXPECT_EQ(RowOf(u"zgone"), 0);
  EXPECT_EQ(Frame4_2->LessonRowCount, lessonRows - 1);
  // Removing the word from the lesson leaves a change to save, unlike a replacement.
  EXPECT_TRUE(Frame4_2->Changed);
  for (const Ids& items : {LessonItems(5001), ServiceItems(5001)})
    for (const int64_t id : {w.dst, w.src[0]}) EXPECT_EQ(std::count(items.begin(), items.end(), id), 0);
  EXPECT_EQ(ServiceNumber("SELECT deleted FROM szo WHERE id=" + std::to_string(w.id)), 1);
  EXPECT_EQ(ServiceNumber("SELECT min(deleted) FROM forditas WHERE id_szo=" + std::to_string(w.id)), 1);
  EXPECT_TRUE(FrameBack());
}

// A correction acts on the row that was double-clicked, and the dictionary list is touched only
// where that word is still listed, whatever the list shows once the dialog's loop ran (a search
// timer that fires there lists other words).
TEST_F(ComposerWordsTest, ACorrectionTakesTheRowChosenBeforeItsDialog) {
  // This word is in no lesson; the meddler lists it instead of the chosen word.
  const Word other = AddOwnWord(kLearnerBase + 800000, u"zother", {u"másik"}, {});
  // A common word of lesson 5002 for the synonym dialog.
  int64_t commonDst = 0;
  for (const int64_t id : LessonItems(5002))
    if (!commonDst && Data().FindDstTranslation(id)) commonDst = id;
  WideString commonText;
  ASSERT_TRUE(
      Data().GetDstTranslation(nullptr, &commonText, commonDst, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
  const std::u16string corrected = u"zfixed";
  struct Case {
    const char* name;
    // firstId 0 means the case edits the synonyms of the common word instead of an own word.
    int64_t firstId;  // of the learner's own word to correct; 0: the common word
    std::u16string text;  // the own word's
    vcl::TModalResult result;
    const std::u16string* learned;
  };
  const Case cases[] = {
      {"delete", kLearnerBase + 810000, u"zdropped", vcl::mrIgnore, nullptr},
      {"replace", kLearnerBase + 820000, u"zmistake", vcl::mrOk, &corrected},
      {"synonyms", 0, u"", vcl::mrOk, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::u16string text = commonText;
    int64_t wordId = 0;
    if (c.firstId) {
      text = c.text;
      wordId = AddOwnWord(c.firstId, text, {u"szó"}, {5002}).id;
    }
    OpenLesson(5002);
    Search(text);
    const int row = RowOf(text);
    ASSERT_GT(row, 0);
    // For the common word, the id is taken from the dictionary row before the dialog opens.
    if (!wordId) wordId = Frame4_2->DictRows[static_cast<size_t>(row - 1)].WordId;
    Ids listed;
    int meddled = 0;
    Seen seen;
    Answer(seen, c.result, u"saját", c.learned);
    {
      // Only on the first "modal" call, the search field is changed and the search timer is fired
      // by hand, so that only the other word is listed while the dialog is up.
      vcl::testhooks::ScopedMeddler meddler([&](const char* where) {
        if (std::string(where) != "modal" || meddled++) return;
        Frame4_2->TNTEditSearch->SetText(u"zother");
        Frame4_2->TimerSearchTimer(nullptr);
        for (int32_t i = 0; i < Frame4_2->DictRowCount; ++i)
          listed.push_back(Frame4_2->DictRows[static_cast<size_t>(i)].WordId);
      });
      DoubleClick(row);
    }
    ASSERT_TRUE(seen.shown);
    EXPECT_GE(meddled, 1);
    ASSERT_EQ(listed, Ids{other.id});
    // The list the search showed stays as it is.
    Ids after;
    for (int32_t i = 0; i < Frame4_2->DictRowCount; ++i)
      after.push_back(Frame4_2->DictRows[static_cast<size_t>(i)].WordId);
    EXPECT_EQ(after, listed);
    EXPECT_EQ(Frame4_2->ZORVGrid1->Cells(0, 1), Frame4_2->DictRows[0].DstMarked);
    // The chosen word changed on the service, the one listed meanwhile did not.
    EXPECT_EQ(ServiceNumber("SELECT count(*) FROM forditas WHERE deleted=0 AND id_szo=" + std::to_string(other.id)),
              2);
    if (c.firstId) {
      EXPECT_EQ(ServiceNumber("SELECT deleted FROM szo WHERE id=" + std::to_string(wordId)), 1);
    } else {
      EXPECT_EQ(ServiceNumber("SELECT count(*) FROM forditas WHERE deleted=0 AND szo='saját' AND id_szo=" +
                              std::to_string(wordId)),
                1);
    }
  }
}

// ---- Failures ----

TEST_F(ComposerWordsTest, FailuresChangeNothingAndGiveThePageFrameBack) {
  const Word w = AddOwnWord(kLearnerBase + 700000, u"zfault", {u"hiba"}, {5001, 5003});
  enum class Op { Add, Replace };
  // A count of 100 makes the refusal outlast the gateway client's retries, so the action ends in
  // failure.
  auto refuse = [this](const std::string& piece) {
    testbed::Fault f;
    f.kind = testbed::FaultKind::Refuse;
    f.statementContains = piece;
    f.count = 100;  // the gateway client's retries too
    Service().AddFault(f);
  };
  const std::u16string corrected = u"zfaulty";
  const struct {
    const char* name;
    Op op;
    std::u16string own;
    std::function<void()> prepare;
    const char* key;
    bool onService;  // the change reached the service
  } cases[] = {
      {"id query refused", Op::Add, u"új", [&] { refuse("SELECT max(id) FROM forditas"); }, "ERR#NEWWORD_CREATE", false},
      {"id query refused", Op::Replace, u"új", [&] { refuse("SELECT max(id) FROM szo"); }, "ERR#MODIFYWORD_CREATE",
       false},
      {"batch refused", Op::Add, u"új", [&] { refuse("INSERT INTO szo"); }, "ERR#NEWWORD", false},
      {"batch refused", Op::Replace, u"új", [&] { refuse("INSERT INTO szo"); }, "ERR#MODIFYWWORD", false},
      {"files unwritable", Op::Add, u"új", [&] { fs::create_directory(DataFolder() / "dic.~dat"); }, "ERR#SYNC_WRITE",
       true},
      {"files unwritable", Op::Replace, u"új", [&] { fs::create_directory(DataFolder() / "dic.~dat"); },
       "ERR#SYNC_WRITE", true},
      {"word made meanwhile", Op::Replace, u"új",
       [&] {
         // Another client takes the next word id between the id query and the batch.
         auto open = LessonPagesContext().OpenSQL;
         // Wraps the composer's query: after any query on szo, another word is inserted at the
         // next id, so the batch finds its word id taken.
         LessonPagesContext().OpenSQL = [this, open](const AnsiString& statement, vcl::TStrings& rows) {
           const bool ok = open(statement, rows);
           if (statement.find("FROM szo") != std::string::npos)
             ExecOnService("INSERT INTO szo (id,id_users_lang,szint) VALUES (" +
                           std::to_string(ServiceNumber("SELECT max(id) FROM szo WHERE id_users_lang=2001") + 1) +
                           ",2001,'s')");
           return ok;
         };
       },
       "ERR#MODIFYWWORD", false},
      {"too many translations", Op::Add, u"", [] {}, "ERR#WORD_TOOMANYTRANSLATIONS", false},
      {"too many translations", Op::Replace, u"", [] {}, "ERR#WORD_TOOMANYTRANSLATIONS", false},
      // Last: the learner's id space is then full.
      {"ids would carry", Op::Add, u"új",
       [&] {
         // The learner's highest translation id becomes base + 0xFFFFFFFE, so the next is base +
         // 0xFFFFFFFF. The second id a new word needs would be 2002 << 32, which runs into the
         // next user-language part.
         ExecOnService("INSERT INTO forditas (id,id_users_lang,id_szo,szo,lang) VALUES (" +
                       std::to_string(kLearnerBase + 0xFFFFFFFE) + ",2001,1,'tele','hun')");
       },
       "ERR#NEWWORD_CREATE", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.op == Op::Add ? " (add)" : " (replace)"));
    std::u16string own = c.own;
    if (own.empty())
      for (int k = 0; k < 32; ++k) own += u"j" + vcl::AnsiToWide(std::to_string(k)) + u";";
    OpenLesson(5001);
    const std::u16string search = c.op == Op::Add ? u"znewfault" : u"zfault";
    Search(search);
    const int32_t lessonRows = Frame4_2->LessonRowCount;
    // The lists, the files on disk and the word count on the service are taken before the action,
    // for comparison afterwards.
    const std::vector<TWordLine> dictRows(Frame4_2->DictRows.begin(), Frame4_2->DictRows.begin() + Frame4_2->DictRowCount);
    const auto lessonFiles = FolderBytes(LessonFolder());
    const auto dictionaryFiles = FolderBytes(DataFolder());
    const int64_t words = ServiceNumber("SELECT count(*) FROM szo WHERE id_users_lang=2001");
    const bool infoImage = Form()->PageInfoImage->Visible();
    const int errors = CountShown('E', c.key);
    // The composer's query function is kept so that the "word made meanwhile" wrapper can be
    // undone after the case.
    auto openSQL = LessonPagesContext().OpenSQL;
    c.prepare();
    Service().ClearStatements();
    Seen seen;
    Answer(seen, vcl::mrOk, own, c.op == Op::Replace ? &corrected : nullptr);
    HoldClock(false);  // the gateway's retry waits run out
    if (c.op == Op::Add)
      Frame4_2->ZORVColorButtonAdd->Click();
    else
      DoubleClick(RowOf(u"zfault"));
    HoldClock(true);
    // Read before the faults are cleared, for the check that a refused case sent nothing.
    const bool sentNothing = Service().Statements().empty();
    Service().ClearFaults();
    LessonPagesContext().OpenSQL = openSQL;
    std::error_code ignored;
    // The error_code overload keeps the removal from throwing when the directory was never made.
    fs::remove(DataFolder() / "dic.~dat", ignored);

    ASSERT_TRUE(seen.shown);
    EXPECT_EQ(CountShown('E', c.key), errors + 1);
    EXPECT_TRUE(FrameBack());
    EXPECT_EQ(Form()->PageInfoImage->Visible(), infoImage);
    // A refused change leaves the lessons; a correction the service took keeps its lessons.
    if (!c.onService || c.op == Op::Add) {
      EXPECT_EQ(FolderBytes(LessonFolder()), lessonFiles);
    }
    EXPECT_EQ(FolderBytes(DataFolder()), dictionaryFiles) << "the old dictionary files";
    ASSERT_EQ(Frame4_2->DictRowCount, static_cast<int32_t>(dictRows.size()));
    for (size_t k = 0; k < dictRows.size(); ++k) EXPECT_EQ(Frame4_2->DictRows[k].WordId, dictRows[k].WordId);
    if (!c.onService || c.op == Op::Add) {
      EXPECT_EQ(Frame4_2->LessonRowCount, lessonRows);
    }
    // The store was reloaded from its files: nothing of the change is left in memory.
    Search(c.op == Op::Add ? search : corrected);
    EXPECT_EQ(RowOf(c.op == Op::Add ? search : corrected), 0);
    ASSERT_NE(Data().FindWord(w.id), nullptr);
    const bool meanwhile = std::string(c.name) == "word made meanwhile";
    if (!c.onService) {
      // When the service refused, its word count is unchanged, apart from the one word the wrapper
      // inserted meanwhile.
      EXPECT_EQ(ServiceNumber("SELECT count(*) FROM szo WHERE id_users_lang=2001"), words + (meanwhile ? 1 : 0));
    }
    if (std::string(c.name) == "too many translations") {
      EXPECT_TRUE(sentNothing) << "refused before any request";
    }
    if (c.onService) {
      // The service holds the change; the next synchronisation brings it. Undo it for the next case.
      ExecOnService("UPDATE szo SET deleted=0 WHERE id=" + std::to_string(w.id) +
                    "\r\nUPDATE forditas SET deleted=0 WHERE id_szo=" + std::to_string(w.id));
    }
  }
}

}  // namespace
