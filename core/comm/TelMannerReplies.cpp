// The inbound lines of the manager protocol. The token count selects the form; the first form
// that matches decides. Effects that run callbacks, send lines or end a call happen after the
// session's lock is released.
#include <charconv>
#include <cstdlib>
#include <cstring>

#include "core/Callbacks.h"
#include "core/CoreHelpers.h"
#include "core/CoreLog.h"
#include "core/comm/TMSocket3.h"
#include "core/comm/TelManner2.h"
#include "scp/zorvscp.h"

namespace qzcore {

namespace {

bool Is(const char* token, const char* word) { return std::strcmp(token, word) == 0; }
int32_t Int(const char* token) { return static_cast<int32_t>(std::strtoll(token, nullptr, 10)); }
// A file id as the lines carry it: an unsigned 32-bit decimal and nothing else. Any other token
// (a sign, a letter, more than 32 bits) reads as 0, which names no transfer. Every FILE_ line
// reads its id through this, so a slot and the host's event never hold different numbers.
uint32_t Id(const char* token) {
  uint32_t id = 0;
  const char* end = token + std::strlen(token);
  const auto [stop, err] = std::from_chars(token, end, id);
  return err == std::errc() && stop == end ? id : 0;
}

void RaiseNoTransfer(uint32_t fileId) {
  RaiseCallback(CB_TRANSFER, "ddd", CB_FILE_ERROR, "id", static_cast<int>(fileId), "errnum", CB_FILE_ERR_NOTRANSFER);
}

void InvalidState(int32_t state) { CORE_LOG("TelManner2::ProcessReply() - Invalid state: %X", state); }

}  // namespace

void TelManner2::ProcessReply(const char* line) {
  char** t = nullptr;
  const int n = SplitTokens(line, &t);
  try {
    if (n > 0) ProcessTokens(n, t);
  } catch (...) {
    CORE_LOG("TelManner2::ProcessReply() - failed.");
  }
  FreeTokens(t, n);
}

void TelManner2::ProcessTokens(int n, char** t) {
  const char* k = t[0];

  if (n >= 3 && Is(k, "OK") && Is(t[1], "MODE") && Is(t[2], "L")) return;

  if (n > 8 && Is(k, "OK") && Is(t[1], "MODE") && Is(t[3], "GATEWAY_IP") && Is(t[5], "GATEWAY_PORT") &&
      Is(t[7], "SESSION_ID")) {
    {
      std::lock_guard<std::mutex> g(mu_);
      if (IsState(kAcceptedByPartner))
        SetState(kConnectingAsCaller);
      else if (IsState(kAnswered))
        SetState(kConnectingAsCallee);
      else
        return InvalidState(state_);
      gatewayIp_ = std::string(t[4]).substr(0, 255);
      gatewayPort_ = Int(t[6]);
      callSessionId_ = Int(t[8]);
    }
    InitiateCall();
    return;
  }

  if (n >= 2 && Is(k, "OK") && Is(t[1], "REJECTED")) {
    {
      std::lock_guard<std::mutex> g(mu_);
      if (!IsState(kCalling)) return InvalidState(state_);
      GetBackToIdle();
    }
    RaiseTelman(CB_TELMAN_CALL_FORREJECTED, "The chosen partner has rejected the call.");
    return;
  }

  if (n >= 2 && Is(k, "CMD2ZORV")) {
    char* ret = nullptr;
    int32_t len = 0;
    const int32_t r = Proc_CMD2ZORV(t[1], &ret, &len);
    const char* text = ret ? ret : "";
    if (r == 0) CORE_LOG("CMD2ZORV - Decrypted(%d): %s", len, text);
    RaiseTelman(CB_TELMAN_CMD2ZORV, text);
    if (ret) FreeMem(ret);
    return;
  }

  if (n >= 1 && Is(k, "SORRY")) return RaiseTelman(CB_TELMAN_SORRY, "The last operation has stopped with error.");

  if (n >= 3 && Is(k, "CALLING")) {
    int32_t caller;
    {
      std::lock_guard<std::mutex> g(mu_);
      if (!IsState(kIdle)) return InvalidState(state_);
      SetState(kRinging);
      caller = partnerId_ = Int(t[1]);
      partnerText_ = std::string(t[2]).substr(0, 254);
      partnerName_ = partnerText_.substr(0, partnerText_.find('#'));
    }
    RaiseCallback(CB_RING, "ds", caller, t[2]);
    return;
  }

  if (n >= 2 && Is(k, "CALL_STOP")) {
    std::unique_ptr<RunningCall> ended;
    int event = 0;
    {
      std::lock_guard<std::mutex> g(mu_);
      if (IsState(kRinging)) {
        GetBackToIdle();
        event = CB_TELMAN_CALL_STOPPED;
      } else if (IsState(kTalking | kAnswered | kConnectingAsCallee)) {
        CORE_LOG("TelManner2::ProcessReply() - Inconsistent state(%d), finishing call.", state_);
        // The call ends whichever of the three states it was in: nothing is left running. Its end
        // is told here unless the gateway's close told it already.
        ended = std::move(call_);
        if (ClaimCallEnd()) event = CB_TELMAN_CALL_END;
        GetBackToIdle();
      } else {
        return InvalidState(state_);
      }
    }
    ended.reset();
    if (event == CB_TELMAN_CALL_STOPPED)
      RaiseCallback(CB_TELMAN, "dsd", event, "Call stopped", "remoteid", Int(t[1]));
    else if (event == CB_TELMAN_CALL_END)
      RaiseTelman(event, "Conversation ended.");
    return;
  }

  if (n >= 2 && Is(k, "RESULT")) {
    const char* w = t[1];
    if (Is(w, "INT_ERROR")) return RaiseTelman(CB_TELMAN_CALL_INTERROR, "Internal Error.");
    struct Outcome {
      const char* word;
      int32_t need;
      int event;
      const char* text;
    };
    static const Outcome kOutcomes[] = {
        {"TIMEOUT", kTalking, CB_TELMAN_TIMEOUT, "The other user has timed out."},
        {"REFUSE", kCalling, CB_TELMAN_CALL_FORREJECTED, "The other user has refused the call."},
        {"ACCEPT", kCalling, CB_TELMAN_CALL_FORACCEPTED, "The other user has accepted the call."},
        {"OFFLINE", kCalling, CB_TELMAN_CALL_OFFLINE, "The other user is offline."},
        {"BUSY", kCalling, CB_TELMAN_CALL_BUSY, "The other user is busy right now."},
        {"OWN_BUSY", kCalling, CB_TELMAN_CALL_OWNBUSY, "I'm busy right now."},
    };
    for (const Outcome& o : kOutcomes) {
      if (!Is(w, o.word)) continue;
      std::unique_ptr<RunningCall> ended;
      bool tell = true;
      {
        std::lock_guard<std::mutex> g(mu_);
        if (!IsState(o.need)) return InvalidState(state_);
        if (o.event == CB_TELMAN_CALL_FORACCEPTED) {
          SetState(kAcceptedByPartner);
        } else {
          ended = std::move(call_);  // a timed-out call does not go on running
          tell = ClaimCallEnd();     // the gateway's close may have told its end already
          GetBackToIdle();
        }
      }
      ended.reset();
      if (tell) RaiseTelman(o.event, o.text);
      return;
    }
  }

  if (n >= 2 && Is(k, "LOGIN") && (Is(t[1], "OK") || Is(t[1], "NOT_OK"))) {
    if (Is(t[1], "OK")) {
      if (socket_) socket_->SetLoggedIn();
      RaiseTelman(CB_TELMAN_LOGINOK, "Logged in to TelMan successfully.");
    } else {
      RaiseTelman(CB_TELMAN_LOGINNOTOK, "Failed to log in to TelMan.");
    }
    return;
  }

  if (n >= 1 && Is(k, "CALL_END")) {
    if (!(GetState() & kTalking)) return InvalidState(GetState());
    FinishCall(true);
    return;
  }

  if (n >= 9 && Is(k, "CHAT_MESSAGE")) {
    const int32_t response = RaiseCallback(CB_CHAT, "ddsdddds", CB_CHAT_MESSAGE, Int(t[1]), t[2], Int(t[3]), Int(t[4]),
                                           Int(t[6]), Int(t[8]), t[7]);
    SendCommand(kChatResponse, Int(t[1]), Int(t[3]), Int(t[4]), response, Int(t[8]));
    return;
  }

  if (n >= 6 && Is(k, "CHAT_RESPONSE")) {
    RaiseCallback(CB_CHAT, "ddsddddsd", CB_CHAT_RESPONSE, Int(t[1]), "", Int(t[2]), Int(t[3]), 0, Int(t[5]), "",
                  "response", Int(t[4]));
    return;
  }

  struct Notice {
    const char* word;
    int event;
    const char* text;
  };
  static const Notice kNotices[] = {
      {"INCOMPLETE", CB_TELMAN_INCOMPLETE, "Incomplete message sent to the manager."},
      {"PONG", CB_TELMAN_PONG, "Pong message received from TelMan."},
      {"DURR", CB_TELMAN_DURR, "Durr message received from TelMan."},
      {"SHUTDOWN", CB_TELMAN_SHUTDOWN, "Shutdown message received."},
  };
  for (const Notice& notice : kNotices)
    if (Is(k, notice.word)) return RaiseTelman(notice.event, notice.text);

  if (std::strncmp(k, "FILE_", 5) == 0 && ProcessFileLine(n, t)) return;

  CORE_LOG("TelManner2::ProcessReply() - Invalid command!");
}

bool TelManner2::ProcessFileLine(int n, char** t) {
  const char* k = t[0];
  ReapStopped();

  if (n == 9 && Is(k, "FILE_SEND")) {
    const uint32_t id = Id(t[7]);
    const char* refusal = nullptr;
    {
      std::lock_guard<std::mutex> g(mu_);
      // An id the table holds already (another sender's offer, or one of the own transfers)
      // would make the host's answer reach the older slot.
      if (id == 0) {
        refusal = "its id is 0 or no number";
      } else if (getTransfer(id)) {
        refusal = "its id is taken";
      } else if (TransferSlot* s = addTransfer()) {
        *s = TransferSlot{};
        s->senderFlag = 0;
        s->fileId = id;
        s->fileName = std::string(t[5]).substr(0, 255);
        s->fileSize = Int(t[4]);
        s->senderId = Int(t[1]);
        s->senderName = std::string(t[2]).substr(0, 255);
        s->receiverId = Int(t[3]);
        s->hash = std::string(t[6]).substr(0, 32);
      } else {
        refusal = "the transfer table is full";
      }
    }
    if (refusal) {
      // An offer without a slot of its own could be accepted but never carried out: the sender
      // hears no, and the host nothing.
      CORE_LOG("TelManner2::ProcessReply() - FILE_SEND refused, %s.", refusal);
      SendCommand(kFileDeny, Int(t[1]), static_cast<int>(id));
      return true;
    }
    RaiseCallback(CB_TRANSFER, "ddsddssd", CB_FILE_SEND, "senderid", Int(t[1]), "sendername", t[2], "receiverid",
                  Int(t[3]), "filesize", Int(t[4]), "filename", t[5], "hash", t[6], "id", static_cast<int>(id));
    return true;
  }

  if (n == 4 && Is(k, "FILE_DENY")) {
    const uint32_t id = Id(t[2]);
    RunningTransfer* dead;
    {
      std::lock_guard<std::mutex> g(mu_);
      dead = delTransfer(id);
    }
    delete dead;
    RaiseCallback(CB_TRANSFER, "ddd", CB_FILE_USER_DENY, "senderid", Int(t[1]), "id", static_cast<int>(id));
    return true;
  }

  if ((n == 5 || n == 6) && Is(k, "FILE_ACCEPT")) {
    const uint32_t id = Id(t[n == 5 ? 2 : 3]);
    bool found = false;
    {
      std::lock_guard<std::mutex> g(mu_);
      if (TransferSlot* s = getTransfer(id)) {
        found = true;
        s->state = 0;
      }
    }
    if (!found)
      RaiseNoTransfer(id);
    else
      RaiseCallback(CB_TRANSFER, "ddd", CB_FILE_ACCEPT, "senderid", Int(t[1]), "id", static_cast<int>(id));
    return true;
  }

  if (n == 6 && Is(k, "FILE_RESUME")) {
    const uint32_t id = Id(t[2]);
    const int32_t resume = Int(t[3]);
    auto slot = Transfer(id);
    if (!slot) {
      RaiseNoTransfer(id);
      return true;
    }
    uint8_t digest[16] = {};
    char hash[33] = {};
    // Only a proper part of the file can be resumed: a size of 0 or less would digest the whole
    // file, and the whole file (or more) leaves nothing to send.
    const bool part = resume >= 1 && resume < slot->fileSize;
    const bool same =
        part && GetHashFromFile(slot->path, resume, digest) == 0 && (Md5Hex(digest, hash), Is(hash, t[4]));
    {
      std::lock_guard<std::mutex> g(mu_);
      if (TransferSlot* s = getTransfer(id)) {
        s->resumeSize = same ? resume : 0;
        s->state = same ? 1 : 2;
      }
    }
    SendCommand(kFileRerply, slot->receiverId, same ? "OK" : "ERROR", static_cast<int>(id), slot->fileSize, 0);
    // The receiver took the offer, from its part or (refused) from the start: as FILE_ACCEPT.
    RaiseCallback(CB_TRANSFER, "ddd", CB_FILE_ACCEPT, "senderid", Int(t[1]), "id", static_cast<int>(id));
    return true;
  }

  if (n == 6 && Is(k, "FILE_RERPLY")) {
    const uint32_t id = Id(t[3]);
    bool found = false;
    {
      std::lock_guard<std::mutex> g(mu_);
      if (TransferSlot* s = getTransfer(id)) {
        found = true;
        if (Is(t[2], "ERROR"))
          s->resumeSize = 0;
        else if (!Is(t[2], "OK"))
          CORE_LOG("TelManner::ProcessReply() - FILE_RERPLY reply error: %s", t[2]);
        s->fileSize = Int(t[4]);
      }
    }
    if (!found) RaiseNoTransfer(id);
    return true;
  }

  if (n == 5 && Is(k, "FILE_STORE")) return true;

  if (n == 5 && Is(k, "FILE_END")) {
    const uint32_t id = Id(t[1]);
    if (Is(t[2], "SUCCESS"))
      RaiseCallback(CB_TRANSFER, "dd", CB_FILE_END_SUCCESS, "id", static_cast<int>(id));
    else if (Is(t[2], "ERROR"))
      RaiseCallback(CB_TRANSFER, "ddd", CB_FILE_END_ERROR, "id", static_cast<int>(id), "errnum", Int(t[3]));
    RunningTransfer* dead = nullptr;
    {
      std::lock_guard<std::mutex> g(mu_);
      TransferSlot* s = getTransfer(id);
      if (s && s->senderFlag == 0) dead = delTransfer(id);
    }
    delete dead;
    return true;
  }

  if (n == 5 && Is(k, "FILE_RECEIVE")) {
    const uint32_t id = Id(t[2]);
    if (!Transfer(id)) {
      RaiseNoTransfer(id);
      return true;
    }
    // The answer can overtake the sending run through the relay and the manager. The run ends
    // first, so that its closing progress comes before the answer, after which a window shows no
    // more progress; a run whose file arrived whole is let finish its stream by itself. The answer
    // tells the transfer's end: the run tells nothing more.
    RunningTransfer* dead;
    bool sending;
    {
      std::lock_guard<std::mutex> g(mu_);
      const TransferSlot* s = getTransfer(id);
      sending = s && s->senderFlag == 1;
      dead = delTransfer(id);
    }
    if (dead) dead->ClaimEnd();
    if (dead && sending && Is(t[3], "OK")) {
      bool wait;
      {
        std::lock_guard<std::mutex> g(mu_);
        wait = !closing_;
        if (wait) finishing_ = dead;
      }
      if (wait) dead->WaitStreamed(kDeliveredRunWaitMs);
      std::lock_guard<std::mutex> g(mu_);
      finishing_ = nullptr;
    }
    delete dead;
    if (Is(t[3], "OK"))
      RaiseCallback(CB_TRANSFER, "ddd", CB_FILE_RECEIVED, "id", static_cast<int>(id), "result", 1);
    else if (Is(t[3], "ERROR"))
      RaiseCallback(CB_TRANSFER, "ddd", CB_FILE_RECEIVED, "id", static_cast<int>(id), "result", 0);
    else
      CORE_LOG("TelManner::ProcessReply() - FILE_RECEIVE reply error: %s", t[3]);
    return true;
  }

  if (n == 5 && Is(k, "FILE_STOP")) {
    const uint32_t id = Id(t[3]);
    if (!Transfer(id)) {
      RaiseNoTransfer(id);
      return true;
    }
    RunningTransfer* dead;
    {
      std::lock_guard<std::mutex> g(mu_);
      dead = delTransfer(id);
    }
    // A sending run may have told the stop already: the relay's end of its stream came first.
    if (!dead || dead->ClaimEnd()) RaiseCallback(CB_TRANSFER, "dd", CB_FILE_STOPPED, "id", static_cast<int>(id));
    delete dead;
    return true;
  }

  if ((n == 5 || n == 6) && Is(k, "FILE_DATA")) {
    const int base = n == 6 ? 2 : 1;
    const uint32_t id = Id(t[base]);
    std::optional<TransferSlot> copy;
    {
      std::lock_guard<std::mutex> g(mu_);
      if (TransferSlot* s = getTransfer(id)) {
        s->relayHost = std::string(t[base + 1]).substr(0, 255);
        s->relayPort = static_cast<uint16_t>(Int(t[base + 2]));
        copy = *s;
      }
    }
    if (!copy) {
      RaiseNoTransfer(id);
      return true;
    }
    // The transfer runs its own thread: made outside the lock.
    std::unique_ptr<RunningTransfer> started;
    if (TransferFactory factory = GetTransferFactory()) started = factory(*this, *copy);
    if (!started) {
      CORE_LOG("TelManner2::ProcessReply() - the transfer could not be started.");
      return true;
    }
    RunningTransfer* old = nullptr;
    {
      std::lock_guard<std::mutex> g(mu_);
      if (TransferSlot* s = getTransfer(id)) {
        old = s->transfer;
        s->transfer = started.release();
      }
    }
    delete old;
    return true;
  }

  return false;
}

}  // namespace qzcore
