/*
 * Turns translation ids from the store into one display row per word, and rows back into id lists.
 * BuildWordRows groups each accepted translation under its word: the learned-language text goes in
 * the Dst fields, and the own-language meanings, joined with "; ", go in the Src fields.
 * FlattenWordIds lists a row set's ids again. GetWordData picks a word's usable translations and
 * builds a single row from them. Texts are marked by owner through MarkOwnText. The store and
 * lesson tools are fetched from context_ at each call, and both builders leave empty outputs when
 * the store is missing.
 */
#include <algorithm>

#include "client/drills/questions/FormZORVDrills.h"
#include "client/lessons/store/DataTools.h"
#include "client/lessons/store/LessonTools.h"

namespace {

// Puts "; " only between meanings, so the first text goes in bare: "a" then "b" gives "a; b".
void AppendJoined(WideString& field, const WideString& text) {
  if (!field.empty()) field += u"; ";
  field += text;
}

}  // namespace

// Owner 0 leaves the text unmarked. The user's language id gets the own markers, and any other
// nonzero owner gets the other markers.
WideString TFormZORVDrills::MarkOwnText(const WideString& text, int32_t owner) {
  if (owner == 0) return text;
  if (owner == context_.UserLangId()) return kOwnOpen + text + kOwnClose;
  return kOtherOpen + text + kOtherClose;
}

// Fills at most min(maxRows, rows.size()) rows, one per word, in the order the words first appear
// in ids; a negative maxRows gives no rows. A translation of a word that already has a row still
// joins that row after the limit is reached, so only new words are dropped. Example: d1 (kind 1 of
// word 7), then s1 and s2 (kind 2 of word 7, s2 owned by the user) make one row with DstId d1,
// SrcIds {s1, s2}, SrcText "t1; t2" and SrcOwnText "t2".
void TFormZORVDrills::BuildWordRows(std::span<const int64_t> ids, bool admitOtherUsers, bool admitDeleted,
                                    int32_t maxRows, int32_t& rowCount, std::span<TWordLine> rows) {
  const auto limit = static_cast<int32_t>(std::min<size_t>(std::max(maxRows, 0), rows.size()));
  rowCount = 0;
  // Only SrcCount and the text fields are reset here; WordId and DstId are set when a row is
  // taken, so rows past rowCount keep their old ids.
  for (int32_t i = 0; i < limit; ++i) {
    TWordLine& row = rows[static_cast<size_t>(i)];
    row.SrcCount = 0;
    row.DstText.clear();
    row.DstMarked.clear();
    row.SrcText.clear();
    row.SrcOwnText.clear();
    row.SrcMarked.clear();
  }
  TDataTools* data = context_.DataTools ? context_.DataTools() : nullptr;
  if (!data) return;
  const int32_t userLangId = context_.UserLangId();

  for (const int64_t id : ids) {
    int32_t kind = 0;
    int64_t wordId = 0;
    // An id whose kind or word cannot be read is skipped.
    if (!data->GetTranslationKind(&kind, id) || !data->GetWordOfTranslation(&wordId, id)) continue;
    int32_t owner = 0;
    WideString text;
    bool deleted = false;
    // Kind 1 reads a learned-language translation and kind 2 an own-language one; any other kind
    // counts as not found.
    const bool found = kind == 1 ? data->GetDstTranslation(&owner, &text, id, nullptr, nullptr, nullptr, nullptr,
                                                           nullptr, &deleted)
                                 : kind == 2 && data->GetSrcTranslation(&owner, &text, id, nullptr, &deleted);
    if (!found) continue;
    if (!(admitDeleted || !deleted)) continue;
    // Owner 0 and the user's language id always pass; other owners pass only with admitOtherUsers.
    if (!(admitOtherUsers || owner == 0 || owner == userLangId)) continue;

    TWordLine* row = nullptr;
    // Linear search over the rows used so far, so a word's translations gather in one row wherever
    // they stand in ids.
    for (int32_t r = 0; r < rowCount; ++r)
      if (rows[static_cast<size_t>(r)].WordId == wordId) {
        row = &rows[static_cast<size_t>(r)];
        break;
      }
    if (!row) {
      if (rowCount >= limit) continue;
      row = &rows[static_cast<size_t>(rowCount++)];
      row->WordId = wordId;
      // A reused row must not keep the learned-language id of its last word.
      row->DstId = 0;
    }
    // A second kind-1 id of the same word replaces the first, so the row keeps the last one.
    if (kind == 1) {
      row->DstId = id;
      row->DstText = text;
      row->DstMarked = MarkOwnText(text, owner);
    } else {
      // The row keeps as many meanings as it has ids for; ids and texts stay in step.
      if (row->SrcCount >= TWordLine::kMaxSrcIds) continue;
      row->SrcIds[static_cast<size_t>(row->SrcCount++)] = id;
      AppendJoined(row->SrcText, text);
      AppendJoined(row->SrcMarked, MarkOwnText(text, owner));
      // SrcOwnText gathers, unmarked, only the meanings owned by the user's language id.
      if (owner == userLangId) AppendJoined(row->SrcOwnText, text);
    }
  }
}

// Lists each row's DstId, then its SrcIds, skipping zeros and stopping at maxIds; idCount always
// ends equal to ids.size().
void TFormZORVDrills::FlattenWordIds(std::span<const TWordLine> rows, int32_t maxIds, int32_t& idCount,
                                     std::vector<int64_t>& ids) {
  ids.clear();
  idCount = 0;
  auto add = [&](int64_t id) {
    if (id != 0 && idCount < maxIds) {
      ids.push_back(id);
      ++idCount;
    }
  };
  for (const TWordLine& row : rows) {
    add(row.DstId);
    for (int32_t i = 0; i < std::min(row.SrcCount, TWordLine::kMaxSrcIds); ++i) add(row.SrcIds[static_cast<size_t>(i)]);
  }
}

// Keeps the translations of wordId that are in a lesson, or that are found, not deleted and owned
// by no one or by the user's language id. translationId is the first kept id. The texts come from
// a one-row BuildWordRows over these ids that admits other users and deleted entries, because the
// filtering was already done here.
void TFormZORVDrills::GetWordData(int64_t& translationId, WideString& dstText, int32_t& idCount,
                                  std::vector<int64_t>& ids, WideString& srcText, int64_t wordId) {
  idCount = 0;
  ids.clear();
  translationId = 0;
  dstText.clear();
  srcText.clear();
  TDataTools* data = context_.DataTools ? context_.DataTools() : nullptr;
  if (wordId == 0 || !data) return;
  std::vector<TTranslationRef> refs;
  if (!data->ListWordTranslations(refs, wordId)) return;

  TLessonTools* lessons = context_.LessonTools ? context_.LessonTools() : nullptr;
  const int32_t userLangId = context_.UserLangId();
  for (const TTranslationRef& ref : refs) {
    int32_t owner = 0;
    bool deleted = false;
    const bool found = ref.Kind == 1 ? data->GetDstTranslation(&owner, nullptr, ref.Id, nullptr, nullptr, nullptr,
                                                               nullptr, nullptr, &deleted)
                                     : data->GetSrcTranslation(&owner, nullptr, ref.Id, nullptr, &deleted);
    const bool inLessons = lessons && lessons->IsItemInLessons(ref.Id);
    if (inLessons || (found && !deleted && (owner == 0 || owner == userLangId))) ids.push_back(ref.Id);
  }
  // One acceptable translation is no question: take them all.
  if (ids.size() < 2) {
    ids.clear();
    for (const TTranslationRef& ref : refs) ids.push_back(ref.Id);
  }
  // idCount is 0 only when the word has no translations at all; translationId and both texts then
  // stay empty.
  idCount = static_cast<int32_t>(ids.size());
  if (ids.empty()) return;
  translationId = ids.front();

  TWordLine row;
  int32_t rows = 0;
  // With maxRows 1, only the first word met among ids gets a row.
  BuildWordRows(ids, true, true, 1, rows, std::span<TWordLine>(&row, 1));
  dstText = row.DstText;
  srcText = row.SrcText;
}

// For callers that need only the texts and the first translation id; the id list is built and then
// dropped.
void TFormZORVDrills::GetWordData(int64_t& translationId, WideString& dstText, WideString& srcText, int64_t wordId) {
  int32_t count = 0;
  std::vector<int64_t> ids;
  GetWordData(translationId, dstText, count, ids, srcText, wordId);
}
