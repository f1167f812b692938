#pragma once
// The session with the communication manager: the connection and its threads, the call state
// machine with the running call, chat, and the table of file transfers. One lock guards the
// call state, the partner fields and the transfer table; it is never held while a callback runs,
// a line is sent or a thread is waited for.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/AncientClass.h"
#include "core/comm/SessionParts.h"
#include "core/comm/TMSocket3.h"
#include "platform/vcl/Strings.h"

namespace qzcore {

class TMSocket3;

struct TransferSlot {
  int32_t state = 0;       // 0 new or accepted, 1 resume agreed, 2 resume refused
  int32_t senderFlag = 0;  // 1 this side sends
  uint32_t fileId = 0;     // 0: free
  std::string fileName;
  WideString path;  // sender: the file; receiver: the target given to FILE_Accept
  int32_t fileSize = 0;
  int32_t senderId = 0;
  std::string senderName;
  int32_t receiverId = 0;
  std::string hash;  // 32 upper-case hex digits
  int32_t resumeSize = 0;
  std::string relayHost;
  uint16_t relayPort = 0;
  RunningTransfer* transfer = nullptr;  // owned
};

// Raises CB_TELMAN with the event id and its text.
void RaiseTelman(int id, const char* text);

class TelManner2 : public AncientClass {
 public:
  // Command numbers of SendCommand.
  enum Command {
    kLogin = 0,
    kPing,
    kCall,
    kCallStop,
    kResult,
    kChatMessage,
    kChatResponse,
    kFileReceive,
    kFileSend,
    kFileRerply,
    kFileDeny,
    kFileAccept,
    kFileResume,
    kFileStop,
    kFileStore,
  };
  // Call state bits.
  enum State : int32_t {
    kIdle = 1,
    kCalling = 2,
    kAcceptedByPartner = 4,
    kConnectingAsCaller = 8,
    kTalking = 16,
    kRinging = 32,
    kAnswered = 64,
    kConnectingAsCallee = 128,
  };
  static constexpr int kTransferSlots = 50;
  // How long a sending run that the receiver confirmed may take to finish its stream by itself.
  static constexpr uint32_t kDeliveredRunWaitMs = 1500;
  static constexpr size_t kLineBuffer = 4196;

  // Connects and logs in to the manager (CB_TELMAN 46 or 47 before it returns), then logs in to
  // the server-command library with the same user.
  TelManner2(const char* host, int port, int32_t userId, int32_t sessionId, const char* nick,
             const char* passwordMd5, const char16_t* dataFolder);
  // Frees the session; an owner that may have a thread of it held in a callback calls Close first
  // and frees it only after a Close that answered true (or the destructor waits for it).
  ~TelManner2() override;
  // Ends the session's manager connection: cancels a call being built, ends an unanswered outgoing
  // call (CALL_STOP), closes the socket; waits up to waitMs for the reader and the pinger. True
  // when both ended; may be called again.
  bool Close(uint32_t waitMs = TMSocket3::kCloseWaitMs);

  bool LoggedIn() const;
  int32_t OwnId() const { return ownId_; }
  int32_t GetState() const;
  TMSocket3* Socket() { return socket_.get(); }

  // The operations behind the exports.
  int cmdCall(int32_t partnerId, const char* partnerName, const char* callText);
  int ReplyCall(int32_t callerId, int accept);
  int SendChat(const char* localName, int32_t partnerId, int32_t groupId, const char* data, int type, int sum);
  int SetEchoSuppression(int on);
  uint32_t cmdFileSend(int32_t ownId, const char* ownText, int32_t partnerId, const char16_t* path);
  int cmdFileAccept(uint32_t fileId, const char16_t* targetPath);
  int cmdFileDeny(uint32_t fileId);
  int cmdFileStop(uint32_t fileId);
  int cmdFileStore(uint32_t fileId);

  // One line: the command word, ", " and a value for each signature letter, "\n". 0, or 1 when
  // the line does not fit the line buffer (then nothing is sent).
  int SendCommand(int command, ...);
  // One inbound line without its line feed.
  void ProcessReply(const char* line);
  // A file id from the system's random source: at least 2 and not in the table.
  uint32_t GetRandom();

  // A copy of a transfer slot, and the number of slots taken (tests and the transfer).
  std::optional<TransferSlot> Transfer(uint32_t fileId) const;
  int TransferCount() const;

  void callDestructor() override;

 private:
  friend class TelManner2StateProbe;  // tests: the state operations under the lock
  struct Effects;  // what ProcessReply does once the lock is released

  // The call state and the transfer table: every operation below is called with mu_ held (the
  // one session lock; none of them takes it).
  // Sets value's bits after clearing its group: bits 0-7 for a value below 256, 8-9 below 1024,
  // 10-12 below 8192.
  void SetState(int32_t value);
  void ClearState(int32_t bits);
  // True when any of bits is set.
  bool IsState(int32_t bits) const { return (state_ & bits) != 0; }
  void GetBackToIdle();
  // Takes the running call's end: true when it was not told yet (or no call ran), so the caller
  // tells it; false when the call or an earlier line told it already.
  bool ClaimCallEnd();
  void FinishCall(bool withEvent);
  void InitiateCall();
  TransferSlot* getTransfer(uint32_t fileId);
  TransferSlot* addTransfer();
  RunningTransfer* delTransfer(uint32_t fileId);
  // Frees the transfers stopped by FILE_Stop whose threads have ended.
  void ReapStopped();
  void ProcessTokens(int n, char** t);
  bool ProcessFileLine(int n, char** t);

  mutable std::mutex mu_;
  std::unique_ptr<RunningCall> call_;
  int32_t userId_;
  int32_t sessionId_;
  std::string host_;
  uint16_t port_;
  std::string nick_;
  std::string passwordMd5_;
  WideString dataFolder_;
  std::unique_ptr<TMSocket3> socket_;
  std::string ownNick_;
  int32_t ownId_;
  std::string partnerName_;
  std::string partnerText_;
  int32_t partnerId_ = 0;
  std::string gatewayIp_;
  int32_t gatewayPort_ = 0;
  int32_t callSessionId_ = 0;
  int32_t state_ = kIdle;
  TransferSlot transfers_[kTransferSlots];
  std::vector<RunningTransfer*> stopped_;  // owned: stopped by FILE_Stop, freed once ended
  bool closing_ = false;                    // the destruction began: no call is taken any more
  RunningTransfer* finishing_ = nullptr;     // a delivered run the reader lets finish; Close cuts it
  std::shared_ptr<CallCancel> pendingCall_;  // the call being built by InitiateCall, if any
  std::shared_ptr<CallEnd> callEnd_;         // the end of the call InitiateCall started, until claimed
};

}  // namespace qzcore
