/*
 * Runs one TCP connection: Connect resolves the host and starts a non-blocking connect, then
 * starts the event thread, whose Process loop polls the socket (for writing until connected, then
 * for reading) and the wake-up eventfd. Close sets closing_, wakes the loop and waits for
 * threadEnded_; sendMu_ keeps the descriptor from being closed under a running send, and closeMu_
 * orders Close against the thread's start in Connect. writable_ is raised on connect, at thread
 * end and on close, which releases a send waiting for it.
 */
#include "core/AUD2/qzSocket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/AUD2/qzException.h"
#include "core/ClockPoll.h"
#include "core/CoreLog.h"
#include "platform/vcl/Clock.h"
#include "scp/qz/Exception.h"

namespace qzcore {

namespace {
constexpr int kWouldBlock = 10035;
constexpr int kConnectionAborted = 10053;

int SocketError(int fd) {
  int err = 0;
  socklen_t len = sizeof err;
  // If getsockopt itself fails, its errno is reported instead of the pending error.
  if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
  return err;
}
}  // namespace

qzSocket::qzSocket() {
  CORE_LOG("qzSocket::qzSocket() - begins..");
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd_ < 0) throw qzExpWinSock("WSASocket()", qz::SocketErrorFromErrno(errno));
  wakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (wakeFd_ < 0) {
    const int e = qz::SocketErrorFromErrno(errno);
    ::close(fd_);
    throw qzExpWinSock("WSACreateEvent()", e);
  }
  CORE_LOG("qzSocket::qzSocket() - end..");
}

qzSocket::~qzSocket() {
  // Set before Close, so that Process skips EventThreadEnded and new sends return at once.
  destructing_.store(true);
  try {
    Close();
  } catch (...) {
    CORE_LOG("qzSocket::~qzSocket() - Exception..");
  }
  if (!StopThread())
    CORE_LOG("qzSocket::~qzSocket() - thread did not end in %u ms, abandoned.", unsigned(kDefaultStopWait));
}

void qzSocket::Connect(const std::string& host, uint16_t port) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  const int eai = ::getaddrinfo(host.c_str(), nullptr, &hints, &res);
  if (eai != 0 || !res) throw qzExpWinSock("gethostbyname()", qz::SocketErrorFromLookup(eai, errno));
  sockaddr_in addr = *reinterpret_cast<const sockaddr_in*>(res->ai_addr);
  ::freeaddrinfo(res);
  addr.sin_port = htons(port);
  if (::connect(fd_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 && errno != EINPROGRESS) {
    // Reported by the event thread, as a failed connect notice would be.
    CORE_LOG("qzSocket::Connect() - connect() failed: %d", qz::SocketErrorFromErrno(errno));
  }
  // The thread starts here rather than in the constructor, so the derived class is whole
  // before a notice can reach it.
  {
    std::lock_guard<std::mutex> g(closeMu_);
    // A Close that came first, or a second Connect, starts no thread; Close reads started_ under
    // the same lock to know whether to wait.
    if (closed_ || started_) return;
    started_ = true;
  }
  Start(false, 0);
}

void qzSocket::Wake() {
  const uint64_t one = 1;
  [[maybe_unused]] ssize_t n = ::write(wakeFd_, &one, sizeof one);
}

void qzSocket::ReportClosed() {
  if (closeReported_) return;
  closeReported_ = true;
  ConnectionClosed();
}

uint32_t qzSocket::Process() {
  bool connecting = true;
  try {
    uint8_t buffer[kReceiveBuffer];
    for (;;) {
      // The eventfd is never read, so once woken it stays readable; the closing_ check after poll
      // is what ends the loop.
      pollfd fds[2] = {{fd_, static_cast<short>(connecting ? POLLOUT : POLLIN), 0}, {wakeFd_, POLLIN, 0}};
      const int r = ::poll(fds, 2, -1);
      if (closing_.load() || destructing_.load()) break;
      if (r < 0) {
        if (errno == EINTR) continue;
        throw qzExpWinSock("WSAWaitForMultipleEvents()", qz::SocketErrorFromErrno(errno));
      }
      if (connecting) {
        if (!fds[0].revents) continue;
        const int err = SocketError(fd_);
        if (err) throw qzExpWinSock("WSAEnumNetworkEvents(FD_CONNECT)", qz::SocketErrorFromErrno(err));
        connecting = false;
        connected_.store(true);
        writable_.SetEvent();
        CORE_LOG("qzSocket::Process() - write..");
        ConnectionOpened();
        CORE_LOG("qzSocket::Process() - connect..");
        continue;
      }
      if (!fds[0].revents) continue;
      const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      if (n > 0) {
        DataReceived(buffer, static_cast<int>(n));
        continue;
      }
      if (n == 0) {
        ::shutdown(fd_, SHUT_RDWR);
        ReportClosed();
        CORE_LOG("qzSocket::Process() - closed..");
        break;
      }
      if (errno == EAGAIN || errno == EINTR) continue;
      throw qzExpWinSock("WSARecv()", qz::SocketErrorFromErrno(errno));
    }
  } catch (const qzException& e) {
    CORE_LOG("qzSocket::Process() - Exception(%d) - %s", e.Code(), e.Message().c_str());
    // Only an error mapped to kConnectionAborted is reported as a close; any other failure ends
    // the thread with just the EventThreadEnded notice, unless destructing.
    if (e.Code() == kConnectionAborted && !closeReported_) {
      ::shutdown(fd_, SHUT_RDWR);
      ReportClosed();
    }
  }
  connected_.store(false);
  writable_.SetEvent();  // a waiting send finds the socket gone rather than waiting on
  if (!destructing_.load()) EventThreadEnded();
  // Raised last, after every notice, so Close may free the descriptors once it sees the event.
  threadEnded_.SetEvent();
  CORE_LOG("qzSocket::Process() - end..");
  return 0;
}

int qzSocket::SendFailed(int code) {
  const int count = ++sendFailures_;
  // Each failure bumps the counter and only a complete send clears it, so the fifth failure in a
  // row throws the fatal error; every path throws, so the int result is never returned.
  if (count == kFatalSendCount) throw qzExpFatalSend();
  throw qzExpWinSock("WSASend()", code);
}

void qzSocket::SendData(const void* data, int length) {
  if (destructing_.load()) {
    CORE_LOG("qzSocket::SendData() - Premature end..");
    return;
  }
  std::lock_guard<std::mutex> g(sendMu_);
  if (fd_ < 0) SendFailed(kConnectionAborted);
  const uint64_t start = vcl::GetClock().TickMs();
  // The time left of one kSendWaitMs budget, counted from before the writable wait: 1200 ms spent
  // leaves 1800, and 3000 or more leaves 0.
  auto left = [&]() -> uint32_t {
    const uint64_t spent = vcl::GetClock().TickMs() - start;
    return spent >= kSendWaitMs ? 0 : static_cast<uint32_t>(kSendWaitMs - spent);
  };
  if (writable_.WaitFor(kSendWaitMs) != vcl::wrSignaled || !connected_.load()) SendFailed(kWouldBlock);
  const uint8_t* p = static_cast<const uint8_t*>(data);
  int rest = length;
  while (rest > 0) {
    const ssize_t n = ::send(fd_, p, static_cast<size_t>(rest), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      p += n;
      rest -= static_cast<int>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) SendFailed(qz::SocketErrorFromErrno(errno));
    const uint32_t wait = left();
    // A full kernel buffer waits for room within the remaining budget; a closing socket or a spent
    // budget counts as a failed send.
    if (wait == 0 || ClockPoll(fd_, POLLOUT, wait) <= 0 || closing_.load()) SendFailed(kWouldBlock);
  }
  sendFailures_.store(0);
}

void qzSocket::Close() {
  bool started;
  {
    std::lock_guard<std::mutex> g(closeMu_);
    if (closed_) return;
    closed_ = true;
    started = started_;
  }
  closing_.store(true);
  ::shutdown(fd_, SHUT_WR);
  Wake();
  // Without a started thread nothing is waited for; otherwise up to kCloseWaitMs, then one more
  // wake and a 500 ms grace before a last check.
  bool ended = !started || threadEnded_.WaitFor(kCloseWaitMs) == vcl::wrSignaled;
  if (!ended) {
    Wake();
    ::Sleep(500);
    ended = threadEnded_.WaitFor(0) == vcl::wrSignaled;
  }
  // A thread that has not ended keeps its descriptors, so that it never polls a reused number.
  if (ended) {
    // Taking sendMu_ waits out a send in progress; any later send then finds fd_ at -1 and fails
    // at once.
    std::lock_guard<std::mutex> g(sendMu_);
    ::close(fd_);
    ::close(wakeFd_);
    fd_ = -1;
  }
  writable_.SetEvent();
}

}  // namespace qzcore
