// The typed-answer and hear-and-type drill pages offscreen, on store fixtures, a seeded random
// generator, a recording of what they ask the main window (voices, spellings, statements, action
// codes, pages shown) and virtual time for the fades: what counts as a right answer and how the box
// shows it, the Enter sequence, what is registered and under which history mode, the voices of each
// page and mode, the translation labels over the measuring seam, the fades and the error label,
// dropping a word, the spelling speed, and a main button that arrives while a Next sequence runs.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMetaObject>
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "DrillPageFixture.h"
#include "client/controls/MainWindowServices.h"
#include "client/drills/history/HistoryQTools.h"
#include "client/drills/pages/Frame1.h"
#include "client/drills/pages/Frame1_1.h"
#include "client/drills/pages/Frame1_3.h"
#include "client/drills/questions/FormZORVDrills.h"
#include "client/lessons/store/DataTools.h"
#include "client/lessons/store/LessonTools.h"
#include "platform/vcl/Clock.h"
#include "platform/vcl/TestHooks.h"
#include "platform/vcl/UiTestSupport.h"
#include "testbed/Testbed.h"

namespace {

namespace fs = std::filesystem;
using vcl::TColor;

using drilltest::DstId;
using drilltest::kLesson;
using drilltest::kUser;
using drilltest::Word;

// Packs the channels with red in the low byte and blue in the high byte, so Rgb(224, 0, 0) is 224
// and Rgb(224, 224, 0) is 224 + 224 * 256 = 57568, the two error-count colours the fade test
// checks.
TColor Rgb(int r, int g, int b) { return static_cast<TColor>(r + 256 * g + 65536 * b); }

// The learned translation gets DstId 101 * 10 = 1010, and the own translations are 1012 and 1013;
// the voice rows expect exactly these as "snd 1012,1013 ... d1010".
const Word kApple{101, "apple", {{1012, "alma"}, {1013, "almafa"}}};
const Word kGo{102, "to go", {{1022, "megy"}}};
// An empty learned text: the empty typed answer counts as right, and the hint has nothing to mask.
const Word kEmpty{103, "", {{1032, "semmi"}}};
// No own translations: the pages then pass a null id list, which SoundLine prints as "-" rather
// than "empty".
const Word kCat{104, "cat", {}};
// The only word with an explanation and an example, used where mode 2 behaves differently for a
// word with a definition.
const Word kBank{105, "bank", {{1052, "bank"}, {1053, "part"}}, "a place for money", "He went to the bank."};
const Word kPear{106, "pear", {{1062, "körte"}}};

// Adds the typed-answer and hear-and-type pages to the common fixture, together with the two
// callbacks only these pages use: the first-character switch and the yes/no question.
class DrillPages : public drilltest::DrillPageFixture {
 protected:
  void SetUp() override {
    DrillPageFixture::SetUp();
    // Every sleep here is one fade step. Before time moves, it records the first translation
    // label's colour on colourPage_, then hands the 1-based step count to onStep_.
    clock_.OnSleep = [this](uint32_t ms) {
      EXPECT_EQ(ms, TDrillPage::kFadeStepMs);
      steps_.push_back(colourPage_->ZORVSimpleLabelDst[0]->Font()->Color());
      if (onStep_) onStep_(steps_.size());
    };
    // An ASSERT inside SetUpStores returns only from that function, so the fixture checks for a
    // fatal failure before it builds any page.
    SetUpStores({&kApple, &kGo, &kEmpty, &kCat, &kBank, &kPear});
    if (HasFatalFailure()) return;
    TDrillContext& c = DrillContext();
    c.ShowFirstChar = [this] { return showFirstChar_; };
    // Records the question key with its default as "key/default". It then calls the "question"
    // meddle hook, so a test can act while the question is open, and answers answer_: 1 accepts
    // and 2 declines in the drop tests.
    c.Question = [this](const AnsiString& key, int def) {
      messages_.push_back(key + "/" + std::to_string(def));
      vcl::testhooks::Meddle("question");
      return answer_;
    };
    ShowForm();
    typed_ = vcl::New<TFrame1_1>(form_.get());
    hear_ = vcl::New<TFrame1_3>(form_.get());
    // Set before any page leaves: "< Vissza" shows this page, with the header "FRAME1#HEADER" the
    // leave test checks.
    Frame1 = vcl::New<TFrame1>(form_.get());  // where "< Vissza" leads
    // Both pages start hidden on the shown form; Begin makes the one under test visible.
    for (vcl::TFrame* p : {static_cast<vcl::TFrame*>(typed_), static_cast<vcl::TFrame*>(hear_)}) {
      p->SetParent(form_.get());
      p->SetVisible(false);
    }
  }

  // Starts a session on the page with the words in the given lists (1-3 pools, 4 errors) of its
  // picker, and shows the first question.
  struct Entry {
    const Word* word;
    int32_t list = 1;
    uint8_t errKind = 0, errCount = 0;
  };
  template <class Page>
  TQuestionTools* Begin(Page* page, int32_t mode, std::vector<Entry> entries) {
    // Set before Start so the sleep hook reads the labels of the page that is actually fading.
    colourPage_ = page;
    // Without this, words from the previous row or session would still be in the picker.
    drills_->SaveAndFreeTray(false);  // a fresh picker for every session
    page->SetVisible(true);
    EXPECT_TRUE(page->Start(mode));
    // Only the hear-and-type page in mode 1 asks from the second picker, the voice picker; all
    // other page and mode pairs use the first. HistoryModeAndPickerFollowPageAndMode checks this
    // pairing through QuestionCounter.
    TQuestionTools* q = drills_->QuestionTools[std::is_same_v<Page, TFrame1_3> && mode == 1 ? 1 : 0].get();
    for (const Entry& e : entries) {
      // List 4 puts an error item straight into ActiveErrors with the given kind and count, in
      // pool 1. Lists 1-3 go through AddWord into that pool.
      if (e.list == 4) {
        auto item = std::make_unique<TQuestionItem>();
        item->WordId = e.word->id;
        item->ErrKind = e.errKind;
        item->ErrCount = e.errCount;
        item->Pool = 1;
        q->ActiveErrors.push_back(std::move(item));
      } else {
        q->AddWord(e.list, e.word->id);
      }
    }
    // The first Next after Start has no answer to register; it only draws and shows the first
    // question, with its fades.
    page->ZORVColorButtonNextClick(nullptr);
    return q;
  }
  TQuestionTools* Begin1(int32_t mode, const Word& w, int32_t list = 1) { return Begin(typed_, mode, {{&w, list}}); }

  // Enter must be consumed: the page sets the key to 0, or the edit would still receive it.
  void Enter(TTypingDrillPage* page) {
    char16_t key = 13;
    page->TntEditKeyPress(nullptr, key);
    EXPECT_EQ(key, 0);
  }
  // Key code 17 on key down; the voice test shows that it replays a voice, with no modifier state
  // passed.
  void Ctrl(TTypingDrillPage* page) {
    uint16_t key = 17;
    page->TntEditKeyDown(nullptr, key, {});
  }
  // The first translation label's colour at each step of a fade, and what a test does then.
  std::vector<TColor> steps_;
  std::function<void(size_t step)> onStep_;
  std::vector<TColor> TakeSteps() { return std::exchange(steps_, {}); }
  TFrame1_1* typed_ = nullptr;
  TFrame1_3* hear_ = nullptr;
  TDrillPage* colourPage_ = nullptr;
  // Read by the ShowFirstChar callback on each question.
  bool showFirstChar_ = false;
  int answer_ = 1;
};

// ---------------------------------------------------------------- the answer box

TEST_F(DrillPages, TypedTextIsRightOnlyWhenItEqualsTheWordExactly) {
  // Case, a trailing space, a misspelling and a part of the phrase ("go" for "to go") are all
  // wrong. Only an exact match is right, and that includes the empty text for the empty word.
  const struct {
    const Word* word;
    const char* typed;
    bool right;
  } rows[] = {{&kApple, "Apple", false}, {&kApple, "apple ", false}, {&kApple, "aple", false},
              {&kApple, "apple", true},  {&kGo, "go", false},         {&kEmpty, "", true}};
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(r.word->text) + "/" + r.typed);
    Begin1(1, *r.word);
    // Drops the question's voices, so only the reveal's waited voice is counted below.
    TakeSounds();
    typed_->TntEdit->SetText(vcl::Utf8ToWide(r.typed));
    typed_->TntEditChange(nullptr);
    EXPECT_EQ(typed_->TextRight(), r.right);
    // 255 is red in the Rgb packing; a right answer turns the text the other colour.
    EXPECT_EQ(typed_->TntEdit->Font()->Color(), r.right ? 6905088 : 255);
    EXPECT_EQ(typed_->ZORVColorButtonNext->Enabled(), r.right);
    // The reveal plays the word (waited for) once, however often the text is checked.
    typed_->TntEditChange(nullptr);
    // A reveal is a waited voice, which SoundLine marks " w1 ".
    const size_t reveals = std::count_if(sounds_.begin(), sounds_.end(), [](auto& s) { return s.find(" w1 ") != std::string::npos; });
    EXPECT_EQ(reveals, r.right ? 1u : 0u);
    // A wrong text leaves the reveal pending for a later right answer.
    EXPECT_EQ(typed_->RevealPending, !r.right);
  }
  // Deleting after a right answer: red, Next off, no second reveal.
  Begin1(1, kApple);
  // SetText fires the change handler itself here, so the reveal already happens. TakeSounds then
  // discards it, and the final check proves that retyping the word does not play it again.
  typed_->TntEdit->SetText(u"apple");
  TakeSounds();
  typed_->TntEdit->SetText(u"appl");
  EXPECT_EQ(typed_->TntEdit->Font()->Color(), 255);
  EXPECT_FALSE(typed_->ZORVColorButtonNext->Enabled());
  typed_->TntEdit->SetText(u"apple");
  EXPECT_TRUE(typed_->ZORVColorButtonNext->Enabled());
  EXPECT_TRUE(TakeSounds().empty());
}

TEST_F(DrillPages, TheTypedTextShrinksAndStaysCentred) {
  // With the fixture's measure of width = length * size / 3, twenty characters at 18 measure 120
  // px.
  Begin1(1, kApple);
  // 10 px per character at 30: 20 characters are 120 px at 18, 100 characters shrink to the floor.
  const struct {
    // Text length, then the expected font size, left and width of the box; the 200-character row
    // ends at size 7.
    int length, size, left, width;
  } rows[] = {{20, 18, 128, 245}, {60, 16, 28, 345}, {200, 7, -45, 418}};
  for (const auto& r : rows) {
    typed_->TntEdit->SetText(WideString(static_cast<size_t>(r.length), u'x'));
    EXPECT_EQ(typed_->TntEdit->Font()->Size(), r.size) << r.length;
    EXPECT_EQ(typed_->TntEdit->Left(), r.left) << r.length;
    EXPECT_EQ(typed_->TntEdit->Width(), r.width) << r.length;
  }
}

// The first Enter on an empty box unmasks the word and marks it as not known. The second fills the
// box with the word, and the third acts as Next, registering a wrong answer (code 202, state 0)
// and putting the word into the errors. A typed right answer then registers 201 with state 1.
TEST_F(DrillPages, EnterRevealsFillsInAndGoesOnRegisteringAWrongAnswer) {
  TQuestionTools* q = Begin(typed_, 1, {{&kApple}, {&kPear}});
  const int64_t first = typed_->WordId;
  const WideString word = typed_->WordText;
  // Before any Enter the label shows only the masked hint.
  EXPECT_NE(typed_->ZORVSimpleLabel2->Caption(), word);  // masked
  Shot(typed_, "drill-typed-question.png");
  // A wrong partial text for the screenshot, cleared afterwards so that Enter acts on an empty
  // box.
  typed_->TntEdit->SetText(word.substr(0, 2) + u"x");
  Shot(typed_, "drill-typed-wrong.png");
  typed_->TntEdit->SetText(u"");

  Enter(typed_);
  EXPECT_EQ(typed_->ZORVSimpleLabel2->Caption(), word);
  EXPECT_TRUE(typed_->DontKnow);
  EXPECT_TRUE(typed_->TntEdit->Text().empty());
  Enter(typed_);
  EXPECT_EQ(typed_->TntEdit->Text(), word);
  EXPECT_TRUE(typed_->ZORVColorButtonNext->Enabled());
  Shot(typed_, "drill-typed-right.png");
  window_.codes.clear();
  Enter(typed_);
  EXPECT_EQ(window_.codes, std::vector<int>{202});
  // History() returns the records oldest first, so index 0 is this give-up.
  ASSERT_EQ(History().size(), 1u);
  EXPECT_EQ(History()[0].State, 0);
  EXPECT_EQ(History()[0].Mode, 1);
  EXPECT_EQ(History()[0].Text, word);
  EXPECT_TRUE(InErrors(q, first));

  // A right first answer.
  const WideString second = typed_->WordText;
  window_.codes.clear();
  typed_->TntEdit->SetText(second);
  typed_->ZORVColorButtonNextClick(nullptr);
  EXPECT_EQ(window_.codes, std::vector<int>{201});
  ASSERT_EQ(History().size(), 2u);
  EXPECT_EQ(History()[1].State, 1);
  EXPECT_EQ(History()[1].Text, second);
  // The statistics tab replaces the rich edit with the statistics panel, whose first row shows the
  // first picker's counts.
  typed_->TntLabelPageCtrl2Click(nullptr);
  EXPECT_TRUE(typed_->ZORVPanelStatisztika->Visible());
  EXPECT_FALSE(typed_->TntRichEdit->Visible());
  const TQuestionStats stats = *q->GetStatistics();
  EXPECT_EQ(typed_->StatLabels[0][0]->Caption(), vcl::IntToWide(stats.Count1));
  EXPECT_EQ(typed_->StatLabels[0][1]->Caption(), vcl::IntToWide(stats.KnownCount1));
  EXPECT_EQ(typed_->StatLabels[0][2]->Caption(), vcl::IntToWide(stats.ErrorCount1));
  // The given-up first word is the one error.
  EXPECT_EQ(stats.ErrorCount1, 1);
  Shot(typed_, "drill-typed-statistics.png");
}

TEST_F(DrillPages, AWordWhoseMaskShowsItAllIsFilledInAtTheFirstEnter) {
  // The mask already shows the whole (empty) word, so the first Enter fills in at once: the box
  // ends empty and the word is not marked as not known.
  Begin1(1, kEmpty);  // nothing to mask: the hint already is the word
  typed_->TntEdit->SetText(u"x");
  Enter(typed_);
  EXPECT_TRUE(typed_->TntEdit->Text().empty());
  EXPECT_FALSE(typed_->DontKnow);
}

TEST_F(DrillPages, HistoryModeAndPickerFollowPageAndMode) {
  const struct {
    bool hear;
    int32_t mode, historyMode, instance;
  } rows[] = {{false, 1, 1, 0}, {false, 2, 9, 0}, {true, 1, 4, 1}, {true, 2, 7, 0}};
  size_t records = 0;
  for (const auto& r : rows) {
    SCOPED_TRACE(std::to_string(r.hear) + "/" + std::to_string(r.mode));
    TTypingDrillPage* page = r.hear ? static_cast<TTypingDrillPage*>(hear_) : typed_;
    if (r.hear)
      Begin(hear_, r.mode, {{&kPear}});
    else
      Begin(typed_, r.mode, {{&kPear}});
    EXPECT_EQ(page->WordId, kPear.id);
    EXPECT_EQ(drills_->QuestionTools[static_cast<size_t>(r.instance)]->QuestionCounter, 1);
    page->TntEdit->SetText(u"pear");
    // FinishQuestion registers the typed right text as a right answer (state 1) without a Next
    // click.
    page->FinishQuestion();
    ASSERT_EQ(History().size(), ++records);
    EXPECT_EQ(History().back().Mode, r.historyMode);
    EXPECT_EQ(History().back().State, 1);
    page->SetVisible(false);
  }
}

TEST_F(DrillPages, OnlyAnsweredOrGivenUpWordsAreRegistered) {
  // The first Next after Start has nothing to register.
  Begin1(1, kApple);
  // Nothing was logged, because the first question had no answer to register.
  EXPECT_TRUE(window_.codes.empty());
  // Leaving with a wrong text and no give-up: nothing.
  typed_->TntEdit->SetText(u"appl");
  typed_->ZORVColorButton2Click(nullptr);
  // Leaving logs these two codes, and a wrong text that was not given up writes no history; the
  // page then holds no word (id 0).
  EXPECT_EQ(window_.codes, (std::vector<int>{20011, 10001}));
  EXPECT_TRUE(History().empty());
  EXPECT_EQ(typed_->WordId, 0);

  // Leaving after a right answer not yet confirmed: registered right.
  window_.codes.clear();
  Begin1(1, kApple);
  typed_->TntEdit->SetText(u"apple");
  // A right text not yet confirmed with Next is still registered right when the question ends.
  typed_->FinishQuestion();
  EXPECT_EQ(window_.codes, std::vector<int>{201});
  ASSERT_EQ(History().size(), 1u);

  // Nothing to ask: Next stays off and "< Vissza" writes nothing.
  window_.codes.clear();
  messages_.clear();
  // With no entries the picker has nothing to ask: the page reports QUESTIONING_NOWORD and keeps
  // Next disabled.
  Begin(typed_, 1, {});
  EXPECT_EQ(messages_, std::vector<AnsiString>{"MSG#QUESTIONING_NOWORD"});
  EXPECT_FALSE(typed_->ZORVColorButtonNext->Enabled());
  EXPECT_EQ(typed_->WordId, 0);
  typed_->ZORVColorButton2Click(nullptr);
  EXPECT_EQ(window_.codes, (std::vector<int>{20011, 10001}));
  EXPECT_EQ(window_.headers.back(), "FRAME1#HEADER");
  // The history file outlives the sessions, so the record from above is still the only one.
  EXPECT_EQ(History().size(), 1u);
}

// ---------------------------------------------------------------- voices

TEST_F(DrillPages, EachPageAndModeAsksForItsVoices) {
  // Shared prefix for the rows that play apple's two own translations.
  const std::string own = "snd 1012,1013 ";
  const struct {
    bool hear;
    int32_t mode;
    const Word* word;
    // Voices heard at the question, at Ctrl before answering, on typing the right word, and at
    // Ctrl afterwards. Each is formatted by SoundLine as the ids, then the wait, bre, eng and own
    // flags and the dst id.
    std::vector<std::string> question, ctrlBefore, reveal, ctrlAfter;
  } rows[] = {
      {false, 1, &kApple, {own + "w0 b0 e0 o1 d1010"}, {}, {own + "w1 b1 e1 o0 d1010"}, {own + "w1 b1 e1 o0 d1010"}},
      {false, 2, &kBank, {}, {}, {"snd 1052,1053 w1 b1 e1 o1 d1050"}, {"snd 1052,1053 w1 b1 e1 o1 d1050"}},
      {false, 1, &kCat, {"snd - w0 b0 e0 o1 d1040"}, {}, {"snd - w1 b1 e1 o0 d1040"}, {"snd - w1 b1 e1 o0 d1040"}},
      {true, 1, &kApple, {"snd - w0 b1 e1 o0 d1010"}, {"snd - w1 b1 e1 o0 d1010"}, {own + "w0 b0 e0 o1 d1010"},
       {"snd - w1 b1 e1 o0 d1010"}},
      {true, 2, &kApple, {"spell apple w0"}, {"spell apple w0"}, {own + "w0 b0 e0 o1 d1010"}, {"spell apple w0"}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::to_string(r.hear) + "/" + std::to_string(r.mode) + "/" + r.word->text);
    TTypingDrillPage* page = r.hear ? static_cast<TTypingDrillPage*>(hear_) : typed_;
    // Drops voices left by the previous row's FinishQuestion.
    TakeSounds();
    if (r.hear)
      Begin(hear_, r.mode, {{r.word}});
    else
      Begin(typed_, r.mode, {{r.word}});
    EXPECT_EQ(TakeSounds(), r.question);
    Ctrl(page);
    EXPECT_EQ(TakeSounds(), r.ctrlBefore);
    page->TntEdit->SetText(vcl::Utf8ToWide(r.word->text));
    EXPECT_EQ(TakeSounds(), r.reveal);
    Ctrl(page);
    EXPECT_EQ(TakeSounds(), r.ctrlAfter);
    // Ends the question and hides the page so the next row starts fresh, possibly on the other
    // page.
    page->FinishQuestion();
    page->SetVisible(false);
  }
}

TEST_F(DrillPages, ADefinitionHidesTheTranslationsUntilTheRightAnswer) {
  // Bank has an explanation, so in mode 2 the translation labels stay hidden until the right
  // answer, while LineShown[1] is already set.
  Begin1(2, kBank);
  EXPECT_FALSE(typed_->ZORVSimpleLabelDst[0]->Visible());
  EXPECT_TRUE(typed_->LineShown[1]);
  typed_->TntEdit->SetText(u"bank");
  EXPECT_TRUE(typed_->ZORVSimpleLabelDst[0]->Visible());
  EXPECT_TRUE(typed_->ZORVSimpleLabelDst[1]->Visible());
  // Two own translations fill labels 0 and 1; label 2 stays hidden.
  EXPECT_FALSE(typed_->ZORVSimpleLabelDst[2]->Visible());
  // Without a definition mode 2 shows them at once.
  typed_->FinishQuestion();
  Begin1(2, kApple);
  EXPECT_TRUE(typed_->ZORVSimpleLabelDst[0]->Visible());
}

// ---------------------------------------------------------------- translation labels and fades

TEST_F(DrillPages, TranslationLabelsFitTheirFontAndPlace) {
  const WideString thirty(30, u'a');
  const WideString hundred(100, u'a');
  const WideString wide(10, u'a');  // 60 px at 18
  const struct {
    const char* name;
    // Each row swaps in its own measure. In the first row 28 characters at 18 measure 168 px and
    // fit, giving height 23 at top 232; 30 characters measure 180 px at 18, which does not fit, so
    // they drop to 16, where the line measures 160 px and is 21 high.
    int hNum, hAdd, wDen;  // height = size * hNum + hAdd, width = length * size / wDen
    std::vector<WideString> lines;
    int size, top, height, shown;
  } rows[] = {
      {"one line of 168 px", 1, 5, 3, {WideString(28, u'a')}, 18, 243 - 11, 23, 1},
      {"one line of 180 px", 1, 5, 3, {thirty}, 16, 243 - 10, 21, 1},
      // wide last lines: the block of 64 px moves up to end at 271
      {"five long lines", 1, 5, 3, {hundred, hundred, hundred, hundred, hundred}, 7, 271 - 64, 12, 5},
      {"two lines, a wide last", 2, 0, 3, {u"a", wide}, 18, 271 - 36 - 36, 36, 2},
      {"two lines, a narrow last", 2, 0, 3, {u"a", u"ab"}, 18, 243 - 36, 36, 2},
      {"seven lines", 2, 0, 3, {u"a", u"b", u"c", u"d", u"e", u"f", u"g"}, 7, 243 - 52, 14, 5},
      {"five lines", 2, 0, 3, {u"a", u"b", u"c", u"d", u"e"}, 8, 243 - 42, 16, 5},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    // Captures the row by reference; it is replaced before the next row runs.
    DrillContext().MeasureText = [&r](const WideString& text, const vcl::TFont*, int size, int& h, int& w) {
      h = size * r.hNum + r.hAdd;
      w = static_cast<int>(text.size()) * size / r.wDen;
    };
    WideString text;
    // The translations reach LayOutTranslations as one text, joined by "; ", and come back one per
    // label.
    for (const WideString& l : r.lines) text += (text.empty() ? u"" : u"; ") + l;
    typed_->LayOutTranslations(text, true);
    int shown = 0;
    for (size_t k = 0; k < 5; ++k) {
      TZORVSimpleLabel* l = typed_->ZORVSimpleLabelDst[k];
      // Hidden labels are checked too: they share the font size, height and spacing and have empty
      // captions.
      shown += l->Visible();
      EXPECT_EQ(l->Font()->Size(), r.size);
      EXPECT_EQ(l->Height(), r.height);
      // The labels stack with a gap of one pixel: label k sits k * (height + 1) below the first.
      EXPECT_EQ(l->Top(), r.top + static_cast<int>(k) * (r.height + 1));
      EXPECT_EQ(l->Caption(), k < r.lines.size() ? r.lines[k] : WideString());
    }
    EXPECT_EQ(shown, r.shown);
  }
}

TEST_F(DrillPages, TheLabelsFadeToTheColourOfTheirListAndBack) {
  const struct {
    int32_t list;
    uint8_t errKind;
    TColor end, half;
  } rows[] = {{1, 0, Rgb(255, 255, 255), Rgb(152, 200, 203)}, {2, 0, Rgb(192, 192, 192), Rgb(120, 169, 172)},
              {3, 0, Rgb(144, 255, 255), Rgb(96, 200, 203)},   {4, 1, Rgb(224, 0, 0), Rgb(136, 73, 76)},
              {4, 2, Rgb(224, 224, 0), Rgb(136, 185, 76)}};
  const TColor teal = Rgb(49, 146, 152);
  for (const auto& r : rows) {
    SCOPED_TRACE(std::to_string(r.list) + "/" + std::to_string(r.errKind));
    TakeSteps();
    Begin(typed_, 1, {{&kApple, r.list, r.errKind, 3}});
    std::vector<TColor> steps = TakeSteps();
    // Eleven steps fade out to teal, then eleven fade in, so step 11 is teal, step 16 is halfway
    // and step 21 is the list's colour.
    ASSERT_EQ(steps.size(), 22u);  // out, then in
    EXPECT_EQ(steps[11], teal);
    EXPECT_EQ(steps[16], r.half);
    EXPECT_EQ(steps[21], r.end);
    EXPECT_EQ(typed_->ZORVSimpleLabelErrCount->Visible(), r.list == 4);
    if (r.list == 4) {
      EXPECT_EQ(typed_->ZORVSimpleLabelErrCount->Caption(), u"3");
      // The error count takes its kind's colour, equal to the row's end colour.
      EXPECT_EQ(typed_->ZORVSimpleLabelErrCount->Font()->Color(), r.errKind == 1 ? 224 : 57568);
    }
    // Only lists 1 and 3 offer dropping the word.
    EXPECT_EQ(typed_->CheckBoxDropWord->Visible(), r.list == 1 || r.list == 3);
    // The next question fades out from this end colour; halfway the marks go.
    typed_->TntEdit->SetText(u"apple");
    typed_->ZORVColorButtonNextClick(nullptr);
    steps = TakeSteps();
    // At least the fade-out must have run, which here starts from the previous question's end
    // colour.
    ASSERT_GE(steps.size(), 11u);
    EXPECT_EQ(steps[0], r.end);
    EXPECT_EQ(steps[10], teal);
    typed_->FinishQuestion();
  }
}

// ---------------------------------------------------------------- dropping

TEST_F(DrillPages, DroppingALevelWordTrashesItOnTheServer) {
  // List 3 is a level word: with the box ticked Next is enabled even without an answer, and the
  // click sends one statement through ExecSQLAsync instead of registering anything.
  TQuestionTools* q = Begin(typed_, 1, {{&kApple, 3}, {&kPear, 3}});
  const int64_t dropped = typed_->WordId;
  typed_->CheckBoxDropWord->SetChecked(true);
  EXPECT_TRUE(typed_->ZORVColorButtonNext->Enabled());
  window_.codes.clear();
  typed_->ZORVColorButtonNextClick(nullptr);
  ASSERT_EQ(statements_.size(), 1u);
  {
    // On the service, also when the gateway sends it again after a lost reply: one trash row, and
    // the second run fails nothing.
    testbed::Options o;
    o.dir = tmp_.path() / "testbed";
    o.seed = testbed::Seed::None;
    testbed::Testbed service(o);
    service.Start();
    // Running the same statement twice must succeed both times and still leave a single trash row,
    // holding user 7 and the dropped word.
    for (int run = 0; run < 2; ++run) {
      const testbed::GatewayOutcome out = service.Execute("maribunda", "ExecSQL", statements_[0]);
      EXPECT_TRUE(out.ok) << run << ": " << out.error;
    }
    EXPECT_EQ(service.Execute("maribunda", "OpenSQL", "SELECT id_users_lang, id_szo FROM kuka").body,
              "\"7\",\"" + std::to_string(dropped) + "\"\r\n");
    service.Stop();
  }
  EXPECT_TRUE(window_.codes.empty());
  EXPECT_TRUE(History().empty());
  // Five further questions never bring back the dropped word, which stays in the picker's Trash.
  for (int i = 0; i < 5; ++i) {
    EXPECT_NE(typed_->WordId, dropped);
    typed_->TntEdit->SetText(typed_->WordText);
    typed_->ZORVColorButtonNextClick(nullptr);
  }
  EXPECT_NE(std::find(q->Trash.begin(), q->Trash.end(), dropped), q->Trash.end());
}

TEST_F(DrillPages, DroppingALessonWordAsksAndTakesItOutOfEveryLesson) {
  // Declined: nothing changes, the box stays ticked.
  answer_ = 2;
  TQuestionTools* q = Begin1(1, kApple);
  typed_->CheckBoxDropWord->SetChecked(true);
  typed_->ZORVColorButtonNextClick(nullptr);
  EXPECT_EQ(messages_, std::vector<AnsiString>{"QST#QUESTIONING_KUKA/2"});
  EXPECT_EQ(typed_->WordId, kApple.id);
  EXPECT_TRUE(typed_->CheckBoxDropWord->Checked());
  EXPECT_TRUE(statements_.empty());
  EXPECT_TRUE(lessons_->IsItemInLessons(1012));

  // Accepted: one batch in id order, the lesson files, then the pool.
  answer_ = 1;
  // The box is still ticked, so this click asks again, and this time the answer is accepted.
  typed_->ZORVColorButtonNextClick(nullptr);
  AnsiString batch;
  // The learned translation's id 1010 and both own ids are removed, in id order, only from user
  // 7's lessons, as one batch.
  for (int64_t id : {1010, 1012, 1013})
    batch += "DELETE FROM lecke_forditas WHERE id_forditas=" + vcl::IntToStr(id) +
             " AND id_lecke IN (SELECT id FROM lecke WHERE id_users_lang=7)\r\n";
  EXPECT_EQ(statements_, std::vector<AnsiString>{batch});
  for (int64_t id : {1010, 1012, 1013}) EXPECT_FALSE(lessons_->IsItemInLessons(id)) << id;
  // Pear's own translation is untouched: only the dropped word's items leave the lessons.
  EXPECT_TRUE(lessons_->IsItemInLessons(1062));
  EXPECT_FALSE(Holds(q->ToAsk1, kApple.id) || Holds(q->Known1, kApple.id));
  EXPECT_TRUE(History().empty());
}

// The drop question's loop may leave the page (a main button, a server command): the word asked
// about is then dropped from nothing.
TEST_F(DrillPages, ALessonWordIsDroppedOnlyWhileItIsStillAsked) {
  answer_ = 1;
  TQuestionTools* q = Begin1(1, kApple);
  typed_->CheckBoxDropWord->SetChecked(true);
  {
    // "< Vissza" is pressed while the drop question is open, so the page is left before the answer
    // returns.
    vcl::testhooks::ScopedMeddler meddler([this](const char*) { typed_->ZORVColorButton2Click(nullptr); });
    typed_->ZORVColorButtonNextClick(nullptr);
  }
  EXPECT_EQ(messages_, std::vector<AnsiString>{"QST#QUESTIONING_KUKA/2"});
  EXPECT_FALSE(typed_->Visible());
  EXPECT_TRUE(statements_.empty());
  for (int64_t id : {1010, 1012, 1013}) EXPECT_TRUE(lessons_->IsItemInLessons(id)) << id;
  // The word stays in the first pool, and neither the lessons nor the server were changed.
  EXPECT_TRUE(Holds(q->ToAsk1, kApple.id) || Holds(q->Known1, kApple.id));
}

TEST_F(DrillPages, AfterTheLastWordWasDroppedTheCardTakesNoAnswer) {
  struct Action {
    const char* name;
    std::function<void()> run;
  };
  // Three ways the card could take an answer; none of them may act once no word is left.
  const Action actions[] = {
      {"card", [this] { typed_->ImageClickPlaceClick(nullptr); }},
      {"Enter", [this] { Enter(typed_); }},
      {"label", [this] { typed_->ZORVSimpleLabelDstClick(nullptr); }},
  };
  for (int32_t list : {1, 3}) {
    for (const Action& a : actions) {
      SCOPED_TRACE(std::string(a.name) + " on list " + std::to_string(list));
      answer_ = 1;
      TQuestionTools* q = Begin(typed_, 1, {{&kPear, list}});
      ASSERT_EQ(typed_->WordId, kPear.id);
      typed_->CheckBoxDropWord->SetChecked(true);
      // Dropping the only word leaves the picker empty, so the page reports QUESTIONING_NOWORD and
      // holds no word.
      typed_->ZORVColorButtonNextClick(nullptr);
      ASSERT_EQ(typed_->WordId, 0);
      ASSERT_EQ(messages_.back(), "MSG#QUESTIONING_NOWORD");
      // A copy, so any later change to Trash would show.
      const auto trash = q->Trash;
      statements_.clear();
      messages_.clear();
      // Each action is repeated to check that none of them queues anything or changes the state.
      for (int i = 0; i < 3; ++i) a.run();
      EXPECT_TRUE(statements_.empty());
      EXPECT_TRUE(messages_.empty());
      EXPECT_EQ(q->Trash, trash);
      EXPECT_EQ(typed_->WordId, 0);
      EXPECT_FALSE(typed_->CheckBoxDropWord->Checked());
      EXPECT_FALSE(typed_->ZORVColorButtonNext->Enabled());
      typed_->FinishQuestion();
    }
  }
}

TEST_F(DrillPages, ListsTwoAndFourNeverOfferTheDropBox) {
  for (int32_t list : {2, 4}) {
    // Kind and count 1 only matter for list 4, whose error item needs them.
    Begin(typed_, 1, {{&kApple, list, 1, 1}});
    EXPECT_FALSE(typed_->CheckBoxDropWord->Visible()) << list;
    typed_->FinishQuestion();
  }
}

// ---------------------------------------------------------------- hear and type

TEST_F(DrillPages, StartSetsTheSpeedRowByMode) {
  hear_->SetVisible(true);
  // Mode 1 plays voices rather than spelling, so the speed row stays hidden.
  hear_->Start(1);
  EXPECT_FALSE(hear_->ZORVPanelSpellingSpeed->Visible());
  EXPECT_FALSE(hear_->TntLabelSpellingSpeed->Visible());
  hear_->SpellingSpeed = 5;
  // Mode 2 shows the speed row and resets the speed to 3, whatever it was before.
  hear_->Start(2);
  EXPECT_TRUE(hear_->ZORVPanelSpellingSpeed->Visible());
  EXPECT_EQ(hear_->SpellingSpeed, 3);
}

TEST_F(DrillPages, SpeedImagesShowTheChosenSpeedToTheRunningSpelling) {
  vcl::TPicture on, off;
  // The lit and unlit pictures are told apart only by width, 13 against 12.
  on.Bitmap()->SetSize(13, 13);  // told apart by their sizes
  on.Bitmap()->Canvas()->Brush()->SetColor(Rgb(240, 150, 70));
  on.Bitmap()->Canvas()->FillRect(vcl::TRect(0, 0, 13, 13));
  off.Bitmap()->SetSize(12, 12);
  DrillContext().SpeedPicture = [&](bool lit) { return lit ? &on : &off; };
  Begin(hear_, 2, {{&kApple}});
  auto lit = [this] {
    int n = 0;
    for (auto* image : hear_->ImageSpellingSpeed) n += image->Picture()->Width() == 13;
    return n;
  };
  EXPECT_EQ(lit(), 3);
  ASSERT_NE(speed_, nullptr);
  EXPECT_EQ(*speed_, 3);
  // Clicking the sixth image (index 5) sets speed 6; the pointer handed to PlaySpelling is the
  // page's own value, so the running spelling sees the change.
  hear_->ImageSpellingSpeed1Click(hear_->ImageSpellingSpeed[5]);
  EXPECT_EQ(*speed_, 6);  // the spelling reads the page's own value before its next pause
  EXPECT_EQ(lit(), 6);
  Shot(hear_, "drill-hear-type-spelling.png");
}

TEST_F(DrillPages, TheRightWordStopsTheSpellingAndOpensTheEntry) {
  Begin(hear_, 2, {{&kApple}});
  EXPECT_FALSE(hear_->TntRichEdit->Visible());
  EXPECT_FALSE(hear_->ZORVSimpleLabelDst[0]->Visible());
  EXPECT_TRUE(pictures_.empty());
  hear_->TntEdit->SetText(u"appl");
  // A partial answer does not stop the spelling, and the entry tab shows nothing before the right
  // word.
  EXPECT_EQ(stops_, 0);
  hear_->TntLabelPageCtrl1Click(nullptr);
  EXPECT_FALSE(hear_->TntRichEdit->Visible());
  hear_->TntEdit->SetText(u"apple");
  // The right word stops the spelling once and reveals the entry, the translations and the
  // picture, shown by the word id and not by a translation id.
  EXPECT_EQ(stops_, 1);
  EXPECT_TRUE(hear_->TntRichEdit->Visible());
  EXPECT_GT(hear_->TntRichEdit->Lines()->Count(), 0);
  EXPECT_TRUE(hear_->ZORVSimpleLabelDst[1]->Visible());
  EXPECT_EQ(pictures_, std::vector<int64_t>{kApple.id});
}

TEST_F(DrillPages, ListeningAsksFromTheVoicePicker) {
  hear_->SetVisible(true);
  hear_->Start(1);
  // Apple is in the first picker only, which listening never asks from.
  drills_->QuestionTools[0]->AddWord(1, kApple.id);  // no voice: not in the listening picker
  drills_->QuestionTools[1]->AddWord(1, kPear.id);
  colourPage_ = hear_;
  for (int i = 0; i < 3; ++i) {
    hear_->ZORVColorButtonNextClick(nullptr);
    EXPECT_EQ(hear_->WordId, kPear.id);
    // Answering right lets the next Next move on; every question still comes from the voice
    // picker.
    hear_->TntEdit->SetText(u"pear");
  }
}

// ---------------------------------------------------------------- leaving during a sequence

TEST_F(DrillPages, AMainButtonDuringTheFadesWaitsForTheSequence) {
  Begin1(1, kApple);
  typed_->TntEdit->SetText(u"apple");
  std::vector<std::string> events;
  TakeSteps();
  // A main button pressed while the fades run: its message is handled when the sequence
  // processes messages again, and leaving the learning area frees the pickers.
  onStep_ = [&](size_t step) {
    // The question's live check has run before the fade in: the page is still locked.
    if (step == 15) events.push_back(typed_->Enabled() ? "enabled" : "locked");
    if (step != 3) return;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [&] {
          // The queued call runs when the sequence processes messages during the fades, so the
          // sequence still counts as running. The leave is deferred through RunAfterDrillSequence
          // until the sequence ends.
          events.push_back(DrillSequenceRunning() ? "button during" : "button after");
          RunAfterDrillSequence([&] {
            events.push_back(DrillSequenceRunning() ? "left during" : "left after");
            typed_->FinishQuestion();
            // Leaving the learning area frees the pickers, which the check on QuestionTools[0]
            // below confirms.
            drills_->SaveAndFreeTray(false);
          });
        },
        Qt::QueuedConnection);
  };
  typed_->ZORVColorButtonNextClick(nullptr);
  // The hook captures locals by reference, so it is removed before they go out of scope.
  onStep_ = nullptr;
  EXPECT_EQ(events, (std::vector<std::string>{"button during", "locked", "left after"}));
  EXPECT_EQ(drills_->QuestionTools[0], nullptr);
  // Only the answered apple question was registered; the question the sequence brought up was
  // ended unanswered and wrote no code.
  EXPECT_EQ(window_.codes, (std::vector<int>{201}));  // the new question was not answered
}

}  // namespace
