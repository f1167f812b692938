#pragma once
// What the session starts but does not implement itself: the voice call that a MODE line
// starts and the file transfer that a FILE_DATA line starts. Each comes from a process-wide
// factory; without one the session logs and goes on without the call. The transfer's factory
// makes FileTransfer2 unless a test installs another.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/AUD2/CallCancel.h"
#include "core/AUD2/CallEnd.h"
#include "platform/vcl/Strings.h"

namespace qzcore {

class TelManner2;
struct TransferSlot;

// What a call is made with.
struct CallSetup {
  int sampleRate = 16000;
  int bitsPerSample = 16;
  int channels = 1;
  WideString dataFolder;
  int connType = 1;
  std::string ownNick;
  int32_t ownId = 0;
  std::string partnerName;
  int32_t partnerId = 0;
  std::string gatewayIp;
  int32_t gatewayPort = 0;
  int32_t callerId = 0;  // the own id again
  int32_t callSessionId = 0;
  // Cancelled when the session closes while the call is being built.
  std::shared_ptr<CallCancel> cancel;
  // The call's end, told once by the call or the session, whichever notices it first.
  std::shared_ptr<CallEnd> end;
};

// A running call. Destroying it ends it (and waits for its threads).
class RunningCall {
 public:
  virtual ~RunningCall() = default;
  virtual void SetEchoSuppression(bool on) = 0;
};

// A running transfer. Destroying it stops it first and waits for it (from the session's threads
// only, never from its own). StopByUser marks it as stopped by this side and ends its run without
// waiting; the session frees it once Ended. WaitStreamed lets the run finish its stream by itself:
// up to ms of program time, true once the stream went out whole or the run has ended; CutWait
// (from another thread) ends that wait at once. The host hears a sending run's end once: ClaimEnd
// answers true to the first who tells it (the session for an answer or the partner's stop; the
// run itself when its stream ended without an answer).
class RunningTransfer {
 public:
  virtual ~RunningTransfer() = default;
  virtual void StopByUser() = 0;
  virtual bool Ended() const = 0;
  virtual bool WaitStreamed(uint32_t ms) {
    (void)ms;
    return Ended();
  }
  virtual void CutWait() {}
  virtual bool ClaimEnd() { return true; }
};

using CallFactory = std::function<std::unique_ptr<RunningCall>(const CallSetup&)>;
// Called on the reader thread with a copy of the slot as FILE_DATA left it.
using TransferFactory = std::function<std::unique_ptr<RunningTransfer>(TelManner2& session, const TransferSlot& slot)>;

// nullptr restores the default: qzCallModule2.
void SetCallFactory(CallFactory factory);
// The default call: qzCallModule2 on the default sound devices; nullptr when it could not be made.
std::unique_ptr<RunningCall> MakeCallModule(const CallSetup& setup);
// nullptr restores the default: FileTransfer2.
void SetTransferFactory(TransferFactory factory);
CallFactory GetCallFactory();
TransferFactory GetTransferFactory();

}  // namespace qzcore
