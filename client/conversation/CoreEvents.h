#pragma once
// The receivers of the core library's seven callbacks and the main window's side they reach.
//
// The receivers run on the library's threads. RING copies its values into the fields below and
// posts the main window its message, both under CoreEventLock, which the handler takes to read
// them (the core itself refuses a second ring while one is offered). TELMAN and TRANSFER come in
// bursts (two offers, two transfers' progress, two server commands before the loop turns): each
// event's values are queued as a record with its own message, and its handler takes the record
// of that message. The chat receiver answers the library at once (its result
// goes to the message's sender), so it decides from a view that the user-interface thread
// publishes (TChatView) and hands the store, window and database work to that thread, in
// arrival order, as CoreWork messages. A message answered as shown in the live chat is drawn
// there even if the page moves on before its work runs: the page hands such messages over
// (LeaveLiveChat) before it shows another partner.
//
// TCoreEvents is a base of the main window, so that the fields keep the main window's names. One
// instance at a time is reachable by the receivers (the last one made, until DetachCoreEvents).
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string_view>
#include <vector>

#include "core/zorvqzcore.h"
#include "platform/vcl/DateTime.h"
#include "platform/vcl/Messages.h"
#include "platform/vcl/Strings.h"
#include "platform/vcl/Timer.h"

class TChatTools;

// The first node of the list with exactly that name (bytes, case-sensitive), or null.
const CoreParam* FindCoreParam(const CoreParamList* list, const char* name);
// The value of an integer node; false (value untouched) when the name is absent or not an integer.
bool GetCoreParamInt(const CoreParamList* list, const char* name, uint32_t& value);
// The text of an 8-bit string node; false (value untouched) when absent or not an 8-bit string.
bool GetCoreParamStr(const CoreParamList* list, const char* name, const char*& value);

// The receivers, registered in slots 2, 0, 1, 4, 3, 5, 6 by TVoiceComm::Init.
int32_t CallbackRING(CoreParamList* params);
int32_t CallbackINFO(CoreParamList* params);
int32_t CallbackTELMAN(CoreParamList* params);
int32_t CallbackCHAT(CoreParamList* params);
int32_t CallbackTRANSFER(CoreParamList* params);
int32_t CallbackPLAYINFO(CoreParamList* params);
int32_t CallbackPROGRESS(CoreParamList* params);

// One received message waiting to be read (the main window's unread queue).
struct TUnreadMessage {
  int SenderId = 0;
  int MessageId = 0;
  TDateTime Received = 0;  // when it was written: arrival less the age the sender gave
  AnsiString SenderLogin;
  WideString SenderName;
  WideString Text;
  AnsiString RawText;  // the payload as it came
};
inline constexpr int kUnreadMessageLimit = 100;

// What the chat decision reads, as the user-interface thread last published it.
// One TRANSFER event's values, carried with its own message.
struct TTransferEvent {
  int32_t Type = 0;
  int32_t Id = 0;
  int32_t SenderId = 0;   // type 0
  AnsiString SenderName;  // type 0: user name, "#", UTF-8 full name
  AnsiString FileName;    // type 0
  int32_t FileSize = 0;   // types 0 and 6
  int32_t Done = 0;       // type 6
  int32_t Speed = 0;      // type 6, bytes per second
  int32_t Result = 0;     // type 8, 1 good
  int32_t ErrNum = 0;     // types 5 and 7
};

struct TChatView {
  std::vector<int32_t> Partners;  // the first PartnerCount ids of the partner table
  std::vector<int32_t> Blocked;   // the first BlockedCount ids of the blocked table
  int32_t CallEnable = 0;
  bool WindowVisible = false;
  bool WindowActive = false;
  bool ConversationVisible = false;  // the conversation page
  int32_t ConversationPartner = 0;   // its shown partner
  int32_t ConversationTab = 0;       // its active tab, 1 the live chat
  int32_t UnreadCount = 0;
  int32_t OwnUserId = 0;
  // The chat store, for its payload parser (safe on any thread); it outlives the receivers'
  // use of it, as the main window detaches them before it goes.
  const TChatTools* ChatStore = nullptr;
};

class TCoreEvents {
 public:
  // Messages to the main window.
  static constexpr UINT kRing = WM_USER + 41;
  static constexpr UINT kInfo = WM_USER + 42;
  static constexpr UINT kTelman = WM_USER + 43;
  static constexpr UINT kTransfer = WM_USER + 44;
  // One item of the receivers' user-interface work is due (RunCoreWork).
  static constexpr UINT kCoreWork = WM_USER + 45;
  static constexpr UINT kRefreshSmileys = WM_USER + 100;
  static constexpr UINT kPlayProgress = WM_USER + 200;
  static constexpr UINT kPlayFinished = WM_USER + 300;
  // How often the user-interface thread publishes the chat view while the timer runs.
  static constexpr uint32_t kChatViewMs = 250;

  TCoreEvents();
  virtual ~TCoreEvents();
  TCoreEvents(const TCoreEvents&) = delete;
  TCoreEvents& operator=(const TCoreEvents&) = delete;

  // The window the receivers post to (the main window's handle).
  HWND CoreEventWindow = nullptr;

  // ---- Written by RING under CoreEventLock ----
  std::mutex CoreEventLock;
  int32_t RingCallerId = 0;
  AnsiString RingCallerName;  // user name, "#", UTF-8 full name

  // ---- TELMAN and TRANSFER: each event's record queued with its message ----
  // Queues the record and posts its message (kTelman with the code, kTransfer with type and id);
  // any thread. What the receivers do.
  void PostTelman(int32_t code, const AnsiString& text);
  void PostTransfer(const TTransferEvent& event);
  // The record of the message being handled (user-interface thread): the oldest queued one of
  // that code, or of that type and id. Records queued before it belong to messages that were lost
  // and are dropped; a message that came with none gets an empty text, or only its type and id.
  AnsiString TakeTelmanText(int32_t code);
  TTransferEvent TakeTransferEvent(int32_t type, int32_t id);

  // ---- The unread queue (user-interface thread) ----
  std::vector<TUnreadMessage> UnreadMessages;  // kUnreadMessageLimit rows
  int UnreadCount = 0;
  int UnreadLast = 0;  // the newest entry

  // ---- The chat view ----
  // Publishes the view now (user-interface thread); the timer does it every kChatViewMs.
  void PublishChatView();
  void StartChatView();
  void StopChatView();
  TChatView ChatViewSnapshot() const;
  // The live chat is about to show another partner (user-interface thread, before anything of it
  // changes): the messages already answered as shown in it are drawn now, and none is answered
  // so any more until the view is published again.
  void LeaveLiveChat();
  // The receivers no longer reach this object; waits for one that runs. Before the window's parts
  // that they use go.
  void DetachCoreEvents();

  // The view's chat store is forgotten and no receiver uses it any more: before the store goes.
  void ForgetChatStore();

  // Runs the oldest item of the receivers' user-interface work (the kCoreWork handler).
  void RunCoreWork();

  // ---- Receivers' bodies (on the core library's threads) ----
  int32_t OnRing(const CoreParamList* params);
  int32_t OnInfo(const CoreParamList* params);
  int32_t OnTelman(const CoreParamList* params);
  int32_t OnChat(const CoreParamList* params);
  int32_t OnTransfer(const CoreParamList* params);
  int32_t OnPlayInfo(const CoreParamList* params);
  int32_t OnProgress(const CoreParamList* params);

  // The balloon text of a chat message: "<name>: '<first 32 characters>'", smiley tokens removed.
  static WideString ChatBalloonText(const AnsiString& nick, const WideString& fullName, WideString text);
  // The statement that stores a received message in the service's database (folder 2).
  static AnsiString StoreMessageStatement(int32_t msgId, int32_t senderId, int32_t ownId, std::string_view payload);

 protected:
  // ---- What the main window gives; every one is called on the user-interface thread unless said ----
  virtual TChatView MakeChatView() { return {}; }
  // Any thread.
  virtual void WriteCoreLog(const AnsiString&) {}
  virtual TChatTools* CoreChatStore() { return nullptr; }
  // The conversation page's queue refresh (its queue timer's handler, run once).
  virtual void RefreshChatQueueView() {}
  // Appends the received message to the open conversation's live chat; false when it was not shown.
  virtual bool ShowInLiveChat(int32_t, TDateTime, const WideString&, const WideString&, const AnsiString&) {
    return false;
  }
  virtual void ExecCoreStatement(const AnsiString&) {}
  // The status bar's unread count.
  virtual void RefreshUnreadStatus() {}
  // The tray balloon of a chat message; inboxIndex -1 when the message went to no queue entry.
  virtual void ShowChatBalloon(const WideString&, int) {}
  // The call archive frame, for the playback state.
  virtual bool CallArchiveVisible() { return false; }
  virtual void SetCallArchivePlaying(bool) {}
  virtual void SetCallArchiveRange(int32_t) {}
  // The two pages that play recordings and wait for their end.
  virtual bool PlaybackPagesVisible() { return false; }

 private:
  void PostWork(std::function<void()> work);
  bool Post(UINT msg, WPARAM wParam, LPARAM lParam);
  int32_t ChatResponse(const CoreParamList* params, int32_t msgId, int32_t remoteId);
  void ChatBalloon(const AnsiString& nick, const WideString& fullName, const WideString& text, int inboxIndex);
  // Queues a received message as unread while there is room, with its balloon (user-interface thread).
  void AddUnread(const TUnreadMessage& entry);

  // A message answered as shown in the live chat, until it is drawn.
  struct TLiveMessage {
    int32_t MsgId = 0;
    int32_t SenderId = 0;
    TDateTime Written = 0;
    WideString Text;
    WideString FullName;
    AnsiString Nick;
    bool Balloon = false;
  };
  // Under viewLock_: true, and the message is held for drawing, when the published view shows its
  // sender's live chat. The answer and the hold are one step, so LeaveLiveChat sees every message
  // that was answered as shown.
  bool AcceptLive(const std::shared_ptr<TLiveMessage>& message);
  // Takes the message out of the held ones; false when LeaveLiveChat drew it already.
  bool TakeLive(const std::shared_ptr<TLiveMessage>& message);
  // Archives the message as read and draws it into the live chat while that still shows its
  // sender (user-interface thread).
  void DrawLive(const TLiveMessage& message);

  // Under CoreEventLock, in the order of their messages.
  std::deque<std::pair<int32_t, AnsiString>> telmanRecords_;
  std::deque<TTransferEvent> transferRecords_;
  mutable std::mutex viewLock_;
  TChatView view_;
  std::vector<std::shared_ptr<TLiveMessage>> liveMessages_;  // under viewLock_, in arrival order
  // Queue entries posted but not yet made, counted against the limit with the published count.
  std::atomic<int> pendingUnread_{0};
  std::mutex workLock_;
  std::deque<std::function<void()>> work_;
  vcl::TTimer timerChatView_;
};
