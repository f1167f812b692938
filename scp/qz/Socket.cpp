/*
 * Runs a non-blocking IPv4 TCP client whose events are handled on a worker thread. The constructor
 * starts that thread suspended and Connect resumes it; it then polls the socket and an eventfd
 * that other threads write to wake it, and calls the owner's notifications. All state lives in a
 * shared SocketCore that the thread holds its own reference to. SendData waits on the core's
 * condition variable for the connection and for send room, both signalled by the event thread, and
 * rethrows errors stored there. Close stops the loop, drains unread data and closes the descriptor
 * once.
 */
#include "scp/qz/Socket.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>
#include <shared_mutex>
#include <thread>
#include <vector>

#include "platform/vcl/Clock.h"
#include "scp/qz/SCPLog.h"
#include "scp/qz/StringUtils.h"

namespace qz {

namespace detail {

// The state shared by the owner, its senders and the event thread. mu and cv carry the handshake
// in the fields from state to storedError between senders and the event thread.
struct SocketCore {
  enum class State { Idle, Connecting, Connected };

  int fd = -1;
  // An eventfd that is the first poll entry. Any thread that writes it ends the event thread's
  // unlimited poll.
  int wakeFd = -1;
  // Guards fd against being closed while a send uses it.
  std::shared_mutex fdMu;

  std::mutex mu;
  std::condition_variable cv;
  State state = State::Idle;
  int connectErrno = 0;    // an immediate connect() failure, reported as the connect notification
  bool writable = false;   // set when the connection is made
  bool wantWrite = false;  // a send waits for room
  bool canWrite = false;   // room came after wantWrite
  bool threadRunning = false;
  std::thread::id eventThread;
  ExpWinSock storedError;

  // destructing and closing are also read without mu: by the loop after poll and by SendData
  // before it waits.
  std::atomic<bool> destructing{false};
  std::atomic<bool> closing{false};
  // Once set, no notification reaches the owner, whose object may be gone.
  std::atomic<bool> abandoned{false};
  // Set when received data may have stopped anywhere: on a reset, an abort, a read error or a
  // failed notification. ReceiveFailed reports it.
  std::atomic<bool> receiveFailed{false};
  bool log = true;  // set once by the constructor

  // The one receive buffer, used by the event thread and by CloseImpl's drain. The drain runs only
  // when that thread has ended or is the caller.
  std::vector<char> buffer = std::vector<char>(Socket::kReceiveBufferSize);

  ~SocketCore() {
    if (fd >= 0) ::close(fd);
    if (wakeFd >= 0) ::close(wakeFd);
  }

  void Wake() {
    // The write result is ignored: any non-zero counter already makes the wake entry readable.
    uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(wakeFd, &one, sizeof one);
  }

  // The error is stored and broadcast under mu, so a SendData waiting on cv sees it and rethrows
  // it on its own thread.
  void Store(const ExpWinSock& e) {
    std::lock_guard<std::mutex> g(mu);
    storedError = e;
    cv.notify_all();
  }
};

}  // namespace detail

using detail::SocketCore;

namespace {

// Counts consecutive hard send failures across every socket; any successful send resets it.
std::atomic<uint32_t> g_sendFailures{0};

// A socket built without log lines writes into a log that is never opened.
SCPLog& Log(const SocketCore& core) {
  static SCPLog* silent = new SCPLog;  // never destroyed: late event threads may still write
  return core.log ? SCPLog::Get() : *silent;
}

void LogLine(const SocketCore& core, const char* text) { Log(core).BeginLine().Write(text).EndLine(); }

// Errors that end the connection as the peer's close does.
bool IsCloseError(int err) { return err == ECONNRESET || err == ECONNABORTED || err == EPIPE || err == ETIMEDOUT; }

}  // namespace

// Stores the error for waiting senders and also throws it on the current thread.
void Socket::Raise(SocketCore& core, const ExpWinSock& e) {
  core.Store(e);
  throw e;
}

Socket::Socket() : Socket(SocketOptions{}) {}

// If either descriptor fails, the constructor throws before the thread is started. The core's
// destructor then closes whichever descriptor was made.
Socket::Socket(SocketOptions options) : core_(std::make_shared<SocketCore>()) {
  auto& core = *core_;
  core.log = options.log;
  LogLine(core, "Socket::qzSocket() - begin..");
  core_->fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
  if (core_->fd < 0) Raise(*core_, ExpWinSock("WSASocket()", SocketErrorFromErrno(errno)));
  core_->wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (core_->wakeFd < 0) Raise(*core_, ExpWinSock("WSACreateEvent()", SocketErrorFromErrno(errno)));
  // The thread waits, suspended, until Connect: no notification can reach an object that is
  // still being constructed.
  Start(true, 0);
  LogLine(core, "Socket::qzSocket() - end..");
}

Socket::~Socket() { Shutdown(); }

void Socket::Shutdown() {
  auto& core = *core_;
  // Runs once: later calls, including the destructor after an explicit Shutdown, return here.
  if (shutDown_) return;
  shutDown_ = true;
  LogLine(core, "Socket::~qzSocket() - begin..");
  // destructing makes the event loop return at its next check, and the wake makes that check
  // happen now.
  core_->destructing = true;
  core_->Wake();
  try {
    Close();
  } catch (...) {
    LogLine(core, "Socket::~qzSocket() - exception..");
  }
  LogLine(core, "Socket::~qzSocket() - end..");
  // A thread that cannot be stopped keeps running on its own core reference; abandoned keeps it
  // from calling into this object.
  if (!StopThread()) core_->abandoned = true;
}

uint32_t Socket::SendFailureCount() { return g_sendFailures.load(); }

void Socket::DataReceived(const char*, int32_t) {}
void Socket::ConnectionClosed() {}
void Socket::ConnectionOpened() {}

void Socket::Connect(const std::string& host, uint16_t port) {
  auto& core = *core_;
  LogLine(core, "Socket::Connect() - begin..");
  host_ = host;
  port_ = port;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  // Only IPv4 addresses are asked for, matching the AF_INET socket. errno is saved before
  // freeaddrinfo can change it, and a success with no result is reported as kNoData.
  int rc = ::getaddrinfo(host.c_str(), nullptr, &hints, &res);
  if (rc != 0 || !res) {
    int err = errno;
    if (res) ::freeaddrinfo(res);
    Raise(*core_, ExpWinSock("gethostbyname()", rc ? SocketErrorFromLookup(rc, err) : wsa::kNoData));
  }
  sockaddr_in addr{};
  // The first result is used. The port is set after the copy because the lookup named no service.
  std::memcpy(&addr, res->ai_addr, sizeof addr);
  ::freeaddrinfo(res);
  addr.sin_port = htons(port);

  bool start = false;
  {
    std::lock_guard<std::mutex> g(core.mu);
    // Only the first Connect on a socket that is not closing takes effect; later calls just wake
    // the thread.
    if (core.state == SocketCore::State::Idle && !core.closing) {
      int r = ::connect(core.fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
      int err = r == 0 ? 0 : errno;
      // A non-blocking connect normally returns EINPROGRESS, which is no error. Any other failure
      // is kept in connectErrno and reported by the event thread as the connect event rather than
      // thrown here.
      core.connectErrno = (err == 0 || err == EINPROGRESS) ? 0 : err;
      core.state = SocketCore::State::Connecting;
      // start is true only when the handle converts to true. threadRunning is set before Resume,
      // so a SendData right after Connect waits instead of giving up at once.
      start = static_cast<bool>(GetHandle());
      core.threadRunning = start;
    }
  }
  if (start) GetHandle().Resume();
  core.Wake();
  LogLine(core, "Socket::Connect() - end..");
}

uint32_t Socket::Process() {
  auto keep = core_;  // the loop's state outlives the object if the thread is abandoned
  auto& core = *keep;
  Log(core).BeginLine().Write("Socket::Process() - begin..").EndLine();
  Log(core).BeginLine().Write("Socket::Process() - Start address: ").LogPointer(GetThreadStartAddress(GetHandle())).EndLine();
  {
    std::lock_guard<std::mutex> g(core.mu);
    // eventThread lets CloseImpl see that it is called from this thread and must not wait for it.
    core.eventThread = std::this_thread::get_id();
  }
  try {
    RunEvents(this, core);
  } catch (const ExpWinSock& e) {
    Log(core).BeginLine().Write("Socket::Process() - custom exception(").Write(e.Code()).Write("): ").Write(e.Message()).EndLine();
    // Of the socket errors, only the connection-aborted code closes the connection here; the
    // others end the thread without closing.
    if (e.Code() == wsa::kConnAborted) EndAfterFailure(this, core);
  } catch (const std::exception& e) {
    // A notification failed: the connection is of no use any more, but its owner must still
    // hear the close and no send may wait for a thread that is gone.
    Log(core).BeginLine().Write("Socket::Process() - exception: ").Write(e.what()).EndLine();
    EndAfterFailure(this, core);
  } catch (...) {
    LogLine(core, "Socket::Process() - unknown exception..");
    EndAfterFailure(this, core);
  }
  {
    // Clearing threadRunning under mu and broadcasting ends the waits in SendData and CloseImpl.
    std::lock_guard<std::mutex> g(core.mu);
    core.threadRunning = false;
    core.cv.notify_all();
  }
  Log(core).BeginLine().Write("Socket::Process() - end..").EndLine();
  return 0;
}

void Socket::EndAfterFailure(Socket* owner, SocketCore& core) {
  // receiveFailed is set first, so any data drained by the close is already marked as possibly
  // incomplete.
  core.receiveFailed = true;
  try {
    CloseImpl(owner, core);
  } catch (const std::exception& e) {
    Log(core).BeginLine().Write("Socket::Process() - exception while closing: ").Write(e.what()).EndLine();
  } catch (...) {
    LogLine(core, "Socket::Process() - unknown exception while closing..");
  }
}

bool Socket::ReceiveFailed() const { return core_->receiveFailed; }

void Socket::RunEvents(Socket* owner, SocketCore& core) {
  for (;;) {
    // The watch set is rebuilt each turn: only the wake descriptor while Idle, POLLOUT while
    // connecting, and while connected POLLIN plus POLLOUT only when a send waits for room.
    short want = 0;
    {
      std::lock_guard<std::mutex> g(core.mu);
      if (core.destructing) {
        LogLine(core, "Socket::Process() - destructing..");
        return;
      }
      if (core.closing) return;
      if (core.state == SocketCore::State::Connecting)
        want = POLLOUT;
      else if (core.state == SocketCore::State::Connected)
        want = static_cast<short>(POLLIN | (core.wantWrite ? POLLOUT : 0));
    }
    pollfd fds[2] = {{core.wakeFd, POLLIN, 0}, {core.fd, want, 0}};
    // poll waits without a limit, so only socket events or a Wake end it. When want is 0, only the
    // wake entry is passed.
    int r = ::poll(fds, want ? 2 : 1, -1);
    if (r < 0) {
      if (errno == EINTR) continue;
      Raise(core, ExpWinSock("WSAWaitForMultipleEvents()", SocketErrorFromErrno(errno)));
    }
    if (fds[0].revents) {
      uint64_t v;
      // One read resets the counter to zero, however many wakes came.
      [[maybe_unused]] ssize_t n = ::read(core.wakeFd, &v, sizeof v);
    }
    if (core.destructing) {
      LogLine(core, "Socket::Process() - destructing..");
      return;
    }
    if (core.closing) return;
    // A wake alone brings the loop back to rebuild its watch set, for example after SendData set
    // wantWrite.
    short got = want ? fds[1].revents : 0;
    if (!got) continue;

    SocketCore::State state;
    {
      std::lock_guard<std::mutex> g(core.mu);
      state = core.state;
    }
    if (state == SocketCore::State::Connecting) {
      // An immediate connect failure wins; otherwise SO_ERROR holds the outcome of the
      // non-blocking connect.
      int err = core.connectErrno;
      if (!err) {
        socklen_t len = sizeof err;
        if (::getsockopt(core.fd, SOL_SOCKET, SO_ERROR, &err, &len) < 0) err = errno;
      }
      LogLine(core, "Socket::Process() - FD_CONNECT");
      if (err) Raise(core, ExpWinSock("WSAEnumNetworkEvents(FD_CONNECT)", SocketErrorFromErrno(err)));
      {
        std::lock_guard<std::mutex> g(core.mu);
        core.state = SocketCore::State::Connected;
      }
      // ConnectionOpened runs before writable is set, so the owner's setup is done before any
      // waiting SendData goes on.
      if (!core.abandoned) owner->ConnectionOpened();
      LogLine(core, "Socket::Process() - FD_WRITE");
      std::lock_guard<std::mutex> g(core.mu);
      core.writable = true;
      core.cv.notify_all();
      continue;
    }

    if (got & (POLLIN | POLLHUP | POLLERR)) {
      // One recv per turn: data still waiting keeps POLLIN set and is read on the next turn.
      ssize_t n = ::recv(core.fd, core.buffer.data(), core.buffer.size(), MSG_DONTWAIT);
      int err = n < 0 ? errno : 0;
      if (n > 0) {
        Log(core).BeginLine().Write("Socket::Process() - FD_READ: ").Write(static_cast<unsigned long>(n)).EndLine();
        if (!core.abandoned) owner->DataReceived(core.buffer.data(), static_cast<int32_t>(n));
      } else if (n == 0 || IsCloseError(err) || ((err == EAGAIN || err == EWOULDBLOCK) && (got & (POLLHUP | POLLERR)))) {
        LogLine(core, "Socket::Process() - FD_CLOSE");
        if (IsCloseError(err)) core.receiveFailed = true;  // reset or aborted: the data may stop anywhere
        // Closed from the event thread itself, CloseImpl does not wait for it; it drains and
        // closes here. After a reset or abort the error is then raised so Process logs it.
        CloseImpl(owner, core);
        if (IsCloseError(err)) Raise(core, ExpWinSock("WSAEnumNetworkEvents(FD_CLOSE)", SocketErrorFromErrno(err)));
        return;
      } else if (err != EAGAIN && err != EWOULDBLOCK && err != EINTR) {
        core.receiveFailed = true;
        Raise(core, ExpWinSock("WSARecv()", SocketErrorFromErrno(err)));
      }
    }
    if (got & POLLOUT) {
      LogLine(core, "Socket::Process() - FD_WRITE");
      std::lock_guard<std::mutex> g(core.mu);
      // Clearing wantWrite drops POLLOUT from the next watch set. A writable socket would
      // otherwise make poll return at once on every turn.
      core.wantWrite = false;
      core.canWrite = true;
      core.cv.notify_all();
    }
  }
}

void Socket::SendData(const std::string& text) { SendData(text.data(), static_cast<int32_t>(text.size())); }

void Socket::SendData(const void* data, int32_t length) {
  auto& core = *core_;
  auto& clock = vcl::GetClock();
  LogLine(core, "Socket::SendData() - begin..");
  // Once Close or Shutdown has begun, sends are dropped without an error.
  if (core.destructing) {
    LogLine(core, "Socket::SendData() - destructing already..");
    return;
  }
  if (core.closing) {
    LogLine(core, "Socket::SendData() - closing already..");
    return;
  }
  // Takes and clears the stored error so it is thrown only once, and releases mu before logging
  // and throwing.
  auto throwStored = [&](std::unique_lock<std::mutex>& l) {
    ExpWinSock e = core.storedError;
    core.storedError.Reset();
    l.unlock();
    Log(core).LogPrintf("Socket::SendData() - Throwing exception.").EndLine();
    throw e;
  };
  auto giveUp = [&](int32_t code) {
    LogLine(core, "Socket::SendData() - Can't write to socket, premature end..");
    Raise(core, ExpWinSock("WSASend()", code));
  };

  // Wait for the connection to be made.
  {
    std::unique_lock<std::mutex> l(core.mu);
    // Each wait that times out counts. After kWriteWaits of them, or once the event thread has
    // ended without connecting, the send fails with kNotConnected. An error stored by the event
    // thread, such as a failed connect, is rethrown instead.
    for (int waits = 0; !core.writable;) {
      bool woke = clock.WaitFor(core.cv, l, kWriteWaitMs, [&] {
        return core.writable || core.storedError.Code() != 0 || !core.threadRunning || core.closing;
      });
      if (core.writable) break;
      if (core.storedError.Code() != 0) throwStored(l);
      if (core.closing) {
        l.unlock();
        LogLine(core, "Socket::SendData() - closing already..");
        return;
      }
      if (!woke) ++waits;
      if (waits >= kWriteWaits || !core.threadRunning) {
        l.unlock();
        giveUp(wsa::kNotConnected);
      }
    }
  }

  Log(core).BeginLine().Write("Socket::SendData() - Sending ").Write(static_cast<unsigned>(length > 0 ? length : 0)).Write(" bytes of data.").EndLine();
  const char* p = static_cast<const char*>(data);
  // A zero or negative length sends nothing.
  size_t left = length > 0 ? static_cast<size_t>(length) : 0;
  int stalls = 0;
  while (left > 0) {
    ssize_t n;
    int err = 0;
    {
      // The shared lock keeps CloseImpl from closing fd during the send. A closed fd acts as a
      // broken pipe.
      std::shared_lock<std::shared_mutex> g(core.fdMu);
      if (core.fd < 0) {
        n = -1;
        err = EPIPE;
      } else {
        // MSG_NOSIGNAL turns a write to a closed peer into EPIPE instead of a signal.
        n = ::send(core.fd, p, left, MSG_NOSIGNAL | MSG_DONTWAIT);
        err = n < 0 ? errno : 0;
      }
    }
    if (n > 0) {
      Log(core).BeginLine().Write("Socket::SendData() - WSASend() successful, sent ").Write(static_cast<unsigned long>(n)).Write(" bytes of data.").EndLine();
      g_sendFailures = 0;
      p += n;
      left -= static_cast<size_t>(n);
      stalls = 0;
      continue;
    }
    // A zero-byte send is treated as no room.
    if (n == 0) err = EAGAIN;
    if (err == EINTR) continue;
    int32_t code = SocketErrorFromErrno(err);
    Log(core).BeginLine().Write("Socket::SendData() - WSASend() returned error: ").Write(code).EndLine();
    if (err == EAGAIN || err == EWOULDBLOCK) {
      // No room: have the event thread watch for it, then try again.
      std::unique_lock<std::mutex> l(core.mu);
      // wantWrite asks the event thread to add POLLOUT, and the wake makes it rebuild its watch
      // set now rather than at its next event.
      core.canWrite = false;
      core.wantWrite = true;
      core.Wake();
      bool woke = clock.WaitFor(core.cv, l, kWriteWaitMs, [&] {
        return core.canWrite || core.storedError.Code() != 0 || !core.threadRunning || core.closing;
      });
      if (core.storedError.Code() != 0) throwStored(l);
      // dead means no room came and nothing can signal it any more, so the send gives up at once
      // instead of waiting out kWriteWaits stalls.
      bool dead = !core.canWrite && (!core.threadRunning || core.closing);
      l.unlock();
      if (!woke) ++stalls;
      if (stalls >= kWriteWaits || dead) giveUp(wsa::kWouldBlock);
      continue;
    }
    // Any other error is a hard failure; the fifth in a row across all sockets gets its own log
    // line.
    uint32_t fails = ++g_sendFailures;
    if (fails == 5) LogLine(core, "Socket::SendData() - fail == 5 :(");
    LogLine(core, "Socket::SendData() - WSASend() fail, throwing exception");
    Raise(core, ExpWinSock("WSASend()", code));
  }
  LogLine(core, "Socket::SendData() - end..");
}

void Socket::Close() { CloseImpl(this, *core_); }

void Socket::CloseImpl(Socket* owner, SocketCore& core) {
  LogLine(core, "Socket::Close() - begin..");
  // exchange lets only the first caller close; every later or concurrent caller returns at once.
  if (core.closing.exchange(true)) {
    LogLine(core, "Socket::Close() - closing already, end..");
    return;
  }
  auto& clock = vcl::GetClock();
  bool alone = true;  // no event thread reads the socket any more
  {
    std::unique_lock<std::mutex> l(core.mu);
    // No other thread may touch fd while the event thread runs. The caller wakes it and waits for
    // it to see closing and end, then once more for the grace time. The event thread itself skips
    // this wait.
    if (core.threadRunning && core.eventThread != std::this_thread::get_id()) {
      core.Wake();
      alone = clock.WaitFor(core.cv, l, kCloseWaitMs, [&] { return !core.threadRunning; });
      if (!alone) {
        core.Wake();
        alone = clock.WaitFor(core.cv, l, kCloseGraceMs, [&] { return !core.threadRunning; });
      }
    }
    core.cv.notify_all();  // a waiting send sees the closing flag
  }
  if (!alone) {
    // The event thread is stuck in a notification: end the connection but leave the descriptor
    // and the notifications to it.
    ::shutdown(core.fd, SHUT_RDWR);
    LogLine(core, "Socket::Close() - event thread did not end, socket left to it..");
    LogLine(core, "Socket::Close() - end..");
    return;
  }
  ::shutdown(core.fd, SHUT_WR);
  for (;;) {
    // After shutting down our side for writing, whatever is still waiting is read without blocking
    // and delivered. The end of stream arrives as a DataReceived call with length 0 before the
    // loop stops.
    ssize_t n = ::recv(core.fd, core.buffer.data(), core.buffer.size(), MSG_DONTWAIT);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Nothing more waiting is no failure; a broken connection is.
      if (errno != EAGAIN && errno != EWOULDBLOCK) core.receiveFailed = true;
      LogLine(core, "Socket::Close() - FD_READ failed.");
      break;
    }
    Log(core).BeginLine().Write("Socket::Close() - FD_READ: ").Write(static_cast<unsigned long>(n)).EndLine();
    if (!core.abandoned) owner->DataReceived(core.buffer.data(), static_cast<int32_t>(n));
    if (n == 0) break;
  }
  int rc;
  {
    // The exclusive lock waits for any send holding the shared lock. Setting fd to -1 then makes
    // later sends and SetSockOpt fail.
    std::unique_lock<std::shared_mutex> g(core.fdMu);
    rc = ::close(core.fd);
    core.fd = -1;
  }
  // ConnectionClosed is reported only when close succeeded, and never to an abandoned owner.
  if (rc == 0) {
    LogLine(core, "Socket::Close() - connection closed..");
    if (!core.abandoned) owner->ConnectionClosed();
  }
  LogLine(core, "Socket::Close() - end..");
}

ExpWinSock Socket::TakeError() {
  std::lock_guard<std::mutex> g(core_->mu);
  // The error is copied and cleared under mu, so each stored error is taken once.
  ExpWinSock e = core_->storedError;
  core_->storedError.Reset();
  return e;
}

int Socket::SetSockOpt(int level, int option, const void* value, socklen_t length) {
  // Uses the shared lock as SendData does, and returns -1 once the socket is closed.
  std::shared_lock<std::shared_mutex> g(core_->fdMu);
  if (core_->fd < 0) return -1;
  return ::setsockopt(core_->fd, level, option, value, length);
}

}  // namespace qz
