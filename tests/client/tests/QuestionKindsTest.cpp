// The runner's question kinds: which panels each grammar input type and word-test type shows and
// where, the answer text each input builds, and the fitted layouts, with the expected values
// measured in the page's own fonts; and one test of every kind run through the peer.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>
#include <algorithm>

#include "TestPagesFixture.h"
#include "client/foundation/IniFileZORV.h"
#include "client/foundation/Tools.h"

namespace scpcommtest {
namespace {

using Parts = std::vector<TExerciseEntry>;

// Builds a grammar exercise for test 5 whose id is 40 plus the input type, so type 3 gets id 43.
// Each answer text is stored with 0 as its second field. The hint is empty unless given, and the
// comment defaults to "Complete the sentence.".
std::unique_ptr<TExercise> Grammar(int ui, Parts questions, const WideString& hint = u"",
                                   const WideString& comment = u"Complete the sentence.",
                                   std::vector<WideString> answers = {}) {
  auto item = std::make_unique<TExercise>();
  item->ItemType = u"grammar";
  item->TestId = 5;
  TExerciseGrammar g;
  g.UserInputType = ui;
  g.Id = 40 + ui;
  g.Comment = comment;
  g.Hint = hint;
  g.Questions = std::move(questions);
  for (WideString& a : answers) g.Answers.push_back({a, 0});
  item->Data = std::move(g);
  return item;
}

// Builds a word test whose id is 60 plus its type. The answer is always "alma" and the wrong texts
// are "körte", fake2 and "szilva". Passing an empty fake2 leaves only three texts to choose from.
std::unique_ptr<TExercise> Word(int type, const WideString& question = u"apple, fruit",
                                const WideString& fake2 = u"pear") {
  auto item = std::make_unique<TExercise>();
  item->ItemType = u"wordtest";
  item->TestId = 5;
  TExerciseWordTest w;
  w.Type = type;
  w.Id = 60 + type;
  w.Question = question;
  w.Answer = u"alma";
  w.Definition = u"a round fruit";
  w.Example = u"She ate an apple.";
  w.Fake1 = u"körte";
  w.Fake2 = fake2;
  w.Fake3 = u"szilva";
  item->Data = std::move(w);
  return item;
}

// Parts marked 1 are masked, so these seven parts hold three gaps ("am", "are", "go"); grammar-0
// therefore expects three gap boxes.
const Parts kGaps = {{u"I ", 0}, {u"am", 1}, {u" late and you ", 0}, {u"are", 1}, {u" early, we ", 0}, {u"go", 1},
                     {u".", 0}};

class QuestionKindsTest : public TestPagesTest {
 protected:
  // The user ini path is the same one the tests write the flash counter into, so the runner reads
  // what a test wrote. Hiding Frame2 and showing Frame2_1 makes each Show land on the runner page.
  void SetUp() override {
    TestPagesTest::SetUp();
    TestPagesContext().LearnedLanguage = [] { return AnsiString("ENG"); };
    TestPagesContext().UserIniFile = [this] { return (tmp_.path() / "user" / "settings.ini").u16string(); };
    Frame2->SetVisible(false);
    Frame2_1->SetVisible(true);
  }
  // Shows the one item as the runner's current item.
  void Show(std::unique_ptr<TExercise> item) {
    // Media and items are cleared first, so the runner always holds exactly this one item and it
    // becomes the next item shown.
    Frame2_1->ReleaseMedia();
    Frame2_1->ClearItems();
    Frame2_1->GetItems().push_back(std::move(item));
    // An ASSERT inside a void helper only returns from the helper, so the calling test goes on and
    // reports its own failures.
    ASSERT_TRUE(Frame2_1->ShowNextItem());
    // Lets queued layout and focus changes run before any position is read.
    app_->ProcessMessages();
  }
  // Which answer panels show: Static, Choice, simple Edit, Masked, multi-edit Free text, word Order.
  std::string Panels() {
    std::string s;
    // The letters come out in this fixed order whatever order the panels were shown in, so an
    // expectation such as "SC" is stable.
    const std::pair<char, vcl::TControl*> panels[] = {
        {'S', Frame2_1->ZORVPanelStaticMultiline}, {'C', Frame2_1->ZORVPanelChoose},
        {'E', Frame2_1->ZORVPanelSimpleEdit},      {'M', Frame2_1->ZORVPanelMultimasked},
        {'F', Frame2_1->ZORVPanelMultiEdit},       {'O', Frame2_1->ZORVPanelMixup}};
    for (const auto& [letter, c] : panels)
      if (c->Visible()) s += letter;
    return s;
  }
  int VisibleGaps() {
    int n = 0;
    // Adding a bool counts each visible box as 1.
    for (vcl::TEdit* e : Frame2_1->GapEdits) n += e->Visible();
    return n;
  }
  int VisibleLines() {
    int n = 0;
    for (auto* l : Frame2_1->ZORVSimpleLabelDst) n += l->Visible();
    return n;
  }
  std::vector<std::string> Captions() {
    std::vector<std::string> out;
    // Only visible answer labels are collected, in label order, so the choice count and order can
    // be compared directly.
    for (auto* l : Frame2_1->TntLabelAnswer)
      if (l->Visible()) out.push_back(Utf8(l->Caption()));
    return out;
  }
  // A press on the word label, a move past the threshold and a release at (x, y) of the drop panel.
  void DragWord(int index, int x, int y) {
    // The events go to the word label itself even though the release lands over the drop panel, so
    // each position is mapped relative to the label.
    QWidget* w = Frame2_1->WordLabels[static_cast<size_t>(index)]->Widget();
    QWidget* panel = Frame2_1->ZORVPanelMixupWhite->Widget();
    auto send = [&](QEvent::Type type, QPoint global, Qt::MouseButtons held) {
      // A move event names no triggering button, only the held one; a press or release names the
      // left button.
      QMouseEvent e(type, w->mapFromGlobal(global), global,
                    type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, held, Qt::NoModifier);
      QApplication::sendEvent(w, &e);
    };
    // The drop point is given in the panel's coordinates and turned into screen coordinates here.
    const QPoint drop = panel->mapToGlobal(QPoint(x, y));
    // The press at (2, 2) lies inside the label. The one move goes straight to the drop point,
    // which puts it past the drag threshold in a single step.
    send(QEvent::MouseButtonPress, w->mapToGlobal(QPoint(2, 2)), Qt::LeftButton);
    send(QEvent::MouseMove, drop, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, drop, Qt::NoButton);
    app_->ProcessMessages();
  }
  std::string WordsOnShow() {
    std::string s;
    for (vcl::TLabel* l : Frame2_1->WordLabels)
      if (l->Visible()) s += (s.empty() ? "" : " ") + Utf8(l->Caption());
    return s;
  }
  static int Width(const WideString& text, const vcl::TFont* font, int size) {
    int h = 0, w = 0;
    // Measures at the given size rather than the font's own, which lets tests probe one size up or
    // down.
    TTools::MeasureText(text, font, size, h, w);
    return w;
  }
};

// ---- Every kind: its panels, where they sit, and its picture ----

TEST_F(QuestionKindsTest, EachKindShowsItsOwnPanelsInTheirPlaces) {
  // Sets the flash counter to 5 before any item shows. The media tests show that a value of 3
  // already hides the click-here hint and its timer.
  TIniFileZORV((tmp_.path() / "user" / "settings.ini").u16string()).WriteInteger("learning", "flash", 5);
  struct Case {
    const char* name;
    std::function<std::unique_ptr<TExercise>()> make;
    std::string panels;
    // -1 is never compared: the loop below checks the top of visible answer panels only.
    int answerTop;  // of the answer panel (-1: none)
    int gaps, lines;
    bool record;
  };
  const std::vector<WideString> four = {u"am", u"is", u"are", u"be"};
  // grammar-2 shows only the static panel plus the record button, while grammar-4 shows no record
  // button. grammar-5 has no hint, so no static panel shows and the word-order panel sits at top
  // 25. wordtest-1 and wordtest-2 show two question lines because "apple, fruit" is split at the
  // comma.
  const Case cases[] = {
      {"grammar-0", [&] { return Grammar(0, kGaps, u"to be"); }, "SM", 174, 3, 0, false},
      {"grammar-1", [&] { return Grammar(1, kGaps, u"to be", u"Choose.", four); }, "SC", 174, 0, 0, false},
      {"grammar-2", [&] { return Grammar(2, kGaps, u"say it"); }, "S", -1, 0, 0, true},
      {"grammar-3", [&] { return Grammar(3, kGaps, u"write it"); }, "SF", 174, 0, 0, false},
      {"grammar-4", [&] { return Grammar(4, kGaps, u"listen, then say it"); }, "S", -1, 0, 0, false},
      {"grammar-5", [&] { return Grammar(5, {{u"are you where from", 0}}, u"", u"Put the words in order."); }, "O",
       25, 0, 0, false},
      {"wordtest-1", [&] { return Word(1); }, "SE", 210, 0, 2, false},
      {"wordtest-2", [&] { return Word(2); }, "SC", 174, 0, 2, false},
      {"wordtest-3", [&] { return Word(3); }, "C", 174, 0, 0, false},
      {"wordtest-4", [&] { return Word(4); }, "SE", 210, 0, 0, false},
      {"wordtest-5", [&] { return Word(5); }, "SC", 174, 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Show(c.make());
    EXPECT_EQ(Panels(), c.panels);
    // Every answer panel that shows must sit at left 244 and at the case's top. Hidden panels are
    // skipped.
    for (vcl::TControl* p : std::initializer_list<vcl::TControl*>{
             Frame2_1->ZORVPanelChoose, Frame2_1->ZORVPanelSimpleEdit, Frame2_1->ZORVPanelMultimasked,
             Frame2_1->ZORVPanelMultiEdit, Frame2_1->ZORVPanelMixup})
      if (p->Visible()) {
        EXPECT_EQ(p->Top(), c.answerTop);
        EXPECT_EQ(p->Left(), 244);
      }
    if (Frame2_1->ZORVPanelStaticMultiline->Visible()) { EXPECT_EQ(Frame2_1->ZORVPanelStaticMultiline->Top(), 25); }
    EXPECT_EQ(VisibleGaps(), c.gaps);
    EXPECT_EQ(VisibleLines(), c.lines);
    EXPECT_EQ(Frame2_1->ZORVColorButtonMediaRecord->Visible(), c.record);
    // One picture per kind is saved among the artifacts.
    EXPECT_TRUE(hooks::GrabToPng(form_, (Artifacts() / (std::string("tests-") + c.name + ".png")).string()));
  }

  // Play then record: play, stop and the state label move left, nothing counts the plays.
  Show(Grammar(4, kGaps));
  EXPECT_TRUE(Frame2_1->ZORVColorButtonMediaPlay->Visible());
  EXPECT_EQ(Frame2_1->ZORVColorButtonMediaPlay->Left(), 244);
  EXPECT_EQ(Frame2_1->ZORVColorButtonMediaStop->Left(), 272);
  EXPECT_EQ(Frame2_1->TntLabelRPP->Left(), 302);
  // -1 stands for no count kept: the item has no play limit.
  EXPECT_EQ(Frame2_1->PlaysLeft, -1);
  EXPECT_FALSE(Frame2_1->PanelTick->Visible());
  EXPECT_FALSE(Frame2_1->ImagePausePlay->Visible());
}

TEST_F(QuestionKindsTest, TheCommentLineWidensForALongCommentAndTheWordOrderHelpMovesIntoIt) {
  // Adds " in" until the measured width reaches 386. That is one pixel more than the 385-pixel
  // edit beside the static panel, so this comment cannot fit there.
  const vcl::TFont* font = Frame2_1->TntEditComment->Font();
  WideString longer = u"Fill";
  while (Width(longer, font, font->Size()) < 386) longer += u" in";
  // With a gap text present, the static panel shows, and the comment keeps the 385-pixel slot at
  // 244.
  Show(Grammar(3, kGaps, u"", u"Fill in"));
  EXPECT_EQ(Frame2_1->TntEditComment->Left(), 244);
  EXPECT_EQ(Frame2_1->TntEditComment->Width(), 385);
  EXPECT_TRUE(Frame2_1->TntEditComment->Visible());
  // Without a hint or a text the static panel stays hidden and the free-text panel takes its place.
  Show(Grammar(3, {{u"x", 1}}, u"", longer));
  // The wider edit keeps the same right end: 34 + 595 = 629 = 244 + 385.
  EXPECT_EQ(Frame2_1->TntEditComment->Left(), 34);
  EXPECT_EQ(Frame2_1->TntEditComment->Width(), 595);
  EXPECT_EQ(Panels(), "F");
  EXPECT_EQ(Frame2_1->ZORVPanelMultiEdit->Top(), 25);

  Show(Grammar(5, {{u"b a", 0}}, u"", u"Write down the words in the right order."));
  // With this long instruction, the comment edit's text equals the help caption, and the separate
  // help label stays hidden.
  EXPECT_EQ(Frame2_1->TntEditComment->Text(), Frame2_1->TntLabelMixupHelp->Caption());
  EXPECT_FALSE(Frame2_1->TntLabelMixupHelp->Visible());
  // A short comment keeps its own text, and the help label shows left-aligned at 244, 4 pixels
  // below the word-order panel.
  Show(Grammar(5, {{u"b a", 0}}, u"", u"Order."));
  EXPECT_EQ(Frame2_1->TntEditComment->Text(), u"Order.");
  EXPECT_TRUE(Frame2_1->TntLabelMixupHelp->Visible());
  EXPECT_EQ(Frame2_1->TntLabelMixupHelp->Left(), 244);
  EXPECT_EQ(Frame2_1->TntLabelMixupHelp->Top(), Frame2_1->ZORVPanelMixup->Top() + Frame2_1->ZORVPanelMixup->Height() + 4);
}

// ---- Gap fill ----

TEST_F(QuestionKindsTest, GapBoxesSitOnTheirPlaceholdersAndJoinTheirTextsBySeparators) {
  // The gap texts have 4, 8 and 40 letters. The test expects placeholders of 12, 18 and 60 dots,
  // with the third placeholder after a line break.
  Show(Grammar(0, {{u"I ", 0}, {u"have", 1}, {u" been ", 0}, {u"eightchr", 1}, {u" and\n", 0},
                   {WideString(40, u'x'), 1}, {u" too", 0}},
               u"hint"));
  const WideString text = Frame2_1->TntMemoMultiMasked->Text();
  const WideString d12(12, u'.'), d18(18, u'.'), d60(60, u'.');
  // Each masked part becomes a blank, its dots and a blank, and the part's "\n" becomes "\r\n".
  // For example, "I " + " " + 12 dots + " " + " been " gives "I  ............  been ".
  EXPECT_EQ(text, u"I  " + d12 + u"  been  " + d18 + u"  and\r\n " + d60 + u"  too");
  ASSERT_EQ(VisibleGaps(), 3);
  const vcl::TFont* font = Frame2_1->TntMemoMultiMasked->Font();
  const WideString* placeholders[] = {&d12, &d18, &d60};
  size_t from = 0;
  for (size_t i = 0; i < 3; ++i) {
    const vcl::TEdit* gap = Frame2_1->GapEdits[i];
    int h = 0, w = 0;
    TTools::MeasureText(*placeholders[i], font, font->Size(), h, w);
    // A gap box is one pixel narrower than its placeholder and exactly as tall as the measured
    // text.
    EXPECT_EQ(gap->Width(), w - 1) << i;
    EXPECT_EQ(gap->Height(), h) << i;
    // The caret before the placeholder (a line break is one memo position).
    const size_t at = text.find(*placeholders[i], from);
    from = at + placeholders[i]->size();
    int pos = static_cast<int>(at);
    // The memo counts "\r\n" as one position. The 60-dot run comes after one such break, so its
    // caret position is one less than its string index.
    for (size_t k = 0; k < at; ++k) pos -= text[k] == u'\r';
    Frame2_1->TntMemoMultiMasked->SetSelStart(pos);
    const vcl::TPoint caret = Frame2_1->TntMemoMultiMasked->CaretPos();
    // The box starts one pixel right of the caret before its placeholder, on the caret's line.
    EXPECT_EQ(gap->Left(), caret.x + 1) << i;
    EXPECT_EQ(gap->Top(), caret.y) << i;
  }
  // The third box sits on the lower line after the break, and the second box lies to the right of
  // the first on the same line.
  EXPECT_GT(Frame2_1->GapEdits[2]->Top(), Frame2_1->GapEdits[0]->Top());
  EXPECT_GT(Frame2_1->GapEdits[1]->Left(), Frame2_1->GapEdits[0]->Left());
  // The first box takes the focus, and its colour differs from that of the unfocused boxes.
  EXPECT_TRUE(Frame2_1->GapEdits[0]->Focused());
  EXPECT_EQ(Frame2_1->GapEdits[0]->Color(), 9949693);
  EXPECT_EQ(Frame2_1->GapEdits[1]->Color(), 6798844);

  // The middle box is left empty, yet its place is kept in the answer, so two separators stand
  // side by side.
  Frame2_1->GapEdits[0]->SetText(u"have");
  Frame2_1->GapEdits[2]->SetText(u"xx");
  EXPECT_EQ(Frame2_1->AnswerText, u"have[separator/][separator/]xx");
  // Without a hint the masked panel reaches up to where the static panel would be.
  Show(Grammar(0, kGaps));
  // Without a hint, only the masked panel shows, and it starts at the static panel's top of 25.
  EXPECT_EQ(Panels(), "M");
  EXPECT_EQ(Frame2_1->ZORVPanelMultimasked->Top(), 25);
  EXPECT_EQ(Frame2_1->ZORVPanelMultimasked->Height(), 139 + 149);
}

TEST_F(QuestionKindsTest, ALongGapTextScrollsAndOnlyEightyBoxesAreShown) {
  Parts parts;
  // 90 sentence pieces each followed by a masked part give 90 gaps, more than the 80 boxes the
  // runner shows.
  for (int i = 0; i < 90; ++i) {
    parts.push_back({u"this is a longer piece of the sentence, number " + vcl::Utf8ToWide(std::to_string(i)) + u" ", 0});
    parts.push_back({u"gap", 1});
  }
  vcl::TTntMemo* memo = Frame2_1->TntMemoMultiMasked;
  // A short item is shown first to record the memo's width before it needs to scroll.
  Show(Grammar(0, kGaps));
  const int width = memo->Width();
  Show(Grammar(0, parts));
  EXPECT_EQ(VisibleGaps(), 80);
  // One line is 1.2 times the font's pixel height, rounded. For example, a Height of -13 gives
  // 15.6 + 0.5, which truncates to 16.
  const int lineHeight = static_cast<int>(-memo->Font()->Height() * 1.2 + 0.5);
  EXPECT_EQ(memo->Height() % lineHeight, 0);
  // Once the text scrolls, the memo is 18 pixels narrower, and it grows taller than the scroll
  // box's client area.
  EXPECT_EQ(memo->Width(), width - 18);
  EXPECT_GT(memo->Height(), Frame2_1->ScrollBoxMultimasked->ClientHeight());
}

// ---- Choices ----

TEST_F(QuestionKindsTest, ChoicesComeFromTheRandomSourceAndAreChosenByClickOrLetter) {
  // Six answers: the first four of the (already shuffled) list.
  Show(Grammar(1, kGaps, u"h", u"c", {u"one", u"two", u"three", u"four", u"five", u"six"}));
  EXPECT_EQ(Captions(), (std::vector<std::string>{"one", "two", "three", "four"}));
  // The static text shows the first gap as a blank, eight dots and a blank, whatever the gap's
  // length.
  EXPECT_NE(Utf8(Frame2_1->TntRichEditStaticMultiline->Text()).find("I  ........  late"), std::string::npos);

  // An empty fake2: three texts drawn in the order the source gives.
  std::deque<int32_t> picks = {2, 0, 0};
  std::vector<int32_t> asked;
  TestPagesContext().Random = [&](int32_t n) {
    asked.push_back(n);
    const int32_t p = picks.front();
    picks.pop_front();
    return p;
  };
  Show(Word(2, u"apple", u""));
  EXPECT_EQ(asked, (std::vector<int32_t>{3, 2, 1}));
  EXPECT_EQ(Captions(), (std::vector<std::string>{"szilva", "alma", "körte"}));
  // Only three choices exist here, so the fourth point label hides.
  EXPECT_FALSE(Frame2_1->LabelAnswerPoint[3]->Visible());

  // By click on the point label, then by letter key.
  hooks::MouseClick(Frame2_1->LabelAnswerPoint[1], 3, 3);
  app_->ProcessMessages();
  EXPECT_EQ(Frame2_1->AnswerText, u"alma");
  EXPECT_TRUE(Frame2_1->ImageResult[1]->Visible());
  EXPECT_TRUE(Frame2_1->LabelAnswerPoint[1]->Font()->Style().Contains(vcl::fsBold));
  EXPECT_TRUE(Frame2_1->TntLabelAnswer[1]->Font()->Style().Contains(vcl::fsUnderline));
  // The letter C chooses the third text. The marks move from the second choice to the third.
  hooks::PressKey(Frame2_1->ZORVColorButtonNext, 'C');
  EXPECT_EQ(Frame2_1->AnswerText, vcl::Utf8ToWide("körte"));
  EXPECT_FALSE(Frame2_1->ImageResult[1]->Visible());
  EXPECT_FALSE(Frame2_1->TntLabelAnswer[1]->Font()->Style().Contains(vcl::fsUnderline));
  EXPECT_TRUE(Frame2_1->ImageResult[2]->Visible());
}

// ---- Word order ----

TEST_F(QuestionKindsTest, DraggedWordsMoveBehindTheRowsLastWordOrBeforeTheWordRightOfTheDrop) {
  Show(Grammar(5, {{u"one two ", 0}, {u"hidden", 1}, {u" three four", 0}}, u"", u"Order."));
  // The masked part "hidden" is left out of the words to order, so the answer joins only the
  // unmasked words.
  EXPECT_EQ(Frame2_1->AnswerText, u"one two three four");
  EXPECT_EQ(Frame2_1->WordLabels[0]->Left(), 8);
  EXPECT_EQ(Frame2_1->WordLabels[0]->Top(), 8);
  // Words start 8 pixels in from the panel's top-left and stand 8 pixels apart.
  EXPECT_EQ(Frame2_1->WordLabels[1]->Left(), 8 + Frame2_1->WordLabels[0]->Width() + 8);

  // Right of the row's last word: behind it.
  DragWord(0, Frame2_1->ZORVPanelMixupWhite->Width() - 20, 10);
  // The labels are recaptioned in the shown order, so the label index no longer matches the word's
  // first place.
  EXPECT_EQ(Frame2_1->AnswerText, u"two three four one");
  EXPECT_EQ(WordsOnShow(), "two three four one");
  // Into the gap before "three": before it.
  DragWord(3, Frame2_1->WordLabels[1]->Left() - 3, 10);
  EXPECT_EQ(Frame2_1->AnswerText, u"two one three four");
  // Below the last row: nothing moves.
  DragWord(0, 40, 100);
  EXPECT_EQ(Frame2_1->AnswerText, u"two one three four");

  // Words wrap into rows 16 pixels apart.
  WideString many;
  for (int i = 0; i < 30; ++i) many += u"longerword ";
  // Thirty words cannot fit on one row, so they wrap. Every row top is 8 plus a multiple of 16,
  // and each word's right edge plus the 8-pixel margin stays within the panel.
  Show(Grammar(5, {{many, 0}}, u"", u"Order."));
  const vcl::TLabel* last = Frame2_1->WordLabels[29];
  EXPECT_GT(last->Top(), 8);
  EXPECT_EQ((last->Top() - 8) % 16, 0);
  for (int i = 0; i < 30; ++i)
    EXPECT_LE(Frame2_1->WordLabels[static_cast<size_t>(i)]->Left() + Frame2_1->WordLabels[static_cast<size_t>(i)]->Width() + 8,
              Frame2_1->ZORVPanelMixupWhite->Width());
}

// The words to order and the question lines show every letter whole: accents over capitals and
// descenders stay inside each label, and the rows of words keep apart.
TEST_F(QuestionKindsTest, WordsAndQuestionLinesKeepTheirAccentsAndDescenders) {
  // The texts mix accented capitals with descending letters such as g, y, p, q and j.
  const WideString words = vcl::Utf8ToWide("Ágnes gyűjti az Érdekes Őszi képeket, you quickly pay");
  const WideString lines = vcl::Utf8ToWide("Ágyú, Éjjeli gyógyír; Ősz");
  struct Case {
    const char* name;
    std::function<std::unique_ptr<TExercise>()> make;
    std::vector<vcl::TControl*> labels;
  };
  // The label lists are copied as controls, so they compare directly with each drawn text's
  // control.
  std::vector<vcl::TControl*> wordLabels(Frame2_1->WordLabels.begin(), Frame2_1->WordLabels.end());
  std::vector<vcl::TControl*> lineLabels(Frame2_1->ZORVSimpleLabelDst.begin(), Frame2_1->ZORVSimpleLabelDst.end());
  const Case cases[] = {
      {"word-order", [&] { return Grammar(5, {{words, 0}}, u"", u"Order."); }, wordLabels},
      {"question-lines", [&] { return Word(1, lines); }, lineLabels},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Show(c.make());
    int shown = 0;
    // Each drawn text carries its ink rectangle and its clip. A text is whole only if the
    // intersection of the two is the ink itself.
    for (const hooks::TextDrawn& d : hooks::GrabTextDrawn(form_)) {
      if (std::find(c.labels.begin(), c.labels.end(), d.control) == c.labels.end()) continue;
      ++shown;
      vcl::TRect kept;
      EXPECT_TRUE(vcl::IntersectRect(kept, d.ink, d.clip) && kept == d.ink)
          << Utf8(d.text) << ": ink " << d.ink.Left << "," << d.ink.Top << "-" << d.ink.Right << "," << d.ink.Bottom
          << " in " << d.clip.Left << "," << d.clip.Top << "-" << d.clip.Right << "," << d.clip.Bottom;
    }
    // At least three texts of the case's labels must have been drawn, so the checks above cannot
    // pass with nothing drawn.
    EXPECT_GE(shown, 3);
    // No two visible labels may overlap, which keeps the rows of words apart.
    for (size_t i = 0; i < c.labels.size(); ++i)
      for (size_t j = i + 1; j < c.labels.size(); ++j) {
        vcl::TRect both;
        if (c.labels[i]->Visible() && c.labels[j]->Visible()) {
          EXPECT_FALSE(vcl::IntersectRect(both, c.labels[i]->BoundsRect(), c.labels[j]->BoundsRect()))
              << Utf8(c.labels[i]->Caption()) << " / " << Utf8(c.labels[j]->Caption());
        }
      }
    EXPECT_TRUE(hooks::GrabToPng(form_, (Artifacts() / (std::string("tests-accents-") + c.name + ".png")).string()));
  }
}

// ---- Word tests: question lines and the one-line edit ----

TEST_F(QuestionKindsTest, QuestionLinesShrinkToFitAndAWideEndStopsAt271) {
  // The font of the first question line, measured at whatever size each check asks for.
  const vcl::TFont* font = Frame2_1->ZORVSimpleLabelDst[0]->Font();
  struct Case {
    const char16_t* question;
    bool endsAt271;
  };
  const Case cases[] = {
      {u"an extraordinarily long question line indeed", false},
      {u"a; b; wide line", true},
      {u"a, b, c", false},
      {u"one; two; three; a wide fourth line; e", true},
      {u"one; two; three; four; five; six", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf8(c.question));
    Show(Word(1, c.question));
    std::vector<WideString> parts;
    WideString q = c.question;
    // The runner's split is repeated here: commas count as semicolons, and at most five lines
    // show, so the six-part question shows five.
    TTools::ReplaceAll(q, u",", u";");
    TTools::SplitBySemicolon(q, parts);
    if (parts.size() > 5) parts.resize(5);
    const int n = static_cast<int>(parts.size());
    ASSERT_EQ(VisibleLines(), n);
    const int size = Frame2_1->ZORVSimpleLabelDst[0]->Font()->Size();
    ASSERT_GE(size, 7);
    // Fits at that size, and one size larger would not (unless 18 already).
    auto fits = [&](int s) {
      int h = 0, w = 0;
      bool ok = true;
      for (const WideString& p : parts) {
        TTools::MeasureText(p, font, s, h, w);
        ok = ok && w <= 169;
      }
      return ok && n * (h + 1) - 1 <= 91;
    };
    // Together these make the shown size the largest fitting one between 7 and 18.
    if (size > 7) { EXPECT_TRUE(fits(size)); }
    if (size < 18) { EXPECT_FALSE(fits(size + 1)); }
    int h = 0, w = 0;
    TTools::MeasureText(parts[0], font, size, h, w);
    const int block = n * (h + 1) - 1;
    const auto* first = Frame2_1->ZORVSimpleLabelDst[0];
    const auto* lastLabel = Frame2_1->ZORVSimpleLabelDst[static_cast<size_t>(n - 1)];
    // The lines are packed: the last label ends exactly one block below the first label's top.
    EXPECT_EQ(lastLabel->Top() + lastLabel->Height(), first->Top() + block);
    const vcl::TTntImage* place = Frame2_1->ImageClickPlace;
    // The block is centred on ImageClickPlace. The case flag chooses between expecting the block
    // to end at 271 and expecting it to stay centred.
    const int centred = place->Top() + (place->Height() - block) / 2;
    if (c.endsAt271) {
      ASSERT_GT(centred + block, 271) << "the case must centre below 271";
      EXPECT_EQ(first->Top() + block, 271);
    } else {
      if (n >= 2) { ASSERT_GT(centred + block, 271) << "the case must centre below 271"; }
      EXPECT_EQ(first->Top(), centred);
    }
  }
  // A line too wide even at 7 stays at 7.
  Show(Word(1, WideString(200, u'W')));
  EXPECT_EQ(Frame2_1->ZORVSimpleLabelDst[0]->Font()->Size(), 7);
}

TEST_F(QuestionKindsTest, TheOneLineEditFitsItsTextAndTheHintMaskKeepsFirstLetters) {
  // With KeepFirstLetters on, the mask matches MakeHintMask called with true, and the answer's
  // first letter stays visible.
  Frame2_1->Settings.KeepFirstLetters = true;
  Show(Word(1));
  WideString mask;
  TTools().MakeHintMask(u"alma", mask, true);
  EXPECT_EQ(Frame2_1->ZORVSimpleLabel2->Caption(), mask);
  EXPECT_EQ(mask[0], u'a');
  EXPECT_TRUE(Frame2_1->TntEdit->Focused());
  const vcl::TFont* font = Frame2_1->TntEdit->Font();
  // A short text and a sixty-letter text are typed. The edit's font shrinks until the text is at
  // most 333 pixels wide, with 7 as its floor and 18 as its ceiling.
  for (const WideString& typed : {WideString(u"alma"), WideString(60, u'm')}) {
    Frame2_1->TntEdit->SetText(typed);
    EXPECT_EQ(Frame2_1->AnswerText, typed);
    const int size = Frame2_1->TntEdit->Font()->Size();
    const int w = Width(typed, font, size);
    EXPECT_TRUE(w <= 333 || size == 7);
    if (size < 18) { EXPECT_GT(Width(typed, font, size + 1), 333); }
    // The edit is centred on its text. For example, w = 100 gives left 188 − 50 = 138 and width
    // 370 − 135 = 235.
    EXPECT_EQ(Frame2_1->TntEdit->Left(), 188 - w / 2);
    EXPECT_EQ(Frame2_1->TntEdit->Width(), 370 - (370 - w) / 2);
  }
  // The setting is switched off before the next item, so the word test of type 4 gets the mask
  // without kept first letters.
  Frame2_1->Settings.KeepFirstLetters = false;
  Show(Word(4));
  TTools().MakeHintMask(u"alma", mask, false);
  EXPECT_EQ(Frame2_1->ZORVSimpleLabel2->Caption(), mask);
}

// ---- A whole test through the peer ----

TEST_F(QuestionKindsTest, ATestOfEveryKindRunsToItsEndAndEachAnswerReachesThePeer) {
  auto grammar = [](int id, int ui, const std::string& parts, const std::string& answers = "") {
    // Answers, when given, follow the question parts inside the exercise element.
    return "<item><itemtype>grammar</itemtype><done>0</done><data><id>" + std::to_string(id) +
           "</id><exercise><user_input_type>" + std::to_string(ui) + "</user_input_type><comment>c</comment><hint>h</hint>" +
           parts + answers + "</exercise></data></item>";
  };
  const std::string gaps = "<question><text>I </text><masked>0</masked></question>"
                           "<question><text>am</text><masked>1</masked></question>"
                           "<question><text> here and </text><masked>0</masked></question>"
                           "<question><text>you</text><masked>1</masked></question>"
                           "<question><text>.</text><masked>0</masked></question>";
  const std::string plain = "<question><text>b a c</text><masked>0</masked></question>";
  const std::string choices = "<answer><text>yes</text><correct>1</correct></answer>"
                              "<answer><text>no</text><correct>0</correct></answer>";
  auto word = [](int id, int type) {
    return "<item><itemtype>wordtest</itemtype><done>0</done><data><id>" + std::to_string(id) + "</id><type>" +
           std::to_string(type) +
           "</type><question>apple</question><answer>alma</answer><definition>fruit</definition>"
           "<fake1>körte</fake1><fake2>nof</fake2><fake3>szilva</fake3></data></item>";
  };
  // Five grammar items with ids 10 to 14 and five word tests with ids 21 to 25 make the ten items
  // checked below.
  std::string doc = "<?xml version=\"1.0\"?><test><id>5</id>" + grammar(10, 0, gaps) + grammar(11, 0, plain) +
                    grammar(12, 1, gaps, choices) + grammar(13, 3, plain) + grammar(14, 5, plain);
  for (int t = 1; t <= 5; ++t) doc += word(20 + t, t);
  doc += "</test>";
  ServeTest(5, doc);
  peer_->SetFault(testbed::ScpPeer::Fault::kStatusZero, "13008", "15013");
  StartTest5();
  ASSERT_EQ(Frame2_1->GetItems().size(), 10u);

  // Gap fill: Enter in a gap box goes on.
  Frame2_1->GapEdits[0]->SetText(u"am");
  Frame2_1->GapEdits[1]->SetText(u"are");
  hooks::PressKey(Frame2_1->GapEdits[1], VK_RETURN);
  // Gap fill without a gap: free text.
  ASSERT_EQ(Panels(), "SF");
  Frame2_1->TntMemoMultiEdit->SetText(u"b a c");
  Frame2_1->ZORVColorButtonNextClick(nullptr);
  // Choice: the key b.
  ASSERT_EQ(Panels(), "SC");
  // The shown order of the two choices is not fixed here, so the caption under the second letter
  // is kept for the expected answer.
  hooks::PressKey(Frame2_1->ZORVColorButtonNext, 'B');
  const std::string chosen = Utf8(Frame2_1->TntLabelAnswer[1]->Caption());
  Frame2_1->ZORVColorButtonNextClick(nullptr);
  Frame2_1->TntMemoMultiEdit->SetText(u"free");
  Frame2_1->ZORVColorButtonNextClick(nullptr);
  ASSERT_EQ(Panels(), "O");
  // Dropping the first word "b" behind the row's last word turns "b a c" into "a c b".
  DragWord(0, Frame2_1->ZORVPanelMixupWhite->Width() - 20, 10);
  Frame2_1->ZORVColorButtonNextClick(nullptr);
  for (int t = 1; t <= 5; ++t) {
    // Word tests of types 1 and 4 answer through the one-line edit with Enter. The others offer
    // three texts and take the letter A.
    if (t == 1 || t == 4) {
      Frame2_1->TntEdit->SetText(u"alma");
      hooks::PressKey(Frame2_1->TntEdit, VK_RETURN);
    } else {
      ASSERT_EQ(Captions().size(), 3u) << t;
      hooks::PressKey(Frame2_1->ZORVColorButtonNext, 'A');
      Frame2_1->ZORVColorButtonNextClick(nullptr);
    }
  }
  // After the last item, the only message is the test's end, and no question box was asked.
  EXPECT_EQ(messages, std::vector<AnsiString>{"MSG#TESZT_END"});
  EXPECT_TRUE(questions.empty());
  ASSERT_TRUE(peer_->WaitFor("CMD", 13004, 10, 20000));

  std::vector<std::string> sent;
  for (const auto& r : peer_->Requests())
    if (r.command == 13004) sent.push_back(r.fields.at("ANSWER"));
  ASSERT_EQ(sent.size(), 10u);
  // The expectations follow the order of the items, and each sent answer must contain both its
  // input-type tag and its data.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"<ui_type>0</ui_type>", "<data>am[separator/]are</data>"},
      {"<ui_type>0</ui_type>", "<data>b a c</data>"},
      {"<ui_type>1</ui_type>", "<data>" + chosen + "</data>"},
      {"<ui_type>3</ui_type>", "<data>free</data>"},
      {"<ui_type>5</ui_type>", "<data>a c b</data>"},
      {"<ui_type>1</ui_type>", "<data>alma</data>"},
      {"<ui_type>2</ui_type>", "<data>alma</data>"},
      {"<ui_type>3</ui_type>", "<data>alma</data>"},
      {"<ui_type>4</ui_type>", "<data>alma</data>"},
      {"<ui_type>5</ui_type>", "<data>alma</data>"},
  };
  for (size_t i = 0; i < sent.size(); ++i) {
    EXPECT_NE(sent[i].find(expected[i].first), std::string::npos) << i << sent[i];
    EXPECT_NE(sent[i].find(expected[i].second), std::string::npos) << i << sent[i];
  }
}

}  // namespace
}  // namespace scpcommtest
