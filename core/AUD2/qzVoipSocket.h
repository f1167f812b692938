#pragma once
// qzVoipSocket: the voice gateway's protocol over qzSocket. A "CONNECT" line and its one-line
// answer, then "ZORV" packets both ways: outgoing 20 ms frames grouped three to a packet,
// incoming packets cut back into VoicePackets for the call's jitter buffer.
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "core/AUD2/CallEnd.h"
#include "core/AUD2/VoicePacket.h"
#include "core/AUD2/qzByteRing.h"
#include "core/AUD2/qzCircBuffer.h"
#include "core/AUD2/qzSocket.h"

namespace qzcore {

// A command line to the gateway: the command, then ", " and each parameter, then "\n".
class qzGatewayMessage {
 public:
  explicit qzGatewayMessage(std::string command) : command_(std::move(command)) {}
  void AddParam(const std::string& text) { params_.push_back(text); }
  void AddParam(int64_t value) { params_.push_back(std::to_string(value)); }
  std::string Text() const;

 private:
  std::string command_;
  std::vector<std::string> params_;
};

// The gateway's words: runs of characters other than blank, tab, CR, LF and ",", double quotes
// around a word that holds them; a word not ended by a separator, quote or NUL is dropped.
std::vector<std::string> SplitGatewayWords(const std::string& text);

// The outgoing packet being filled: up to three frames of the connection type's frame size.
struct VoipSendRecord {
  static constexpr int kMaxFrames = 3;
  int connType = 1;
  int frameSize = 70;
  int pending = 0;
  uint8_t frames[kMaxFrames * VoicePacket::kMaxPayload] = {};
};

class qzVoipSocket : public qzSocket {
 public:
  static constexpr int kFrameSize = 70;
  static constexpr int kReceiveRing = 10240;
  static constexpr uint32_t kAnswerByteWaitMs = 15000;

  // end: the call's, through which the gateway's close is told once; none: always told.
  qzVoipSocket(const std::string& host, uint16_t port, qzJitterBuffer* jitter, CallEnd* end = nullptr);
  ~qzVoipSocket() override;

  void Connect(uint32_t userId, uint32_t sessionId);
  // Waits for the gateway's answer, at most kAnswerByteWaitMs of program-clock time since the
  // last byte came: 0 when accepted; 0x20000004 for "TIMEOUT" or no answer at all; 0x20000005
  // for any other refusal or an answer that never got its line feed.
  // The socket's event thread that ends without an answer (a failed connect) is a refusal at once.
  int32_t WaitAuthentication();
  bool IsAuthenticated();
  // Ends a wait for the answer at once as refused (the session closes during the set-up).
  void Cancel();

  // One captured frame: speech collects into the send record, silence sends it at once.
  // Throws the fatal qzException 0x20000007 on; other send failures are logged and dropped.
  void SendData(const VoicePacket& packet);
  // One send record as one wire packet.
  void SendData(VoipSendRecord& record);

 protected:
  void DataReceived(const uint8_t* data, int length) override;
  void ConnectionClosed() override;
  void ConnectionOpened() override;
  void EventThreadEnded() override;

 private:
  void Decide(const std::string& answer);
  void Decode();

  std::string host_;
  uint16_t port_;
  qzJitterBuffer* jitter_;
  CallEnd* end_;
  uint32_t userId_ = 0;
  uint32_t sessionId_ = 0;
  std::atomic<bool> premature_{false};

  std::mutex authMu_;
  std::condition_variable authCv_;
  bool authenticated_ = false;
  int32_t outcome_ = -1;         // -1 none yet, 0 accepted, else the refusal's code
  uint64_t lastByte_ = 0;        // program-clock tick of the answer's latest byte
  uint64_t arrivals_ = 0;        // blocks of the answer so far
  std::string answer_;           // answer bytes before its line feed (event thread)

  VoipSendRecord record_;        // the caller's thread (the sound card's)
  qzByteRing ring_{kReceiveRing};  // the event thread
};

}  // namespace qzcore
