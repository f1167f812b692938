// TDataTools: the bytes of the three files and data.ini, older layouts, damage and version checks,
// saving that never leaves a half-written file, text clean-up, and the change and look-up rules
// checked against a plain model that scans the list as the rules are stated.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "StoreBytes.h"
#include "client/foundation/IOTools.h"
#include "client/lessons/store/DataTools.h"
#include "client/lessons/store/StoreFiles.h"
#include "StoreFixture.h"
#include "support/FileSizeCap.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using storebytes::Bytes;
using storebytes::kOwnVersion;
using storebytes::kUser7;
using storebytes::W;
using storebytes::Checksum;
using storebytes::CrcIni;
using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;

// Places 9 in the upper 32 bits of an id, so kUser9 + 12 is an id whose high half is 9;
// UserLangOfId reads that 9 back, as the look-up test checks. Together with kUser7 it gives the
// ids of two different users.
constexpr int64_t kUser9 = int64_t{9} << 32;

// Every test works in the fixture folder named "DATA" and makes its stores with NewStore; error
// keys shown by the store are collected in reports, which the tests compare with the keys they
// expect.
class DataTools : public storebytes::StoreFolderTest<TDataTools> {
 protected:
  DataTools() : StoreFolderTest("DATA") {}
  // Sorted, so a comparison with an expected list does not depend on the order in which the
  // directory is iterated; the tests use it to prove that no temporary file is left behind.
  std::vector<std::string> FilesInFolder() {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder())) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  // Places the files as given (absent = not written) with data.ini holding their true checksums.
  void PlaceFiles(const std::map<std::string, std::string>& files) {
    // Each checksum is taken from the very bytes written, so data.ini agrees with the files; a
    // name left out of the map is neither written nor given an entry.
    std::map<std::string, int32_t> crcs;
    for (const auto& [name, bytes] : files) {
      WriteFileBytes(folder() / name, bytes);
      crcs[name] = Checksum(bytes);
    }
    WriteFileBytes(folder() / "data.ini", CrcIni(crcs));
  }
  // The state after any failed load: no words and all three last-change times zero.
  void ExpectEmpty(TDataTools& store) {
    EXPECT_TRUE(store.GetWordList().empty());
    EXPECT_EQ(store.GetLastWordChange(), 0);
    EXPECT_EQ(store.GetLastGroupChange(), 0);
    EXPECT_EQ(store.GetLastGroupLinkChange(), 0);
  }

  // A small dictionary made through the change operations.
  void FillExample(TDataTools& store) {
    // Gives word "A" (user 7) a destination translation and two source translations, gives word
    // "B" (id -5) none, and adds two topics and three topic links.
    TDic* w1 = nullptr;
    TDic* w2 = nullptr;
    // Arguments, as GetWordInfo reads them back: user language 7, level "A", the id, part of
    // speech 3, not deleted, change time 1000 and source time 0; w1 receives the stored record.
    ASSERT_TRUE(store.AddWord(7, "A", kUser7 + 1, 3, false, 1000, 0, w1));
    // The text starts with U+FEFF and blanks, which cleaning removes, so "ház" is what ExampleDic
    // expects; the pronunciation, explanation, example and grammar are stored as given.
    ASSERT_TRUE(store.SetDstTranslation(w1, 7, kUser7 + 1, kUser7 + 10, W("\xEF\xBB\xBF  ház  "), W("ha:z"),
                                        W("épület"), W("A ház nagy."), W("n"), false, 1100, 0));
    ASSERT_TRUE(store.AddSrcTranslation(w1, 7, kUser7 + 1, kUser7 + 11, W("house"), false, 1200, 0));
    // A record of user 9, marked deleted, with source time 5, so its change time 1300 is not
    // counted in GetLastWordChange.
    ASSERT_TRUE(store.AddSrcTranslation(w1, 9, kUser7 + 1, kUser9 + 12, W("home"), true, 1300, 5));
    // Word "B" gets no translation; its empty destination record is saved with id 0 and takes the
    // word's deleted flag and times (50, 60), as the last dictionary record in ExampleDic shows.
    ASSERT_TRUE(store.AddWord(9, "B", -5, 0, true, 50, 60, w2));
    ASSERT_TRUE(store.AddGroup(7, W("Állatok"), kUser7 + 100, false, 2000));
    ASSERT_TRUE(store.AddGroup(7, W("Ház"), 200, true, 2100));
    // The second call for topic 200 replaces language, text, flag and time, so the saved topic is
    // 8, "Otthon", not deleted, 2150.
    ASSERT_TRUE(store.AddGroup(8, W("Otthon"), 200, false, 2150));  // same topic: updated in place
    ASSERT_TRUE(store.AddGroupLink(false, 3000, 200, kUser7 + 1));
    ASSERT_TRUE(store.AddGroupLink(true, 3100, kUser7 + 100, -5));
    ASSERT_TRUE(store.AddGroupLink(false, 3200, 5, kUser7 + 1));
    // The pair (200, kUser7 + 1) already exists, so only its flag becomes true and its time 3300;
    // three links remain, not four.
    ASSERT_TRUE(store.AddGroupLink(true, 3300, 200, kUser7 + 1));  // same pair: updated in place
    // Orders the links by word id, then topic id, which is the order ExampleLinks writes.
    store.SortGroupLinks();
  }
  // The example's files in the newest layout, written from the layout tables.
  static std::string ExampleDic(uint32_t version) {
    // Dictionary layout: version and word count; per word its id, language, level, part of speech,
    // deleted byte, time and source time; then the destination record (id, language, text,
    // pronunciation, explanation, example, grammar, deleted, time, source time) and the count of
    // source records, each with id, language, text, deleted, time and source time. The lower-case
    // text is not written.
    Bytes b;
    b.I32(static_cast<int32_t>(version)).I32(2);
    b.I64(kUser7 + 1).I32(7).Str("A").I32(3).B(0).I32(1000).I32(0);
    b.I64(kUser7 + 10).I32(7).Wide("ház").Wide("ha:z").Wide("épület").Wide("A ház nagy.").Wide("n");
    // 2 is the number of source translations of word "A".
    b.B(0).I32(1100).I32(0).I32(2);
    b.I64(kUser7 + 11).I32(7).Wide("house").B(0).I32(1200).I32(0);
    b.I64(kUser9 + 12).I32(9).Wide("home").B(1).I32(1300).I32(5);
    b.I64(-5).I32(9).Str("B").I32(0).B(1).I32(50).I32(60);
    b.I64(0).I32(0).Wide("").Wide("").Wide("").Wide("").Wide("").B(1).I32(50).I32(60).I32(0);
    return b;
  }
  // Topic layout: version and count, then per topic its id, language, text, deleted byte and time;
  // only two topics, since topic 200 was updated in place.
  static std::string ExampleGroups(uint32_t version) {
    return Bytes()
        .I32(static_cast<int32_t>(version))
        .I32(2)
        .I64(kUser7 + 100).I32(7).Wide("Állatok").B(0).I32(2000)
        .I64(200).I32(8).Wide("Otthon").B(0).I32(2150);
  }
  // Link layout: version and count, then per link the topic id, word id, deleted byte and time.
  static std::string ExampleLinks(uint32_t version) {
    // By word id, then topic id.
    return Bytes()
        .I32(static_cast<int32_t>(version))
        .I32(3)
        .I64(kUser7 + 100).I64(-5).B(1).I32(3100)
        .I64(5).I64(kUser7 + 1).B(0).I32(3200)
        .I64(200).I64(kUser7 + 1).B(1).I32(3300);
  }

};

TEST_F(DataTools, SavesTheLayoutsByteForByte) {
  auto store = NewStore();
  FillExample(*store);
  ASSERT_TRUE(store->SaveAll());
  // All three files carry kOwnVersion, the version this build writes.
  const std::string dic = ExampleDic(kOwnVersion), groups = ExampleGroups(kOwnVersion),
                    links = ExampleLinks(kOwnVersion);
  EXPECT_EQ(ReadFileBytes(folder() / "dic.dat"), dic);
  EXPECT_EQ(ReadFileBytes(folder() / "group.dat"), groups);
  EXPECT_EQ(ReadFileBytes(folder() / "group.con"), links);
  EXPECT_EQ(ReadFileBytes(folder() / "data.ini"),
            CrcIni({{"dic.dat", Checksum(dic)}, {"group.dat", Checksum(groups)}, {"group.con", Checksum(links)}}));
  // Exactly the four store files: no temporary file is left in the folder after a successful save.
  EXPECT_EQ(FilesInFolder(), (std::vector<std::string>{"data.ini", "dic.dat", "group.con", "group.dat"}));
  EXPECT_TRUE(reports.empty());

  // Read back by a new store, and written again unchanged.
  auto again = NewStore();
  ASSERT_TRUE(again->LoadAll());
  // Counted times are 1000, 1100 and 1200 (source time 0); "home" (source time 5) and word "B"
  // (source time 60) are skipped, so the largest is 1200.
  EXPECT_EQ(again->GetLastWordChange(), 1200);  // the own-language "home" has a source time: not counted
  EXPECT_EQ(again->GetLastGroupChange(), 2150);
  EXPECT_EQ(again->GetLastGroupLinkChange(), 3300);
  // dic.dat is removed, so the save below must recreate it from what was loaded; equal bytes prove
  // that nothing was lost or altered in the round trip.
  fs::remove(folder() / "dic.dat");
  ASSERT_TRUE(again->SaveAll());
  EXPECT_EQ(ReadFileBytes(folder() / "dic.dat"), dic);
  EXPECT_EQ(ReadFileBytes(folder() / "group.con"), links);
}

TEST_F(DataTools, ReadsTheOlderDictionaryLayouts) {
  // A word block of a given layout: srcmodified from 1.4.2.10, grammar from 1.7.6.12.
  auto dicOf = [](uint32_t version, bool srcModified, bool grammar) {
    Bytes b;
    b.I32(static_cast<int32_t>(version)).I32(1);
    b.I64(kUser7 + 1).I32(7).Str("C").I32(2).B(0).I32(500);
    if (srcModified) b.I32(0);
    b.I64(kUser7 + 2).I32(7).Wide("Fa").Wide("fa:").Wide("növény").Wide("Egy fa.");
    if (grammar) b.Wide("fn");
    b.B(0).I32(600);
    if (srcModified) b.I32(0);
    b.I32(1).I64(kUser7 + 3).I32(7).Wide("tree").B(0).I32(700);
    if (srcModified) b.I32(0);
    return b.str();
  };
  // The versions lie just before and at each of the two layout changes, so both boundaries are
  // tested from either side.
  const struct {
    uint32_t version;
    bool srcModified, grammar;
  } layouts[] = {
      {PackProgramVersion(1, 4, 1, 7), false, false},  {PackProgramVersion(1, 4, 2, 9), false, false},
      {PackProgramVersion(1, 4, 2, 10), true, false},  {PackProgramVersion(1, 5, 0, 0), true, false},
      {PackProgramVersion(1, 7, 6, 11), true, false},  {PackProgramVersion(1, 7, 6, 12), true, true},
  };
  for (const auto& layout : layouts) {
    SCOPED_TRACE(PackedVersionText(layout.version));
    // A fresh folder for each layout, so no file from the previous round is read.
    fs::remove_all(folder());
    fs::create_directories(folder());
    PlaceFiles({{"dic.dat", dicOf(layout.version, layout.srcModified, layout.grammar)}});
    auto store = NewStore();
    ASSERT_TRUE(store->LoadAll());
    const TDic* w = store->FindWord(kUser7 + 1);
    ASSERT_NE(w, nullptr);
    // Layouts without a source time load with -1 in every record; the later layouts keep the
    // stored 0.
    const int32_t expectedSrcModified = layout.srcModified ? 0 : -1;
    EXPECT_EQ(w->Level, "C");
    EXPECT_EQ(w->SrcModified, expectedSrcModified);
    EXPECT_EQ(w->Dst.Text, u"Fa");
    EXPECT_EQ(w->Dst.LowerText, u"fa");
    EXPECT_EQ(w->Dst.Example, u"Egy fa.");
    EXPECT_EQ(w->Dst.Grammar, layout.grammar ? u"fn" : u"");
    EXPECT_EQ(w->Dst.SrcModified, expectedSrcModified);
    ASSERT_EQ(w->Src.size(), 1u);
    EXPECT_EQ(w->Src[0].Text, u"tree");
    EXPECT_EQ(w->Src[0].SrcModified, expectedSrcModified);
    // Records of a layout without source times do not count as changes of our own.
    EXPECT_EQ(store->GetLastWordChange(), layout.srcModified ? 700 : 0);

    // Saving writes the newest layout.
    ASSERT_TRUE(store->SaveAll());
    // The value read (-1 or 0) is written back in the newest layout, so a -1 from an old file
    // survives the save.
    const int32_t s = expectedSrcModified;
    Bytes newest;
    newest.I32(static_cast<int32_t>(kOwnVersion)).I32(1);
    newest.I64(kUser7 + 1).I32(7).Str("C").I32(2).B(0).I32(500).I32(s);
    newest.I64(kUser7 + 2).I32(7).Wide("Fa").Wide("fa:").Wide("növény").Wide("Egy fa.");
    // The grammar field is always present in the newest layout, and empty when the old layout had
    // none.
    newest.Wide(layout.grammar ? "fn" : "").B(0).I32(600).I32(s);
    newest.I32(1).I64(kUser7 + 3).I32(7).Wide("tree").B(0).I32(700).I32(s);
    EXPECT_EQ(ReadFileBytes(folder() / "dic.dat"), newest.str());
  }
  EXPECT_TRUE(reports.empty());
}

// For every byte of every file, a damaged copy must fail to load and leave the store empty,
// without any report.
TEST_F(DataTools, FlippedByteInAnyFileEmptiesTheStoreSilently) {
  {
    // The scope ends this store before any file is damaged.
    auto store = NewStore();
    FillExample(*store);
    ASSERT_TRUE(store->SaveAll());
  }
  for (const char* name : {"dic.dat", "group.dat", "group.con", "data.ini"}) {
    const std::string good = ReadFileBytes(folder() / name);
    const bool ini = std::string(name) == "data.ini";
    // One byte at a time, so each run has exactly one damaged file with a single changed bit.
    for (size_t i = 0; i < good.size(); ++i) {
      // A flipped line break of the INI file still ends its line and changes nothing.
      if (ini && static_cast<unsigned char>(good[i]) <= ' ') continue;
      SCOPED_TRACE(std::string(name) + " byte " + std::to_string(i));
      std::string bad = good;
      // XOR with 0x01 changes exactly one bit, so the damaged byte always differs from the good
      // one.
      bad[i] = static_cast<char>(bad[i] ^ 0x01);
      WriteFileBytes(folder() / name, bad);
      auto store = NewStore();
      TDic* w;
      // A word that was in memory before the load must also be gone after the failed load, as
      // ExpectEmpty checks.
      store->AddWord(1, "X", 99, 0, false, 5, 0, w);  // what is in memory goes too
      EXPECT_FALSE(store->LoadAll());
      ExpectEmpty(*store);
    }
    // The good bytes are restored before the next file, so only one file is ever damaged at a
    // time.
    WriteFileBytes(folder() / name, good);
  }
  // The damage check itself shows nothing; the caller does.
  EXPECT_TRUE(reports.empty());
  auto store = NewStore();
  // The restored files load again, which shows that every file was put back.
  EXPECT_TRUE(store->LoadAll());
}

// A file and its data.ini entry must both be present and agree; having neither is the only other
// case that loads.
TEST_F(DataTools, ChecksumEntriesMustMatchTheFiles) {
  const std::string dic = ExampleDic(kOwnVersion);
  const struct {
    const char* what;
    bool writeFile;
    std::string ini;
    bool loads;
  } cases[] = {
      {"no files and no data.ini", false, "", true},
      {"file present, its entry missing", true, "", false},
      {"entry present, the file missing", false, CrcIni({{"dic.dat", Checksum(dic)}}), false},
      {"entry of another file", true, CrcIni({{"group.dat", Checksum(dic)}}), false},
      {"entry not a number", true, "[dic.dat]\r\nCRC=x\r\n", false},
      {"file and entry agree", true, CrcIni({{"dic.dat", Checksum(dic)}}), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(folder());
    fs::create_directories(folder());
    if (c.writeFile) WriteFileBytes(folder() / "dic.dat", dic);
    // An empty ini string means data.ini is not written at all.
    if (!c.ini.empty()) WriteFileBytes(folder() / "data.ini", c.ini);
    auto store = NewStore();
    EXPECT_EQ(store->LoadAll(), c.loads);
    // A successful load of the example dictionary gives its two words, "A" and "B"; every other
    // case leaves the store empty.
    EXPECT_EQ(store->GetWordList().size(), c.loads && c.writeFile ? 2u : 0u);
  }
  EXPECT_TRUE(reports.empty());
}

// Each case places one file with correct checksums, so only its content can cause the refusal; the
// store must end up empty with exactly one report.
TEST_F(DataTools, RefusesFilesOfANewerVersionAndDamagedContent) {
  // Any version above kOwnVersion counts as newer.
  const uint32_t newer = kOwnVersion + 1;
  const struct {
    const char* what;
    const char* name;
    std::string bytes;
    const char* key;
  } cases[] = {
      {"newer dictionary", "dic.dat", ExampleDic(newer), "ERR#TOOLSDATA_OLDEXE"},
      {"newer topics", "group.dat", ExampleGroups(newer), "ERR#TOOLSDATA_OLDEXE"},
      {"newer links", "group.con", ExampleLinks(newer), "ERR#TOOLSDATA_OLDEXE"},
      // A version with the top bit set is newer still, not negative.
      {"version above 2^31", "dic.dat", ExampleDic(PackProgramVersion(8, 0, 0, 0)), "ERR#TOOLSDATA_OLDEXE"},
      {"cut short", "dic.dat", ExampleDic(kOwnVersion).substr(0, 60), "ERR#TOOLSIO_READ"},
      {"negative count", "group.con", Bytes().I32(static_cast<int32_t>(kOwnVersion)).I32(-1), "ERR#TOOLSIO_READ"},
      {"count far beyond the file", "dic.dat", Bytes().I32(static_cast<int32_t>(kOwnVersion)).I32(INT32_MAX),
       "ERR#TOOLSIO_READ"},
      {"negative translation count", "dic.dat",
       Bytes().I32(static_cast<int32_t>(kOwnVersion)).I32(1).I64(1).I32(0).Str("").I32(0).B(0).I32(0).I32(0)
           .I64(0).I32(0).Wide("").Wide("").Wide("").Wide("").Wide("").B(0).I32(0).I32(0).I32(-3),
       "ERR#TOOLSIO_READ"},
      {"string length beyond the limit", "group.dat",
       Bytes().I32(static_cast<int32_t>(kOwnVersion)).I32(1).I64(1).I32(0).I32(16001).Raw(std::string(16001, 'a'))
           .B(0).I32(0),
       "ERR#TOOLSIO_READ"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(folder());
    fs::create_directories(folder());
    PlaceFiles({{c.name, c.bytes}});
    // Cleared for each case, so the comparison below sees only this case's report.
    reports.clear();
    auto store = NewStore();
    EXPECT_FALSE(store->LoadAll());
    ExpectEmpty(*store);
    EXPECT_EQ(reports, std::vector<AnsiString>{c.key});
  }
}

// A save that fails partway must leave the folder with the same files and bytes it had before.
TEST_F(DataTools, FailedSaveKeepsTheOldFilesAndLeavesNoTemporaryFile) {
  {
    auto store = NewStore();
    FillExample(*store);
    ASSERT_TRUE(store->SaveAll());
  }
  // The files and their bytes after a good save, for comparison after each failed save.
  const std::vector<std::string> saved = FilesInFolder();
  std::map<std::string, std::string> before;
  for (const auto& name : saved) before[name] = ReadFileBytes(folder() / name);

  // A text no reader could read back fails the dictionary write.
  {
    auto store = NewStore();
    ASSERT_TRUE(store->LoadAll());
    TDic* w;
    store->AddWord(7, "A", 42, 0, false, 1, 0, w);
    // A 16001-character text is over the string limit, so writing dic.dat fails.
    store->SetDstTranslation(w, 7, 42, 43, WideString(16001, u'x'), u"", u"", u"", u"", false, 1, 0);
    reports.clear();
    EXPECT_FALSE(store->SaveAll());
    EXPECT_EQ(reports, std::vector<AnsiString>{"ERR#TOOLSIO_WRITE"});
  }
  // Same names, so no temporary file is left; same bytes, so no old file was touched.
  EXPECT_EQ(FilesInFolder(), saved);
  for (const auto& [name, bytes] : before) EXPECT_EQ(ReadFileBytes(folder() / name), bytes) << name;

  // The topics' temporary file cannot be made: the dictionary's, already written, goes too.
  fs::create_directory(folder() / "group.~dat");
  {
    auto store = NewStore();
    ASSERT_TRUE(store->LoadAll());
    TDic* w;
    // A change, so the dictionary is written first and is already on disk when the topics fail.
    store->AddWord(7, "A", 42, 0, false, 1, 0, w);
    reports.clear();
    EXPECT_FALSE(store->SaveAll());
    // The directory named "group.~dat" blocks the topics' temporary file, and that is the only
    // error reported.
    EXPECT_EQ(reports, std::vector<AnsiString>{"ERR#TOOLSDATA_CREATEGROUPFILE"});
  }
  // The blocking directory is removed before the folder is compared with the snapshot.
  fs::remove(folder() / "group.~dat");
  EXPECT_EQ(FilesInFolder(), saved);
  for (const auto& [name, bytes] : before) EXPECT_EQ(ReadFileBytes(folder() / name), bytes) << name;
  auto store = NewStore();
  // The untouched files still load together with their data.ini.
  EXPECT_TRUE(store->LoadAll());
}

TEST_F(DataTools, ChecksumsThatCannotBeStoredFailTheSave) {
  // Entries of other files make "data.ini" larger than the disk allows; the data files are not.
  std::string padded;
  // 300 entries of other files; their bytes alone exceed the 4096-byte cap set below.
  for (int i = 0; i < 300; ++i) padded += "[other" + std::to_string(i) + ".dat]\r\nCRC=0\r\n";
  WriteFileBytes(folder() / "data.ini", padded);
  auto store = NewStore();
  FillExample(*store);
  {
    // The cap holds only inside this block; the later reads and loads run without it.
    testsupport::FileSizeCap cap(4096);
    EXPECT_FALSE(store->SaveAll());
  }
  EXPECT_EQ(reports, std::vector<AnsiString>{"ERR#TOOLSIO_WRITE"});
  // data.ini keeps its old bytes after the failed write.
  EXPECT_EQ(ReadFileBytes(folder() / "data.ini"), padded);
  // The files without their checksums do not load: the caller reloads from the server.
  reports.clear();
  auto again = NewStore();
  EXPECT_FALSE(again->LoadAll());
  ExpectEmpty(*again);
}

// A links file whose records are out of order loads, and the next save writes them in sorted
// order.
TEST_F(DataTools, TopicLinksOfAnUnsortedFileAreSortedWhenRead) {
  const std::string sorted = ExampleLinks(kOwnVersion);
  // The same three links, last first.
  const std::string unsorted = Bytes()
                                   .I32(static_cast<int32_t>(kOwnVersion))
                                   .I32(3)
                                   .I64(200).I64(kUser7 + 1).B(1).I32(3300)
                                   .I64(5).I64(kUser7 + 1).B(0).I32(3200)
                                   .I64(kUser7 + 100).I64(-5).B(1).I32(3100);
  // Only group.con, with its true checksum; the other files are absent and load empty.
  PlaceFiles({{"group.con", unsorted}});
  auto store = NewStore();
  ASSERT_TRUE(store->LoadAll());
  // The save must produce the sorted bytes, so the order was fixed when the file was read.
  ASSERT_TRUE(store->SaveAll());
  EXPECT_EQ(ReadFileBytes(folder() / "group.con"), sorted);
  EXPECT_TRUE(reports.empty());
}

TEST_F(DataTools, CleansTranslationTexts) {
  const struct {
    const char* given;  // UTF-8
    const char* stored;
  } cases[] = {
      // U+FEFF, blank, letter, blank, "(", blank, letter, blank, ")", blank, ",", blank, letter.
      {"\xEF\xBB\xBF a ( b ) , c", "a (b), c"},
      // Only a first character U+FEFF is dropped; after a blank it stays.
      {" \xEF\xBB\xBFx", "\xEF\xBB\xBFx"},
      {"  több   szó  ", "több szó"},
      {"a / b - c 'd' e", "a/b-c'd' e"},
      {"\t x \t", "\t x \t"},  // only U+0020 is a blank here
      {"", ""},
  };
  // One store for all cases, each with a new word id starting at 2, so no case updates an earlier
  // word.
  auto store = NewStore();
  int64_t id = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.given);
    TDic* w;
    ++id;
    ASSERT_TRUE(store->AddWord(1, "A", id, 0, false, 0, 0, w));
    // The same text is given as text and as pronunciation, so the pronunciation shows the
    // uncleaned form.
    ASSERT_TRUE(store->SetDstTranslation(w, 1, id, id * 100, W(c.given), W(c.given), u"", u"", u"", false, 0, 0));
    ASSERT_TRUE(store->AddSrcTranslation(w, 1, id, id * 100 + 1, W(c.given), false, 0, 0));
    EXPECT_EQ(w->Dst.Text, W(c.stored));
    EXPECT_EQ(w->Dst.Pronunciation, W(c.given));  // the other texts are stored as given
    EXPECT_EQ(w->Src[0].Text, W(c.stored));
  }
  TDic* w;
  // Id 1 is unused, because the loop's ids start at 2.
  store->AddWord(1, "A", 1, 0, false, 0, 0, w);
  store->SetDstTranslation(w, 1, 1, 5, W("ÁRVÍZTŰRŐ Tükörfúrógép"), u"", u"", u"", u"", false, 0, 0);
  // Lower-casing also covers accented capitals such as Á, Ű and Ő, not only ASCII letters.
  EXPECT_EQ(w->Dst.LowerText, W("árvíztűrő tükörfúrógép"));
}

TEST_F(DataTools, LooksUpWordsAndTranslations) {
  auto store = NewStore();
  FillExample(*store);
  // The first round asks the store as FillExample built it; the second asks a new store that has
  // loaded the saved files.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "as built" : "as read from the files");
    int32_t userLang = 0, partOfSpeech = 0, kind = 0;
    AnsiString level;
    // Preset to true, so the false result proves the value was written.
    bool deleted = true;
    ASSERT_TRUE(store->GetWordInfo(&userLang, &level, kUser7 + 1, &partOfSpeech, &deleted));
    EXPECT_EQ(userLang, 7);
    EXPECT_EQ(level, "A");
    EXPECT_EQ(partOfSpeech, 3);
    EXPECT_FALSE(deleted);
    // Null output pointers are accepted, and word -5 is found although it has no translation.
    EXPECT_TRUE(store->GetWordInfo(nullptr, nullptr, -5, nullptr, nullptr));
    EXPECT_FALSE(store->GetWordInfo(&userLang, &level, 12345, &partOfSpeech, &deleted));

    WideString text, lower, pron, expl, example, grammar;
    ASSERT_TRUE(store->GetDstTranslation(&userLang, &text, kUser7 + 10, &lower, &pron, &expl, &example, &grammar,
                                         &deleted));
    EXPECT_EQ(text, W("ház"));
    EXPECT_EQ(example, W("A ház nagy."));
    EXPECT_EQ(grammar, u"n");
    // kUser7 + 11 is a source translation, so the destination look-up does not find it; the
    // reverse holds for the source look-up below.
    EXPECT_FALSE(store->GetDstTranslation(nullptr, &text, kUser7 + 11, nullptr, nullptr, nullptr, nullptr, nullptr,
                                          nullptr));
    ASSERT_TRUE(store->GetSrcTranslation(&userLang, &text, kUser9 + 12, &lower, &deleted));
    EXPECT_EQ(userLang, 9);
    EXPECT_EQ(text, u"home");
    EXPECT_TRUE(deleted);
    EXPECT_FALSE(store->GetSrcTranslation(nullptr, nullptr, kUser7 + 10, nullptr, nullptr));

    EXPECT_TRUE(store->GetTranslationKind(&kind, kUser7 + 10));
    // Kind 1 is a destination translation and kind 2 a source translation; an unknown id returns
    // false.
    EXPECT_EQ(kind, 1);
    EXPECT_TRUE(store->GetTranslationKind(&kind, kUser7 + 11));
    EXPECT_EQ(kind, 2);
    EXPECT_FALSE(store->GetTranslationKind(&kind, 77));

    int64_t wordId = 0;
    EXPECT_TRUE(store->GetWordOfTranslation(&wordId, kUser9 + 12));
    EXPECT_EQ(wordId, kUser7 + 1);
    EXPECT_TRUE(store->GetWordOfTranslation(&wordId, 0));  // the word still without its translation
    EXPECT_EQ(wordId, -5);

    int64_t dstId = 0;
    std::vector<int64_t> own;
    ASSERT_TRUE(store->GetWordTranslations(&dstId, &own, kUser7 + 1));
    EXPECT_EQ(dstId, kUser7 + 10);
    // The source ids in list order, the user 9 record included.
    EXPECT_EQ(own, (std::vector<int64_t>{kUser7 + 11, kUser9 + 12}));
    // Word id 3 does not exist.
    EXPECT_FALSE(store->GetWordTranslations(&dstId, &own, 3));

    std::vector<TTranslationRef> refs;
    // The destination comes first and the sources follow in list order: one plus two gives three
    // references.
    ASSERT_TRUE(store->ListWordTranslations(refs, kUser7 + 1));
    ASSERT_EQ(refs.size(), 3u);
    EXPECT_EQ(refs[0].Id, kUser7 + 10);
    EXPECT_EQ(refs[0].Kind, 1);
    EXPECT_EQ(refs[2].Id, kUser9 + 12);
    EXPECT_EQ(refs[2].Kind, 2);
    // Word -5 still has its empty destination record (id 0), so it gives one reference, of kind 1.
    ASSERT_TRUE(store->ListWordTranslations(refs, -5));
    ASSERT_EQ(refs.size(), 1u);
    EXPECT_EQ(refs[0].Kind, 1);

    ASSERT_TRUE(store->SaveAll());
    store = NewStore();
    ASSERT_TRUE(store->LoadAll());
  }
  // -1 gives -1, which is also the high 32 bits of -1 read as signed.
  EXPECT_EQ(TDataTools::UserLangOfId(kUser9 + 12), 9);
  EXPECT_EQ(TDataTools::UserLangOfId(-1), -1);
}

// Only records whose source time is 0 move GetLastWordChange; topics and links count by time
// alone.
TEST_F(DataTools, ChangeTimesCountOnlyRecordsWithoutSourceTime) {
  auto store = NewStore();
  TDic* w;
  store->AddWord(1, "A", 1, 0, false, 100, 0, w);
  EXPECT_EQ(store->GetLastWordChange(), 100);
  // Source time 5: the time 900 is ignored.
  store->SetDstTranslation(w, 1, 1, 2, u"x", u"", u"", u"", u"", false, 900, 5);  // has a source time
  EXPECT_EQ(store->GetLastWordChange(), 100);
  store->AddSrcTranslation(w, 1, 1, 3, u"y", false, 300, 0);
  EXPECT_EQ(store->GetLastWordChange(), 300);
  // Source time -1, as loaded from an old layout, is ignored as well.
  store->AddWord(1, "A", 4, 0, false, 50, -1, w);  // read from an old file
  EXPECT_EQ(store->GetLastWordChange(), 300);
  store->AddGroup(1, u"g", 1, false, 40);
  store->AddGroup(1, u"h", 2, false, 30);
  // The largest time, 40, not the last one added, 30.
  EXPECT_EQ(store->GetLastGroupChange(), 40);
  store->AddGroupLink(false, 70, 1, 1);
  EXPECT_EQ(store->GetLastGroupLinkChange(), 70);
  // ClearAll resets the change times together with the lists.
  store->ClearAll();
  EXPECT_EQ(store->GetLastWordChange(), 0);
  EXPECT_EQ(store->GetLastGroupChange(), 0);
}

TEST_F(DataTools, MarksOnlyTheUsersTranslationsDeleted) {
  auto store = NewStore();
  FillExample(*store);
  // Marks the destination record and "house" (both user 7) of word kUser7 + 1; "home" belongs to
  // user 9.
  EXPECT_TRUE(store->MarkUserTranslationsDeleted(7, kUser7 + 1));
  const TDic* w = store->FindWord(kUser7 + 1);
  EXPECT_FALSE(w->Deleted);  // the word itself is not touched
  EXPECT_TRUE(w->Dst.Deleted);
  EXPECT_TRUE(w->Src[0].Deleted);
  // The id already exists in this word, so the record is updated in place and its deleted flag
  // cleared; the next check then shows that marking for user 7 leaves it alone.
  store->AddSrcTranslation(nullptr, 9, kUser7 + 1, kUser9 + 12, u"home", false, 1, 0);
  EXPECT_TRUE(store->MarkUserTranslationsDeleted(7, kUser7 + 1));
  EXPECT_FALSE(w->Src[1].Deleted);  // user 9's stays
  // An unknown word id returns false.
  EXPECT_FALSE(store->MarkUserTranslationsDeleted(7, 31337));
}

// The change rules, stated as scans of the word list in order, kept by a plain model; the store
// must answer and look up exactly as the model does after every step.
class DictionaryModel {
 public:
  // A source record: its id and text only.
  struct Src {
    int64_t id;
    WideString text;
  };
  // dst 0 means the word has no destination translation yet.
  struct Word {
    int64_t id;
    int64_t dst = 0;
    WideString dstText;
    std::vector<Src> src;
  };
  std::vector<Word> words;

  // An existing id returns its position without adding a duplicate; otherwise the word is
  // appended, so positions match the store's list order.
  int AddWord(int64_t id) {
    for (size_t p = 0; p < words.size(); ++p)
      if (words[p].id == id) return static_cast<int>(p);
    words.emplace_back();
    words.back().id = id;
    return static_cast<int>(words.size() - 1);
  }
  // Given a position, the word reference wins and the record is taken whatever the ids. Otherwise
  // the first word that matches decides: the one already holding id may take it only if it is
  // wordId, and wordId may take it only if it has none. With words [{1, dst 0}, {2, dst 0}],
  // SetDst(-1, 2, 0, t) hits word 1 first and returns false.
  bool SetDst(int position, int64_t wordId, int64_t id, const WideString& text) {
    if (position >= 0) return Take(words[static_cast<size_t>(position)], id, text);
    for (Word& w : words) {
      if (w.dst == id) return w.id == wordId && Take(w, id, text);
      if (w.id == wordId) return w.dst == 0 && Take(w, id, text);
    }
    return false;
  }
  // Given a position, it appends even a duplicate id. Otherwise an existing source id may only be
  // retitled by its owner, a new id goes to the first word with wordId, and if no word has wordId
  // the call returns false.
  bool AddSrc(int position, int64_t wordId, int64_t id, const WideString& text) {
    if (position >= 0) {
      words[static_cast<size_t>(position)].src.push_back({id, text});
      return true;
    }
    for (Word& w : words)
      for (Src& s : w.src)
        if (s.id == id) {
          if (w.id != wordId) return false;
          s.text = text;
          return true;
        }
    for (Word& w : words)
      if (w.id == wordId) {
        w.src.push_back({id, text});
        return true;
      }
    return false;
  }
  // Each look-up returns the first match in list order, or -1; FindDst(0) finds the first word
  // without a translation.
  int FindWord(int64_t id) const {
    for (size_t p = 0; p < words.size(); ++p)
      if (words[p].id == id) return static_cast<int>(p);
    return -1;
  }
  int FindDst(int64_t id) const {
    for (size_t p = 0; p < words.size(); ++p)
      if (words[p].dst == id) return static_cast<int>(p);
    return -1;
  }
  std::pair<int, int> FindSrc(int64_t id) const {
    for (size_t p = 0; p < words.size(); ++p)
      for (size_t k = 0; k < words[p].src.size(); ++k)
        if (words[p].src[k].id == id) return {static_cast<int>(p), static_cast<int>(k)};
    return {-1, -1};
  }

 private:
  // Always returns true, so SetDst can chain it after its conditions with &&.
  static bool Take(Word& w, int64_t id, const WideString& text) {
    w.dst = id;
    w.dstText = text;
    return true;
  }
};

// 4000 random steps of the three change operations, after each of which the store's list and its
// look-ups must equal the model's.
TEST_F(DataTools, ChangesAndLookUpsFollowTheScanRules) {
  auto store = NewStore();
  DictionaryModel model;
  // A fixed seed, so a failing step can be repeated.
  std::mt19937 random(20240611);
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  // Maps a record pointer back to its list position; a null or unknown pointer gives -1, like the
  // model's not found.
  auto positionOf = [&](const void* record, bool dst) -> int {
    const auto& list = store->GetWordList();
    for (size_t p = 0; p < list.size(); ++p)
      if (dst ? record == &list[p].Dst : record == &list[p]) return static_cast<int>(p);
    return -1;
  };
  // Few ids, so that words, translations and their owners collide often.
  for (int step = 0; step < 4000; ++step) {
    SCOPED_TRACE("step " + std::to_string(step));
    // Word ids from -2 to 6.
    const int64_t wordId = pick(9) - 2;
    const int64_t id = pick(12);  // 0 included: the id of a translation not yet known
    // A text unique to each step, so every update shows in the comparison.
    const WideString text = vcl::IntToWide(step);
    // A word reference is passed only now and then, as the synchronisation does when refilling.
    const bool withWord = !model.words.empty() && pick(4) == 0;
    const int position = withWord ? pick(static_cast<int>(model.words.size())) : -1;
    // Ids are unique in both lists, so the store record with the model word's id is the one at
    // that position.
    TDic* word = withWord ? store->FindWord(model.words[static_cast<size_t>(position)].id) : nullptr;
    switch (pick(3)) {
      case 0: {
        TDic* added = nullptr;
        // AddWord yields the existing record or the new one, whose position must match the
        // model's.
        ASSERT_TRUE(store->AddWord(1, "A", wordId, 0, false, step, 0, added));
        ASSERT_EQ(positionOf(added, false), model.AddWord(wordId));
        break;
      }
      case 1:
        ASSERT_EQ(store->SetDstTranslation(word, 1, wordId, id, text, u"", u"", u"", u"", false, step, 0),
                  model.SetDst(position, wordId, id, text));
        break;
      default:
        ASSERT_EQ(store->AddSrcTranslation(word, 1, wordId, id, text, false, step, 0),
                  model.AddSrc(position, wordId, id, text));
        break;
    }
    if (step % 500 == 499) {  // the index is built anew from the files as well
      ASSERT_TRUE(store->SaveAll());
      ASSERT_TRUE(store->LoadAll());
    }
    // Full comparison of ids, texts and source order after every step.
    const auto& list = store->GetWordList();
    ASSERT_EQ(list.size(), model.words.size());
    for (size_t p = 0; p < list.size(); ++p) {
      ASSERT_EQ(list[p].Id, model.words[p].id);
      ASSERT_EQ(list[p].Dst.Id, model.words[p].dst);
      ASSERT_EQ(list[p].Dst.Text, model.words[p].dstText);
      ASSERT_EQ(list[p].Src.size(), model.words[p].src.size());
      for (size_t k = 0; k < list[p].Src.size(); ++k) {
        ASSERT_EQ(list[p].Src[k].Id, model.words[p].src[k].id);
        ASSERT_EQ(list[p].Src[k].Text, model.words[p].src[k].text);
      }
    }
    // Probes -3 to 12 cover every id in use and some that are never used.
    for (int64_t probe = -3; probe < 13; ++probe) {
      ASSERT_EQ(positionOf(store->FindWord(probe), false), model.FindWord(probe)) << probe;
      ASSERT_EQ(positionOf(store->FindDstTranslation(probe), true), model.FindDst(probe)) << probe;
      const auto [p, k] = model.FindSrc(probe);
      const TSrc* src = store->FindSrcTranslation(probe);
      ASSERT_EQ(src != nullptr, p >= 0) << probe;
      if (src) {
        ASSERT_EQ(src, &list[static_cast<size_t>(p)].Src[static_cast<size_t>(k)]) << probe;
      }
      int64_t owner = 0;
      // The owner is the word holding the id as its destination if there is one, otherwise the
      // word holding it as a source.
      const int ownerPosition = model.FindDst(probe) >= 0 ? model.FindDst(probe) : p;
      ASSERT_EQ(store->GetWordOfTranslation(&owner, probe), ownerPosition >= 0) << probe;
      if (ownerPosition >= 0) {
        ASSERT_EQ(owner, model.words[static_cast<size_t>(ownerPosition)].id) << probe;
      }
    }
  }
}

// ContentChecksum must give the same value as TIOTools::FileChecksum and as the test's own
// Checksum, for any size.
TEST_F(DataTools, ChecksumIsTheFoundationsFileChecksum) {
  std::mt19937 random(7);
  // Very small sizes, and sizes just below and above multiples of 1 MiB.
  for (size_t size : {size_t{0}, size_t{1}, size_t{2}, size_t{3}, size_t{4}, size_t{5}, size_t{7}, size_t{8},
                      size_t{(1 << 20) - 1}, size_t{(1 << 20) + 3}, size_t{3 * (1 << 20) + 2}}) {
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    WriteFileBytes(folder() / "x.bin", bytes);
    const WideString path = Folder() + u"x.bin";
    int32_t expected = 0;
    ASSERT_TRUE(TIOTools::FileChecksum(path, expected));
    EXPECT_EQ(lessons::ContentChecksum(path), expected) << size;
    EXPECT_EQ(lessons::ContentChecksum(path), Checksum(bytes)) << size;
  }
  // A missing file gives the seed value, kChecksumSeed.
  EXPECT_EQ(lessons::ContentChecksum(Folder() + u"none"), static_cast<int32_t>(TIOTools::kChecksumSeed));
}

TEST_F(DataTools, LargeDictionaryReadsBackAcrossBufferBoundaries) {
  auto store = NewStore();
  std::mt19937 random(11);
  // A text of minLength plus 0 to 299 pieces, mixing one-byte and multi-byte UTF-8 characters.
  auto text = [&](int minLength) {
    static const char* pieces[] = {"a", "é", "ő", "Z", " ", "k", "ű", "9", "x"};
    std::string s;
    const int n = minLength + static_cast<int>(random() % 300);
    for (int i = 0; i < n; ++i) s += pieces[random() % 9];
    return vcl::Utf8ToWide(s);
  };
  for (int64_t i = 1; i <= 12000; ++i) {
    TDic* w;
    // Part of speech cycles through 0 to 6, and every fifth word is deleted.
    store->AddWord(3, "B", i, static_cast<int32_t>(i % 7), i % 5 == 0, static_cast<int32_t>(i), 0, w);
    store->SetDstTranslation(w, 3, i, i + 1000000, text(1), text(0), text(0), text(0), text(0), false, 1, 0);
    // 0, 1 or 2 source translations per word, in turn.
    for (int k = 0; k < static_cast<int>(i % 3); ++k)
      store->AddSrcTranslation(w, 3, i, i * 10 + k + 2000000, text(1), false, 2, 0);
  }
  ASSERT_TRUE(store->SaveAll());
  const std::string first = ReadFileBytes(folder() / "dic.dat");
  // The file is larger than three reader buffers, so fields are split across buffer boundaries
  // when read.
  ASSERT_GT(first.size(), 3u * lessons::TFieldReader::kBufferSize);
  auto again = NewStore();
  ASSERT_TRUE(again->LoadAll());
  ASSERT_EQ(again->GetWordList().size(), 12000u);
  // Checks every 997th word.
  for (size_t p = 0; p < 12000; p += 997) {
    const TDic& a = store->GetWordList()[p];
    const TDic& b = again->GetWordList()[p];
    EXPECT_EQ(a.Dst.Text, b.Dst.Text);
    EXPECT_EQ(a.Dst.LowerText, b.Dst.LowerText);
    EXPECT_EQ(a.Dst.Grammar, b.Dst.Grammar);
    ASSERT_EQ(a.Src.size(), b.Src.size());
  }
  // Rewriting from the loaded store must give the first file's bytes exactly.
  fs::remove(folder() / "dic.dat");
  ASSERT_TRUE(again->SaveAll());
  EXPECT_EQ(ReadFileBytes(folder() / "dic.dat"), first);
  EXPECT_TRUE(reports.empty());
}

}  // namespace
