#include "core/comm/FileTransfer2.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <vector>

#include "core/Callbacks.h"
#include "core/CoreHelpers.h"
#include "core/CoreLog.h"
#include "core/ClockPoll.h"
#include "core/comm/TelManner2.h"
#include "core/comm/qzZLib.h"
#include "platform/vcl/Clock.h"
#include "scp/qz/Exception.h"

namespace qzcore {

void SpeedRing::Clear() {
  std::fill(std::begin(ring_), std::end(ring_), 0);
  index_ = 0;
  current_ = 0;
}

int32_t SpeedRing::Next() {
  ring_[index_] = current_;
  current_ = 0;
  index_ = (index_ + 1) % kEntries;
  int64_t sum = 0;
  for (int64_t v : ring_) sum += v;
  return static_cast<int32_t>(sum / 6);
}

struct FileTransfer2::Shared {
  int senderFlag = 0;
  int32_t senderId = 0;
  int32_t receiverId = 0;
  int32_t ownId = 0;
  WideString path;
  int32_t fileSize = 0;
  std::string hash;
  int32_t resumeSize = 0;
  uint32_t fileId = 0;
  std::string relayHost;
  uint16_t relayPort = 0;

  std::atomic<bool> stop{false};
  std::atomic<bool> stoppedByUser{false};
  std::atomic<bool> ended{false};
  std::atomic<bool> told{false};  // a sending run's end was told to the host, by the run or the session
  std::mutex endMu;  // with endCv: the stream's and the run's end, and the claim of the end
  std::condition_variable endCv;
  bool streamed = false;  // under endMu: the whole stream went out
  bool waitCut = false;  // under endMu: WaitStreamed returns at once
  std::atomic<uint32_t> result{qz::Thread::kStillActive};
  std::atomic<int> waiting{0};
  std::atomic<int64_t> streamBytes{0};

  // The socket is made by the thread and shut down by whoever stops it; it is closed only when
  // this part goes, so its number is never reused under a late shutdown.
  std::mutex fdMu;
  int fd = -1;
  bool shut = false;

  // The session, for FILE_RECEIVE; cleared once the owner has stopped the thread.
  std::mutex sessionMu;
  TelManner2* session = nullptr;

  // The thread's own.
  qzZLib zlib;
  SpeedRing ring;
  uint64_t lastProgress = 0;
  int32_t transferred = 0;

  ~Shared() {
    if (fd >= 0) ::close(fd);
  }
  void Shut() {
    std::lock_guard<std::mutex> g(fdMu);
    shut = true;
    if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
  }
  int Wait(short events, uint32_t ms) { return ClockPoll(fd, events, ms, &waiting); }
  // Wakes the waits on endCv after a flag they look at changed.
  void Wake() {
    { std::lock_guard<std::mutex> g(endMu); }
    endCv.notify_all();
  }
  bool Claim() {
    const bool first = !told.exchange(true);
    Wake();
    return first;
  }
};

namespace {

uint64_t Tick() { return vcl::GetClock().TickMs(); }

int ErrnoCode(int fd) {
  int err = 0;
  socklen_t len = sizeof err;
  if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err) return qz::SocketErrorFromErrno(err);
  return qz::SocketErrorFromErrno(errno);
}

// Reads what the relay sent after its word, which is nothing: 0 while the stream is open; once
// the relay ended it (closed, or shut its side as when the receiver went) the code of that end.
int RelayEnded(int fd) {
  char b[256];
  for (;;) {
    const ssize_t n = ::recv(fd, b, sizeof b, MSG_DONTWAIT);
    if (n == 0) return FileTransfer2::kPeerClosed;
    if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? 0 : ErrnoCode(fd);
  }
}

// Resolves, connects and sends the line; 0 or the socket error.
int OpenAndName(int& fd, std::mutex& fdMu, bool& shut, const std::string& host,
                uint16_t port, const std::string& line, std::atomic<int>& waiting, const std::atomic<bool>& stop) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  const int eai = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &res);
  if (eai != 0 || !res) {
    const int e = qz::SocketErrorFromLookup(eai, errno);
    if (res) ::freeaddrinfo(res);
    return e;
  }
  const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (s < 0) {
    ::freeaddrinfo(res);
    return qz::SocketErrorFromErrno(errno);
  }
  {
    std::lock_guard<std::mutex> g(fdMu);
    if (fd >= 0) ::close(fd);
    fd = s;
    if (shut) ::shutdown(fd, SHUT_RDWR);
  }
  const int r = ::connect(fd, res->ai_addr, res->ai_addrlen);
  ::freeaddrinfo(res);
  if (r != 0 && errno != EINPROGRESS) return qz::SocketErrorFromErrno(errno);
  if (r != 0) {
    const int ready = ClockPoll(fd, POLLOUT, FileTransfer2::kConnectWaitMs, &waiting);
    if (ready < 0) return qz::SocketErrorFromErrno(errno);
    if (ready == 0) return qz::wsa::kTimedOut;
    int err = 0;
    socklen_t len = sizeof err;
    ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
    if (err) return qz::SocketErrorFromErrno(err);
  }
  // The whole line, however many sends it takes.
  size_t sent = 0;
  while (sent < line.size()) {
    if (stop) return qz::wsa::kInterrupted;
    const ssize_t n = ::send(fd, line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
      if (ClockPoll(fd, POLLOUT, FileTransfer2::kStepMs, &waiting) < 0) return qz::SocketErrorFromErrno(errno);
      continue;
    }
    return ErrnoCode(fd);
  }
  return 0;
}

}  // namespace

FileTransfer2::FileTransfer2(TelManner2* session, int senderFlag, int32_t senderId, int32_t receiverId,
                             const WideString& path, int32_t fileSize, const std::string& hash, int32_t resumeSize,
                             uint32_t fileId, const std::string& relayHost, uint16_t relayPort)
    : AncientClass(session, "FileTransfer2"), qz::Thread(kStopWaitMs), shared_(std::make_shared<Shared>()) {
  Shared& s = *shared_;
  s.senderFlag = senderFlag;
  s.senderId = senderId;
  s.receiverId = receiverId;
  s.ownId = session ? session->OwnId() : 0;
  s.path = path.substr(0, 2047);
  s.fileSize = fileSize;
  s.hash = hash.substr(0, 32);
  s.resumeSize = resumeSize;
  s.fileId = fileId;
  s.relayHost = relayHost.substr(0, 255);
  s.relayPort = relayPort;
  s.session = session;
  Start(false, 0);
}

FileTransfer2::~FileTransfer2() {
  Shared& s = *shared_;
  s.stop = true;
  s.Claim();  // the owner ends it: the run tells nothing more
  s.Shut();
  if (!StopThread()) CORE_LOG("FileTransfer2::~FileTransfer2() - thread did not end in %u ms, abandoned.", kStopWaitMs);
  std::lock_guard<std::mutex> g(s.sessionMu);
  s.session = nullptr;
}

void FileTransfer2::callDestructor() { delete this; }

void FileTransfer2::StopByUser() {
  shared_->stoppedByUser = true;
  shared_->stop = true;
  shared_->Claim();
  shared_->Shut();
}

bool FileTransfer2::Ended() const { return shared_->ended; }

bool FileTransfer2::WaitStreamed(uint32_t ms) {
  Shared& s = *shared_;
  std::unique_lock<std::mutex> l(s.endMu);
  vcl::GetClock().WaitFor(s.endCv, l, ms, [&s] { return s.ended.load() || s.streamed || s.waitCut; });
  return s.ended || s.streamed;
}

void FileTransfer2::CutWait() {
  Shared& s = *shared_;
  {
    std::lock_guard<std::mutex> g(s.endMu);
    s.waitCut = true;
  }
  s.endCv.notify_all();
}

bool FileTransfer2::ClaimEnd() { return shared_->Claim(); }

uint32_t FileTransfer2::RunResult() const { return shared_->result; }
int FileTransfer2::Waiting() const { return shared_->waiting; }
int64_t FileTransfer2::StreamBytes() const { return shared_->streamBytes; }

int FileTransfer2::Connect(const std::string& relayHost, uint16_t relayPort, int32_t ownId, uint32_t fileId) {
  return ConnectOn(*shared_, relayHost, relayPort, ownId, fileId);
}

int FileTransfer2::ConnectOn(Shared& s, const std::string& relayHost, uint16_t relayPort, int32_t ownId,
                             uint32_t fileId) {
  char line[64];
  std::snprintf(line, sizeof line, "FILE_DATA, %u, %u, 0\n", static_cast<uint32_t>(ownId), fileId);
  int r = OpenAndName(s.fd, s.fdMu, s.shut, relayHost, relayPort, line, s.waiting, s.stop);
  if (r != 0) return r;

  // The answer a byte at a time: after its line feed the connection carries only the stream.
  std::string answer;
  while (answer.size() < 255) {
    const int ready = s.Wait(POLLIN, kAnswerByteWaitMs);
    if (ready == 0) return 1;
    if (ready < 0) return qz::SocketErrorFromErrno(errno);
    char c;
    const ssize_t n = ::recv(s.fd, &c, 1, MSG_DONTWAIT);
    if (n == 0) return kPeerClosed;
    if (n < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
      return ErrnoCode(s.fd);
    }
    if (c == '\n') break;
    answer += c;
  }
  char** t = nullptr;
  const int n = SplitTokens(answer.c_str(), &t);
  if (n == 3 && std::strcmp(t[1], "OK") == 0) {
    CORE_LOG("FileTransfer2::Connect() - Connection OK.");
    r = 0;
  } else if (n == 3 && std::strcmp(t[1], "TIMEOUT") == 0) {
    CORE_LOG("FileTransfer2::Connect() - Partner timed out.");
    r = 3;
  } else {
    CORE_LOG("FileTransfer2::Connect() - Unknown reply.");
    r = 2;
  }
  FreeTokens(t, n);
  return r;
}

uint32_t FileTransfer2::Process() {
  std::shared_ptr<Shared> keep = shared_;  // outlives this object when the thread is abandoned
  Shared& s = *keep;
  uint32_t code = 0;
  const int r = ConnectOn(s, s.relayHost, s.relayPort, s.ownId, s.fileId);
  if (r != 0) {
    // The id is added so that the host can show the failure on the transfer's window.
    RaiseCallback(CB_TRANSFER, "dddd", CB_FILE_ERROR, "errnum", CB_FILE_ERR_RELAY, "errorcode", r, "id",
                  static_cast<int>(s.fileId));
    code = static_cast<uint32_t>(r);
  } else {
    s.lastProgress = Tick();
    s.ring.Clear();
    code = s.senderFlag ? ProcessSend(s) : ProcessReceive(s);
  }
  s.result = code;
  {
    std::lock_guard<std::mutex> g(s.endMu);
    s.ended = true;
  }
  s.endCv.notify_all();
  return code;
}

// transferred counts the part a resume started from: the bytes of the file the receiver holds, out
// of the file size, which is what a window shows.
void FileTransfer2::Progress(Shared& s) {
  const int32_t speed = s.ring.Next();
  const int64_t held = std::min<int64_t>(int64_t{s.resumeSize} + s.transferred, INT32_MAX);
  RaiseCallback(CB_TRANSFER, "ddddd", CB_FILE_PROGRESS, "id", static_cast<int>(s.fileId), "filesize", s.fileSize,
                "transferred", static_cast<int32_t>(held), "currspeed", speed);
  s.lastProgress = Tick();
}

namespace {

// Sends all of a slice. A send that would block waits for room in steps, raising a progress event
// after each step that saw none, for at most the stall time; then the code of a stalled send. The
// relay's end of the stream ends it with that end's code.
template <typename OnIdle>
int SendAll(int fd, const uint8_t* p, int len, std::atomic<int>& waiting, const std::atomic<bool>& stop,
            OnIdle onIdle) {
  uint64_t since = Tick();
  while (len > 0) {
    if (stop) return 0;
    const ssize_t n = ::send(fd, p, static_cast<size_t>(len), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      p += n;
      len -= static_cast<int>(n);
      since = Tick();
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return ErrnoCode(fd);
    // The relay's end of the stream wakes the wait too: a relay that ended it (the receiver went)
    // takes no more, and its sender would otherwise sit out the stall.
    const int ready = ClockPoll(fd, POLLOUT | POLLIN, FileTransfer2::kStepMs, &waiting);
    if (ready < 0) return qz::SocketErrorFromErrno(errno);
    if (ready & (POLLIN | POLLHUP | POLLERR))
      if (const int ended = RelayEnded(fd)) return ended;
    if (ready == 0) {
      onIdle();
      if (Tick() - since >= FileTransfer2::kStallMs) return static_cast<int>(FileTransfer2::kStalled);
    }
  }
  return 0;
}

}  // namespace

uint32_t FileTransfer2::ProcessSend(Shared& s) {
  uint32_t code = SendStream(s);
  if (s.stop) return code;
  if (code == 0) {
    {
      std::lock_guard<std::mutex> g(s.endMu);
      s.streamed = true;
    }
    s.endCv.notify_all();
    code = AwaitAnswer(s);
    if (code == 0) return 0;
  }
  // Ended without the receiver's answer and not by this side: a receiver that went answers
  // nothing, and the manager says nothing of it, so the host hears it here.
  if (s.Claim()) {
    CORE_LOG("FileTransfer2::ProcessSend() - the stream ended without the receiver's answer (%d), stopped.",
             static_cast<int>(code));
    RaiseCallback(CB_TRANSFER, "dd", CB_FILE_STOPPED, "id", static_cast<int>(s.fileId));
  }
  return code;
}

// The whole stream went out: the run stays on the relay's connection until the receiver's answer
// ends it (the session claims the end, then stops the run). The relay ending the stream first
// means the receiver went, or its answer is late through the manager: it has a while to come.
uint32_t FileTransfer2::AwaitAnswer(Shared& s) {
  int code = 0;
  while (code == 0 && !s.stop && !s.told) {
    const int ready = s.Wait(POLLIN, kStepMs);
    if (ready < 0)
      code = qz::SocketErrorFromErrno(errno);
    else if (ready > 0)
      code = RelayEnded(s.fd);
  }
  if (s.stop || s.told) return 0;
  const uint64_t deadline = Tick() + kAnswerWaitMs;  // from the moment the end was seen
  CORE_LOG("FileTransfer2::ProcessSend() - the relay ended the stream before the receiver's answer: %d", code);
  const auto answered = [&s] { return s.stop.load() || s.told.load(); };
  std::unique_lock<std::mutex> l(s.endMu);
  for (uint64_t now = Tick(); !answered() && now < deadline; now = Tick())
    vcl::GetClock().WaitFor(s.endCv, l, static_cast<uint32_t>(deadline - now), answered);
  return answered() ? 0 : static_cast<uint32_t>(code);
}

uint32_t FileTransfer2::SendStream(Shared& s) {
  CORE_LOG("FileTransfer2::ProcessSend() - i am sender, with resume: %d", s.resumeSize);
  int r = s.zlib.comp_Start(s.path, s.fileSize, kBlockSize, kLevel);
  if (r != 0) {
    CORE_LOG("FileTransfer2::ProcessSend() - failed creating compressor: %d", r);
    return static_cast<uint32_t>(r);
  }
  if (s.resumeSize > 0) s.zlib.Seek(s.resumeSize);
  s.transferred = 0;
  int code = 0;
  while (s.transferred + s.resumeSize < s.fileSize && !s.stop) {
    // A relay that ended the stream but still takes bytes would never hold the sends up.
    if ((code = RelayEnded(s.fd)) != 0) break;
    const uint8_t* data = nullptr;
    int length = 0, read = 0;
    r = s.zlib.comp_NextBlock(&data, &length, &read);
    if (r < 0) {
      CORE_LOG("FileTransfer2::ProcessSend() - compression error: %d", r);
      // The stream stays incomplete: its end reaches the receiver, whose digest check then fails
      // at once instead of waiting out its 60 s.
      ::shutdown(s.fd, SHUT_WR);
      code = r;
      break;
    }
    for (int off = 0; off < length && !s.stop; off += kSliceSize) {
      const int n = std::min(kSliceSize, length - off);
      code = SendAll(s.fd, data + off, n, s.waiting, s.stop, [&s] { Progress(s); });
      if (code != 0) break;
      s.streamBytes += n;
      // The file bytes the slice carried, estimated from its share of the block.
      s.ring.Add(static_cast<int64_t>(n) * kBlockSize / length);
      if (Tick() - s.lastProgress > kStepMs) Progress(s);
    }
    if (code != 0) break;
    uint64_t in = 0, out = 0;
    if (s.zlib.Counters(&in, &out) == 0) s.transferred = static_cast<int32_t>(in);
    if (Tick() - s.lastProgress > kStepMs) Progress(s);
  }
  if (code == static_cast<int>(kStalled)) CORE_LOG("FileTransfer2::ProcessSend() - send stalled for %u ms.", kStallMs);
  Progress(s);
  s.zlib.comp_Stop();
  return static_cast<uint32_t>(code);
}

uint32_t FileTransfer2::ProcessReceive(Shared& s) {
  CORE_LOG("FileTransfer2::ProcessReceive() - i am receiver, with resume: %d", s.resumeSize);
  const int r = s.zlib.decomp_Start(s.path, kBlockSize, s.resumeSize > 0);
  if (r != 0) {
    CORE_LOG("FileTransfer2::ProcessReceive() - failed creating decompressor: %d", r);
    return static_cast<uint32_t>(r);
  }
  s.transferred = 0;
  int code = 0;
  bool cut = false;  // the stream ended before the offered size
  std::vector<uint8_t> buf(kReceiveSize);
  uint64_t lastData = Tick();
  while (s.transferred + s.resumeSize < s.fileSize && !s.stop) {
    const int ready = s.Wait(POLLIN, kStepMs);
    if (ready < 0) {
      code = qz::SocketErrorFromErrno(errno);
      break;
    }
    if (ready == 0) {
      Progress(s);
      if (Tick() - lastData >= kStallMs) {
        // The sender is gone or the relay stalled: the file is not complete and will not be.
        CORE_LOG("FileTransfer2::ProcessReceive() - no data for %u ms.", kStallMs);
        code = static_cast<int>(kStalled);
        break;
      }
      continue;
    }
    const ssize_t n = ::recv(s.fd, buf.data(), buf.size(), MSG_DONTWAIT);
    if (n == 0) {
      cut = true;
      break;
    }
    if (n < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
      code = ErrnoCode(s.fd);
      break;
    }
    s.streamBytes += n;
    lastData = Tick();
    int written = 0;
    s.zlib.decomp_NextBlock(buf.data(), static_cast<int>(n), &written);
    s.ring.Add(written);
    uint64_t in = 0, out = 0;
    if (s.zlib.Counters(&in, &out) == 0) s.transferred = static_cast<int32_t>(out);
    if (Tick() - s.lastProgress >= kStepMs + 1) Progress(s);
  }
  Progress(s);
  s.zlib.decomp_Stop();
  if (code != 0 || s.stop || s.stoppedByUser) return static_cast<uint32_t>(code);

  bool ok = false;
  if (cut) {
    // The other side went (a hang-up) or the relay let go: a stopped transfer. What came is the
    // file's beginning, kept for a resume; the digest is only for a stream that came whole.
    CORE_LOG("FileTransfer2::ProcessReceive() - the stream ended at %d of %d bytes, the part is kept.",
             s.transferred + s.resumeSize, s.fileSize);
    RaiseCallback(CB_TRANSFER, "dd", CB_FILE_STOPPED, "id", static_cast<int>(s.fileId));
  } else {
    uint8_t digest[16] = {};
    char mine[33] = {};
    GetHashFromFile(s.path, digest);
    Md5Hex(digest, mine);
    CORE_LOG("FileTransfer2::ProcessReceive() - hashgot: %s, myhash: %s", s.hash.c_str(), mine);
    ok = s.hash == mine;
    if (!ok) {
      // The bytes are not the offered file's: nothing in it is worth keeping, not even for a
      // resume (a stopped or failed run keeps its part, which a resume digests and goes on from).
      const std::string target = vcl::WideToUtf8(s.path);
      if (::unlink(target.c_str()) == 0)
        CORE_LOG("FileTransfer2::ProcessReceive() - the digest failed, %s removed.", target.c_str());
    }
    RaiseCallback(CB_TRANSFER, "dd", ok ? CB_FILE_END_SUCCESS : CB_FILE_END_ERROR, "id", static_cast<int>(s.fileId));
  }
  // The local result first, so that the host has it before FILE_END can come back. Only the send
  // runs under the lock: the owner clears the session once it has stopped the thread.
  bool going;
  {
    std::lock_guard<std::mutex> g(s.sessionMu);
    going = s.session && !s.stoppedByUser;
  }
  if (!going) return 0;
  RaiseCallback(CB_TRANSFER, "ddd", CB_FILE_RECEIVED, "id", static_cast<int>(s.fileId), "result", ok ? 1 : 0);
  std::lock_guard<std::mutex> g(s.sessionMu);
  if (s.session && !s.stoppedByUser)
    s.session->SendCommand(TelManner2::kFileReceive, s.senderId, static_cast<int>(s.fileId), ok ? "OK" : "ERROR", 0);
  return 0;
}

std::unique_ptr<RunningTransfer> MakeFileTransfer(TelManner2& session, const TransferSlot& slot) {
  return std::make_unique<FileTransfer2>(&session, slot.senderFlag, slot.senderId, slot.receiverId, slot.path,
                                         slot.fileSize, slot.hash, slot.resumeSize, slot.fileId, slot.relayHost,
                                         slot.relayPort);
}

}  // namespace qzcore
