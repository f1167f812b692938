#include "client/conversation/CoreEvents.h"

#include <algorithm>
#include <cstring>

#include "client/conversation/ChatTools.h"
#include "client/foundation/Tools.h"

namespace {

// The receivers' way to the main window: the last TCoreEvents made, until it is detached. A
// receiver holds the gate shared while it runs, so detaching waits for it.
std::shared_mutex& ReceiverGate() {
  static std::shared_mutex gate;
  return gate;
}
TCoreEvents* coreEventsTarget = nullptr;

template <typename Fn>
int32_t WithCoreEvents(Fn fn) {
  std::shared_lock<std::shared_mutex> hold(ReceiverGate());
  return coreEventsTarget ? fn(*coreEventsTarget) : 0;
}

int32_t ParamInt(const CoreParamList* list, const char* name) {
  uint32_t v = 0;
  GetCoreParamInt(list, name, v);
  return static_cast<int32_t>(v);
}

AnsiString ParamText(const CoreParamList* list, const char* name) {
  const char* v = nullptr;
  return GetCoreParamStr(list, name, v) ? AnsiString(v) : AnsiString();
}

constexpr int32_t kCrvError = 10;
constexpr int32_t kCrvReceived = 11;
constexpr int32_t kCrvStored = 13;
constexpr size_t kBalloonChars = 32;

// The conversation with the sender is on the live chat tab of the shown window.
bool ShowsLiveChatOf(const TChatView& v, int32_t senderId) {
  return v.WindowVisible && v.ConversationVisible && v.ConversationPartner == senderId && v.ConversationTab == 1;
}

}  // namespace

const CoreParam* FindCoreParam(const CoreParamList* list, const char* name) {
  if (!list || !name) return nullptr;
  // The name field may lack its terminator: compare within the field only.
  const size_t length = std::strlen(name);
  if (length >= sizeof(CoreParam::name)) return nullptr;
  for (const CoreParam* p = list->first; p; p = p->next)
    if (std::strncmp(p->name, name, sizeof(p->name)) == 0) return p;
  return nullptr;
}

bool GetCoreParamInt(const CoreParamList* list, const char* name, uint32_t& value) {
  const CoreParam* p = FindCoreParam(list, name);
  if (!p || p->type != CPT_INTEGER) return false;
  value = static_cast<uint32_t>(p->value);
  return true;
}

bool GetCoreParamStr(const CoreParamList* list, const char* name, const char*& value) {
  // A value word of any other node is no text pointer: it is never read as one.
  const CoreParam* p = FindCoreParam(list, name);
  if (!p || p->type != CPT_STRING || p->value == 0) return false;
  value = reinterpret_cast<const char*>(p->value);
  return true;
}

int32_t CallbackRING(CoreParamList* params) {
  return WithCoreEvents([params](TCoreEvents& e) { return e.OnRing(params); });
}
int32_t CallbackINFO(CoreParamList* params) {
  return WithCoreEvents([params](TCoreEvents& e) { return e.OnInfo(params); });
}
int32_t CallbackTELMAN(CoreParamList* params) {
  return WithCoreEvents([params](TCoreEvents& e) { return e.OnTelman(params); });
}
int32_t CallbackCHAT(CoreParamList* params) {
  return WithCoreEvents([params](TCoreEvents& e) { return e.OnChat(params); });
}
int32_t CallbackTRANSFER(CoreParamList* params) {
  return WithCoreEvents([params](TCoreEvents& e) { return e.OnTransfer(params); });
}
int32_t CallbackPLAYINFO(CoreParamList* params) {
  return WithCoreEvents([params](TCoreEvents& e) { return e.OnPlayInfo(params); });
}
int32_t CallbackPROGRESS(CoreParamList* params) {
  return WithCoreEvents([params](TCoreEvents& e) { return e.OnProgress(params); });
}

// ---- TCoreEvents ----

TCoreEvents::TCoreEvents() : UnreadMessages(kUnreadMessageLimit) {
  timerChatView_.SetEnabled(false);
  timerChatView_.SetInterval(kChatViewMs);
  timerChatView_.SetOnTimer([this](vcl::TObject*) { PublishChatView(); });
  std::unique_lock<std::shared_mutex> hold(ReceiverGate());
  coreEventsTarget = this;
}

TCoreEvents::~TCoreEvents() { DetachCoreEvents(); }

void TCoreEvents::DetachCoreEvents() {
  timerChatView_.SetEnabled(false);
  std::unique_lock<std::shared_mutex> hold(ReceiverGate());
  if (coreEventsTarget == this) coreEventsTarget = nullptr;
}

void TCoreEvents::PublishChatView() {
  TChatView view = MakeChatView();
  std::lock_guard<std::mutex> g(viewLock_);
  view_ = std::move(view);
}

void TCoreEvents::ForgetChatStore() {
  {
    std::lock_guard<std::mutex> g(viewLock_);
    view_.ChatStore = nullptr;
  }
  // A receiver that copied the view before runs under the gate: wait for it.
  std::unique_lock<std::shared_mutex> hold(ReceiverGate());
}

void TCoreEvents::StartChatView() {
  PublishChatView();
  timerChatView_.SetEnabled(true);
}

void TCoreEvents::StopChatView() { timerChatView_.SetEnabled(false); }

TChatView TCoreEvents::ChatViewSnapshot() const {
  std::lock_guard<std::mutex> g(viewLock_);
  return view_;
}

bool TCoreEvents::Post(UINT msg, WPARAM wParam, LPARAM lParam) {
  return PostMessage(CoreEventWindow, msg, wParam, lParam);
}

void TCoreEvents::PostWork(std::function<void()> work) {
  // Queued and posted under one lock, so that the items run in the order the events came.
  std::lock_guard<std::mutex> g(workLock_);
  work_.push_back(std::move(work));
  Post(kCoreWork, 0, 0);
}

void TCoreEvents::RunCoreWork() {
  std::function<void()> work;
  {
    std::lock_guard<std::mutex> g(workLock_);
    if (work_.empty()) return;
    work = std::move(work_.front());
    work_.pop_front();
  }
  work();
}

int32_t TCoreEvents::OnRing(const CoreParamList* params) {
  WriteCoreLog("Callback-RING");
  std::lock_guard<std::mutex> g(CoreEventLock);
  RingCallerId = ParamInt(params, "remoteid");
  RingCallerName = ParamText(params, "remoteuser");
  Post(kRing, 0, 0);
  return 0;
}

int32_t TCoreEvents::OnInfo(const CoreParamList* params) {
  WriteCoreLog("Callback-INFO");
  Post(kInfo, static_cast<WPARAM>(static_cast<uint32_t>(ParamInt(params, "id"))), 0);
  return 0;
}

int32_t TCoreEvents::OnTelman(const CoreParamList* params) {
  WriteCoreLog("Callback-TELMAN");
  PostTelman(ParamInt(params, "id"), ParamText(params, "text"));
  return 0;
}

int32_t TCoreEvents::OnTransfer(const CoreParamList* params) {
  WriteCoreLog("Callback-TRANSFER Start");
  TTransferEvent e;
  e.Type = ParamInt(params, "type");
  e.Id = ParamInt(params, "id");
  switch (e.Type) {
    case 0:
      e.SenderId = ParamInt(params, "senderid");
      e.SenderName = ParamText(params, "sendername");
      e.FileName = ParamText(params, "filename");
      e.FileSize = ParamInt(params, "filesize");
      break;
    case 5:
    case 7:
      e.ErrNum = ParamInt(params, "errnum");
      break;
    case 6:
      e.FileSize = ParamInt(params, "filesize");
      e.Done = ParamInt(params, "transferred");
      e.Speed = ParamInt(params, "currspeed");
      break;
    case 8:
      e.Result = ParamInt(params, "result");
      break;
    default:
      break;
  }
  PostTransfer(e);
  WriteCoreLog("Callback-TRANSFER (Return 0)");
  return 0;
}

// Queued and posted under one lock, so that the records keep the order of their messages; a
// message that cannot be posted takes its record back.
void TCoreEvents::PostTelman(int32_t code, const AnsiString& text) {
  std::lock_guard<std::mutex> g(CoreEventLock);
  telmanRecords_.emplace_back(code, text);
  if (!Post(kTelman, static_cast<WPARAM>(static_cast<uint32_t>(code)), 0)) telmanRecords_.pop_back();
}

void TCoreEvents::PostTransfer(const TTransferEvent& event) {
  std::lock_guard<std::mutex> g(CoreEventLock);
  transferRecords_.push_back(event);
  if (!Post(kTransfer, static_cast<WPARAM>(static_cast<uint32_t>(event.Type)), static_cast<LPARAM>(event.Id)))
    transferRecords_.pop_back();
}

namespace {

// Takes the first record that fits out of the queue, with the ones before it (their messages
// never came); leaves the queue alone when none fits.
template <typename Record, typename Fits>
bool TakeCoreEventRecord(std::deque<Record>& queue, Fits fits, Record& out) {
  for (auto it = queue.begin(); it != queue.end(); ++it) {
    if (!fits(*it)) continue;
    out = std::move(*it);
    queue.erase(queue.begin(), it + 1);
    return true;
  }
  return false;
}

}  // namespace

AnsiString TCoreEvents::TakeTelmanText(int32_t code) {
  std::lock_guard<std::mutex> g(CoreEventLock);
  std::pair<int32_t, AnsiString> record;
  const bool found = TakeCoreEventRecord(telmanRecords_, [code](const auto& r) { return r.first == code; }, record);
  return found ? record.second : AnsiString();
}

TTransferEvent TCoreEvents::TakeTransferEvent(int32_t type, int32_t id) {
  std::lock_guard<std::mutex> g(CoreEventLock);
  TTransferEvent record;
  auto fits = [type, id](const TTransferEvent& r) { return r.Type == type && r.Id == id; };
  if (TakeCoreEventRecord(transferRecords_, fits, record)) return record;
  record.Type = type;
  record.Id = id;
  return record;
}

int32_t TCoreEvents::OnPlayInfo(const CoreParamList* params) {
  const int32_t id = ParamInt(params, "id");
  const int32_t size = (id == 3 || id == 4) ? ParamInt(params, "sizeinmsec") : 0;
  WriteCoreLog("Callback-PLAYINFO (" + vcl::IntToStr(id) + ")");
  // A start that failed (no such file, an unusable one, no sound device) raises its error and
  // nothing more: to the pages that wait for the end it is that playback's end. The refusals of
  // the steering calls end nothing.
  const int32_t errnum = id == CB_PLAY_ERROR ? ParamInt(params, "errnum") : -1;
  const bool ended = id == CB_PLAY_FINISHED ||
                     (id == CB_PLAY_ERROR && (errnum == CB_PLAY_ERR_SYSTEM || errnum == CB_PLAY_ERR_FORMAT));
  // The pages' visibility is looked at on their own thread, in the order of the events. The reset
  // to 0 is handed over at once, not posted behind the positions that came after this event.
  PostWork([this, id, size, ended] {
    if (CallArchiveVisible()) {
      if (id == 3 || id == 4) {
        SetCallArchiveRange(size);
      } else {
        SendMessage(CoreEventWindow, kPlayProgress, 0, 0);
        SetCallArchivePlaying(id == 0);
      }
    }
    if (ended && PlaybackPagesVisible()) PostMessage(CoreEventWindow, kPlayFinished, 0, 0);
  });
  return 0;
}

int32_t TCoreEvents::OnProgress(const CoreParamList* params) {
  const int32_t ms = ParamInt(params, "progress");
  Post(kPlayProgress, static_cast<WPARAM>(static_cast<uint32_t>(ms)), static_cast<LPARAM>(ms));
  return 0;
}

WideString TCoreEvents::ChatBalloonText(const AnsiString& nick, const WideString& fullName, WideString text) {
  TTools::StripSmileyMarkers(text);
  WideString out = fullName.empty() ? vcl::AnsiToWide(nick) : fullName;
  out += u": '";
  out += text.substr(0, kBalloonChars);
  out += u"'";
  return out;
}

AnsiString TCoreEvents::StoreMessageStatement(int32_t msgId, int32_t senderId, int32_t ownId,
                                              std::string_view payload) {
  // The payload comes from another user: it goes in only as an escaped literal. A message is its
  // sender's id for it, the sender and the addressee: stored once, also when the statement runs
  // again after a lost reply.
  const AnsiString id = vcl::IntToStr(msgId), from = vcl::IntToStr(senderId), to = vcl::IntToStr(ownId);
  return "INSERT INTO messages (`message_id`,`from`,`to`,`message`,`folder`) SELECT " + id + "," + from + "," + to +
         ",'" + TTools::EscapeSQL(payload) + "',2 FROM DUAL WHERE NOT EXISTS (SELECT id FROM messages WHERE " +
         "`message_id`=" + id + " and `from`=" + from + " and `to`=" + to + ")\r\n";
}

void TCoreEvents::ChatBalloon(const AnsiString& nick, const WideString& fullName, const WideString& text,
                              int inboxIndex) {
  ShowChatBalloon(ChatBalloonText(nick, fullName, text), inboxIndex);
}

bool TCoreEvents::AcceptLive(const std::shared_ptr<TLiveMessage>& message) {
  std::lock_guard<std::mutex> g(viewLock_);
  if (!ShowsLiveChatOf(view_, message->SenderId)) return false;
  message->Balloon = !view_.WindowActive;
  liveMessages_.push_back(message);
  return true;
}

bool TCoreEvents::TakeLive(const std::shared_ptr<TLiveMessage>& message) {
  std::lock_guard<std::mutex> g(viewLock_);
  const auto it = std::find(liveMessages_.begin(), liveMessages_.end(), message);
  if (it == liveMessages_.end()) return false;
  liveMessages_.erase(it);
  return true;
}

void TCoreEvents::LeaveLiveChat() {
  std::vector<std::shared_ptr<TLiveMessage>> held;
  {
    std::lock_guard<std::mutex> g(viewLock_);
    view_.ConversationPartner = 0;
    held.swap(liveMessages_);
  }
  for (const auto& m : held) DrawLive(*m);
}

void TCoreEvents::DrawLive(const TLiveMessage& m) {
  if (TChatTools* store = CoreChatStore()) store->AddIncoming(m.MsgId, m.SenderId, m.Written, m.Text);
  // Never into another partner's chat: archived, it shows when its sender's page opens.
  if (MakeChatView().ConversationPartner == m.SenderId &&
      ShowInLiveChat(m.SenderId, m.Written, m.Text, m.FullName, m.Nick))
    PostMessage(CoreEventWindow, kRefreshSmileys, 2, 0);
  if (m.Balloon) ChatBalloon(m.Nick, m.FullName, m.Text, -1);
}

void TCoreEvents::AddUnread(const TUnreadMessage& entry) {
  // The count may have grown meanwhile (the login fills the same queue).
  if (UnreadCount < 0 || UnreadCount >= kUnreadMessageLimit) return;
  UnreadLast = UnreadCount;
  UnreadMessages[static_cast<size_t>(UnreadLast)] = entry;
  ++UnreadCount;
  RefreshUnreadStatus();
  ChatBalloon(entry.SenderLogin, entry.SenderName, entry.Text, UnreadLast);
}

int32_t TCoreEvents::ChatResponse(const CoreParamList* params, int32_t msgId, int32_t remoteId) {
  const int32_t response = ParamInt(params, "response");
  const TDateTime now = vcl::Now();
  PostWork([this, msgId, remoteId, response, now] {
    TChatTools* store = CoreChatStore();
    if (!store) return;
    store->MarkDelivered(msgId);
    bool changed = false;
    if (response == kCrvReceived)
      changed = store->MarkRead(msgId, remoteId, now);
    else if (response != kCrvStored)
      changed = store->MarkRead(msgId, remoteId, 1.0);  // failed
    if (changed) RefreshChatQueueView();
  });
  WriteCoreLog("Callback-CHAT (0)");
  return 0;
}

int32_t TCoreEvents::OnChat(const CoreParamList* params) {
  WriteCoreLog("Callback-CHAT (Start)");
  const int32_t type = ParamInt(params, "type");
  const int32_t senderId = ParamInt(params, "localid");
  const int32_t remoteId = ParamInt(params, "remoteid");
  const int32_t msgId = ParamInt(params, "sum");
  const AnsiString localName = ParamText(params, "localname");
  const size_t hash = localName.find('#');
  const AnsiString nick = hash == AnsiString::npos ? localName : localName.substr(0, hash);
  const WideString fullName =
      hash == AnsiString::npos ? WideString() : vcl::Utf8ToWide(std::string_view(localName).substr(hash + 1));

  if (type == 1) return ChatResponse(params, msgId, remoteId);
  if (type != 0) {
    WriteCoreLog("Callback-CHAT (Return CRV_ERROR)");
    return kCrvError;
  }

  // The payload: at most "datasize" bytes of "data", never past its end.
  const AnsiString data = ParamText(params, "data");
  const uint32_t declared = static_cast<uint32_t>(ParamInt(params, "datasize"));
  const AnsiString payload = data.substr(0, std::min<size_t>(declared, data.size()));
  const TChatView view = ChatViewSnapshot();
  int32_t ignoredId = 0, age = 0;
  WideString text;
  const AnsiString kind = view.ChatStore ? view.ChatStore->ParseMessage(payload, ignoredId, age, text) : AnsiString();
  if (kind != TChatTools::kNormal && kind != TChatTools::kRead) {
    WriteCoreLog("Callback-CHAT (Return CRV_ERROR)");
    return kCrvError;
  }

  const bool partner = std::find(view.Partners.begin(), view.Partners.end(), senderId) != view.Partners.end();
  const bool blocked = std::find(view.Blocked.begin(), view.Blocked.end(), senderId) != view.Blocked.end();
  const bool accepted = !blocked && view.CallEnable != 0 && !(view.CallEnable == 2 && !partner);
  const AnsiString statement = StoreMessageStatement(msgId, senderId, view.OwnUserId, payload);
  const TDateTime now = vcl::Now();

  if (!accepted) {
    PostWork([this, statement] { ExecCoreStatement(statement); });
    WriteCoreLog("Callback-CHAT (Return CRV_STORED)");
    return kCrvStored;
  }

  TUnreadMessage entry;
  entry.SenderId = senderId;
  entry.MessageId = msgId;
  entry.Received = now - static_cast<double>(age) / 86400.0;
  entry.SenderLogin = nick;
  entry.SenderName = fullName;
  entry.Text = text;
  entry.RawText = payload;
  if (kind == TChatTools::kNormal) {
    auto live = std::make_shared<TLiveMessage>();
    live->MsgId = msgId;
    live->SenderId = senderId;
    live->Written = entry.Received;
    live->Text = text;
    live->FullName = fullName;
    live->Nick = nick;
    if (AcceptLive(live)) {
      PostWork([this, live] {
        if (TakeLive(live)) DrawLive(*live);
      });
      WriteCoreLog("Callback-CHAT (Return CRV_RECEIVED)");
      return kCrvReceived;
    }
  } else if (ShowsLiveChatOf(view, senderId)) {
    const bool balloon = !view.WindowActive;
    PostWork([this, senderId, now, text, fullName, nick, balloon] {
      TChatTools* store = CoreChatStore();
      if (store && store->MarkRead(0, senderId, now)) RefreshChatQueueView();
      if (balloon) ChatBalloon(nick, fullName, text, -1);
    });
    WriteCoreLog("Callback-CHAT (Return CRV_RECEIVED)");
    return kCrvReceived;
  }

  // Not on screen: stored, and queued as unread while the queue has room (the kind is not looked at).
  const bool queue = view.UnreadCount + pendingUnread_.load() < kUnreadMessageLimit;
  if (queue) ++pendingUnread_;
  PostWork([this, statement, queue, entry = std::move(entry)] {
    ExecCoreStatement(statement);
    if (!queue) return;
    --pendingUnread_;
    AddUnread(entry);
  });
  WriteCoreLog("Callback-CHAT (Return CRV_STORED)");
  return kCrvStored;
}
