#pragma once
// qz::Socket: a TCP client socket whose notifications (connected, readable, writable, closed)
// are handled by its own event thread, the qz::Thread it derives from.
//
// The socket is non-blocking; the event thread waits in poll() on it and on a wake-up
// descriptor, so that Connect, a waiting send, Close and the destructor can wake it at once.
// What the event thread uses lives in a shared core that it keeps alive, so a socket whose
// event thread is abandoned (stuck in a notification past the stop wait) is never freed under it.
//
// Failures are qz::ExpWinSock with the library's WinSock error numbers. Errors of the event
// thread are stored and raised by the next SendData that waits for the socket.
#include <sys/socket.h>

#include <cstdint>
#include <memory>
#include <string>

#include "scp/qz/Exception.h"
#include "scp/qz/Thread.h"

namespace qz {

namespace detail {
struct SocketCore;
}

struct SocketOptions {
  bool log = true;  // progress and errors go to the library log
};

class Socket : public Thread {
 public:
  static constexpr size_t kReceiveBufferSize = 65536;
  // SendData waits this long for the socket to take data, at most kWriteWaits times in a row.
  static constexpr uint32_t kWriteWaitMs = 1000;
  static constexpr int kWriteWaits = 31;
  // Close waits this long for the event thread to end, then wakes it and waits kCloseGraceMs more.
  static constexpr uint32_t kCloseWaitMs = 1000;
  static constexpr uint32_t kCloseGraceMs = 500;

  // Creates the socket and its event thread; raises ExpWinSock.
  Socket();
  explicit Socket(SocketOptions options);
  ~Socket() override;

  // Resolves the host (first IPv4 address) and starts a non-blocking connection; the outcome
  // arrives on the event thread. Raises ExpWinSock ("gethostbyname()") on a failed lookup.
  void Connect(const std::string& host, uint16_t port);
  // Waits for the socket to take data and sends every byte, continuing partial sends. Returns at
  // once, sending nothing, when the socket is closing or being destroyed. Raises the stored error
  // of the event thread, or ExpWinSock ("WSASend()") when a send fails or stalls for good.
  void SendData(const void* data, int32_t length);
  void SendData(const std::string& text);
  // Stops the event thread, drains what is left to read (DataReceived, the last time with length
  // 0 when the peer has closed), closes the socket and calls ConnectionClosed. Runs once.
  void Close();
  // A copy of the stored error; the stored one is reset.
  ExpWinSock TakeError();
  int SetSockOpt(int level, int option, const void* value, socklen_t length);

  // Consecutive failed sends over all sockets of the process; a successful send resets it.
  static uint32_t SendFailureCount();

 protected:
  // The event thread.
  uint32_t Process() override;
  // Notifications, on the event thread (DataReceived and ConnectionClosed also on the owner's
  // thread while Close drains). Never two at the same time.
  virtual void DataReceived(const char* data, int32_t length);
  virtual void ConnectionClosed();
  virtual void ConnectionOpened();

  // The destructor's work: marks the socket as destructing, closes it and stops the event thread.
  // A derived class whose notifications use its own members calls it first in its destructor.
  void Shutdown();
  // True once the connection broke (reset, aborted, a failed read, or a notification that threw)
  // instead of ending by the peer's close: what was received may be cut anywhere. Set before
  // ConnectionClosed runs.
  bool ReceiveFailed() const;

 private:
  static void RunEvents(Socket* owner, detail::SocketCore& core);
  static void CloseImpl(Socket* owner, detail::SocketCore& core);
  static void EndAfterFailure(Socket* owner, detail::SocketCore& core);
  [[noreturn]] static void Raise(detail::SocketCore& core, const ExpWinSock& e);

  std::shared_ptr<detail::SocketCore> core_;
  std::string host_;
  uint16_t port_ = 0;
  bool shutDown_ = false;
};

}  // namespace qz
