/*
 * Fills the three question instances of a learning session and keeps their progress on the
 * server's learning tray. PrepareQuestionPools creates any missing instance and saves each
 * instance's known words before clearing it. When the trays are due a read, it loads the trash and
 * both trays. BuildPools then puts words into pools from the lessons and the word list, and the
 * tray rows and the saved known words are replayed through ApplyRow. UploadTray turns an instance
 * back into one SQL batch that replaces its tray's rows, and SaveAndFreeTray uploads and frees
 * everything, so the next PrepareQuestionPools reads the trays again.
 */
#include <algorithm>

#include "client/drills/questions/FormZORVDrills.h"
#include "client/foundation/BinaryTools.h"
#include "client/foundation/Tools.h"
#include "client/lessons/store/DataTools.h"
#include "client/lessons/store/LessonTools.h"

namespace {

using vcl::IntToStr;

// The level letters a training level admits to pool 3: "s" from level 1 on, then "e", "p", "i", "u".
bool LevelFits(const AnsiString& letter, int32_t trainingLevel) {
  // The letter at index i needs level i+1, so level 3 admits "s", "e" and "p". Any other letter,
  // and any level below 1, admits nothing.
  static const char* const kLetters[] = {"s", "e", "p", "i", "u"};
  for (int32_t i = 0; i < 5; ++i)
    if (letter == kLetters[i]) return trainingLevel >= i + 1;
  return false;
}

// Each statement ends in CRLF so that several can be joined into the one batch string that ExecSQL
// takes.
AnsiString DeleteKind(int32_t userLangId, int32_t kind, int32_t tanulas) {
  return "DELETE FROM talca WHERE id_users_lang=" + IntToStr(userLangId) + " and tipus=" + IntToStr(kind) +
         " and tanulas=" + IntToStr(tanulas) + "\r\n";
}

AnsiString Insert(int32_t userLangId, int32_t tanulas, int64_t wordId, int32_t pool, int32_t kind, int32_t errcount) {
  return "INSERT INTO talca (id_users_lang,tanulas,id_szo,seltype,tipus,errcount) VALUES (" + IntToStr(userLangId) +
         "," + IntToStr(tanulas) + "," + IntToStr(wordId) + "," + IntToStr(pool) + "," + IntToStr(kind) + "," +
         IntToStr(errcount) + ")\r\n";
}

// The batch deletes no repeats it writes: a repeat goes in only where the tray has none of that word
// yet, so that the batch sent again after a lost reply adds nothing. (A word's repeats are deleted
// together, and the oldest one is the first to come due: a second row never changes what is asked.)
AnsiString InsertRepeat(int32_t userLangId, int32_t tanulas, int64_t wordId, int32_t pool) {
  // NOT EXISTS looks only at tipus 100 rows of the same user language, tray and word, so the
  // word's error rows do not block its repeat.
  const AnsiString where = "id_users_lang=" + IntToStr(userLangId) + " and tanulas=" + IntToStr(tanulas) +
                           " and id_szo=" + IntToStr(wordId) + " and tipus=100";
  return "INSERT INTO talca (id_users_lang,tanulas,id_szo,seltype,tipus,errcount) SELECT " + IntToStr(userLangId) +
         "," + IntToStr(tanulas) + "," + IntToStr(wordId) + "," + IntToStr(pool) +
         ",100,1 FROM DUAL WHERE NOT EXISTS (SELECT id FROM talca WHERE " + where + ")\r\n";
}

// Takes the item out of the to-ask list of its pool.
std::unique_ptr<TQuestionItem> Detach(TQuestionTools& q, TQuestionItem* item) {
  // Only the to-ask list of the item's own pool is searched; an item held in a known or error list
  // gives null.
  auto& list = q.ToAsk(item->Pool);
  auto it = std::find_if(list.begin(), list.end(), [&](const auto& p) { return p.get() == item; });
  if (it == list.end()) return nullptr;
  std::unique_ptr<TQuestionItem> owned = std::move(*it);
  list.erase(it);
  return owned;
}

bool ParseNumber(const AnsiString& text, long long& out) { return vcl::TryStrToInt(text, out); }

}  // namespace

TFormZORVDrills::TFormZORVDrills(TDrillsContext context) : context_(std::move(context)) {}

TFormZORVDrills::~TFormZORVDrills() = default;

// ---------------------------------------------------------------- server reads

bool TFormZORVDrills::SelectTrayRows(vcl::TStrings& rows, int32_t tanulas) {
  // dt is the row's age in seconds by the server's clock; ApplyRow compares it with kRepeatAge.
  const AnsiString statement =
      "SELECT id_szo,seltype,tipus,errcount,unix_timestamp(now())-unix_timestamp(modified) AS dt FROM talca WHERE "
      "id_users_lang=" +
      IntToStr(context_.UserLangId()) + " AND tanulas=" + IntToStr(tanulas);
  return context_.OpenSQL(statement, rows, false);
}

bool TFormZORVDrills::SelectTrashRows(vcl::TStrings& rows) {
  return context_.OpenSQL("SELECT id_szo FROM kuka WHERE id_users_lang=" + IntToStr(context_.UserLangId()), rows,
                          false);
}

// ---------------------------------------------------------------- building the pools

void TFormZORVDrills::PrepareQuestionPools() {
  // A missing instance, at first use or after SaveAndFreeTray, forces a full rebuild and a fresh
  // tray read, because a new instance has no trash and no errors.
  bool created = false;
  for (auto& q : QuestionTools) {
    if (q) continue;
    q = std::make_unique<TQuestionTools>(context_.Random, context_.Message);
    q->Options = context_.Options;
    created = true;
  }
  if (created) {
    PoolsReady = false;
    TrayNeedsLoad = true;
  }
  if (PoolsReady) return;

  if (context_.Busy) context_.Busy(true);
  // A rebuild of live instances empties their known lists; the words known in this session are
  // put back after it, or the next upload would take them off the server's tray.
  std::vector<std::pair<int32_t, int64_t>> known[3];
  // Only the known lists are saved, because Clear resets just Round and the pool lists, while the
  // error lists, trash and repeats of a live instance survive a rebuild on their own.
  for (size_t i = 0; i < 3; ++i)
    for (int32_t pool = 1; pool <= 3; ++pool)
      for (const auto& item : QuestionTools[i]->Known(pool)) known[i].emplace_back(item->Pool, item->WordId);
  for (auto& q : QuestionTools) q->Clear();

  vcl::TStringList trayRows[2];
  if (TrayNeedsLoad) {
    TrayNeedsLoad = false;
    vcl::TStringList trash;
    // The trash goes into all three instances, so AddWord refuses trashed words in every pool from
    // BuildPools on.
    if (SelectTrashRows(trash)) {
      std::vector<AnsiString> fields;
      for (int i = 0; i < trash.Count(); ++i) {
        TTools::ParseReplyRow(trash[i], fields);
        long long id;
        if (fields.size() == 1 && ParseNumber(fields[0], id))
          for (auto& q : QuestionTools) q->AddToTrash(id);
      }
    }
    // A tray that could not be read is not written back in this session: it would replace the
    // server's rows with this session's alone.
    trayRead_[0] = SelectTrayRows(trayRows[0], kTextTray);
    trayRead_[1] = SelectTrayRows(trayRows[1], kListeningTray);
    // The rows of a failed read are dropped, so ApplyTrayRows replays nothing of that tray.
    if (!trayRead_[0]) trayRows[0].Clear();
    if (!trayRead_[1]) trayRows[1].Clear();
  }

  // BuildPools runs first so that ApplyRow moves the item it made instead of adding a second item
  // for the same word. AddQuestion refuses only trashed words and words already in error lists.
  BuildPools();
  ApplyTrayRows(*QuestionTools[0], trayRows[0], false);
  ApplyTrayRows(*QuestionTools[1], trayRows[1], true);
  for (size_t i = 0; i < 3; ++i)
    for (const auto& [pool, wordId] : known[i])
      ApplyRow(*QuestionTools[i], wordId, pool, pool == 2 ? 20 : 10, 0, 0, false);  // as the tray's known rows
  PoolsReady = true;
  if (context_.Busy) context_.Busy(false);
}

bool TFormZORVDrills::HasVoice(TBinaryTools* voices, int64_t translationId) {
  return voices && translationId != 0 && voices->HasKey(translationId);
}

void TFormZORVDrills::BuildPools() {
  TQuestionTools& text = *QuestionTools[0];
  TQuestionTools& listening = *QuestionTools[1];
  TQuestionTools& speaking = *QuestionTools[2];
  // Text and listening draw pools 1, 2 and 3 in the ratio 40:14:6; the pronunciation instance
  // draws only pool 1.
  text.Weight1 = listening.Weight1 = 40;
  text.Weight2 = listening.Weight2 = 14;
  text.Weight3 = listening.Weight3 = 6;
  speaking.Weight1 = 100;
  speaking.Weight2 = speaking.Weight3 = 0;
  for (auto& q : QuestionTools) q->PoolEnabled1 = q->PoolEnabled2 = q->PoolEnabled3 = false;

  TDataTools* data = context_.DataTools ? context_.DataTools() : nullptr;
  TLessonTools* lessons = context_.LessonTools ? context_.LessonTools() : nullptr;
  const int32_t userLangId = context_.UserLangId();
  const int32_t level = context_.TrainingLevel();

  // From the last lesson to the first: a selected one enables pool 1; an unselected one before a
  // selected one enables pool 2 of the text and listening drills. K: the last selected position.
  std::vector<TLesson> listing;
  if (lessons) lessons->ListLessons(listing, TLessonTools::kMaxLessons);
  size_t k = 0;
  // Take four lessons with only the third selected. The fourth enables nothing; the third enables
  // pool 1 and sets k to 3; the second and first then enable pool 2. k counts the lessons up to
  // and including the last selected one.
  for (size_t i = listing.size(); i-- > 0;) {
    if (listing[i].Selected) {
      for (auto& q : QuestionTools) q->PoolEnabled1 = true;
      if (k == 0) k = i + 1;
    } else {
      if (text.PoolEnabled1) text.PoolEnabled2 = true;
      if (listening.PoolEnabled1) listening.PoolEnabled2 = true;
    }
  }
  // Pools 2 and 3 of the pronunciation instance are never enabled. AddWord does not check
  // PoolEnabled, so a disabled pool still takes words.
  if (level > 0) text.PoolEnabled3 = listening.PoolEnabled3 = true;
  if (!data) return;

  TBinaryTools* voices = context_.VoiceStore ? context_.VoiceStore() : nullptr;
  // The key index is built before the loop's HasKey checks and freed after it. The return for a
  // missing word store comes before the build.
  if (voices) voices->BuildKeyIndex();
  std::vector<TLesson> holding;
  for (const TDic& entry : data->GetWordList()) {
    const TDic* word = &entry;
    if (word->Dst.Text.empty() || word->Src.empty()) continue;
    const bool own = word->UserLangId == 0 || word->UserLangId == userLangId;
    // Pool 3 takes undeleted words that have no owner (UserLangId 0) or belong to this learner,
    // and only if the training level admits their letter.
    const bool toLevel = own && !word->Deleted && LevelFits(word->Level, level);
    bool toSelected = false, toEarlier = false;
    if (lessons) {
      lessons->FindLessonsWithItem(holding, word->Dst.Id, TLessonTools::kMaxLessons);
      for (const TLesson& lesson : holding) {
        if (lesson.Selected) {
          toSelected = true;
        } else if (!toEarlier) {
          // Only the first k lessons, those up to the last selected one, count as earlier. A word
          // can land in pools 1, 2 and 3 at once, as separate items.
          toEarlier = std::any_of(listing.begin(), listing.begin() + static_cast<std::ptrdiff_t>(k),
                                  [&](const TLesson& l) { return l.Id == lesson.Id; });
        }
      }
    }
    const bool voice = HasVoice(voices, word->Dst.Id);
    for (TQuestionTools* q : {&text, voice ? &listening : nullptr}) {
      if (!q) continue;
      if (toSelected) q->AddWord(1, word->Id);
      if (toEarlier) q->AddWord(2, word->Id);
      if (toLevel) q->AddWord(3, word->Id);
    }
    if (toSelected && voice) speaking.AddWord(1, word->Id);
  }
  if (voices) voices->FreeKeyIndex();
}

// ---------------------------------------------------------------- the tray

void TFormZORVDrills::ApplyTrayRows(TQuestionTools& instance, const vcl::TStrings& rows, bool listening) {
  std::vector<AnsiString> fields;
  for (int i = 0; i < rows.Count(); ++i) {
    TTools::ParseReplyRow(rows[i], fields);
    if (fields.size() != 5) continue;
    long long v[5];
    bool numbers = true;
    for (int f = 0; f < 5; ++f) numbers = numbers && ParseNumber(fields[f], v[f]);
    if (!numbers) continue;
    // Values are clamped, not wrapped: an age of 5000000000 becomes 2147483647 and still counts as
    // stale.
    auto int32 = [](long long x) { return static_cast<int32_t>(std::clamp<long long>(x, INT32_MIN, INT32_MAX)); };
    ApplyRow(instance, v[0], int32(v[1]), int32(v[2]), int32(v[3]), int32(v[4]), listening);
  }
}

void TFormZORVDrills::ApplyRow(TQuestionTools& instance, int64_t wordId, int32_t seltype, int32_t tipus,
                               int32_t errcount, int32_t age, bool listening) {
  // On the listening tray a word is replayed only while its learned-language translation still has
  // a voice in the store.
  if (listening) {
    TDataTools* data = context_.DataTools ? context_.DataTools() : nullptr;
    TBinaryTools* voices = context_.VoiceStore ? context_.VoiceStore() : nullptr;
    int64_t dstId = 0;
    const bool known = data && data->GetWordTranslations(&dstId, nullptr, wordId);
    if (!known || !voices || !voices->Exists(dstId)) return;
  }
  if (tipus == 100) {
    // A repeat is due only after kRepeatAge (129600 s, 36 hours). A younger one is not loaded, and
    // UploadTray deletes only loaded repeats, so its row stays on the server.
    if (age <= kRepeatAge) return;
    // A due repeat is noted as loaded and then continues below as an error of kind 2.
    instance.AddLoadedRepeat(wordId);
  } else if ((tipus == 4 || tipus == 40) && age > kRepeatAge) {
    // A stale error is not loaded. UploadTray deletes every kind 4 and 40 row before it writes, so
    // this row is gone after the next upload.
    return;
  }

  TQuestionItem* item = instance.FindQuestion(wordId);
  // A tray word that is in no to-ask list yet is added to the pool the row names.
  if (!item) item = instance.AddWord(seltype, wordId);
  if (!item) return;  // trashed, already an error, or no pool of ours
  std::unique_ptr<TQuestionItem> owned = Detach(instance, item);
  if (!owned) return;
  const auto count = static_cast<uint8_t>(std::clamp(errcount, 0, 255));
  switch (tipus) {
    case 10:
    case 20:
      owned->KnownFlag = true;
      instance.Known(owned->Pool).push_back(std::move(owned));
      break;
    case 4:
    case 40:
    case 100:
      // Error counts are clamped to 0..255 to fit the byte field. Kind 40 rows become waiting
      // errors; kind 4 rows and due repeats go straight to the active errors.
      owned->ErrCount = count;
      owned->ErrKind = tipus == 100 ? 2 : 1;
      (tipus == 40 ? instance.WaitingErrors : instance.ActiveErrors).push_back(std::move(owned));
      break;
    default:
      break;  // a kind of ours it is not: the word is not asked in this session
  }
}

bool TFormZORVDrills::UploadTray(TQuestionTools& instance, int32_t tanulas) {
  // Nothing is written until the trays have been read, and a tray whose read failed is never
  // written.
  if (TrayNeedsLoad) return true;
  if (!trayRead_[tanulas == kTextTray ? 0 : 1]) return true;
  const int32_t userLangId = context_.UserLangId();
  AnsiString batch;
  // The batch empties the tray's known and error kinds and then writes the instance's lists anew,
  // so the server ends up holding this session's state in place of the rows read at its start.
  for (int32_t kind : {10, 20, 4, 40}) batch += DeleteKind(userLangId, kind, tanulas);
  for (int64_t repeat : instance.LoadedRepeats) {
    // A loaded repeat still waiting as a kind 2 active error keeps its tipus 100 row. One answered
    // since, and so moved out or turned into kind 1, is deleted.
    const bool stillDue = std::any_of(instance.ActiveErrors.begin(), instance.ActiveErrors.end(),
                                      [&](const auto& item) { return item->WordId == repeat && item->ErrKind == 2; });
    if (!stillDue)
      batch += "DELETE FROM talca WHERE id_users_lang=" + IntToStr(userLangId) + " and tipus=100 and id_szo=" +
               IntToStr(repeat) + " and tanulas=" + IntToStr(tanulas) + "\r\n";
  }
  // Known3 is not written, so pool 3 progress is not kept on the tray.
  for (const auto& item : instance.Known1) batch += Insert(userLangId, tanulas, item->WordId, item->Pool, 10, 0);
  for (const auto& item : instance.Known2) batch += Insert(userLangId, tanulas, item->WordId, item->Pool, 20, 0);
  // Kind 2 active errors are not inserted, because their tipus 100 row is still on the server.
  for (const auto& item : instance.ActiveErrors)
    if (item->ErrKind != 2) batch += Insert(userLangId, tanulas, item->WordId, item->Pool, 4, item->ErrCount);
  for (const auto& item : instance.WaitingErrors)
    batch += Insert(userLangId, tanulas, item->WordId, item->Pool, 40, item->ErrCount);
  for (const TDelayedRepeat& r : instance.DelayedRepeats) batch += InsertRepeat(userLangId, tanulas, r.WordId, r.Pool);
  return context_.ExecSQL(batch, false);
}

void TFormZORVDrills::SaveAndFreeTray(bool upload) {
  if (upload) {
    // Both upload results are ignored. The pronunciation instance has no tray and is only freed.
    if (QuestionTools[0]) UploadTray(*QuestionTools[0], kTextTray);
    if (QuestionTools[1]) UploadTray(*QuestionTools[1], kListeningTray);
  }
  for (auto& q : QuestionTools) q.reset();
  PoolsReady = false;
  TrayNeedsLoad = true;
  // UploadTray now returns at once until PrepareQuestionPools reads the trays again.
  trayRead_[0] = trayRead_[1] = false;
}

bool TFormZORVDrills::ClearTrayErrors() {
  // Saving and freeing first leaves no instance that could write its errors back after the deletes
  // below.
  SaveAndFreeTray(true);
  AnsiString batch;
  // These deletes name no tanulas, so they clear the errors and repeats of both trays.
  for (int32_t kind : {4, 40, 100})
    batch += "DELETE FROM talca WHERE id_users_lang=" + IntToStr(context_.UserLangId()) + " and tipus=" +
             IntToStr(kind) + "\r\n";
  return context_.ExecSQL(batch, false);
}
