/*
 * Keeps the conversation history in "history.lst": calls, chats and file transfers, one record
 * each. Every Add method maps its event to a record type and goes through Append, which cuts every
 * text except a file path to kChatTextLength UTF-16 units and appends through AppendRecord.
 * AddChat remembers the last chat partner and time in memory, so a partner gets at most one chat
 * record within kChatGap of the last one. LoadList reads each record field by field in WriteBody's
 * order, builds the column texts and sorts the rows newest first. DeleteSelected rewrites the file
 * through the same WriteBody.
 */
#include "client/drills/history/HistoryTools.h"

#include <cmath>

namespace {

// The first count units, without cutting a character that takes two.
WideString CutUnits(const WideString& text, size_t count) {
  // A text that fits is returned whole, including an empty one.
  if (text.size() <= count) return text;
  size_t n = count;
  // When the last kept unit is the high half of a surrogate pair, its low half would fall beyond
  // the cut, so the pair is dropped whole. For units a, b, high, low and count 3, text[2] is high,
  // so n becomes 2 and "ab" is kept.
  if (n > 0 && text[n - 1] >= 0xD800 && text[n - 1] <= 0xDBFF) --n;
  return text.substr(0, n);
}

}  // namespace

THistoryTools::THistoryTools(const WideString& folder, TIOTools::Reporter reporter)
    : THistoryFile(folder, "history.lst", std::move(reporter)) {}

bool THistoryTools::AddIncomingCall(int32_t partnerId, const WideString& fullName, const AnsiString& userName,
                                    bool answered, TDateTime time) {
  // An answered call gets type 1 and a refused one type 2. Call records carry no text.
  return Append(answered ? CallAnswered : CallRefused, partnerId, time, fullName, userName, WideString());
}

bool THistoryTools::AddOutgoingCall(int32_t partnerId, const WideString& fullName, const AnsiString& userName,
                                    TDateTime time) {
  return Append(CallPlaced, partnerId, time, fullName, userName, WideString());
}

bool THistoryTools::AddChat(int32_t partnerId, const WideString& fullName, const AnsiString& userName,
                            const WideString& text, TDateTime time) {
  // One record a partner and hour; an earlier time counts as within the hour.
  if (partnerId == LastChatPartner && time - LastChatTime <= kChatGap) return true;
  // The gap runs from the last written chat record, not from skipped messages. Messages at 10:00,
  // 10:50 and 11:05 write records at 10:00 and 11:05, because 11:05 is 65 minutes after 10:00.
  LastChatPartner = partnerId;
  LastChatTime = time;
  return Append(Chat, partnerId, time, fullName, userName, text);
}

bool THistoryTools::AddFileReceived(int32_t partnerId, const WideString& fullName, const AnsiString& userName,
                                    const WideString& path, TDateTime time) {
  return Append(FileReceived, partnerId, time, fullName, userName, path);
}

bool THistoryTools::AddFileSent(int32_t partnerId, const WideString& fullName, const AnsiString& userName,
                                const WideString& path, TDateTime time) {
  return Append(FileSent, partnerId, time, fullName, userName, path);
}

// The order is type, time, partner, full name, user name (a byte string), text. LoadList reads the
// fields in that same order.
bool THistoryTools::WriteBody(FILE* file, const TConversationRecord& r) {
  return IOTools->WriteInt(r.Type, file) && IOTools->WriteDouble(r.Time, file) && IOTools->WriteInt(r.Partner, file) &&
         IOTools->WriteWideString(r.FullName, file) && IOTools->WriteString(r.UserName, file) &&
         IOTools->WriteWideString(r.Text, file);
}

bool THistoryTools::Append(int32_t type, int32_t partnerId, TDateTime time, const WideString& fullName,
                           const AnsiString& userName, const WideString& text) {
  // File paths are stored whole. Chat texts are cut to kChatTextLength units, and call records
  // pass an empty text.
  const bool whole = type == FileReceived || type == FileSent;
  const TConversationRecord record{type, time, partnerId, fullName, userName,
                                   whole ? text : CutUnits(text, kChatTextLength)};
  return AppendRecord([&](FILE* file) { return WriteBody(file, record); });
}

bool THistoryTools::LoadList(TRows& list) {
  LastError.clear();
  list.clear();
  if (!TTools::FileExists(FileName)) return true;
  // marker, type, time, partner, and the lengths of the full name, user name and text
  list.reserve(MostRecords(4 + 4 + 8 + 4 + 4 + 4 + 4));
  const bool opened = ReadRecords([&](FILE* file) {
    TConversationRecord r;
    if (!(IOTools->ReadInt(r.Type, file, false) && IOTools->ReadDouble(r.Time, file, false) &&
          IOTools->ReadInt(r.Partner, file, false) && IOTools->ReadWideString(r.FullName, file, false) &&
          IOTools->ReadString(r.UserName, file, false) && IOTools->ReadWideString(r.Text, file, false)))
      return false;
    // Returning true skips the record and keeps scanning. A failed read above returns false and
    // ends the list.
    if (!vcl::IsValidDateTime(r.Time)) return true;  // damaged: on to the next marker
    TRow row;
    // Types 1 to 6 show pictures 0 to 5; any other type shows none.
    row.ImageIndex = r.Type >= 1 && r.Type <= 6 ? r.Type - 1 : -1;
    row.Number = static_cast<int32_t>(list.size());
    const WideString userName = vcl::AnsiToWide(r.UserName);
    // With no full name the partner column is the user name alone; otherwise it reads "Full Name
    // (user)".
    WideString partner = r.FullName.empty() ? userName : r.FullName + u" (" + userName + u")";
    // Truncating toward zero gives the whole day, so 45000.75 becomes 45000. A non-finite day, or
    // one of 1e15 or more, shows 0 so that the cast to long long cannot overflow.
    const double days = std::trunc(r.Time);
    const long long dayNumber = std::isfinite(days) && std::fabs(days) < 1e15 ? static_cast<long long>(days) : 0;
    row.SubItems = drills::ColumnTexts(drills::HistoryDateText(r.Time),
                                       std::move(partner),
                                       r.Text,
                                       vcl::IntToWide(r.Partner),
                                       userName,
                                       r.FullName,
                                       vcl::IntToWide(dayNumber),
                                       vcl::IntToWide(row.Number),
                                       drills::HistoryFloatText(r.Time));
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

// The writer is the same WriteBody that Append uses, so kept records are written back unchanged.
// The reload restores the list when the rewrite fails.
bool THistoryTools::DeleteSelected(TRows& list) {
  return DeleteSelectedRows<TConversationRecord>(
      list, [this](FILE* file, const TConversationRecord& r) { return WriteBody(file, r); },
      [this](TRows& rows) { return LoadList(rows); });
}
