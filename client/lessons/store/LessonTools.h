#pragma once
// TLessonTools: the learner's lessons of one training, one "<id>.les" file per lesson in the
// lesson folder, each file's content checksum in "lesson.ini" beside them, and an index of every
// lesson's items (translation ids) for finding the lessons that hold a translation.
//
// Used on the user-interface thread only. Every file is written whole under a temporary name and
// renamed over the old one. A change that spans several files is bracketed by Backup (copies
// "*.les" to "*.~les" and "*.ini" to "*.~ini", then the mark "backup.~ok" of a whole backup),
// then DropBackup or Restore. A lesson written whose checksum did not reach "lesson.ini" is a
// failed write ("ERR#TOOLSIO_WRITE"): the caller restores.
#include <cstdint>
#include <cstdio>
#include <functional>
#include <set>
#include <span>
#include <vector>

#include "client/foundation/IOTools.h"
#include "platform/vcl/StringList.h"
#include "platform/vcl/Strings.h"

namespace lessons {
class TFileReplacement;
}

struct TLesson {
  int64_t Id = 0;
  int64_t ParentId = 0;
  int32_t SortNumber = 0;
  WideString Name;
  int32_t Sharing = 0;
  WideString Password;  // the owner's access password of the lesson
  int32_t Selected = 0;  // 1 = chosen for learning
  WideString TrainingBook;
  WideString TrainingSchool;
  WideString TrainingCourse;
  WideString TrainingTeacher;
};

class TLessonTools {
 public:
  static constexpr int32_t kMaxLessons = 9999;
  static constexpr int32_t kMaxItems = 4000;
  // Lesson files older than this have no sort number; they read as 0.
  static constexpr uint32_t kVersionSortNumber = PackProgramVersion(1, 3, 3, 3);  // 318963715

  // lessonFolder ends in "/"; programVersion is the packed version written first in every file.
  TLessonTools(const WideString& lessonFolder, uint32_t programVersion, TIOTools::Reporter reporter = nullptr);
  // With the program's message tools (anything with Error(key)); null = silent.
  template <class MsgTools>
  TLessonTools(const WideString& lessonFolder, uint32_t programVersion, MsgTools* msgTools)
      : TLessonTools(lessonFolder, programVersion,
                     msgTools ? TIOTools::Reporter([msgTools](const AnsiString& key) { msgTools->Error(key); })
                              : TIOTools::Reporter()) {}
  ~TLessonTools();
  TLessonTools(const TLessonTools&) = delete;
  TLessonTools& operator=(const TLessonTools&) = delete;

  WideString LessonFileName(int64_t lessonId) const;

  // The hourglass on (true) and back (false) around whole-folder work; may be empty.
  std::function<void(bool busy)> Busy;

  // ---- Single lessons ----
  bool CreateLesson(int32_t sortNumber, const WideString& name, int64_t lessonId, int64_t parentId, int32_t sharing,
                    const WideString& password, int32_t selected, const WideString& book, const WideString& school,
                    const WideString& course, const WideString& teacher);
  bool DeleteLesson(int64_t lessonId);
  // Rewrites the lesson only when one of the four values differs.
  bool SetProperties(const WideString& name, const WideString& book, int64_t lessonId, int32_t sharing,
                     const WideString& password);
  bool SetSelected(int32_t selected, int64_t lessonId);
  // The server's side of SetSelected: one statement line, CR LF ended.
  static AnsiString SelectedStatement(bool selected, int64_t lessonId);
  bool SetSortNumber(int32_t sortNumber, int64_t lessonId);

  // ---- Files ----
  // Checks the file against "lesson.ini", then reads the header and, when items is given, up to
  // maximum item ids (a trailing piece shorter than an id is ignored).
  bool ReadLesson(const WideString& path, TLesson* header, std::vector<int64_t>* items, int32_t maximum);
  bool ReadHeader(const WideString& path, TLesson* header) { return ReadLesson(path, header, nullptr, 0); }
  // Writes the lesson whole with this program's version and records its checksum.
  bool WriteLesson(const WideString& path, const TLesson& header, std::span<const int64_t> items);
  bool WriteHeader(const WideString& path, const TLesson& header) { return WriteLesson(path, header, {}); }

  // ---- Many lessons at once (the synchronisation) ----
  struct TLessonContent {
    TLesson Header;
    std::vector<int64_t> Items;
  };
  // Every lesson written whole under a temporary name first; only when all are whole are they put
  // in place, with one folder sync and one rewrite of "lesson.ini" for all their checksums. False
  // (shown): a file could not be written and the old files stay, or the files are in place without
  // their checksums and the caller restores.
  bool WriteLessons(std::span<const TLessonContent> lessons);
  // CreateLesson for many; refused, writing nothing, when a lesson's file exists already or a
  // lesson is named twice.
  bool CreateLessons(std::span<const TLesson> lessons);
  // The synchronisation's two lesson steps as one write: the lessons are checked as CreateLessons
  // checks them (and against those staged before) but only kept, and the next AddItemsToLessons
  // writes each of them once, with its words. Until then the folder does not hold them. DeleteAll,
  // Restore and AddItemsToLessons (written or refused) drop what is staged.
  bool StageLessons(std::span<const TLesson> lessons);
  // AddItems for many lessons (lesson id, ids to add), one batch write of the lessons that change
  // and of the staged lessons; refused, writing nothing, when a lesson is missing or unreadable or
  // would pass kMaxItems, or a staged lesson's file has appeared meanwhile.
  bool AddItemsToLessons(std::span<const std::pair<int64_t, std::vector<int64_t>>> additions);

  // ---- Listing ----
  // The readable lessons by sort number (equal numbers in file-name order), at most maximum.
  // A damaged lesson file is skipped, and reported once.
  bool ListLessons(std::vector<TLesson>& lessons, int32_t maximum);
  // How many lessons ListLessons would give; reports nothing.
  int32_t CountLessons();
  bool FindLesson(TLesson& lesson, int64_t lessonId);
  // The distinct training-book names in list order.
  void ListBooks(vcl::TWideStrings& books);

  // ---- Items ----
  bool ReadItems(std::vector<int64_t>& items, int64_t lessonId, int32_t maximum);
  // Adds the ids the lesson does not hold yet; refused when that would pass kMaxItems.
  bool AddItems(std::span<const int64_t> items, int64_t lessonId);
  bool ClearItems(int64_t lessonId);
  bool AddItemBeside(int64_t lessonId, int64_t oldId, int64_t newId);
  bool AddItemBesideInAll(int64_t oldId, int64_t newId);
  bool RemoveItem(int64_t lessonId, int64_t itemId);
  bool RemoveItemFromAll(int64_t itemId);

  // One change of every lesson that holds Id: NewId appended beside it (AddItemBesideInAll), or
  // every Id removed (RemoveItemFromAll).
  struct TItemChange {
    enum class Kind { AddBeside, Remove };
    Kind What = Kind::Remove;
    int64_t Id = 0;
    int64_t NewId = 0;
    static TItemChange Beside(int64_t oldId, int64_t newId) { return {Kind::AddBeside, oldId, newId}; }
    static TItemChange Removal(int64_t id) { return {Kind::Remove, id, 0}; }
  };
  // The changes of one operation, with the results of AddItemBesideInAll and RemoveItemFromAll
  // called in the same order, as one batch (WriteLessons): each lesson that changes is read once,
  // changed in memory and written once. Refused, writing nothing, when such a lesson cannot be
  // read or would pass kMaxItems.
  bool ChangeItemsInAll(std::span<const TItemChange> changes);

  // ---- The whole folder ----
  // False when a file could not be copied; the folder then has no backup and the change must not go on.
  bool Backup();
  // Returns the folder to exactly the lessons and INI files of a whole backup: lessons made after
  // it are removed too. Without a whole backup nothing is touched.
  void Restore();
  void DropBackup();
  void DeleteAll();
  // Reads every lesson with its items; false at the first that cannot be read.
  bool VerifyAll();

  // ---- Item index ----
  void LoadIndex();
  void FreeIndex();
  bool FindLessonsWithItem(std::vector<TLesson>& lessons, int64_t itemId, int32_t maximum);
  bool IsItemInLessons(int64_t itemId);

 private:
  enum class Report { Show, Quiet };
  class TChecksumBook;
  // The read behind ReadLesson; with Quiet nothing is shown and errorKey_ tells what failed.
  // book: the stored checksums, read once for a run over many files (null = read them now).
  bool ReadLessonFile(const WideString& path, TLesson* header, std::vector<int64_t>* items, int32_t maximum,
                      Report report, TChecksumBook* book);
  // names, when given, receives each listed lesson's file name.
  bool ListInto(std::vector<TLesson>& lessons, int32_t maximum, Report report, std::vector<WideString>* names);
  // Refuses (shown) a lesson whose file exists or that is named twice here or in others.
  bool CheckNewLessons(std::span<const TLesson> lessons, std::span<const TLesson> others);
  // Reads a lesson a batch will change, with the batch's checksums; shows what fails.
  bool ReadForBatch(int64_t lessonId, TLessonContent& content, TChecksumBook& book);
  // Reads the lesson with its items for a change; shows what fails.
  bool ReadForChange(int64_t lessonId, TLesson& header, std::vector<int64_t>& items, bool reportMissing);
  // Writes the lesson whole into a new temporary file beside its target; shows what fails.
  // finish: flushed, synced and closed too (else the caller finishes it with others).
  bool WriteTemporary(lessons::TFileReplacement& out, const WideString& path, const TLesson& header,
                      std::span<const int64_t> items, bool finish = true);
  void ShowError();
  void Changed(const WideString& fileName);

  WideString folder_;
  uint32_t version_;
  WideString iniPath_;
  AnsiString errorKey_;
  TIOTools::Reporter reporter_;
  TIOTools io_;

  // Lessons taken by StageLessons, written by the next AddItemsToLessons.
  std::vector<TLesson> staged_;

  // Damaged lesson files already reported by a listing (by file name).
  std::set<WideString> reported_;

  bool indexValid_ = false;
  std::vector<TLesson> indexLessons_;
  std::vector<std::vector<int64_t>> indexItems_;  // sorted
};
