// Word rows: translation ids grouped into one row per word, flattened back, and a word's data
// for a drill question.
#include <gtest/gtest.h>

#include <filesystem>

#include "client/drills/questions/FormZORVDrills.h"
#include "client/lessons/store/DataTools.h"
#include "client/lessons/store/LessonTools.h"
#include "support/TempDir.h"

namespace {

// Builds a word store with three words whose learned and own-language translations belong to
// everyone (owner 0), the learner (kLearner) or another user (kOther). It then checks how
// TFormZORVDrills groups translation ids into TWordLine rows, flattens rows back into ids, and
// picks a word's data for a question. Each test gets fresh DATA and LESSON folders. The drills
// object reaches both stores and the learner id only through the lambdas in its context, so the
// fixture members must outlive it. The checks cover the 1000-row limit, the 32-meaning limit of a
// row, and the markers that tell whose text a text is.
constexpr int32_t kLearner = 7;
constexpr int32_t kOther = 9;

class WordRows : public testsupport::TempDirTest {
 protected:
  // The context lambdas capture this, so each time the drills object calls them it reads whatever
  // data and lessons point to at that moment.
  void SetUp() override {
    TempDirTest::SetUp();
    std::filesystem::create_directories(tmp_.path() / "DATA");
    std::filesystem::create_directories(tmp_.path() / "LESSON");
    data = std::make_unique<TDataTools>(vcl::Utf8ToWide((tmp_.path() / "DATA").string() + "/"), 0x42000011u);
    lessons = std::make_unique<TLessonTools>(vcl::Utf8ToWide((tmp_.path() / "LESSON").string() + "/"), 0x42000011u);
    TDrillsContext c;
    c.DataTools = [this] { return data.get(); };
    c.LessonTools = [this] { return lessons.get(); };
    c.UserLangId = [] { return kLearner; };
    drills = std::make_unique<TFormZORVDrills>(std::move(c));

    // Word 1: the learned text of everyone, own-language texts of everyone, the learner, another
    // user, and a deleted one. Word 2: the learner's learned text. Word 3: another user's word.
    Word(1, {101, 0, u"apple"}, {{201, 0, u"alma"}, {202, kLearner, u"almafa"}, {203, kOther, u"almácska"},
                                   {204, 0, u"törölt", true}});
    // Word 2's learned text belongs to the learner, so its DstMarked carries the own-text markers.
    Word(2, {102, kLearner, u"pear"}, {{205, 0, u"körte"}});
    // Word 3's only text that belongs to everyone is 207; the GetWordData test relies on that to
    // accept all of its translations.
    Word(3, {103, kOther, u"plum"}, {{206, kOther, u"szilva"}, {207, 0, u"szilvafa"}});
  }

  // One translation to store: its id, the owning user (0 for everyone's text), its text, and
  // whether it is stored as deleted.
  struct Tr {
    int64_t id;
    int32_t owner;
    WideString text;
    bool deleted = false;
  };
  // Adds a word with one learned (dst) translation and any number of own-language (src)
  // translations. An ASSERT_TRUE in a void helper returns only from the helper, so SetUp carries
  // on after a failed store call.
  void Word(int64_t wordId, const Tr& dst, const std::vector<Tr>& src) {
    TDic* word = nullptr;
    ASSERT_TRUE(data->AddWord(0, "s", wordId, 0, false, 0, 0, word));
    ASSERT_TRUE(data->SetDstTranslation(word, dst.owner, wordId, dst.id, dst.text, u"", u"", u"", u"", dst.deleted, 0, 0));
    for (const Tr& s : src) ASSERT_TRUE(data->AddSrcTranslation(word, s.owner, wordId, s.id, s.text, s.deleted, 0, 0));
  }

  // The 1000 preallocated rows match the default max, and the vector is then cut back to the count
  // BuildWordRows reports. count starts at -1, so the call has to set it.
  std::vector<TWordLine> Build(std::vector<int64_t> ids, bool others, bool deleted, int32_t max = 1000) {
    std::vector<TWordLine> rows(1000);
    int32_t count = -1;
    drills->BuildWordRows(ids, others, deleted, max, count, rows);
    rows.resize(static_cast<size_t>(count));
    return rows;
  }

  std::unique_ptr<TDataTools> data;
  std::unique_ptr<TLessonTools> lessons;
  std::unique_ptr<TFormZORVDrills> drills;
};

// The control characters MarkOwnText wraps a text in: 1 and 2 around the learner's text, 3 and 4
// around another user's text. Everyone's text (owner 0) gets no markers, as the next test checks.
const WideString kOwn(1, u'\x01'), kOwnEnd(1, u'\x02'), kOthers(1, u'\x03'), kOthersEnd(1, u'\x04');

TEST_F(WordRows, MarkersTellWhoseTextItIs) {
  EXPECT_EQ(drills->MarkOwnText(u"alma", 0), u"alma");
  EXPECT_EQ(drills->MarkOwnText(u"alma", kLearner), kOwn + u"alma" + kOwnEnd);
  EXPECT_EQ(drills->MarkOwnText(u"alma", kOther), kOthers + u"alma" + kOthersEnd);
}

// Ids 201, 101 and 202 all belong to word 1, so they merge into one row whatever their order. 101
// fills DstId, the own-language ids keep their given order in SrcIds, and the texts are joined
// with "; ". Only the learner's 202 goes into SrcOwnText and gets markers.
TEST_F(WordRows, IdsOfOneWordMakeOneRow) {
  const auto rows = Build({201, 101, 202}, false, false);
  ASSERT_EQ(rows.size(), 1u);
  const TWordLine& r = rows[0];
  EXPECT_EQ(r.WordId, 1);
  EXPECT_EQ(r.DstId, 101);
  EXPECT_EQ(r.DstText, u"apple");
  EXPECT_EQ(r.DstMarked, u"apple");
  ASSERT_EQ(r.SrcCount, 2);
  EXPECT_EQ(r.SrcIds[0], 201);
  EXPECT_EQ(r.SrcIds[1], 202);
  EXPECT_EQ(r.SrcText, u"alma; almafa");
  EXPECT_EQ(r.SrcOwnText, u"almafa");
  EXPECT_EQ(r.SrcMarked, u"alma; " + kOwn + u"almafa" + kOwnEnd);
}

// 101 and 102 make the two rows, and 999 belongs to no stored word, so it never makes a row. 203
// (another user's) and 204 (deleted) join word 1's row only when others or deleted admit them.
// With neither admitted, the row keeps its learned text but has no own-language text.
TEST_F(WordRows, OtherUsersAndDeletedTextsOnlyWhenAdmitted) {
  const std::vector<int64_t> ids{101, 203, 204, 102, 999};
  const struct {
    bool others, deleted;
    const char16_t* src1;
    WideString marked1;
    size_t rows;
  } cases[] = {
      {false, false, u"", u"", 2},
      {true, false, u"almácska", kOthers + u"almácska" + kOthersEnd, 2},
      {true, true, u"almácska; törölt", kOthers + u"almácska" + kOthersEnd + u"; törölt", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.others << c.deleted);
    const auto rows = Build(ids, c.others, c.deleted);
    ASSERT_EQ(rows.size(), c.rows);
    EXPECT_EQ(rows[0].SrcText, c.src1);
    EXPECT_EQ(rows[0].SrcMarked, c.marked1);
    EXPECT_EQ(rows[0].SrcOwnText, u"");
    // Word 2's learned text belongs to the learner, so it is marked in every case, even when other
    // users' texts are not admitted.
    EXPECT_EQ(rows[1].DstMarked, kOwn + u"pear" + kOwnEnd);
  }
}

// Words 10 to 1009 fill all 1000 rows, so word 1010 and the id 201 are dropped, because word 1 has
// no row yet. When 101 comes first, word 1 takes row 0, and its later id 201 still joins that row
// although the rows are full.
TEST_F(WordRows, FullRowsStillTakeTheirOwnWordsIds) {
  // 1001 words; with 1000 rows full the last word is dropped, word 1 still gets its meaning.
  std::vector<int64_t> ids;
  // Word w gets learned id w * 1000 (word 10 gets 10000) and no own-language text.
  for (int64_t w = 10; w < 1010; ++w) {
    Word(w, {w * 1000, 0, u"w"}, {});
    ids.push_back(w * 1000);
  }
  ids.push_back(1010 * 1000);
  Word(1010, {1010 * 1000, 0, u"late"}, {});
  ids.push_back(201);
  auto rows = Build(ids, false, false);
  ASSERT_EQ(rows.size(), 1000u);
  for (const auto& r : rows) EXPECT_NE(r.WordId, 1010);
  // Word 1 is not among them either; a row's own ids go on only for words already in a row.
  ids.insert(ids.begin(), 101);
  rows = Build(ids, false, false);
  ASSERT_EQ(rows.size(), 1000u);
  EXPECT_EQ(rows[0].WordId, 1);
  EXPECT_EQ(rows[0].SrcText, u"alma");
}

// BuildWordRows reuses the caller's rows. The second call, with only 205, must clear the DstId 101
// the first call left in row 0. FlattenWordIds then writes only nonzero ids, so the result is 205
// alone.
TEST_F(WordRows, ReusedRowsForgetTheirLearnedIdAndFlatteningSkipsZeros) {
  std::vector<TWordLine> rows(10);
  int32_t count = 0;
  drills->BuildWordRows(std::vector<int64_t>{101}, false, false, 10, count, rows);
  ASSERT_EQ(rows[0].DstId, 101);
  // Only an own-language id of word 2 now: the row must not keep 101.
  drills->BuildWordRows(std::vector<int64_t>{205}, false, false, 10, count, rows);
  ASSERT_EQ(count, 1);
  EXPECT_EQ(rows[0].WordId, 2);
  EXPECT_EQ(rows[0].DstId, 0);
  std::vector<int64_t> flat;
  int32_t n = 0;
  // Only the first row is flattened; the other nine rows are not passed.
  drills->FlattenWordIds(std::span<const TWordLine>(rows.data(), 1), 100, n, flat);
  EXPECT_EQ(flat, (std::vector<int64_t>{205}));
  EXPECT_EQ(n, 1);
}

// Flattening writes each row's DstId and then its SrcIds, row after row, and stops once max ids
// are written, even in the middle of a row. Max 3 ends inside word 1's row, max 4 takes 102 but
// not 205, and max 0 gives nothing. flat and n are reused across the rounds, so the checks also
// show that each call replaces them rather than appending.
TEST_F(WordRows, FlatteningStopsAtTheMaximum) {
  const auto rows = Build({101, 201, 202, 102, 205}, false, false);
  ASSERT_EQ(rows.size(), 2u);
  std::vector<int64_t> flat;
  int32_t n = 0;
  for (const auto& [max, expected] : std::vector<std::pair<int32_t, std::vector<int64_t>>>{
           {100, {101, 201, 202, 102, 205}}, {3, {101, 201, 202}}, {4, {101, 201, 202, 102}}, {0, {}}}) {
    drills->FlattenWordIds(rows, max, n, flat);
    EXPECT_EQ(flat, expected) << max;
    EXPECT_EQ(n, static_cast<int32_t>(expected.size()));
  }
}

// Word 50 has 40 own-language ids, 600 to 639. The row keeps the first 32 (SrcIds[31] is 631) and
// joins only their texts, which gives 31 separators.
TEST_F(WordRows, ARowHoldsThirtyTwoMeaningsAndTheirTexts) {
  std::vector<Tr> many;
  std::vector<int64_t> ids{500};
  for (int i = 0; i < 40; ++i) {
    many.push_back({600 + i, 0, u"m" + vcl::IntToWide(i)});
    ids.push_back(600 + i);
  }
  Word(50, {500, 0, u"many"}, many);
  const auto rows = Build(ids, false, false);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].SrcCount, 32);
  EXPECT_EQ(rows[0].SrcIds[31], 631);
  EXPECT_EQ(std::count(rows[0].SrcText.begin(), rows[0].SrcText.end(), u';'), 31);
}

// The long form lists the learned id first and then the accepted own-language ids. For word 1 that
// is 101, 201 (everyone's) and 202 (the learner's); 203 of another user and the deleted 204 are
// left out.
TEST_F(WordRows, WordDataAcceptsTheLearnersTranslationsOrAllOfThem) {
  int64_t tr = -1;
  WideString dst, src;
  int32_t count = -1;
  std::vector<int64_t> ids;
  drills->GetWordData(tr, dst, count, ids, src, 1);
  EXPECT_EQ(ids, (std::vector<int64_t>{101, 201, 202}));
  EXPECT_EQ(count, 3);
  EXPECT_EQ(tr, 101);
  EXPECT_EQ(dst, u"apple");
  EXPECT_EQ(src, u"alma; almafa");

  // Word 3 has one acceptable translation: all of them count.
  drills->GetWordData(tr, dst, count, ids, src, 3);
  EXPECT_EQ(ids, (std::vector<int64_t>{103, 206, 207}));
  EXPECT_EQ(tr, 103);
  EXPECT_EQ(dst, u"plum");
  EXPECT_EQ(src, u"szilva; szilvafa");

  // Another user's meaning that one of the learner's lessons holds is accepted.
  ASSERT_TRUE(lessons->CreateLesson(1, u"Gyümölcs", 77, 0, 0, u"", 1, u"", u"", u"", u""));
  ASSERT_TRUE(lessons->AddItems(std::vector<int64_t>{206}, 77));
  drills->GetWordData(tr, dst, count, ids, src, 3);
  EXPECT_EQ(ids, (std::vector<int64_t>{206, 207}));
  EXPECT_EQ(tr, 206);

  // The short form; nothing for word 0 or a word the store does not know.
  drills->GetWordData(tr, dst, src, 2);
  EXPECT_EQ(tr, 102);
  EXPECT_EQ(src, u"körte");
  // Word 0 and the unknown word 4242 reset every output, including those set by the calls before.
  for (int64_t word : {0, 4242}) {
    drills->GetWordData(tr, dst, count, ids, src, word);
    EXPECT_EQ(tr, 0);
    EXPECT_EQ(count, 0);
    EXPECT_TRUE(dst.empty() && src.empty() && ids.empty());
  }
}

}  // namespace
