// TBinaryTools in one process: the files it writes, adding, finding and removing, batched index
// writes, checks of the index and the blobs, the lock file, compaction and the download state.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>
#include <tuple>

#include "StoreFixture.h"
#include "platform/vcl/Clock.h"

namespace {

using namespace mediatest;
using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;

using BinaryTools = StoreTest;

// With the lock held, two additions are made; after UnLock the index in voice.ptr must equal a
// byte string built by hand, the blobs sit back to back in voice.dat, and the index's checksum is
// saved in voice.ini. The shorter Add, which takes a key, the data, a length and a time, gives an
// entry whose second key is 0 and whose name is empty.
TEST_F(BinaryTools, WritesTheIndexLayoutTheBlobsAndTheChecksum) {
  auto store = Open("voice");
  ASSERT_TRUE(store->Lock());
  ASSERT_TRUE(store->Add(0x0102030405060708LL, 77, "eng", "abcde", 5, 1700000000));
  ASSERT_TRUE(store->Add(-2, "XY", 2, -5));
  store->UnLock();

  // Hand-derived: version, count 2, then each entry's fields little-endian.
  std::string expected;
  // Header: the version and then the entry count, four little-endian bytes each; PutLE appends the
  // low byte first.
  PutLE(expected, kVersion, 4);
  PutLE(expected, 2, 4);
  // First entry: key1 and then key2 (77), eight bytes each, low byte first.
  expected += std::string("\x08\x07\x06\x05\x04\x03\x02\x01", 8) + std::string("\x4D\0\0\0\0\0\0\0", 8);
  // The name is a four-byte length followed by its bytes, with no terminator.
  expected += std::string("\x03\0\0\0", 4) + "eng";
  // The offset into voice.dat (0, the first blob) and the blob length (5).
  expected += std::string("\0\0\0\0", 4) + std::string("\x05\0\0\0", 4);
  // The blob's checksum is truncated to four bytes and followed by the time from the Add call.
  PutLE(expected, static_cast<uint32_t>(TIOTools::BufferChecksum("abcde", 5)), 4);
  PutLE(expected, 1700000000u, 4);
  // Second entry: key1 -2 in two's complement, key2 0 and a name length of 0, because the shorter
  // Add gives no second key and no name.
  expected += "\xFE" + std::string(7, '\xFF') + std::string(8, '\0') + std::string(4, '\0');
  // Offset 5, directly after "abcde", and length 2.
  expected += std::string("\x05\0\0\0", 4) + std::string("\x02\0\0\0", 4);
  PutLE(expected, static_cast<uint32_t>(TIOTools::BufferChecksum("XY", 2)), 4);
  // The time -5 as four bytes of two's complement.
  expected += std::string("\xFB\xFF\xFF\xFF", 4);
  EXPECT_EQ(ReadFileBytes(File("voice.ptr")), expected);
  // The blob file has no framing: only the index knows where each blob starts.
  EXPECT_EQ(ReadFileBytes(File("voice.dat")), "abcdeXY");

  int32_t crc = 0;
  ASSERT_TRUE(TIOTools::FileChecksum(vcl::Utf8ToWide(File("voice.ptr").string()), crc));
  // Loading compares the freshly computed checksum of voice.ptr with the value saved under the
  // voice.ptr section of voice.ini; ChecksIndexesWhenLoading shows a mismatch dropping the whole
  // index.
  EXPECT_EQ(SavedChecksumInFile("voice.ini", "voice.ptr"), crc);
  // After UnLock only the three working files remain: the lock file is gone, no pending index is
  // left, and the shared binary.ini is never created.
  EXPECT_FALSE(Has("voice.lck"));
  EXPECT_FALSE(Has("voice.pmp"));
  EXPECT_FALSE(Has("binary.ini"));
  EXPECT_TRUE(Reports().empty());
}

// A store that is only read and never locked creates no files, not even when it is destroyed.
TEST_F(BinaryTools, ANewStoreLoadsEmptyAndWritesNothing) {
  auto store = Open("picture");
  EXPECT_EQ(CountOf(*store), 0);
  EXPECT_EQ(Found(*store, 1), "<none>");
  store.reset();
  EXPECT_TRUE(std::filesystem::is_empty(dir_));
  EXPECT_TRUE(Reports().empty());
}

// Several entries under key1 10 show which entry each kind of search picks. An entry counts as
// present only when its length is above 0.
TEST_F(BinaryTools, FindsByOneOrTwoKeysTheFirstPresentEntry) {
  // Entries written by hand so that one key1 can hold several entries, as an older writer left them.
  const std::string dat = "AAAABBBBBCCCDD";
  WriteFileBytes(File("voice.dat"), dat);
  // Computes each entry's checksum over the exact slice of dat that the entry points at, so every
  // present entry is valid.
  auto crc = [&](int off, int len) { return TIOTools::BufferChecksum(dat.data() + off, len); };
  WriteIndex("voice", IndexBytes(kVersion, {
                                               {10, 1, "eng", 0, 0, 0, 5},            // absent: length 0
                                               {10, 2, "hun", 0, 4, crc(0, 4), 6},    // "AAAA"
                                               {10, 3, "bre", 4, 5, crc(4, 5), 7},    // "BBBBB"
                                               {20, 0, "", 9, 3, crc(9, 3), 8},       // "CCC"
                                               {30, 0, "", 12, -1, 0, 9},             // absent: negative
                                           }));
  auto store = Open("voice");
  const struct {
    int64_t key1;
    bool withKey2;
    int64_t key2;
    const char* blob;
    const char* name;
  } rows[] = {
      {10, false, 0, "AAAA", nullptr},  // the first entry with a length above 0
      {10, true, 3, "BBBBB", "bre"},
      {10, true, 2, "AAAA", "hun"},
      {10, true, 1, nullptr, nullptr},  // only an empty entry: not found, no message
      {20, false, 0, "CCC", nullptr},
      {20, true, 1, nullptr, nullptr},
      {30, false, 0, nullptr, nullptr},
      {99, false, 0, nullptr, nullptr},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::to_string(r.key1) + "/" + std::to_string(r.key2));
    // The outputs start with a non-null pointer that is never dereferenced and an odd length, so
    // the test can see that a miss sets data back to nullptr.
    char* data = reinterpret_cast<char*>(1);
    int32_t length = -7;
    AnsiString name = "x";
    const bool found = r.withKey2 ? store->Search(r.key1, r.key2, &data, length, name)
                                  : store->Search(r.key1, data, length);
    // An entry is found exactly when the row names a blob. The one-key form skips the empty first
    // entry and returns the "hun" blob.
    ASSERT_EQ(found, r.blob != nullptr);
    if (!found) {
      EXPECT_EQ(data, nullptr);
      continue;
    }
    // The returned buffer belongs to the caller, who frees it with delete[].
    EXPECT_EQ(std::string(data, static_cast<size_t>(length)), r.blob);
    delete[] data;
    if (r.name) {
      EXPECT_EQ(name, r.name);
    }
    // Without a data target only the length and the name come back.
    if (r.withKey2) {
      int32_t len2 = 0;
      AnsiString name2;
      // With a null data target the search still answers and fills in the length and name.
      EXPECT_TRUE(store->Search(r.key1, r.key2, nullptr, len2, name2));
      EXPECT_EQ(len2, length);
      EXPECT_EQ(name2, r.name);
    }
    // Every found row has key1 10 or 20, and each has at least one present entry.
    EXPECT_TRUE(store->Exists(r.key1));
  }
  // Key 30's only entry has a negative length, so Exists treats it as absent.
  EXPECT_FALSE(store->Exists(30));
  // The two-key Exists takes key2 first and key1 second: (3, 10) is the "bre" entry. (1, 10) is
  // false because that entry's length is 0.
  EXPECT_TRUE(store->Exists(3, 10));
  EXPECT_FALSE(store->Exists(1, 10));
  int32_t time = 0;
  // GetTime reports the first present entry, the "hun" one with time 6, and skips the empty entry
  // with time 5.
  EXPECT_TRUE(store->GetTime(10, time));
  EXPECT_EQ(time, 6);
  EXPECT_FALSE(store->GetTime(30, time));
  EXPECT_TRUE(Reports().empty());
}

// AddBlob takes key1, the time, the blob size, then key2 and the name. MakeBlob(key, time, size)
// gives the bytes that were stored.
TEST_F(BinaryTools, AddReplacesEveryEntryOfTheKeyAndDeleteRemovesByOneOrTwoKeys) {
  auto store = Open("voice");
  ASSERT_TRUE(store->Lock());
  ASSERT_TRUE(AddBlob(*store, 1, 100, 30, 7, "eng"));
  ASSERT_TRUE(AddBlob(*store, 2, 100, 30, 7, "bre"));
  ASSERT_TRUE(AddBlob(*store, 3, 100, 30, 8, "eng"));
  // In the voice store key1 alone decides a replacement, so key1 1 with key2 7 is removed and the
  // count stays 3.
  ASSERT_TRUE(AddBlob(*store, 1, 200, 50, 9, "hun"));  // same key1, other key2: the old entry goes
  EXPECT_EQ(CountOf(*store), 3);
  EXPECT_EQ(Found(*store, 1), MakeBlob(1, 200, 50));
  EXPECT_FALSE(store->Exists(7, 1));
  // A replacement appends its blob; the first 30 bytes of key 1 stay behind as dead space: 3 × 30
  // + 50 = 140 bytes.
  EXPECT_EQ(std::filesystem::file_size(File("voice.dat")), 30u * 3 + 50u);  // old bytes stay

  // Delete returns true even when the pair does not exist.
  EXPECT_TRUE(store->Delete(2, 8));  // no such pair: nothing happens
  EXPECT_TRUE(store->Exists(2));
  EXPECT_TRUE(store->Delete(2, 7));
  EXPECT_FALSE(store->Exists(2));
  // Deleting an absent key also returns true, so the second call succeeds too.
  EXPECT_TRUE(store->Delete(3));
  EXPECT_TRUE(store->Delete(3));
  EXPECT_FALSE(store->Exists(3));
  int64_t* keys = nullptr;
  int32_t* times = nullptr;
  // Returns the count and allocates both arrays, which the caller frees with delete[].
  ASSERT_EQ(store->GetKeysAndTimes(keys, times), 1);
  EXPECT_EQ(keys[0], 1);
  EXPECT_EQ(times[0], 200);
  delete[] keys;
  delete[] times;
  store->UnLock();

  // A fresh object sees only what UnLock wrote to the files.
  auto again = Open("voice");
  EXPECT_EQ(CountOf(*again), 1);
  EXPECT_EQ(Found(*again, 1), MakeBlob(1, 200, 50));
  EXPECT_TRUE(Reports().empty());
}

// The test media hold a grammar medium and a word sound apart by key2 under ids that may be equal.
TEST_F(BinaryTools, InTheTestMediaAnAddReplacesOnlyTheEntryWithBothKeys) {
  // Of the four stores, only scpdata keeps entries that share key1 but differ in key2. The others
  // replace by key1 alone.
  struct Case {
    std::string store;
    bool otherKindStays;
  } cases[] = {{"voice", false}, {"voicespx", false}, {"picture", false}, {"scpdata", true}};
  for (const auto& c : cases) {
    auto store = Open(c.store);
    ASSERT_TRUE(store->Lock());
    ASSERT_TRUE(AddBlob(*store, 5, 10, 30, 1, "png"));
    ASSERT_TRUE(AddBlob(*store, 5, 20, 30, 2, "wav"));
    ASSERT_TRUE(AddBlob(*store, 5, 30, 30, 2, "mp3"));  // the same pair again: always replaced
    store->UnLock();
    auto again = Open(c.store);
    // Exists(key2, key1): whether the "png" entry under key2 1 survived the later additions.
    EXPECT_EQ(again->Exists(1, 5), c.otherKindStays) << c.store;
    // scpdata ends with the png and mp3 entries; the other stores keep only the last addition.
    EXPECT_EQ(CountOf(*again), c.otherKindStays ? 2 : 1) << c.store;
    int32_t length = 0;
    AnsiString name;
    char* data = nullptr;
    ASSERT_TRUE(again->Search(5, 2, &data, length, name)) << c.store;
    EXPECT_EQ(std::string(data, size_t(length)), MakeBlob(5, 30, 30)) << c.store;
    EXPECT_EQ(name, "mp3");
    delete[] data;
    EXPECT_TRUE(Reports().empty()) << c.store;
  }
}

// A test media store the earlier rule wrote (one entry per id) loads and takes the other kind of
// the same id; what is written then reads back field by field in the same layout.
TEST_F(BinaryTools, ATestMediaStoreWrittenBeforeKeepsItsEntriesAndTakesTheOtherKind) {
  // picture takes bytes 0 to 23 of the blob file and sound takes bytes 24 to 39.
  const std::string picture = MakeBlob(7, 0, 24), sound = MakeBlob(8, 0, 16);
  WriteFileBytes(File("scpdata.dat"), picture + sound);
  const std::vector<HandEntry> before = {
      {7, 1, "png", 0, 24, TIOTools::BufferChecksum(picture.data(), 24), 0},
      {8, 2, "wav", 24, 16, TIOTools::BufferChecksum(sound.data(), 16), 0},
  };
  // WriteIndex also saves the index checksum, so the store loads it without a report.
  WriteIndex("scpdata", IndexBytes(kVersion, before));

  auto store = Open("scpdata");
  ASSERT_TRUE(store->Lock());
  const std::string wordSound = MakeBlob(7, 0, 20);
  // Same key1 as the picture but key2 2: in scpdata this adds an entry and replaces nothing.
  ASSERT_TRUE(store->Add(7, 2, "wav", wordSound.data(), 20, 0));
  store->UnLock();

  std::vector<HandEntry> after = before;
  // The new entry goes at the end, and its blob is appended at offset 24 + 16 = 40.
  after.push_back({7, 2, "wav", 40, 20, TIOTools::BufferChecksum(wordSound.data(), 20), 0});
  int32_t version = 0;
  // ReadIndexFile parses the index file into HandEntry rows and can also return the header
  // version.
  const std::vector<HandEntry> read = ReadIndexFile("scpdata", &version);
  EXPECT_EQ(version, int32_t(kVersion));
  ASSERT_EQ(read.size(), after.size());
  for (size_t i = 0; i < after.size(); ++i) {
    EXPECT_EQ(read[i].key1, after[i].key1) << i;
    EXPECT_EQ(read[i].key2, after[i].key2) << i;
    EXPECT_EQ(read[i].name, after[i].name) << i;
    EXPECT_EQ(read[i].offset, after[i].offset) << i;
    EXPECT_EQ(read[i].length, after[i].length) << i;
    EXPECT_EQ(read[i].crc, after[i].crc) << i;
  }
  auto reader = Open("scpdata");
  for (const auto& [key1, key2, blob] : {std::tuple{7, 1, picture}, std::tuple{8, 2, sound}, std::tuple{7, 2, wordSound}}) {
    char* data = nullptr;
    int32_t length = 0;
    AnsiString name;
    ASSERT_TRUE(reader->Search(key1, key2, &data, length, name)) << key1 << "/" << key2;
    EXPECT_EQ(std::string(data, size_t(length)), blob) << key1 << "/" << key2;
    delete[] data;
  }
  EXPECT_TRUE(Reports().empty());
}

// Without the lock, Add and the index write fail, Delete still returns true, and UnLock writes
// nothing, so the folder stays empty.
TEST_F(BinaryTools, OnlyTheHolderOfTheLockWrites) {
  auto store = Open("voice");
  EXPECT_FALSE(AddBlob(*store, 1, 1));
  EXPECT_TRUE(store->Delete(1));
  EXPECT_FALSE(store->WriteBinaryPtr(false));
  store->UnLock();  // without the lock: writes nothing
  EXPECT_TRUE(std::filesystem::is_empty(dir_));

  auto other = Open("voice");
  ASSERT_TRUE(other->Lock());
  ASSERT_TRUE(AddBlob(*other, 5, 5));
  other->UnLock();
  const std::string index = ReadFileBytes(File("voice.ptr"));
  // Delete returns true here even though this object's copy has no key 5, as Exists shows next.
  EXPECT_TRUE(store->Delete(5));
  EXPECT_FALSE(store->Exists(5));  // the reader's copy knows nothing of key 5
  store.reset();                   // and its end writes nothing either
  // The index is byte for byte what the holder wrote: neither the Delete nor the non-holder's
  // destruction touched it.
  EXPECT_EQ(ReadFileBytes(File("voice.ptr")), index);
}

// Each row makes some changes and then checks how many entries the file holds. A write happens
// only when the hundredth change since the last write is made.
TEST_F(BinaryTools, IndexWritesComeInBatchesOfAHundredChanges) {
  auto store = Open("voice");
  ASSERT_TRUE(store->Lock());
  // A fresh store: no index until the hundredth change.
  const struct {
    int addsBefore;
    int newKeys;
    int replaced;
    int expectedInFile;  // -1: no file yet
  } rows[] = {
      {0, 99, 0, -1},
      {99, 1, 0, 100},   // the hundredth change writes
      {100, 99, 0, 100},
      {199, 1, 0, 200},
      {200, 0, 50, 200},  // a replacement is two changes: removal and addition
  };
  int time = 1;
  for (const auto& r : rows) {
    // New keys continue from addsBefore, so every row adds distinct keys: 0 to 98, then 99, and so
    // on.
    for (int i = 0; i < r.newKeys; ++i) ASSERT_TRUE(AddBlob(*store, r.addsBefore + i, time));
    // Re-adding keys 0 to 49 with a fresh time each counts as a removal plus an addition: 50 × 2 =
    // 100 changes since the write at 200.
    for (int i = 0; i < r.replaced; ++i) ASSERT_TRUE(AddBlob(*store, i, ++time));
    if (r.expectedInFile < 0) {
      EXPECT_FALSE(Has("voice.ptr"));
    } else {
      EXPECT_EQ(ReadIndexFile("voice").size(), static_cast<size_t>(r.expectedInFile));
    }
  }
  // The hundredth change since the last write came with the fiftieth replacement.
  auto entries = ReadIndexFile("voice");
  ASSERT_EQ(entries.size(), 200u);
  // A replaced entry is removed and appended again, so the last entry in the file is key 49, the
  // fiftieth replacement.
  EXPECT_EQ(entries.back().key1, 49);
  store->UnLock();
  // UnLock writes any pending changes; there are none here, so the count stays at 200.
  EXPECT_EQ(ReadIndexFile("voice").size(), 200u);
  EXPECT_TRUE(Reports().empty());
}

// A long run of additions: the batch grows with the index, so all index writes together stay a
// small multiple of the final index, while a crash at any point loses at most the entries added
// since the last write, never more than a hundred or an eighth of the index.
TEST_F(BinaryTools, IndexWritesGrowWithTheIndexSoTheirBytesStayLinear) {
  auto store = Open("voice");
  ASSERT_TRUE(store->Lock());
  constexpr int kAdds = 20000;
  // Each entry holds two 8-byte keys plus five 4-byte fields: 16 + 20 = 36 bytes.
  constexpr uint64_t kHeader = 8, kEntry = 36;  // an entry with an empty name
  uint64_t writtenBytes = 0, fileSize = 0;
  int writes = 0;
  for (int k = 0; k < kAdds; ++k) {
    // Only the index file's size is watched, so an index write shows up as a change in that size.
    ASSERT_TRUE(AddBlob(*store, k, 1, 8));
    std::error_code ec;
    const uint64_t size = std::filesystem::file_size(File("voice.ptr"), ec);
    if (!ec && size != fileSize) {  // only additions here: every write makes the file longer
      fileSize = size;
      writtenBytes += size;
      ++writes;
    }
    // Entries already on disk are worked out from the size: (size − 8) / 36.
    const int inFile = fileSize ? static_cast<int>((fileSize - kHeader) / kEntry) : 0;
    const int unwritten = k + 1 - inFile;
    // The number of unwritten additions must stay below max(100, n / 8). After 1600 additions that
    // limit is 200, so at most 199 may be missing.
    ASSERT_LT(unwritten, std::max(100, (k + 1) / 8)) << "after " << k + 1 << " additions";
  }
  // 8 + 36 × 20000 = 720008 bytes, so all the index writes together must stay under about 8.6
  // million bytes.
  const uint64_t finalSize = kHeader + kEntry * kAdds;
  EXPECT_LE(writtenBytes, 12 * finalSize) << writes << " index writes";
  store->UnLock();
  EXPECT_EQ(ReadIndexFile("voice").size(), static_cast<size_t>(kAdds));
}

// ClearBinaryPtr empties only the in-memory entries and logs one line. ReadBinaryPtr loads them
// again from the files.
TEST_F(BinaryTools, ClearingTheIndexEmptiesItInMemoryOnlyAndSaysSo) {
  auto store = Open("voice");
  ASSERT_TRUE(store->Lock());
  for (int k = 1; k <= 3; ++k) ASSERT_TRUE(AddBlob(*store, k, 1));
  store->UnLock();
  store->ClearBinaryPtr();
  EXPECT_TRUE(Logged("TBinaryTools::ClearBinaryPtr voice"));
  EXPECT_EQ(CountOf(*store), 0);
  EXPECT_FALSE(store->Exists(2));
  EXPECT_EQ(ReadIndexFile("voice").size(), 3u) << "the files keep the index";
  ASSERT_TRUE(store->ReadBinaryPtr());
  EXPECT_EQ(Found(*store, 2), MakeBlob(2, 1));
}

TEST_F(BinaryTools, ChecksIndexesWhenLoading) {
  const std::string dat = "0123456789";
  const std::vector<HandEntry> two = {{1, 0, "", 0, 4, TIOTools::BufferChecksum("0123", 4), 1},
                                      {2, 0, "", 4, 6, TIOTools::BufferChecksum("456789", 6), 2}};
  // Each row builds the files, then expects an entry count and a list of reports. A count of 0
  // with no report means the index was dropped silently as too old; the cut-off depends on the
  // store.
  const struct {
    const char* what;
    std::string store;
    std::function<void(BinaryTools&)> make;
    int entries;
    std::vector<AnsiString> reports;
  } rows[] = {
      {"good", "voice", [&](BinaryTools& t) { t.WriteIndex("voice", IndexBytes(kVersion, two)); }, 2, {}},
      {"checksum differs", "voice",
       [&](BinaryTools& t) {
         t.WriteIndex("voice", IndexBytes(kVersion, two));
         std::string b = ReadFileBytes(t.File("voice.ptr"));
         // Byte 12 lies past the eight-byte header, inside the first entry's key1, so the saved
         // checksum no longer matches.
         b[12] ^= 1;
         WriteFileBytes(t.File("voice.ptr"), b);
       },
       0, {"ERR#TOOLSBIN_BADPTRCRC"}},
      {"no saved checksum anywhere", "voice",
       [&](BinaryTools& t) { WriteFileBytes(t.File("voice.ptr"), IndexBytes(kVersion, two)); }, 0,
       {"ERR#TOOLSBIN_BADPTRCRC"}},
      {"saved in binary.ini only", "voice",
       [&](BinaryTools& t) { t.WriteIndex("voice", IndexBytes(kVersion, two), "binary.ini"); }, 2, {}},
      {"N.ini wins over binary.ini", "voice",
       [&](BinaryTools& t) {
         t.WriteIndex("voice", IndexBytes(kVersion, two), "binary.ini");
         // voice.ini has no checksum for voice.ptr. Once that file exists, the checksum in
         // binary.ini is not consulted.
         WriteFileBytes(t.File("voice.ini"), "[State]\r\nvoice=3\r\n");
       },
       0, {"ERR#TOOLSBIN_BADPTRCRC"}},
      {"written by 1.4.5.6", "voice",
       [&](BinaryTools& t) { t.WriteIndex("voice", IndexBytes(PackProgramVersion(1, 4, 5, 6), two)); }, 0, {}},
      {"written by 1.4.5.7", "voice",
       [&](BinaryTools& t) { t.WriteIndex("voice", IndexBytes(PackProgramVersion(1, 4, 5, 7), two)); }, 2, {}},
      {"test media by 2.1.4.2", "scpdata",
       [&](BinaryTools& t) { t.WriteIndex("scpdata", IndexBytes(PackProgramVersion(2, 1, 4, 2), two)); }, 0, {}},
      {"test media by 2.1.4.3", "scpdata",
       [&](BinaryTools& t) { t.WriteIndex("scpdata", IndexBytes(PackProgramVersion(2, 1, 4, 3), two)); }, 2, {}},
      {"voices by 2.1.4.2", "voice",
       [&](BinaryTools& t) { t.WriteIndex("voice", IndexBytes(PackProgramVersion(2, 1, 4, 2), two)); }, 2, {}},
      {"written by a newer program", "voice",
       [&](BinaryTools& t) { t.WriteIndex("voice", IndexBytes(kVersion + 1, two)); }, 0, {"ERR#TOOLSBIN_OLDEXE"}},
      {"newer, with the top bit set", "voice",
       [&](BinaryTools& t) { t.WriteIndex("voice", IndexBytes(PackProgramVersion(9, 0, 0, 0), two)); }, 0,
       {"ERR#TOOLSBIN_OLDEXE"}},
      {"cut short: the entries before stay", "voice",
       [&](BinaryTools& t) { t.WriteIndex("voice", IndexBytes(kVersion, two, 3)); }, 2, {"ERR#TOOLSIO_READ"}},
      {"empty file, checksum the seed", "voice", [&](BinaryTools& t) { t.WriteIndex("voice", ""); }, 0,
       {"ERR#TOOLSIO_READ"}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    // Each row starts from an empty folder.
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    WriteFileBytes(File(r.store + ".dat"), dat);
    r.make(*this);
    // A snapshot of the index, to prove that the reader below leaves it untouched.
    const std::string before = ReadFileBytes(File(r.store + ".ptr"));
    // Clears the reports left by earlier rows, so the next call returns only this load's reports.
    TakeReports();
    auto store = Open(r.store);
    EXPECT_EQ(CountOf(*store), r.entries);
    EXPECT_EQ(TakeReports(), r.reports);
    if (r.entries == 2) {
      EXPECT_EQ(Found(*store, 2), "456789");
    }
    // A reader writes nothing; the next holder replaces the index by what could be read.
    EXPECT_EQ(ReadFileBytes(File(r.store + ".ptr")), before);
    // Taking the lock reloads the index; UnLock then rewrites it with the readable entries and the
    // current version, even when none remain.
    ASSERT_TRUE(store->Lock());
    store->UnLock();
    int32_t version = 0;
    EXPECT_EQ(ReadIndexFile(r.store, &version).size(), static_cast<size_t>(r.entries));
    EXPECT_EQ(static_cast<uint32_t>(version), kVersion);
    auto reread = Open(r.store);
    EXPECT_EQ(CountOf(*reread), r.entries);
    TakeReports();  // the holder's load reports what the reader did; nothing new after the rewrite
    auto third = Open(r.store);
    // After the rewrite a fresh load reports nothing: whatever was damaged or too old is gone from
    // the file.
    EXPECT_TRUE(TakeReports().empty());
  }
}

TEST_F(BinaryTools, ADamagedBlobDropsThatEntryAlone) {
  {
    auto writer = Open("voice");
    ASSERT_TRUE(writer->Lock());
    for (int k = 1; k <= 3; ++k) ASSERT_TRUE(AddBlob(*writer, k, k, 20));
    writer->UnLock();
  }
  std::string dat = ReadFileBytes(File("voice.dat"));
  // With 20-byte blobs, byte 25 is the sixth byte of the second blob, which spans bytes 20 to 39.
  dat[25] ^= 0x40;  // inside the second blob
  WriteFileBytes(File("voice.dat"), dat);
  const std::string index = ReadFileBytes(File("voice.ptr"));

  auto reader = Open("voice");
  EXPECT_EQ(Found(*reader, 2), "<none>");
  // A blob whose checksum fails is reported once and dropped from this object's index.
  EXPECT_EQ(TakeReports(), std::vector<AnsiString>{"ERR#TOOLSBIN_BADDATCRC"});
  EXPECT_EQ(Found(*reader, 2), "<none>");  // now missing: no second message
  EXPECT_TRUE(TakeReports().empty());
  EXPECT_EQ(Found(*reader, 1), MakeBlob(1, 1, 20));
  EXPECT_EQ(Found(*reader, 3), MakeBlob(3, 3, 20));
  EXPECT_EQ(ReadFileBytes(File("voice.ptr")), index);  // the reader wrote nothing

  // The same object, once it holds the lock, writes the drop down, so a download fetches it again.
  ASSERT_TRUE(reader->Lock());
  // UnLock rewrites the index without key 2, leaving entries for keys 1 and 3 only.
  reader->UnLock();
  auto entries = ReadIndexFile("voice");
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].key1, 1);
  EXPECT_EQ(entries[1].key1, 3);
  EXPECT_TRUE(Reports().empty());
}

TEST_F(BinaryTools, BlobReadFailuresTable) {
  // Each row damages the blob file after the index was written. Searching key 3 first shows that
  // one failure gives exactly one report, even when the other keys also become unreadable.
  const struct {
    const char* what;
    std::function<void(BinaryTools&)> damage;
    std::vector<AnsiString> reports;
    int stillFound;  // of keys 1..3, after searching key 3
  } rows[] = {
      {"blob file cut inside the last blob",
       [](BinaryTools& t) { std::filesystem::resize_file(t.File("voice.dat"), 50); }, {"ERR#TOOLSBIN_READFILEDAT"},
       2},
      {"blob file gone", [](BinaryTools& t) { std::filesystem::remove(t.File("voice.dat")); },
       {"ERR#TOOLSBIN_OPENFILEDAT"}, 0},
      {"last byte flipped",
       [](BinaryTools& t) {
         std::string d = ReadFileBytes(t.File("voice.dat"));
         d.back() ^= 1;
         WriteFileBytes(t.File("voice.dat"), d);
       },
       {"ERR#TOOLSBIN_BADDATCRC"}, 2},
  };
  // The blobs take 20 bytes each: 0 to 19, 20 to 39 and 40 to 59. Cutting the file to 50 bytes
  // breaks only key 3.
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    auto store = Open("voice");
    ASSERT_TRUE(store->Lock());
    for (int k = 1; k <= 3; ++k) ASSERT_TRUE(AddBlob(*store, k, k, 20));
    store->UnLock();
    r.damage(*this);
    TakeReports();
    // The store was loaded before the damage, so its index still lists key 3 and the search hits
    // the damaged bytes.
    EXPECT_EQ(Found(*store, 3), "<none>");
    EXPECT_EQ(TakeReports(), r.reports);
    int found = 0;
    for (int k = 1; k <= 3; ++k) found += Found(*store, k) == MakeBlob(k, k, 20);
    EXPECT_EQ(found, r.stillFound);
    // Searching again after a failure gives no further reports in any row.
    EXPECT_TRUE(TakeReports().empty());
  }
}

TEST_F(BinaryTools, ABlobFileShorterThanTheIndexDropsWhatItLacksAtLoad) {
  {
    auto writer = Open("voice");
    ASSERT_TRUE(writer->Lock());
    for (int k = 1; k <= 4; ++k) ASSERT_TRUE(AddBlob(*writer, k, k, 25));
    writer->UnLock();
  }
  // The 25-byte blobs start at 0, 25, 50 and 75. At 60 bytes, blob 3 (bytes 50 to 74) is cut and
  // blob 4 is missing entirely.
  std::filesystem::resize_file(File("voice.dat"), 60);  // blobs 3 and 4 lost
  auto store = Open("voice");
  // The lengths are checked against the blob file at load, so the cut is reported once and before
  // any search.
  EXPECT_EQ(TakeReports(), std::vector<AnsiString>{"ERR#TOOLSBIN_READFILEDAT"});
  EXPECT_EQ(CountOf(*store), 2);
  EXPECT_EQ(Found(*store, 2), MakeBlob(2, 2, 25));
}

TEST_F(BinaryTools, TheLockAdmitsOneHolderAndGoesWithIt) {
  auto a = Open("voice");
  auto b = Open("voice");
  ASSERT_TRUE(a->Lock());
  EXPECT_TRUE(Has("voice.lck"));
  EXPECT_FALSE(a->Lock());  // already held, by itself
  EXPECT_FALSE(b->Lock());
  a->UnLock();
  EXPECT_FALSE(Has("voice.lck"));
  ASSERT_TRUE(b->Lock());
  EXPECT_FALSE(a->Lock());
  b.reset();  // the end gives the lock back
  EXPECT_FALSE(Has("voice.lck"));
  EXPECT_TRUE(a->Lock());
  a->UnLock();

  // Other stores of the folder have locks of their own.
  auto voice = Open("voice");
  // Each store name has its own lock file, so holding voice does not block picture.
  auto picture = Open("picture");
  EXPECT_TRUE(voice->Lock());
  EXPECT_TRUE(picture->Lock());
}

TEST_F(BinaryTools, ALockFileLeftBehindIsTakenOver) {
  // A lock file with no live holder does not block: Lock takes it over and UnLock removes it.
  WriteFileBytes(File("voice.lck"), "left by a killed holder");
  auto store = Open("voice");
  ASSERT_TRUE(store->Lock());
  store->UnLock();
  EXPECT_FALSE(Has("voice.lck"));
}

TEST_F(BinaryTools, TheHolderStartsFromTheFilesNotFromItsOwnOlderCopy) {
  auto early = Open("voice");  // loads an empty store
  {
    auto writer = Open("voice");
    ASSERT_TRUE(writer->Lock());
    ASSERT_TRUE(AddBlob(*writer, 1, 1));
    ASSERT_TRUE(AddBlob(*writer, 2, 2));
    writer->UnLock();
  }
  // Taking the lock reloads from the files. Without that reload, early's empty copy plus key 3
  // would overwrite keys 1 and 2.
  ASSERT_TRUE(early->Lock());
  ASSERT_TRUE(AddBlob(*early, 3, 3));
  early->UnLock();
  auto entries = ReadIndexFile("voice");
  ASSERT_EQ(entries.size(), 3u);
  auto check = Open("voice");
  for (int k = 1; k <= 3; ++k) EXPECT_EQ(Found(*check, k), MakeBlob(k, k));
}

TEST_F(BinaryTools, AHoldersFailuresAreReportedOnlyAfterItLetsGo) {
  auto store = Open("voice");
  // A directory where the blob file belongs, so opening voice.dat for writing fails.
  std::filesystem::create_directories(File("voice.dat"));  // a folder where the blobs should go
  std::atomic<bool> added{false}, goOn{false};
  std::thread writer([&] {
    EXPECT_TRUE(store->Lock());
    EXPECT_FALSE(AddBlob(*store, 1, 1));
    EXPECT_FALSE(AddBlob(*store, 2, 1));
    added = true;
    while (!goOn) std::this_thread::yield();
    store->UnLock();
  });
  while (!added) std::this_thread::yield();
  // While the writer thread still holds the lock, no report has been handed out yet.
  EXPECT_TRUE(Reports().empty());
  // The failed additions left nothing in memory.
  EXPECT_EQ(CountOf(*store), 0);
  goOn = true;
  writer.join();
  // Two failing additions give a single report, handed out only after UnLock.
  EXPECT_EQ(TakeReports(), std::vector<AnsiString>{"ERR#TOOLSBIN_OPENFILEDAT"});  // once per run
}

TEST_F(BinaryTools, ReportsAreHandedOutWithoutTheStoreHeld) {
  std::unique_ptr<TBinaryTools> store;
  int countInReport = -1;
  {
    auto writer = Open("voice");
    ASSERT_TRUE(writer->Lock());
    ASSERT_TRUE(AddBlob(*writer, 1, 1));
    ASSERT_TRUE(AddBlob(*writer, 2, 2));
    writer->UnLock();
  }
  std::string d = ReadFileBytes(File("voice.dat"));
  // Flips a byte inside the first blob, which starts at offset 0, so key 1's checksum fails on its
  // first search.
  d[3] ^= 1;
  WriteFileBytes(File("voice.dat"), d);
  // A store made with its own report callback, which runs while the test searches.
  store = std::make_unique<TBinaryTools>(Folder(), "voice", kVersion, [&](const AnsiString&) {
    countInReport = CountOf(*store);  // would never return if the store were still held
  });
  EXPECT_EQ(Found(*store, 1), "<none>");
  // The callback sees a count of 1, so the damaged entry was already dropped when the report went
  // out.
  EXPECT_EQ(countInReport, 1);
}

TEST_F(BinaryTools, CompactsAtAFifthDead) {
  const struct {
    int dead, live;
    bool rebuilt;
  } rows[] = {
      {197, 803, true},   // 1000 div 5 = 200 is not below 803 div 4 = 200
      {196, 804, false},  // 804 div 4 = 201
      {0, 500, false},
      {500, 0, true},  // nothing live: rebuilt empty
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::to_string(r.dead) + "/" + std::to_string(r.live));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    auto store = Open("voice");
    ASSERT_TRUE(store->Lock());
    if (r.dead) {
      ASSERT_TRUE(AddBlob(*store, 1, 1, static_cast<size_t>(r.dead)));
    }
    if (r.live) {
      ASSERT_TRUE(AddBlob(*store, 2, 2, static_cast<size_t>(r.live)));
    }
    // Key 1's bytes become dead only now, yet they stay in the file, which holds dead + live
    // bytes.
    if (r.dead) store->Delete(1);
    ASSERT_EQ(std::filesystem::file_size(File("voice.dat")), static_cast<uintmax_t>(r.dead + r.live));
    // The version stamp before compaction; a rebuild changes it and a skipped compaction keeps it.
    const TDateTime stampBefore = store->ReadVersionTime();
    EXPECT_TRUE(store->Defragment(nullptr));
    EXPECT_EQ(std::filesystem::file_size(File("voice.dat")), static_cast<uintmax_t>(r.rebuilt ? r.live : r.dead + r.live));
    EXPECT_EQ(store->ReadVersionTime() != stampBefore, r.rebuilt);
    // The temporary compaction file never outlives Defragment.
    EXPECT_FALSE(Has("voice.dmp"));
    if (r.live) {
      EXPECT_EQ(Found(*store, 2), MakeBlob(2, 2, static_cast<size_t>(r.live)));
    }
    store->UnLock();
    auto again = Open("voice");
    // The rebuilt files load with only the live entry, or none when nothing was live.
    EXPECT_EQ(CountOf(*again), r.live ? 1 : 0);
    if (r.live) {
      EXPECT_EQ(Found(*again, 2), MakeBlob(2, 2, static_cast<size_t>(r.live)));
    }
    if (r.rebuilt) {
      // The new stamp is stored in the files: a fresh object reads the same value.
      EXPECT_EQ(again->ReadVersionTime(), store->ReadVersionTime());
    }
  }
  EXPECT_TRUE(Reports().empty());
}

TEST_F(BinaryTools, ACompactionStoppedOnTheWayLeavesEverythingAsItWas) {
  auto store = Open("voice");
  ASSERT_TRUE(store->Lock());
  for (int k = 1; k <= 10; ++k) ASSERT_TRUE(AddBlob(*store, k, k, 100));
  // Five of the ten 100-byte blobs become dead, 500 of 1000 bytes, so a compaction is due.
  for (int k = 1; k <= 5; ++k) store->Delete(k);
  store->UnLock();
  ASSERT_TRUE(store->Lock());
  const std::string dat = ReadFileBytes(File("voice.dat")), index = ReadFileBytes(File("voice.ptr"));
  int polls = 0;
  // Defragment polls the callback during its work and stops when it returns true, here on the
  // third poll; even so it returns true.
  EXPECT_TRUE(store->Defragment([&] { return ++polls > 2; }));
  EXPECT_EQ(polls, 3);
  // After the stop both files are byte for byte as they were before, and no temporary file is
  // left.
  EXPECT_EQ(ReadFileBytes(File("voice.dat")), dat);
  EXPECT_EQ(ReadFileBytes(File("voice.ptr")), index);
  EXPECT_FALSE(Has("voice.dmp"));
  for (int k = 6; k <= 10; ++k) EXPECT_EQ(Found(*store, k), MakeBlob(k, k, 100));
  EXPECT_TRUE(Logged("Defragment Finalize (Terminate): voice"));
  store->UnLock();
}

TEST_F(BinaryTools, ReadersLoadedBeforeACompactionReadTheRebuiltFileRight) {
  {
    auto writer = Open("voice");
    ASSERT_TRUE(writer->Lock());
    for (int k = 1; k <= 20; ++k) ASSERT_TRUE(AddBlob(*writer, k, k, 64));
    writer->UnLock();
  }
  auto reader = Open("voice");
  auto writer = Open("voice");
  ASSERT_TRUE(writer->Lock());
  for (int k = 1; k <= 10; ++k) writer->Delete(k);
  writer->Defragment(nullptr);
  writer->UnLock();
  // Only the ten live 64-byte blobs remain.
  ASSERT_EQ(std::filesystem::file_size(File("voice.dat")), 10u * 64);
  // Its copy still lists keys 1 to 10 with offsets into the old file: the new stamp makes it reload.
  for (int k = 11; k <= 20; ++k) EXPECT_EQ(Found(*reader, k), MakeBlob(k, k, 64));
  // After its reload the reader no longer has key 3, which was deleted before the compaction.
  EXPECT_EQ(Found(*reader, 3), "<none>");
  EXPECT_TRUE(Reports().empty());
}

TEST_F(BinaryTools, SuccessiveCompactionsStampDifferentTimes) {
  vcl::ScopedVirtualClock clock;  // time stands still
  auto store = Open("voice");
  ASSERT_TRUE(store->Lock());
  TDateTime last = store->ReadVersionTime();
  for (int round = 0; round < 3; ++round) {
    // The second addition makes the first 100 bytes dead. Of 200 bytes, 200 / 5 = 40 is not below
    // 100 / 4 = 25, so every round rebuilds.
    ASSERT_TRUE(AddBlob(*store, 1, round, 100));
    ASSERT_TRUE(AddBlob(*store, 1, round + 10, 100));
    store->Defragment(nullptr);
    const TDateTime now = store->ReadVersionTime();
    // The stamps still increase strictly while virtual time stands still.
    EXPECT_GT(now, last);
    last = now;
  }
  store->UnLock();
}

TEST_F(BinaryTools, ACommitCutOffAfterTheChecksumIsCompletedByTheNextLoad) {
  // What a holder killed between saving the new index's checksum and renaming the files leaves
  // behind: the new index in N.pmp (and, for a compaction, the new blob file in N.dmp).
  const std::string oldDat = "OLDOLDxxxxxx", newDat = "NEWNEW";
  // The single entry of the old index, which points at "OLDOLD".
  const HandEntry one{1, 0, "", 0, 6, TIOTools::BufferChecksum("OLDOLD", 6), 1};
  const struct {
    const char* what;
    std::vector<HandEntry> next;
    const char* dmp;  // null: none
    const char* datAfter;
    const char* key1;
    const char* key2;
  } rows[] = {
      {"index write", {one, {2, 0, "", 6, 6, TIOTools::BufferChecksum("xxxxxx", 6), 2}}, nullptr, "OLDOLDxxxxxx",
       "OLDOLD", "xxxxxx"},
      {"compaction", {{2, 0, "", 0, 6, TIOTools::BufferChecksum("NEWNEW", 6), 2}}, "NEWNEW", "NEWNEW", "<none>",
       "NEWNEW"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    WriteFileBytes(File("voice.dat"), oldDat);
    // Writes the new index and saves its checksum. The renames that follow leave that index in
    // voice.pmp and put the old one, whose checksum no longer matches, in voice.ptr.
    WriteIndex("voice", IndexBytes(kVersion, r.next));  // the checksum saved is the new index's
    std::filesystem::rename(File("voice.ptr"), File("voice.pmp"));
    WriteFileBytes(File("voice.ptr"), IndexBytes(kVersion, {one}));
    if (r.dmp) WriteFileBytes(File("voice.dmp"), r.dmp);

    auto store = Open("voice");
    // The load finds that voice.pmp matches the saved checksum and completes the commit instead of
    // reporting the old index as damaged.
    EXPECT_TRUE(TakeReports().empty());
    EXPECT_EQ(Found(*store, 1), r.key1);
    EXPECT_EQ(Found(*store, 2), r.key2);
    // In the compaction row voice.dmp replaces the blob file, so key 1 is gone and key 2 reads
    // "NEWNEW".
    EXPECT_EQ(ReadFileBytes(File("voice.dat")), r.datAfter);
    EXPECT_FALSE(Has("voice.pmp"));
    EXPECT_FALSE(Has("voice.dmp"));
    EXPECT_TRUE(Logged("TBinaryTools::ReadBinaryPtr (Complete) voice"));
  }
}

TEST_F(BinaryTools, StaleLeftoversOfADeadHolderAreIgnoredAndCleared) {
  {
    auto writer = Open("voice");
    ASSERT_TRUE(writer->Lock());
    ASSERT_TRUE(AddBlob(*writer, 1, 1));
    writer->UnLock();
  }
  // A half-written index and compaction file whose checksum was never saved.
  WriteFileBytes(File("voice.pmp"), "half");
  // voice.pmp does not match the saved checksum, so the load keeps voice.ptr and ignores both
  // leftovers.
  WriteFileBytes(File("voice.dmp"), "garbage");
  auto store = Open("voice");
  EXPECT_EQ(Found(*store, 1), MakeBlob(1, 1));
  // Both leftovers are gone once the lock is taken.
  ASSERT_TRUE(store->Lock());
  EXPECT_FALSE(Has("voice.pmp"));
  EXPECT_FALSE(Has("voice.dmp"));
  store->UnLock();
  EXPECT_TRUE(Reports().empty());
}

TEST_F(BinaryTools, FindsTheBritishVoiceOfTheSameWord) {
  auto store = Open("voice");
  ASSERT_TRUE(store->Lock());
  // The entries share key2 in pairs: 101 "eng" and 201 "bre" both have key2 7; 102 and 301 have no
  // "bre" partner.
  ASSERT_TRUE(AddBlob(*store, 101, 1, 10, 7, "eng"));
  ASSERT_TRUE(AddBlob(*store, 102, 1, 10, 8, "eng"));
  ASSERT_TRUE(AddBlob(*store, 201, 1, 10, 7, "bre"));
  ASSERT_TRUE(AddBlob(*store, 301, 1, 10, 9, "hun"));
  store->UnLock();
  const struct {
    int64_t key1;
    bool found;
    int64_t bre;
  } rows[] = {{101, true, 201}, {201, true, 201}, {102, false, 0}, {301, false, 0}, {999, false, 0}};
  for (const auto& r : rows) {
    int64_t out = -1;
    // FindBRE looks for a "bre" entry with the same key2. For 201 that is the entry itself; for an
    // unknown key1 it returns false.
    EXPECT_EQ(store->FindBRE(r.key1, out), r.found) << r.key1;
    if (r.found) {
      EXPECT_EQ(out, r.bre);
    }
  }
}

TEST_F(BinaryTools, KeysComeInIndexOrderAndTheKeyIndexIsASnapshot) {
  auto store = Open("picture");
  ASSERT_TRUE(store->Lock());
  // Extreme and negative keys show that the keys come back in order of addition, not sorted by
  // value.
  const int64_t keys[] = {50, -3, 7, INT64_MAX, INT64_MIN};
  for (int64_t k : keys) ASSERT_TRUE(AddBlob(*store, k, 1));
  int64_t* got = nullptr;
  ASSERT_EQ(store->GetKeys(got), 5);
  EXPECT_EQ(std::vector<int64_t>(got, got + 5), std::vector<int64_t>(std::begin(keys), std::end(keys)));
  delete[] got;

  // BuildKeyIndex takes a snapshot of the current keys, which HasKey consults.
  store->BuildKeyIndex();
  for (int64_t k : keys) EXPECT_TRUE(store->HasKey(k));
  EXPECT_FALSE(store->HasKey(8));
  ASSERT_TRUE(AddBlob(*store, 8, 1));
  store->Delete(7);
  EXPECT_FALSE(store->HasKey(8));  // until it is built again
  EXPECT_TRUE(store->HasKey(7));
  store->BuildKeyIndex();
  EXPECT_TRUE(store->HasKey(8));
  EXPECT_FALSE(store->HasKey(7));
  // After FreeKeyIndex, HasKey is false even for key 8, which is still in the store.
  store->FreeKeyIndex();
  EXPECT_FALSE(store->HasKey(8));
  store->UnLock();

  auto empty = Open("voice");
  // A non-null starting value shows that an empty store sets the array to nullptr and returns 0.
  int64_t* none = reinterpret_cast<int64_t*>(1);
  int32_t* times = nullptr;
  EXPECT_EQ(empty->GetKeysAndTimes(none, times), 0);
  EXPECT_EQ(none, nullptr);
}

TEST_F(BinaryTools, DownloadStateLivesInTheStoresIniWithTheSharedFallback) {
  // The store's own voice.ini decides when it exists, even without a state, and binary.ini is used
  // only when it is absent. A missing state reads as -1.
  const struct {
    const char* what;
    const char* ownIni;     // null: no file
    const char* binaryIni;  // null: no file
    int32_t expected;
  } rows[] = {
      {"no INI at all", nullptr, nullptr, -1},
      {"binary.ini only", nullptr, "[State]\r\nvoice=3\r\n", 3},
      {"own INI without a state", "[voice.ptr]\r\nCRC=1\r\n", "[State]\r\nvoice=3\r\n", -1},
      {"own INI", "[State]\r\nvoice=2\r\n", "[State]\r\nvoice=3\r\n", 2},
      {"another store's state", "[State]\r\npicture=3\r\n", nullptr, -1},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    if (r.ownIni) WriteFileBytes(File("voice.ini"), r.ownIni);
    if (r.binaryIni) WriteFileBytes(File("binary.ini"), r.binaryIni);
    auto store = Open("voice");
    EXPECT_EQ(store->GetState(), r.expected);
    // Reading the state never creates voice.ini.
    EXPECT_EQ(Has("voice.ini"), r.ownIni != nullptr);
  }
  std::filesystem::remove(File("voice.ini"));
  WriteFileBytes(File("binary.ini"), "[State]\r\nvoice=2\r\n");
  auto store = Open("voice");
  store->SetState(3);
  EXPECT_EQ(store->GetState(), 3);
  // SetState writes only the store's own INI; binary.ini keeps its old state.
  EXPECT_EQ(ReadFileBytes(File("binary.ini")), "[State]\r\nvoice=2\r\n");
  EXPECT_NE(ReadFileBytes(File("voice.ini")).find("[State]\r\nvoice=3\r\n"), std::string::npos)
      << ReadFileBytes(File("voice.ini"));
}

// The status display sets and reads the state on the user-interface thread while a downloader
// holds the store and waits for files another process holds.
TEST_F(BinaryTools, TheDownloadStateDoesNotWaitForTheStoresHolder) {
  auto store = Open("voice");
  ASSERT_TRUE(store->Lock());
  ASSERT_TRUE(AddBlob(*store, 1, 1, 64));
  // voice.ver already exists here because it is opened without O_CREAT. The exclusive flock makes
  // the holder's index write wait.
  const int ver = open(File("voice.ver").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(ver, 0);
  ASSERT_EQ(flock(ver, LOCK_EX), 0);
  std::atomic<bool> answered{false}, timedOut{false};
  std::thread holder([&] { store->UnLock(); });  // its index write waits for the file lock
  // Gives the holder thread time to reach the file lock and block on it.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  // Waits up to 200 × 100 ms = 20 s for the state calls, then releases the flock either way, so
  // the holder finishes and the test cannot hang.
  std::thread watchdog([&] {
    for (int i = 0; i < 200 && !answered; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    timedOut = !answered;
    flock(ver, LOCK_UN);
  });
  // Both calls must return while the holder is still blocked on the file lock.
  store->SetState(2);
  const int32_t state = store->GetState();
  answered = true;
  holder.join();
  watchdog.join();
  close(ver);
  EXPECT_FALSE(timedOut) << "the state waited for the holder";
  EXPECT_EQ(state, 2);
  EXPECT_EQ(CountOf(*Open("voice")), 1) << "the held write still went through";
}

TEST_F(BinaryTools, OneObjectServesItsWriterThreadAndReadersAtOnce) {
  auto store = Open("voice");
  std::atomic<bool> done{false};
  std::thread writer([&] {
    EXPECT_TRUE(store->Lock());
    for (int round = 0; round < 4; ++round) {
      // From round 1 on, each round leaves 150 dead blobs next to 150 live ones, so every
      // Defragment after the first has work to do.
      for (int k = 0; k < 150; ++k) EXPECT_TRUE(AddBlob(*store, k, round * 1000 + k, 64));
      store->Defragment(nullptr);
    }
    store->UnLock();
    done = true;
  });
  auto pass = [&] {
    int found = 0;
    for (int k = 0; k < 150; ++k) {
      char* data = nullptr;
      int32_t length = 0;
      // A miss is allowed while the writer is in the middle of a round; anything found must be
      // whole and under its own key.
      if (!store->Search(k, data, length)) continue;
      int64_t key = -1;
      int32_t time = -1;
      EXPECT_TRUE(BlobIsWhole(data, length, &key, &time));
      EXPECT_EQ(key, k);
      delete[] data;
      ++found;
    }
    return found;
  };
  while (!done) pass();
  writer.join();
  // Once the writer has let go, every key is found.
  EXPECT_EQ(pass(), 150);
  EXPECT_TRUE(Reports().empty());
  EXPECT_EQ(CountOf(*store), 150);
}

}  // namespace
