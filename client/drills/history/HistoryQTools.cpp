/*
 * Keeps the learning history as one record per answered drill question in "question.lst", using
 * THistoryFile's append, read and rewrite helpers. WriteBody sets the byte order of a record, and
 * LoadList's reader takes the fields back in that same order. DeleteSelected hands both to the
 * shared selected-row deletion, so a rewrite keeps the same layout and a failed one reloads the
 * list from the file. LoadList builds one row for each readable record, sorts the rows newest
 * first and clears Changed.
 */
#include "client/drills/history/HistoryQTools.h"

THistoryQTools::THistoryQTools(const WideString& folder, TIOTools::Reporter reporter)
    : THistoryFile(folder, "question.lst", std::move(reporter)) {}

WideString THistoryQTools::DefaultModeCaption(int32_t mode) {
  static const char16_t* const kCaptions[] = {
      u"Szótanulás",
      u"Szótanulás (egyszerűsített)",
      u"Szótanulás (kártyázás)",
      u"Szóértés hallás alapján",
      u"Szóértés hallás alapján (egyszerűsített - 1)",
      u"Szóértés hallás alapján (egyszerűsített - 2)",
      u"Betűzés",
      u"Betűzés (egyszerűsített)",
      u"Szóértés defíníció alapján",
      u"Keresztrejtvény",
  };
  // Only modes 1 to 10 have a caption, and mode m takes entry m - 1, so mode 1 is the first entry.
  if (mode < 1 || mode > 10) return {};
  return kCaptions[mode - 1];
}

// The fields go out as mode, state, time, text, the order LoadList reads them back in, so a change
// here must be made there too.
bool THistoryQTools::WriteBody(FILE* file, const TQuestionRecord& r) {
  return IOTools->WriteInt(r.Mode, file) && IOTools->WriteInt(r.State, file) &&
         IOTools->WriteDouble(r.Time, file) && IOTools->WriteWideString(r.Text, file);
}

bool THistoryQTools::Append(int32_t mode, int32_t state, const WideString& text, TDateTime time) {
  const TQuestionRecord record{mode, state, time, text};
  return AppendRecord([&](FILE* file) { return WriteBody(file, record); });
}

bool THistoryQTools::LoadList(TRows& list) {
  LastError.clear();
  list.clear();
  if (!TTools::FileExists(FileName)) return true;
  // The smallest record is 24 bytes, so a 2400-byte file reserves room for 100 rows, within
  // MostRecords' cap.
  list.reserve(MostRecords(4 + 4 + 4 + 8 + 4));  // marker, mode, state, time, text length
  const bool opened = ReadRecords([&](FILE* file) {
    TQuestionRecord r;
    if (!(IOTools->ReadInt(r.Mode, file, false) && IOTools->ReadInt(r.State, file, false) &&
          IOTools->ReadDouble(r.Time, file, false) && IOTools->ReadWideString(r.Text, file, false)))
      return false;
    // Returning true lets ReadRecords look for the next marker. A failed field read above returns
    // false, which ends the reading and keeps the rows read so far.
    if (!vcl::IsValidDateTime(r.Time)) return true;  // damaged: on to the next marker
    TRow row;
    // State 0 shows picture 0 and state 1 shows picture 1; any other state shows no picture.
    row.ImageIndex = r.State == 0 ? 0 : r.State == 1 ? 1 : -1;
    // The number counts the rows kept before this one, so a skipped record leaves no gap. Both
    // sort orders compare this number.
    row.Number = static_cast<int32_t>(list.size());
    WideString caption =
        r.Mode >= 1 && r.Mode <= 10 ? (ModeCaption ? ModeCaption(r.Mode) : DefaultModeCaption(r.Mode)) : WideString();
    row.SubItems = drills::ColumnTexts(drills::HistoryDateText(r.Time), std::move(caption), r.Text,
                                       vcl::IntToWide(r.Mode), vcl::IntToWide(row.Number), drills::HistoryFloatText(r.Time));
    row.Value = std::move(r);
    list.push_back(std::move(row));
    return true;
  });
  if (!opened) return false;
  // The list now matches the file, so Changed is cleared.
  TTools::SortList(list, CompareNewestFirst);
  Changed = false;
  return true;
}

bool THistoryQTools::DeleteSelected(TRows& list) {
  return DeleteSelectedRows<TQuestionRecord>(
      list, [this](FILE* file, const TQuestionRecord& r) { return WriteBody(file, r); },
      [this](TRows& rows) { return LoadList(rows); });
}
