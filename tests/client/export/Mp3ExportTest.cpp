// The MP3 export: the file is the stored voices, tags removed, back to back with the silence clips,
// in the order and with the pauses the page's switches choose.
#include <gtest/gtest.h>
#include <mpg123.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "client/controls/DataModuleZORV.h"
#include "client/drills/questions/FormZORVDrills.h"
#include "client/export/pages/Frame6_1.h"
#include "client/foundation/BinaryTools.h"
#include "client/foundation/IOTools.h"
#include "client/lessons/store/DataTools.h"
#include "client/lessons/store/LessonTools.h"
#include "platform/vcl/TestHooks.h"
#include "platform/vcl/UiTestSupport.h"

namespace {

constexpr uint32_t kMp3Version = 0x42000011u;

std::string ReadAll(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A run of n MPEG-2 Layer III frames whose bodies carry the seed, so each voice is distinct.
std::string Frames(int seed, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) {
    // Each frame is 104 bytes: a fixed four-byte header, the frame index in the fifth byte so
    // frames within one voice differ, and the seed byte filling the rest. A run of n frames is 104
    // × n bytes.
    std::string f(104, static_cast<char>(seed));
    f[0] = '\xFF', f[1] = '\xF3', f[2] = '\x40', f[3] = '\xC4';
    f[4] = static_cast<char>(i);
    out += f;
  }
  return out;
}
// Builds an ID3v2 tag: a ten-byte header, then bodyBytes filler bytes. The size goes into the
// header's last two bytes as seven-bit groups, and the first two size bytes stay zero, so sizes
// must stay below 16384. For 13 the two bytes are 0 and 13; for 200 they are 1 and 72.
std::string Id3v2(int bodyBytes) {
  std::string t = "ID3\x03";
  t += '\0';
  t += '\0';
  t += '\0';
  t += '\0';
  t += static_cast<char>(bodyBytes >> 7);
  t += static_cast<char>(bodyBytes & 0x7F);
  return t + std::string(static_cast<size_t>(bodyBytes), 'x');
}
// An ID3v1 tag is a fixed 128 bytes, "TAG" and 125 filler bytes, placed after the frames.
std::string Id3v1() { return "TAG" + std::string(125, 'y'); }

// Equal bytes; on a difference the sizes and the first differing offset, not the bytes.
testing::AssertionResult SameBytes(const std::string& got, const std::string& want) {
  if (got == want) return testing::AssertionSuccess();
  // Walks the common prefix. If one string is a prefix of the other, the reported offset is the
  // shorter length.
  size_t i = 0;
  while (i < got.size() && i < want.size() && got[i] == want[i]) ++i;
  return testing::AssertionFailure() << "got " << got.size() << " bytes, want " << want.size()
                                     << ", first difference at " << i;
}

// Builds stores for data, lessons and voices in temporary folders, plus a drills form and the
// export page, wired to them through its context. Every key that the page reports through a
// question, message, error or the IO tools is appended to shown, in call order.
class Mp3Export : public uitest::FormTest {
 protected:
  void SetUp() override {
    FormTest::SetUp();
    // The stores below are opened on these folders, so the folders must exist first; each folder
    // path is given a trailing slash.
    for (const char* d : {"DATA", "LESSON", "MEDIA"}) std::filesystem::create_directories(tmp_.path() / d);
    auto folder = [this](const char* d) { return vcl::Utf8ToWide((tmp_.path() / d).string() + "/"); };
    data = std::make_unique<TDataTools>(folder("DATA"), kMp3Version);
    lessons = std::make_unique<TLessonTools>(folder("LESSON"), kMp3Version);
    voices = std::make_unique<TBinaryTools>(folder("MEDIA"), "voice", kMp3Version);
    io = std::make_unique<TIOTools>([this](const AnsiString& key) { shown.push_back(key.c_str()); });
    TDrillsContext c;
    c.DataTools = [this] { return data.get(); };
    c.LessonTools = [this] { return lessons.get(); };
    c.VoiceStore = [this] { return voices.get(); };
    c.UserLangId = [] { return 7; };
    c.TrainingLevel = [] { return 1; };
    c.ExecSQL = [](const AnsiString&, bool) { return true; };
    c.OpenSQL = [](const AnsiString&, vcl::TStrings&, bool) { return true; };
    // Returns 0 whether or not n is positive, so any random pick in the drills is the same on
    // every run.
    c.Random = [](int32_t n) { return n > 0 ? 0 : 0; };
    c.Message = [](const AnsiString&) {};
    drills = std::make_unique<TFormZORVDrills>(std::move(c));

    // Assigned to a global; TearDown frees it and sets the pointer back to null, so no later test
    // sees a freed object.
    DataModuleZORV = vcl::New<TDataModuleZORV>(nullptr);
    page = vcl::New<TFrame6_1>(form_.get());
    page->SetParent(form_.get());
    TExportContext& x = page->Context;
    x.LessonTools = [this] { return lessons.get(); };
    x.VoiceStore = [this] { return voices.get(); };
    x.Drills = [this] { return drills.get(); };
    x.IOTools = [this] { return io.get(); };
    x.OnlyErrors = [this] { return onlyErrors; };
    // Records the question key, checks that the page offers 2 as the default, and returns answer;
    // the tests set answer to 1 to allow an overwrite and to 2 to decline one.
    x.Question = [this](const AnsiString& key, int def) {
      shown.push_back(key.c_str());
      EXPECT_EQ(def, 2);
      return answer;
    };
    x.Message = [this](const AnsiString& key) { shown.push_back(key.c_str()); };
    x.Error = [this](const AnsiString& key) { shown.push_back(key.c_str()); };

    // Word 1 and 2 with two and one meanings and both English voices; word 3 without meanings;
    // word 4 without a "bre" voice; word 5 whose English voice is damaged on disk.
    Word(1, 101, {201, 202});
    Word(2, 102, {205});
    Word(3, 103, {});
    Word(4, 104, {206});
    Word(5, 105, {207});
    ASSERT_TRUE(voices->Lock());
    // Each English voice and each meaning voice is stored without a name. Keys 101–105 are the
    // English voices of words 1–5; the keys from 201 up are the meanings listed in the Word calls
    // above.
    for (int64_t id : {101, 201, 202, 102, 205, 103, 104, 206, 105, 207}) Voice(id, WordOf(id), "");
    // Named "bre" voices exist only for words 1, 2 and 5. With the bre switch on, word 4 is absent
    // from every plan below.
    Voice(901, 1, "bre");
    Voice(902, 2, "bre");
    Voice(903, 5, "bre");
    voices->UnLock();
    // Corrupts E105, so no plan ever contains it, while word 5's meaning S207 still appears.
    Damage(105);
    // The seventh argument is 1 for A and C and 0 for B, matching the lessons that the test treats
    // as selected and not selected.
    ASSERT_TRUE(lessons->CreateLesson(1, u"A", 11, 0, 0, u"", 1, u"", u"", u"", u""));
    ASSERT_TRUE(lessons->CreateLesson(2, u"B", 12, 0, 0, u"", 0, u"", u"", u"", u""));
    ASSERT_TRUE(lessons->CreateLesson(3, u"C", 13, 0, 0, u"", 1, u"", u"", u"", u""));
    // A holds all five words and their meanings, B repeats word 2 and C repeats word 1; the plans
    // therefore play word 1 twice and word 2 once.
    ASSERT_TRUE(lessons->AddItems(std::vector<int64_t>{101, 201, 202, 102, 205, 103, 104, 206, 105, 207}, 11));
    ASSERT_TRUE(lessons->AddItems(std::vector<int64_t>{102, 205}, 12));
    ASSERT_TRUE(lessons->AddItems(std::vector<int64_t>{101, 201, 202}, 13));

    out = tmp_.path() / "out.mp3";
    page->TNTEditFileName->SetText(vcl::Utf8ToWide(out.string()));
    // These indexes give a 250 ms pause inside a word and a 1000 ms pause between words, the P and
    // W of Expected.
    page->ZORVComboBoxDT2->SetItemIndex(0);  // x1: one 250 ms clip
    page->ZORVComboBoxDT1->SetItemIndex(3);  // x4: one 1000 ms clip
  }
  void TearDown() override {
    page->Free();
    DataModuleZORV->Free();
    DataModuleZORV = nullptr;
    drills.reset();
    FormTest::TearDown();
  }

  // Maps a voice key to the word id passed to the store. For example, 101 gives 1, 201 and 202
  // give 1, and 205 gives 2.
  static int64_t WordOf(int64_t id) { return id >= 201 ? (id == 201 || id == 202 ? 1 : id - 203) : id - 100; }
  // Adds a word with one destination translation keyed dst and one source translation per key in
  // src. An empty src leaves the word without meanings.
  void Word(int64_t wordId, int64_t dst, std::vector<int64_t> src) {
    TDic* word = nullptr;
    ASSERT_TRUE(data->AddWord(0, "s", wordId, 0, false, 0, 0, word));
    ASSERT_TRUE(data->SetDstTranslation(word, 0, wordId, dst, u"en", u"", u"", u"", u"", false, 0, 0));
    for (int64_t s : src) ASSERT_TRUE(data->AddSrcTranslation(word, 0, wordId, s, u"hu", false, 0, 0));
  }
  void Voice(int64_t key, int64_t wordId, const char* name) {
    // Worked example, key 101: seed 101, 2 + 101 % 3 = 4 frames (416 bytes), and a tag body of 10
    // + 101 % 7 = 13 bytes. Only the frames are remembered, since the export must strip both tags.
    const int seed = static_cast<int>(key % 251);
    const std::string frames = Frames(seed, 2 + static_cast<int>(key % 3));
    const std::string blob = Id3v2(10 + seed % 7) + frames + Id3v1();
    stored[key] = frames;
    ASSERT_TRUE(voices->Add(key, wordId, name, blob.data(), static_cast<int32_t>(blob.size()), 1));
  }
  // Flips a byte of the voice's frames in the blob file: still indexed, fails its checksum.
  void Damage(int64_t key) {
    // Finds the voice in the store's blob file by its frames and XORs the byte 50 bytes in. That
    // byte lies in the first frame's body, so the header and the index byte are untouched.
    const auto dat = tmp_.path() / "MEDIA" / "voice.dat";
    std::string bytes = ReadAll(dat);
    const size_t at = bytes.find(stored[key]);
    ASSERT_NE(at, std::string::npos);
    bytes[at + 50] ^= 0x55;
    std::ofstream(dat, std::ios::binary | std::ios::trunc) << bytes;
  }

  // "E101 P S201 W": voices by key, P the pause inside a word, W the pause between words.
  std::string Expected(const std::string& plan) {
    // Each token appends bytes in order: P the 250 ms clip, W the 1000 ms clip, and any other
    // token the voice whose key follows its one-letter prefix ("S201" reads key 201). An unknown
    // key throws from stored.at.
    std::istringstream in(plan);
    std::string token, result;
    while (in >> token) {
      if (token == "P") result += page->Clip(3);       // 250 ms
      else if (token == "W") result += page->Clip(1);  // 1000 ms
      else result += stored.at(std::stoll(token.substr(1)));
    }
    return result;
  }

  std::unique_ptr<TDataTools> data;
  std::unique_ptr<TLessonTools> lessons;
  std::unique_ptr<TBinaryTools> voices;
  std::unique_ptr<TIOTools> io;
  std::unique_ptr<TFormZORVDrills> drills;
  TFrame6_1* page = nullptr;
  // Holds the bare frames written for each key, which are what the export must reproduce.
  std::map<int64_t, std::string> stored;
  std::vector<std::string> shown;
  std::filesystem::path out;
  bool onlyErrors = false;
  // Returned by Question; the loop in the first test sets it to 1.
  int answer = 2;
};

TEST_F(Mp3Export, FileIsTheChosenVoicesAndPausesByteForByte) {
  // Lesson A (selected): words 1-5; B (not selected): word 2; C (selected): word 1 again.
  const struct {
    bool eng, bre, src, englishFirst, onlyErrors;
    const char* plan;
  } cases[] = {
      {true, false, true, true, false,
       "E101 P S201 S202 W  E102 P S205 W  E104 P S206 W  S207 W  E101 P S201 S202 W"},
      {true, false, true, false, false,
       "S201 S202 P E101 W  S205 P E102 W  S206 P E104 W  S207 P W  S201 S202 P E101 W"},
      {true, true, true, true, false, "E101 E901 P S201 S202 W  E102 E902 P S205 W  E903 P S207 W  E101 E901 P S201 S202 W"},
      {true, true, false, false, false, "E101 E901 W  E102 E902 W  E903 W  E101 E901 W"},
      {false, true, true, false, false, "S201 S202 P E901 W  S205 P E902 W  S207 P E903 W  S201 S202 P E901 W"},
      {false, true, false, true, false, "E901 W  E902 W  E903 W  E901 W"},
      {true, false, false, true, false, "E101 W  E102 W  E103 W  E104 W  E101 W"},
      {false, false, true, true, false, "S201 S202 W  S205 W  S206 W  S207 W  S201 S202 W"},
      {false, false, false, true, false, ""},
      {true, false, true, true, true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.plan);
    page->ZORVColorCheckSayENG->SetChecked(c.eng);
    page->ZORVColorCheckSayBRE->SetChecked(c.bre);
    page->ZORVColorCheckSaySRC->SetChecked(c.src);
    (c.englishFirst ? page->ZORVColorRadioSorrend1 : page->ZORVColorRadioSorrend2)->SetChecked(true);
    onlyErrors = c.onlyErrors;
    // From the second case on, the previous case's file exists, so the export asks about
    // overwriting; 1 lets it write.
    answer = 1;
    // A store that found the damaged voice forgets it; each case starts from the files.
    voices = std::make_unique<TBinaryTools>(vcl::Utf8ToWide((tmp_.path() / "MEDIA").string() + "/"), "voice", kMp3Version);
    const std::string expected = Expected(c.plan);
    // The two empty plans come from the case with every voice switch off and from the only-errors
    // case.
    if (expected.empty()) {
      // Nothing to hear: the learner is told so, without an error or a question; an earlier
      // file stays as it was, and none is made.
      for (const bool earlierFile : {true, false}) {
        SCOPED_TRACE(earlierFile ? "earlier file" : "no file");
        std::filesystem::remove(out);
        // Writes a four-byte file first, so the check below can see that it is left untouched.
        if (earlierFile) std::ofstream(out, std::ios::binary) << "keep";
        shown.clear();
        page->ZORVColorButtonExportClick(nullptr);
        // A single entry also shows that no overwrite question was asked, even when a file exists.
        EXPECT_EQ(shown, std::vector<std::string>{"MSG#MOBILE_EXPORTMP3_NOTHING"});
        EXPECT_EQ(std::filesystem::exists(out), earlierFile);
        if (earlierFile) EXPECT_EQ(ReadAll(out), "keep");
      }
      continue;
    }
    shown.clear();
    page->ZORVColorButtonExportClick(nullptr);
    EXPECT_TRUE(SameBytes(ReadAll(out), expected));
    // Only the last entry is checked, because the overwrite question comes before it.
    EXPECT_EQ(shown.back(), "MSG#MOBILE_EXPORTMP3");
  }
}

// Each pause is multiplier × 250 ms, filled greedily from the longest clip. For example, 7 gives
// 1750 = 1000 + 500 + 250, 20 gives 5000 = 2000 + 2000 + 1000, and 80 gives 20000, which is ten
// 2000 ms clips.
TEST_F(Mp3Export, PausesAreRunsOfTheLongestClipsFirst) {
  const struct {
    int32_t multiplier;
    std::vector<int> clips;  // indexes: 0 2000 ms, 1 1000, 2 500, 3 250
  } cases[] = {
      {1, {3}}, {7, {1, 2, 3}}, {12, {0, 1}}, {20, {0, 0, 1}}, {80, std::vector<int>(10, 0)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.multiplier);
    // "wb" truncates the file, so each case reads back only its own pause.
    FILE* f = io->OpenFile(vcl::Utf8ToWide(out.string()), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(page->WritePause(f, c.multiplier));
    io->CloseFile(f);
    std::string expected;
    for (int i : c.clips) expected += page->Clip(i);
    EXPECT_TRUE(SameBytes(ReadAll(out), expected));
  }
}

// Decodes MP3 bytes; the sample count, and whether every sample is zero.
bool Decode(const std::string& mp3, size_t& samples, bool& silent) {
  // Feeds all the bytes at once, then drains with empty input until the decoder fails or wants
  // more. samples counts two-byte units of output, and silent stays true only while every output
  // byte is zero.
  mpg123_handle* h = mpg123_new(nullptr, nullptr);
  if (!h || mpg123_open_feed(h) != MPG123_OK) return false;
  // The quiet flag keeps mpg123 from printing its own warnings.
  mpg123_param(h, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
  samples = 0;
  silent = true;
  std::vector<unsigned char> pcm(1 << 16);
  size_t done = 0;
  int rc = mpg123_decode(h, reinterpret_cast<const unsigned char*>(mp3.data()), mp3.size(), pcm.data(), pcm.size(), &done);
  for (;;) {
    for (size_t i = 0; i < done; ++i) silent = silent && pcm[i] == 0;
    samples += done / 2;
    if (rc == MPG123_ERR || rc == MPG123_NEED_MORE) break;
    rc = mpg123_decode(h, nullptr, 0, pcm.data(), pcm.size(), &done);
  }
  mpg123_delete(h);
  // Only an error from the last call fails the decode; running out of input is the normal end.
  return rc != MPG123_ERR;
}

TEST_F(Mp3Export, SilenceClipsDecodeToSilenceOfTheirLengthAndTheEncoderMargin) {
  ASSERT_EQ(mpg123_init(), MPG123_OK);
  size_t total = 0;
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(TFrame6_1::kClipMs[i]);
    const std::string& clip = page->Clip(i);
    ASSERT_FALSE(clip.empty());
    ASSERT_EQ(clip.size() % 104, 0u);
    // Every 104-byte frame starts with the same three header bytes that Frames writes.
    for (size_t f = 0; f < clip.size(); f += 104) ASSERT_EQ(clip.compare(f, 3, "\xFF\xF3\x40", 3), 0);
    size_t samples = 0;
    bool silent = false;
    ASSERT_TRUE(Decode(clip, samples, silent));
    EXPECT_TRUE(silent);
    // Worked example: a 250 ms clip that decodes to 7000 samples lasts 7000 / 22050 s, about 317.5
    // ms, which is 67.5 ms over its nominal length.
    const double extraMs = samples * 1000.0 / 22050 - TFrame6_1::kClipMs[i];
    EXPECT_GE(extraMs, 60.0);
    EXPECT_LE(extraMs, 75.0);
    total += samples;
  }
  // A pause of several clips plays their summed lengths, within one frame per clip.
  FILE* f = io->OpenFile(vcl::Utf8ToWide(out.string()), "wb");
  ASSERT_TRUE(page->WritePause(f, 15));  // 2000 + 1000 + 500 + 250
  io->CloseFile(f);
  size_t samples = 0;
  bool silent = false;
  ASSERT_TRUE(Decode(ReadAll(out), samples, silent));
  EXPECT_TRUE(silent);
  // The tolerance is 576 samples, one MPEG-2 Layer III frame, for each of the four clips.
  EXPECT_NEAR(static_cast<double>(samples), static_cast<double>(total), 4 * 576.0);
}

// The new store holds only word 1's voices, and each one wraps a silence clip, so the decoded
// export's length can be checked against its decoded pieces.
TEST_F(Mp3Export, AnExportWithPausesDecodesToTheLengthOfItsPieces) {
  ASSERT_EQ(mpg123_init(), MPG123_OK);
  // A store of decodable voices: word 1's English voice 500 ms of silence, its meanings 250 ms each.
  std::filesystem::create_directories(tmp_.path() / "MEDIA2");
  voices = std::make_unique<TBinaryTools>(vcl::Utf8ToWide((tmp_.path() / "MEDIA2").string() + "/"), "voice", kMp3Version);
  ASSERT_TRUE(voices->Lock());
  for (auto [key, clip] : {std::pair{101, 2}, {201, 3}, {202, 3}}) {
    // The tags wrap the clip as in Voice, so only the clip's bytes should reach the export.
    const std::string blob = Id3v2(20) + page->Clip(clip) + Id3v1();
    ASSERT_TRUE(voices->Add(key, 1, "", blob.data(), static_cast<int32_t>(blob.size()), 1));
  }
  voices->UnLock();
  answer = 1;
  page->ZORVColorButtonExportClick(nullptr);
  // Word 1 in lessons A and C: twice E101 P S201 S202 W.
  const int clips[] = {2, 3, 3, 3, 1};
  size_t expected = 0;
  for (int i : clips) {
    size_t samples = 0;
    bool silent = false;
    ASSERT_TRUE(Decode(page->Clip(i), samples, silent));
    expected += 2 * samples;
  }
  size_t samples = 0;
  bool silent = false;
  ASSERT_TRUE(Decode(ReadAll(out), samples, silent));
  EXPECT_TRUE(silent);
  // Ten pieces in all, so the slack is ten frames.
  EXPECT_NEAR(static_cast<double>(samples), static_cast<double>(expected), 10 * 576.0);
  // Rules out an export that decodes to nothing.
  EXPECT_GT(samples, 0u);
}

TEST_F(Mp3Export, ExistingFileKeptUnlessOverwriteIsConfirmedAndUnwritablePathReported) {
  std::ofstream(out, std::ios::binary) << "keep";
  answer = 2;
  // Declining the overwrite question leaves the file as it was and shows nothing more.
  page->ZORVColorButtonExportClick(nullptr);
  EXPECT_EQ(ReadAll(out), "keep");
  EXPECT_EQ(shown, std::vector<std::string>{"QST#MOBILE_OVERWRITE"});

  shown.clear();
  // The file is in a directory that does not exist, so no question is asked, one write error is
  // shown, and the directory is not created.
  page->TNTEditFileName->SetText(vcl::Utf8ToWide((tmp_.path() / "missing" / "out.mp3").string()));
  page->ZORVColorButtonExportClick(nullptr);
  EXPECT_EQ(shown, std::vector<std::string>{"ERR#TOOLSIO_WRITE"});
  EXPECT_FALSE(std::filesystem::exists(tmp_.path() / "missing"));

  // A full disk: the writer's error once, and no end message over the cut file.
  if (std::filesystem::exists("/dev/full")) {
    shown.clear();
    answer = 1;
    page->TNTEditFileName->SetText(u"/dev/full");
    page->ZORVColorButtonExportClick(nullptr);
    EXPECT_EQ(shown, (std::vector<std::string>{"QST#MOBILE_OVERWRITE", "ERR#TOOLSIO_WRITE"}));
  }
}

TEST_F(Mp3Export, SaveDialogStartsFromTheEditAndBackReturnsToTheMenu) {
  page->TNTEditFileName->SetText(u"old.mp3");
  WideString seen, filter;
  // The queued answer handles the next dialog: it records the dialog's starting name and filter,
  // then confirms with a new name, which the page copies into the edit.
  vcl::testhooks::QueueDialogAnswer([&](vcl::TCommonDialog& d) {
    auto& save = static_cast<vcl::TTntSaveDialog&>(d);
    seen = save.FileName();
    filter = save.Filter();
    save.SetFileName(u"/tmp/new.mp3");
    return true;
  });
  page->ZORVColorButtonSelectFileClick(nullptr);
  EXPECT_EQ(seen, u"old.mp3");
  EXPECT_EQ(filter, u"Mp3 files (*.mp3)|*.mp3|All files (*.*)|*.*");
  EXPECT_EQ(page->TNTEditFileName->Text(), u"/tmp/new.mp3");
  // A cancelled dialog leaves the edit's text unchanged.
  vcl::testhooks::QueueDialogAnswer([](vcl::TCommonDialog&) { return false; });
  page->ZORVColorButtonSelectFileClick(nullptr);
  EXPECT_EQ(page->TNTEditFileName->Text(), u"/tmp/new.mp3");

  std::vector<std::string> steps;
  page->Context.ShowExportMenu = [&] { steps.push_back("menu"); };
  page->Context.LogAction = [&](int32_t a) { steps.push_back(std::to_string(a)); };
  // Back shows the export menu first, then logs two actions in this order.
  page->ZORVColorButton2Click(nullptr);
  EXPECT_EQ(steps, (std::vector<std::string>{"menu", "20061", "10006"}));
}

TEST_F(Mp3Export, ExportEnabledExactlyWithAFileName) {
  // The export button's enabled state follows whether the edit holds any text.
  page->TNTEditFileName->SetText(u"");
  EXPECT_FALSE(page->ZORVColorButtonExport->Enabled());
  page->TNTEditFileName->SetText(u"/home/tanulo/Zene/leckek.mp3");
  EXPECT_TRUE(page->ZORVColorButtonExport->Enabled());
  page->SetVisible(true);
  // The artifact folder is created first, so the screenshot of the page can be written into it.
  std::filesystem::create_directories(uitest::ArtifactDir());
  EXPECT_TRUE(vcl::testhooks::GrabToPng(page, (uitest::ArtifactDir() / "frame6_1.png").string()));
}

}  // namespace
