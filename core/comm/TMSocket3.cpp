/*
 * Keeps one TCP connection to the manager. Connect resolves the host, connects without blocking
 * within a bounded wait, has the manager send LOGIN, and reads the one-line reply; once the
 * session counts as logged in, it creates the pinger and starts the reader thread. Process is that
 * reader: it polls, receives into a fixed buffer, and hands each complete line to the manager
 * through HandLines. SendMessage writes under sendMu_. Close sets closing_ and shuts the socket
 * down to stop the reader, waits for readerEnded_, and only then closes the descriptor under
 * sendMu_.
 */
#include "core/comm/TMSocket3.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/Callbacks.h"
#include "core/CoreLog.h"
#include "core/ClockPoll.h"
#include "core/comm/Pinger4.h"
#include "core/comm/TelManner2.h"
#include "platform/vcl/Clock.h"
#include "scp/qz/Exception.h"

namespace qzcore {

namespace {

// A pending error on the socket (SO_ERROR) is preferred; errno is converted only when there is
// none or the descriptor is invalid.
int LastSocketError(int fd) {
  int err = 0;
  socklen_t len = sizeof err;
  if (fd >= 0 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err) return qz::SocketErrorFromErrno(err);
  return qz::SocketErrorFromErrno(errno);
}

}  // namespace

TMSocket3::TMSocket3(const char* host, uint16_t port, TelManner2* manager)
    : host_(host ? host : ""), port_(port), manager_(manager) {}

// Close is retried with its default wait until it answers true, so the descriptor is never closed
// under a running reader; the pinger is freed last.
TMSocket3::~TMSocket3() {
  // The owner freed it after a Close that answered true; one that did not waits here.
  while (!Close()) CORE_LOG("TMSocket3::~TMSocket3() - still waiting for the reader..");
  if (!StopThread())
    CORE_LOG("TMSocket3::~TMSocket3() - thread did not end in %u ms, abandoned.", unsigned(kDefaultStopWait));
  pinger_.reset();
}

// Closes and forgets the descriptor and passes the code through, so a failed connect can end with
// return Fail(e).
int TMSocket3::Fail(int code) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  return code;
}

int TMSocket3::Connect(int32_t userId, int32_t sessionId) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  const std::string service = std::to_string(port_);
  const int eai = ::getaddrinfo(host_.c_str(), service.c_str(), &hints, &res);
  if (eai != 0 || !res) {
    CORE_LOG("TMSocket3::Connect() - gethostbyname() failed: %d", qz::SocketErrorFromLookup(eai, errno));
    if (res) ::freeaddrinfo(res);
    return 0;
  }
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd_ < 0) {
    ::freeaddrinfo(res);
    const int e = qz::SocketErrorFromErrno(errno);
    CORE_LOG("TMSocket3::Connect() - socket() failed: %d", e);
    return e;
  }
  int r = ::connect(fd_, res->ai_addr, res->ai_addrlen);
  ::freeaddrinfo(res);
  if (r != 0 && errno != EINPROGRESS) {
    const int e = qz::SocketErrorFromErrno(errno);
    CORE_LOG("TMSocket3::Connect() - connect() failed: %d", e);
    return Fail(e);
  }
  // The connect is still in progress: writability within kConnectWaitMs means it finished, and
  // SO_ERROR tells whether it succeeded.
  if (r != 0) {
    const int ready = ClockPoll(fd_, POLLOUT, kConnectWaitMs);
    if (ready <= 0) {
      CORE_LOG("TMSocket3::Connect() - connect() timed out.");
      return Fail(qz::wsa::kTimedOut);
    }
    int err = 0;
    socklen_t len = sizeof err;
    ::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &err, &len);
    if (err) {
      const int e = qz::SocketErrorFromErrno(err);
      CORE_LOG("TMSocket3::Connect() - connect() failed: %d", e);
      return Fail(e);
    }
  }

  manager_->SendCommand(TelManner2::kLogin, userId, sessionId, 0);

  // The reply a byte at a time, so that nothing behind its line feed is taken from the reader.
  std::string line;
  int result = 0;
  // At most 255 reply bytes are kept; a longer reply ends the loop with result still 0.
  while (line.size() < 255) {
    const int ready = ClockPoll(fd_, POLLIN, kLoginByteWaitMs);
    // No byte for kLoginByteWaitMs counts as no reply, giving result 1.
    if (ready == 0) {
      result = 1;
      break;
    }
    char c;
    const ssize_t n = ::recv(fd_, &c, 1, 0);
    if (n == 0) {
      result = kPeerClosed;
      break;
    }
    if (n < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
      result = qz::SocketErrorFromErrno(errno);
      break;
    }
    if (c == '\n') break;
    line += c;
  }
  if (!line.empty()) manager_->ProcessReply(line.c_str());

  // The flag is read after the reply was handed over; without it and without another error the
  // result becomes 1, and no reader or pinger starts.
  if (LoggedIn()) {
    pinger_ = std::make_unique<Pinger4>(manager_, 120, 30);
    // Set before Start, so Close waits on readerEnded_ only when a reader thread exists.
    readerStarted_.store(true);
    Start(false, 0);
  } else if (result == 0) {
    result = 1;
  }
  CORE_LOG("TMSocket3::Connect() - finishes: %d", result);
  return result;
}

// The lock keeps concurrent lines whole and keeps Close from closing the descriptor mid-send;
// without a descriptor the line is dropped silently.
void TMSocket3::SendMessage(const std::string& line) {
  std::lock_guard<std::mutex> g(sendMu_);
  if (fd_ < 0) return;
  size_t off = 0;
  while (off < line.size()) {
    const ssize_t n = ::send(fd_, line.data() + off, line.size() - off, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      off += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // Each full kernel buffer restarts a kSendWaitMs wait, counted in waitingSends_ while it
      // lasts; a timeout drops the rest of the line.
      const int ready = ClockPoll(fd_, POLLOUT, kSendWaitMs, &waitingSends_);
      if (ready == 0) {
        CORE_LOG("TMSocket3::SendMessage() - WSASend() timed out.");
        return;
      }
      if (ready > 0 && !(ready & (POLLERR | POLLHUP))) continue;
    }
    CORE_LOG("TMSocket3::SendMessage() - WSASend() error: %d", LastSocketError(fd_));
    return;
  }
}

// The pinger object itself stays until the reader, which resets its count, is gone.
bool TMSocket3::StopPinger(uint32_t waitMs) { return !pinger_ || pinger_->Stop(waitMs); }

bool TMSocket3::Close(uint32_t waitMs) {
  const bool pingerEnded = StopPinger(waitMs);
  // Shutting both ways wakes the reader's wait and fails a send waiting for room.
  if (!closing_.exchange(true) && fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
  if (fd_ < 0) return pingerEnded;
  // The reader's own waits are bounded and a call being built was cancelled before; only a
  // callback of the host can hold it longer, and that is not waited out.
  if (readerStarted_.load() && readerEnded_.WaitFor(waitMs) != vcl::wrSignaled) {
    CORE_LOG("TMSocket3::Close() - the reader has not ended in %u ms; it keeps its socket..", waitMs);
    return false;
  }
  if (!pingerEnded) CORE_LOG("TMSocket3::Close() - the pinger has not ended in %u ms..", waitMs);
  // Taking sendMu_ lets a send in progress finish before the descriptor is closed and set to -1.
  std::lock_guard<std::mutex> g(sendMu_);
  ::close(fd_);
  fd_ = -1;
  return pingerEnded;
}

// Handles each complete line in buffer[0, used), then moves the unfinished rest to the front. For
// "AB\nC" with used 4, the line feed at 2 becomes NUL, "AB" goes to the manager, and "C" moves
// down with used 1. Empty lines are skipped.
void TMSocket3::HandLines(char* buffer, size_t& used, bool& discarding) {
  size_t start = 0;
  for (;;) {
    void* nl = std::memchr(buffer + start, '\n', used - start);
    if (!nl) break;
    const size_t end = static_cast<size_t>(static_cast<char*>(nl) - buffer);
    buffer[end] = '\0';
    if (discarding) {
      discarding = false;  // the tail of an over-long line
    } else if (end > start) {
      manager_->ProcessReply(buffer + start);
    }
    start = end + 1;
  }
  std::memmove(buffer, buffer + start, used - start);
  used -= start;
  // A full buffer without a line feed is one over-long line. It is dropped, and discarding also
  // skips everything up to the next line feed; while discarding, bytes with no line feed are
  // thrown away at once.
  if (used == kReceiveBuffer) {
    CORE_LOG("TMSocket3::Process() - line longer than %d bytes, dropped.", static_cast<int>(kReceiveBuffer));
    discarding = true;
    used = 0;
  } else if (discarding) {
    used = 0;
  }
}

uint32_t TMSocket3::Process() {
  int errnum = 0;
  try {
    char buffer[kReceiveBuffer + 1];
    size_t used = 0;
    bool discarding = false;
    // Copied once; fd_ is closed only after readerEnded_ is set, so this copy stays valid for the
    // whole loop.
    const int fd = fd_;
    while (!closing_.load()) {
      const int ready = ClockPoll(fd, POLLIN, 500);
      if (closing_.load()) break;
      if (ready == 0) continue;
      if (ready < 0) {
        errnum = qz::SocketErrorFromErrno(errno);
        break;
      }
      const ssize_t n = ::recv(fd, buffer + used, kReceiveBuffer - used, 0);
      if (n == 0) {
        CORE_LOG("TMSocket3::Process() - FD_CLOSE received.");
        errnum = kPeerClosed;
        break;
      }
      if (n < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
        errnum = qz::SocketErrorFromErrno(errno);
        CORE_LOG("TMSocket3::Process() - recv() error: %d", errnum);
        break;
      }
      // Any received data counts as life on the connection, so the pinger's count is reset.
      if (Pinger4* p = pinger_.get()) p->Reset();
      used += static_cast<size_t>(n);
      HandLines(buffer, used, discarding);
    }
  } catch (...) {
  }
  // Decided before readerEnded_ is set. A stop asked for by Close raises nothing; an end of the
  // connection on its own raises the disconnect event with errnum, which is kPeerClosed when the
  // peer closed.
  const bool lost = !closing_.load();
  readerEnded_.SetEvent();
  if (lost) RaiseCallback(CB_TELMAN, "dsd", CB_TELMAN_DISCONNECTED, "Connection with TelMan lost", "errnum", errnum);
  return 0;
}

}  // namespace qzcore
