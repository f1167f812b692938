#pragma once
// THistoryQTools: the learning history, one record per answered drill question, appended to
// "question.lst" in the user's archive folder. Local only; shared by every training of the user.
//
// Record: marker 1.0 (float), mode (int32), state (int32: 1 right, 0 wrong), time (double,
// local date-time), text (wide string of the data-file primitives). Little-endian, no padding.
#include <cstdint>
#include <functional>

#include "client/drills/history/HistoryFile.h"

struct TQuestionRecord {
  int32_t Mode = 0;
  int32_t State = 0;
  TDateTime Time = 0;
  WideString Text;
};

class THistoryQTools : public THistoryFile {
 public:
  using TRows = THistoryRows<TQuestionRecord>;
  using TRow = THistoryRow<TQuestionRecord>;
  // The current caption of a learning mode's launcher radio.
  using TCaptionFn = std::function<WideString(int32_t mode)>;

  // Sub-item columns of a row, after the empty caption.
  enum Column { DT, WHISTORYTYPE, WSTR, HISTORYTYPE, NUMBER, DTFLOAT, ColumnCount };

  // folder ends in "/"; reporter shows error keys (the program's message tools).
  explicit THistoryQTools(const WideString& folder, TIOTools::Reporter reporter = nullptr);
  template <class MsgTools>
  THistoryQTools(const WideString& folder, MsgTools* msgTools)
      : THistoryQTools(folder, msgTools ? TIOTools::Reporter([msgTools](const AnsiString& key) { msgTools->Error(key); })
                                        : TIOTools::Reporter()) {}

  bool Append(int32_t mode, int32_t state, const WideString& text, TDateTime time);
  // Newest first; a damaged record ends the reading, the rows before it stay.
  bool LoadList(TRows& list);
  // Writes the rows that are not selected again (from their records) and drops the others.
  bool DeleteSelected(TRows& list);

  static int CompareNewestFirst(const TRow& a, const TRow& b) { return drills::CompareNewestFirst(a, b); }
  static int CompareOldestFirst(const TRow& a, const TRow& b) { return drills::CompareOldestFirst(a, b); }

  // The launcher's default captions of modes 1-10; empty for any other mode.
  static WideString DefaultModeCaption(int32_t mode);
  // The captions the launcher shows now; the defaults when not set.
  TCaptionFn ModeCaption;

 private:
  bool WriteBody(FILE* file, const TQuestionRecord& record);
};
