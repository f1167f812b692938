#pragma once
// The manager connection: a TCP socket of its own, the LOGIN exchange, the reader thread that
// hands every line to the session, and serialised sends. Every wait reads the program clock.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "platform/vcl/Sync.h"
#include "scp/qz/Thread.h"

namespace qzcore {

class TelManner2;
class Pinger4;

class TMSocket3 : public qz::Thread {
 public:
  static constexpr size_t kReceiveBuffer = 4192;
  static constexpr uint32_t kConnectWaitMs = 10000;
  static constexpr uint32_t kLoginByteWaitMs = 15000;
  static constexpr uint32_t kSendWaitMs = 3000;
  static constexpr int kPeerClosed = 10057;
  static constexpr uint32_t kCloseWaitMs = 5000;

  TMSocket3(const char* host, uint16_t port, TelManner2* manager);
  ~TMSocket3() override;  // closes

  // Connects, sends LOGIN and reads its reply; on LOGIN OK starts the reader and the pinger.
  // 0, or an error number (1 for a reply that did not come in time).
  int Connect(int32_t userId, int32_t sessionId);
  // Sends one whole line. A send that would block waits up to 3000 ms for room each time; then
  // the rest of the line is dropped and logged. Lines of different threads never interleave.
  void SendMessage(const std::string& line);
  // True when the pinger's body has ended.
  bool StopPinger(uint32_t waitMs = 2000);
  // Closing flag and shutdown (once), then waits up to waitMs for the reader and the pinger to
  // end; when both did, closes the socket and answers true. Every wait is bounded: a thread held
  // in a host's callback is not waited out. On false that thread still runs on this socket and
  // its session: it keeps its descriptor, the owner frees neither until a later Close answers
  // true. The owner first cancels whatever could hold the reader (a call being built).
  bool Close(uint32_t waitMs = kCloseWaitMs);

  void SetLoggedIn() { loggedIn_.store(true); }
  bool LoggedIn() const { return loggedIn_.load(); }
  Pinger4* GetPinger() { return pinger_.get(); }
  // Sends now waiting for room (tests).
  int WaitingSends() const { return waitingSends_.load(); }

 protected:
  uint32_t Process() override;

 private:
  int Fail(int code);
  void HandLines(char* buffer, size_t& used, bool& discarding);

  std::string host_;
  uint16_t port_;
  TelManner2* manager_;
  int fd_ = -1;
  std::atomic<bool> closing_{false};
  std::atomic<bool> loggedIn_{false};
  std::atomic<bool> readerStarted_{false};
  std::atomic<int> waitingSends_{0};
  vcl::TEvent readerEnded_{true, false};
  std::mutex sendMu_;
  std::unique_ptr<Pinger4> pinger_;
};

}  // namespace qzcore
