// The eight handheld data files, byte for byte: the header, the index whose offsets are filled in
// by a seek back, and the records of 4 or 9 UTF-8 fields; the word list from the selected lessons
// and from the error list of the listening drills.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <random>

#include "HandheldDevice.h"
#include "client/drills/questions/FormZORVDrills.h"
#include "client/export/handheld/PdaData.h"
#include "client/foundation/BinaryTools.h"
#include "client/foundation/IOTools.h"
#include "client/lessons/store/DataTools.h"
#include "client/lessons/store/LessonTools.h"
#include "support/PlainChoice.h"
#include "support/TempDir.h"

namespace {

constexpr uint32_t kPdaVersion = 0x42000011u;
constexpr int32_t kPdaMe = 7;

// Writes the value as four little-endian bytes, lowest byte first, through an unsigned cast:
// Int32(9) gives 09 00 00 00, and Int32(-1) gives four 0xFF bytes.
std::string Int32(int32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[static_cast<size_t>(i)] = static_cast<char>((static_cast<uint32_t>(v) >> (8 * i)) & 0xFF);
  return s;
}
// The last header word is the index size in bytes, because each IndexEntry takes 9 bytes. With
// four words it is 36, so the index fills bytes 16..51 and the first record starts at 52.
std::string Header(int32_t kind, int32_t count) { return Int32(1) + Int32(kind) + Int32(0) + Int32(count * 9); }
// An index entry is 9 bytes: the item number, the absolute offset of its record in the file, and
// one zero byte.
std::string IndexEntry(int32_t item, int32_t offset) { return Int32(item) + Int32(offset) + std::string(1, '\0'); }
// The length prefix counts the bytes of the UTF-8 text, not its characters.
std::string Field(const std::string& utf8) { return Int32(static_cast<int32_t>(utf8.size())) + utf8; }

// One dictionary word in two forms: the wide texts that are put into the store, and the UTF-8
// bytes expected in the files. A word with an empty explanation is expected as a single space.
struct WordSpec {
  int64_t wordId, dstId;
  const char16_t* dst;
  const char* dstUtf8;
  std::vector<std::pair<int64_t, const char16_t*>> src;
  const char* srcUtf8;  // joined with "; "
  const char16_t* explanation;
  const char* explanationField;
};

// Kept static, so every test sees the same four words in the same order. The tests pair Words()[i]
// with the i-th word that BuildPdaWordList returns.
const std::vector<WordSpec>& Words() {
  static const std::vector<WordSpec> words = {
      {1, 101, u"naïve", "naïve", {{201, u"naiv"}, {202, u"kávézó"}}, "naiv; kávézó", u"without experience",
       "without experience"},
      {2, 102, u"navy", "navy", {{203, u"tengerészkék"}}, "tengerészkék", u"", " "},
      {3, 103, u"wavy", "wavy", {{204, u"hullámos"}}, "hullámos", u"in waves", "in waves"},
      {4, 104, u"knave", "knave", {{205, u"gazember"}}, "gazember", u"", " "},
  };
  return words;
}

// Builds the data, lesson and voice stores in separate temp folders and gives the drills stubbed
// callbacks. It then puts the four words into one lesson, so BuildPdaWordList has something to
// select.
class PdaDataTest : public testsupport::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    for (const char* d : {"DATA", "LESSON", "MEDIA"}) std::filesystem::create_directories(tmp_.path() / d);
    // Each folder is passed with a trailing slash.
    auto folder = [this](const char* d) { return vcl::Utf8ToWide((tmp_.path() / d).string() + "/"); };
    data = std::make_unique<TDataTools>(folder("DATA"), kPdaVersion);
    lessons = std::make_unique<TLessonTools>(folder("LESSON"), kPdaVersion);
    voices = std::make_unique<TBinaryTools>(folder("MEDIA"), "voice", kPdaVersion);
    // Keys reported by the file primitives land in the same list as the writer's own reports.
    io = std::make_unique<TIOTools>([this](const AnsiString& key) { reported.push_back(key); });
    TDrillsContext c;
    c.DataTools = [this] { return data.get(); };
    c.LessonTools = [this] { return lessons.get(); };
    c.VoiceStore = [this] { return voices.get(); };
    c.UserLangId = [] { return kPdaMe; };
    c.TrainingLevel = [] { return 1; };
    c.ExecSQL = [](const AnsiString&, bool) { return true; };
    // Clears the rows, then returns every trayRows row whose needle occurs anywhere in the SQL
    // text. With no trayRows, every query yields no rows.
    c.OpenSQL = [this](const AnsiString& statement, vcl::TStrings& rows, bool) {
      rows.Clear();
      for (const auto& [needle, row] : trayRows)
        if (statement.find(needle) != std::string::npos) rows.Add(row);
      return true;
    };
    // Random always answers 0, so every choice the drills make through it is fixed.
    c.Random = [](int32_t) { return 0; };
    c.Message = [](const AnsiString&) {};
    drills = std::make_unique<TFormZORVDrills>(std::move(c));

    // The lesson items are each word's learned-language id followed by its own-language ids, in
    // Words() order.
    std::vector<int64_t> items;
    for (const WordSpec& w : Words()) {
      TDic* word = nullptr;
      ASSERT_TRUE(data->AddWord(0, "s", w.wordId, 0, false, 0, 0, word));
      ASSERT_TRUE(data->SetDstTranslation(word, 0, w.wordId, w.dstId, w.dst, u"", w.explanation, u"", u"", false, 0, 0));
      items.push_back(w.dstId);
      for (const auto& [id, text] : w.src) {
        ASSERT_TRUE(data->AddSrcTranslation(word, 0, w.wordId, id, text, false, 0, 0));
        items.push_back(id);
      }
    }
    // AddItems uses the same 11 that was passed to CreateLesson as the lesson's number, so the
    // items belong to lesson "A".
    ASSERT_TRUE(lessons->CreateLesson(1, u"A", 11, 0, 0, u"", 1, u"", u"", u"", u""));
    ASSERT_TRUE(lessons->AddItems(items, 11));
    // paths[n] is the file "f<n+1>" in the temp folder, one per handheld file.
    for (int n = 0; n < kPdaFileCount; ++n)
      paths[static_cast<size_t>(n)] = vcl::Utf8ToWide((tmp_.path() / ("f" + std::to_string(n + 1))).string());
  }

  // Forwards to the real writer. Its report callback feeds the same list as io's, so a test can
  // count reports from both sources.
  bool Write(std::span<const TPdaWord> words) {
    return WritePdaDataFiles(words, paths, *io, *drills, *data, kPdaMe, nullptr,
                             [this](const AnsiString& key) { reported.push_back(key); });
  }
  std::string File(int n) const {
    return handheldtest::Device::Read(vcl::WideToUtf8(paths[static_cast<size_t>(n)]));
  }

  std::unique_ptr<TDataTools> data;
  std::unique_ptr<TLessonTools> lessons;
  std::unique_ptr<TBinaryTools> voices;
  std::unique_ptr<TIOTools> io;
  std::unique_ptr<TFormZORVDrills> drills;
  std::vector<std::pair<std::string, std::string>> trayRows;
  std::array<WideString, kPdaFileCount> paths;
  // What the writer and its file primitives reported.
  std::vector<AnsiString> reported;
};

// With no words, each file is only its 16-byte header, with 0 as the index size.
TEST_F(PdaDataTest, AnEmptyListLeavesTheHeaderAlone) {
  ASSERT_TRUE(Write({}));
  for (int n = 0; n < kPdaFileCount; ++n) {
    SCOPED_TRACE(n + 1);
    EXPECT_EQ(File(n), Header(kPdaFiles[static_cast<size_t>(n)].Kind, 0));
  }
}

// One word: the 16-byte header is followed by a 9-byte index entry at 16, so the record starts at
// 16 + 9 = 25. The record opens with item number 1 and its field count, which puts at least 33
// bytes in each file.
TEST_F(PdaDataTest, OneWordHasItsIndexEntryAt16AndItsRecordAt25) {
  std::vector<TPdaWord> words;
  BuildPdaWordList(*drills, lessons.get(), false, words);
  words.resize(1);
  ASSERT_TRUE(Write(words));
  for (int n = 0; n < kPdaFileCount; ++n) {
    SCOPED_TRACE(n + 1);
    const std::string bytes = File(n);
    ASSERT_GT(bytes.size(), 33u);
    // The index size is 1 × 9.
    EXPECT_EQ(bytes.substr(12, 4), Int32(9));
    EXPECT_EQ(bytes.substr(16, 9), IndexEntry(1, 25));
    EXPECT_EQ(bytes.substr(25, 8), Int32(1) + Int32(kPdaFiles[static_cast<size_t>(n)].Kind == 1 ? 4 : 9));
  }
}

TEST_F(PdaDataTest, TheLessonWordsAreWrittenFieldByFieldIntoAllEightFiles) {
  std::vector<TPdaWord> words;
  BuildPdaWordList(*drills, lessons.get(), false, words);
  ASSERT_EQ(words.size(), Words().size());
  ASSERT_TRUE(Write(words));

  // Maps each word id to its learned and own-language texts, so candidate ids can be turned into
  // the expected field text.
  std::map<int64_t, std::pair<std::string, std::string>> texts;  // word id -> learned, own
  for (const WordSpec& w : Words()) texts[w.wordId] = {w.dstUtf8, w.srcUtf8};
  // A candidate id of 0 means no similar word, and it is written as a single space.
  auto similar = [&](int64_t id, bool own) {
    if (id == 0) return std::string(" ");
    return own ? texts.at(id).second : texts.at(id).first;
  };
  // Records per file, then the index of their offsets in front.
  std::vector<std::string> records[kPdaFileCount];
  bool sawMissing = false, sawFound = false;
  for (size_t i = 0; i < words.size(); ++i) {
    const WordSpec& w = Words()[i];
    EXPECT_EQ(words[i].ItemNumber, static_cast<int32_t>(i + 1));
    const std::string common =
        Field(w.dstUtf8) + Field(w.srcUtf8) + Field(w.explanationField) + Field(std::to_string(w.wordId));
    int64_t a = 0, b = 0, c = 0;
    // Asks the store for the same candidates the writer gets, first by writing and then by sound.
    // Each time, the candidates are read back from LastCandidates.
    data->ChooseWrongAnswers(w.wordId, kPdaMe, a, b, c);
    const auto written = data->LastCandidates();
    data->ChooseWrongAnswersBySound(w.wordId, kPdaMe, a, b, c);
    const auto spoken = data->LastCandidates();
    std::string writtenOwn, writtenLearned, spokenLearned;
    // Each record carries five similar words per extra column.
    for (int k = 0; k < 5; ++k) {
      writtenOwn += Field(similar(written[static_cast<size_t>(k)], true));
      writtenLearned += Field(similar(written[static_cast<size_t>(k)], false));
      spokenLearned += Field(similar(spoken[static_cast<size_t>(k)], false));
      (written[static_cast<size_t>(k)] == 0 ? sawMissing : sawFound) = true;
    }
    // Files 1, 4, 6 and 8 add nothing to the four common fields. File 2 adds the written
    // candidates' own-language texts, file 3 their learned texts, and files 5 and 7 the spoken
    // candidates' learned texts, so a record has 4 + 5 = 9 fields.
    const std::string extra[kPdaFileCount] = {"", writtenOwn, writtenLearned, "", spokenLearned, "", spokenLearned, ""};
    for (int n = 0; n < kPdaFileCount; ++n) {
      const int32_t count = kPdaFiles[static_cast<size_t>(n)].Kind == 1 ? 4 : 9;
      records[n].push_back(Int32(static_cast<int32_t>(i + 1)) + Int32(count) + common + extra[n]);
    }
  }
  // Both a found similar word and a missing one (" ") are covered.
  EXPECT_TRUE(sawFound);
  EXPECT_TRUE(sawMissing);
  for (int n = 0; n < kPdaFileCount; ++n) {
    SCOPED_TRACE(n + 1);
    const int32_t count = static_cast<int32_t>(words.size());
    std::string index, body;
    // Records begin after the header and the whole index: 16 + 4 × 9 = 52 for four words. Each
    // later offset adds the byte length of the record before it.
    int32_t offset = 16 + count * 9;
    for (int32_t i = 0; i < count; ++i) {
      index += IndexEntry(i + 1, offset);
      body += records[n][static_cast<size_t>(i)];
      offset += static_cast<int32_t>(records[n][static_cast<size_t>(i)].size());
    }
    EXPECT_EQ(File(n), Header(kPdaFiles[static_cast<size_t>(n)].Kind, count) + index + body);
  }
  // Lengths count UTF-8 bytes: "naïve" is five letters and six bytes.
  EXPECT_EQ(File(0).substr(16 + 4 * 9 + 8, 10), Int32(6) + "naïve");
}

// The voice is stored under 103, the learned-language id of word 3, and the tray row is served to
// any query containing "tanulas=3". Building with true then yields only word 3, as item 1.
TEST_F(PdaDataTest, ErrorsOfTheListeningDrillsGoInWithTheirTexts) {
  // Word 3 is an error of the listening drills (tray 3), which take only words with a voice.
  ASSERT_TRUE(voices->Lock());
  // Voices are added between Lock and UnLock.
  ASSERT_TRUE(voices->Add(103, 3, "", "v", 1, 1));
  voices->UnLock();
  trayRows.push_back({"tanulas=3", "\"3\",\"1\",\"4\",\"1\",\"60\""});
  std::vector<TPdaWord> words;
  BuildPdaWordList(*drills, lessons.get(), true, words);
  ASSERT_EQ(words.size(), 1u);
  EXPECT_EQ(words[0].ItemNumber, 1);
  EXPECT_EQ(words[0].WordId, 3);
  EXPECT_EQ(words[0].DstId, 103);
  ASSERT_TRUE(Write(words));
  // The first file's single record, at offset 25, holds four fields, with the word id written as
  // decimal text.
  EXPECT_EQ(File(0).substr(25), Int32(1) + Int32(4) + Field("wavy") + Field("hullámos") + Field("in waves") + Field("3"));
}

// A seeded dictionary of many words (so that the similar words are ranked in several blocks on
// several threads): the eight files hold what the plain scan and the generator, drawn word after
// word, give; the generator is left where those draws leave it, and the latest candidates are the
// last word's spoken ones.
TEST_F(PdaDataTest, ManyWordsGetTheSimilarWordsOfThePlainScan) {
  // Fills the store with a generated dictionary, and also uses kPdaMe + 1.
  plainchoice::SeedWords(*data, 10, 900, kPdaMe, kPdaMe + 1);
  std::vector<TPdaWord> words;
  for (const TDic& w : data->GetWordList()) {
    // Skips words that lack a learned text or any own-language text, and caps the list at 600
    // words.
    if (w.Dst.Text.empty() || w.Src.empty() || words.size() >= 600) continue;
    TPdaWord p;
    p.ItemNumber = static_cast<int32_t>(words.size()) + 1;
    p.WordId = w.Id;
    p.DstId = w.Dst.Id;
    p.DstText = w.Dst.Text;
    p.SrcText = w.Src.front().Text;
    words.push_back(std::move(p));
  }
  // Both generators start from seed 3: one is drawn by the store during writing, the other by the
  // plain model. Equal states at the end mean the writer drew exactly as many numbers as the plain
  // scan, and in the same order.
  std::mt19937 storeDraws(3), plainDraws(3);
  data->Random = [&](int32_t n) { return static_cast<int32_t>(storeDraws() % static_cast<uint32_t>(n)); };
  const std::function<int32_t(int32_t)> plainRandom = [&](int32_t n) {
    return static_cast<int32_t>(plainDraws() % static_cast<uint32_t>(n));
  };
  ASSERT_TRUE(Write(words));

  // Empty texts are expected as a single space, just as the writer writes them.
  auto text = [](const WideString& t) { return t.empty() ? std::string(" ") : vcl::WideToUtf8(t); };
  std::string bodies[kPdaFileCount], indexes[kPdaFileCount];
  int32_t offsets[kPdaFileCount];
  for (int n = 0; n < kPdaFileCount; ++n) offsets[n] = 16 + static_cast<int32_t>(words.size()) * 9;
  // Declared outside the loop so the last word's spoken candidates remain for the check after it.
  std::array<int64_t, 5> spoken{};
  for (const TPdaWord& w : words) {
    // Ranking and drawing follow the writer's order per word, written first and then spoken,
    // because both draws consume the one plainDraws sequence.
    const auto written = plainchoice::Rank(*data, w.WordId, kPdaMe, false);
    plainchoice::Draw(written, plainRandom);
    spoken = plainchoice::Rank(*data, w.WordId, kPdaMe, true);
    plainchoice::Draw(spoken, plainRandom);
    std::string writtenOwn, writtenLearned, spokenLearned;
    for (size_t k = 0; k < 5; ++k) {
      int64_t translation = 0;
      WideString dst, src;
      // GetWordData fills the learned and own texts of a candidate. A zero candidate leaves both
      // empty, so they become " ".
      if (written[k]) drills->GetWordData(translation, dst, src, written[k]);
      writtenLearned += Field(text(dst));
      writtenOwn += Field(text(src));
      // Cleared so that a zero spoken candidate does not inherit the written candidate's texts.
      dst.clear();
      src.clear();
      if (spoken[k]) drills->GetWordData(translation, dst, src, spoken[k]);
      spokenLearned += Field(text(dst));
    }
    WideString explanation;
    // The explanation is read straight from the word's learned-language translation.
    data->GetDstTranslation(nullptr, nullptr, w.DstId, nullptr, nullptr, &explanation, nullptr, nullptr, nullptr);
    const std::string common = Field(text(w.DstText)) + Field(text(w.SrcText)) + Field(text(explanation)) +
                               Field(std::to_string(w.WordId));
    const std::string extra[kPdaFileCount] = {"", writtenOwn, writtenLearned, "", spokenLearned, "", spokenLearned, ""};
    for (int n = 0; n < kPdaFileCount; ++n) {
      const std::string record = Int32(w.ItemNumber) +
                                 Int32(kPdaFiles[static_cast<size_t>(n)].Kind == 1 ? 4 : 9) + common + extra[n];
      indexes[n] += IndexEntry(w.ItemNumber, offsets[n]);
      bodies[n] += record;
      offsets[n] += static_cast<int32_t>(record.size());
    }
  }
  for (int n = 0; n < kPdaFileCount; ++n) {
    SCOPED_TRACE(n + 1);
    EXPECT_EQ(File(n), Header(kPdaFiles[static_cast<size_t>(n)].Kind, static_cast<int32_t>(words.size())) +
                           indexes[n] + bodies[n]);
  }
  // The store's latest candidates must be the last word's spoken ones, since those are drawn last.
  EXPECT_EQ(data->LastCandidates(), spoken);
  EXPECT_EQ(storeDraws(), plainDraws());
}

TEST_F(PdaDataTest, AFileThatCannotBeCreatedFailsTheWriting) {
  // File 6 lies in a folder that does not exist, so creating it fails. That failure makes the
  // writing fail without any report.
  paths[5] = vcl::Utf8ToWide((tmp_.path() / "no" / "such" / "f6").string());
  std::vector<TPdaWord> words;
  BuildPdaWordList(*drills, lessons.get(), false, words);
  EXPECT_FALSE(Write(words));
  EXPECT_TRUE(reported.empty());
}

// /dev/full takes every write into the buffer and fails when the buffer goes out: at the seek back
// of the first record, or at the close when there is none.
TEST_F(PdaDataTest, AFullDiskFailsTheWritingWithOneReport) {
  std::vector<TPdaWord> all;
  BuildPdaWordList(*drills, lessons.get(), false, all);
  ASSERT_FALSE(all.empty());
  struct Case {
    int full;  // the file on the full disk
    bool withWords;
  } cases[] = {{0, true}, {4, true}, {7, true}, {0, false}, {7, false}};
  // Each case starts again from the temp paths, so only the chosen file sits on the full device.
  const auto saved = paths;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.full << (c.withWords ? " with words" : " empty"));
    paths = saved;
    // Writing to /dev/full accepts data into the buffer and then fails when it flushes.
    paths[static_cast<size_t>(c.full)] = u"/dev/full";
    reported.clear();
    // An empty span covers the case where the failure shows only at close.
    EXPECT_FALSE(Write(c.withWords ? std::span<const TPdaWord>(all) : std::span<const TPdaWord>()));
    // Exactly one report is expected, although the writer and its file primitives both report into
    // the same list.
    EXPECT_EQ(reported, std::vector<AnsiString>{"ERR#TOOLSIO_WRITE"});
  }
}

}  // namespace
