/*
 * Keeps a folder of lesson files, each a header followed by item ids up to the end of the file,
 * with one checksum per file in "lesson.ini" that every read checks first. All reads go through
 * ReadLessonFile, which leaves a key in errorKey_; ShowError hands that key to the reporter once,
 * and public methods clear the key before working. A change is read, edited in memory and written
 * back by WriteLesson, or for many lessons by WriteLessons, which puts no file in place until all
 * are written and then stores every checksum in one batch. A sorted item index (indexLessons_,
 * indexItems_) tells which lessons hold an id, and each change marks it stale; Backup, Restore and
 * DropBackup copy the whole folder under a mark file.
 */
#include "client/lessons/store/LessonTools.h"

#include <algorithm>
#include <memory>
#include <unordered_map>
#include <unordered_set>

#include "client/foundation/IniFileZORV.h"
#include "client/foundation/Tools.h"
#include "client/lessons/store/StoreFiles.h"

using lessons::FileExists;
using lessons::ListFolder;

namespace {

// Written last by a backup that copied every file: a restore puts back nothing less.
const char16_t* const kWholeBackupMark = u"backup.~ok";

// Each lesson's checksum sits in the "lesson.ini" section named by the file name alone, as
// TTools::ExtractFileName gives it, converted to ANSI.
AnsiString SectionOf(const WideString& path) { return vcl::WideToAnsi(TTools::ExtractFileName(path)); }

}  // namespace

// The checksums "lesson.ini" holds, read once; a missing file or key reads as the seed, so that it
// agrees with a lesson file that cannot be opened.
class TLessonTools::TChecksumBook {
 public:
  // Without the file no ini is opened, so every Stored call gives the seed.
  explicit TChecksumBook(const WideString& iniPath) {
    if (FileExists(iniPath)) ini_ = std::make_unique<TIniFileZORV>(iniPath, true);
  }
  // Looked up on each call, so one book serves every file of a listing or batch without opening
  // the ini again.
  int32_t Stored(const AnsiString& section) {
    const auto seed = static_cast<int32_t>(TIOTools::kChecksumSeed);
    return ini_ ? ini_->ReadInteger(section, lessons::kCrcKey, seed) : seed;
  }

 private:
  std::unique_ptr<TIniFileZORV> ini_;
};

// io_ is built from reporter_, not from the parameter, because the parameter has already been
// moved from; this relies on reporter_ being declared before io_, since members are initialized in
// declaration order.
TLessonTools::TLessonTools(const WideString& lessonFolder, uint32_t programVersion, TIOTools::Reporter reporter)
    : folder_(lessonFolder), version_(programVersion), reporter_(std::move(reporter)), io_(reporter_) {
  // The trailing slash lets every path be built as folder_ + name; an empty folder gets no slash
  // and leaves bare file names.
  if (!folder_.empty() && folder_.back() != u'/') folder_ += u'/';
  iniPath_ = folder_ + u"lesson.ini";
}

TLessonTools::~TLessonTools() = default;

// For example, lesson 42 in folder "data/" is "data/42.les"; its file name alone is both the
// checksum section and the key in reported_.
WideString TLessonTools::LessonFileName(int64_t lessonId) const {
  return folder_ + vcl::IntToWide(lessonId) + u".les";
}

// Reports at most once per key and always clears it, so a later call starts with no leftover
// error; with no reporter set, the key is dropped unseen.
void TLessonTools::ShowError() {
  if (!errorKey_.empty() && reporter_) reporter_(errorKey_);
  errorKey_.clear();
}

// A changed file may be damaged or mended anew, so the next listing may name it again; the index
// no longer matches the folder.
void TLessonTools::Changed(const WideString& fileName) {
  reported_.erase(fileName);
  indexValid_ = false;
}

// ---------------------------------------------------------------- reading and writing one file

bool TLessonTools::ReadLessonFile(const WideString& path, TLesson* header, std::vector<int64_t>* items,
                                  int32_t maximum, Report report, TChecksumBook* book) {
  // When the caller passes no book, one is opened just for this read; batch readers pass a shared
  // one so the ini is read once.
  std::unique_ptr<TChecksumBook> own;
  if (!book) book = (own = std::make_unique<TChecksumBook>(iniPath_)).get();
  // The checksum is compared before the file is opened, so a mismatch stops the read with the CRC
  // key and nothing is parsed.
  if (lessons::ContentChecksum(path) != book->Stored(SectionOf(path))) {
    errorKey_ = "ERR#TOOLSLESSON_BADCRC";
    return false;
  }
  FILE* f = io_.OpenFile(path, "rb");
  if (!f) {
    errorKey_ = "ERR#TOOLSLESSON_OPENFILE";
    return false;
  }
  const bool show = report == Report::Show;  // else a short read is named by the error key
  TLesson h;
  int32_t fileVersion = 0;
  bool ok = io_.ReadInt(fileVersion, f, show);
  // The version is checked before any other field, because the fields that follow depend on it.
  if (ok && !IsReadableFileVersion(fileVersion, version_)) {
    errorKey_ = "ERR#TOOLSLESSON_OLDEXE";
    io_.CloseFile(f);
    return false;
  }
  ok = ok && io_.ReadInt64(h.Id, f, show) && io_.ReadInt64(h.ParentId, f, show);
  // Older files have no sort number, so h.SortNumber keeps whatever a fresh TLesson holds.
  if (ok && static_cast<uint32_t>(fileVersion) >= kVersionSortNumber) ok = io_.ReadInt(h.SortNumber, f, show);
  ok = ok && io_.ReadWideString(h.Name, f, show) && io_.ReadInt(h.Sharing, f, show) &&
       io_.ReadWideString(h.Password, f, show) && io_.ReadInt(h.Selected, f, show) &&
       io_.ReadWideString(h.TrainingBook, f, show) && io_.ReadWideString(h.TrainingSchool, f, show) &&
       io_.ReadWideString(h.TrainingCourse, f, show) && io_.ReadWideString(h.TrainingTeacher, f, show);
  // With Show the failing primitive has reported already, so no key is set and the ShowError that
  // follows shows nothing more.
  if (!ok) {
    if (!show) errorKey_ = "ERR#TOOLSIO_READ";
    io_.CloseFile(f);
    return false;
  }
  if (items) {
    // No count is stored: ids run to the end of the file; a shorter piece at the end is no id.
    items->clear();
    // At most maximum ids are read, so with 0 none are read; ids past the limit are left unread
    // without error.
    int64_t id;
    while (static_cast<int32_t>(items->size()) < maximum && io_.ReadInt64(id, f, false)) items->push_back(id);
  }
  io_.CloseFile(f);
  // On any failure neither header nor items has been touched, since both are filled only on the
  // success path.
  if (header) *header = std::move(h);
  return true;
}

// Single-call form: clears the key, reads with reporting on, and shows what failed.
bool TLessonTools::ReadLesson(const WideString& path, TLesson* header, std::vector<int64_t>* items,
                              int32_t maximum) {
  errorKey_.clear();
  const bool ok = ReadLessonFile(path, header, items, maximum, Report::Show, nullptr);
  ShowError();
  return ok;
}

// Writes the header in this program's version and layout, sort number included, then every id;
// with finish false the caller flushes later, as WriteLessons does per group.
bool TLessonTools::WriteTemporary(lessons::TFileReplacement& out, const WideString& path, const TLesson& h,
                                  std::span<const int64_t> items, bool finish) {
  if (!out.Open(path)) {
    errorKey_ = "ERR#TOOLSLESSON_CREATEFILE";
    ShowError();
    return false;
  }
  FILE* f = out.File();
  bool ok = io_.WriteInt(static_cast<int32_t>(version_), f) && io_.WriteInt64(h.Id, f) &&
            io_.WriteInt64(h.ParentId, f) && io_.WriteInt(h.SortNumber, f) && io_.WriteWideString(h.Name, f) &&
            io_.WriteInt(h.Sharing, f) && io_.WriteWideString(h.Password, f) && io_.WriteInt(h.Selected, f) &&
            io_.WriteWideString(h.TrainingBook, f) && io_.WriteWideString(h.TrainingSchool, f) &&
            io_.WriteWideString(h.TrainingCourse, f) && io_.WriteWideString(h.TrainingTeacher, f);
  for (size_t i = 0; ok && i < items.size(); ++i) ok = io_.WriteInt64(items[i], f);
  if (!ok) return false;  // shown by the primitives; the old file stays
  if (finish && !out.Finish()) {
    errorKey_ = "ERR#TOOLSIO_WRITE";  // a full disk shows only when the data is flushed
    ShowError();
    return false;
  }
  return true;
}

// Order matters: replace the file, sync the folder so the rename holds, drop the cached state,
// then store a checksum computed from the file now in place.
bool TLessonTools::WriteLesson(const WideString& path, const TLesson& h, std::span<const int64_t> items) {
  errorKey_.clear();
  lessons::TFileReplacement out;
  if (!WriteTemporary(out, path, h, items)) return false;
  if (!out.Replace()) {
    errorKey_ = "ERR#TOOLSLESSON_CREATEFILE";
    ShowError();
    return false;
  }
  lessons::SyncFolder(folder_);
  Changed(TTools::ExtractFileName(path));
  if (!TIniFileZORV(iniPath_).WriteInteger(SectionOf(path), lessons::kCrcKey, lessons::ContentChecksum(path))) {
    // The lesson no longer matches its checksum: the change failed, and the caller restores.
    errorKey_ = "ERR#TOOLSIO_WRITE";
    ShowError();
    return false;
  }
  return true;
}

bool TLessonTools::WriteLessons(std::span<const TLessonContent> contents) {
  errorKey_.clear();
  // All files whole and synced before any is put in place: a failure here leaves every old file,
  // and the replacements remove their temporary files. The data of a group of files is synced
  // together (a group keeps its files open).
  constexpr size_t kGroup = 256;
  // One replacement per lesson, all alive until the replace loop below, so every temporary file
  // exists until it is put in place.
  auto files = std::make_unique<lessons::TFileReplacement[]>(contents.size());
  // For example, 600 lessons form groups of 256, 256 and 88, and one FinishAll flushes each group.
  for (size_t first = 0; first < contents.size(); first += kGroup) {
    const size_t end = std::min(contents.size(), first + kGroup);
    for (size_t i = first; i < end; ++i) {
      const TLessonContent& c = contents[i];
      if (!WriteTemporary(files[i], LessonFileName(c.Header.Id), c.Header, c.Items, false)) return false;
    }
    if (!lessons::TFileReplacement::FinishAll(std::span(files.get() + first, end - first))) {
      errorKey_ = "ERR#TOOLSIO_WRITE";  // a full disk shows only when the data is flushed
      ShowError();
      return false;
    }
  }
  for (size_t i = 0; i < contents.size(); ++i) {
    if (!files[i].Replace()) {
      // Those already in place disagree with their checksums: the caller restores.
      errorKey_ = "ERR#TOOLSLESSON_CREATEFILE";
      ShowError();
      return false;
    }
    Changed(TTools::ExtractFileName(LessonFileName(contents[i].Header.Id)));
  }
  // With no contents nothing has been written, so there is no folder sync and no ini batch.
  if (contents.empty()) return true;
  lessons::SyncFolder(folder_);
  // All checksums go into the ini in one batch write rather than one write per lesson.
  std::vector<TIniLine> sums;
  sums.reserve(contents.size());
  for (const TLessonContent& c : contents) {
    const WideString path = LessonFileName(c.Header.Id);
    sums.push_back({SectionOf(path), lessons::kCrcKey, vcl::IntToStr(lessons::ContentChecksum(path))});
  }
  if (!lessons::TIniBatch(iniPath_).WriteStrings(sums)) {
    errorKey_ = "ERR#TOOLSIO_WRITE";
    ShowError();
    return false;
  }
  return true;
}

bool TLessonTools::CheckNewLessons(std::span<const TLesson> lessons, std::span<const TLesson> others) {
  // As one CreateLesson after another: a lesson named again finds the first one's file.
  std::unordered_set<int64_t> ids;
  // Ids in others count as taken, so a lesson may not repeat a staged id; within lessons, the
  // second of two equal ids fails the same way.
  for (const TLesson& l : others) ids.insert(l.Id);
  for (const TLesson& l : lessons) {
    // A repeated id and an existing file both give the EXISTS key, as a second CreateLesson would.
    if (!ids.insert(l.Id).second || FileExists(LessonFileName(l.Id))) {
      errorKey_ = "ERR#TOOLSLESSON_EXISTS";
      ShowError();
      return false;
    }
  }
  return true;
}

// Lessons start with no items, and all are checked before any file is written, so one clash writes
// none.
bool TLessonTools::CreateLessons(std::span<const TLesson> lessons) {
  errorKey_.clear();
  if (!CheckNewLessons(lessons, {})) return false;
  std::vector<TLessonContent> contents;
  contents.reserve(lessons.size());
  for (const TLesson& l : lessons) contents.push_back({l, {}});
  return WriteLessons(contents);
}

// Staging only checks and remembers; no file exists until AddItemsToLessons writes the staged
// lessons.
bool TLessonTools::StageLessons(std::span<const TLesson> lessons) {
  errorKey_.clear();
  if (!CheckNewLessons(lessons, staged_)) return false;
  staged_.insert(staged_.end(), lessons.begin(), lessons.end());
  return true;
}

bool TLessonTools::AddItemsToLessons(std::span<const std::pair<int64_t, std::vector<int64_t>>> additions) {
  errorKey_.clear();
  // held mirrors Items for duplicate checks; before is the item count as read, and only a lesson
  // whose count has changed is written.
  struct Pending {
    TLessonContent content;
    std::unordered_set<int64_t> held;
    size_t before = 0;
  };
  std::vector<Pending> pending;
  std::unordered_map<int64_t, size_t> byId;
  // The staged lessons start empty and are written whatever they take; a lesson file made since
  // they were staged is not overwritten.
  const std::vector<TLesson> staged = std::move(staged_);
  // A moved-from vector is only valid but unspecified, so it is cleared explicitly; the staged
  // list is used up whether or not this call succeeds.
  staged_.clear();
  if (!CheckNewLessons(staged, {})) return false;
  for (const TLesson& l : staged) {
    byId.emplace(l.Id, pending.size());
    Pending p;
    p.content.Header = l;
    // before = SIZE_MAX equals no real item count, so a staged lesson is always written, even with
    // no items.
    p.before = static_cast<size_t>(-1);
    pending.push_back(std::move(p));
  }
  TChecksumBook book(iniPath_);
  for (const auto& [lessonId, ids] : additions) {
    // emplace inserts only an id not met before; a staged id or a repeated lesson finds its
    // existing entry, so additions to one lesson accumulate.
    auto [it, fresh] = byId.emplace(lessonId, pending.size());
    if (fresh) {
      Pending p;
      // An existing lesson is read once through the shared book; the first one that cannot be read
      // ends the call before anything is written.
      if (!ReadForBatch(lessonId, p.content, book)) return false;
      p.held.insert(p.content.Items.begin(), p.content.Items.end());
      p.before = p.content.Items.size();
      pending.push_back(std::move(p));
    }
    Pending& p = pending[it->second];
    for (const int64_t id : ids) {
      // Ids already held, or repeated within the additions, are skipped and do not count toward
      // the limit.
      if (!p.held.insert(id).second) continue;
      // The limit is checked only for an id about to be added: with kMaxItems items held, a new id
      // fails the call but a held id does not.
      if (static_cast<int32_t>(p.content.Items.size()) >= kMaxItems) {
        errorKey_ = "ERR#TOOLSLESSON_ITEMNUMBER";
        ShowError();
        return false;
      }
      p.content.Items.push_back(id);
    }
  }
  std::vector<TLessonContent> changed;
  // Written in pending order: staged lessons first, then lessons in the order additions first name
  // them.
  for (Pending& p : pending)
    if (p.content.Items.size() != p.before) changed.push_back(std::move(p.content));
  if (!WriteLessons(changed)) return false;
  indexValid_ = false;
  return true;
}

// Relies on errorKey_ being empty on entry, since any key already set would also stop the read.
bool TLessonTools::ReadForBatch(int64_t lessonId, TLessonContent& content, TChecksumBook& book) {
  const WideString path = LessonFileName(lessonId);
  if (!FileExists(path)) errorKey_ = "ERR#TOOLSLESSON_NOTEXISTS";
  if (!errorKey_.empty() || !ReadLessonFile(path, &content.Header, &content.Items, kMaxItems, Report::Show, &book)) {
    ShowError();
    return false;
  }
  return true;
}

// With reportMissing false a missing file fails silently, because ShowError sees an empty key.
bool TLessonTools::ReadForChange(int64_t lessonId, TLesson& header, std::vector<int64_t>& items,
                                 bool reportMissing) {
  const WideString path = LessonFileName(lessonId);
  if (!FileExists(path)) {
    if (reportMissing) errorKey_ = "ERR#TOOLSLESSON_NOTEXISTS";
    ShowError();
    return false;
  }
  const bool ok = ReadLessonFile(path, &header, &items, kMaxItems, Report::Show, nullptr);
  ShowError();
  return ok;
}

// ---------------------------------------------------------------- single lessons

bool TLessonTools::CreateLesson(int32_t sortNumber, const WideString& name, int64_t lessonId, int64_t parentId,
                                int32_t sharing, const WideString& password, int32_t selected,
                                const WideString& book, const WideString& school, const WideString& course,
                                const WideString& teacher) {
  errorKey_.clear();
  const WideString path = LessonFileName(lessonId);
  // Any existing file with this id blocks creation, whether it reads correctly or not.
  if (FileExists(path)) {
    errorKey_ = "ERR#TOOLSLESSON_EXISTS";
    ShowError();
    return false;
  }
  TLesson h;
  h.Id = lessonId;
  h.ParentId = parentId;
  h.SortNumber = sortNumber;
  h.Name = name;
  h.Sharing = sharing;
  h.Password = password;
  h.Selected = selected;
  h.TrainingBook = book;
  h.TrainingSchool = school;
  h.TrainingCourse = course;
  h.TrainingTeacher = teacher;
  return WriteHeader(path, h);
}

bool TLessonTools::DeleteLesson(int64_t lessonId) {
  errorKey_.clear();
  const WideString path = LessonFileName(lessonId);
  if (!FileExists(path)) {
    errorKey_ = "ERR#TOOLSLESSON_NOTEXISTS";
  } else if (!lessons::RemoveFile(path)) {
    errorKey_ = "ERR#TOOLSLESSON_DELETEFILE";
  } else {
    // Only a successful removal drops the file's reported mark and marks the index stale.
    Changed(TTools::ExtractFileName(path));
    return true;
  }
  ShowError();
  return false;
}

bool TLessonTools::SetProperties(const WideString& name, const WideString& book, int64_t lessonId,
                                 int32_t sharing, const WideString& password) {
  errorKey_.clear();
  TLesson h;
  std::vector<int64_t> items;
  if (!ReadForChange(lessonId, h, items, true)) return false;
  // The file is rewritten only when a field differs, but the index is marked stale either way.
  if (h.Name != name || h.TrainingBook != book || h.Sharing != sharing || h.Password != password) {
    h.Name = name;
    h.TrainingBook = book;
    h.Sharing = sharing;
    h.Password = password;
    if (!WriteLesson(LessonFileName(lessonId), h, items)) return false;
  }
  indexValid_ = false;
  return true;
}

// Builds one SQL line and touches no file; for example, true and 42 give "UPDATE lecke SET
// selected=1 WHERE id=42" followed by CR LF.
AnsiString TLessonTools::SelectedStatement(bool selected, int64_t lessonId) {
  return AnsiString("UPDATE lecke SET selected=") + (selected ? "1" : "0") + " WHERE id=" + std::to_string(lessonId) +
         "\r\n";
}

bool TLessonTools::SetSelected(int32_t selected, int64_t lessonId) {
  errorKey_.clear();
  TLesson h;
  std::vector<int64_t> items;
  // A missing lesson fails here without a message, unlike in SetProperties.
  if (!ReadForChange(lessonId, h, items, false)) return false;
  if (h.Selected != selected) {
    h.Selected = selected;
    if (!WriteLesson(LessonFileName(lessonId), h, items)) return false;
  }
  indexValid_ = false;
  return true;
}

bool TLessonTools::SetSortNumber(int32_t sortNumber, int64_t lessonId) {
  errorKey_.clear();
  TLesson h;
  std::vector<int64_t> items;
  if (!ReadForChange(lessonId, h, items, false)) return false;
  if (h.SortNumber != sortNumber) {
    h.SortNumber = sortNumber;
    if (!WriteLesson(LessonFileName(lessonId), h, items)) return false;
  }
  indexValid_ = false;
  return true;
}

// ---------------------------------------------------------------- listing

bool TLessonTools::ListInto(std::vector<TLesson>& lessons, int32_t maximum, Report report,
                            std::vector<WideString>* names) {
  lessons.clear();
  // Name order first, so that lessons with equal sort numbers come in one order on every machine.
  const std::vector<WideString> files = ListFolder(folder_, u".les");
  TChecksumBook book(iniPath_);
  // The pointers point into files, which is not changed after listing, so the names follow their
  // lessons through the sort.
  std::vector<std::pair<TLesson, const WideString*>> listed;
  for (const WideString& name : files) {
    // The limit counts readable lessons, not files: a damaged file that is passed over does not
    // use up the maximum.
    if (static_cast<int32_t>(listed.size()) >= maximum) break;
    errorKey_.clear();
    TLesson h;
    // Reads the header only, quietly, through one shared book; a failing file leaves its key for
    // the ShowError below.
    if (ReadLessonFile(folder_ + name, &h, nullptr, 0, Report::Quiet, &book)) {
      listed.emplace_back(std::move(h), &name);
    } else if (report == Report::Show && reported_.insert(name).second) {
      // One damaged file does not hide the others; it is named once, not at every listing.
      ShowError();
    }
    // Cleared after each file, so a key that was not shown (a quiet listing, or a file already
    // named) does not leak into the next file or to the caller.
    errorKey_.clear();
  }
  // stable_sort keeps name order among equal sort numbers: sort numbers 2, 1, 2 for a, b, c give
  // b, a, c.
  std::stable_sort(listed.begin(), listed.end(),
                   [](const auto& a, const auto& b) { return a.first.SortNumber < b.first.SortNumber; });
  lessons.reserve(listed.size());
  if (names) names->clear();
  for (auto& [lesson, name] : listed) {
    lessons.push_back(std::move(lesson));
    if (names) names->push_back(*name);
  }
  // Always true, since damaged files are passed over rather than treated as a failure.
  return true;
}

bool TLessonTools::ListLessons(std::vector<TLesson>& lessons, int32_t maximum) {
  return ListInto(lessons, maximum, Report::Show, nullptr);
}

int32_t TLessonTools::CountLessons() {
  std::vector<TLesson> lessons;
  // Quiet, so counting never reports a damaged file or marks it as reported.
  ListInto(lessons, kMaxLessons, Report::Quiet, nullptr);
  return static_cast<int32_t>(lessons.size());
}

// Reads every header to find one id; a lesson whose file fails its checks is not found.
bool TLessonTools::FindLesson(TLesson& lesson, int64_t lessonId) {
  std::vector<TLesson> lessons;
  ListLessons(lessons, kMaxLessons);
  for (TLesson& l : lessons) {
    if (l.Id == lessonId) {
      lesson = std::move(l);
      return true;
    }
  }
  return false;
}

// Each book is listed once, in the order it is first met in list order; an empty book name is
// listed like any other.
void TLessonTools::ListBooks(vcl::TWideStrings& books) {
  books.Clear();
  std::vector<TLesson> lessons;
  ListLessons(lessons, kMaxLessons);
  for (const TLesson& l : lessons)
    if (books.IndexOf(l.TrainingBook) < 0) books.Add(l.TrainingBook);
}

// ---------------------------------------------------------------- items

bool TLessonTools::ReadItems(std::vector<int64_t>& items, int64_t lessonId, int32_t maximum) {
  errorKey_.clear();
  items.clear();
  const WideString path = LessonFileName(lessonId);
  if (!FileExists(path)) {
    errorKey_ = "ERR#TOOLSLESSON_NOTEXISTS";
    ShowError();
    return false;
  }
  // The header is read and dropped; it still has to parse for the items to be reached.
  const bool ok = ReadLessonFile(path, nullptr, &items, maximum, Report::Show, nullptr);
  ShowError();
  return ok;
}

bool TLessonTools::AddItems(std::span<const int64_t> items, int64_t lessonId) {
  errorKey_.clear();
  TLesson h;
  std::vector<int64_t> held;
  if (!ReadForChange(lessonId, h, held, true)) return false;
  // seen starts with the held ids, so ids already in the file are not added again, and a repeat
  // within items is added once.
  std::unordered_set<int64_t> seen(held.begin(), held.end());
  const size_t before = held.size();
  for (const int64_t id : items) {
    if (!seen.insert(id).second) continue;
    if (static_cast<int32_t>(held.size()) >= kMaxItems) {
      errorKey_ = "ERR#TOOLSLESSON_ITEMNUMBER";
      ShowError();
      return false;
    }
    held.push_back(id);
  }
  // Only a grown list is written.
  if (held.size() != before && !WriteLesson(LessonFileName(lessonId), h, held)) return false;
  indexValid_ = false;
  return true;
}

bool TLessonTools::ClearItems(int64_t lessonId) {
  errorKey_.clear();
  TLesson h;
  std::vector<int64_t> held;
  if (!ReadForChange(lessonId, h, held, true)) return false;
  // The items just read serve only to check that the lesson is readable; only the header is passed
  // on.
  if (!WriteHeader(LessonFileName(lessonId), h)) return false;
  indexValid_ = false;
  return true;
}

bool TLessonTools::AddItemBeside(int64_t lessonId, int64_t oldId, int64_t newId) {
  errorKey_.clear();
  TLesson h;
  std::vector<int64_t> held;
  if (!ReadForChange(lessonId, h, held, true)) return false;
  // newId is appended once per call, even when oldId is held several times or newId is already
  // held.
  if (std::find(held.begin(), held.end(), oldId) != held.end()) {
    if (static_cast<int32_t>(held.size()) >= kMaxItems) {
      errorKey_ = "ERR#TOOLSLESSON_ITEMNUMBER";
      ShowError();
      return false;
    }
    held.push_back(newId);
    if (!WriteLesson(LessonFileName(lessonId), h, held)) return false;
  }
  indexValid_ = false;
  return true;
}

// Only the lessons that hold the id can change: one read of the folder (and of "lesson.ini") finds
// them, instead of a read of "lesson.ini" per lesson. The index is read afresh, as files may have
// been put back by a restore.
bool TLessonTools::AddItemBesideInAll(int64_t oldId, int64_t newId) {
  std::vector<TLesson> lessons;
  FreeIndex();
  // The index was just freed, so this call reloads it; each lesson found is then read and written
  // on its own.
  FindLessonsWithItem(lessons, oldId, kMaxLessons);
  for (const TLesson& l : lessons)
    if (!AddItemBeside(l.Id, oldId, newId)) return false;
  return true;
}

bool TLessonTools::RemoveItem(int64_t lessonId, int64_t itemId) {
  errorKey_.clear();
  TLesson h;
  std::vector<int64_t> held;
  if (!ReadForChange(lessonId, h, held, true)) return false;
  // std::erase removes every copy of itemId; when nothing is removed, nothing is written.
  if (std::erase(held, itemId) > 0 && !WriteLesson(LessonFileName(lessonId), h, held)) return false;
  indexValid_ = false;
  return true;
}

bool TLessonTools::RemoveItemFromAll(int64_t itemId) {
  std::vector<TLesson> lessons;
  FreeIndex();
  FindLessonsWithItem(lessons, itemId, kMaxLessons);
  for (const TLesson& l : lessons)
    if (!RemoveItem(l.Id, itemId)) return false;
  return true;
}

bool TLessonTools::ChangeItemsInAll(std::span<const TItemChange> changes) {
  errorKey_.clear();
  // Returns before any index load or write.
  if (changes.empty()) return true;
  // A lesson changes only when it holds an id a change looks for: an id added beside another goes
  // only where that one is held, so every lesson that changes holds one of them already. The index,
  // read afresh since a restore may have put files back, names them in list order.
  std::vector<int64_t> sought;
  sought.reserve(changes.size());
  for (const TItemChange& c : changes) sought.push_back(c.Id);
  // Sorted and unique, so each index lesson is tested by one binary search per sought id over its
  // sorted items.
  std::sort(sought.begin(), sought.end());
  sought.erase(std::unique(sought.begin(), sought.end()), sought.end());
  FreeIndex();
  LoadIndex();
  struct Pending {
    TLessonContent content;
    bool changed = false;
  };
  std::vector<Pending> pending;
  std::unordered_set<int64_t> taken;
  TChecksumBook book(iniPath_);
  for (size_t i = 0; i < indexLessons_.size(); ++i) {
    const std::vector<int64_t>& items = indexItems_[i];
    if (std::none_of(sought.begin(), sought.end(),
                     [&](int64_t id) { return std::binary_search(items.begin(), items.end(), id); }))
      continue;
    const int64_t lessonId = indexLessons_[i].Id;
    // taken keeps a lesson id that appears twice in the index from being read twice.
    if (!taken.insert(lessonId).second) continue;
    Pending p;
    // Read afresh from the file rather than from the sorted index, so items keep the file's order
    // and the checksum is checked again.
    if (!ReadForBatch(lessonId, p.content, book)) return false;
    pending.push_back(std::move(p));
  }
  // Change after change, each over the lessons in list order: the first refusal is the one the
  // single calls would meet.
  for (const TItemChange& c : changes) {
    for (Pending& p : pending) {
      std::vector<int64_t>& held = p.content.Items;
      // Remove takes every copy. An add appends NewId to each lesson that now holds Id, so after
      // changes (7 beside 5, then 9 beside 7) a lesson holding 5 gains 7 and then 9.
      if (c.What == TItemChange::Kind::Remove) {
        if (std::erase(held, c.Id) > 0) p.changed = true;
        continue;
      }
      if (std::find(held.begin(), held.end(), c.Id) == held.end()) continue;
      // The limit is checked before appending, so the lesson that would overflow stops the whole
      // call before any write.
      if (static_cast<int32_t>(held.size()) >= kMaxItems) {
        errorKey_ = "ERR#TOOLSLESSON_ITEMNUMBER";
        ShowError();
        return false;
      }
      held.push_back(c.NewId);
      p.changed = true;
    }
  }
  // A lesson changed back to its old items is still rewritten, as the single calls rewrite it (in
  // this program's layout).
  std::vector<TLessonContent> changed;
  for (Pending& p : pending)
    if (p.changed) changed.push_back(std::move(p.content));
  if (!WriteLessons(changed)) return false;
  indexValid_ = false;
  return true;
}

// ---------------------------------------------------------------- the whole folder

bool TLessonTools::Backup() {
  lessons::TBusyScope busy(Busy);
  // Old copies go first so that copies of files removed since the last backup cannot remain in
  // this one.
  DropBackup();
  bool ok = true;
  for (const WideString& name : ListFolder(folder_, u".les"))
    ok = lessons::CopyFileOver(folder_ + name, folder_ + TTools::ChangeFileExt(name, u".~les")) && ok;
  for (const WideString& name : ListFolder(folder_, u".ini"))
    ok = lessons::CopyFileOver(folder_ + name, folder_ + TTools::ChangeFileExt(name, u".~ini")) && ok;
  if (ok) {
    // Copies are synced before the mark is committed, so a mark on disk means its copies are
    // complete.
    lessons::SyncFolder(folder_);
    lessons::TFileReplacement mark;
    ok = mark.Open(folder_ + kWholeBackupMark) && mark.Commit();
  }
  if (!ok) {
    // A partial backup would restore a mix of two moments: none is better.
    DropBackup();
    errorKey_ = "ERR#TOOLSLESSON_CREATEFILE";
    ShowError();
  }
  return ok;
}

void TLessonTools::Restore() {
  // Staged lessons are forgotten even when no restore takes place.
  staged_.clear();
  if (!FileExists(folder_ + kWholeBackupMark)) return;  // no whole backup: nothing is touched
  lessons::TBusyScope busy(Busy);
  const std::vector<WideString> lessonCopies = ListFolder(folder_, u".~les");
  const std::vector<WideString> iniCopies = ListFolder(folder_, u".~ini");
  // What has no copy was made after the backup; a half-built lesson must not stay readable.
  std::set<WideString> backedUp;
  for (const WideString& copy : lessonCopies) backedUp.insert(TTools::ChangeFileExt(copy, u".les"));
  for (const WideString& copy : iniCopies) backedUp.insert(TTools::ChangeFileExt(copy, u".ini"));
  // For example, 43.les made after the backup has no copy and is removed; files that have copies
  // are then renamed over.
  for (const char16_t* suffix : {u".les", u".ini"})
    for (const WideString& name : ListFolder(folder_, suffix))
      if (!backedUp.count(name)) lessons::RemoveFile(folder_ + name);
  for (const WideString& copy : lessonCopies)
    lessons::RenameOver(folder_ + copy, folder_ + TTools::ChangeFileExt(copy, u".les"));
  for (const WideString& copy : iniCopies)
    lessons::RenameOver(folder_ + copy, folder_ + TTools::ChangeFileExt(copy, u".ini"));
  // The mark is removed only after the renamed files are synced; the copies were renamed away, so
  // the backup is used up.
  lessons::SyncFolder(folder_);
  lessons::RemoveFile(folder_ + kWholeBackupMark);
  indexValid_ = false;
  reported_.clear();
}

void TLessonTools::DropBackup() {
  // The mark first: copies without it are no backup.
  lessons::RemoveFile(folder_ + kWholeBackupMark);
  for (const WideString& name : ListFolder(folder_, u".~les")) lessons::RemoveFile(folder_ + name);
  for (const WideString& name : ListFolder(folder_, u".~ini")) lessons::RemoveFile(folder_ + name);
}

// Removes every .les and .ini file, "lesson.ini" included, but leaves the backup copies and the
// mark, so a whole backup can still be restored.
void TLessonTools::DeleteAll() {
  lessons::TBusyScope busy(Busy);
  staged_.clear();
  for (const WideString& name : ListFolder(folder_, u".les")) lessons::RemoveFile(folder_ + name);
  for (const WideString& name : ListFolder(folder_, u".ini")) lessons::RemoveFile(folder_ + name);
  indexValid_ = false;
  reported_.clear();
}

// Reads items as well as headers, so each file is parsed in full; stops at the first lesson that
// fails, after showing its error.
bool TLessonTools::VerifyAll() {
  lessons::TBusyScope busy(Busy);
  TChecksumBook book(iniPath_);
  std::vector<int64_t> items;
  for (const WideString& name : ListFolder(folder_, u".les")) {
    errorKey_.clear();
    TLesson h;
    const bool ok = ReadLessonFile(folder_ + name, &h, &items, kMaxItems, Report::Show, &book);
    ShowError();
    if (!ok) return false;
  }
  return true;
}

// ---------------------------------------------------------------- item index

void TLessonTools::LoadIndex() {
  // ListInto gives the lessons and their names in one sorted order, so names[i] is the file of
  // indexLessons_[i].
  FreeIndex();
  std::vector<WideString> names;
  ListInto(indexLessons_, kMaxLessons, Report::Show, &names);
  indexItems_.resize(indexLessons_.size());
  TChecksumBook book(iniPath_);
  for (size_t i = 0; i < indexLessons_.size(); ++i) {
    errorKey_.clear();
    std::vector<int64_t>& items = indexItems_[i];
    // A lesson whose items cannot be read stays listed with no items, so it is never found as
    // holding an id.
    if (!ReadLessonFile(folder_ + names[i], nullptr, &items, kMaxItems, Report::Show, &book))
      items.clear();
    ShowError();
    // Sorted for binary_search; duplicates stay.
    std::sort(items.begin(), items.end());
  }
  indexValid_ = true;
}

void TLessonTools::FreeIndex() {
  indexLessons_.clear();
  indexItems_.clear();
  indexValid_ = false;
}

bool TLessonTools::FindLessonsWithItem(std::vector<TLesson>& lessons, int64_t itemId, int32_t maximum) {
  // Loaded on first use after any change has marked it stale; the results come in list order.
  if (!indexValid_) LoadIndex();
  lessons.clear();
  for (size_t i = 0; i < indexLessons_.size() && static_cast<int32_t>(lessons.size()) < maximum; ++i)
    if (std::binary_search(indexItems_[i].begin(), indexItems_[i].end(), itemId)) lessons.push_back(indexLessons_[i]);
  return true;
}

bool TLessonTools::IsItemInLessons(int64_t itemId) {
  if (!indexValid_) LoadIndex();
  for (const auto& items : indexItems_)
    if (std::binary_search(items.begin(), items.end(), itemId)) return true;
  return false;
}
