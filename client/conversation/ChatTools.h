#pragma once
// TChatTools: the chat store of the logged-in user. In the chat folder it keeps the outgoing
// queue "queue.cht" (messages still to be sent through the core library, rewritten whole after
// every change) and per partner an append-only archive "<ten-digit id>.cht" with the comments
// of its conversation days in "<ten-digit id>.ini". It hands out message ids, picks what to
// send next, records receipts and parses received payloads.
//
// The rendering members (AppendMessage .. ShowPending) live in ChatRender.cpp, in the target
// client_conversation_render, so that the store itself needs no window framework.
//
// User-interface thread only, except ParseMessage, which reads nothing but the language texts.
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "client/foundation/IOTools.h"
#include "client/foundation/Tools.h"
#include "platform/vcl/DateTime.h"
#include "platform/vcl/Strings.h"

class THistoryTools;
namespace vcl {
class TCustomListView;
class TCustomRichEdit;
}  // namespace vcl

// A queued outgoing message or read receipt.
struct TChatQueue {
  int32_t MsgId = 0;
  AnsiString Kind;  // "NORMAL" or "READ"
  int32_t Partner = 0;
  TDateTime Queued = 0;
  WideString Text;
  TDateTime LastTry = 0;  // last send attempt, 0 never; not stored
};

// One archived message, 36 bytes plus its text in the file.
struct TChatArc {
  int32_t MsgId = 0;
  int32_t Direction = 0;  // -1 own, 1 received
  TDateTime Sent = 0;
  TDateTime Delivered = 0;
  // Received: when it was shown. Own: 0 unread, 1 or 3 failed, 2 withdrawn, above 3 the read time.
  TDateTime Seen = 0;
  WideString Text;
  long Offset = 0;  // of the record in its file, taken when read or appended
};

class TChatTools {
 public:
  // Shows an error key ("ERR#TOOLSCHAT_OPENFILE", "ERR#TOOLSIO_WRITE").
  using TReporter = TIOTools::Reporter;
  // The translation of a message key; must be callable from any thread.
  using TTranslateFn = std::function<WideString(const AnsiString& key)>;

  static constexpr const char* kNormal = "NORMAL";
  static constexpr const char* kRead = "READ";
  static constexpr const char* kCallNotice = "$$$CALL$$$";
  // The longest payload a peer may send, in bytes.
  static constexpr size_t kMaxPayload = 4095;
  // A peer's message age is taken as at most a year old and never from the future.
  static constexpr int32_t kMaxMessageAge = 366 * 86400;
  // A queued message is offered again this long after its last try.
  static constexpr int64_t kResendMs = 60000;
  // LastError of an archive or comment file that held more than whole records or lines.
  static constexpr const char* kReadError = "ERR#TOOLSIO_READ";

  // folder ends in "/"; serviceClock is the clock reading (ms) taken when serviceTime
  // (the service's UTC Unix time) arrived at login. Loads the queue.
  TChatTools(const WideString& folder, const AnsiString& userName, const WideString& fullName, int32_t serviceClock,
             int32_t serviceTime, TReporter reporter = nullptr, TTranslateFn translate = nullptr);
  TChatTools(const TChatTools&) = delete;
  TChatTools& operator=(const TChatTools&) = delete;

  bool LoadQueue();
  bool SaveQueue();
  // Gives a new id, archives a "NORMAL" message, queues it and saves the queue; false when the
  // message could not be archived (then nothing is queued) or the queue could not be saved.
  bool Enqueue(int32_t partnerId, const AnsiString& kind, const WideString& text);
  // The first message never tried or last tried a minute ago; stamps its try.
  bool NextToResend(int32_t& msgId, AnsiString& kind, int32_t& partnerId, WideString& text, int32_t& age);
  bool MarkDelivered(int32_t msgId);

  void SetPartner(int32_t partnerId);
  bool LoadArchive();
  bool SaveArchive();
  // False, reported, also while a damaged tail found at loading could not be rewritten away.
  bool AppendArchive(TChatArc& record);
  // Writes the record's dates again in the record at offset.
  bool RewriteRecord(const TChatArc& record, long offset);
  bool AddOutgoing(int32_t msgId, int32_t partnerId, TDateTime queued, const WideString& text);
  bool AddIncoming(int32_t msgId, int32_t partnerId, TDateTime sent, const WideString& text);
  bool SetDelivered(int32_t msgId, int32_t partnerId, TDateTime time);
  // msgId 0 marks every own message of the partner.
  bool MarkRead(int32_t msgId, int32_t partnerId, TDateTime value);

  // Conversation days in archive order with their comment or first text; at most room rows.
  int32_t ListDays(int32_t partnerId, int32_t room, std::vector<TDateTime>& days, std::vector<WideString>& texts);
  void DeleteDay(int32_t partnerId, TDateTime day);
  void SetDayComment(int32_t partnerId, const WideString& text, TDateTime day);

  // Kind "NORMAL", "READ" or empty (then id, age and text are 0 and empty).
  AnsiString ParseMessage(std::string_view hex, int32_t& msgId, int32_t& age, WideString& text) const;

  // ---- rendering into rich edits (ChatRender.cpp)
  // One message below the others; a header (sender, and the date when the day is not BaseDay)
  // when the sender or the day changes. An own missed-call notice is not shown.
  void AppendMessage(vcl::TCustomRichEdit* edit, const WideString& name, bool own, TDateTime day, TDateTime time,
                     const WideString& text);
  // Clears the edit and renders the partner's messages of the day; with restore the run state
  // (BaseDay, LastDay, LastMine) is left as it was.
  void ShowDay(vcl::TCustomRichEdit* edit, int32_t partnerId, bool restore, const WideString& fullName,
               const AnsiString& userName, TDateTime day);
  // An own message stamped now, recorded in the learning history.
  void RenderSent(vcl::TCustomRichEdit* edit, int32_t partnerId, const AnsiString& userName,
                  const WideString& fullName, const WideString& text);
  // A received message, recorded in the learning history.
  void RenderMessage(vcl::TCustomRichEdit* edit, int32_t partnerId, TDateTime sent, const WideString& text,
                     const WideString& fullName, const AnsiString& userName);
  // The list of own messages not yet read (columns: text, id, keep flag) above the edit, and
  // the layout of both.
  void ShowPending(vcl::TCustomListView* list, vcl::TCustomRichEdit* edit, int32_t partnerId);

  // The next message id: the service time plus the seconds since login, or, when that is not above
  // the last id given in the process, the last one + 1; never 0, negative or beyond int32 (then it
  // starts again from the clock), never an id still queued. Never waits.
  int32_t NewMessageId();
  // "<ten-digit id>" of a partner.
  static AnsiString PartnerFileStem(int32_t partnerId);

  WideString Folder;
  int32_t ServiceClock;
  int32_t ServiceTime;
  WideString OwnName;
  // The key of the last file error. A damaged archive or comment file leaves "ERR#TOOLSIO_READ"
  // here (until the next archive load) for the archive page, which shows what was read.
  AnsiString LastError;
  TTools Tools;
  std::unique_ptr<TIOTools> IO;
  int32_t Partner = 0;
  WideString ArchivePath;
  WideString CommentPath;
  WideString QueuePath;
  std::vector<TChatQueue> Queue;
  std::vector<TChatArc> Archive;
  // The live chat's run: the day shown without a date, and the day and side of the last message.
  TDateTime BaseDay = 0;
  TDateTime LastDay = 0;
  bool LastMine = false;
  // Set while ShowDay fills an edit; the chat frames ignore the edit's events meanwhile.
  bool Rendering = false;
  // The chat archive page's kept content of an edit (SaveRichText).
  std::string Snapshot;
  // The learning history that rendered messages are recorded in; set by the main window.
  THistoryTools* History = nullptr;

 private:
  bool OpenFailed();
  bool WriteRecord(const TChatArc& record, FILE* file);
  bool ReadRecord(TChatArc& record, FILE* file);
  bool RewriteRecords(const std::vector<const TChatArc*>& records);
  bool SaveWhole(const WideString& path, const std::function<bool(FILE*)>& writeAll);
  WideString Translate(const char* key) const;
  static double DayOf(const TChatArc& record);

  TReporter reporter_;
  TTranslateFn translate_;
  // The loaded archive's damaged tail is still in the file (its rewrite failed).
  bool tailKept_ = false;
};
