#pragma once
// TDataTools: the learner's local dictionary of one training. Words with their learned-language
// and own-language translations, topics and topic-word links live in memory and are stored in
// "dic.dat", "group.dat" and "group.con", each with its content checksum in "data.ini".
//
// Used on the user-interface thread only. Records handed out by pointer stay where they are
// until the word list is emptied (ClearAll, ClearWords, LoadAll); they are changed only through
// the store, which keeps its id index in step with them.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "client/foundation/IOTools.h"
#include "client/lessons/store/IdMap.h"
#include "platform/vcl/Strings.h"

// The word's translation in the learned language.
struct TDst {
  int64_t Id = 0;  // 0 until the server's translation is known
  int32_t UserLangId = 0;
  WideString Text;
  WideString LowerText;  // made from Text on every read and change, never stored
  WideString Pronunciation;
  WideString Explanation;
  WideString Example;
  WideString Grammar;
  bool Deleted = false;
  int32_t Modified = 0;
  int32_t SrcModified = 0;
};

// One translation in the learner's own language.
struct TSrc {
  int64_t Id = 0;
  int32_t UserLangId = 0;
  WideString Text;
  WideString LowerText;
  bool Deleted = false;
  int32_t Modified = 0;
  int32_t SrcModified = 0;
};

// One word. Times are Unix seconds; SrcModified 0 = none on the server, -1 = read from a file
// written before the field existed.
struct TDic {
  int64_t Id = 0;
  int32_t UserLangId = 0;
  AnsiString Level;
  int32_t PartOfSpeech = 0;
  bool Deleted = false;
  int32_t Modified = 0;
  int32_t SrcModified = 0;
  TDst Dst;
  std::vector<TSrc> Src;
};

// One topic.
struct TCsoport {
  int64_t Id = 0;
  int32_t UserLangId = 0;
  WideString Name;
  bool Deleted = false;
  int32_t Modified = 0;
};

// One topic-word link.
struct TCsoportLink {
  int64_t GroupId = 0;
  int64_t WordId = 0;
  bool Deleted = false;
  int32_t Modified = 0;
};

// One translation of a word: Kind 1 = learned language, 2 = own language.
struct TTranslationRef {
  int64_t Id = 0;
  int32_t Kind = 0;
};

// One row of the topic list.
struct TCsoportInfo {
  int64_t Id = 0;
  WideString Name;
};

namespace lessons {
class TFieldReader;
class TFileReplacement;
}

// The word list: records in blocks, so that a large dictionary costs few allocations and a record
// stays where it is until the list is emptied.
class TWordList {
 public:
  template <class Word>
  class Iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = TDic;
    using difference_type = std::ptrdiff_t;
    using pointer = Word*;
    using reference = Word&;
    Iterator() = default;
    Iterator(const TWordList* list, size_t index) : list_(list), index_(index) {}
    Word& operator*() const { return const_cast<Word&>((*list_)[index_]); }
    Word* operator->() const { return &**this; }
    Iterator& operator++() {
      ++index_;
      return *this;
    }
    Iterator operator++(int) {
      Iterator old = *this;
      ++index_;
      return old;
    }
    bool operator==(const Iterator& other) const { return index_ == other.index_; }

   private:
    const TWordList* list_ = nullptr;
    size_t index_ = 0;
  };

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  TDic& operator[](size_t i) { return blocks_[i / kBlock][i % kBlock]; }
  const TDic& operator[](size_t i) const { return blocks_[i / kBlock][i % kBlock]; }
  TDic& back() { return (*this)[size_ - 1]; }
  Iterator<TDic> begin() { return {this, 0}; }
  Iterator<TDic> end() { return {this, size_}; }
  Iterator<const TDic> begin() const { return {this, 0}; }
  Iterator<const TDic> end() const { return {this, size_}; }
  // A new empty record at the end.
  TDic& Append() {
    if (size_ == blocks_.size() * kBlock) blocks_.push_back(std::make_unique<TDic[]>(kBlock));
    return (*this)[size_++];
  }
  void Reserve(size_t count) { blocks_.reserve((count + kBlock - 1) / kBlock); }
  void Clear() {
    blocks_.clear();
    size_ = 0;
  }

 private:
  static constexpr size_t kBlock = 512;
  std::vector<std::unique_ptr<TDic[]>> blocks_;
  size_t size_ = 0;
};

class TDataTools {
 public:

  // dataFolder ends in "/"; programVersion is the packed version written first in every file.
  // Read failures and the store's own errors go to the reporter as message keys.
  TDataTools(const WideString& dataFolder, uint32_t programVersion, TIOTools::Reporter reporter = nullptr);
  // With the program's message tools (anything with Error(key)); null = silent.
  template <class MsgTools>
  TDataTools(const WideString& dataFolder, uint32_t programVersion, MsgTools* msgTools)
      : TDataTools(dataFolder, programVersion,
                   msgTools ? TIOTools::Reporter([msgTools](const AnsiString& key) { msgTools->Error(key); })
                            : TIOTools::Reporter()) {}
  ~TDataTools();
  TDataTools(const TDataTools&) = delete;
  TDataTools& operator=(const TDataTools&) = delete;

  // The hourglass on (true) and back (false) around whole-store reads and writes; may be empty.
  std::function<void(bool busy)> Busy;

  // ---- Persistence ----
  // Checks the three files against "data.ini" and reads them; false = the store is empty.
  bool LoadAll();
  // Writes the three files whole and records their checksums. False: the old files stay, or (with
  // "ERR#TOOLSIO_WRITE" shown) the new ones are in place but their checksums are not, so that
  // the next load fails.
  bool SaveAll();
  void ClearAll();
  void ClearWords();
  void ClearGroups();
  void ClearGroupLinks();

  // ---- Changes (memory only) ----
  bool AddWord(int32_t userLangId, const AnsiString& level, int64_t wordId, int32_t partOfSpeech, bool deleted,
               int32_t modified, int32_t srcModified, TDic*& word);
  // word may be null: the word is then found by its id or by the translation id.
  bool SetDstTranslation(TDic* word, int32_t userLangId, int64_t wordId, int64_t translationId,
                         const WideString& text, const WideString& pronunciation, const WideString& explanation,
                         const WideString& example, const WideString& grammar, bool deleted, int32_t modified,
                         int32_t srcModified);
  bool AddSrcTranslation(TDic* word, int32_t userLangId, int64_t wordId, int64_t translationId,
                         const WideString& text, bool deleted, int32_t modified, int32_t srcModified);
  bool AddGroup(int32_t userLangId, const WideString& name, int64_t groupId, bool deleted, int32_t modified);
  bool AddGroupLink(bool deleted, int32_t modified, int64_t groupId, int64_t wordId);
  // By word id, then topic id.
  void SortGroupLinks();
  // Marks deleted the word's translations whose id belongs to userLangId.
  bool MarkUserTranslationsDeleted(int32_t userLangId, int64_t wordId);

  // ---- Change times (0 when there is none) ----
  int32_t GetLastWordChange() const;
  int32_t GetLastGroupChange() const;
  int32_t GetLastGroupLinkChange() const;

  // ---- Look-ups; null out arguments are skipped ----
  static int32_t UserLangOfId(int64_t id) { return static_cast<int32_t>(static_cast<uint64_t>(id) >> 32); }
  TDic* FindWord(int64_t wordId);
  TDst* FindDstTranslation(int64_t translationId);
  TSrc* FindSrcTranslation(int64_t translationId);
  bool GetWordInfo(int32_t* userLangId, AnsiString* level, int64_t wordId, int32_t* partOfSpeech, bool* deleted);
  bool GetDstTranslation(int32_t* userLangId, WideString* text, int64_t translationId, WideString* lowerText,
                         WideString* pronunciation, WideString* explanation, WideString* example,
                         WideString* grammar, bool* deleted);
  bool GetSrcTranslation(int32_t* userLangId, WideString* text, int64_t translationId, WideString* lowerText,
                         bool* deleted);
  bool GetTranslationKind(int32_t* kind, int64_t translationId);
  bool GetWordOfTranslation(int64_t* wordId, int64_t translationId);
  // ownIds is filled with the own-language ids in list order.
  bool GetWordTranslations(int64_t* dstId, std::vector<int64_t>* ownIds, int64_t wordId);
  // The learned-language translation (kind 1), then the own-language ones (kind 2).
  bool ListWordTranslations(std::vector<TTranslationRef>& refs, int64_t wordId);
  const TWordList& GetWordList() const { return words_; }

  // ---- Word search, topic list and wrong-answer choice (DataToolsSearch.cpp) ----
  // Scans of the word list in list order; they use no id index.
  // Whether some lesson holds a translation id (the lesson store's IsItemInLessons); empty: none does.
  std::function<bool(int64_t translationId)> IsItemInLessons;
  // The program's one generator, Random(n) in 0..n-1, for the wrong-answer triple; empty: always 0.
  std::function<int32_t(int32_t n)> Random;
  // Word ids whose learned-language text (or an own-language text) has a word starting with text,
  // in headword order; at most capacity, the shortest headwords first when textLimit cuts.
  int32_t SearchWords(int32_t userLangId, bool withDeleted, bool allUsers, const WideString& text, int64_t topicId,
                      std::vector<int64_t>& ids, int32_t capacity, int32_t textLimit);
  // The text without one leading "to ", "der ", "die ", "das " (in that order).
  static int32_t HeadwordLength(const WideString& text);
  static int32_t CompareHeadwords(const WideString& a, const WideString& b);
  // Named topics that are not deleted, by name.
  void ListGroups(std::vector<TCsoportInfo>& topics) const;
  // Three wrong answers for the asked word (0 where there is none), by written or spoken likeness.
  void ChooseWrongAnswers(int64_t askedWordId, int32_t userLangId, int64_t& wrong1, int64_t& wrong2,
                          int64_t& wrong3);
  void ChooseWrongAnswersBySound(int64_t askedWordId, int32_t userLangId, int64_t& wrong1, int64_t& wrong2,
                                 int64_t& wrong3);
  // The ranked candidates of the latest choice, best first, 0 where there were fewer than five.
  const std::array<int64_t, 5>& LastCandidates() const { return lastCandidates_; }
  // The same choice in two halves, for many words at once: the five ranked candidates of each asked
  // word (as ChooseWrongAnswers, or with bySound ChooseWrongAnswersBySound, ranks them), worked out
  // on up to `threads` threads that only read the store; then, one word at a time and in the
  // order the single calls would come, ChooseFromRanks keeps them as LastCandidates and draws the
  // three outputs with Random.
  void RankWrongAnswers(std::span<const int64_t> askedWordIds, int32_t userLangId, bool bySound,
                        std::span<std::array<int64_t, 5>> ranks, unsigned threads);
  void ChooseFromRanks(const std::array<int64_t, 5>& ranks, int64_t& wrong1, int64_t& wrong2, int64_t& wrong3);
  static int32_t SimilarityScore(const WideString& a, const WideString& b);
  static int32_t SimilarityScore(const AnsiString& a, const AnsiString& b);
  static int32_t MatchScore(const AnsiString& asked, const AnsiString& candidate);
  static AnsiString PronunciationKey(const WideString& pronunciation);

  // ---- The id index ----
  // Built from the lists when a look-up or change needs it, then kept in step by every change.
  void BuildIndex();
  void FreeIndex();

  // Dictionary files older than these versions lack the fields named.
  static constexpr uint32_t kVersionSrcModified = PackProgramVersion(1, 4, 2, 10);  // 335675402
  static constexpr uint32_t kVersionGrammar = PackProgramVersion(1, 7, 6, 12);      // 386269196

 private:
  bool ReadDicFile();
  bool ReadGroupFile();
  bool ReadGroupLinkFile();
  // The writer's version (refused when newer than ours) and the record count.
  bool ReadHead(lessons::TFieldReader& in, uint32_t& fileVersion, int32_t& count);
  // Reads a file of a head and counted records: reserve(writer's version, count, bytes left),
  // then readOne per record.
  bool ReadCountedFile(const WideString& path, const char* openKey,
                       const std::function<void(uint32_t, int32_t, size_t)>& reserve,
                       const std::function<bool(lessons::TFieldReader&)>& readOne);
  bool WriteDicFile(FILE* file);
  bool WriteGroupFile(FILE* file);
  bool WriteGroupLinkFile(FILE* file);
  // Writes one file under its temporary name, not yet flushed or synced; shows what fails.
  bool WriteTemporary(lessons::TFileReplacement& file, const WideString& path, const WideString& temp,
                      const char* createKey, bool (TDataTools::*write)(FILE*));
  // Opens a data file for reading: false when it cannot (errorKey_ set), true with null when it is missing.
  bool OpenForReading(const WideString& path, const char* openKey, FILE*& file);
  void ShowError();

  int32_t PositionOf(const TDic* word);
  void IndexNewSrc(int32_t position, int32_t item);
  void CleanText(WideString& text) const;
  void EnsureGroupIndex();
  void EnsureLinkIndex();

  WideString folder_;
  uint32_t version_;
  WideString dicPath_, dicTempPath_, groupPath_, groupTempPath_, linkPath_, linkTempPath_, iniPath_;
  AnsiString errorKey_;
  TIOTools::Reporter reporter_;
  TIOTools io_;
  std::vector<char> readBuffer_;  // the readers' stream buffer, kept between loads

  TWordList words_;
  std::vector<TCsoport> groups_;
  std::vector<TCsoportLink> links_;

  // Word id -> first position; learned-language id -> first position and how many words hold it;
  // own-language id -> first (position, item) in list order. Positions follow the list order, in
  // which a scan of the list would meet the records.
  struct TDstEntry {
    int32_t first = -1;
    int32_t count = 0;
  };
  void DstAdd(int64_t id, int32_t position);
  void DstRemove(int64_t id, int32_t position);
  int32_t DstFirst(int64_t id) const;

  bool indexValid_ = false;
  lessons::TIdMap<int64_t, int32_t> wordIndex_;
  lessons::TIdMap<int64_t, TDstEntry> dstIndex_;
  lessons::TIdMap<int64_t, std::pair<int32_t, int32_t>> srcIndex_;

  bool groupIndexValid_ = false;
  lessons::TIdMap<int64_t, int32_t> groupIndex_;
  bool linkIndexValid_ = false;
  lessons::TIdMap<std::pair<int64_t, int64_t>, int32_t> linkIndex_;

  // The wrong-answer choice: the triples of ranks to draw from (10 of five, then 4 of four), the
  // latest candidates.
  using TTriple = std::array<int8_t, 3>;
  static std::array<TTriple, 14> MakeChoiceTriples();
  const std::array<TTriple, 14> triples_ = MakeChoiceTriples();
  std::array<int64_t, 5> lastCandidates_{};

 public:
  struct TChoiceKeys;  // DataToolsSearch.cpp

 private:
  // Every word's written and spoken key with what the choice checks first, made on first use and
  // dropped by every change of the word list (records change only through the store).
  std::shared_ptr<TChoiceKeys> writtenKeys_, spokenKeys_;
  const TChoiceKeys& ChoiceKeys(bool bySound);
  void ForgetChoiceKeys();
  std::array<int64_t, 5> RankOne(const TChoiceKeys& written, const TChoiceKeys* spoken, int64_t askedWordId,
                                 int32_t userLangId) const;
};
