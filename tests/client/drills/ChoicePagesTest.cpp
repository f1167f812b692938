// The multiple-choice and hear-and-choose pages offscreen, on a dictionary with look-alike words,
// a seeded generator and virtual time: the answer orders, the slot texts and where the right one
// lands, what a pick shows and when the word counts as wrong, the keys, what is registered (and
// under which history mode and text), what is heard at the question and revealed by the right pick,
// and the spelling speed.
#include <set>

#include "ChoicePageFixture.h"

namespace choicepages {
namespace {

using vcl::Utf8ToWide;

// ---------------------------------------------------------------- the answer orders

TEST_F(ChoicePages, AnswerOrdersAreTheLexicographicPermutationsAndTheRightTextReachesEverySlot) {
  for (const TChoiceDrillPage* page : {static_cast<TChoiceDrillPage*>(choice_), static_cast<TChoiceDrillPage*>(hear_)}) {
    const auto& orders = page->AnswerOrders;
    for (size_t r = 0; r < orders.size(); ++r) {
      std::array<int32_t, 4> sorted = orders[r];
      std::sort(sorted.begin(), sorted.end());
      EXPECT_EQ(sorted, (std::array<int32_t, 4>{0, 1, 2, 3})) << r;
      if (r > 0) {
        EXPECT_LT(orders[r - 1], orders[r]) << r;  // strictly ascending: each one once
      }
    }
    EXPECT_EQ(orders.front(), (std::array<int32_t, 4>{0, 1, 2, 3}));
    EXPECT_EQ(orders.back(), (std::array<int32_t, 4>{3, 2, 1, 0}));
  }
  // Each slot shows the text its row names, and the right text lands in every slot.
  BeginChoice({&kApple});
  std::set<int> landed;
  for (int i = 0; i < 40; ++i) {
    ASSERT_EQ(choice_->WordId, kApple.id);
    std::set<WideString> shown;
    for (auto* l : choice_->LabelAnswer) shown.insert(l->Caption());
    EXPECT_EQ(shown, std::set<WideString>(choice_->SlotTexts.begin(), choice_->SlotTexts.end()));
    const int right = RightSlot(choice_);
    landed.insert(right);
    choice_->PickSlot(right);
    choice_->ZORVColorButtonNextClick(nullptr);
  }
  EXPECT_EQ(landed, (std::set<int>{0, 1, 2, 3}));
}

// ---------------------------------------------------------------- multiple choice

TEST_F(ChoicePages, ARightFirstPickRegistersRightWithoutALeadingTo) {
  TQuestionTools* q = BeginChoice({&kGo});
  EXPECT_TRUE(window_.codes.empty());  // the launcher's first Next registers nothing
  EXPECT_TRUE(History().empty());
  EXPECT_EQ(choice_->SlotTexts[0], u"go");
  EXPECT_EQ(choice_->SlotTexts[1], u"do");  // the one look-alike, without its "to " too
  for (auto* point : choice_->LabelAnswerPoint) EXPECT_TRUE(point->Visible());
  EXPECT_TRUE(choice_->ZORVSimpleLabelDst[0]->Visible());
  EXPECT_EQ(choice_->ZORVSimpleLabelDst[0]->Caption(), u"megy");
  EXPECT_FALSE(choice_->ZORVColorButtonNext->Enabled());

  const int right = RightSlot(choice_);
  choice_->PickSlot(right);
  EXPECT_TRUE(choice_->ImageResult[static_cast<size_t>(right)]->Visible());
  EXPECT_TRUE(ShowsTick(choice_, right));
  EXPECT_TRUE(choice_->ZORVColorButtonNext->Enabled());
  choice_->ZORVColorButtonNextClick(nullptr);
  EXPECT_EQ(window_.codes, std::vector<int>{201});
  ASSERT_EQ(History().size(), 1u);
  EXPECT_EQ(History()[0].Mode, 2);
  EXPECT_EQ(History()[0].State, 1);
  EXPECT_EQ(History()[0].Text, u"go");
  EXPECT_FALSE(InErrors(q, kGo.id));
}

TEST_F(ChoicePages, AWrongPickThenTheRightRegistersWrongKeepingTheCross) {
  TQuestionTools* q = BeginChoice({&kApple});
  const int wrong = WrongSlot(choice_), right = RightSlot(choice_);
  choice_->PickSlot(wrong);
  EXPECT_TRUE(choice_->WrongPick);
  EXPECT_TRUE(choice_->ImageResult[static_cast<size_t>(wrong)]->Visible());
  EXPECT_FALSE(ShowsTick(choice_, wrong));
  EXPECT_FALSE(choice_->ZORVColorButtonNext->Enabled());
  choice_->PickSlot(wrong);  // the same slot again: still a wrong pick, nothing goes on
  EXPECT_EQ(choice_->WordId, kApple.id);
  EXPECT_TRUE(window_.codes.empty());
  const int entryLines = choice_->TntRichEdit->Lines()->Count();
  choice_->PickSlot(right);
  EXPECT_TRUE(choice_->ImageResult[static_cast<size_t>(wrong)]->Visible());
  EXPECT_TRUE(choice_->ImageResult[static_cast<size_t>(right)]->Visible());
  EXPECT_TRUE(ShowsTick(choice_, right));
  EXPECT_TRUE(choice_->ZORVColorButtonNext->Enabled());
  EXPECT_GE(choice_->TntRichEdit->Lines()->Count(), entryLines);  // the full entry
  Shot(choice_, "drill-choice-picked.png");
  choice_->ZORVColorButtonNextClick(nullptr);
  EXPECT_EQ(window_.codes, std::vector<int>{202});
  ASSERT_EQ(History().size(), 1u);
  EXPECT_EQ(History()[0].State, 0);
  EXPECT_TRUE(InErrors(q, kApple.id));
}

TEST_F(ChoicePages, AfterTheRightPickAnyPickOrEnterGoesOnAndBeforeItEnterAndCtrlDoNothing) {
  const struct {
    const char* name;
    std::function<void(TChoiceDrillPage*)> act;
  } rows[] = {
      {"key c", [](TChoiceDrillPage* p) { Key(p, u'c'); }},
      {"key D", [](TChoiceDrillPage* p) { Key(p, u'D'); }},
      {"Enter", [](TChoiceDrillPage* p) { Key(p, 13); }},
      {"answer label", [](TChoiceDrillPage* p) { p->LabelAnswer[1]->OnClick(nullptr); }},
      {"point label", [](TChoiceDrillPage* p) { p->LabelAnswerPoint[3]->OnClick(nullptr); }},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    BeginChoice({&kApple, &kPear});
    const int64_t first = choice_->WordId;
    TakeSounds();
    Key(choice_, 13);
    Ctrl(choice_);
    EXPECT_EQ(choice_->ChosenAnswer, u"--------");
    EXPECT_TRUE(TakeSounds().empty());
    EXPECT_EQ(choice_->WordId, first);
    // The slot keys pick in either case.
    Key(choice_, static_cast<char16_t>(u'A' + RightSlot(choice_)));
    EXPECT_TRUE(choice_->PickedRight());
    window_.codes.clear();
    r.act(choice_);
    EXPECT_EQ(window_.codes, std::vector<int>{201});
    EXPECT_FALSE(choice_->PickedRight());  // the next question is on show
    choice_->FinishQuestion();
    choice_->SetVisible(false);
  }
}

TEST_F(ChoicePages, LeavingRegistersOnlyAPickedWord) {
  const struct {
    const char* name;
    bool pickWrong;
    std::vector<int> codes;
  } rows[] = {{"no pick", false, {20012, 10001}}, {"a wrong pick", true, {202, 20012, 10001}}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    window_.codes.clear();
    BeginChoice({&kApple});
    if (r.pickWrong) choice_->PickSlot(WrongSlot(choice_));
    choice_->ZORVColorButton2Click(nullptr);
    EXPECT_EQ(window_.codes, r.codes);
    EXPECT_EQ(window_.headers.back(), "FRAME1#HEADER");
    EXPECT_EQ(choice_->WordId, 0);
  }
  EXPECT_EQ(History().size(), 1u);
}

TEST_F(ChoicePages, FewerThanThreeWrongWordsLeaveEmptySlotsThatCountAsWrong) {
  BeginChoice({&kGo});
  EXPECT_TRUE(choice_->SlotTexts[2].empty());
  EXPECT_TRUE(choice_->SlotTexts[3].empty());
  const int empty = SlotOf(choice_, u"");
  ASSERT_GE(empty, 0);
  choice_->PickSlot(empty);
  EXPECT_TRUE(choice_->WrongPick);
  EXPECT_TRUE(choice_->ImageResult[static_cast<size_t>(empty)]->Visible());
  choice_->FinishQuestion();
  EXPECT_EQ(window_.codes, std::vector<int>{202});
}

TEST_F(ChoicePages, TheQuestionPlaysTheOwnVoicesBeyondTheFirstAndTheRightPickTheWord) {
  const struct {
    const Word* word;
    std::string question, right;
  } rows[] = {
      {&kApple, "snd 1012,1013 w0 b0 e0 o1 d1010", "snd - w1 b1 e1 o0 d1010"},
      {&kCat, "snd - w0 b0 e0 o1 d1080", "snd - w1 b1 e1 o0 d1080"},  // one translation id: no own voice
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.word->text);
    TakeSounds();
    BeginChoice({r.word});
    EXPECT_EQ(TakeSounds(), std::vector<std::string>{r.question});
    choice_->PickSlot(RightSlot(choice_));
    EXPECT_EQ(TakeSounds(), std::vector<std::string>{r.right});
    Ctrl(choice_);
    EXPECT_EQ(TakeSounds(), std::vector<std::string>{r.right});
    choice_->FinishQuestion();
  }
}

// ---------------------------------------------------------------- hear and choose

TEST_F(ChoicePages, HearAndChooseFollowsDirectionAndKind) {
  const std::string own = "snd 1012,1013 w0 b0 e0 o1 d1010";
  const struct {
    int32_t direction, kind;
    const Word* word;
    size_t instance;
    std::string heard, again;
    const char* right;       // SlotTexts 0
    const char* otherSlot;   // one wrong slot text
    const char* card;        // the first translation label after the right pick
    int32_t historyMode;
    const char* historyText;
    std::string reveal;
  } rows[] = {
      {1, 1, &kGo, 1, "snd - w0 b1 e1 o0 d1060", "snd - w1 b1 e1 o0 d1060", "go", "do", "megy", 5, "to go",
       "snd 1062 w0 b0 e0 o1 d1060"},
      {2, 1, &kApple, 1, "snd - w0 b1 e1 o0 d1010", "snd - w1 b1 e1 o0 d1010", "alma; almafa", nullptr, "apple", 6,
       "alma; almafa", own},  // two own ids: the second and third are heard
      {1, 2, &kGo, 0, "spell go w0", "spell go w0", "go", "do", "megy", 8, "to go", "snd 1062 w0 b0 e0 o1 d1060"},
  };
  size_t records = 0;
  for (const auto& r : rows) {
    SCOPED_TRACE(std::to_string(r.direction) + "/" + std::to_string(r.kind));
    TakeSounds();
    pictures_.clear();
    stops_ = 0;
    window_.codes.clear();
    TQuestionTools* q = BeginHear(r.direction, r.kind, {r.word});
    EXPECT_EQ(q->QuestionCounter, 1);
    EXPECT_EQ(TakeSounds(), std::vector<std::string>{r.heard});
    EXPECT_EQ(hear_->SlotTexts[0], Utf8ToWide(r.right));
    if (r.otherSlot) {
      EXPECT_GE(SlotOf(hear_, Utf8ToWide(r.otherSlot)), 0);
    }
    if (r.direction == 2) {  // each wrong slot holds one look-alike's translations
      const std::set<WideString> lookAlikes{u"alkalmaz", Utf8ToWide("bőséges"), u"juhar", Utf8ToWide("körte")};
      for (size_t k = 1; k < 4; ++k) EXPECT_TRUE(lookAlikes.count(hear_->SlotTexts[k])) << k;
    }
    // Nothing of the word before the right pick; the question again at any time.
    EXPECT_TRUE(pictures_.empty());
    EXPECT_FALSE(hear_->ZORVSimpleLabelDst[0]->Visible());
    hear_->TntLabelPageCtrl1Click(nullptr);
    EXPECT_FALSE(hear_->TntRichEdit->Visible());
    Ctrl(hear_);
    hear_->ImageSpeakerClick(nullptr);
    EXPECT_EQ(TakeSounds(), (std::vector<std::string>{r.again, r.again}));

    hear_->PickSlot(WrongSlot(hear_));
    EXPECT_TRUE(pictures_.empty());
    EXPECT_EQ(stops_, 0);  // a wrong pick leaves a spelling playing
    hear_->PickSlot(RightSlot(hear_));
    EXPECT_EQ(stops_, 1);
    EXPECT_EQ(pictures_, std::vector<int64_t>{r.word->id});
    EXPECT_TRUE(hear_->ZORVSimpleLabelDst[0]->Visible());
    EXPECT_EQ(hear_->ZORVSimpleLabelDst[0]->Caption(), Utf8ToWide(r.card));
    EXPECT_TRUE(hear_->TntRichEdit->Visible());
    EXPECT_GT(hear_->TntRichEdit->Lines()->Count(), 0);
    EXPECT_EQ(TakeSounds(), std::vector<std::string>{r.reveal});
    if (r.direction == 2) Shot(hear_, "drill-hear-choose-right.png");

    hear_->ZORVColorButtonNextClick(nullptr);
    EXPECT_EQ(window_.codes, std::vector<int>{202});
    ASSERT_EQ(History().size(), ++records);
    EXPECT_EQ(History().back().Mode, r.historyMode);
    EXPECT_EQ(History().back().State, 0);
    EXPECT_EQ(History().back().Text, Utf8ToWide(r.historyText));
    EXPECT_TRUE(InErrors(q, r.word->id));
    hear_->FinishQuestion();
    hear_->ZORVColorButton2Click(nullptr);
    EXPECT_EQ(window_.codes, (std::vector<int>{202, 20014, 10001}));
  }
}

TEST_F(ChoicePages, TheSpeedRowShowsOnlyForSpellingAndSpeedsUpTheRunningSpelling) {
  BeginHear(1, 1, {&kApple});
  EXPECT_FALSE(hear_->ZORVPanelSpellingSpeed->Visible());
  EXPECT_FALSE(hear_->TntLabelSpellingSpeed->Visible());
  hear_->FinishQuestion();
  hear_->SpellingSpeed = 5;
  BeginHear(1, 2, {&kApple});
  EXPECT_TRUE(hear_->ZORVPanelSpellingSpeed->Visible());
  auto lit = [this] {
    int n = 0;
    for (auto* image : hear_->ImageSpellingSpeed) n += image->Picture()->Width() == 13;
    return n;
  };
  EXPECT_EQ(lit(), 3);
  for (size_t k = 0; k < 6; ++k) EXPECT_EQ(hear_->ImageSpellingSpeed[k]->Picture()->Width() == 13, k < 3) << k;
  ASSERT_EQ(speed_, &hear_->SpellingSpeed);
  EXPECT_EQ(*speed_, 3);
  hear_->ImageSpellingSpeed1Click(hear_->ImageSpellingSpeed[5]);
  EXPECT_EQ(*speed_, 6);  // the spelling under way reads it before its next pause: none at 6
  EXPECT_EQ(lit(), 6);
}

TEST_F(ChoicePages, ListeningAsksOnlyVoicedWordsFromItsOwnPicker) {
  hear_->SetVisible(true);
  hear_->Start(1, 1);
  drills_->QuestionTools[0]->AddWord(1, kApple.id);  // no voice: not in the listening picker
  drills_->QuestionTools[1]->AddWord(1, kPear.id);
  for (int i = 0; i < 3; ++i) {
    hear_->ZORVColorButtonNextClick(nullptr);
    EXPECT_EQ(hear_->WordId, kPear.id);
    hear_->PickSlot(RightSlot(hear_));
  }
  // With no voiced word at all the page says so and holds none.
  BeginHear(1, 1, {});
  EXPECT_EQ(messages_, std::vector<AnsiString>{"MSG#QUESTIONING_NOWORD"});
  EXPECT_EQ(hear_->WordId, 0);
  EXPECT_FALSE(hear_->ZORVColorButtonNext->Enabled());
}

}  // namespace
}  // namespace choicepages
