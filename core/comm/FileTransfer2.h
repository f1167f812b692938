#pragma once
// One file transfer through the relay on one side, on a thread of its own: it connects to the
// relay and names itself, then either streams the file as one zlib stream (sender) or inflates
// the stream into the target file and checks the file's digest (receiver). A sending run whose
// stream the relay ends before the receiver's answer (the receiver went) tells the host the
// transfer stopped, since no answer will come.
//
// What the thread uses lives in a shared part that the thread keeps alive, so a thread that
// does not end within the stop wait is abandoned without anything being freed under it. Stopping
// sets the stop flag and shuts the socket down, which ends every wait of the thread.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "core/AncientClass.h"
#include "core/comm/SessionParts.h"
#include "platform/vcl/Strings.h"
#include "scp/qz/Thread.h"

namespace qzcore {

class TelManner2;

// The speed ring of the progress event: bytes moved in each of the last 12 intervals of about
// 500 ms; their sum / 6 is bytes per second once the ring is full.
class SpeedRing {
 public:
  static constexpr int kEntries = 12;
  void Clear();
  void Add(int64_t bytes) { current_ += bytes; }
  // Closes the current interval and answers currspeed.
  int32_t Next();

 private:
  int64_t ring_[kEntries] = {};
  int index_ = 0;
  int64_t current_ = 0;
};

class FileTransfer2 : public AncientClass, public qz::Thread, public RunningTransfer {
 public:
  static constexpr int kBlockSize = 131072;
  static constexpr int kLevel = 6;
  static constexpr int kSliceSize = 2048;
  static constexpr int kReceiveSize = 65536;
  static constexpr uint32_t kStopWaitMs = 1500;
  static constexpr uint32_t kAnswerByteWaitMs = 15000;
  static constexpr uint32_t kConnectWaitMs = 15000;
  static constexpr uint32_t kStepMs = 500;
  static constexpr uint32_t kStallMs = 60000;  // a send that cannot go on, or no data arriving
  static constexpr uint32_t kStalled = 258;    // the run's code after a stalled send
  // A whole stream the relay ended before the receiver's answer came: the time the answer has to
  // come (through the manager it is normally there first) before the run tells the host it stopped.
  static constexpr uint32_t kAnswerWaitMs = 3000;
  static constexpr int kPeerClosed = 10057;

  FileTransfer2(TelManner2* session, int senderFlag, int32_t senderId, int32_t receiverId, const WideString& path,
                int32_t fileSize, const std::string& hash, int32_t resumeSize, uint32_t fileId,
                const std::string& relayHost, uint16_t relayPort);
  // Stops the thread (stop flag, socket shut down, up to 1500 ms) and frees what it left.
  ~FileTransfer2() override;

  // Connects to the relay and names this side: 0 connected; 1 no answer within 15 s a byte;
  // 2 an answer other than OK or TIMEOUT; 3 the partner did not come; else the socket error.
  int Connect(const std::string& relayHost, uint16_t relayPort, int32_t ownId, uint32_t fileId);

  // Stop and delete.
  void callDestructor() override;
  // FILE_Stop on this side: no digest check and no FILE_RECEIVE after this; the run stops.
  void StopByUser() override;
  bool Ended() const override;
  bool WaitStreamed(uint32_t ms) override;
  void CutWait() override;
  bool ClaimEnd() override;

  // For tests and the log: the run's code once ended (qz::Thread::kStillActive before), the
  // waits in progress, and the stream bytes moved over the socket.
  uint32_t RunResult() const;
  int Waiting() const;
  int64_t StreamBytes() const;

 protected:
  uint32_t Process() override;

 private:
  struct Shared;
  static int ConnectOn(Shared& s, const std::string& relayHost, uint16_t relayPort, int32_t ownId, uint32_t fileId);
  static uint32_t ProcessSend(Shared& s);
  static uint32_t SendStream(Shared& s);
  static uint32_t AwaitAnswer(Shared& s);
  static uint32_t ProcessReceive(Shared& s);
  static void Progress(Shared& s);

  std::shared_ptr<Shared> shared_;
};

// Makes FileTransfer2 the transfer that FILE_DATA starts.
std::unique_ptr<RunningTransfer> MakeFileTransfer(TelManner2& session, const TransferSlot& slot);

}  // namespace qzcore
