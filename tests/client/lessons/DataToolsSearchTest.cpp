// The dictionary store's scans: the word search with its user, deleted and topic rules, its cut by
// headword length and its headword order; the topic list; the likeness scores; the choice of wrong
// answers with a seeded generator.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "StoreFixture.h"
#include "ThreadStartCap.h"
#include "client/lessons/store/DataTools.h"
#include "support/PlainChoice.h"

namespace {

using storebytes::W;

constexpr int32_t kMe = 7;
constexpr int32_t kOther = 8;

int64_t Id(int32_t owner, int64_t n) { return (int64_t{owner} << 32) + n; }

// A word as the tests build it; owner applies to the word and its translations unless overridden.
struct WordSpec {
  int64_t n;
  const char* text;
  std::vector<const char*> own;
  int32_t owner = kMe;
  bool deleted = false;
  bool dstDeleted = false;
  bool ownDeleted = false;
  const char* pronunciation = "";
};

class DataToolsSearch : public storebytes::StoreFolderTest<TDataTools> {
 protected:
  DataToolsSearch() : StoreFolderTest("DATA") {}
  void SetUp() override {
    StoreFolderTest::SetUp();
    Renew();
  }
  // A new empty store with the hooks a test's lessons and generator answer.
  virtual void Renew() {
    store = NewStore();
    store->IsItemInLessons = [this](int64_t id) { return inLessons.count(id) > 0; };
  }

  static int64_t DstId(const WordSpec& w) { return Id(w.owner, 1000000 + w.n); }
  static int64_t OwnId(const WordSpec& w, size_t k) { return Id(w.owner, 2000000 + w.n * 10 + int64_t(k)); }

  int64_t Add(const WordSpec& w) {
    TDic* word = nullptr;
    const int64_t id = Id(w.owner, w.n);
    store->AddWord(w.owner, "A1", id, 1, w.deleted, 100, 0, word);
    store->SetDstTranslation(word, w.owner, id, DstId(w), W(w.text), W(w.pronunciation), u"", u"", u"", w.dstDeleted,
                             100, 0);
    for (size_t k = 0; k < w.own.size(); ++k)
      store->AddSrcTranslation(word, w.owner, id, OwnId(w, k), W(w.own[k]), w.ownDeleted, 100, 0);
    return id;
  }

  // The learned-language texts of the ids, in their order.
  std::vector<std::string> TextsOf(const std::vector<int64_t>& ids) {
    std::vector<std::string> texts;
    for (int64_t id : ids) texts.push_back(vcl::WideToUtf8(store->FindWord(id)->Dst.Text));
    return texts;
  }

  std::vector<std::string> Search(const char* text, bool withDeleted = true, bool allUsers = true, int64_t topic = 0) {
    std::vector<int64_t> ids;
    const int32_t n = store->SearchWords(kMe, withDeleted, allUsers, W(text), topic, ids, 1000, 0);
    EXPECT_EQ(n, static_cast<int32_t>(ids.size()));
    return TextsOf(ids);
  }

  std::unique_ptr<TDataTools> store;
  std::set<int64_t> inLessons;
  std::deque<std::string> keep;  // texts made by a test
};

using Texts = std::vector<std::string>;

TEST_F(DataToolsSearch, MatchesTheStartOfAnyWordOfTheTextInHeadwordOrder) {
  for (const WordSpec& w : std::vector<WordSpec>{
           {1, "overrun", {"túlfut"}},
           {2, "run away", {"elszalad"}},
           {3, "Go Running", {"futkos"}},
           {4, "to run", {"fut"}},
           {5, "dash", {"rohan; szalad"}},  // found through its own-language text
           {6, "rush", {}},                 // no own-language text: never found by text
           {7, "", {"rohanás"}},            // no learned-language text: never found
           {8, "die Rübe", {"répa"}},
       })
    Add(w);
  const struct {
    const char* text;
    Texts found;
  } cases[] = {
      {"run", {"Go Running", "to run", "run away"}},
      {"RUN", {"Go Running", "to run", "run away"}},
      {"ro", {"dash"}},
      {"szal", {"dash"}},  // not "elszalad"
      {"ru", {"Go Running", "to run", "run away"}},
      {"rüb", {"die Rübe"}},
      {"verrun", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(Search(c.text), c.found) << c.text;
}

TEST_F(DataToolsSearch, UserAndDeletedRules) {
  Add({1, "apple mine", {"alma"}});
  Add({2, "apple common", {"alma"}, 0});
  Add({3, "apple other", {"alma"}, kOther});
  Add({4, "apple deleted word", {"alma"}, kMe, true});
  const int64_t heldDst = DstId({5, "", {}});
  Add({5, "apple held", {"alma"}, kMe, false, true});  // deleted translation that a lesson holds
  inLessons.insert(heldDst);
  Add({6, "apple dropped", {"alma"}, kMe, false, true});  // deleted translation that no lesson holds
  Add({7, "apple own dropped", {"alma"}, kMe, false, false, true});
  Add({8, "apple own held", {"alma"}, kMe, false, false, true});
  inLessons.insert(OwnId({8, "", {}}, 0));
  // A word of mine with another user's own-language translation only.
  TDic* word = nullptr;
  store->AddWord(kMe, "A1", Id(kMe, 9), 1, false, 100, 0, word);
  store->SetDstTranslation(word, kMe, Id(kMe, 9), Id(kMe, 1000009), u"apple foreign", u"", u"", u"", u"", false, 100,
                           0);
  store->AddSrcTranslation(word, kOther, Id(kMe, 9), Id(kOther, 2000090), u"alma", false, 100, 0);

  const struct {
    bool withDeleted, allUsers;
    Texts found;
  } cases[] = {
      {false, false, {"apple common", "apple mine"}},
      {false, true, {"apple common", "apple foreign", "apple mine", "apple other"}},
      {true, false, {"apple common", "apple deleted word", "apple held", "apple mine", "apple own held"}},
      {true,
       true,
       {"apple common", "apple deleted word", "apple foreign", "apple held", "apple mine", "apple other",
        "apple own held"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Search("app", c.withDeleted, c.allUsers), c.found) << c.withDeleted << c.allUsers;
    // The own-language text finds the same words: the rules are the same for it.
    EXPECT_EQ(Search("alm", c.withDeleted, c.allUsers), c.found) << c.withDeleted << c.allUsers;
  }
}

TEST_F(DataToolsSearch, TopicFilterAndTheEmptyText) {
  const int64_t topic = Id(kMe, 50), otherTopic = Id(kMe, 51);
  const int64_t bare = Add({1, "bare", {}});
  const int64_t cat = Add({2, "cat", {"macska"}});
  const int64_t dog = Add({3, "dog", {"kutya"}});
  const int64_t cow = Add({4, "cow", {"tehén"}});
  store->AddGroup(kMe, u"Állatok", topic, false, 100);
  store->AddGroupLink(false, 100, topic, bare);
  store->AddGroupLink(false, 100, topic, dog);
  store->AddGroupLink(true, 100, topic, cat);  // a deleted link still counts
  store->AddGroupLink(false, 100, otherTopic, cow);
  store->SortGroupLinks();

  EXPECT_EQ(Search("", true, true, topic), (Texts{"bare", "cat", "dog"}));
  EXPECT_EQ(Search("c", true, true, topic), (Texts{"cat"}));
  std::vector<int64_t> ids = {42};
  EXPECT_EQ(store->SearchWords(kMe, true, true, u"", 0, ids, 1000, 40), 0);
  EXPECT_TRUE(ids.empty());
}

TEST_F(DataToolsSearch, TheTextLimitTakesTheShortestAndCompletesTheLastLength) {
  // 100 matches: 30 of headword length 3, 25 of length 4, 45 longer; listed longest first, with
  // "to " in front of some, which the length leaves out.
  int n = 0;
  auto add = [&](int count, int length) {
    for (int i = 0; i < count; ++i, ++n) {
      std::string text = "x" + std::string(static_cast<size_t>(length - 3), 'y') + std::to_string(10 + i % 90);
      if (i % 3 == 0) text = "to " + text;
      Add({n + 1, keep.emplace_back(text).c_str(), {"szó"}});
    }
  };
  add(45, 6);
  add(25, 4);
  add(30, 3);
  const struct {
    int32_t capacity, limit;
    size_t count;
    int32_t longest;
  } cases[] = {{1000, 40, 55, 4}, {1000, 0, 100, 6}, {1000, 30, 30, 3}, {45, 40, 45, 4}, {20, 40, 20, 3}};
  for (const auto& c : cases) {
    std::vector<int64_t> ids;
    EXPECT_EQ(store->SearchWords(kMe, false, false, u"x", 0, ids, c.capacity, c.limit), static_cast<int32_t>(c.count));
    ASSERT_EQ(ids.size(), c.count);
    int32_t longest = 0;
    for (int64_t id : ids) longest = std::max(longest, TDataTools::HeadwordLength(store->FindWord(id)->Dst.Text));
    EXPECT_EQ(longest, c.longest) << c.capacity << "/" << c.limit;
    // Whatever the cut, the result is in headword order.
    for (size_t i = 1; i < ids.size(); ++i)
      EXPECT_LE(TDataTools::CompareHeadwords(store->FindWord(ids[i - 1])->Dst.Text, store->FindWord(ids[i])->Dst.Text),
                0);
  }
  // The limit is for typed text only: a topic listing takes up to the capacity.
  const int64_t topic = Id(kMe, 60);
  for (const TDic& w : store->GetWordList()) store->AddGroupLink(false, 100, topic, w.Id);
  store->SortGroupLinks();
  std::vector<int64_t> ids;
  EXPECT_EQ(store->SearchWords(kMe, false, false, u"", topic, ids, 1000, 40), 100);
}

TEST_F(DataToolsSearch, HeadwordsLeaveOutToAndTheArticlesOnce) {
  const struct {
    const char* text;
    int32_t length;
  } lengths[] = {{"to der Hund", 4},
                 {"die das Ding", 4},
                 {"das die Ding", 8},
                 {"To run", 6},
                 {"der", 3},
                 {"to to go", 5},
                 {"", 0}};
  for (const auto& c : lengths) EXPECT_EQ(TDataTools::HeadwordLength(W(c.text)), c.length) << c.text;

  const struct {
    const char* a;
    const char* b;
    int sign;
  } order[] = {{"to run", "run", 0},  {"der Apfel", "apfel", 0}, {"to go", "gyár", -1},
               {"das Öl", "olaj", 1}, {"to cukor", "csiga", -1}, {"Ár", "arc", -1}};
  for (const auto& c : order) {
    const int r = TDataTools::CompareHeadwords(W(c.a), W(c.b));
    EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " / " << c.b;
  }
}

TEST_F(DataToolsSearch, TopicListLeavesOutDeletedAndUnnamedTopicsAndSortsByName) {
  const char* names[] = {"zöldség", "Állatok", "", "csillagok", "Család", "cukor", "ember", "régi"};
  for (int i = 0; i < 8; ++i) store->AddGroup(kMe, W(names[i]), Id(kMe, i + 1), i == 7, 100);
  std::vector<TCsoportInfo> topics = {{1, u"stale"}};
  store->ListGroups(topics);
  std::vector<std::string> listed;
  for (const auto& t : topics) listed.push_back(vcl::WideToUtf8(t.Name));
  EXPECT_EQ(listed, (std::vector<std::string>{"Állatok", "cukor", "Család", "csillagok", "ember", "zöldség"}));
  ASSERT_EQ(topics.size(), 6u);
  EXPECT_EQ(topics[0].Id, Id(kMe, 2));
}

TEST(DataToolsScores, MatchAndSimilarity) {
  const struct {
    const char* asked;
    const char* candidate;
    int32_t score;
  } match[] = {
      {"cat", "category", 0},  // length ratio 37
      {"house", "mouse", 32},  // "ouse", then "h" with "m"
      {"", "mouse", 0},
      {"go on", "go", 0},             // one blank against none
      {"a b c d", "a bc d", 0},       // three blanks against two
      {"a b c d", "a b c d e", 256},  // three or more on both sides compare
  };
  for (const auto& c : match)
    EXPECT_EQ(TDataTools::MatchScore(c.asked, c.candidate), c.score) << c.asked << "/" << c.candidate;

  EXPECT_EQ(TDataTools::SimilarityScore(u"abcab", u"ab"), 8);
  EXPECT_EQ(TDataTools::SimilarityScore(u"ab", u"cd"), 0);
  // The longest piece first, then the first of equal length in a, then its first place in b.
  EXPECT_EQ(TDataTools::SimilarityScore(u"xyabz", u"abzxy"), 16 + 0 + 0);
  EXPECT_EQ(TDataTools::SimilarityScore(u"abxcd", u"cdyab"), 8 + 0 + 0);
  EXPECT_EQ(TDataTools::SimilarityScore(u"abxcd", u"abycd"), 8 + 8);
  // Pieces of 30 to 33 characters: the shift counts modulo 32 and wraps in 32 bits.
  const struct {
    size_t length;
    uint32_t score;
  } wide[] = {{30, 0x80000000u}, {31, 0}, {32, 2}, {33, 4}};
  for (const auto& c : wide) {
    const WideString piece(c.length, u'q');
    EXPECT_EQ(static_cast<uint32_t>(TDataTools::SimilarityScore(piece, piece)), c.score) << c.length;
    // Two such pieces around a mismatch add up in 32 bits too.
    EXPECT_EQ(static_cast<uint32_t>(TDataTools::SimilarityScore(piece + u"X" + piece, piece + u"Y" + piece)),
              c.score + c.score)
        << c.length;
  }
  // Only the first 1023 characters take part.
  EXPECT_EQ(TDataTools::SimilarityScore(WideString(1023, u'a') + u"xyz", u"xyz"), 0);
  EXPECT_EQ(TDataTools::SimilarityScore(WideString(1022, u'a') + u"xyz", u"xyz"), 4);
}

TEST(DataToolsScores, PronunciationKey) {
  const struct {
    const char* pronunciation;
    const char* key;
  } cases[] = {
      {"", ""},           {"XY", "XXXXXY"},  // no mark a: the first sound is long
      {"aXY", "XXXXXY"},  {"XaY", "XYYYYY"}, {"XbY", "XXXXXYYYY"}, {"abX", "XXXX"},  // b wins over a
      {"XdY", "XXXXXXY"},                     // d repeats the character before it
      {"X Y", "XXXXX Y"}, {"X1Y", "XXXXXY"},  // not kept, but it ends the long sound
      {"1XY", "XY"},      {"ő", "QQQQQ"},     // U+0151 enters as its low byte
  };
  for (const auto& c : cases) EXPECT_EQ(TDataTools::PronunciationKey(W(c.pronunciation)), c.key) << c.pronunciation;
}

// The store's choice (its keys kept between calls, candidates that cannot beat the fifth passed
// over, many words ranked on several threads) against the plain scan, over a seeded dictionary
// that changes between the rounds; both draw from generators seeded alike.
TEST_F(DataToolsSearch, TheChoiceGivesWhatThePlainScanGives) {
  std::vector<int64_t> ids = plainchoice::SeedWords(*store, 62, 1500, kMe, kOther);
  std::mt19937 storeDraws(5), plainDraws(5);
  store->Random = [&](int32_t n) { return static_cast<int32_t>(storeDraws() % static_cast<uint32_t>(n)); };
  const std::function<int32_t(int32_t)> plainRandom = [&](int32_t n) {
    return static_cast<int32_t>(plainDraws() % static_cast<uint32_t>(n));
  };
  auto asked = [&](size_t i) { return i % 97 == 5 ? Id(kMe, 999999) : ids[(i * 7919) % ids.size()]; };

  const std::function<void()> changes[] = {
      [] {},
      // More words, some of them read like earlier ones.
      [&] {
        const auto more = plainchoice::SeedWords(*store, 63, 300, kMe, kOther, 5000);
        ids.insert(ids.end(), more.begin(), more.end());
      },
      // Translations taken away, words deleted or given to another learner, texts and pronunciations
      // changed, meanings added to asked words: each kind of change on its own.
      [&] {
        for (size_t i = 0; i < ids.size(); i += 13) store->MarkUserTranslationsDeleted(kMe, ids[i]);
      },
      [&] {
        for (size_t i = 1; i < 40; ++i) {
          TDic* word = nullptr;
          store->AddWord(i % 2 ? kOther : kMe, "A1", ids[i * 17], 1, i % 4 == 0, 100, 0, word);
        }
      },
      [&] {
        for (size_t i = 1; i < 60; ++i)
          store->SetDstTranslation(nullptr, kMe, ids[i * 11], ids[i * 11] + (int64_t{1} << 24),
                                   i % 3 ? u"kabolin tersemu" : u"kabolin", u"kAbOlin", u"", u"", u"", false, 100, 0);
      },
      [&] {
        for (size_t i = 1; i < 60; ++i)
          store->AddSrcTranslation(nullptr, kMe, asked(i), asked(i) + (int64_t{9} << 24), u"kert", false, 100, 0);
      },
  };
  size_t call = 0;
  for (const auto& change : changes) {
    change();
    for (int n = 0; n < 80; ++n, ++call) {
      const bool bySound = call % 2 == 1;
      std::array<int64_t, 3> quick{-1, -1, -1};
      if (bySound) store->ChooseWrongAnswersBySound(asked(call), kMe, quick[0], quick[1], quick[2]);
      else store->ChooseWrongAnswers(asked(call), kMe, quick[0], quick[1], quick[2]);
      const auto plainRanks = plainchoice::Rank(*store, asked(call), kMe, bySound);
      ASSERT_EQ(store->LastCandidates(), plainRanks) << "call " << call;
      ASSERT_EQ(quick, plainchoice::Draw(plainRanks, plainRandom)) << "call " << call;
    }
    // The same words ranked all at once on four threads, then drawn one by one in order.
    for (const bool bySound : {false, true}) {
      std::vector<int64_t> many;
      for (size_t i = 0; i < 60; ++i) many.push_back(asked(call + i));
      std::vector<std::array<int64_t, 5>> ranks(many.size());
      store->RankWrongAnswers(many, kMe, bySound, ranks, 4);
      for (size_t i = 0; i < many.size(); ++i) {
        const auto plainRanks = plainchoice::Rank(*store, many[i], kMe, bySound);
        ASSERT_EQ(ranks[i], plainRanks) << "word " << i << (bySound ? " by sound" : "");
        std::array<int64_t, 3> quick{-1, -1, -1};
        store->ChooseFromRanks(ranks[i], quick[0], quick[1], quick[2]);
        ASSERT_EQ(quick, plainchoice::Draw(plainRanks, plainRandom)) << "word " << i;
      }
    }
  }
}

// Ranking many words where the system starts fewer threads than asked for (none, or some): the
// threads started are joined and the rest of the words ranked on the calling thread, as one
// thread alone ranks them.
TEST_F(DataToolsSearch, RankingWithFewerThreadsThanAskedGivesTheSameRanks) {
  const std::vector<int64_t> ids = plainchoice::SeedWords(*store, 64, 400, kMe, kOther);
  std::vector<int64_t> many;
  for (size_t i = 0; i < 120; ++i) many.push_back(ids[(i * 37) % ids.size()]);
  for (const bool bySound : {false, true}) {
    std::vector<std::array<int64_t, 5>> alone(many.size());
    store->RankWrongAnswers(many, kMe, bySound, alone, 1);
    for (const int allowed : {0, 2}) {
      SCOPED_TRACE(std::to_string(allowed) + " threads start" + (bySound ? ", by sound" : ""));
      std::vector<std::array<int64_t, 5>> ranks(many.size());
      {
        threadcap::ThreadStartCap cap(allowed);
        // The cap holds: one thread more than allowed cannot be made.
        std::vector<std::thread> probe;
        for (int n = 0; n < allowed; ++n) probe.emplace_back([] {});
        EXPECT_THROW(std::thread([] {}).join(), std::system_error);
        for (std::thread& t : probe) t.join();
      }
      {
        threadcap::ThreadStartCap cap(allowed);
        EXPECT_NO_THROW(store->RankWrongAnswers(many, kMe, bySound, ranks, 8));
      }
      EXPECT_EQ(ranks, alone);
    }
  }
}

// Wrong answers for "abcdefgh": candidates share a start of it of various lengths, so that a longer
// shared start ranks higher. The generator's draws are scripted and recorded.
class DataToolsChoice : public DataToolsSearch {
 protected:
  void Renew() override {
    DataToolsSearch::Renew();
    store->Random = [this](int32_t n) {
      asked.push_back(n);
      return draw;
    };
  }
  static std::string Like(size_t shared, const char* asked = "abcdefgh") {
    return std::string(asked, shared) + std::string(8 - shared, 'x');
  }
  // The asked word, then candidates sharing 7, 5, 3, 6, 4 and 2 letters in list order (the first
  // count of them), and a word that shares none. Returns the candidates' ids by rank.
  std::vector<int64_t> Fill(size_t count, const char* pronunciation = "hAUS") {
    askedId = Add({1, "abcdefgh", {"ház"}, kMe, false, false, false, pronunciation});
    const size_t shared[] = {7, 5, 3, 6, 4, 2};
    std::vector<std::pair<size_t, int64_t>> ranked;
    for (size_t i = 0; i < count; ++i)
      ranked.push_back({shared[i], Add({int64_t(10 + i), keep.emplace_back(Like(shared[i])).c_str(), {"valami"}})});
    Add({30, "zzzzzzzz", {"semmi"}});
    std::sort(ranked.begin(), ranked.end(), [](auto& a, auto& b) { return a.first > b.first; });
    std::vector<int64_t> ids;
    for (auto& r : ranked) ids.push_back(r.second);
    return ids;
  }
  std::array<int64_t, 3> Choose(bool bySound = false) {
    std::array<int64_t, 3> out = {-1, -1, -1};
    if (bySound)
      store->ChooseWrongAnswersBySound(askedId, kMe, out[0], out[1], out[2]);
    else
      store->ChooseWrongAnswers(askedId, kMe, out[0], out[1], out[2]);
    return out;
  }
  int64_t askedId = 0;
  int32_t draw = 0;
  std::vector<int32_t> asked;
};

TEST_F(DataToolsChoice, DrawsATripleOfTheRanksByHowManyCandidatesThereAre) {
  const std::vector<std::array<int, 3>> ofFive = {{0, 1, 2}, {0, 1, 3}, {0, 1, 4}, {0, 2, 3}, {0, 2, 4},
                                                  {0, 3, 4}, {1, 2, 3}, {1, 2, 4}, {1, 3, 4}, {2, 3, 4}};
  const std::vector<std::array<int, 3>> ofFour = {{0, 1, 2}, {0, 1, 3}, {0, 2, 3}, {1, 2, 3}};
  const struct {
    size_t words;
    int32_t drawnFrom;  // 0: nothing drawn
    const std::vector<std::array<int, 3>>* triples;
  } cases[] = {{6, 10, &ofFive}, {5, 10, &ofFive}, {4, 4, &ofFour}, {3, 0, nullptr}, {2, 0, nullptr}};
  for (const auto& c : cases) {
    Renew();
    const std::vector<int64_t> ranks = Fill(c.words);
    std::array<int64_t, 5> expectedLast{};
    for (size_t i = 0; i < std::min<size_t>(5, ranks.size()); ++i) expectedLast[i] = ranks[i];
    auto rank = [&](int r) { return static_cast<size_t>(r) < ranks.size() ? ranks[static_cast<size_t>(r)] : 0; };
    const int32_t draws = c.drawnFrom ? c.drawnFrom : 1;
    for (draw = 0; draw < draws; ++draw) {
      asked.clear();
      const std::array<int, 3> t = c.triples ? (*c.triples)[static_cast<size_t>(draw)] : std::array<int, 3>{0, 1, 2};
      EXPECT_EQ(Choose(), (std::array<int64_t, 3>{rank(t[0]), rank(t[1]), rank(t[2])}))
          << c.words << " words, draw " << draw;
      EXPECT_EQ(asked, c.drawnFrom ? std::vector<int32_t>{c.drawnFrom} : std::vector<int32_t>{}) << c.words;
      EXPECT_EQ(store->LastCandidates(), expectedLast) << c.words;
    }
  }
}

TEST_F(DataToolsChoice, NeverOffersASharedMeaningTwoAlikeOrWordsOutsideTheRules) {
  const std::vector<int64_t> ranks = Fill(2);
  // Each of these would rank first; none may be offered.
  Add({40, "abcdefgy", {"lakás", "ház"}});    // shares "ház" with the asked word
  Add({41, "to abcdefgh", {"más"}});          // reads as the asked word
  Add({42, "abcdefgz", {"más"}, kOther});     // another user's
  Add({43, "abcdefgw", {"más"}, kMe, true});  // deleted
  Add({44, "abcdefgv", {}});                  // no own-language text
  // Reads as the first candidate: the one met first keeps its place.
  Add({45, keep.emplace_back("DER " + Like(7)).c_str(), {"más"}});
  Add({46, keep.emplace_back("der " + Like(7)).c_str(), {"más"}});
  const int64_t common = Add({47, keep.emplace_back(Like(4)).c_str(), {"közös"}, 0});
  // As good as the common word but met later: ranked after it.
  const int64_t later = Add({48, "abcdyyyy", {"később"}});
  EXPECT_EQ(Choose(), (std::array<int64_t, 3>{ranks[0], ranks[1], common}));
  EXPECT_EQ(store->LastCandidates(), (std::array<int64_t, 5>{ranks[0], ranks[1], common, later, 0}));

  // An unknown asked word has no key, so nothing is like it.
  askedId = Id(kMe, 999);
  EXPECT_EQ(Choose(), (std::array<int64_t, 3>{0, 0, 0}));
  EXPECT_EQ(Choose(true), (std::array<int64_t, 3>{0, 0, 0}));
  EXPECT_EQ(store->LastCandidates(), (std::array<int64_t, 5>{}));
}

TEST_F(DataToolsChoice, BySoundComparesPronunciationKeys) {
  Fill(5);
  // The asked key is "hhhhhAUS"; these keys share all of it, "hAUS" and "US".
  const int64_t six = Add({50, "qqqq", {"a"}, kMe, false, false, false, "hAUSdX"});
  const int64_t four = Add({51, "rrrr", {"b"}, kMe, false, false, false, "aXhAUS"});
  const int64_t two = Add({52, "ssss", {"c"}, kMe, false, false, false, "aXYZUS"});
  Add({53, "abcdefgx", {"d"}, kMe, false, false, false, "hAU*S"});  // unsure: no candidate
  EXPECT_EQ(Choose(true), (std::array<int64_t, 3>{six, four, two}));
  EXPECT_EQ(store->LastCandidates(), (std::array<int64_t, 5>{six, four, two, 0, 0}));
  EXPECT_TRUE(asked.empty());
}

TEST_F(DataToolsChoice, AnUnknownOrUnsurePronunciationChoosesByWriting) {
  for (const char* pronunciation : {"", "*", "hA*S"}) {
    Renew();
    Fill(6, pronunciation);
    Add({50, "qqqq", {"a"}, kMe, false, false, false, "hAUS"});
    draw = 7;
    const auto written = Choose();
    const auto writtenLast = store->LastCandidates();
    EXPECT_EQ(Choose(true), written) << pronunciation;
    EXPECT_EQ(store->LastCandidates(), writtenLast) << pronunciation;
  }
}

}  // namespace
