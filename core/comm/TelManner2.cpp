/*
 * Runs the session with the communication manager. It owns the TMSocket3 connection, formats
 * outgoing lines from the kCommands table, and keeps the call state, partner fields and a fixed
 * table of transfer slots under the one lock mu_. The host's operations change state or the table
 * under mu_, then release it before sending a line, raising a callback or destroying a call or
 * transfer. Calls are built by a replaceable factory outside the lock, with a cancel token and an
 * end token that Close and FinishCall use to stop them. Close and the destructor order shutdown so
 * nothing is freed while the reader still runs.
 */
#include "core/comm/TelManner2.h"

#include <sys/random.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/Callbacks.h"
#include "core/CoreHelpers.h"
#include "core/CoreLog.h"
#include "core/comm/FileTransfer2.h"
#include "core/comm/TMSocket3.h"
#include "platform/win/Folders.h"
#include "scp/zorvscp.h"

namespace qzcore {

namespace {

struct CommandForm {
  const char* word;
  const char* signature;
};

// Indexed by the Command enum, so both must keep the same order. Each signature letter consumes
// one SendCommand argument: '#' an int printed unsigned, '!' an int of which only the low byte is
// used, and any other letter a C string written as is.
const CommandForm kCommands[] = {
    {"LOGIN", "###"},       {"PING", "#"},          {"CALL", "#'##"},          {"CALL_STOP", "##"},
    {"RESULT", "'#"},       {"CHAT_MESSAGE", "#'##!#'#"}, {"CHAT_RESPONSE", "###!#"}, {"FILE_RECEIVE", "##'#"},
    {"FILE_SEND", "#'##''##"}, {"FILE_RERPLY", "#'###"}, {"FILE_DENY", "##"},     {"FILE_ACCEPT", "#####"},
    {"FILE_RESUME", "###'#"}, {"FILE_STOP", "####"},   {"FILE_STORE", "####"},
};

// A text field as one token for any manager that splits it with the same tokenizer: in double
// quotes, a double quote inside it turned into an apostrophe.
std::string Quoted(const char* text) {
  // For say "hi" the result is "say 'hi'" with the outer quotes; a null text gives an empty pair
  // of quotes.
  std::string q = "\"";
  for (const char* p = text ? text : ""; *p; ++p) q += *p == '"' ? '\'' : *p;
  q += '"';
  return q;
}

// Read and replaced under g_factoryMu; the getters return copies so a factory runs outside this
// lock.
std::mutex g_factoryMu;
CallFactory g_callFactory = MakeCallModule;
TransferFactory g_transferFactory = MakeFileTransfer;

}  // namespace

void RaiseTelman(int id, const char* text) { RaiseCallback(CB_TELMAN, "ds", id, text); }

void SetCallFactory(CallFactory factory) {
  std::lock_guard<std::mutex> g(g_factoryMu);
  // A null factory restores the default maker instead of leaving none.
  g_callFactory = factory ? std::move(factory) : CallFactory(MakeCallModule);
}

void SetTransferFactory(TransferFactory factory) {
  std::lock_guard<std::mutex> g(g_factoryMu);
  g_transferFactory = factory ? std::move(factory) : TransferFactory(MakeFileTransfer);
}

CallFactory GetCallFactory() {
  std::lock_guard<std::mutex> g(g_factoryMu);
  return g_callFactory;
}

TransferFactory GetTransferFactory() {
  std::lock_guard<std::mutex> g(g_factoryMu);
  return g_transferFactory;
}

TelManner2::TelManner2(const char* host, int port, int32_t userId, int32_t sessionId, const char* nick,
                       const char* passwordMd5, const char16_t* dataFolder)
    : AncientClass(nullptr, "TelManner2"),
      userId_(userId),
      sessionId_(sessionId),
      host_(host ? host : ""),
      port_(static_cast<uint16_t>(port)),
      nick_(nick ? nick : ""),
      passwordMd5_(passwordMd5 ? passwordMd5 : ""),
      dataFolder_(dataFolder ? dataFolder : u""),
      ownNick_(nick_.substr(0, 254)),
      ownId_(userId) {
  CORE_LOG("TelManner2::TelManner2() - begins..");
  // Created and connected inside the constructor; a failed Connect is only logged, and the session
  // exists anyway with LoggedIn false.
  socket_ = std::make_unique<TMSocket3>(host_.c_str(), port_, this);
  const int r = socket_->Connect(userId_, sessionId_);
  CORE_LOG("TelManner2::TelManner2() - Connect(): %d", r);

  // The same login as the host's, so that both share the one server-command session.
  const WideString folder = vcl::Utf8ToWide((win::AllUsersProfile() / "Application Data" / "ZORV").string());
  char* ret = nullptr;
  int32_t len = 0;
  // The result and the returned buffer are only logged; the buffer is released with FreeMem.
  const int32_t xret = Initialize_MD5(folder.c_str(), nick_.c_str(), passwordMd5_.c_str(), &ret, &len);
  CORE_LOG("TelManner2::TelManner2() - zorvscp - xret: %d", xret);
  CORE_LOG("TelManner2::TelManner2() - zorvscp - retlen: %d", ret ? len : 0);
  if (ret) FreeMem(ret);
  CORE_LOG("TelManner2::TelManner2() - finishes..");
}

bool TelManner2::Close(uint32_t waitMs) {
  // A call still being built would hold the reader in its wait for the gateway: it is cancelled
  // first, so that the reader ends.
  bool first;
  bool hasCall;
  std::shared_ptr<CallCancel> pending;
  {
    std::lock_guard<std::mutex> g(mu_);
    // first is true only on the first Close, so the unanswered outgoing call is ended once even
    // though Close is retried; closing_ also makes InitiateCall refuse or discard a call.
    first = !closing_;
    closing_ = true;
    pending = pendingCall_;
    hasCall = call_ != nullptr;
    // The reader must not sit out a delivered run's grace while a hang-up or the exit waits for it.
    if (finishing_) finishing_->CutWait();
    // The own side ends the call: it hears no end of it, not even from the gateway's close that
    // the partner's side may cause meanwhile.
    ClaimCallEnd();
  }
  // Cancelled outside mu_, because the cancelled build returns into InitiateCall, which takes mu_
  // again.
  if (pending) pending->Cancel();
  // FinishCall(false) ends an outgoing call still being set up with CALL_STOP and no event; a
  // running call is left to the destructor.
  if (first && !hasCall) FinishCall(false);
  return !socket_ || socket_->Close(waitMs);
}

TelManner2::~TelManner2() {
  CORE_LOG("TelManner2::~TelManner2() - begins..");
  // Nothing here is freed under the reader.
  while (!Close()) CORE_LOG("TelManner2::~TelManner2() - still waiting for the session's threads..");
  // The reader has ended: no line can start a call or a transfer any more.
  std::unique_ptr<RunningCall> call;
  std::vector<RunningTransfer*> transfers;
  {
    // The call and every transfer, taken or stopped, are detached under mu_ and destroyed after
    // release, so no thread is waited for under the lock.
    std::lock_guard<std::mutex> g(mu_);
    call = std::move(call_);
    for (auto& s : transfers_)
      if (s.fileId) transfers.push_back(delTransfer(s.fileId));
    transfers.insert(transfers.end(), stopped_.begin(), stopped_.end());
    stopped_.clear();
  }
  call.reset();
  for (RunningTransfer* t : transfers) delete t;
  // The socket goes last, after everything that could send on it.
  socket_.reset();
  CORE_LOG("TelManner2::~TelManner2() - finishes..");
}

void TelManner2::callDestructor() {
  CORE_LOG("TelManner2::callDestructor() - begins..");
  CORE_LOG("TelManner2::callDestructor() - finishes..");
}

bool TelManner2::LoggedIn() const { return socket_ && socket_->LoggedIn(); }

int32_t TelManner2::GetState() const {
  std::lock_guard<std::mutex> g(mu_);
  return state_;
}

// Example: state_ 0x121 and SetState(kAnswered) clears bits 0-7, leaving 0x100, then sets 64,
// giving 0x140. Values of 8192 and above clear nothing and are only ORed in.
void TelManner2::SetState(int32_t value) {
  const int32_t old = state_;
  if (value < 256)
    state_ &= ~0xFF;
  else if (value < 1024)
    state_ &= ~0x300;
  else if (value < 8192)
    state_ &= ~0x1C00;
  state_ |= value;
  CORE_LOG("Old state: %X", old);
  CORE_LOG("New state: %X", state_);
}

void TelManner2::ClearState(int32_t bits) {
  const int32_t old = state_;
  state_ &= ~bits;
  CORE_LOG("Old state: %X", old);
  CORE_LOG("New state: %X", state_);
}

void TelManner2::GetBackToIdle() {
  SetState(kIdle);
  partnerName_.clear();
  partnerText_.clear();
  partnerId_ = 0;
  gatewayIp_.clear();
  gatewayPort_ = 0;
  callSessionId_ = 0;
}

int TelManner2::SendCommand(int command, ...) {
  // An unknown command number returns 0 without sending.
  if (command < 0 || command >= static_cast<int>(sizeof kCommands / sizeof kCommands[0])) return 0;
  const CommandForm& form = kCommands[command];
  std::string line = form.word;
  va_list ap;
  va_start(ap, command);
  char num[16];
  for (const char* s = form.signature; *s; ++s) {
    line += ", ";
    switch (*s) {
      case '#':
        // -1 is printed as 4294967295.
        std::snprintf(num, sizeof num, "%u", static_cast<uint32_t>(va_arg(ap, int)));
        line += num;
        break;
      case '!':
        // 200 becomes the int8 value -56 and is printed as 4294967240.
        std::snprintf(num, sizeof num, "%u",
                      static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(va_arg(ap, int) & 0xFF))));
        line += num;
        break;
      default: {
        const char* text = va_arg(ap, const char*);
        line += text ? text : "";
        break;
      }
    }
  }
  va_end(ap);
  line += '\n';
  // The line buffer holds the line and its terminating NUL.
  if (line.size() >= kLineBuffer) {
    CORE_LOG("TelManner2::SendCommand() - %s line of %d bytes does not fit, not sent.", form.word,
             static_cast<int>(line.size()));
    return 1;
  }
  if (socket_) socket_->SendMessage(line);
  return 0;
}

// The modulo keeps ids in 0..0x7FFFFFFE, so they stay positive when passed as int. 0 and 1 are
// drawn again, since 0 marks a free slot, and so is an id already in the table. A failed read
// retries without limit.
uint32_t TelManner2::GetRandom() {
  for (;;) {
    uint32_t v = 0;
    if (::getrandom(&v, sizeof v, 0) != static_cast<ssize_t>(sizeof v)) {
      CORE_LOG("TelManner2::GetRandom() - Error during CryptGenRandom.");
      continue;
    }
    v %= 0x7FFFFFFFu;
    if (v < 2) continue;
    std::lock_guard<std::mutex> g(mu_);
    if (!getTransfer(v)) return v;
  }
}

// --- calls ---

int TelManner2::cmdCall(int32_t partnerId, const char* partnerName, const char* callText) {
  {
    // State check, partner fields and kCalling are set under mu_. The CALL line goes out after
    // release, with the quoted text and a trailing 0 as fourth field. Returns 1 when not idle.
    std::lock_guard<std::mutex> g(mu_);
    if (!IsState(kIdle)) {
      CORE_LOG("TelManner2::cmdCall() - Invalid state: %X", state_);
      return 1;
    }
    partnerName_ = std::string(partnerName ? partnerName : "").substr(0, 254);
    partnerId_ = partnerId;
    SetState(kCalling);
  }
  SendCommand(kCall, ownId_, Quoted(callText).c_str(), partnerId, 0);
  return 0;
}

int TelManner2::ReplyCall(int32_t callerId, int accept) {
  const char* word = nullptr;
  {
    std::lock_guard<std::mutex> g(mu_);
    // A reply to a ring that has ended (stopped, answered, or another caller's ring since) is
    // ignored: the session and whatever call it has now go on, and the host sees no failure.
    if (callerId != partnerId_) {
      CORE_LOG("TelManner2::ReplyCall() - Inkonzisztens hivasi allapot. remoteid: %d, PartnerID():%d", callerId,
               partnerId_);
      return 0;
    }
    if (!IsState(kRinging)) {
      CORE_LOG("TelManner2::ReplyCall() - Invalid state: %X", state_);
      return 0;
    }
    // An accept value other than 0 or 1 passes both checks but sends nothing and leaves the state
    // unchanged.
    if (accept == 1) {
      SetState(kAnswered);
      word = "ACCEPT";
    } else if (accept == 0) {
      GetBackToIdle();
      word = "REFUSE";
    }
  }
  if (word) SendCommand(kResult, word, 0);
  return 0;
}

int TelManner2::SetEchoSuppression(int on) {
  std::lock_guard<std::mutex> g(mu_);
  if (!call_) return 1;
  // Only the low byte counts, so 256 turns suppression off. Returns 1 when no call runs.
  call_->SetEchoSuppression((on & 0xFF) != 0);
  return 0;
}

bool TelManner2::ClaimCallEnd() {
  // Moving callEnd_ out makes the claim happen at most once per call; later claims find no end and
  // answer true.
  const std::shared_ptr<CallEnd> end = std::move(callEnd_);
  return !end || end->Claim();
}

// A running call is taken out and destroyed after release. A call still being set up goes back to
// idle and sends CALL_STOP. In any other state nothing happens. The event needs withEvent and this
// side's claim of the end.
void TelManner2::FinishCall(bool withEvent) {
  std::unique_ptr<RunningCall> ended;
  bool sendStop = false;
  bool raise = false;
  {
    std::unique_lock<std::mutex> l(mu_);
    if (IsState(kTalking)) {
      ended = std::move(call_);
      // Claimed before the call goes, so that its socket's close meanwhile tells nothing.
      raise = ClaimCallEnd() && withEvent;
      GetBackToIdle();
    } else if (IsState(kCalling | kAcceptedByPartner | kConnectingAsCaller)) {
      CORE_LOG("FinishCall() - Not even talking, send CALL_STOP");
      GetBackToIdle();
      sendStop = true;
    } else {
      return;
    }
  }
  ended.reset();
  if (raise) RaiseTelman(CB_TELMAN_CALL_END, "Conversation ended.");
  if (sendStop) SendCommand(kCallStop, ownId_, 0);
}

void TelManner2::InitiateCall() {
  CallSetup setup;
  {
    std::lock_guard<std::mutex> g(mu_);
    if (closing_) return;
    if (!IsState(kConnectingAsCaller | kConnectingAsCallee)) {
      CORE_LOG("TelManner2::InitiateCall() - Invalid state: %X", state_);
      return;
    }
    CORE_LOG("GetOwnNick(): %s", ownNick_.c_str());
    setup.dataFolder = dataFolder_;
    setup.ownNick = ownNick_;
    setup.ownId = ownId_;
    setup.partnerName = partnerName_;
    setup.partnerId = partnerId_;
    setup.gatewayIp = gatewayIp_;
    setup.gatewayPort = gatewayPort_;
    setup.callerId = ownId_;
    setup.callSessionId = callSessionId_;
    // pendingCall_ lets Close cancel the build while the factory runs; callEnd_ is the token
    // ClaimCallEnd takes later.
    pendingCall_ = std::make_shared<CallCancel>();
    setup.cancel = pendingCall_;
    callEnd_ = std::make_shared<CallEnd>();
    setup.end = callEnd_;
  }
  // The call starts its own threads: made outside the lock.
  std::unique_ptr<RunningCall> call;
  if (CallFactory factory = GetCallFactory()) call = factory(setup);
  std::unique_lock<std::mutex> l(mu_);
  pendingCall_.reset();
  if (!call) {
    l.unlock();
    CORE_LOG("TelManner2::InitiateCall() - the call could not be created.");
    return;
  }
  // Checked again because the lock was released during the build: a Close, an end of the call, or
  // another call since then discards this one, destroyed after unlock.
  if (closing_ || !IsState(kConnectingAsCaller | kConnectingAsCallee) || call_) {
    l.unlock();
    call.reset();  // the call ended meanwhile, or the session closes
    return;
  }
  call_ = std::move(call);
  SetState(kTalking);
}

// --- chat ---

int TelManner2::SendChat(const char* localName, int32_t partnerId, int32_t groupId, const char* data, int type,
                         int sum) {
  // Field order: own id, quoted name, partner, group, type as the one-byte '!' field, data length,
  // the data itself unquoted, sum. The length is strlen, so null data sends 0 and nothing.
  const char* d = data ? data : "";
  return SendCommand(kChatMessage, ownId_, Quoted(localName).c_str(), partnerId, groupId, type,
                     static_cast<int>(std::strlen(d)), d, sum);
}

// --- transfers ---

TransferSlot* TelManner2::getTransfer(uint32_t fileId) {
  // Id 0 never matches, because it marks a free slot.
  if (fileId == 0) return nullptr;
  for (auto& s : transfers_)
    if (s.fileId == fileId) return &s;
  return nullptr;
}

TransferSlot* TelManner2::addTransfer() {
  for (auto& s : transfers_)
    if (s.fileId == 0) return &s;
  // With all kTransferSlots taken, the caller gets null.
  CORE_LOG("TelManner2::addTransfer() - no free slot.");
  return nullptr;
}

RunningTransfer* TelManner2::delTransfer(uint32_t fileId) {
  TransferSlot* s = getTransfer(fileId);
  if (!s) return nullptr;
  // The slot returns to its defaults, and ownership of its running transfer passes to the caller,
  // which deletes it outside mu_.
  RunningTransfer* t = s->transfer;
  *s = TransferSlot{};
  return t;
}

std::optional<TransferSlot> TelManner2::Transfer(uint32_t fileId) const {
  std::lock_guard<std::mutex> g(mu_);
  for (const auto& s : transfers_)
    if (fileId && s.fileId == fileId) return s;
  return std::nullopt;
}

int TelManner2::TransferCount() const {
  std::lock_guard<std::mutex> g(mu_);
  int n = 0;
  for (const auto& s : transfers_) n += s.fileId != 0;
  return n;
}

uint32_t TelManner2::cmdFileSend(int32_t ownId, const char* ownText, int32_t partnerId, const char16_t* path) {
  const WideString p = path ? path : u"";
  // The name is the text after the last '/', or the whole path without one.
  const size_t slash = p.find_last_of(u'/');
  const std::string name = vcl::WideToAnsi(slash == WideString::npos ? p : p.substr(slash + 1));
  const int32_t size = FileSize(p);
  uint8_t digest[16];
  // Returns 0, which GetRandom never yields as an id.
  if (!IsFilenameValid(p) || GetHashFromFile(p, digest) != 0) return 0;
  char hash[33];
  Md5Hex(digest, hash);
  const uint32_t fileId = GetRandom();
  {
    // Recorded before the offer goes out, so that an answer cannot overtake it.
    std::lock_guard<std::mutex> g(mu_);
    if (TransferSlot* s = addTransfer()) {
      *s = TransferSlot{};
      s->senderFlag = 1;
      s->fileId = fileId;
      s->fileName = name;
      s->path = p;
      s->fileSize = size;
      s->senderId = ownId;
      s->senderName = ownText ? ownText : "";
      s->receiverId = partnerId;
      s->hash = hash;
    }
  }
  // Field order: own id, quoted text, partner, size, quoted name, hash, file id, 0.
  SendCommand(kFileSend, ownId, Quoted(ownText).c_str(), partnerId, size, Quoted(name.c_str()).c_str(), hash,
              static_cast<int>(fileId), 0);
  return fileId;
}

int TelManner2::cmdFileAccept(uint32_t fileId, const char16_t* targetPath) {
  int32_t senderId = 0, receiverId = 0, fileSize = 0, resume = 0;
  bool known = false;
  {
    std::lock_guard<std::mutex> g(mu_);
    if (TransferSlot* s = getTransfer(fileId)) {
      known = true;
      s->path = targetPath ? targetPath : u"";
      // The size of whatever already exists at the target path.
      s->resumeSize = FileSize(s->path);
      senderId = s->senderId;
      receiverId = s->receiverId;
      fileSize = s->fileSize;
      resume = s->resumeSize;
    }
  }
  if (!known) {
    // Nothing would ever come for it: the host's window learns it from the event, as from a line.
    CORE_LOG("TelManner2::cmdFileAccept() - no transfer %u.", fileId);
    RaiseCallback(CB_TRANSFER, "ddd", CB_FILE_ERROR, "id", static_cast<int>(fileId), "errnum", CB_FILE_ERR_NOTRANSFER);
    return 0;
  }
  // An existing partial target resumes, and FILE_RESUME carries its length and hash; otherwise
  // FILE_ACCEPT asks for the whole file.
  if (resume > 0) {
    uint8_t digest[16] = {};
    GetHashFromFile(targetPath, digest);
    char hash[33];
    Md5Hex(digest, hash);
    SendCommand(kFileResume, senderId, static_cast<int>(fileId), resume, hash, 0);
  } else {
    SendCommand(kFileAccept, senderId, receiverId, static_cast<int>(fileId), fileSize, 0);
  }
  return 0;
}

int TelManner2::cmdFileDeny(uint32_t fileId) {
  int32_t senderId = 0;
  RunningTransfer* dead = nullptr;
  {
    // A refused offer gives its slot back: fifty refusals would otherwise fill the table.
    std::lock_guard<std::mutex> g(mu_);
    if (TransferSlot* s = getTransfer(fileId)) {
      senderId = s->senderId;
      dead = delTransfer(fileId);
    }
  }
  // An unknown id still sends FILE_DENY, with sender 0.
  SendCommand(kFileDeny, senderId, static_cast<int>(fileId));
  delete dead;
  return 0;
}

int TelManner2::cmdFileStop(uint32_t fileId) {
  int32_t senderId, receiverId;
  RunningTransfer* running;
  {
    std::lock_guard<std::mutex> g(mu_);
    TransferSlot* s = getTransfer(fileId);
    // 2 for an unknown id.
    if (!s) return 2;
    senderId = s->senderId;
    receiverId = s->receiverId;
    running = s->transfer;
    s->transfer = nullptr;
    *s = TransferSlot{};
  }
  SendCommand(kFileStop, senderId, receiverId, static_cast<int>(fileId), 0);
  // Not deleted here, as its thread may still run; it waits in stopped_ until ReapStopped sees it
  // ended, on this or a later stop.
  if (running) {
    running->StopByUser();  // its run ends; nobody waits for it here
    std::lock_guard<std::mutex> g(mu_);
    stopped_.push_back(running);
  }
  ReapStopped();
  return 0;
}

// Ended transfers are collected under mu_ and deleted after release.
void TelManner2::ReapStopped() {
  std::vector<RunningTransfer*> done;
  {
    std::lock_guard<std::mutex> g(mu_);
    for (auto it = stopped_.begin(); it != stopped_.end();) {
      if ((*it)->Ended()) {
        done.push_back(*it);
        it = stopped_.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (RunningTransfer* t : done) delete t;
}

int TelManner2::cmdFileStore(uint32_t fileId) {
  int32_t senderId, fileSize;
  {
    std::lock_guard<std::mutex> g(mu_);
    TransferSlot* s = getTransfer(fileId);
    // 2 for an unknown id; FILE_STORE carries sender, id, size and 0.
    if (!s) return 2;
    senderId = s->senderId;
    fileSize = s->fileSize;
  }
  SendCommand(kFileStore, senderId, static_cast<int>(fileId), fileSize, 0);
  return 0;
}

}  // namespace qzcore
