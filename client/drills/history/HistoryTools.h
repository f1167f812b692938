#pragma once
// THistoryTools: the conversation history, one record per call answered, refused or placed,
// per chat (at most one a partner and hour) and per file received or sent, appended to
// "history.lst" in the user's archive folder. Local only.
//
// Record: marker 1.0 (float), type (int32, 1-6), time (double, local date-time), partner
// (int32), full name (wide string), user name (byte string), text (wide string).
#include <cstdint>

#include "client/drills/history/HistoryFile.h"

struct TConversationRecord {
  int32_t Type = 0;
  TDateTime Time = 0;
  int32_t Partner = 0;
  WideString FullName;
  AnsiString UserName;
  WideString Text;
};

class THistoryTools : public THistoryFile {
 public:
  using TRows = THistoryRows<TConversationRecord>;
  using TRow = THistoryRow<TConversationRecord>;

  enum Column { DT, PARTNER, COMMENT, USERID, ZORVNAME, REALNAME, DTINT, NUMBER, DTFLOAT, ColumnCount };
  // Record types.
  enum { CallAnswered = 1, CallRefused = 2, CallPlaced = 3, Chat = 4, FileReceived = 5, FileSent = 6 };
  // A chat record keeps this many UTF-16 units of the message.
  static constexpr size_t kChatTextLength = 32;
  // Chat messages with one partner within this many days of the last record write nothing.
  static constexpr double kChatGap = 1.0 / 24;

  explicit THistoryTools(const WideString& folder, TIOTools::Reporter reporter = nullptr);
  template <class MsgTools>
  THistoryTools(const WideString& folder, MsgTools* msgTools)
      : THistoryTools(folder, msgTools ? TIOTools::Reporter([msgTools](const AnsiString& key) { msgTools->Error(key); })
                                       : TIOTools::Reporter()) {}

  bool AddIncomingCall(int32_t partnerId, const WideString& fullName, const AnsiString& userName, bool answered,
                       TDateTime time);
  bool AddOutgoingCall(int32_t partnerId, const WideString& fullName, const AnsiString& userName, TDateTime time);
  bool AddChat(int32_t partnerId, const WideString& fullName, const AnsiString& userName, const WideString& text,
               TDateTime time);
  bool AddFileReceived(int32_t partnerId, const WideString& fullName, const AnsiString& userName,
                       const WideString& path, TDateTime time);
  bool AddFileSent(int32_t partnerId, const WideString& fullName, const AnsiString& userName, const WideString& path,
                   TDateTime time);
  bool Append(int32_t type, int32_t partnerId, TDateTime time, const WideString& fullName,
              const AnsiString& userName, const WideString& text);

  bool LoadList(TRows& list);
  bool DeleteSelected(TRows& list);

  static int CompareNewestFirst(const TRow& a, const TRow& b) { return drills::CompareNewestFirst(a, b); }
  static int CompareOldestFirst(const TRow& a, const TRow& b) { return drills::CompareOldestFirst(a, b); }

  // The last chat record written in this run (memory only).
  int32_t LastChatPartner = 0;
  TDateTime LastChatTime = 0;

 private:
  bool WriteBody(FILE* file, const TConversationRecord& record);
};
