#include "testbed/comm/CommPeer.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <stdexcept>

#include "testbed/comm/CommLine.h"

namespace testbed {

using comm::Join;
using comm::Split;

struct CommPeer::Conn {
  // Also the key in conns_; ConnAt with a negative index means the newest one.
  int index = 0;  // in order of arrival
  int fd = -1;    // closed and set to -1 under outMu once both threads are joined
  std::thread reader;
  std::thread writer;
  int32_t user = 0;
  std::vector<std::string> lines;  // only while lines are kept; guarded by the peer's lock
  // Set by Apply: stopReading pauses the reader, silent suppresses PONG replies, and closed is set
  // by the reader at its end, after which Queue refuses the connection.
  std::atomic<bool> stopReading{false};
  std::atomic<bool> silent{false};
  std::atomic<bool> closed{false};
  bool ended = false;  // its end was handled (the other side told, the presence written); peer's lock
  bool reaped = false;  // its threads joined, its descriptor closed; peer's lock

  // What the writer sends, in order; under outMu.
  struct Piece {
    std::string bytes;
    int pauseMs = 0;
    // Numbered from 1, so 0 can mean "not queued" to WaitSent.
    uint64_t number = 0;
  };
  std::mutex outMu;
  std::condition_variable outCv;
  std::deque<Piece> outbox;
  uint64_t queued = 0;      // the last piece queued
  uint64_t done = 0;        // the last piece sent or dropped
  uint64_t failedFrom = 0;  // the first piece that did not go out whole; 0: none
  size_t outBytes = 0;      // the bytes of the pieces not yet sent or dropped
  bool endWriting = false;  // the connection ended: what is left is dropped
};

// A call between two users, on the two connections it was set up on.
struct CommPeer::Call {
  int32_t caller = 0;
  int32_t callee = 0;
  std::shared_ptr<Conn> callerConn;
  std::shared_ptr<Conn> calleeConn;
  // Set when the callee accepts; it decides whether the other side gets CALL_END or CALL_STOP and
  // RESULT, OFFLINE when one leaves.
  bool answered = false;
};

namespace {

// The quotes are removed first, so a quoted "12" gives 12; text that is not a number gives 0,
// which is also "no user".
int32_t Num(const std::string& s) { return static_cast<int32_t>(std::strtoll(comm::Unquote(s).c_str(), nullptr, 10)); }

bool SendAll(int fd, const std::string& bytes) {
  size_t off = 0;
  while (off < bytes.size()) {
    // MSG_NOSIGNAL turns a write to a closed peer into an error instead of a signal; with the 20 s
    // send time-out, a stalled client also ends in false.
    const ssize_t n = ::send(fd, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    off += static_cast<size_t>(n);
  }
  return true;
}

// Keeps the most a measure has reached.
void RaisePeak(std::atomic<size_t>& peak, size_t now) {
  size_t seen = peak.load();
  // On failure compare_exchange_weak reloads seen, so the loop ends once the stored peak is at
  // least now.
  while (now > seen && !peak.compare_exchange_weak(seen, now)) {
  }
}

}  // namespace

CommPeer::CommPeer(Mode mode) : mode_(mode) {}

CommPeer::~CommPeer() { Stop(); }

void CommPeer::Start(const std::string& host, int port) {
  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listenFd_ < 0) throw std::runtime_error("comm peer: socket");
  int one = 1;
  ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  // A modest receive window, so that a client whose lines are not read soon has to wait.
  int rcvbuf = 32768;
  ::setsockopt(listenFd_, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  if (::inet_pton(AF_INET, host.c_str(), &a.sin_addr) != 1) throw std::runtime_error("comm peer: address " + host);
  if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&a), sizeof a) < 0 || ::listen(listenFd_, 16) < 0)
    throw std::runtime_error("comm peer: bind");
  socklen_t len = sizeof a;
  ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&a), &len);
  port_ = ntohs(a.sin_port);
  stopping_ = false;
  acceptThread_ = std::thread([this] { AcceptLoop(); });
}

// Does nothing unless started. The accept thread is stopped first, so nothing new arrives and
// nothing else reaps. Every unreaped connection is then shut down, so its reader's recv ends and
// its writer's sends fail, and the joins return. finished_ is cleared last because those
// connections were reaped here.
void CommPeer::Stop() {
  if (listenFd_ < 0) return;
  stopping_ = true;
  ::shutdown(listenFd_, SHUT_RDWR);
  if (acceptThread_.joinable()) acceptThread_.join();
  ::close(listenFd_);
  listenFd_ = -1;
  std::vector<std::shared_ptr<Conn>> open;
  {
    std::lock_guard<std::mutex> g(mu_);
    for (const auto& [index, c] : conns_)
      if (!c->reaped) open.push_back(c);
  }
  for (const auto& c : open) {
    std::lock_guard<std::mutex> g(c->outMu);
    if (c->fd >= 0) ::shutdown(c->fd, SHUT_RDWR);
  }
  Reap(open);
  std::lock_guard<std::mutex> g(mu_);
  finished_.clear();
}

// The writer finishes only after the reader has set endWriting, so both joins return promptly. The
// descriptor is closed and set to -1 under outMu, where Queue and Apply check it before calling
// shutdown.
void CommPeer::Reap(const std::vector<std::shared_ptr<Conn>>& done) {
  for (const auto& c : done) {
    if (c->reader.joinable()) c->reader.join();
    if (c->writer.joinable()) c->writer.join();
    {
      std::lock_guard<std::mutex> g(c->outMu);
      if (c->fd >= 0) ::close(c->fd);
      c->fd = -1;
    }
    std::lock_guard<std::mutex> g(mu_);
    c->reaped = true;
    --open_;
    // With lines kept, the entry stays so that Lines and WaitForLine still work after the close;
    // otherwise ConnAt finds nothing, which WaitForClosed takes as closed.
    if (!keepLines_) conns_.erase(c->index);
  }
  // Wakes WaitForClosed for connections that just left conns_.
  if (!done.empty()) cv_.notify_all();
}

uint16_t CommPeer::Port() const { return port_; }

void CommPeer::SetMode(Mode mode) {
  std::lock_guard<std::mutex> g(mu_);
  mode_ = mode;
}

void CommPeer::SetSessionLookup(std::function<int64_t(int32_t)> lookup) {
  std::lock_guard<std::mutex> g(mu_);
  lookup_ = std::move(lookup);
}

// Consulted before the lookup at login; a stored 0 counts as absent and falls through to the
// lookup.
void CommPeer::SetSession(int32_t userId, int64_t sessionId) {
  std::lock_guard<std::mutex> g(mu_);
  sessions_[userId] = sessionId;
}

void CommPeer::SetGateway(const std::string& host, int port) {
  std::lock_guard<std::mutex> g(mu_);
  gatewayHost_ = host;
  gatewayPort_ = port;
}

void CommPeer::SetRelay(const std::string& host, int port) {
  std::lock_guard<std::mutex> g(mu_);
  relayHost_ = host;
  relayPort_ = port;
}

void CommPeer::SetCommandSealer(std::function<std::string(int32_t, const std::string&)> sealer) {
  std::lock_guard<std::mutex> g(mu_);
  sealer_ = std::move(sealer);
}

void CommPeer::SetPresenceHook(std::function<void(int32_t, bool)> hook) {
  std::lock_guard<std::mutex> g(mu_);
  presenceHook_ = std::move(hook);
}

// Lines are stored only while this is true, and connections reaped while it is false are erased,
// so it must be set before the connections of interest arrive.
void CommPeer::KeepLines(bool keep) {
  std::lock_guard<std::mutex> g(mu_);
  keepLines_ = keep;
}

void CommPeer::AcceptLoop() {
  while (!stopping_) {
    // The connections that ended since the last round; this thread made their threads, so no
    // other one touches them while they are joined.
    std::vector<std::shared_ptr<Conn>> done;
    {
      std::lock_guard<std::mutex> g(mu_);
      done.swap(finished_);
    }
    // Reaping happens at least every 200 ms, the poll time-out below.
    Reap(done);
    pollfd p{listenFd_, POLLIN, 0};
    if (::poll(&p, 1, 200) <= 0) continue;
    const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    timeval tv{20, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    auto c = std::make_shared<Conn>();
    c->fd = fd;
    {
      std::lock_guard<std::mutex> g(mu_);
      // arrived_ only grows, so indexes are never reused even after erasure.
      c->index = arrived_++;
      conns_[c->index] = c;
      ++open_;
    }
    c->writer = std::thread([this, c] { WriteLoop(c); });
    c->reader = std::thread([this, c] { ReadLoop(c); });
    cv_.notify_all();
  }
}

void CommPeer::ReadLoop(std::shared_ptr<Conn> c) {
  std::string pending;
  char buf[8192];
  while (!stopping_) {
    // Without reads the kernel buffer fills, and the client's sends are held back.
    if (c->stopReading) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      continue;
    }
    pollfd p{c->fd, POLLIN, 0};
    // The 100 ms poll lets a stop be noticed while the client is quiet.
    if (::poll(&p, 1, 100) <= 0) continue;
    const ssize_t n = ::recv(c->fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    // Only the newly arrived bytes are searched for a line feed.
    size_t from = pending.size();  // what came before has no line feed
    pending.append(buf, static_cast<size_t>(n));
    size_t nl;
    // A line feed found beyond kMaxLineBytes leaves nl set, and the check below ends the
    // connection.
    while ((nl = pending.find('\n', from)) != std::string::npos && nl <= kMaxLineBytes) {
      std::string line = pending.substr(0, nl);
      pending.erase(0, nl + 1);
      from = 0;
      Handle(c, line);
    }
    RaisePeak(peakLine_, pending.size());
    // A line that never ends would hold the service's memory: the client loses its connection,
    // which ends as any close does.
    if (nl != std::string::npos || pending.size() > kMaxLineBytes) break;
  }
  ::shutdown(c->fd, SHUT_RDWR);
  {
    // presenceMu_ keeps presence reports from closes and logins in order, and the hook runs
    // without mu_ held.
    std::lock_guard<std::mutex> presence(presenceMu_);
    int32_t gone = 0;
    std::function<void(int32_t, bool)> hook;
    {
      std::lock_guard<std::mutex> l(mu_);
      c->closed = true;
      DropOffersLocked(c);
      Out out;
      ConnEndedLocked(c, out);
      QueueLocked(out);
      // Read after closed is set, and 0 when the user still has another open connection or never
      // logged in, so no offline report is made then.
      gone = LastOfUserLocked(c);
      hook = presenceHook_;
    }
    if (gone && hook) hook(gone, false);
    std::lock_guard<std::mutex> l(mu_);
    // Set only after the hook ran, so WaitForClosed returns after the offline report.
    c->ended = true;
  }
  {
    std::lock_guard<std::mutex> g(c->outMu);
    // Lets the writer drop whatever is still queued and finish.
    c->endWriting = true;
  }
  c->outCv.notify_all();
  cv_.notify_all();
}

void CommPeer::WriteLoop(std::shared_ptr<Conn> c) {
  {
    std::unique_lock<std::mutex> l(c->outMu);
    for (;;) {
      c->outCv.wait(l, [&] { return !c->outbox.empty() || c->endWriting; });
      if (c->outbox.empty()) break;
      Conn::Piece piece = std::move(c->outbox.front());
      c->outbox.pop_front();
      // A piece after a failure or after the end is dropped, but done still advances so its
      // WaitSent wakes and returns false.
      bool ok = c->failedFrom == 0 && !c->endWriting;
      // The send happens without outMu, so Queue is never held by a slow client.
      l.unlock();
      // A client that does not read holds this send (up to the socket's send time-out), and only it.
      if (ok) ok = SendAll(c->fd, piece.bytes);
      // The pause follows the send, as SplitLine uses to part the two halves of a line.
      if (ok && piece.pauseMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(piece.pauseMs));
      l.lock();
      c->outBytes -= piece.bytes.size();
      if (!ok && c->failedFrom == 0) {
        c->failedFrom = piece.number;
        // A line cut off cannot be followed by another: the client loses the connection instead.
        ::shutdown(c->fd, SHUT_RDWR);
      }
      c->done = piece.number;
      c->outCv.notify_all();
    }
  }
  // The reader ended before writing ended: neither uses the descriptor any more.
  std::lock_guard<std::mutex> g(mu_);
  // Queued for the accept thread, which joins both threads and closes the descriptor.
  finished_.push_back(std::move(c));
}

// Returns the piece number, or 0 when nothing was queued: no connection, closed, ending, already
// failed, or over kMaxQueuedBytes.
uint64_t CommPeer::Queue(const std::shared_ptr<Conn>& c, std::string bytes, int pauseMs) {
  if (!c || c->closed) return 0;
  std::lock_guard<std::mutex> g(c->outMu);
  if (c->endWriting || c->failedFrom) return 0;
  if (c->outBytes + bytes.size() > kMaxQueuedBytes) {
    // A client that reads nothing while others write to it loses its connection, not the service
    // its memory: what is queued is dropped and the reader sees the end.
    c->failedFrom = c->done + 1;
    if (c->fd >= 0) ::shutdown(c->fd, SHUT_RDWR);
    c->outCv.notify_all();
    return 0;
  }
  c->outBytes += bytes.size();
  RaisePeak(peakQueued_, c->outBytes);
  c->outbox.push_back({std::move(bytes), pauseMs, ++c->queued});
  c->outCv.notify_all();
  return c->queued;
}

// Waits with no time bound until the writer has handled the piece. Example with failedFrom 5:
// piece 4 gives true, piece 5 false; a 0 from Queue gives false at once.
bool CommPeer::WaitSent(const std::shared_ptr<Conn>& c, uint64_t piece) {
  if (!c || piece == 0) return false;
  std::unique_lock<std::mutex> l(c->outMu);
  c->outCv.wait(l, [&] { return c->done >= piece; });
  return c->failedFrom == 0 || piece < c->failedFrom;
}

void CommPeer::QueueLocked(const Out& out) {
  // Called with mu_ held, while Queue takes outMu, which fixes the order mu_ before outMu.
  for (const auto& [c, line] : out) Queue(c, line);
}

std::shared_ptr<CommPeer::Call> CommPeer::CallOfLocked(int32_t userId) const {
  // calls_ holds the same Call under both the caller's and the callee's ID.
  auto it = calls_.find(userId);
  return it == calls_.end() ? nullptr : it->second;
}

void CommPeer::DropCallLocked(const std::shared_ptr<Call>& call) {
  for (int32_t user : {call->caller, call->callee}) {
    auto it = calls_.find(user);
    // Only entries still pointing at this call are erased.
    if (it != calls_.end() && it->second == call) calls_.erase(it);
  }
}

void CommPeer::ConnEndedLocked(const std::shared_ptr<Conn>& c, Out& out) {
  if (!c->user) return;
  const auto call = CallOfLocked(c->user);
  // A user's call on another of its connections is left alone.
  if (!call || (call->callerConn != c && call->calleeConn != c)) return;
  const bool callerLeft = call->callerConn == c;
  const auto& other = callerLeft ? call->calleeConn : call->callerConn;
  if (call->answered)
    out.emplace_back(other, "CALL_END\n");
  else if (callerLeft)
    out.emplace_back(other, Join({"CALL_STOP", std::to_string(call->caller)}));
  else
    out.emplace_back(other, "RESULT, OFFLINE\n");
  DropCallLocked(call);
}

int32_t CommPeer::LastOfUserLocked(const std::shared_ptr<Conn>& c) const {
  // Returns the user when no other open connection has it, else 0.
  for (const auto& [index, k] : conns_)
    if (k != c && k->user == c->user && !k->closed) return 0;
  return c->user;
}

bool CommPeer::Write(const std::shared_ptr<Conn>& c, const std::string& bytes) { return WaitSent(c, Queue(c, bytes)); }

std::shared_ptr<CommPeer::Conn> CommPeer::ConnAt(int index) const {
  std::lock_guard<std::mutex> g(mu_);
  return ConnAtLocked(index);
}

std::shared_ptr<CommPeer::Conn> CommPeer::ConnAtLocked(int index) const {
  // A reaped connection is gone from conns_ unless lines are kept, giving null.
  auto it = conns_.find(index < 0 ? arrived_ - 1 : index);
  return it == conns_.end() ? nullptr : it->second;
}

std::shared_ptr<CommPeer::Conn> CommPeer::ConnOf(int32_t userId) const {
  std::lock_guard<std::mutex> g(mu_);
  for (auto it = conns_.rbegin(); it != conns_.rend(); ++it)
    if (it->second->user == userId && userId != 0 && !it->second->closed) return it->second;
  return nullptr;
}

int CommPeer::Connections() const {
  std::lock_guard<std::mutex> g(mu_);
  // Counts every connection ever accepted, including closed ones.
  return arrived_;
}

bool CommPeer::WaitForConnections(int n, int boundMs) const {
  std::unique_lock<std::mutex> l(mu_);
  return cv_.wait_for(l, std::chrono::milliseconds(boundMs), [&] { return arrived_ >= n; });
}

int CommPeer::OpenConnections() const {
  std::lock_guard<std::mutex> g(mu_);
  return open_;
}

size_t CommPeer::PeakQueuedBytes() const { return peakQueued_.load(); }

size_t CommPeer::PeakLineBytes() const { return peakLine_.load(); }

size_t CommPeer::PendingOffers() const {
  std::lock_guard<std::mutex> g(mu_);
  return files_.size();
}

void CommPeer::DropOffersLocked(const std::shared_ptr<Conn>& c) {
  for (auto it = files_.begin(); it != files_.end();)
    it = it->second.senderConn == c->index || it->second.receiverConn == c->index ? files_.erase(it) : std::next(it);
}

int32_t CommPeer::UserOf(int connection) const {
  auto c = ConnAt(connection);
  // The user is read under a second locking of mu_, after ConnAt has released it.
  std::lock_guard<std::mutex> g(mu_);
  return c ? c->user : 0;
}

bool CommPeer::WaitForLogin(int32_t userId, int boundMs) const {
  std::unique_lock<std::mutex> l(mu_);
  return cv_.wait_for(l, std::chrono::milliseconds(boundMs), [&] {
    // A closed connection counts too while it is still listed.
    for (const auto& [index, c] : conns_)
      if (c->user == userId) return true;
    return false;
  });
}

bool CommPeer::SendRaw(const std::string& bytes, int connection) { return Write(ConnAt(connection), bytes); }

bool CommPeer::Send(const std::string& line, int connection) { return SendRaw(line + "\n", connection); }

bool CommPeer::SendTo(int32_t userId, const std::string& line) { return Write(ConnOf(userId), line + "\n"); }

bool CommPeer::RelayCommand(int32_t userId, const std::string& text) {
  std::function<std::string(int32_t, const std::string&)> sealer;
  {
    std::lock_guard<std::mutex> g(mu_);
    // The sealer is copied under mu_ and called without it; without a sealer nothing is sent.
    sealer = sealer_;
  }
  if (!sealer) return false;
  return SendTo(userId, "CMD2ZORV, " + sealer(userId, text));
}

void CommPeer::EndCall(int32_t userId) {
  std::lock_guard<std::mutex> l(mu_);
  Out out;
  if (const auto call = CallOfLocked(userId)) {
    // Both connections get CALL_END, whether the call was answered or not.
    for (const auto& c : {call->callerConn, call->calleeConn}) out.emplace_back(c, "CALL_END\n");
    DropCallLocked(call);
  }
  QueueLocked(out);
}

std::vector<std::string> CommPeer::Lines(int connection) const {
  auto c = ConnAt(connection);
  std::lock_guard<std::mutex> g(mu_);
  return c ? c->lines : std::vector<std::string>{};
}

bool CommPeer::WaitForLine(const std::function<bool(const std::string&)>& pred, int boundMs, std::string* line,
                           int connection) const {
  std::unique_lock<std::mutex> l(mu_);
  // Nothing is recorded without KeepLines(true), so waiting would only time out.
  if (!keepLines_) throw std::logic_error("comm peer: lines are kept only after KeepLines(true)");
  return cv_.wait_for(l, std::chrono::milliseconds(boundMs), [&] {
    const auto c = ConnAtLocked(connection);
    if (!c) return false;
    // Every kept line is scanned, old ones too, so ClearLines is needed to wait only for new ones.
    for (const auto& s : c->lines)
      if (pred(s)) {
        if (line) *line = s;
        return true;
      }
    return false;
  });
}

bool CommPeer::WaitForLineStarting(const std::string& prefix, int boundMs, std::string* line, int connection) const {
  return WaitForLine([&](const std::string& s) { return s.rfind(prefix, 0) == 0; }, boundMs, line, connection);
}

void CommPeer::ClearLines() {
  std::lock_guard<std::mutex> g(mu_);
  for (const auto& [index, c] : conns_) c->lines.clear();
}

bool CommPeer::WaitForClosed(int connection, int boundMs) const {
  std::unique_lock<std::mutex> l(mu_);
  const int index = connection < 0 ? arrived_ - 1 : connection;
  // A connection that never arrived gives false at once.
  if (index < 0 || index >= arrived_) return false;
  // A connection no longer listed ended and was reaped.
  return cv_.wait_for(l, std::chrono::milliseconds(boundMs), [&] {
    const auto c = ConnAtLocked(index);
    return !c || c->ended;
  });
}

void CommPeer::Apply(Fault fault, int connection, const std::string& line) {
  auto c = ConnAt(connection);
  if (!c) return;
  switch (fault) {
    case Fault::Shutdown:
      Write(c, "SHUTDOWN\n");
      break;
    case Fault::Incomplete:
      Write(c, "INCOMPLETE\n");
      break;
    case Fault::Sorry:
      Write(c, "SORRY\n");
      break;
    case Fault::Durr:
      Write(c, "DURR\n");
      break;
    case Fault::Silence:
      // Silence only stops PONG replies; all other lines are still handled.
      c->silent = true;
      break;
    case Fault::StopReading:
      c->stopReading = true;
      break;
    case Fault::Close: {
      // Under outMu, so the descriptor can't be closed by Reap meanwhile. The reader then sees the
      // end, which runs as a client close.
      std::lock_guard<std::mutex> g(c->outMu);
      if (c->fd >= 0) ::shutdown(c->fd, SHUT_RDWR);
      break;
    }
    case Fault::SplitLine: {
      const std::string bytes = line + "\n";
      // Example: "PONG" gives "PONG\n" of 5 bytes, sent as "PO", a 50 ms pause, then "NG\n".
      const size_t half = bytes.size() / 2;
      Queue(c, bytes.substr(0, half), 50);
      Write(c, bytes.substr(half));
      break;
    }
    case Fault::LongLine:
      Write(c, "CHAT_MESSAGE, " + std::string(5000, 'x') + "\n" + line + "\n");
      break;
  }
}

void CommPeer::Clear(Fault fault, int connection) {
  auto c = ConnAt(connection);
  if (!c) return;
  // Only these two faults leave state; the others are single writes.
  if (fault == Fault::Silence) c->silent = false;
  if (fault == Fault::StopReading) c->stopReading = false;
}

// Callers hold mu_, and callHook_ runs under it. Each call gets the next session number, and both
// parties receive the same line.
std::string CommPeer::ModeLine(const std::vector<int32_t>& users) {
  const int64_t session = nextSession_++;
  if (callHook_) callHook_(users, session);
  return Join({"OK", "MODE", "V", "GATEWAY_IP", gatewayHost_, "GATEWAY_PORT", std::to_string(gatewayPort_),
               "SESSION_ID", std::to_string(session)});
}

void CommPeer::SetCallHook(std::function<void(const std::vector<int32_t>& users, int64_t session)> hook) {
  std::lock_guard<std::mutex> g(mu_);
  callHook_ = std::move(hook);
}

// The relay address is read without a lock here; callers hold mu_.
std::string CommPeer::DataLine(const std::string& fileId) {
  return Join({"FILE_DATA", "0", fileId, relayHost_, std::to_string(relayPort_), "0"});
}

void CommPeer::Handle(const std::shared_ptr<Conn>& c, const std::string& line) {
  {
    std::lock_guard<std::mutex> g(mu_);
    // Every line is recorded before it is parsed, even one that is ignored.
    if (keepLines_) c->lines.push_back(line);
  }
  cv_.notify_all();
  const std::vector<std::string> f = Split(line);
  if (f.empty()) return;
  const std::string& word = f[0];
  if (word == "LOGIN" && f.size() >= 3) {
    const int32_t user = Num(f[1]);
    // The session is parsed without removing quotes, unlike the user.
    const int64_t sid = std::strtoll(f[2].c_str(), nullptr, 10);
    int64_t expected = 0;
    std::function<int64_t(int32_t)> lookup;
    {
      std::lock_guard<std::mutex> g(mu_);
      auto it = sessions_.find(user);
      if (it != sessions_.end()) expected = it->second;
      lookup = lookup_;
    }
    // A session set with SetSession wins over the lookup, which runs without mu_ held.
    if (expected == 0 && lookup) expected = lookup(user);
    // A failed login leaves an earlier login on this connection in place.
    const bool ok = expected > 0 && expected == sid;
    // Online before the answer goes: whoever sees the user logged in finds it online. A login as
    // another user ends the first one's part on this connection as a close would: offline, when
    // this was its last connection, and its call ended.
    std::lock_guard<std::mutex> presence(presenceMu_);
    std::function<void(int32_t, bool)> hook;
    int32_t left = 0;
    {
      std::lock_guard<std::mutex> g(mu_);
      hook = presenceHook_;
      if (ok && c->user != user) left = LastOfUserLocked(c);
    }
    // The old user's offline report comes before the new one's online report, both before LOGIN,
    // OK is queued.
    if (left && hook) hook(left, false);
    if (ok && hook) hook(user, true);
    std::lock_guard<std::mutex> l(mu_);
    Out out;
    if (ok) {
      if (c->user != user) {
        // Switching users on this connection ends the old user's offers and call here.
        DropOffersLocked(c);
        ConnEndedLocked(c, out);
      }
      c->user = user;
      // A new login replaces the user's other connections: a call that lives on one of them ends
      // now, not at their late close.
      for (const auto& [index, k] : conns_)
        if (k != c && k->user == user && !k->closed) ConnEndedLocked(k, out);
    }
    out.emplace_back(c, ok ? "LOGIN, OK\n" : "LOGIN, NOT_OK\n");
    cv_.notify_all();
    QueueLocked(out);
    return;
  }
  if (word == "PING") {
    // Answered even before a login.
    if (!c->silent) Queue(c, "PONG\n");
    return;
  }
  Mode mode;
  {
    std::lock_guard<std::mutex> g(mu_);
    if (c->user == 0) return;  // nothing before a login
    mode = mode_;
  }
  if (mode == Mode::Broker) HandleBroker(c, f, line);
  if (mode == Mode::Echo) HandleEcho(c, f);
}

void CommPeer::HandleBroker(const std::shared_ptr<Conn>& c, const std::vector<std::string>& f,
                            const std::string& line) {
  const std::string& w = f[0];
  Out out;
  // The newest open connection of a user.
  auto connOf = [&](int32_t user) -> std::shared_ptr<Conn> {
    for (auto it = conns_.rbegin(); it != conns_.rend(); ++it)
      if (it->second->user == user && user != 0 && !it->second->closed) return it->second;
    return nullptr;
  };
  auto to = [&](int32_t user, const std::string& text) {
    // A line for a user with no open connection is dropped without notice.
    if (auto k = connOf(user)) out.emplace_back(k, text);
  };
  // A refused or stopped offer is over; only its own two users end it.
  auto endOffer = [&](const std::string& fileId, int32_t sender, int32_t receiver) {
    auto it = files_.find(fileId);
    if (it != files_.end() && it->second.sender == sender && it->second.receiver == receiver) files_.erase(it);
  };
  std::unique_lock<std::mutex> l(mu_);
  const int32_t me = c->user;
  // Call lines count only from the connection the call lives on.
  const auto call = CallOfLocked(me);
  const bool onCall = call && (c == call->callerConn || c == call->calleeConn);
  if (w == "CALL" && f.size() >= 4) {
    const int32_t callee = Num(f[3]);
    const auto calleeConn = connOf(callee);
    if (!calleeConn) {
      out.emplace_back(c, "RESULT, OFFLINE\n");
    } else if (calls_.count(callee) || calls_.count(me) || callee == me) {
      out.emplace_back(c, "RESULT, BUSY\n");
    } else {
      auto made = std::make_shared<Call>();
      made->caller = me;
      made->callee = callee;
      made->callerConn = c;
      made->calleeConn = calleeConn;
      calls_[me] = calls_[callee] = made;
      out.emplace_back(calleeConn, Join({"CALLING", std::to_string(me), f[2]}));
    }
  } else if (w == "RESULT" && f.size() >= 2 && onCall && c == call->calleeConn && !call->answered) {
    out.emplace_back(call->callerConn, Join({"RESULT", f[1]}));
    if (f[1] == "ACCEPT") {
      call->answered = true;
      const std::string mode = ModeLine({call->caller, me});
      out.emplace_back(call->callerConn, mode);
      out.emplace_back(c, mode);
    } else {
      DropCallLocked(call);
    }
  } else if (w == "CALL_STOP" && onCall) {
    out.emplace_back(c == call->callerConn ? call->calleeConn : call->callerConn,
                     Join({"CALL_STOP", std::to_string(me)}));
    DropCallLocked(call);
  } else if (w == "CHAT_MESSAGE" && f.size() >= 9) {
    // Lines from the reader lack their line feed, so forwarded lines get one back.
    to(Num(f[3]), line + "\n");
  } else if (w == "CHAT_RESPONSE" && f.size() >= 6) {
    to(Num(f[1]), line + "\n");
  } else if (w == "FILE_SEND" && f.size() >= 9) {
    // An offer that reached nobody is not kept.
    if (const auto k = connOf(Num(f[3]))) {
      // The offer is keyed by f[7]; a later FILE_SEND with the same key replaces it.
      files_[f[7]] = {Num(f[1]), Num(f[3]), c->index, k->index};
      out.emplace_back(k, line + "\n");
    }
  } else if (w == "FILE_ACCEPT" && f.size() >= 6) {
    to(Num(f[1]), line + "\n");
    // After an accept, both sides get a FILE_DATA line pointing at the relay.
    to(Num(f[1]), DataLine(f[3]));
    out.emplace_back(c, DataLine(f[3]));
  } else if (w == "FILE_RESUME" && f.size() >= 6) {
    to(Num(f[1]), line + "\n");
  } else if (w == "FILE_RERPLY" && f.size() >= 6) {
    to(Num(f[1]), line + "\n");
    to(Num(f[1]), DataLine(f[3]));
    out.emplace_back(c, DataLine(f[3]));
  } else if (w == "FILE_DENY" && f.size() >= 3) {
    // Forwarded with "0" as the fourth field; the offer ends only if f[1] sent it to this user.
    to(Num(f[1]), Join({f[0], f[1], f[2], "0"}));
    endOffer(f[2], Num(f[1]), me);
  } else if (w == "FILE_STOP" && f.size() >= 5) {
    // Goes to whichever of f[1] and f[2] is not this user; only those two can end the offer.
    to(Num(f[1]) == me ? Num(f[2]) : Num(f[1]), line + "\n");
    if (Num(f[1]) == me || Num(f[2]) == me) endOffer(f[3], Num(f[1]), Num(f[2]));
  } else if (w == "FILE_RECEIVE" && f.size() >= 5) {
    to(Num(f[1]), line + "\n");
    const std::string end = Join({"FILE_END", f[2], f[3] == "OK" ? "SUCCESS" : "ERROR", "0", "0"});
    to(Num(f[1]), end);
    out.emplace_back(c, end);
    // Erased by ID whoever reports it.
    files_.erase(f[2]);
  }
  QueueLocked(out);
}

// Plays the other party for the sender itself: calls are accepted at once with a MODE line for
// this user alone, and chats and offers come back on the same connection.
void CommPeer::HandleEcho(const std::shared_ptr<Conn>& c, const std::vector<std::string>& f) {
  const std::string& w = f[0];
  if (w == "CALL" && f.size() >= 4) {
    std::string mode;
    {
      std::lock_guard<std::mutex> g(mu_);
      mode = ModeLine({c->user});
    }
    Queue(c, "RESULT, ACCEPT\n");
    Queue(c, mode);
  } else if (w == "CHAT_MESSAGE" && f.size() >= 9) {
    Queue(c, Join({"CHAT_RESPONSE", f[1], f[3], f[4], "11", f[8]}));
    // The message returns with f[1] and f[3] swapped and the name echo.
    Queue(c, Join({"CHAT_MESSAGE", f[3], comm::Quote("echo"), f[1], f[4], f[5], f[6], f[7], f[8]}));
  } else if (w == "FILE_SEND" && f.size() >= 9) {
    std::string data;
    std::function<void(uint32_t, int64_t, const std::string&)> hook;
    {
      std::lock_guard<std::mutex> g(mu_);
      data = DataLine(f[7]);
      // No receiver connection (-1); FileReceived later ends the offer.
      files_[f[7]] = {Num(f[1]), Num(f[3]), c->index, -1};
      hook = offerHook_;
    }
    // The hook gets f[7] as unsigned, f[4] as a number and f[6] unquoted.
    if (hook)
      hook(static_cast<uint32_t>(std::strtoull(f[7].c_str(), nullptr, 10)), std::strtoll(f[4].c_str(), nullptr, 10),
           comm::Unquote(f[6]));
    Queue(c, Join({"FILE_ACCEPT", f[1], f[3], f[7], f[4], "0"}));
    Queue(c, data);
  } else if (w == "FILE_ACCEPT" && f.size() >= 6) {
    std::string data;
    {
      std::lock_guard<std::mutex> g(mu_);
      data = DataLine(f[3]);
    }
    Queue(c, data);
  }
}

void CommPeer::FileReceived(const std::string& fileId, bool ok) {
  int32_t sender = 0;
  {
    std::lock_guard<std::mutex> g(mu_);
    auto it = files_.find(fileId);
    // An unknown or already finished offer gives nothing.
    if (it == files_.end()) return;
    sender = it->second.sender;
    files_.erase(it);
  }
  // Goes to the sender's newest open connection; with none, Queue gets null and sends nothing.
  const auto c = ConnOf(sender);
  Queue(c, Join({"FILE_RECEIVE", std::to_string(sender), fileId, ok ? "OK" : "ERROR", "0"}));
  Queue(c, Join({"FILE_END", fileId, ok ? "SUCCESS" : "ERROR", "0", "0"}));
}

void CommPeer::SetOfferHook(std::function<void(uint32_t, int64_t, const std::string&)> hook) {
  std::lock_guard<std::mutex> g(mu_);
  offerHook_ = std::move(hook);
}

}  // namespace testbed
