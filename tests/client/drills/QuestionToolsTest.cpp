// The question picker: draws, error gap and threshold, rounds, parked errors, statistics, weights.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "client/drills/questions/QuestionTools.h"

namespace {

struct Draw {
  bool ok = false;
  int64_t word = 0;
  int32_t list = 0, errCount = -1, errKind = -1;
};

class Picker : public ::testing::Test {
 protected:
  // A seeded generator unless a test scripts the numbers.
  TRandom rng{12345};
  std::vector<int32_t> script;
  std::vector<AnsiString> shown;
  TQuestionTools q{[this](int32_t n) {
                     if (script.empty()) return rng.Random(n);
                     const int32_t v = script.front();
                     script.erase(script.begin());
                     return v % n;
                   },
                   [this](const AnsiString& key) { shown.push_back(key); }};
  TQuestionOptions options;

  void SetUp() override {
    q.Options = [this] { return options; };
  }

  Draw Next() {
    Draw d;
    d.ok = q.NextQuestion(d.word, d.list, d.errCount, d.errKind);
    return d;
  }
  static std::vector<int64_t> Ids(const TQuestionTools::TItemList& list) {
    std::vector<int64_t> ids;
    for (const auto& item : list) ids.push_back(item->WordId);
    return ids;
  }
  static bool Holds(const TQuestionTools::TItemList& list, int64_t word) {
    const auto ids = Ids(list);
    return std::find(ids.begin(), ids.end(), word) != ids.end();
  }
  void AddWords(int32_t pool, int64_t first, int count) {
    for (int i = 0; i < count; ++i) ASSERT_NE(q.AddWord(pool, first + i), nullptr);
  }
};

TEST_F(Picker, EmptyPickerAnswersFalseAndStillCounts) {
  int64_t word = 77;
  int32_t list = 9, err = 9, kind = 9;
  EXPECT_FALSE(q.NextQuestion(word, list, err, kind));
  EXPECT_FALSE(q.NextQuestion(word, list, err, kind));
  EXPECT_EQ(q.QuestionCounter, 2);
  EXPECT_EQ(word, 77);
  EXPECT_EQ(list, 9);
}

TEST_F(Picker, DrawLeavesTheItemInPlaceAndStampsIt) {
  AddWords(1, 100, 3);
  script = {0, 2};  // table entry 0 (pool 1), then the third word
  const Draw d = Next();
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(d.word, 102);
  EXPECT_EQ(d.list, 1);
  EXPECT_EQ(d.errCount, 0);
  EXPECT_EQ(d.errKind, 0);
  EXPECT_EQ(Ids(q.ToAsk1), (std::vector<int64_t>{100, 101, 102}));
  EXPECT_EQ(q.ToAsk1[2]->AskedAt, 1);
  EXPECT_EQ(q.CurrentPool, 1);
}

TEST_F(Picker, WrongAnswerWaitsTwentyQuestionsWhileOthersCanBeAsked) {
  AddWords(1, 1, 30);
  Draw d = Next();
  const int k = q.QuestionCounter;
  q.RegisterAnswer(d.list, false, d.word);
  const int64_t wrong = d.word;
  ASSERT_TRUE(Holds(q.WaitingErrors, wrong));
  ASSERT_EQ(q.DelayedRepeats.size(), 1u);
  EXPECT_EQ(q.DelayedRepeats[0].WordId, wrong);
  EXPECT_EQ(q.DelayedRepeats[0].Pool, 1);

  // Questions k+1 .. k+19: the error stays out of reach, whatever is drawn.
  while (q.QuestionCounter < k + 19) {
    d = Next();
    ASSERT_TRUE(d.ok);
    EXPECT_NE(d.word, wrong) << "question " << q.QuestionCounter;
    EXPECT_TRUE(Holds(q.WaitingErrors, wrong));
  }
  // Question k+20 makes it active (and drawable).
  d = Next();
  ASSERT_TRUE(d.ok);
  EXPECT_FALSE(Holds(q.WaitingErrors, wrong));
  EXPECT_TRUE(Holds(q.ActiveErrors, wrong));
}

TEST_F(Picker, ErrorComesBackAtOnceWhenNothingElseCanBeAsked) {
  q.AddWord(2, 5);  // pool 2: no round to end
  Draw d = Next();
  ASSERT_EQ(d.word, 5);
  q.RegisterAnswer(d.list, false, 5);
  d = Next();
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(d.word, 5);
  EXPECT_EQ(d.list, 4);
  EXPECT_EQ(d.errCount, 3);
  EXPECT_EQ(d.errKind, 1);
}

TEST_F(Picker, FiftyErrorsWithOneActiveDrawOnlyErrors) {
  for (const int errors : {49, 50}) {
    SCOPED_TRACE(errors);
    TQuestionTools p([](int32_t) { return 0; });  // always the first table entry, the first word
    for (int i = 0; i < errors; ++i) p.AddWord(2, 1000 + i);
    for (int i = 0; i < errors; ++i) p.RegisterAnswer(2, false, 1000 + i);
    p.AddWord(1, 1);
    p.AddWord(1, 2);
    // Twenty draws make every waiting error due.
    int64_t w;
    int32_t l, e, k;
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(p.NextQuestion(w, l, e, k));
    ASSERT_EQ(p.ActiveErrors.size() + p.WaitingErrors.size(), static_cast<size_t>(errors));
    ASSERT_FALSE(p.ActiveErrors.empty());
    EXPECT_EQ(l, errors >= 50 ? 4 : 1);
  }
}

TEST_F(Picker, RoundEndsHappyAndStartsAgain) {
  AddWords(1, 1, 3);
  AddWords(3, 50, 2);
  for (int i = 0; i < 3; ++i) {
    script = {0, 0};  // pool 1, its first word
    const Draw d = Next();
    ASSERT_EQ(d.list, 1);
    q.RegisterAnswer(1, true, d.word);
  }
  EXPECT_EQ(shown, (std::vector<AnsiString>{"MSG#QUESTIONING_HAPPY"}));
  EXPECT_EQ(q.Round, 0);
  EXPECT_TRUE(q.ToAsk1.empty());
  ASSERT_EQ(q.Known1.size(), 3u);
  for (const auto& item : q.Known1) EXPECT_FALSE(item->KnownFlag);

  // The next draw refills pool 1 from its known list (in reverse) and asks it again.
  script = {0, 0};
  const Draw d = Next();
  EXPECT_EQ(d.list, 1);
  EXPECT_EQ(Ids(q.ToAsk1), (std::vector<int64_t>{3, 2, 1}));
  EXPECT_EQ(d.word, 3);
}

TEST_F(Picker, RoundWithErrorsLeftAsksOnlyErrorsUntilCleared) {
  AddWords(1, 1, 2);
  AddWords(2, 20, 5);
  q.RegisterAnswer(1, false, 1);
  q.RegisterAnswer(1, true, 2);  // empties ToAsk1 with an error left
  EXPECT_EQ(shown, (std::vector<AnsiString>{"MSG#QUESTIONING_MAXMENET"}));
  EXPECT_TRUE(q.MaxRoundShown);
  EXPECT_EQ(q.Weight1 + q.Weight2 + q.Weight3, 0);

  // Only the error is asked; each right answer lowers its count, the message is not repeated.
  for (int expectCount : {3, 2, 1}) {
    const Draw d = Next();
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.list, 4);
    EXPECT_EQ(d.word, 1);
    EXPECT_EQ(d.errCount, expectCount);
    q.RegisterAnswer(4, true, 1);
  }
  EXPECT_EQ(shown, (std::vector<AnsiString>{"MSG#QUESTIONING_MAXMENET", "MSG#QUESTIONING_HAPPY"}));
  EXPECT_EQ(q.Round, 0);
  EXPECT_EQ(q.Weight1, 40);
  EXPECT_EQ(q.Weight2, 14);
  EXPECT_EQ(q.Weight3, 6);
  EXPECT_FALSE(q.MaxRoundShown);
  EXPECT_EQ(Ids(q.Known1), (std::vector<int64_t>{2, 1}));
}

TEST_F(Picker, ResetWeightsAreTheTextDrillOnesAlsoForPronunciation) {
  q.Weight1 = 100;
  q.Weight2 = 0;
  q.Weight3 = 0;
  q.AddWord(1, 1);
  q.RegisterAnswer(1, true, 1);
  EXPECT_EQ(shown, (std::vector<AnsiString>{"MSG#QUESTIONING_HAPPY"}));
  EXPECT_EQ(q.Weight1, 40);
  EXPECT_EQ(q.Weight2, 14);
  EXPECT_EQ(q.Weight3, 6);
}

TEST_F(Picker, PoolOneWithoutWordsNeverEndsARound) {
  // A selected lesson whose words all fell out: answers of other pools show nothing.
  AddWords(3, 1, 3);
  for (int i = 0; i < 10; ++i) {
    const Draw d = Next();
    ASSERT_TRUE(d.ok);
    q.RegisterAnswer(d.list, true, d.word);
  }
  EXPECT_TRUE(shown.empty());
  EXPECT_EQ(q.Round, 0);
}

TEST_F(Picker, OnlySelectedLessonsParksOtherPoolErrorsAtTheEndOfTheirLists) {
  AddWords(1, 1, 3);
  auto error = [](TQuestionTools::TItemList& list, int64_t word) {
    auto item = std::make_unique<TQuestionItem>();
    item->WordId = word;
    item->Pool = static_cast<int32_t>(word / 10);  // 1x pool 1, 2x pool 2, 3x pool 3
    item->ErrKind = 1;
    item->ErrCount = 3;
    list.push_back(std::move(item));
  };
  for (int64_t w : {21, 11, 31, 13}) error(q.ActiveErrors, w);
  for (int64_t w : {22, 12, 32}) error(q.WaitingErrors, w);
  q.ErrorGap = 1000000;  // nothing waiting becomes due here

  options.OnlySelectedLessons = true;
  std::set<int64_t> drawn;
  for (int i = 0; i < 300; ++i) {
    const Draw d = Next();
    ASSERT_TRUE(d.ok);
    drawn.insert(d.word);
    EXPECT_TRUE(d.list == 1 || d.word == 11 || d.word == 13) << d.word;
    // Back after every draw, behind the pool-1 errors and in their own order.
    ASSERT_EQ(Ids(q.ActiveErrors), (std::vector<int64_t>{11, 13, 21, 31}));
    ASSERT_EQ(Ids(q.WaitingErrors), (std::vector<int64_t>{12, 22, 32}));
  }
  EXPECT_TRUE(drawn.count(11) && drawn.count(13));
}

TEST_F(Picker, OptionsThatLeaveNothingAnswerFalse) {
  AddWords(1, 1, 2);
  options.OnlyErrors = true;
  EXPECT_FALSE(Next().ok);

  // Only pool-2 errors under "selected lessons only": not counted, so nothing to ask.
  TQuestionTools p([](int32_t) { return 0; });
  TQuestionOptions only{false, true};
  p.Options = [&] { return only; };
  p.AddWord(2, 7);
  p.RegisterAnswer(2, false, 7);
  int64_t w;
  int32_t l, e, k;
  EXPECT_FALSE(p.NextQuestion(w, l, e, k));
  EXPECT_EQ(Ids(p.WaitingErrors), (std::vector<int64_t>{7}));
}

TEST_F(Picker, DisabledPoolLendsWordsButDropsItsClearedErrors) {
  for (const bool enabled : {true, false}) {
    SCOPED_TRACE(enabled);
    TQuestionTools p([this](int32_t n) { return rng.Random(n); });
    p.PoolEnabled2 = enabled;
    p.AddWord(2, 9);
    p.AddWord(2, 10);
    int64_t w;
    int32_t l, e, k;
    ASSERT_TRUE(p.NextQuestion(w, l, e, k));
    EXPECT_EQ(l, 2);
    p.RegisterAnswer(2, false, 9);
    for (int i = 0; i < 500 && !(p.ActiveErrors.empty() && p.WaitingErrors.empty()); ++i) {
      ASSERT_TRUE(p.NextQuestion(w, l, e, k));
      p.RegisterAnswer(l, true, w);
    }
    ASSERT_TRUE(p.ActiveErrors.empty() && p.WaitingErrors.empty());
    std::vector<int64_t> pool2;
    p.ExportPool(2, pool2);
    std::sort(pool2.begin(), pool2.end());
    EXPECT_EQ(pool2, (enabled ? std::vector<int64_t>{9, 10} : std::vector<int64_t>{10}));
  }
}

TEST_F(Picker, TrashAndErrorsKeepWordsOut) {
  q.AddToTrash(4);
  EXPECT_EQ(q.AddWord(1, 4), nullptr);
  ASSERT_NE(q.AddWord(3, 5), nullptr);
  q.RegisterAnswer(3, false, 5);
  EXPECT_EQ(q.AddWord(1, 5), nullptr) << "already an error";
  EXPECT_EQ(q.AddWord(4, 6), nullptr) << "no such pool";

  // One word may stand in several pools; FindQuestion looks in pool order.
  TQuestionItem* in2 = q.AddWord(2, 8);
  TQuestionItem* in1 = q.AddWord(1, 8);
  EXPECT_EQ(q.FindQuestion(8), in1);
  q.RemoveWord(1, 8);
  EXPECT_EQ(q.FindQuestion(8), in2);

  // Dropping a pool-3 word takes it out now; the loaded repeat goes too.
  q.AddWord(3, 12);
  q.AddLoadedRepeat(12);
  q.DropWord(3, 12);
  EXPECT_FALSE(Holds(q.ToAsk3, 12));
  EXPECT_TRUE(q.LoadedRepeats.empty());
  EXPECT_EQ(q.Trash, (std::vector<int64_t>{4, 12}));
  for (int i = 0; i < 300; ++i) {
    const Draw d = Next();
    if (d.ok) {
      EXPECT_NE(d.word, 12);
    }
  }
}

TEST_F(Picker, StatisticsCountWhatTheListsHold) {
  AddWords(1, 1, 4);
  AddWords(2, 10, 3);
  AddWords(3, 20, 2);
  q.RegisterAnswer(1, true, 1);
  q.RegisterAnswer(1, false, 2);
  q.RegisterAnswer(2, true, 10);
  q.RegisterAnswer(3, false, 20);
  q.ToAsk1.back()->KnownFlag = true;  // a known word of a refilled round still counts as known
  TQuestionItem* repeat = q.AddQuestion(0, 1, 3, false, 2, 30);
  ASSERT_NE(repeat, nullptr);
  q.ActiveErrors.push_back(std::move(q.ToAsk3.back()));
  q.ToAsk3.pop_back();
  // An error kind 0 item is counted nowhere.
  q.AddQuestion(0, 0, 2, false, 0, 40);
  q.WaitingErrors.push_back(std::move(q.ToAsk2.back()));
  q.ToAsk2.pop_back();

  const TQuestionStats* s = q.GetStatistics();
  ASSERT_EQ(s, &q.Stats);
  EXPECT_EQ(s->Round, 0);
  EXPECT_EQ(s->Count1, 2 + 1 + 1);  // to ask 3 and 4, known 1, error 2
  EXPECT_EQ(s->Count2, 2 + 1);
  EXPECT_EQ(s->Count3, 1 + 1 + 1);  // to ask 21, error 20, repeat 30
  EXPECT_EQ(s->KnownCount1, 2);
  EXPECT_EQ(s->KnownCount2, 1);
  EXPECT_EQ(s->KnownCount3, 0);
  EXPECT_EQ(s->ErrorCount1, 1);
  EXPECT_EQ(s->ErrorCount2, 0);
  EXPECT_EQ(s->ErrorCount3, 1);
  EXPECT_EQ(s->RepeatCount3, 1);
  EXPECT_EQ(s->RepeatCount1 + s->RepeatCount2, 0);
}

TEST_F(Picker, ExportListsPoolsAndErrorsInOrder) {
  AddWords(1, 1, 2);
  q.RegisterAnswer(1, true, 1);
  AddWords(2, 10, 2);
  q.RegisterAnswer(2, false, 10);
  q.RegisterAnswer(2, false, 11);
  for (int i = 0; i < 20; ++i) Next();
  q.AddWord(2, 12);
  q.RegisterAnswer(2, false, 12);
  std::vector<int64_t> ids{99};
  EXPECT_EQ(q.ExportPool(1, ids), 2);
  EXPECT_EQ(ids, (std::vector<int64_t>{2, 1}));
  const auto active = Ids(q.ActiveErrors);
  EXPECT_EQ(q.ExportPool(4, ids), 3);
  EXPECT_EQ(ids.back(), 12) << "waiting errors come after active ones";
  EXPECT_EQ(std::vector<int64_t>(ids.begin(), ids.end() - 1), active);
  EXPECT_EQ(q.ExportPool(5, ids), 0);
  EXPECT_TRUE(ids.empty());
}

TEST_F(Picker, TenThousandDrawsFollowTheWeights) {
  // Every list holds words and nothing forces the errors: 40, 14, 6 and 40 in a hundred.
  AddWords(1, 1, 10);
  AddWords(2, 100, 10);
  AddWords(3, 200, 10);
  for (int64_t w : {300, 301, 302, 303, 304}) {
    q.AddWord(2, w);
    q.RegisterAnswer(2, false, w);
  }
  for (int i = 0; i < 20; ++i) Next();
  ASSERT_EQ(q.ActiveErrors.size(), 5u);

  constexpr int kDraws = 10000;
  std::map<int32_t, int> perList;
  std::map<int64_t, int> perWord;
  for (int i = 0; i < kDraws; ++i) {
    const Draw d = Next();
    ASSERT_TRUE(d.ok);
    ++perList[d.list];
    ++perWord[d.word];
  }
  // Tolerance: 2 percentage points, more than four standard deviations of each share.
  const std::map<int32_t, double> expected{{1, 0.40}, {2, 0.14}, {3, 0.06}, {4, 0.40}};
  for (const auto& [list, share] : expected)
    EXPECT_NEAR(perList[list] / double(kDraws), share, 0.02) << "list " << list;
  // Within pool 1 each of the ten words about equally often (expected 400, sd about 19).
  for (int64_t w = 1; w <= 10; ++w) EXPECT_NEAR(perWord[w], 400, 100) << "word " << w;
}

TEST(Random, StaysInRangeAndIsZeroForNothing) {
  TRandom r(1);
  EXPECT_EQ(r.Random(0), 0);
  EXPECT_EQ(r.Random(-5), 0);
  std::vector<int> seen(7);
  for (int i = 0; i < 7000; ++i) {
    const int32_t v = r.Random(7);
    ASSERT_GE(v, 0);
    ASSERT_LT(v, 7);
    ++seen[v];
  }
  for (int c : seen) EXPECT_GT(c, 800);
}

}  // namespace
