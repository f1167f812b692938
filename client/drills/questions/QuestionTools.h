#pragma once
// TQuestionTools: the question picker of one learning session. It holds the session's words in
// three pools (1 selected lessons, 2 earlier lessons, 3 the learner's level) and two error lists,
// draws the next word by weighted chance, brings wrong answers back after a gap and ends a round
// once every pool-1 word was answered. No files, no server: the pools and the tray fill it.
//
// User-interface thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "client/drills/questions/Random.h"
#include "platform/vcl/Strings.h"

struct TQuestionItem {
  int64_t WordId = 0;
  int32_t AskedAt = 0;   // QuestionCounter of the last draw
  uint8_t ErrCount = 0;  // right answers still needed to leave the errors
  uint8_t ErrKind = 0;   // 0 none, 1 error, 2 due repeat from the tray
  bool KnownFlag = false;
  int32_t Pool = 0;  // 1-3; an error keeps it so that it can go home
};

// A word answered wrongly in this session; it goes to the tray as a repeat.
struct TDelayedRepeat {
  int64_t WordId = 0;
  int32_t Pool = 0;
};

struct TQuestionStats {
  int32_t Round = 0;
  int32_t Count1 = 0, Count2 = 0, Count3 = 0;
  int32_t KnownCount1 = 0, KnownCount2 = 0, KnownCount3 = 0;
  int32_t ErrorCount1 = 0, ErrorCount2 = 0, ErrorCount3 = 0;
  int32_t RepeatCount1 = 0, RepeatCount2 = 0, RepeatCount3 = 0;
};

// The launcher's two options, read afresh at every draw.
struct TQuestionOptions {
  bool OnlyErrors = false;
  bool OnlySelectedLessons = false;
};

class TQuestionTools {
 public:
  using TItemList = std::vector<std::unique_ptr<TQuestionItem>>;
  // Shows a message key modally ("MSG#QUESTIONING_HAPPY", "MSG#QUESTIONING_MAXMENET").
  using TMessageFn = std::function<void(const AnsiString& key)>;
  using TOptionsFn = std::function<TQuestionOptions()>;

  static constexpr int32_t kErrorList = 4;

  explicit TQuestionTools(TRandomFn random, TMessageFn message = nullptr);
  ~TQuestionTools();
  TQuestionTools(const TQuestionTools&) = delete;
  TQuestionTools& operator=(const TQuestionTools&) = delete;

  // Empties the to-ask and known lists and the round; errors, repeats, trash and counter stay.
  void Clear();
  TQuestionItem* AddWord(int32_t pool, int64_t wordId);
  // Null, adding nothing, for a trashed word, a word already in the errors, or a pool outside 1-3.
  TQuestionItem* AddQuestion(int32_t askedAt, uint8_t errCount, int32_t pool, bool knownFlag, uint8_t errKind,
                             int64_t wordId);
  void AddDelayedRepeat(int32_t pool, int64_t wordId);
  void AddLoadedRepeat(int64_t wordId);
  void AddToTrash(int64_t wordId);
  // First item of the word in ToAsk1, ToAsk2, ToAsk3; the known and error lists are not searched.
  TQuestionItem* FindQuestion(int64_t wordId);

  // False, outputs untouched, when nothing can be asked.
  bool NextQuestion(int64_t& wordId, int32_t& listNumber, int32_t& errCount, int32_t& errKind);
  void RegisterAnswer(int32_t listNumber, bool correct, int64_t wordId);
  // "Never ask again": into the trash; a pool-3 word leaves its to-ask list now.
  void DropWord(int32_t listNumber, int64_t wordId);
  // The word left the learner's lessons.
  void RemoveWord(int32_t listNumber, int64_t wordId);

  // Fills Stats and returns it; overwritten by the next call.
  TQuestionStats* GetStatistics();
  // Kinds 1-3: the pool's to-ask then known ids; 4: active then waiting errors; else nothing.
  int32_t ExportPool(int32_t kind, std::vector<int64_t>& ids) const;

  // ---- State, in the order the program keeps it ----
  int32_t CurrentPool = 0;
  int32_t QuestionCounter = 0;
  int32_t Round = 0;
  TQuestionStats Stats;

  TItemList ToAsk1, ToAsk2, ToAsk3;
  TItemList ActiveErrors;
  TItemList Known1, Known2, Known3;
  TItemList WaitingErrors;
  std::vector<TDelayedRepeat> DelayedRepeats;
  std::vector<int64_t> LoadedRepeats;
  std::vector<int64_t> Trash;

  bool PoolEnabled1 = true, PoolEnabled2 = true, PoolEnabled3 = true;

  int32_t Weight1 = 40, Weight2 = 14, Weight3 = 6;
  int32_t ErrorWeight = 40;
  int32_t ErrorGap = 20;
  int32_t ErrorThreshold = 50;
  int32_t RoundLimit = 1;

  bool MaxRoundShown = false;

  // The launcher's options; none set when empty.
  TOptionsFn Options;

  // Pool p (1-3) by number; callers check the range.
  TItemList& ToAsk(int32_t pool);
  TItemList& Known(int32_t pool);
  const TItemList& ToAsk(int32_t pool) const;
  const TItemList& Known(int32_t pool) const;
  int32_t& Weight(int32_t pool);
  bool& PoolEnabled(int32_t pool);

 private:
  void ParkOtherPoolErrors();
  void RestoreParkedErrors();
  bool Pool1HoldsWords() const;
  void ShowMessage(const char* key);

  TRandomFn random_;
  TMessageFn message_;
  TItemList heldActive_, heldWaiting_;
};
