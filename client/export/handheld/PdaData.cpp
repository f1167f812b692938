/*
 * Produces the handheld export. BuildPdaWordList collects the words, either from the question
 * error pools or from the selected lessons, and WritePdaDataFiles writes them into eight data
 * files side by side. Each file gets a 16-byte header, then an index with one 9-byte entry per
 * word whose offset starts as 0, then one record per word. Before a record is written, its start
 * offset is written back into that word's index entry. Writer holds the eight open handles so that
 * every exit path can close them.
 */
#include "client/export/handheld/PdaData.h"

#include <algorithm>
#include <cstdio>

#include "client/drills/questions/FormZORVDrills.h"
#include "client/foundation/IOTools.h"
#include "client/lessons/store/DataTools.h"
#include "client/lessons/store/LessonTools.h"
#include "platform/vcl/Thread.h"

namespace {

// Row buffer for one lesson; BuildWordRows drops any words past it.
constexpr int32_t kMaxWordRows = 1000;
// An index entry is an int item number, an int record offset, then one zero byte.
constexpr int32_t kIndexEntrySize = 9;
// The header is four ints: 1, the file's kind, 0, and the index size in bytes.
constexpr int32_t kHeaderSize = 16;
constexpr int32_t kRankBlock = 256;  // words whose similar words are ranked together

// Item numbers are list positions plus one, so they run 1..N in list order.
void Append(std::vector<TPdaWord>& words, int64_t wordId, int64_t dstId, const WideString& dst, const WideString& src) {
  TPdaWord w;
  w.ItemNumber = static_cast<int32_t>(words.size()) + 1;
  w.WordId = wordId;
  w.DstId = dstId;
  w.DstText = dst;
  w.SrcText = src;
  words.push_back(std::move(w));
}

// Every text as the handheld reads it: UTF-8, an empty one as a single blank, so no field is empty.
std::string FieldText(const WideString& text) { return text.empty() ? std::string(" ") : vcl::WideToUtf8(text); }

// Handles are null when not open; CloseAll nulls each one, so a second call closes nothing.
struct Writer {
  TIOTools& io;
  std::array<FILE*, kPdaFileCount> files{};

  // A field is its byte length as an int, then the bytes, with no terminator.
  bool Field(FILE* f, const std::string& text) {
    return io.WriteInt(static_cast<int32_t>(text.size()), f) && io.WriteBlock(text.data(), text.size(), f);
  }
  void CloseAll() {
    for (FILE*& f : files)
      if (f) io.CloseFile(f), f = nullptr;
  }
};

}  // namespace

void BuildPdaWordList(TFormZORVDrills& drills, TLessonTools* lessons, bool onlyErrors, std::vector<TPdaWord>& words) {
  words.clear();
  if (onlyErrors) {
    // Runs before the error lists of the question instances are read.
    drills.PrepareQuestionPools();
    std::vector<int64_t> errorIds, translations;
    for (int instance = 0; instance < 2; ++instance) {
      // An instance slot without question tools is skipped.
      if (!drills.QuestionTools[instance]) continue;
      drills.QuestionTools[instance]->ExportPool(4, errorIds);
      for (int64_t wordId : errorIds) {
        int64_t translationId = 0;
        int32_t count = 0;
        WideString dst, src;
        // Error words lacking a learned text, an own text or any translation are left out; the
        // first translation id becomes DstId.
        drills.GetWordData(translationId, dst, count, translations, src, wordId);
        if (dst.empty() || src.empty() || translations.empty()) continue;
        // Reaching kPdaMaxWords returns at once, leaving any remaining words and instances unread.
        if (static_cast<int32_t>(words.size()) >= kPdaMaxWords) return;
        Append(words, wordId, translations.front(), dst, src);
      }
    }
    return;
  }
  if (!lessons) return;
  std::vector<TLesson> list;
  lessons->ListLessons(list, TLessonTools::kMaxLessons);
  std::vector<int64_t> items;
  // One buffer serves every lesson; BuildWordRows clears the rows it may fill.
  std::vector<TWordLine> rows(kMaxWordRows);
  for (const TLesson& lesson : list) {
    // Only lessons whose Selected is exactly 1 count; other users' and deleted translations are
    // admitted below.
    if (lesson.Selected != 1) continue;
    items.clear();
    if (!lessons->ReadItems(items, lesson.Id, TLessonTools::kMaxItems)) continue;
    int32_t rowCount = 0;
    drills.BuildWordRows(items, true, true, kMaxWordRows, rowCount, rows);
    for (int32_t r = 0; r < rowCount; ++r) {
      const TWordLine& row = rows[static_cast<size_t>(r)];
      if (row.DstText.empty() || row.SrcText.empty()) continue;
      if (static_cast<int32_t>(words.size()) >= kPdaMaxWords) return;
      Append(words, row.WordId, row.DstId, row.DstText, row.SrcText);
    }
  }
}

bool WritePdaDataFiles(std::span<const TPdaWord> words, const std::array<WideString, kPdaFileCount>& paths,
                       TIOTools& io, TFormZORVDrills& drills, TDataTools& data, int32_t userLangId,
                       const std::function<void(int percent)>& setPercent,
                       const std::function<void(const AnsiString& messageKey)>& error) {
  auto percent = [&](int p) {
    if (setPercent) setPercent(p);
  };
  // The files are buffered, so a full disk may first show at a seek or at the close, where no write
  // primitive reports it.
  auto unwritten = [&] {
    if (error) error("ERR#TOOLSIO_WRITE");
  };
  Writer w{io};
  // All eight files are opened before anything is written; if one cannot be created, the ones
  // already open are closed.
  for (int n = 0; n < kPdaFileCount; ++n) {
    w.files[static_cast<size_t>(n)] = io.OpenFile(paths[static_cast<size_t>(n)], "wb");
    if (!w.files[static_cast<size_t>(n)]) {
      w.CloseAll();
      return false;
    }
  }
  const int32_t count = static_cast<int32_t>(words.size());
  auto fail = [&] {
    w.CloseAll();
    return false;
  };
  for (int n = 0; n < kPdaFileCount; ++n) {
    FILE* f = w.files[static_cast<size_t>(n)];
    if (!io.WriteInt(1, f) || !io.WriteInt(kPdaFiles[static_cast<size_t>(n)].Kind, f) || !io.WriteInt(0, f) ||
        !io.WriteInt(count * kIndexEntrySize, f))
      return fail();
  }
  // The index is sized in advance; each entry's offset is filled in when its record is written.
  for (int32_t i = 0; i < count; ++i) {
    // Progress runs 0-99 over the index and again over the records; for example, word 50 of 200
    // shows 25.
    percent(i * 100 / count);
    for (FILE* f : w.files)
      if (!io.WriteInt(words[static_cast<size_t>(i)].ItemNumber, f) || !io.WriteInt(0, f) || !io.WriteByte(0, f))
        return fail();
  }
  percent(100);
  // The similar words are ranked a block of words at a time on all cores (the store is only read
  // meanwhile); each word's draws then follow in word order, as single calls would make them.
  const unsigned threads = vcl::UsableCpuCount();
  std::vector<int64_t> blockIds;
  std::vector<std::array<int64_t, kPdaSimilarWords>> writtenRanks, spokenRanks;
  for (int32_t i = 0; i < count; ++i) {
    // At every 256th word the next block is ranked, and word i reads its ranks at slot i % 256:
    // word 300 uses the block 256-511, slot 44. Ranks by writing and by pronunciation are kept
    // apart.
    if (i % kRankBlock == 0) {
      blockIds.clear();
      for (int32_t k = i; k < std::min(count, i + kRankBlock); ++k) blockIds.push_back(words[static_cast<size_t>(k)].WordId);
      writtenRanks.resize(blockIds.size());
      spokenRanks.resize(blockIds.size());
      data.RankWrongAnswers(blockIds, userLangId, false, writtenRanks, threads);
      data.RankWrongAnswers(blockIds, userLangId, true, spokenRanks, threads);
    }
    percent(i * 100 / count);
    const TPdaWord& word = words[static_cast<size_t>(i)];
    for (int n = 0; n < kPdaFileCount; ++n) {
      FILE* f = w.files[static_cast<size_t>(n)];
      // The record starts at the file's current end, and this offset goes into the word's index
      // entry.
      const long start = io.Tell(f);
      // The offset field of entry i sits at 16 + i * 9 + 4; for word 2 that is byte 38.
      if (start < 0 || io.Seek(f, kHeaderSize + i * kIndexEntrySize + 4, SEEK_SET) != 0) {
        unwritten();
        return fail();
      }
      if (!io.WriteInt(static_cast<int32_t>(start), f)) return fail();
      if (io.Seek(f, 0, SEEK_END) != 0) {
        unwritten();
        return fail();
      }
      // The record head is the item number, then the field count: 4 in kind-1 files, 9 in kind-2
      // files.
      if (!io.WriteInt(word.ItemNumber, f) || !io.WriteInt(kPdaFiles[static_cast<size_t>(n)].Kind == 1 ? 4 : 9, f))
        return fail();
    }
    WideString explanation;
    // Only the explanation of the word's DstId is read from this call.
    data.GetDstTranslation(nullptr, nullptr, word.DstId, nullptr, nullptr, &explanation, nullptr, nullptr, nullptr);
    const std::string common[4] = {FieldText(word.DstText), FieldText(word.SrcText), FieldText(explanation),
                                   std::to_string(word.WordId)};
    // The five most similar words in writing, then in pronunciation, most similar first (0: none).
    int64_t w1 = 0, w2 = 0, w3 = 0;
    // For each word, the two ChooseFromRanks calls run in this order, and LastCandidates is read
    // right after each one.
    data.ChooseFromRanks(writtenRanks[static_cast<size_t>(i % kRankBlock)], w1, w2, w3);
    const std::array<int64_t, kPdaSimilarWords> written = data.LastCandidates();
    data.ChooseFromRanks(spokenRanks[static_cast<size_t>(i % kRankBlock)], w1, w2, w3);
    const std::array<int64_t, kPdaSimilarWords> spoken = data.LastCandidates();
    std::string writtenDst[kPdaSimilarWords], writtenSrc[kPdaSimilarWords], spokenDst[kPdaSimilarWords];
    for (int k = 0; k < kPdaSimilarWords; ++k) {
      int64_t translationId = 0;
      WideString dst, src;
      // A zero candidate keeps empty texts, which FieldText writes as a blank.
      if (written[static_cast<size_t>(k)] != 0) drills.GetWordData(translationId, dst, src, written[static_cast<size_t>(k)]);
      writtenDst[k] = FieldText(dst);
      writtenSrc[k] = FieldText(src);
      // Cleared so that a written candidate's texts do not carry over into a zero spoken one.
      dst.clear(), src.clear();
      if (spoken[static_cast<size_t>(k)] != 0) drills.GetWordData(translationId, dst, src, spoken[static_cast<size_t>(k)]);
      spokenDst[k] = FieldText(dst);
    }
    for (int n = 0; n < kPdaFileCount; ++n) {
      FILE* f = w.files[static_cast<size_t>(n)];
      for (const std::string& text : common)
        if (!w.Field(f, text)) return fail();
      // The similar-word fields are chosen by file index: file 1 gets the own texts of the
      // written-similar words, file 2 their learned texts, and files 4 and 6 the learned texts of
      // the spoken-similar words. These are the four kind-2 files, so they hold 4 + 5 = 9 fields;
      // the four kind-1 files get only the four common fields.
      const std::string* similar = n == 1 ? writtenSrc : n == 2 ? writtenDst : (n == 4 || n == 6) ? spokenDst : nullptr;
      for (int k = 0; similar && k < kPdaSimilarWords; ++k)
        if (!w.Field(f, similar[k])) return fail();
    }
  }
  percent(100);
  // The close writes what is still buffered: a failed one loses data like a failed write.
  bool closed = true;
  // Every file is closed even after a close fails, and each handle is nulled.
  for (FILE*& f : w.files) {
    if (io.CloseFile(f) != 0) closed = false;
    f = nullptr;
  }
  if (!closed) unwritten();
  return closed;
}
