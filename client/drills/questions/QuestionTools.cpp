/*
 * Keeps one instance's questions in unique_ptr-owned lists: three pools, each with a to-ask list
 * and a known list, plus active and waiting error lists, a trash and two repeat lists. AddWord
 * fills the pools, and NextQuestion draws one word by pool weight without removing it.
 * RegisterAnswer then moves that word between lists according to the answer and advances the
 * round. The round depends on this alternation: RegisterAnswer counts a round when pool 1's to-ask
 * list runs empty, and the next NextQuestion refills it from the known list.
 */
#include "client/drills/questions/QuestionTools.h"

#include <algorithm>

namespace {

using TItemList = TQuestionTools::TItemList;

bool Contains(const TItemList& list, int64_t wordId) {
  return std::any_of(list.begin(), list.end(), [&](const auto& item) { return item->WordId == wordId; });
}

// Takes the first item of the word out of the list; null when there is none.
std::unique_ptr<TQuestionItem> TakeFirst(TItemList& list, int64_t wordId) {
  auto it = std::find_if(list.begin(), list.end(), [&](const auto& item) { return item->WordId == wordId; });
  if (it == list.end()) return nullptr;
  std::unique_ptr<TQuestionItem> item = std::move(*it);
  list.erase(it);
  return item;
}

// Moves every item of from to the end of to, taking them from the end of from.
void MoveReversed(TItemList& from, TItemList& to) {
  to.reserve(to.size() + from.size());
  // For example, from [a, b, c] appended to [x] gives [x, c, b, a].
  while (!from.empty()) {
    to.push_back(std::move(from.back()));
    from.pop_back();
  }
}

// Moves the items that match from list to the end of held, scanning list from its last item.
template <class Pred>
void MoveMatchingFromEnd(TItemList& list, TItemList& held, Pred pred) {
  bool moved = false;
  // Moved-out slots are left null and erased in one pass afterwards. Matches land in held in
  // reverse order: [a, b, c] with a and c matching gives held [c, a].
  for (size_t i = list.size(); i-- > 0;) {
    if (pred(*list[i])) {
      held.push_back(std::move(list[i]));
      moved = true;
    }
  }
  if (moved) std::erase(list, nullptr);
}

int32_t Size(const TItemList& list) { return static_cast<int32_t>(list.size()); }

int32_t Positive(int32_t weight) { return weight > 0 ? weight : 0; }

}  // namespace

TQuestionTools::TQuestionTools(TRandomFn random, TMessageFn message)
    : random_(std::move(random)), message_(std::move(message)) {}

TQuestionTools::~TQuestionTools() { Clear(); }

TQuestionTools::TItemList& TQuestionTools::ToAsk(int32_t pool) {
  // Any pool number other than 1 or 2 selects pool 3, here and in Known, Weight and PoolEnabled.
  return pool == 1 ? ToAsk1 : pool == 2 ? ToAsk2 : ToAsk3;
}
TQuestionTools::TItemList& TQuestionTools::Known(int32_t pool) {
  return pool == 1 ? Known1 : pool == 2 ? Known2 : Known3;
}
const TQuestionTools::TItemList& TQuestionTools::ToAsk(int32_t pool) const {
  return pool == 1 ? ToAsk1 : pool == 2 ? ToAsk2 : ToAsk3;
}
const TQuestionTools::TItemList& TQuestionTools::Known(int32_t pool) const {
  return pool == 1 ? Known1 : pool == 2 ? Known2 : Known3;
}
int32_t& TQuestionTools::Weight(int32_t pool) { return pool == 1 ? Weight1 : pool == 2 ? Weight2 : Weight3; }
bool& TQuestionTools::PoolEnabled(int32_t pool) {
  return pool == 1 ? PoolEnabled1 : pool == 2 ? PoolEnabled2 : PoolEnabled3;
}

void TQuestionTools::ShowMessage(const char* key) {
  if (message_) message_(key);
}

// ---------------------------------------------------------------- filling

void TQuestionTools::Clear() {
  // Only Round and the pool lists are reset; the error lists, trash and repeat lists stay.
  Round = 0;
  for (int32_t p = 1; p <= 3; ++p) {
    ToAsk(p).clear();
    Known(p).clear();
  }
}

TQuestionItem* TQuestionTools::AddWord(int32_t pool, int64_t wordId) { return AddQuestion(0, 0, pool, false, 0, wordId); }

TQuestionItem* TQuestionTools::AddQuestion(int32_t askedAt, uint8_t errCount, int32_t pool, bool knownFlag,
                                           uint8_t errKind, int64_t wordId) {
  // A word may sit in several pools, even twice in one. Only trashed words and words already in an
  // error list are refused.
  if (pool < 1 || pool > 3) return nullptr;
  if (std::find(Trash.begin(), Trash.end(), wordId) != Trash.end()) return nullptr;
  if (Contains(ActiveErrors, wordId) || Contains(WaitingErrors, wordId)) return nullptr;
  auto item = std::make_unique<TQuestionItem>();
  item->WordId = wordId;
  item->AskedAt = askedAt;
  item->ErrCount = errCount;
  item->ErrKind = errKind;
  item->KnownFlag = knownFlag;
  item->Pool = pool;
  TQuestionItem* raw = item.get();
  ToAsk(pool).push_back(std::move(item));
  // The list owns the item, so this pointer stays valid only until the item is moved or erased.
  return raw;
}

void TQuestionTools::AddDelayedRepeat(int32_t pool, int64_t wordId) {
  // Each word gets one delayed repeat, and the pool of its first wrong answer is the one kept.
  for (const TDelayedRepeat& r : DelayedRepeats)
    if (r.WordId == wordId) return;
  DelayedRepeats.push_back({wordId, pool});
}

void TQuestionTools::AddLoadedRepeat(int64_t wordId) { LoadedRepeats.push_back(wordId); }

void TQuestionTools::AddToTrash(int64_t wordId) { Trash.push_back(wordId); }

TQuestionItem* TQuestionTools::FindQuestion(int64_t wordId) {
  // Known lists are not searched, and the first match in the lowest pool wins.
  for (int32_t p = 1; p <= 3; ++p)
    for (const auto& item : ToAsk(p))
      if (item->WordId == wordId) return item.get();
  return nullptr;
}

// ---------------------------------------------------------------- the draw

void TQuestionTools::ParkOtherPoolErrors() {
  auto otherPool = [](const TQuestionItem& item) { return item.Pool == 2 || item.Pool == 3; };
  // Under OnlySelectedLessons, errors of pools 2 and 3 are held aside for the draw.
  // RestoreParkedErrors appends them back in their old order after the remaining errors, which is
  // why every exit below calls it.
  MoveMatchingFromEnd(ActiveErrors, heldActive_, otherPool);
  MoveMatchingFromEnd(WaitingErrors, heldWaiting_, otherPool);
}

void TQuestionTools::RestoreParkedErrors() {
  MoveReversed(heldActive_, ActiveErrors);
  MoveReversed(heldWaiting_, WaitingErrors);
}

bool TQuestionTools::NextQuestion(int64_t& wordId, int32_t& listNumber, int32_t& errCount, int32_t& errKind) {
  ++QuestionCounter;
  const TQuestionOptions options = Options ? Options() : TQuestionOptions{};
  if (options.OnlySelectedLessons) ParkOtherPoolErrors();

  // n counts the regular questions that can be drawn: those of pools with a positive weight, pool
  // 1 alone under OnlySelectedLessons, and none under OnlyErrors.
  int64_t n = 0;
  if (!options.OnlyErrors) {
    for (int32_t p = 1; p <= 3; ++p) {
      if (options.OnlySelectedLessons && p != 1) continue;
      if (Weight(p) > 0) n += Size(ToAsk(p)) + Size(Known(p));
    }
  }
  int64_t total = n;
  if (ErrorWeight > 0) total += Size(ActiveErrors) + Size(WaitingErrors);
  if (total == 0) {
    RestoreParkedErrors();
    return false;
  }

  // A weighted pool whose to-ask list ran dry starts again from its known words. Their KnownFlag
  // stays set, and GetStatistics counts it.
  for (int32_t p = 1; p <= 3; ++p)
    if (ToAsk(p).empty() && Weight(p) > 0) MoveReversed(Known(p), ToAsk(p));

  // A waiting error comes back once ErrorGap questions have passed since it was asked: asked at 10
  // with a gap of 5, it is due from counter 15.
  if (n > 0) {
    // Scanned from the end: due errors join the active ones in reverse order.
    MoveMatchingFromEnd(WaitingErrors, ActiveErrors,
                        [&](const TQuestionItem& item) { return QuestionCounter - item.AskedAt >= ErrorGap; });
  } else if (ActiveErrors.empty()) {
    // When there are no regular questions and no active error is left, all waiting errors become
    // active regardless of the gap.
    MoveReversed(WaitingErrors, ActiveErrors);
  }

  // Only errors are drawn under OnlyErrors, once the round limit is reached, or when the errors
  // reach ErrorThreshold. The last two apply only while an active error exists.
  const bool errorsOnly =
      options.OnlyErrors || (Round == RoundLimit && !ActiveErrors.empty()) ||
      (Size(WaitingErrors) + Size(ActiveErrors) >= ErrorThreshold && !ActiveErrors.empty());
  if (errorsOnly) {
    CurrentPool = kErrorList;
  } else {
    const int32_t w1 = ToAsk1.empty() ? 0 : Positive(Weight1);
    const int32_t w2 = ToAsk2.empty() || options.OnlySelectedLessons ? 0 : Positive(Weight2);
    const int32_t w3 = ToAsk3.empty() || options.OnlySelectedLessons ? 0 : Positive(Weight3);
    const int32_t w4 = ActiveErrors.empty() ? 0 : Positive(ErrorWeight);
    // The entry at a random place of a table of w1 ones, w2 twos, w3 threes and w4 fours.
    const int32_t tableSize = w1 + w2 + w3 + w4;
    if (tableSize == 0) {
      RestoreParkedErrors();
      return false;
    }
    const int32_t r = random_(tableSize);
    // For example, weights 40, 14 and 6 with an ErrorWeight of 20 make a table of 80. r from 0 to
    // 39 picks pool 1, 40 to 53 pool 2, 54 to 59 pool 3, and 60 to 79 the errors.
    CurrentPool = r < w1 ? 1 : r < w1 + w2 ? 2 : r < w1 + w2 + w3 ? 3 : kErrorList;
  }

  TItemList& list = CurrentPool == kErrorList ? ActiveErrors : ToAsk(CurrentPool);
  if (list.empty()) {
    RestoreParkedErrors();
    return false;
  }
  // The item stays in its list; only AskedAt is stamped, and the ErrorGap check reads it.
  TQuestionItem& item = *list[static_cast<size_t>(random_(Size(list)))];
  item.AskedAt = QuestionCounter;
  wordId = item.WordId;
  listNumber = CurrentPool;
  errCount = item.ErrCount;
  errKind = item.ErrKind;
  RestoreParkedErrors();
  return true;
}

// ---------------------------------------------------------------- answers

bool TQuestionTools::Pool1HoldsWords() const {
  // Error lists count too, so a pool 1 whose words all sit in errors still has a round to end.
  if (!ToAsk1.empty() || !Known1.empty()) return true;
  auto inPool1 = [](const auto& item) { return item->Pool == 1; };
  return std::any_of(ActiveErrors.begin(), ActiveErrors.end(), inPool1) ||
         std::any_of(WaitingErrors.begin(), WaitingErrors.end(), inPool1);
}

void TQuestionTools::RegisterAnswer(int32_t listNumber, bool correct, int64_t wordId) {
  if (listNumber == kErrorList) {
    // A wrong answer resets the count to 3 and a right one lowers it, so a fresh error needs three
    // right answers in a row to leave the error lists.
    if (std::unique_ptr<TQuestionItem> item = TakeFirst(ActiveErrors, wordId)) {
      if (!correct) item->ErrCount = 3;
      else if (item->ErrCount > 0) --item->ErrCount;
      if (item->ErrCount > 0) {
        // A repeat answered with count left over becomes a plain error of kind 1.
        item->ErrKind = 1;
        item->KnownFlag = false;
        WaitingErrors.push_back(std::move(item));
      } else {
        item->ErrKind = 0;
        item->KnownFlag = true;
        const int32_t pool = item->Pool;
        // An item whose pool is disabled is destroyed here instead of kept as known.
        if (pool >= 1 && pool <= 3 && PoolEnabled(pool)) Known(pool).push_back(std::move(item));
      }
    }
  } else if (listNumber >= 1 && listNumber <= 3) {
    if (std::unique_ptr<TQuestionItem> item = TakeFirst(ToAsk(listNumber), wordId)) {
      if (correct) {
        item->KnownFlag = true;
        Known(listNumber).push_back(std::move(item));
      } else {
        item->ErrCount = 3;
        item->ErrKind = 1;
        item->KnownFlag = false;
        const int32_t pool = item->Pool;
        WaitingErrors.push_back(std::move(item));
        // Besides the waiting error, the word gets a delayed repeat, which UploadTray writes as
        // tipus 100.
        AddDelayedRepeat(pool, wordId);
      }
    }
  }

  // A pool 1 without words has no round to end: every answer would end it again.
  if (ToAsk1.empty() && Weight1 > 0 && PoolEnabled1 && Pool1HoldsWords()) {
    if (!Known1.empty()) {
      // With known words, the round counts up to RoundLimit. When every pool 1 word is in errors,
      // it jumps straight to the limit.
      if (Round < RoundLimit) ++Round;
    } else {
      Round = RoundLimit;
    }
  }

  // At the limit with no errors left, the session starts over with default weights and pool 1
  // unmarked. With errors left, all weights drop to 0, so only errors are drawn; a RoundLimit of 0
  // disables this step.
  if (Round == RoundLimit && RoundLimit > 0) {
    if (ActiveErrors.empty() && WaitingErrors.empty()) {
      ShowMessage("MSG#QUESTIONING_HAPPY");
      MaxRoundShown = false;
      Round = 0;
      Weight1 = 40;
      Weight2 = 14;
      Weight3 = 6;
      for (const auto& item : ToAsk1) item->KnownFlag = false;
      for (const auto& item : Known1) item->KnownFlag = false;
    } else {
      if (!MaxRoundShown) ShowMessage("MSG#QUESTIONING_MAXMENET");
      MaxRoundShown = true;
      Weight1 = 0;
      Weight2 = 0;
      Weight3 = 0;
    }
  }
}

void TQuestionTools::DropWord(int32_t listNumber, int64_t wordId) {
  AddToTrash(wordId);
  // Only pool 3's to-ask list loses the word. In other pools the trash stops later additions but
  // not items already there.
  if (listNumber == 3) std::erase_if(ToAsk3, [&](const auto& item) { return item->WordId == wordId; });
  // Removed from LoadedRepeats, the word gets no repeat-row delete from UploadTray.
  std::erase(LoadedRepeats, wordId);
}

void TQuestionTools::RemoveWord(int32_t listNumber, int64_t wordId) {
  if (listNumber == 1) std::erase_if(ToAsk1, [&](const auto& item) { return item->WordId == wordId; });
  std::erase(LoadedRepeats, wordId);
}

// ---------------------------------------------------------------- statistics and export

TQuestionStats* TQuestionTools::GetStatistics() {
  int32_t count[4] = {}, known[4] = {}, errors[4] = {}, repeats[4] = {};
  for (int32_t p = 1; p <= 3; ++p) {
    // Index 0 is unused so that pool numbers index the arrays directly. The known count includes
    // to-ask items still flagged from an earlier round.
    count[p] = Size(ToAsk(p)) + Size(Known(p));
    known[p] = Size(Known(p));
    for (const auto& item : ToAsk(p))
      if (item->KnownFlag) ++known[p];
  }
  for (const TItemList* list : {&ActiveErrors, &WaitingErrors}) {
    for (const auto& item : *list) {
      if (item->Pool < 1 || item->Pool > 3) continue;
      // Errors add to their pool's total; items of kind 0 or with an out-of-range pool are
      // skipped.
      if (item->ErrKind == 1) ++errors[item->Pool];
      else if (item->ErrKind == 2) ++repeats[item->Pool];
      else continue;
      ++count[item->Pool];
    }
  }
  Stats.Round = Round;
  Stats.Count1 = count[1], Stats.Count2 = count[2], Stats.Count3 = count[3];
  Stats.KnownCount1 = known[1], Stats.KnownCount2 = known[2], Stats.KnownCount3 = known[3];
  Stats.ErrorCount1 = errors[1], Stats.ErrorCount2 = errors[2], Stats.ErrorCount3 = errors[3];
  Stats.RepeatCount1 = repeats[1], Stats.RepeatCount2 = repeats[2], Stats.RepeatCount3 = repeats[3];
  // The pointer is to the member Stats, which the next call overwrites.
  return &Stats;
}

int32_t TQuestionTools::ExportPool(int32_t kind, std::vector<int64_t>& ids) const {
  ids.clear();
  auto add = [&](const TItemList& list) {
    for (const auto& item : list) ids.push_back(item->WordId);
  };
  // Pools 1 to 3 give their to-ask ids, then their known ids. kErrorList gives active, then
  // waiting ids, and any other kind gives an empty list.
  if (kind >= 1 && kind <= 3) {
    add(ToAsk(kind));
    add(Known(kind));
  } else if (kind == kErrorList) {
    add(ActiveErrors);
    add(WaitingErrors);
  }
  return static_cast<int32_t>(ids.size());
}
