// The dictionary store's scans: the word search with its user, deleted and topic rules, its cut by
// headword length and its headword order; the topic list; the likeness scores; the choice of wrong
// answers with a seeded generator.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <set>
#include <string>
#include <vector>

#include "client/lessons/store/DataTools.h"
#include "StoreFixture.h"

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
    store = NewStore();
    store->IsItemInLessons = [this](int64_t id) { return inLessons.count(id) > 0; };
  }

  static int64_t DstId(const WordSpec& w) { return Id(w.owner, 1000000 + w.n); }
  static int64_t OwnId(const WordSpec& w, size_t k) { return Id(w.owner, 2000000 + w.n * 10 + int64_t(k)); }

  int64_t Add(const WordSpec& w) {
    TDic* word = nullptr;
    const int64_t id = Id(w.owner, w.n);
    store->AddWord(w.owner, "A1", id, 1, w.deleted, 100, 0, word);
    store->SetDstTranslation(word, w.owner, id, DstId(w), W(w.text), W(w.pronunciation), u"", u"", u"",
                             w.dstDeleted, 100, 0);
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

  std::vector<std::string> Search(const char* text, bool withDeleted = true, bool allUsers = true,
                                  int64_t topic = 0) {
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
  store->SetDstTranslation(word, kMe, Id(kMe, 9), Id(kMe, 1000009), u"apple foreign", u"", u"", u"", u"", false, 100, 0);
  store->AddSrcTranslation(word, kOther, Id(kMe, 9), Id(kOther, 2000090), u"alma", false, 100, 0);

  const struct {
    bool withDeleted, allUsers;
    Texts found;
  } cases[] = {
      {false, false, {"apple common", "apple mine"}},
      {false, true, {"apple common", "apple foreign", "apple mine", "apple other"}},
      {true, false, {"apple common", "apple deleted word", "apple held", "apple mine", "apple own held"}},
      {true, true,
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
      EXPECT_LE(TDataTools::CompareHeadwords(store->FindWord(ids[i - 1])->Dst.Text, store->FindWord(ids[i])->Dst.Text), 0);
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
  } lengths[] = {{"to der Hund", 4}, {"die das Ding", 4}, {"das die Ding", 8}, {"To run", 6},
                 {"der", 3},         {"to to go", 5},     {"", 0}};
  for (const auto& c : lengths) EXPECT_EQ(TDataTools::HeadwordLength(W(c.text)), c.length) << c.text;

  const struct {
    const char* a;
    const char* b;
    int sign;
  } order[] = {{"to run", "run", 0},      {"der Apfel", "apfel", 0}, {"to go", "gyár", -1},
               {"das Öl", "olaj", 1},     {"to cukor", "csiga", -1}, {"Ár", "arc", -1}};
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

}  // namespace
