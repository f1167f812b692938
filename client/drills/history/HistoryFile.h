#pragma once
// What the two history files share: an archive folder, an append-only file of records that
// each begin with the 1.0 marker, a reader that skips damage, and the row model of the history
// pages' report lists.
//
// Every operation opens and closes the file; nothing stays open between calls.
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "client/foundation/IOTools.h"
#include "client/foundation/Tools.h"
#include "platform/vcl/DateTime.h"
#include "platform/vcl/Strings.h"

// One row of a history page's report list: no caption, a picture (-1 none), the column texts,
// the selection and the record it shows. A rewrite takes the record, never the texts.
template <class Record>
struct THistoryRow {
  WideString Caption;
  int32_t ImageIndex = -1;
  std::vector<WideString> SubItems;
  bool Selected = false;
  int32_t Number = 0;  // position in the file when it was read; the NUMBER column
  Record Value;
};

template <class Record>
using THistoryRows = std::vector<THistoryRow<Record>>;

namespace drills {

// Date and time in the user's short date and long time format.
WideString HistoryDateText(TDateTime time);
// General decimal text, at most 15 significant digits, the user's decimal comma.
WideString HistoryFloatText(double value);

// A row's column texts, moved in where they are temporaries (a list of braces would copy each).
template <class... Texts>
std::vector<WideString> ColumnTexts(Texts&&... texts) {
  std::vector<WideString> v;
  v.reserve(sizeof...(texts));
  (v.emplace_back(std::forward<Texts>(texts)), ...);
  return v;
}

template <class Record>
int CompareNewestFirst(const THistoryRow<Record>& a, const THistoryRow<Record>& b) {
  return b.Number < a.Number ? -1 : b.Number > a.Number ? 1 : 0;
}
template <class Record>
int CompareOldestFirst(const THistoryRow<Record>& a, const THistoryRow<Record>& b) {
  return CompareNewestFirst(b, a);
}

}  // namespace drills

class THistoryFile {
 public:
  // Reporter receives the error keys to show ("ERR#TOOLSHISTORY_...", "ERR#TOOLSIO_WRITE").
  THistoryFile(const WideString& folder, const char* fileName, TIOTools::Reporter reporter);
  THistoryFile(const THistoryFile&) = delete;
  THistoryFile& operator=(const THistoryFile&) = delete;

  bool DeleteHistoryFile();

  WideString Folder;
  WideString FileName;
  AnsiString LastError;
  TTools Tools;
  std::unique_ptr<TIOTools> IOTools;
  bool Changed = true;

 protected:
  // Appends the marker and what writeBody writes; a failed append is cut off again.
  bool AppendRecord(const std::function<bool(FILE*)>& writeBody);
  // Calls readBody after every marker until a read fails; false only when the file cannot be opened.
  // A readBody that finds the record damaged (a date out of range) skips it and returns true.
  bool ReadRecords(const std::function<bool(FILE*)>& readBody);
  // The most records the file can hold when each takes at least minBytes, marker included, up to
  // about a million: the room a reader reserves, so that the rows of a long file are not moved
  // while it is read.
  size_t MostRecords(size_t minBytes) const;
  // Replaces the file by the records written by writeAll (beside it, then renamed over it).
  bool RewriteRecords(const std::function<bool(FILE*)>& writeAll);
  bool WriteMarker(FILE* file);
  void ShowLastError();

  // The selected-row deletion of both files: the rows that stay are written again from their
  // records, oldest first; the selected ones leave the list.
  template <class Record>
  bool DeleteSelectedRows(THistoryRows<Record>& list, const std::function<bool(FILE*, const Record&)>& writeRecord,
                          const std::function<bool(THistoryRows<Record>&)>& reload);

 private:
  TIOTools::Reporter reporter_;
};

template <class Record>
bool THistoryFile::DeleteSelectedRows(THistoryRows<Record>& list,
                                      const std::function<bool(FILE*, const Record&)>& writeRecord,
                                      const std::function<bool(THistoryRows<Record>&)>& reload) {
  bool anySelected = false;
  for (const auto& row : list) anySelected |= row.Selected;
  if (!anySelected) return true;

  TTools::SortList(list, drills::CompareOldestFirst<Record>);
  bool anyKept = false;
  for (const auto& row : list) anyKept |= !row.Selected;
  const bool done = anyKept ? RewriteRecords([&](FILE* file) {
    for (const auto& row : list)
      if (!row.Selected && !(WriteMarker(file) && writeRecord(file, row.Value))) return false;
    return true;
  })
                            : DeleteHistoryFile();
  if (!done) {
    reload(list);
    return false;
  }
  Changed = true;
  TTools::SortList(list, drills::CompareNewestFirst<Record>);
  for (size_t i = list.size(); i-- > 0;)
    if (list[i].Selected) list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
  return true;
}
