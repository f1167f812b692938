// TLessonTools: the bytes of a lesson file and lesson.ini, the older layout, damage and version
// checks, the item cap, listing order, backup and restore, the item index, and writes that never
// leave a half-written file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>

#include "StoreBytes.h"
#include "client/lessons/store/LessonTools.h"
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
using testsupport::FolderFileBytes;
using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;

class LessonTools : public storebytes::StoreFolderTest<TLessonTools> {
 protected:
  LessonTools() : StoreFolderTest("LESSON") {}
  static std::string FileName(int64_t id) { return std::to_string(id) + ".les"; }
  // Every file of the folder with its bytes.
  std::map<std::string, std::string> Snapshot() { return FolderFileBytes(folder()); }
  static ino_t Inode(const fs::path& p) {
    struct stat st {};
    stat(p.c_str(), &st);
    return st.st_ino;
  }
  bool Create(TLessonTools& store, int64_t id, int32_t sortNumber, const char* name = "L",
              const char* book = "") {
    return store.CreateLesson(sortNumber, W(name), id, -1, 0, u"", 0, W(book), u"", u"", u"");
  }
  static std::vector<int64_t> Ids(const std::vector<TLesson>& lessons) {
    std::vector<int64_t> ids;
    for (const TLesson& l : lessons) ids.push_back(l.Id);
    return ids;
  }
  // A lesson file of a given layout, placed with its true checksum in lesson.ini.
  void PlaceLesson(int64_t id, const std::string& bytes) {
    WriteFileBytes(folder() / FileName(id), bytes);
    auto ini = ReadFileBytes(folder() / "lesson.ini");
    ini += CrcIni({{FileName(id), Checksum(bytes)}});
    WriteFileBytes(folder() / "lesson.ini", ini);
  }
  static std::string LessonBytes(uint32_t version, int64_t id, bool withSortNumber, int32_t sortNumber,
                                 const std::vector<int64_t>& items) {
    Bytes b;
    b.I32(static_cast<int32_t>(version)).I64(id).I64(-1);
    if (withSortNumber) b.I32(sortNumber);
    b.Wide("Régi").I32(0).Wide("").I32(1).Wide("Könyv").Wide("").Wide("").Wide("");
    for (int64_t item : items) b.I64(item);
    return b;
  }

};

TEST_F(LessonTools, WritesTheLessonLayoutByteForByte) {
  auto store = NewStore();
  const int64_t id = kUser7 + 5;
  ASSERT_TRUE(store->CreateLesson(3, W("Első lecke"), id, -1, 1, W("titok"), 1, W("Könyv"), W("Iskola"),
                                  W("Tanfolyam"), W("Tanár")));
  Bytes header;
  header.I32(static_cast<int32_t>(kOwnVersion)).I64(id).I64(-1).I32(3).Wide("Első lecke").I32(1).Wide("titok");
  header.I32(1).Wide("Könyv").Wide("Iskola").Wide("Tanfolyam").Wide("Tanár");
  EXPECT_EQ(store->LessonFileName(id), Folder() + u"30064771077.les");
  EXPECT_EQ(ReadFileBytes(folder() / "30064771077.les"), header.str());

  // Ids already held, or repeated within one call, are added once.
  ASSERT_TRUE(store->AddItems(std::vector<int64_t>{kUser7 + 10, kUser7 + 11, kUser7 + 10}, id));
  ASSERT_TRUE(store->AddItems(std::vector<int64_t>{kUser7 + 11, -3}, id));
  const std::string file = Bytes(header).I64(kUser7 + 10).I64(kUser7 + 11).I64(-3);
  EXPECT_EQ(ReadFileBytes(folder() / "30064771077.les"), file);
  EXPECT_EQ(ReadFileBytes(folder() / "lesson.ini"), CrcIni({{"30064771077.les", Checksum(file)}}));
  EXPECT_EQ(Snapshot().size(), 2u);  // nothing left beside them
  EXPECT_TRUE(reports.empty());

  TLesson read;
  std::vector<int64_t> items;
  ASSERT_TRUE(store->ReadLesson(store->LessonFileName(id), &read, &items, TLessonTools::kMaxItems));
  EXPECT_EQ(read.Name, W("Első lecke"));
  EXPECT_EQ(read.Password, u"titok");
  EXPECT_EQ(read.TrainingTeacher, W("Tanár"));
  EXPECT_EQ(items, (std::vector<int64_t>{kUser7 + 10, kUser7 + 11, -3}));
  ASSERT_TRUE(store->ReadItems(items, id, 2));
  EXPECT_EQ(items, (std::vector<int64_t>{kUser7 + 10, kUser7 + 11}));
}

TEST_F(LessonTools, ReadsTheOlderLayoutAndIgnoresATrailingPartialId) {
  PlaceLesson(1, LessonBytes(PackProgramVersion(1, 3, 3, 2), 1, false, 0, {11, 12}));
  PlaceLesson(2, LessonBytes(PackProgramVersion(1, 3, 3, 3), 2, true, -4, {21}));
  PlaceLesson(3, LessonBytes(kOwnVersion, 3, true, 9, {31, 32}) + std::string("\x01\x02\x03\x04\x05", 5));
  auto store = NewStore();
  std::vector<TLesson> lessons;
  ASSERT_TRUE(store->ListLessons(lessons, TLessonTools::kMaxLessons));
  ASSERT_EQ(Ids(lessons), (std::vector<int64_t>{2, 1, 3}));  // sort numbers -4, 0 (none stored), 9
  EXPECT_EQ(lessons[1].SortNumber, 0);
  EXPECT_EQ(lessons[1].Name, W("Régi"));
  EXPECT_EQ(lessons[1].Selected, 1);
  EXPECT_EQ(lessons[1].TrainingBook, W("Könyv"));
  std::vector<int64_t> items;
  ASSERT_TRUE(store->ReadItems(items, 1, TLessonTools::kMaxItems));
  EXPECT_EQ(items, (std::vector<int64_t>{11, 12}));
  ASSERT_TRUE(store->ReadItems(items, 3, TLessonTools::kMaxItems));
  EXPECT_EQ(items, (std::vector<int64_t>{31, 32}));
  EXPECT_TRUE(store->VerifyAll());

  // A change writes the newest layout.
  ASSERT_TRUE(store->SetSortNumber(7, 1));
  EXPECT_EQ(ReadFileBytes(folder() / "1.les"), LessonBytes(kOwnVersion, 1, true, 7, {11, 12}));
  EXPECT_TRUE(reports.empty());
}

TEST_F(LessonTools, FlippedByteMakesTheLessonUnreadableButNotTheOthers) {
  {
    auto store = NewStore();
    ASSERT_TRUE(Create(*store, 1, 1));
    ASSERT_TRUE(store->AddItems(std::vector<int64_t>{5, 6}, 1));
    ASSERT_TRUE(Create(*store, 2, 2));
  }
  const std::string good = ReadFileBytes(folder() / "1.les");
  for (size_t i = 0; i < good.size(); ++i) {
    SCOPED_TRACE("byte " + std::to_string(i));
    std::string bad = good;
    bad[i] = static_cast<char>(bad[i] ^ 0x01);
    WriteFileBytes(folder() / "1.les", bad);
    reports.clear();
    auto store = NewStore();
    std::vector<int64_t> items;
    EXPECT_FALSE(store->ReadItems(items, 1, TLessonTools::kMaxItems));
    EXPECT_FALSE(store->AddItems(std::vector<int64_t>{7}, 1));
    EXPECT_EQ(reports, (std::vector<AnsiString>{"ERR#TOOLSLESSON_BADCRC", "ERR#TOOLSLESSON_BADCRC"}));
    EXPECT_EQ(ReadFileBytes(folder() / "1.les"), bad);  // not changed

    // Listed without it, and named once however often the lessons are listed.
    reports.clear();
    std::vector<TLesson> lessons;
    EXPECT_TRUE(store->ListLessons(lessons, TLessonTools::kMaxLessons));
    EXPECT_EQ(Ids(lessons), std::vector<int64_t>{2});
    EXPECT_TRUE(store->ListLessons(lessons, TLessonTools::kMaxLessons));
    EXPECT_EQ(Ids(lessons), std::vector<int64_t>{2});
    EXPECT_EQ(reports, std::vector<AnsiString>{"ERR#TOOLSLESSON_BADCRC"});
    EXPECT_EQ(store->CountLessons(), 1);
    EXPECT_FALSE(store->IsItemInLessons(5));
    EXPECT_EQ(reports.size(), 1u);
    EXPECT_FALSE(store->VerifyAll());
  }
  WriteFileBytes(folder() / "1.les", good);

  const std::string ini = ReadFileBytes(folder() / "lesson.ini");
  for (size_t i = 0; i < ini.size(); ++i) {
    if (static_cast<unsigned char>(ini[i]) <= ' ') continue;  // a line break that still ends its line
    // Only the bytes of the first lesson's section and entry.
    if (i >= ini.find("[2.les]")) break;
    SCOPED_TRACE("lesson.ini byte " + std::to_string(i));
    std::string bad = ini;
    bad[i] = static_cast<char>(bad[i] ^ 0x01);
    WriteFileBytes(folder() / "lesson.ini", bad);
    reports.clear();
    auto store = NewStore();
    std::vector<int64_t> items;
    EXPECT_FALSE(store->ReadItems(items, 1, TLessonTools::kMaxItems));
    EXPECT_EQ(reports, std::vector<AnsiString>{"ERR#TOOLSLESSON_BADCRC"});
  }
}

TEST_F(LessonTools, RefusesANewerVersionAndAMissingChecksum) {
  PlaceLesson(1, LessonBytes(kOwnVersion + 1, 1, true, 0, {5}));
  WriteFileBytes(folder() / "2.les", LessonBytes(kOwnVersion, 2, true, 0, {6}));  // no entry in lesson.ini
  PlaceLesson(3, LessonBytes(kOwnVersion, 3, true, 0, {7}));
  auto store = NewStore();
  std::vector<int64_t> items;
  EXPECT_FALSE(store->ReadItems(items, 1, TLessonTools::kMaxItems));
  EXPECT_FALSE(store->ReadItems(items, 2, TLessonTools::kMaxItems));
  EXPECT_EQ(reports, (std::vector<AnsiString>{"ERR#TOOLSLESSON_OLDEXE", "ERR#TOOLSLESSON_BADCRC"}));
  reports.clear();
  std::vector<TLesson> lessons;
  EXPECT_TRUE(store->ListLessons(lessons, TLessonTools::kMaxLessons));
  EXPECT_EQ(Ids(lessons), std::vector<int64_t>{3});
  EXPECT_EQ(reports, (std::vector<AnsiString>{"ERR#TOOLSLESSON_OLDEXE", "ERR#TOOLSLESSON_BADCRC"}));
  EXPECT_FALSE(store->VerifyAll());

  // A header cut short, its checksum right: named by the read primitives.
  fs::remove(folder() / "lesson.ini");
  fs::remove(folder() / "1.les");
  fs::remove(folder() / "2.les");
  PlaceLesson(3, LessonBytes(kOwnVersion, 3, true, 0, {7}));
  PlaceLesson(4, LessonBytes(kOwnVersion, 4, true, 0, {}).substr(0, 30));
  reports.clear();
  EXPECT_FALSE(store->ReadItems(items, 4, TLessonTools::kMaxItems));
  EXPECT_EQ(reports, std::vector<AnsiString>{"ERR#TOOLSIO_READ"});
  reports.clear();
  EXPECT_TRUE(store->ListLessons(lessons, TLessonTools::kMaxLessons));
  EXPECT_EQ(Ids(lessons), std::vector<int64_t>{3});
  EXPECT_EQ(reports, std::vector<AnsiString>{"ERR#TOOLSIO_READ"});
}

TEST_F(LessonTools, ALessonHoldsAtMost4000Items) {
  auto store = NewStore();
  ASSERT_TRUE(Create(*store, 1, 0));
  ASSERT_TRUE(Create(*store, 2, 0));
  std::vector<int64_t> ids(4000);
  for (int i = 0; i < 4000; ++i) ids[static_cast<size_t>(i)] = 1000 + i;
  ASSERT_TRUE(store->AddItems(ids, 1));
  ASSERT_TRUE(store->AddItems(std::span(ids).first(3999), 2));
  const auto before = Snapshot();
  const ino_t inode1 = Inode(folder() / "1.les"), inode2 = Inode(folder() / "2.les");

  const struct {
    const char* what;
    int64_t lesson;
    std::vector<int64_t> add;
    bool result;
  } cases[] = {
      {"a new id to a full lesson", 1, {1}, false},
      {"held ids only", 1, {1000, 4999}, true},
      {"two new ids where one fits", 2, {1, 2}, false},
      {"ids held, one repeated", 2, {1000, 1000, 1001}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    reports.clear();
    EXPECT_EQ(store->AddItems(c.add, c.lesson), c.result);
    EXPECT_EQ(reports, c.result ? std::vector<AnsiString>{} : std::vector<AnsiString>{"ERR#TOOLSLESSON_ITEMNUMBER"});
    EXPECT_EQ(Snapshot(), before);
  }
  EXPECT_EQ(Inode(folder() / "1.les"), inode1);  // nothing was written at all
  EXPECT_EQ(Inode(folder() / "2.les"), inode2);
  ASSERT_TRUE(store->AddItems(std::vector<int64_t>{1}, 2));
  std::vector<int64_t> items;
  ASSERT_TRUE(store->ReadItems(items, 2, TLessonTools::kMaxItems));
  EXPECT_EQ(items.size(), 4000u);
  EXPECT_EQ(items.back(), 1);
}

TEST_F(LessonTools, ListsBySortNumberThenFileName) {
  auto store = NewStore();
  // Name order: 1, 10, 2, 3.
  ASSERT_TRUE(Create(*store, 3, 2, "c", "B"));
  ASSERT_TRUE(Create(*store, 2, 5, "b", "A"));
  ASSERT_TRUE(Create(*store, 10, 2, "j", "A"));
  ASSERT_TRUE(Create(*store, 1, 5, "a", ""));
  WriteFileBytes(folder() / "notes.txt", "x");
  fs::create_directory(folder() / "7.les");  // not a lesson file
  std::vector<TLesson> lessons;
  ASSERT_TRUE(store->ListLessons(lessons, TLessonTools::kMaxLessons));
  EXPECT_EQ(Ids(lessons), (std::vector<int64_t>{10, 3, 1, 2}));
  ASSERT_TRUE(store->ListLessons(lessons, 3));  // the first three by name: 1, 10, 2
  EXPECT_EQ(Ids(lessons), (std::vector<int64_t>{10, 1, 2}));
  EXPECT_EQ(store->CountLessons(), 4);

  TLesson found;
  ASSERT_TRUE(store->FindLesson(found, 2));
  EXPECT_EQ(found.Name, u"b");
  EXPECT_FALSE(store->FindLesson(found, 99));

  vcl::TWideStringList books;
  books.Add(u"left over");
  store->ListBooks(books);
  ASSERT_EQ(books.Count(), 3);  // in list order, each once
  EXPECT_EQ(books[0], u"A");
  EXPECT_EQ(books[1], u"B");
  EXPECT_EQ(books[2], u"");
  EXPECT_TRUE(reports.empty());
}

TEST_F(LessonTools, SingleLessonChanges) {
  auto store = NewStore();
  ASSERT_TRUE(Create(*store, 1, 0, "Név", "Könyv"));
  ASSERT_TRUE(store->AddItems(std::vector<int64_t>{4, 5, 4000000000LL}, 1));
  EXPECT_FALSE(Create(*store, 1, 0));
  EXPECT_EQ(reports, std::vector<AnsiString>{"ERR#TOOLSLESSON_EXISTS"});

  // Unchanged values write nothing.
  const auto before = Snapshot();
  const ino_t inode = Inode(folder() / "1.les");
  EXPECT_TRUE(store->SetSelected(0, 1));
  EXPECT_TRUE(store->SetSortNumber(0, 1));
  EXPECT_TRUE(store->SetProperties(W("Név"), W("Könyv"), 1, 0, u""));
  EXPECT_TRUE(store->RemoveItem(1, 77));
  EXPECT_TRUE(store->AddItemBeside(1, 77, 78));
  EXPECT_EQ(Snapshot(), before);
  EXPECT_EQ(Inode(folder() / "1.les"), inode);

  EXPECT_TRUE(store->SetSelected(1, 1));
  EXPECT_TRUE(store->SetProperties(u"Új", u"Más", 1, 2, u"jelszó"));
  TLesson l;
  ASSERT_TRUE(store->FindLesson(l, 1));
  EXPECT_EQ(l.Selected, 1);
  EXPECT_EQ(l.Name, u"Új");
  EXPECT_EQ(l.TrainingBook, u"Más");
  EXPECT_EQ(l.Sharing, 2);
  EXPECT_EQ(l.Password, u"jelszó");
  std::vector<int64_t> items;
  ASSERT_TRUE(store->ReadItems(items, 1, TLessonTools::kMaxItems));
  EXPECT_EQ(items, (std::vector<int64_t>{4, 5, 4000000000LL}));  // the items stay

  ASSERT_TRUE(store->ClearItems(1));
  ASSERT_TRUE(store->ReadItems(items, 1, TLessonTools::kMaxItems));
  EXPECT_TRUE(items.empty());

  // A missing lesson: named, except by the selection and sort-number setters.
  reports.clear();
  EXPECT_FALSE(store->SetSelected(1, 9));
  EXPECT_FALSE(store->SetSortNumber(1, 9));
  EXPECT_TRUE(reports.empty());
  EXPECT_FALSE(store->SetProperties(u"x", u"", 9, 0, u""));
  EXPECT_FALSE(store->ReadItems(items, 9, 10));
  EXPECT_FALSE(store->AddItems(std::vector<int64_t>{1}, 9));
  EXPECT_FALSE(store->ClearItems(9));
  EXPECT_FALSE(store->DeleteLesson(9));
  EXPECT_EQ(reports, std::vector<AnsiString>(5, "ERR#TOOLSLESSON_NOTEXISTS"));

  // Deleting keeps the lesson's checksum entry.
  EXPECT_TRUE(store->DeleteLesson(1));
  EXPECT_FALSE(fs::exists(folder() / "1.les"));
  EXPECT_NE(ReadFileBytes(folder() / "lesson.ini").find("[1.les]"), std::string::npos);
}

TEST_F(LessonTools, FailedWriteKeepsTheOldFile) {
  auto store = NewStore();
  ASSERT_TRUE(Create(*store, 1, 0, "Régi"));
  ASSERT_TRUE(store->AddItems(std::vector<int64_t>{1, 2}, 1));
  const auto before = Snapshot();
  // A name no reader could read back fails the write in the middle.
  EXPECT_FALSE(store->SetProperties(WideString(16001, u'n'), u"", 1, 0, u""));
  EXPECT_EQ(reports, std::vector<AnsiString>{"ERR#TOOLSIO_WRITE"});
  EXPECT_EQ(Snapshot(), before);  // the old file, its checksum, and no temporary file
  std::vector<int64_t> items;
  EXPECT_TRUE(store->ReadItems(items, 1, 10));
}

// The synchronisation's batch: the same files and checksums as one change at a time.
TEST_F(LessonTools, ABatchWritesWhatSingleChangesWrite) {
  auto store = NewStore();
  const fs::path other = tmp_.path() / "single";
  fs::create_directories(other);
  TLessonTools single(vcl::Utf8ToWide(other.string() + "/"), storebytes::kOwnVersion, nullptr);
  std::vector<TLesson> lessons(3);
  for (int i = 0; i < 3; ++i) {
    TLesson& l = lessons[static_cast<size_t>(i)];
    l.Id = kUser7 + 20 + i;
    l.ParentId = i == 2 ? kUser7 + 20 : 0;
    l.SortNumber = 3 - i;
    l.Name = W(("Lecke " + std::to_string(i)).c_str());
    l.Selected = i % 2;
    l.TrainingBook = W("Könyv");
    ASSERT_TRUE(single.CreateLesson(l.SortNumber, l.Name, l.Id, l.ParentId, l.Sharing, l.Password, l.Selected,
                                    l.TrainingBook, l.TrainingSchool, l.TrainingCourse, l.TrainingTeacher));
  }
  ASSERT_TRUE(store->CreateLessons(lessons));
  // A lesson named twice takes both lists; a lesson without new words keeps its file.
  const std::vector<std::pair<int64_t, std::vector<int64_t>>> additions = {
      {kUser7 + 20, {5, 6, 5}}, {kUser7 + 22, {7}}, {kUser7 + 20, {6, 8}}};
  for (const auto& [id, items] : additions) ASSERT_TRUE(single.AddItems(items, id));
  const ino_t untouched = Inode(folder() / FileName(kUser7 + 21));
  ASSERT_TRUE(store->AddItemsToLessons(additions));
  EXPECT_TRUE(reports.empty());

  EXPECT_EQ(Snapshot(), FolderFileBytes(other));
  EXPECT_EQ(Inode(folder() / FileName(kUser7 + 21)), untouched);
  EXPECT_TRUE(store->VerifyAll());
  std::vector<TLesson> holding;
  ASSERT_TRUE(store->FindLessonsWithItem(holding, 8, 10));
  EXPECT_EQ(Ids(holding), std::vector<int64_t>{kUser7 + 20});  // the index sees the batch
}

// A batch is whole or refused: nothing of it is written when one lesson cannot take its part.
TEST_F(LessonTools, ARefusedBatchWritesNothing) {
  auto store = NewStore();
  ASSERT_TRUE(Create(*store, 1, 0));
  ASSERT_TRUE(Create(*store, 2, 0));
  std::vector<int64_t> full(TLessonTools::kMaxItems);
  for (size_t i = 0; i < full.size(); ++i) full[i] = 1000 + static_cast<int64_t>(i);
  ASSERT_TRUE(store->AddItems(full, 2));
  const auto before = Snapshot();
  TLesson fresh, unwritable;
  fresh.Id = 3;
  unwritable.Id = 4;
  unwritable.Name = WideString(16001, u'n');  // no reader could read it back: fails in the middle
  TLesson existing;
  existing.Id = 1;
  using Additions = std::vector<std::pair<int64_t, std::vector<int64_t>>>;
  const struct {
    const char* what;
    std::function<bool(TLessonTools&)> batch;
    const char* key;
  } cases[] = {
      {"a lesson that exists", [&](TLessonTools& s) { return s.CreateLessons(std::vector<TLesson>{fresh, existing}); },
       "ERR#TOOLSLESSON_EXISTS"},
      {"a lesson that cannot be written",
       [&](TLessonTools& s) { return s.CreateLessons(std::vector<TLesson>{fresh, unwritable}); }, "ERR#TOOLSIO_WRITE"},
      {"words for a missing lesson", [](TLessonTools& s) { return s.AddItemsToLessons(Additions{{1, {5}}, {9, {6}}}); },
       "ERR#TOOLSLESSON_NOTEXISTS"},
      {"a word beyond a full lesson",
       [](TLessonTools& s) { return s.AddItemsToLessons(Additions{{1, {5}}, {2, {1000, 7}}}); },
       "ERR#TOOLSLESSON_ITEMNUMBER"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    reports.clear();
    EXPECT_FALSE(c.batch(*store));
    EXPECT_EQ(reports, std::vector<AnsiString>{c.key});
    EXPECT_EQ(Snapshot(), before);  // no lesson, no checksum, no temporary file
  }
}

// The synchronisation's two lesson steps as one write: staged lessons reach the folder only with
// their words, as the files and checksums that creating them and then adding the words leave.
TEST_F(LessonTools, StagedLessonsAreWrittenOnceWithTheirWords) {
  auto store = NewStore();
  const fs::path other = tmp_.path() / "twice";
  fs::create_directories(other);
  TLessonTools twice(vcl::Utf8ToWide(other.string() + "/"), storebytes::kOwnVersion, nullptr);
  std::vector<TLesson> lessons(4);
  for (int i = 0; i < 4; ++i) {
    TLesson& l = lessons[static_cast<size_t>(i)];
    l.Id = kUser7 + 30 + i;
    l.SortNumber = 4 - i;
    l.Name = W(("Lecke " + std::to_string(i)).c_str());
    l.TrainingTeacher = W("Tanár");
  }
  ASSERT_TRUE(Create(*store, 0, 0));  // a lesson already in the folder takes words too
  const std::vector<std::pair<int64_t, std::vector<int64_t>>> additions = {
      {kUser7 + 30, {5, 6, 5}}, {kUser7 + 32, {7}}, {kUser7 + 30, {6, 8}}, {0, {9}}};
  ASSERT_TRUE(Create(twice, 0, 0));
  ASSERT_TRUE(twice.CreateLessons(lessons));
  ASSERT_TRUE(twice.AddItemsToLessons(additions));

  ASSERT_TRUE(store->StageLessons(std::span(lessons).first(3)));
  ASSERT_TRUE(store->StageLessons(std::span(lessons).subspan(3)));
  EXPECT_EQ(store->CountLessons(), 1);  // the folder holds only what was there
  ASSERT_TRUE(store->AddItemsToLessons(additions));
  EXPECT_TRUE(reports.empty());
  EXPECT_EQ(Snapshot(), FolderFileBytes(other));  // lesson 33 has no words and is written all the same
  EXPECT_TRUE(store->VerifyAll());
  // Written once: nothing stays staged for the next batch.
  const auto after = Snapshot();
  ASSERT_TRUE(store->AddItemsToLessons({}));
  EXPECT_EQ(Snapshot(), after);
}

// Staging refuses what one CreateLesson after another would refuse, and a refused or failed
// batch leaves the folder as it was and nothing staged.
TEST_F(LessonTools, ARefusedOrFailedStagedBatchWritesNothing) {
  auto store = NewStore();
  ASSERT_TRUE(Create(*store, 1, 0));
  ASSERT_TRUE(store->AddItems(std::vector<int64_t>{11, 12}, 1));
  const auto before = Snapshot();
  auto lesson = [](int64_t id) {
    TLesson l;
    l.Id = id;
    l.Name = W("Új");
    return l;
  };
  auto ids = [](int64_t first, int count) {
    std::vector<int64_t> v;
    for (int i = 0; i < count; ++i) v.push_back(first + i);
    return v;
  };
  using Additions = std::vector<std::pair<int64_t, std::vector<int64_t>>>;
  const struct {
    const char* what;
    std::vector<std::vector<TLesson>> stages;  // the last one is refused when stageRefused
    bool stageRefused;
    Additions additions;
    const char* key;
    std::optional<rlim_t> cap;
  } cases[] = {
      {"a lesson that exists", {{lesson(2), lesson(1)}}, true, {}, "ERR#TOOLSLESSON_EXISTS", {}},
      {"a lesson named twice at once", {{lesson(2), lesson(3), lesson(2)}}, true, {}, "ERR#TOOLSLESSON_EXISTS", {}},
      {"a lesson staged again", {{lesson(2)}, {lesson(2)}}, true, {}, "ERR#TOOLSLESSON_EXISTS", {}},
      {"words for a lesson neither staged nor kept", {{lesson(2), lesson(3)}}, false, {{2, {5}}, {9, {6}}},
       "ERR#TOOLSLESSON_NOTEXISTS", {}},
      {"a word beyond a staged lesson's room", {{lesson(2)}}, false, {{2, ids(100, TLessonTools::kMaxItems + 1)}},
       "ERR#TOOLSLESSON_ITEMNUMBER", {}},
      // A full disk in the middle of the step: the third file is the one that cannot be written,
      // while the others are whole; or only its last bytes fail, when the files are flushed.
      {"a file that cannot be written", {{lesson(2), lesson(3), lesson(4), lesson(5)}}, false,
       {{1, {13}}, {2, {5}}, {3, ids(1000, 4000)}, {4, {6}}}, "ERR#TOOLSIO_WRITE", 4096},
      {"a file whose end cannot be flushed", {{lesson(2), lesson(3), lesson(4), lesson(5)}}, false,
       {{1, {13}}, {2, {5}}, {3, ids(1000, 600)}, {4, {6}}}, "ERR#TOOLSIO_WRITE", 4096},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    reports.clear();
    for (size_t i = 0; i < c.stages.size(); ++i) {
      const bool refused = c.stageRefused && i + 1 == c.stages.size();
      EXPECT_EQ(store->StageLessons(c.stages[i]), !refused);
    }
    if (!c.stageRefused) {
      std::optional<testsupport::FileSizeCap> cap;
      if (c.cap) cap.emplace(*c.cap);
      EXPECT_FALSE(store->AddItemsToLessons(c.additions));
    }
    EXPECT_EQ(reports, std::vector<AnsiString>{c.key});
    EXPECT_EQ(Snapshot(), before);  // no lesson, no checksum, no temporary file
    // Nothing is left staged after a failed batch, nor after the restore that follows a refused
    // step: the next batch writes nothing.
    if (c.stageRefused) store->Restore();
    reports.clear();
    EXPECT_TRUE(store->AddItemsToLessons({}));
    EXPECT_EQ(Snapshot(), before);
  }
}

// One operation's all-lesson changes in one batch: the folder the single calls leave, with the
// same files rewritten and the others kept.
TEST_F(LessonTools, ChangesInAllWriteWhatTheSingleCallsWrite) {
  using Change = TLessonTools::TItemChange;
  {
    auto store = NewStore();
    ASSERT_TRUE(Create(*store, 1, 3));
    ASSERT_TRUE(store->AddItems(std::vector<int64_t>{10, 20, 30}, 1));
    ASSERT_TRUE(Create(*store, 3, 2));
    ASSERT_TRUE(store->AddItems(std::vector<int64_t>{50, 60}, 3));
    ASSERT_TRUE(Create(*store, 4, 2));
    ASSERT_TRUE(store->AddItems(std::vector<int64_t>{20, 70}, 4));
  }
  // Files of the older layout, one holding an id twice: a rewrite gives them this program's layout.
  PlaceLesson(2, LessonBytes(PackProgramVersion(1, 3, 3, 2), 2, false, 0, {10, 40, 10}));
  PlaceLesson(5, LessonBytes(PackProgramVersion(1, 3, 3, 2), 5, false, 0, {80}));
  const fs::path fixture = tmp_.path() / "fixture";
  fs::copy(folder(), fixture);

  const struct {
    const char* what;
    std::vector<Change> changes;
  } cases[] = {
      {"a corrected word",
       {Change::Beside(10, 101), Change::Beside(10, 102), Change::Beside(10, 103), Change::Removal(10),
        Change::Removal(20)}},
      {"a chain, a change undone and an id beside itself",
       {Change::Beside(10, 20), Change::Beside(20, 90), Change::Removal(90), Change::Beside(80, 81),
        Change::Removal(81), Change::Beside(30, 30)}},
      {"ids no lesson holds", {Change::Beside(999, 1), Change::Removal(998)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path one = tmp_.path() / "one", batch = tmp_.path() / "batch";
    for (const fs::path& dir : {one, batch}) {
      fs::remove_all(dir);
      fs::copy(fixture, dir);
    }
    // Every file starts with an old time stamp, so that a rewritten one (a new file) is told by
    // its time: an inode number can be handed out again once the old file is gone.
    const auto stamp = fs::file_time_type::clock::now() - std::chrono::hours(24 * 365);
    for (const fs::path& dir : {one, batch})
      for (const auto& e : fs::directory_iterator(dir)) fs::last_write_time(e.path(), stamp);
    reports.clear();
    TLessonTools single(vcl::Utf8ToWide(one.string() + "/"), kOwnVersion,
                        [this](const AnsiString& key) { reports.push_back(key); });
    TLessonTools batched(vcl::Utf8ToWide(batch.string() + "/"), kOwnVersion,
                         [this](const AnsiString& key) { reports.push_back(key); });
    for (const Change& change : c.changes)
      ASSERT_TRUE(change.What == Change::Kind::Remove ? single.RemoveItemFromAll(change.Id)
                                                      : single.AddItemBesideInAll(change.Id, change.NewId));
    ASSERT_TRUE(batched.ChangeItemsInAll(c.changes));
    EXPECT_TRUE(reports.empty());
    EXPECT_EQ(FolderFileBytes(batch), FolderFileBytes(one));
    // The same files rewritten (a new file), the others left as they were.
    auto rewritten = [&](const fs::path& dir) {
      std::set<std::string> names;
      for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename() != "lesson.ini" && fs::last_write_time(e.path()) != stamp)
          names.insert(e.path().filename().string());
      return names;
    };
    EXPECT_EQ(rewritten(batch), rewritten(one));
    // The index sees the batch.
    for (const Change& change : c.changes)
      for (const int64_t id : {change.Id, change.NewId})
        EXPECT_EQ(batched.IsItemInLessons(id), single.IsItemInLessons(id)) << id;
  }
}

// The batch is whole or refused: nothing of it is written when one lesson cannot take its part.
TEST_F(LessonTools, RefusedChangesInAllWriteNothing) {
  using Change = TLessonTools::TItemChange;
  auto store = NewStore();
  ASSERT_TRUE(Create(*store, 1, 0));
  ASSERT_TRUE(store->AddItems(std::vector<int64_t>{1000, 11}, 1));
  ASSERT_TRUE(Create(*store, 2, 0));
  std::vector<int64_t> full(TLessonTools::kMaxItems);
  for (size_t i = 0; i < full.size(); ++i) full[i] = 1000 + static_cast<int64_t>(i);
  ASSERT_TRUE(store->AddItems(full, 2));
  const auto before = Snapshot();
  const struct {
    const char* what;
    std::vector<Change> changes;
    rlim_t cap;  // 0: none
    const char* key;
  } cases[] = {
      // Lesson 1, first in the list, would take its new id; the full lesson 2 refuses the batch.
      {"an id beside one of a full lesson", {Change::Removal(11), Change::Beside(1000, 7)}, 0,
       "ERR#TOOLSLESSON_ITEMNUMBER"},
      // Lesson 1 fits under the cap, lesson 2 (32 KB) does not.
      {"a lesson that cannot be written whole", {Change::Removal(1000)}, 4096, "ERR#TOOLSIO_WRITE"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    reports.clear();
    {
      std::optional<testsupport::FileSizeCap> cap;
      if (c.cap) cap.emplace(c.cap);
      EXPECT_FALSE(store->ChangeItemsInAll(c.changes));
    }
    EXPECT_EQ(reports, std::vector<AnsiString>{c.key});
    EXPECT_EQ(Snapshot(), before);  // no lesson, no checksum, no temporary file
  }
  std::vector<int64_t> items;
  ASSERT_TRUE(store->ReadItems(items, 1, 10));
  EXPECT_EQ(items, (std::vector<int64_t>{1000, 11}));
}

TEST_F(LessonTools, RestoreGivesBackTheFolderOfTheBackup) {
  auto store = NewStore();
  for (int64_t id : {1, 2, 3}) {
    ASSERT_TRUE(Create(*store, id, static_cast<int32_t>(10 - id), "Lecke", "Könyv"));
    ASSERT_TRUE(store->AddItems(std::vector<int64_t>{id * 10, id * 10 + 1}, id));
  }
  const auto before = Snapshot();
  ASSERT_TRUE(store->Backup());
  auto withBackup = before;
  for (const char* name : {"1.~les", "2.~les", "3.~les", "lesson.~ini", "backup.~ok"}) withBackup[name] = "";
  ASSERT_EQ(Snapshot().size(), withBackup.size());
  EXPECT_EQ(ReadFileBytes(folder() / "2.~les"), before.at("2.les"));

  ASSERT_TRUE(store->AddItems(std::vector<int64_t>{99}, 1));
  ASSERT_TRUE(store->SetSortNumber(0, 1));
  ASSERT_TRUE(store->SetProperties(u"Más", u"", 3, 1, u"x"));
  ASSERT_TRUE(store->RemoveItem(3, 30));
  ASSERT_TRUE(store->DeleteLesson(2));
  ASSERT_TRUE(store->ClearItems(1));
  EXPECT_FALSE(store->IsItemInLessons(20));

  store->Restore();
  EXPECT_EQ(Snapshot(), before);  // byte for byte, and no backup copy left
  EXPECT_TRUE(store->IsItemInLessons(20));  // the index follows
  EXPECT_TRUE(store->VerifyAll());

  // Backup then DropBackup leaves the folder as it was.
  ASSERT_TRUE(store->Backup());
  store->DropBackup();
  EXPECT_EQ(Snapshot(), before);
  EXPECT_TRUE(reports.empty());
}

TEST_F(LessonTools, RestoreRemovesTheLessonsMadeAfterTheBackup) {
  auto store = NewStore();
  ASSERT_TRUE(Create(*store, 1, 0));
  ASSERT_TRUE(store->AddItems(std::vector<int64_t>{11}, 1));

  // No backup at all: nothing happens.
  const auto before = Snapshot();
  store->Restore();
  EXPECT_EQ(Snapshot(), before);

  // A lesson made after the backup goes with the backup's restore.
  ASSERT_TRUE(store->Backup());
  ASSERT_TRUE(store->AddItems(std::vector<int64_t>{12}, 1));
  ASSERT_TRUE(Create(*store, 2, 0));
  ASSERT_TRUE(store->AddItems(std::vector<int64_t>{21}, 2));
  EXPECT_TRUE(store->IsItemInLessons(21));
  store->Restore();
  EXPECT_EQ(Snapshot(), before);
  EXPECT_FALSE(store->IsItemInLessons(21));
  EXPECT_FALSE(store->IsItemInLessons(12));

  // The synchronisation's order: backup, delete all, rebuild half, fail, restore.
  ASSERT_TRUE(store->Backup());
  store->DeleteAll();
  ASSERT_TRUE(Create(*store, 1, 0));
  ASSERT_TRUE(Create(*store, 3, 0));
  store->Restore();
  EXPECT_EQ(Snapshot(), before);
  EXPECT_TRUE(store->VerifyAll());

  // Copies without the mark of a whole backup are no backup.
  ASSERT_TRUE(store->Backup());
  fs::remove(folder() / "backup.~ok");
  ASSERT_TRUE(Create(*store, 2, 0));
  const auto unmarked = Snapshot();
  store->Restore();
  EXPECT_EQ(Snapshot(), unmarked);
  EXPECT_TRUE(reports.empty());
}

TEST_F(LessonTools, AChecksumThatCannotBeStoredFailsTheChange) {
  const struct {
    const char* what;
    std::function<bool(TLessonTools&)> change;
  } changes[] = {
      {"create", [this](TLessonTools& s) { return Create(s, 2, 0); }},
      {"add items", [](TLessonTools& s) { return s.AddItems(std::vector<int64_t>{12}, 1); }},
      {"select", [](TLessonTools& s) { return s.SetSelected(1, 1); }},
      {"create a batch", [](TLessonTools& s) {
         TLesson a, b;
         a.Id = 2;
         b.Id = 3;
         return s.CreateLessons(std::vector<TLesson>{a, b});
       }},
      {"add items in a batch", [](TLessonTools& s) {
         return s.AddItemsToLessons(std::vector<std::pair<int64_t, std::vector<int64_t>>>{{1, {12, 13}}});
       }},
      {"change items in all lessons", [](TLessonTools& s) {
         using Change = TLessonTools::TItemChange;
         return s.ChangeItemsInAll(std::vector<Change>{Change::Beside(11, 12), Change::Removal(11)});
       }},
  };
  for (const auto& c : changes) {
    SCOPED_TRACE(c.what);
    fs::remove_all(folder());
    fs::create_directories(folder());
    reports.clear();
    auto store = NewStore();
    ASSERT_TRUE(Create(*store, 1, 0));
    ASSERT_TRUE(store->AddItems(std::vector<int64_t>{11}, 1));
    // Other lessons' entries make "lesson.ini" larger than the disk allows; a lesson file is not.
    std::string padded = ReadFileBytes(folder() / "lesson.ini");
    for (int i = 100; i < 400; ++i) padded += "[" + std::to_string(i) + ".les]\r\nCRC=0\r\n";
    WriteFileBytes(folder() / "lesson.ini", padded);
    const auto before = Snapshot();
    ASSERT_TRUE(store->Backup());
    {
      testsupport::FileSizeCap cap(4096);
      EXPECT_FALSE(c.change(*store));
    }
    EXPECT_EQ(reports, std::vector<AnsiString>{"ERR#TOOLSIO_WRITE"});
    // The caller's restore then gives back the lessons as they were.
    store->Restore();
    EXPECT_EQ(Snapshot(), before);
    EXPECT_TRUE(store->VerifyAll());
  }
}

TEST_F(LessonTools, BackupThatCannotCopyEveryFileFailsAndLeavesNoBackup) {
  auto store = NewStore();
  ASSERT_TRUE(Create(*store, 1, 0));
  ASSERT_TRUE(Create(*store, 2, 0));
  fs::create_directory(folder() / "2.~les");  // the copy of lesson 2 cannot be made
  EXPECT_FALSE(store->Backup());
  EXPECT_EQ(reports, std::vector<AnsiString>{"ERR#TOOLSLESSON_CREATEFILE"});
  EXPECT_FALSE(fs::exists(folder() / "1.~les"));
  EXPECT_FALSE(fs::exists(folder() / "lesson.~ini"));
  // A restore after it changes nothing.
  const auto before = Snapshot();
  store->Restore();
  EXPECT_EQ(Snapshot(), before);
  EXPECT_EQ(store->CountLessons(), 2);
}

TEST_F(LessonTools, DeleteAllRemovesLessonsAndIniFilesOnly) {
  auto store = NewStore();
  ASSERT_TRUE(Create(*store, 1, 0));
  ASSERT_TRUE(store->AddItems(std::vector<int64_t>{5}, 1));
  EXPECT_TRUE(store->IsItemInLessons(5));
  WriteFileBytes(folder() / "other.ini", "[x]\r\n");
  WriteFileBytes(folder() / "keep.txt", "x");
  store->DeleteAll();
  EXPECT_EQ(Snapshot(), (std::map<std::string, std::string>{{"keep.txt", "x"}}));
  EXPECT_FALSE(store->IsItemInLessons(5));
  EXPECT_EQ(store->CountLessons(), 0);
}

TEST_F(LessonTools, EmptyFolder) {
  auto store = NewStore();
  std::vector<TLesson> lessons(3);
  EXPECT_TRUE(store->ListLessons(lessons, TLessonTools::kMaxLessons));
  EXPECT_TRUE(lessons.empty());
  EXPECT_TRUE(store->VerifyAll());
  EXPECT_FALSE(store->IsItemInLessons(1));
  EXPECT_EQ(store->CountLessons(), 0);
  // A first synchronisation that fails half-way leaves the folder empty again.
  EXPECT_TRUE(store->Backup());
  ASSERT_TRUE(Create(*store, 1, 0));
  store->Restore();
  EXPECT_TRUE(Snapshot().empty());
  EXPECT_EQ(store->CountLessons(), 0);
  EXPECT_TRUE(reports.empty());
}

TEST_F(LessonTools, ItemIndexFindsTheLessonsOfATranslation) {
  auto store = NewStore();
  ASSERT_TRUE(Create(*store, 1, 2));
  ASSERT_TRUE(Create(*store, 2, 1));
  ASSERT_TRUE(Create(*store, 3, 3));
  ASSERT_TRUE(store->AddItems(std::vector<int64_t>{50, 10, -7}, 1));
  ASSERT_TRUE(store->AddItems(std::vector<int64_t>{10, 60}, 2));
  ASSERT_TRUE(store->AddItems(std::vector<int64_t>{70}, 3));
  std::vector<TLesson> found;
  EXPECT_TRUE(store->FindLessonsWithItem(found, 10, TLessonTools::kMaxLessons));
  EXPECT_EQ(Ids(found), (std::vector<int64_t>{2, 1}));  // in list order
  EXPECT_TRUE(store->FindLessonsWithItem(found, 10, 1));
  EXPECT_EQ(Ids(found), std::vector<int64_t>{2});
  EXPECT_TRUE(store->FindLessonsWithItem(found, 11, TLessonTools::kMaxLessons));
  EXPECT_TRUE(found.empty());
  EXPECT_TRUE(store->IsItemInLessons(-7));
  EXPECT_FALSE(store->IsItemInLessons(80));

  // The index follows every change.
  ASSERT_TRUE(store->AddItemBesideInAll(10, 80));
  EXPECT_TRUE(store->FindLessonsWithItem(found, 80, TLessonTools::kMaxLessons));
  EXPECT_EQ(Ids(found), (std::vector<int64_t>{2, 1}));
  std::vector<int64_t> items;
  ASSERT_TRUE(store->ReadItems(items, 1, TLessonTools::kMaxItems));
  EXPECT_EQ(items, (std::vector<int64_t>{50, 10, -7, 80}));
  ASSERT_TRUE(store->RemoveItemFromAll(10));
  EXPECT_FALSE(store->IsItemInLessons(10));
  ASSERT_TRUE(store->ReadItems(items, 1, TLessonTools::kMaxItems));
  EXPECT_EQ(items, (std::vector<int64_t>{50, -7, 80}));
  ASSERT_TRUE(store->DeleteLesson(3));
  EXPECT_FALSE(store->IsItemInLessons(70));
  EXPECT_TRUE(reports.empty());
}

}  // namespace
