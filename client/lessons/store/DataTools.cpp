/*
 * Keeps the word store in memory and in three binary files: words, each with one learned-language
 * translation (Dst) and a list of own-language ones (Src), then groups, then links between groups
 * and words. LoadAll first checks each file against a checksum kept in data.ini, then reads the
 * files through ReadCountedFile; any failure empties the whole store. SaveAll writes all three
 * under temporary names, flushes them together, renames them and stores new checksums. Look-ups go
 * through indexes that map ids to positions in words_; they are built on first use and kept up to
 * date by the change methods, and are dropped whenever positions could move. Groups and links have
 * their own indexes, each with its own valid flag.
 */
#include "client/lessons/store/DataTools.h"

#include <algorithm>
#include <climits>

#include "client/foundation/IniFileZORV.h"
#include "client/foundation/Tools.h"
#include "client/lessons/store/StoreFiles.h"

using lessons::ContentChecksum;
using lessons::FileExists;
using lessons::SyncFolder;
using lessons::TFieldReader;
using lessons::TFileReplacement;

namespace {

// Each temporary file is written through a 1 MiB buffer during a save.
constexpr size_t kStreamBuffer = 1 << 20;
// The smallest word block of any layout, and of an own-language translation block: a stored count
// never reserves more records than the rest of the file could hold.
constexpr uint64_t kMinWordBlock = 62;
constexpr uint64_t kMinSrcBlock = 21;
// Group and link records have their own minimum sizes, used by Reservation in the same way.
constexpr uint64_t kMinGroupBlock = 21;
constexpr uint64_t kMinLinkBlock = 21;

// The item an index names for key, or a new one appended and indexed.
template <class Index, class Items, class Key>
typename Items::value_type& FindOrAppend(Index& index, Items& items, const Key& key, bool& added) {
  // The index holds positions into items, and a new item's position is the size before
  // emplace_back. When added is true the caller fills in the key fields. The returned reference
  // stays valid only until items next grows.
  if (const int32_t* found = index.Find(key)) {
    added = false;
    return items[static_cast<size_t>(*found)];
  }
  index.Insert(key, static_cast<int32_t>(items.size()));
  added = true;
  return items.emplace_back();
}

// The reservation is the stated count, capped by how many records of the smallest size could still
// fit. For example, a count of 1,000,000 with 620 bytes left and a 62-byte block reserves 10. A
// corrupt count therefore cannot force a huge allocation; ReadHead has already rejected negative
// counts.
size_t Reservation(int32_t count, uint64_t remaining, uint64_t minBlock) {
  return static_cast<size_t>(std::min<uint64_t>(static_cast<uint64_t>(count), remaining / minBlock));
}

}  // namespace

TDataTools::TDataTools(const WideString& dataFolder, uint32_t programVersion, TIOTools::Reporter reporter)
    : folder_(dataFolder), version_(programVersion), reporter_(std::move(reporter)), io_(reporter_) {
  // The folder is given a trailing slash so the file names below can be appended; an empty folder
  // leaves bare file names.
  if (!folder_.empty() && folder_.back() != u'/') folder_ += u'/';
  dicPath_ = folder_ + u"dic.dat";
  dicTempPath_ = folder_ + u"dic.~dat";
  groupPath_ = folder_ + u"group.dat";
  groupTempPath_ = folder_ + u"group.~dat";
  linkPath_ = folder_ + u"group.con";
  linkTempPath_ = folder_ + u"group.~con";
  iniPath_ = folder_ + u"data.ini";
}

TDataTools::~TDataTools() { ClearAll(); }

void TDataTools::ShowError() {
  // The key is cleared after reporting, so calling ShowError again reports nothing.
  if (!errorKey_.empty() && reporter_) reporter_(errorKey_);
  errorKey_.clear();
}

// ---------------------------------------------------------------- loading

bool TDataTools::LoadAll() {
  lessons::TBusyScope busy(Busy);
  // A missing file and its missing key agree: both read as the checksum seed.
  const int32_t seed = static_cast<int32_t>(TIOTools::kChecksumSeed);
  std::unique_ptr<TIniFileZORV> ini;
  // Without the ini file, every stored value reads as the seed.
  if (FileExists(iniPath_)) ini = std::make_unique<TIniFileZORV>(iniPath_, true);
  bool agree = true;
  const std::pair<const WideString*, const char*> files[] = {
      {&dicPath_, "dic.dat"}, {&groupPath_, "group.dat"}, {&linkPath_, "group.con"}};
  for (const auto& [path, section] : files) {
    const int32_t stored = ini ? ini->ReadInteger(section, lessons::kCrcKey, seed) : seed;
    // Any mismatch stops all three files from being read and empties the store; no error key is
    // reported for it.
    if (ContentChecksum(*path) != stored) agree = false;
  }
  // The files are read in this order and reading stops at the first failure.
  if (agree && ReadDicFile() && ReadGroupFile() && ReadGroupLinkFile()) return true;
  ClearAll();
  return false;
}

bool TDataTools::OpenForReading(const WideString& path, const char* openKey, FILE*& file) {
  file = nullptr;
  // A missing file is not an error: the file stays null and the caller treats the store part as
  // empty.
  if (!FileExists(path)) return true;
  file = io_.OpenFile(path, "rb");
  if (file) return true;
  errorKey_ = openKey;
  return false;
}

bool TDataTools::ReadHead(TFieldReader& in, uint32_t& fileVersion, int32_t& count) {
  int32_t stored;
  if (!in.Int32(stored)) return false;
  fileVersion = static_cast<uint32_t>(stored);
  // IsReadableFileVersion decides whether this program version may read the file; a refusal sets
  // the old-program error key.
  if (!IsReadableFileVersion(stored, version_)) {
    errorKey_ = "ERR#TOOLSDATA_OLDEXE";
    return false;
  }
  // A negative count is handed to in.Reject(), whose result then becomes the result of the head.
  return in.Int32(count) && (count >= 0 || in.Reject());
}

bool TDataTools::ReadDicFile() {
  ClearWords();
  bool hasSrcModified = false, hasGrammar = false;
  return ReadCountedFile(
      dicPath_, "ERR#TOOLSDATA_OPENDICFILE",
      [&](uint32_t fileVersion, int32_t count, size_t left) {
        // Older files have no SrcModified fields (below kVersionSrcModified) and no Grammar (below
        // kVersionGrammar); a missing SrcModified stays at -1, and a missing Grammar is left as it
        // is.
        hasSrcModified = fileVersion >= kVersionSrcModified;
        hasGrammar = fileVersion >= kVersionGrammar;
        words_.Reserve(Reservation(count, left, kMinWordBlock));
      },
      [&](TFieldReader& in) {
        // The word is appended before its fields are read, so a failed record leaves a partly read
        // word; LoadAll then empties the store.
        TDic& w = words_.Append();
        TDst& d = w.Dst;
        int32_t srcCount = 0;
        bool ok = in.Int64(w.Id) && in.Int32(w.UserLangId) && in.String(w.Level) && in.Int32(w.PartOfSpeech) &&
                  in.Bool(w.Deleted) && in.Int32(w.Modified);
        // -1 marks a value the file did not hold. GetLastWordChange counts only entries whose
        // SrcModified is 0, so these are left out of it.
        w.SrcModified = -1;
        ok = ok && (!hasSrcModified || in.Int32(w.SrcModified));
        ok = ok && in.Int64(d.Id) && in.Int32(d.UserLangId) && in.Wide(d.Text) && in.Wide(d.Pronunciation) &&
             in.Wide(d.Explanation) && in.Wide(d.Example) && (!hasGrammar || in.Wide(d.Grammar)) &&
             in.Bool(d.Deleted) && in.Int32(d.Modified);
        d.SrcModified = -1;
        ok = ok && (!hasSrcModified || in.Int32(d.SrcModified));
        if (!ok) return false;
        // The lower-case texts are not stored in the file; they are made here for searching.
        d.LowerText = vcl::WideLowerCase(d.Text);
        ok = in.Int32(srcCount) && (srcCount >= 0 || in.Reject());
        if (ok) w.Src.reserve(Reservation(srcCount, in.Remaining(), kMinSrcBlock));
        for (int32_t k = 0; ok && k < srcCount; ++k) {
          TSrc& s = w.Src.emplace_back();
          ok = in.Int64(s.Id) && in.Int32(s.UserLangId) && in.Wide(s.Text) && in.Bool(s.Deleted) &&
               in.Int32(s.Modified);
          s.SrcModified = -1;
          ok = ok && (!hasSrcModified || in.Int32(s.SrcModified));
          if (ok) s.LowerText = vcl::WideLowerCase(s.Text);
        }
        return ok;
      });
}

bool TDataTools::ReadCountedFile(const WideString& path, const char* openKey,
                                 const std::function<void(uint32_t, int32_t, size_t)>& reserve,
                                 const std::function<bool(lessons::TFieldReader&)>& readOne) {
  errorKey_.clear();
  FILE* file;
  if (!OpenForReading(path, openKey, file)) {
    ShowError();
    return false;
  }
  // No file: the caller has already cleared this part, so the store simply stays empty.
  if (!file) return true;
  bool ok;
  {
    TFieldReader in(file, reporter_, readBuffer_);
    uint32_t fileVersion = 0;
    int32_t count = 0;
    ok = ReadHead(in, fileVersion, count);
    // The reserve callback sees the file version before any record is read, so it also decides
    // which optional fields the records hold.
    if (ok) reserve(fileVersion, count, in.Remaining());
    // Reading stops at the first record that fails.
    for (int32_t i = 0; ok && i < count; ++i) ok = readOne(in);
  }
  io_.CloseFile(file);
  if (ok) return true;
  ShowError();
  return false;
}

bool TDataTools::ReadGroupFile() {
  ClearGroups();
  return ReadCountedFile(
      groupPath_, "ERR#TOOLSDATA_OPENGROUPFILE",
      [&](uint32_t, int32_t count, size_t left) { groups_.reserve(Reservation(count, left, kMinGroupBlock)); },
      [&](TFieldReader& in) {
        TCsoport& g = groups_.emplace_back();
        return in.Int64(g.Id) && in.Int32(g.UserLangId) && in.Wide(g.Name) && in.Bool(g.Deleted) &&
               in.Int32(g.Modified);
      });
}

bool TDataTools::ReadGroupLinkFile() {
  ClearGroupLinks();
  const bool read = ReadCountedFile(
      linkPath_, "ERR#TOOLSDATA_OPENCONFILE",
      [&](uint32_t, int32_t count, size_t left) { links_.reserve(Reservation(count, left, kMinLinkBlock)); },
      [&](TFieldReader& in) {
        TCsoportLink& l = links_.emplace_back();
        return in.Int64(l.GroupId) && in.Int64(l.WordId) && in.Bool(l.Deleted) && in.Int32(l.Modified);
      });
  // Another writer's file may come in any order; the look-ups search the sorted list.
  if (read) SortGroupLinks();
  return read;
}

// ---------------------------------------------------------------- saving

bool TDataTools::WriteDicFile(FILE* f) {
  // The current version and every optional field are always written, so a saved file holds
  // SrcModified and Grammar even when it was loaded from an older one.
  if (!io_.WriteInt(static_cast<int32_t>(version_), f) || !io_.WriteInt(static_cast<int32_t>(words_.size()), f))
    return false;
  for (const TDic& w : words_) {
    const TDst& d = w.Dst;
    if (!(io_.WriteInt64(w.Id, f) && io_.WriteInt(w.UserLangId, f) && io_.WriteString(w.Level, f) &&
          io_.WriteInt(w.PartOfSpeech, f) && io_.WriteByte(w.Deleted ? 1 : 0, f) && io_.WriteInt(w.Modified, f) &&
          io_.WriteInt(w.SrcModified, f) && io_.WriteInt64(d.Id, f) && io_.WriteInt(d.UserLangId, f) &&
          io_.WriteWideString(d.Text, f) && io_.WriteWideString(d.Pronunciation, f) &&
          io_.WriteWideString(d.Explanation, f) && io_.WriteWideString(d.Example, f) &&
          io_.WriteWideString(d.Grammar, f) && io_.WriteByte(d.Deleted ? 1 : 0, f) && io_.WriteInt(d.Modified, f) &&
          io_.WriteInt(d.SrcModified, f) && io_.WriteInt(static_cast<int32_t>(w.Src.size()), f)))
      return false;
    for (const TSrc& s : w.Src)
      if (!(io_.WriteInt64(s.Id, f) && io_.WriteInt(s.UserLangId, f) && io_.WriteWideString(s.Text, f) &&
            io_.WriteByte(s.Deleted ? 1 : 0, f) && io_.WriteInt(s.Modified, f) && io_.WriteInt(s.SrcModified, f)))
        return false;
  }
  return true;
}

bool TDataTools::WriteGroupFile(FILE* f) {
  if (!io_.WriteInt(static_cast<int32_t>(version_), f) || !io_.WriteInt(static_cast<int32_t>(groups_.size()), f))
    return false;
  for (const TCsoport& g : groups_)
    if (!(io_.WriteInt64(g.Id, f) && io_.WriteInt(g.UserLangId, f) && io_.WriteWideString(g.Name, f) &&
          io_.WriteByte(g.Deleted ? 1 : 0, f) && io_.WriteInt(g.Modified, f)))
      return false;
  return true;
}

bool TDataTools::WriteGroupLinkFile(FILE* f) {
  if (!io_.WriteInt(static_cast<int32_t>(version_), f) || !io_.WriteInt(static_cast<int32_t>(links_.size()), f))
    return false;
  for (const TCsoportLink& l : links_)
    if (!(io_.WriteInt64(l.GroupId, f) && io_.WriteInt64(l.WordId, f) && io_.WriteByte(l.Deleted ? 1 : 0, f) &&
          io_.WriteInt(l.Modified, f)))
      return false;
  return true;
}

bool TDataTools::WriteTemporary(TFileReplacement& file, const WideString& path, const WideString& temp,
                                const char* createKey, bool (TDataTools::*write)(FILE*)) {
  // Only a failed open sets a key here; errors while writing records are reported by the write
  // primitives.
  if (!file.Open(path, temp, kStreamBuffer)) {
    errorKey_ = createKey;
    ShowError();
    return false;
  }
  return (this->*write)(file.File());  // reported by the primitives
}

bool TDataTools::SaveAll() {
  lessons::TBusyScope busy(Busy);
  errorKey_.clear();
  // Each file is written whole under its temporary name first; only when all three are whole do
  // they replace the old ones, so a failed save leaves the old files and no temporary file (the
  // destructors remove what was made).
  TFileReplacement files[3];
  // The calls short-circuit: a failure skips the later files, and the TFileReplacement destructors
  // remove the temporary files already made.
  if (!WriteTemporary(files[0], dicPath_, dicTempPath_, "ERR#TOOLSDATA_CREATEDICFILE", &TDataTools::WriteDicFile) ||
      !WriteTemporary(files[1], groupPath_, groupTempPath_, "ERR#TOOLSDATA_CREATEGROUPFILE",
                      &TDataTools::WriteGroupFile) ||
      !WriteTemporary(files[2], linkPath_, linkTempPath_, "ERR#TOOLSDATA_CREATECONFILE",
                      &TDataTools::WriteGroupLinkFile))
    return false;
  // The three synced together.
  if (!TFileReplacement::FinishAll(files)) {
    // A full disk shows only when the buffers are flushed.
    errorKey_ = "ERR#TOOLSIO_WRITE";
    ShowError();
    return false;
  }
  // The files are renamed over the old ones in array order: dic, group, then links.
  for (auto& f : files)
    if (!f.Replace()) return false;
  // The folder is synced after the renames.
  SyncFolder(folder_);

  // The checksums are taken from the renamed files, and all three are written to the ini file in
  // one batch.
  if (!lessons::TIniBatch(iniPath_).WriteStrings(
          {{"dic.dat", lessons::kCrcKey, vcl::IntToStr(ContentChecksum(dicPath_))},
           {"group.dat", lessons::kCrcKey, vcl::IntToStr(ContentChecksum(groupPath_))},
           {"group.con", lessons::kCrcKey, vcl::IntToStr(ContentChecksum(linkPath_))}})) {
    // The new files no longer match their checksums: the next load fails and the caller reloads.
    errorKey_ = "ERR#TOOLSIO_WRITE";
    ShowError();
    return false;
  }
  return true;
}

// ---------------------------------------------------------------- emptying

void TDataTools::ClearAll() {
  ClearWords();
  ClearGroups();
  ClearGroupLinks();
}

void TDataTools::ClearWords() {
  // The cached choice keys are dropped, as every method that changes words does.
  ForgetChoiceKeys();
  words_.Clear();
  FreeIndex();
}

void TDataTools::ClearGroups() {
  groups_.clear();
  groupIndex_.Clear();
  groupIndexValid_ = false;
}

void TDataTools::ClearGroupLinks() {
  links_.clear();
  linkIndex_.Clear();
  linkIndexValid_ = false;
}

// ---------------------------------------------------------------- index

void TDataTools::BuildIndex() {
  // The index is rebuilt from scratch in one pass over words_; each map is reserved for one entry
  // per word.
  FreeIndex();
  wordIndex_.Reserve(words_.size());
  dstIndex_.Reserve(words_.size());
  srcIndex_.Reserve(words_.size());
  for (size_t p = 0; p < words_.size(); ++p) {
    const TDic& w = words_[p];
    const auto position = static_cast<int32_t>(p);
    wordIndex_.Insert(w.Id, position);  // the first of equal ids stays, as a scan would find it
    // Words without a translation all share Dst id 0, so DstAdd counts them under one entry.
    DstAdd(w.Dst.Id, position);
    for (size_t k = 0; k < w.Src.size(); ++k) srcIndex_.Insert(w.Src[k].Id, {position, static_cast<int32_t>(k)});
  }
  indexValid_ = true;
}

void TDataTools::FreeIndex() {
  wordIndex_.Clear();
  dstIndex_.Clear();
  srcIndex_.Clear();
  indexValid_ = false;
}

// An entry keeps the smallest position holding the id and how many words hold it. For example, id
// 7 added at position 5 and then at 2 gives first 2 and count 2.
void TDataTools::DstAdd(int64_t id, int32_t position) {
  auto [entry, added] = dstIndex_.Insert(id, {position, 1});
  if (added) return;
  entry->first = std::min(entry->first, position);
  ++entry->count;
}

// When the count reaches zero the entry is erased. Otherwise, if the removed position was the
// first one, the next holder is searched for after it.
void TDataTools::DstRemove(int64_t id, int32_t position) {
  TDstEntry* entry = dstIndex_.Find(id);
  if (!entry) return;
  if (--entry->count == 0) {
    dstIndex_.Erase(id);
    return;
  }
  if (entry->first != position) return;
  // Several words hold the id (words still without their translation, or a file that says so):
  // the next of them after this one becomes the first.
  for (size_t p = static_cast<size_t>(position) + 1; p < words_.size(); ++p) {
    if (words_[p].Dst.Id == id) {
      entry->first = static_cast<int32_t>(p);
      return;
    }
  }
}

int32_t TDataTools::DstFirst(int64_t id) const {
  const TDstEntry* entry = dstIndex_.Find(id);
  return entry ? entry->first : -1;
}

// A word that is the first holder of its id is found through the index; any other word is found by
// a linear scan. A pointer that is not into words_ gives -1.
int32_t TDataTools::PositionOf(const TDic* word) {
  const int32_t* first = wordIndex_.Find(word->Id);
  if (first && &words_[static_cast<size_t>(*first)] == word) return *first;
  // A later word with an id seen before (only a file can hold such).
  for (size_t p = 0; p < words_.size(); ++p)
    if (&words_[p] == word) return static_cast<int32_t>(p);
  return -1;
}

void TDataTools::IndexNewSrc(int32_t position, int32_t item) {
  const int64_t id = words_[static_cast<size_t>(position)].Src[static_cast<size_t>(item)].Id;
  const auto [entry, added] = srcIndex_.Insert(id, {position, item});
  // The smallest (position, item) pair is kept, the one a scan in order would find first.
  if (!added && std::make_pair(position, item) < *entry) *entry = {position, item};
}

void TDataTools::EnsureGroupIndex() {
  if (groupIndexValid_) return;
  groupIndex_.Clear();
  groupIndex_.Reserve(groups_.size());
  for (size_t i = 0; i < groups_.size(); ++i) groupIndex_.Insert(groups_[i].Id, static_cast<int32_t>(i));
  groupIndexValid_ = true;
}

void TDataTools::EnsureLinkIndex() {
  if (linkIndexValid_) return;
  linkIndex_.Clear();
  linkIndex_.Reserve(links_.size());
  for (size_t i = 0; i < links_.size(); ++i)
    linkIndex_.Insert({links_[i].GroupId, links_[i].WordId}, static_cast<int32_t>(i));
  linkIndexValid_ = true;
}

// ---------------------------------------------------------------- changes

void TDataTools::CleanText(WideString& text) const {
  // A leading U+FEFF byte-order mark is removed before the spaces are trimmed and tightened.
  if (!text.empty() && text[0] == u'\uFEFF') text.erase(0, 1);
  TTools::TrimSpaces(text);
  TTools::TightenSpaces(text);
}

bool TDataTools::AddWord(int32_t userLangId, const AnsiString& level, int64_t wordId, int32_t partOfSpeech,
                         bool deleted, int32_t modified, int32_t srcModified, TDic*& word) {
  ForgetChoiceKeys();
  if (!indexValid_) BuildIndex();
  // For a word id already in the store, only the word's own fields are updated; its translations
  // are left as they are.
  if (const int32_t* found = wordIndex_.Find(wordId)) {
    TDic& w = words_[static_cast<size_t>(*found)];
    w.UserLangId = userLangId;
    w.Level = level;
    w.PartOfSpeech = partOfSpeech;
    w.Deleted = deleted;
    w.Modified = modified;
    w.SrcModified = srcModified;
    word = &w;
    return true;
  }
  // The position is taken before Append, so it is the index of the new word.
  const auto position = static_cast<int32_t>(words_.size());
  TDic& w = words_.Append();
  w.Id = wordId;
  w.UserLangId = userLangId;
  w.Level = level;
  w.PartOfSpeech = partOfSpeech;
  w.Deleted = deleted;
  w.Modified = modified;
  w.SrcModified = srcModified;
  w.Dst.Deleted = deleted;
  w.Dst.Modified = modified;
  w.Dst.SrcModified = srcModified;
  word = &w;
  wordIndex_.Insert(wordId, position);
  // A new word has no translation yet, so it is indexed under Dst id 0 until SetDstTranslation
  // gives it one.
  DstAdd(0, position);
  return true;
}

bool TDataTools::SetDstTranslation(TDic* word, int32_t userLangId, int64_t wordId, int64_t translationId,
                                   const WideString& text, const WideString& pronunciation,
                                   const WideString& explanation, const WideString& example,
                                   const WideString& grammar, bool deleted, int32_t modified, int32_t srcModified) {
  ForgetChoiceKeys();
  if (!indexValid_) BuildIndex();
  int32_t position;
  if (word) {
    // PositionOf may return -1 for a pointer the index does not know; that case is handled below.
    position = PositionOf(word);
  } else {
    // As a scan of the list in order would decide: the first word that holds the translation id,
    // or has the word id, whichever comes first.
    const int32_t byDst = DstFirst(translationId);
    const int32_t* found = wordIndex_.Find(wordId);
    const int32_t byWord = found ? *found : -1;
    // For example, if translation 50 is first held at position 4 and word id 9 is at position 2,
    // position 2 wins and must still have Dst id 0. If 50 were held at position 1 instead, that
    // word would have to have id 9.
    if (byDst >= 0 && (byWord < 0 || byDst <= byWord)) {
      if (words_[static_cast<size_t>(byDst)].Id != wordId) return false;
      position = byDst;
    } else if (byWord >= 0) {
      if (words_[static_cast<size_t>(byWord)].Dst.Id != 0) return false;
      position = byWord;
    } else {
      return false;
    }
    word = &words_[static_cast<size_t>(position)];
  }
  TDst& dst = word->Dst;
  // A record the index does not know makes the index unusable; it is dropped and rebuilt on the
  // next look-up.
  if (position < 0) {
    FreeIndex();  // a record the index does not know
  } else if (dst.Id != translationId) {
    // The index is moved from the old id to the new one before dst.Id changes, which DstRemove
    // relies on when it searches for the next holder.
    DstRemove(dst.Id, position);
    DstAdd(translationId, position);
  }
  dst.Id = translationId;
  dst.UserLangId = userLangId;
  dst.Text = text;
  CleanText(dst.Text);
  dst.LowerText = vcl::WideLowerCase(dst.Text);
  dst.Pronunciation = pronunciation;
  dst.Explanation = explanation;
  dst.Example = example;
  dst.Grammar = grammar;
  dst.Deleted = deleted;
  dst.Modified = modified;
  dst.SrcModified = srcModified;
  return true;
}

bool TDataTools::AddSrcTranslation(TDic* word, int32_t userLangId, int64_t wordId, int64_t translationId,
                                   const WideString& text, bool deleted, int32_t modified, int32_t srcModified) {
  ForgetChoiceKeys();
  if (!indexValid_) BuildIndex();
  auto fill = [&](TSrc& s) {
    s.Id = translationId;
    s.UserLangId = userLangId;
    s.Text = text;
    CleanText(s.Text);
    s.LowerText = vcl::WideLowerCase(s.Text);
    s.Deleted = deleted;
    s.Modified = modified;
    s.SrcModified = srcModified;
  };
  int32_t position;
  if (word) {
    // Appended without looking for the id: the caller refills an emptied store.
    position = PositionOf(word);
  } else {
    // An existing own-language id is updated in place, but only when it belongs to the given word;
    // otherwise nothing changes and the result is false.
    if (const auto* found = srcIndex_.Find(translationId)) {
      const auto [p, k] = *found;
      TDic& owner = words_[static_cast<size_t>(p)];
      if (owner.Id != wordId) return false;
      fill(owner.Src[static_cast<size_t>(k)]);
      return true;
    }
    const int32_t* found = wordIndex_.Find(wordId);
    if (!found) return false;
    position = *found;
    word = &words_[static_cast<size_t>(position)];
  }
  fill(word->Src.emplace_back());
  // The new item is indexed when its word's position is known; otherwise the index is dropped.
  if (position >= 0)
    IndexNewSrc(position, static_cast<int32_t>(word->Src.size() - 1));
  else
    FreeIndex();
  return true;
}

bool TDataTools::AddGroup(int32_t userLangId, const WideString& name, int64_t groupId, bool deleted,
                          int32_t modified) {
  EnsureGroupIndex();
  bool added;
  // The pointer is used only before groups_ can grow again.
  TCsoport* g = &FindOrAppend(groupIndex_, groups_, groupId, added);
  if (added) g->Id = groupId;
  g->UserLangId = userLangId;
  g->Name = name;
  g->Deleted = deleted;
  g->Modified = modified;
  return true;
}

bool TDataTools::AddGroupLink(bool deleted, int32_t modified, int64_t groupId, int64_t wordId) {
  EnsureLinkIndex();
  const auto key = std::make_pair(groupId, wordId);
  bool added;
  // The key is the group and word pair, so adding the same link twice updates one record.
  TCsoportLink* l = &FindOrAppend(linkIndex_, links_, key, added);
  if (added) {
    l->GroupId = groupId;
    l->WordId = wordId;
  }
  l->Deleted = deleted;
  l->Modified = modified;
  return true;
}

void TDataTools::SortGroupLinks() {
  std::stable_sort(links_.begin(), links_.end(), [](const TCsoportLink& a, const TCsoportLink& b) {
    return a.WordId != b.WordId ? a.WordId < b.WordId : a.GroupId < b.GroupId;
  });
  linkIndexValid_ = false;  // positions moved
}

bool TDataTools::MarkUserTranslationsDeleted(int32_t userLangId, int64_t wordId) {
  ForgetChoiceKeys();
  TDic* w = FindWord(wordId);
  if (!w) return false;
  // Only the translations whose ids UserLangOfId maps to userLangId are marked deleted; the word
  // record itself stays as it is.
  if (UserLangOfId(w->Dst.Id) == userLangId) w->Dst.Deleted = true;
  for (TSrc& s : w->Src)
    if (UserLangOfId(s.Id) == userLangId) s.Deleted = true;
  return true;
}

// ---------------------------------------------------------------- change times

int32_t TDataTools::GetLastWordChange() const {
  // Only entries whose SrcModified is 0 count. For example, a word with Modified 100 and
  // SrcModified 0, whose Dst has Modified 120 and SrcModified 5, gives 100; an empty store gives
  // 0.
  int32_t last = 0;
  for (const TDic& word : words_) {
    if (word.SrcModified == 0) last = std::max(last, word.Modified);
    if (word.Dst.SrcModified == 0) last = std::max(last, word.Dst.Modified);
    for (const TSrc& s : word.Src)
      if (s.SrcModified == 0) last = std::max(last, s.Modified);
  }
  return last;
}

int32_t TDataTools::GetLastGroupChange() const {
  int32_t last = 0;
  // Every group counts, deleted ones included; no groups gives 0.
  for (const TCsoport& g : groups_) last = std::max(last, g.Modified);
  return last;
}

int32_t TDataTools::GetLastGroupLinkChange() const {
  int32_t last = 0;
  // Every link counts, deleted ones included; no links gives 0.
  for (const TCsoportLink& l : links_) last = std::max(last, l.Modified);
  return last;
}

// ---------------------------------------------------------------- look-ups

TDic* TDataTools::FindWord(int64_t wordId) {
  // Each look-up rebuilds the index first if a change or a load has dropped it.
  if (!indexValid_) BuildIndex();
  const int32_t* found = wordIndex_.Find(wordId);
  return found ? &words_[static_cast<size_t>(*found)] : nullptr;
}

TDst* TDataTools::FindDstTranslation(int64_t translationId) {
  if (!indexValid_) BuildIndex();
  // With several holders of the id, the first word's Dst is returned.
  const int32_t position = DstFirst(translationId);
  return position < 0 ? nullptr : &words_[static_cast<size_t>(position)].Dst;
}

TSrc* TDataTools::FindSrcTranslation(int64_t translationId) {
  if (!indexValid_) BuildIndex();
  const auto* found = srcIndex_.Find(translationId);
  if (!found) return nullptr;
  return &words_[static_cast<size_t>(found->first)].Src[static_cast<size_t>(found->second)];
}

bool TDataTools::GetWordInfo(int32_t* userLangId, AnsiString* level, int64_t wordId, int32_t* partOfSpeech,
                             bool* deleted) {
  const TDic* w = FindWord(wordId);
  if (!w) return false;
  if (userLangId) *userLangId = w->UserLangId;
  if (level) *level = w->Level;
  if (partOfSpeech) *partOfSpeech = w->PartOfSpeech;
  if (deleted) *deleted = w->Deleted;
  return true;
}

bool TDataTools::GetDstTranslation(int32_t* userLangId, WideString* text, int64_t translationId,
                                   WideString* lowerText, WideString* pronunciation, WideString* explanation,
                                   WideString* example, WideString* grammar, bool* deleted) {
  const TDst* d = FindDstTranslation(translationId);
  if (!d) return false;
  if (userLangId) *userLangId = d->UserLangId;
  if (text) *text = d->Text;
  if (lowerText) *lowerText = d->LowerText;
  if (pronunciation) *pronunciation = d->Pronunciation;
  if (explanation) *explanation = d->Explanation;
  if (example) *example = d->Example;
  if (grammar) *grammar = d->Grammar;
  if (deleted) *deleted = d->Deleted;
  return true;
}

bool TDataTools::GetSrcTranslation(int32_t* userLangId, WideString* text, int64_t translationId,
                                   WideString* lowerText, bool* deleted) {
  const TSrc* s = FindSrcTranslation(translationId);
  if (!s) return false;
  if (userLangId) *userLangId = s->UserLangId;
  if (text) *text = s->Text;
  if (lowerText) *lowerText = s->LowerText;
  if (deleted) *deleted = s->Deleted;
  return true;
}

bool TDataTools::GetTranslationKind(int32_t* kind, int64_t translationId) {
  int32_t k = 0;
  // The Dst ids are checked first, so an id that is also a Src id reads as kind 1.
  if (FindDstTranslation(translationId))
    k = 1;
  else if (FindSrcTranslation(translationId))
    k = 2;
  if (k == 0) return false;
  if (kind) *kind = k;
  return true;
}

bool TDataTools::GetWordOfTranslation(int64_t* wordId, int64_t translationId) {
  if (!indexValid_) BuildIndex();
  int32_t position = DstFirst(translationId);
  // The learned-language translation is looked for first; an own-language id gives the position of
  // the word that holds it.
  if (position < 0)
    if (const auto* found = srcIndex_.Find(translationId)) position = found->first;
  if (position < 0) return false;
  if (wordId) *wordId = words_[static_cast<size_t>(position)].Id;
  return true;
}

bool TDataTools::GetWordTranslations(int64_t* dstId, std::vector<int64_t>* ownIds, int64_t wordId) {
  const TDic* w = FindWord(wordId);
  if (!w) return false;
  if (dstId) *dstId = w->Dst.Id;
  // ownIds is cleared only when the word is found; for an unknown word it keeps its old contents.
  if (ownIds) {
    ownIds->clear();
    ownIds->reserve(w->Src.size());
    for (const TSrc& s : w->Src) ownIds->push_back(s.Id);
  }
  return true;
}

bool TDataTools::ListWordTranslations(std::vector<TTranslationRef>& refs, int64_t wordId) {
  // The list is cleared before the look-up, so an unknown word leaves it empty.
  refs.clear();
  const TDic* w = FindWord(wordId);
  if (!w) return false;
  refs.reserve(1 + w->Src.size());
  // The kinds match GetTranslationKind: 1 for the Dst translation, then 2 for each Src
  // translation.
  refs.push_back({w->Dst.Id, 1});
  for (const TSrc& s : w->Src) refs.push_back({s.Id, 2});
  return true;
}
