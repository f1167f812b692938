#pragma once
// qzSocket: the voice path's TCP client on a non-blocking POSIX socket. Its event thread waits in
// poll on the socket and a wake-up descriptor and hands the connect, read and close notices to
// the derived class. Sends run on the caller's thread and never wait longer than kSendWaitMs of
// program-clock time; the consecutive send failures are counted per socket.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "platform/vcl/Sync.h"
#include "scp/qz/Thread.h"

namespace qzcore {

class qzSocket : public qz::Thread {
 public:
  static constexpr int kReceiveBuffer = 4096;
  static constexpr uint32_t kSendWaitMs = 3000;
  static constexpr int kFatalSendCount = 5;
  static constexpr uint32_t kCloseWaitMs = 750;

  qzSocket();   // throws qzExpWinSock "WSASocket()"
  ~qzSocket() override;

  // Starts connecting to the first IPv4 address of host; the outcome arrives on the event
  // thread. Throws qzExpWinSock "gethostbyname()" when the name does not resolve.
  void Connect(const std::string& host, uint16_t port);
  // Sends all bytes. Throws qzExpWinSock "WSASend()" on a failed send (one still blocked after
  // kSendWaitMs counts as failed), and the fatal qzException 0x20000007 on the fifth in a row.
  void SendData(const void* data, int length);
  // Stops the event thread and closes the socket, without reporting to the owner. Idempotent.
  void Close();

 protected:
  uint32_t Process() override;
  virtual void DataReceived(const uint8_t* data, int length) { (void)data; (void)length; }
  virtual void ConnectionClosed() {}
  virtual void ConnectionOpened() {}
  // Last on the event thread, however it ended; not while the socket is being destroyed.
  virtual void EventThreadEnded() {}
  int Fd() const { return fd_; }
  std::atomic<bool> destructing_{false};

 private:
  void Wake();
  void ReportClosed();
  int SendFailed(int code);

  int fd_ = -1;
  int wakeFd_ = -1;
  std::atomic<bool> closing_{false};
  std::atomic<bool> connected_{false};
  bool closeReported_ = false;          // event thread only
  std::atomic<int> sendFailures_{0};
  std::mutex sendMu_;
  std::mutex closeMu_;
  bool closed_ = false;
  bool started_ = false;
  vcl::TEvent threadEnded_{true, false};
  vcl::TEvent writable_{true, false};
};

}  // namespace qzcore
