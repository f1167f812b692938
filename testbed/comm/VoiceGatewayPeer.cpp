/*
 * Plays a voice gateway on a loopback listening socket. An accept thread polls the listener and
 * starts one worker thread per connection. Each worker reads the CONNECT line, picks its answer
 * from the fault switch, the allowed set and the mode, and then carries bytes. In Pair mode the
 * first connection of a session id waits in waiting_ until a second one arrives and links to it.
 * The mutex mu_ guards all shared state, and cv_ is notified on pairing, on acceptance and on
 * received bytes. Stop joins the acceptor first, then shuts the sockets so the workers return,
 * then joins the workers.
 */
#include "testbed/comm/VoiceGatewayPeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>

namespace testbed {

// One accepted socket, closed when the last shared_ptr to it goes. writeMu keeps the answer,
// carried bytes and injected bytes from interleaving.
struct VoiceGatewayPeer::Conn {
  int fd = -1;
  uint32_t session = 0;
  std::mutex writeMu;
  std::shared_ptr<Conn> partner;  // set under the peer's lock
  bool paired = false;

  ~Conn() {
    if (fd >= 0) ::close(fd);
  }
  bool WriteAll(const std::string& bytes) {
    std::lock_guard<std::mutex> g(writeMu);
    return WriteLocked(bytes);
  }
  // The caller must hold writeMu. It loops because send may write only part of the buffer.
  // MSG_NOSIGNAL turns a gone client into a false return instead of SIGPIPE.
  bool WriteLocked(const std::string& bytes) {
    size_t at = 0;
    while (at < bytes.size()) {
      const ssize_t n = ::send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
      if (n <= 0) return false;
      at += static_cast<size_t>(n);
    }
    return true;
  }
};

namespace {

// Reads up to the first line feed (1 byte at a time, so nothing behind it is taken); empty on
// a close or after boundMs of silence.
std::string ReadLine(int fd, int boundMs) {
  std::string line;
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, boundMs) <= 0) return std::string();
    char c;
    if (::recv(fd, &c, 1, 0) != 1) return std::string();
    line += c;
    if (c == '\n') return line;
  }
}

// Spaces are dropped and every comma or line end closes a field, so "CONNECT, 7, 42, 0\n" gives
// CONNECT, 7, 42, 0. "\r\n" adds a trailing empty field, and text after the last separator is
// lost.
std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : line) {
    if (c == ',' || c == '\n' || c == '\r') {
      out.push_back(cur);
      cur.clear();
    } else if (c != ' ') {
      cur += c;
    }
  }
  return out;
}

}  // namespace

VoiceGatewayPeer::VoiceGatewayPeer(Mode mode) : mode_(mode) {}

VoiceGatewayPeer::~VoiceGatewayPeer() { Stop(); }

void VoiceGatewayPeer::Start(const std::string& host, int port) {
  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int on = 1;
  ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  ::inet_pton(AF_INET, host.c_str(), &a.sin_addr);
  // With port 0 the kernel picks a free port, and getsockname below reads it back into port_.
  if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listenFd_, 16) != 0)
    throw std::runtime_error("voice gateway: cannot listen");
  socklen_t len = sizeof a;
  ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&a), &len);
  port_ = ntohs(a.sin_port);
  acceptor_ = std::thread([this] { AcceptLoop(); });
}

void VoiceGatewayPeer::Stop() {
  // The exchange makes a second Stop, such as the destructor's, return at once. The acceptor sees
  // the flag within one 50 ms poll.
  if (stopping_.exchange(true)) return;
  if (acceptor_.joinable()) acceptor_.join();
  CloseAll();
  std::vector<std::thread> threads;
  {
    std::lock_guard<std::mutex> g(mu_);
    threads.swap(threads_);
  }
  // The join happens outside mu_ because the workers lock mu_ themselves.
  for (auto& t : threads) t.join();
  {
    std::lock_guard<std::mutex> g(mu_);
    for (auto& c : accepted_) c->partner.reset();  // the two of a pair hold each other
    accepted_.clear();
    waiting_.clear();
  }
  if (listenFd_ >= 0) ::close(listenFd_);
  listenFd_ = -1;
}

void VoiceGatewayPeer::AllowCall(uint32_t userId, uint32_t sessionId) {
  std::lock_guard<std::mutex> g(mu_);
  allowed_.insert({userId, sessionId});
}
void VoiceGatewayPeer::AllowAny(bool any) {
  std::lock_guard<std::mutex> g(mu_);
  allowAny_ = any;
}
void VoiceGatewayPeer::SetMode(Mode mode) {
  std::lock_guard<std::mutex> g(mu_);
  mode_ = mode;
}
void VoiceGatewayPeer::SetFault(Fault fault) {
  std::lock_guard<std::mutex> g(mu_);
  fault_ = fault;
}
void VoiceGatewayPeer::SetRawAnswer(const std::string& answer) {
  std::lock_guard<std::mutex> g(mu_);
  rawAnswer_ = answer;
}
void VoiceGatewayPeer::SetPartnerWaitMs(int ms) {
  std::lock_guard<std::mutex> g(mu_);
  partnerWaitMs_ = ms;
}

void VoiceGatewayPeer::AcceptLoop() {
  while (!stopping_.load()) {
    pollfd p{listenFd_, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    auto c = std::make_shared<Conn>();
    c->fd = fd;
    std::lock_guard<std::mutex> g(mu_);
    // No worker is added after Stop swaps threads_ out, because Stop joins this loop first.
    threads_.emplace_back([this, c] { Serve(c); });
  }
}

void VoiceGatewayPeer::Serve(std::shared_ptr<Conn> c) {
  // On silence or a close the line is empty and is still logged. It then yields no fields, so the
  // client gets NOK unless a fault answers first.
  const std::string line = ReadLine(c->fd, 10000);
  const auto f = Fields(line);
  Fault fault;
  Mode mode;
  bool allowed;
  {
    std::lock_guard<std::mutex> g(mu_);
    lines_.push_back(line);
    fault = fault_;
    mode = mode_;
    const uint32_t user = f.size() > 1 ? static_cast<uint32_t>(std::strtoul(f[1].c_str(), nullptr, 10)) : 0;
    c->session = f.size() > 2 ? static_cast<uint32_t>(std::strtoul(f[2].c_str(), nullptr, 10)) : 0;
    // strtoul gives 0 for a non-number. The fourth field's value is not checked, only that it
    // exists.
    allowed = f.size() >= 4 && f[0] == "CONNECT" && (allowAny_ || allowed_.count({user, c->session}));
  }
  // Faults are handled before the allowed check, so they answer even ids that were never allowed.
  switch (fault) {
    case Fault::NoAnswer:
      ReadLine(c->fd, 60000);  // holds the connection until the client goes
      return;
    case Fault::Refuse: c->WriteAll("CONNECT, NOK\n"); return;
    case Fault::Timeout: c->WriteAll("CONNECT, NOK, TIMEOUT\n"); return;
    case Fault::RawAnswer: {
      std::string raw;
      {
        std::lock_guard<std::mutex> g(mu_);
        raw = rawAnswer_;
      }
      c->WriteAll(raw);
      ReadLine(c->fd, 60000);
      return;
    }
    default: break;
  }
  if (!allowed) {
    c->WriteAll("CONNECT, NOK\n");
    return;
  }
  std::shared_ptr<Conn> partner;
  if (mode == Mode::Pair) {
    std::unique_lock<std::mutex> lk(mu_);
    auto it = waiting_.find(c->session);
    if (it != waiting_.end()) {
      partner = it->second;
      waiting_.erase(it);
      // Both links and flags are set under mu_, so the waiter finds partner set once paired is
      // true.
      partner->partner = c;
      c->partner = partner;
      partner->paired = c->paired = true;
      cv_.notify_all();
    } else {
      waiting_[c->session] = c;
      // The wait ends on pairing, on stopping_ or after partnerWaitMs_. On timeout the waiter
      // removes its own entry and answers TIMEOUT.
      if (!cv_.wait_for(lk, std::chrono::milliseconds(partnerWaitMs_), [&] { return c->paired || stopping_.load(); })) {
        waiting_.erase(c->session);
        lk.unlock();
        c->WriteAll("CONNECT, NOK, TIMEOUT\n");
        return;
      }
      partner = c->partner;
    }
  }
  {
    // Listed as accepted before the answer goes, and holding the write lock, so that injected
    // bytes can follow the answer as soon as the client has it, never precede it.
    std::lock_guard<std::mutex> w(c->writeMu);
    {
      std::lock_guard<std::mutex> g(mu_);
      accepted_.push_back(c);
    }
    if (fault == Fault::SplitAnswer) {
      c->WriteLocked("CONNECT, ");
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      // The 20 ms sleep keeps the two writes apart. The second write ends the answer line and also
      // carries the first stream bytes, so the client must split its buffer at the line feed.
      c->WriteLocked(std::string("OK\nZORV\x01\x02", 9));
    } else {
      c->WriteLocked("CONNECT, OK\n");
    }
  }
  // Wakes WaitAccepted.
  cv_.notify_all();
  if (fault == Fault::CloseAfterAnswer) {
    ::shutdown(c->fd, SHUT_RDWR);
    return;
  }
  if (fault == Fault::StopReading) {
    while (!stopping_.load()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return;
  }
  Carry(c, mode == Mode::Echo ? c : partner);
}

void VoiceGatewayPeer::Carry(std::shared_ptr<Conn> from, std::shared_ptr<Conn> to) {
  char buf[4096];
  for (;;) {
    pollfd p{from->fd, POLLIN, 0};
    const int r = ::poll(&p, 1, 50);
    // The flag is checked after each 50 ms poll, so Carry returns soon after Stop.
    if (stopping_.load()) return;
    if (r <= 0) continue;
    const ssize_t n = ::recv(from->fd, buf, sizeof buf, 0);
    if (n <= 0) {
      // Ending the partner's socket makes the partner's own Carry see the end and return. In Echo,
      // to equals from, so nothing is shut.
      if (to && to != from) ::shutdown(to->fd, SHUT_RDWR);
      return;
    }
    {
      std::lock_guard<std::mutex> g(mu_);
      // Bytes of every connection share one buffer, in arrival order.
      received_.append(buf, static_cast<size_t>(n));
    }
    cv_.notify_all();
    if (to) to->WriteAll(std::string(buf, static_cast<size_t>(n)));
  }
}

void VoiceGatewayPeer::Inject(const std::string& bytes, int pieces) {
  std::vector<std::shared_ptr<Conn>> conns;
  {
    std::lock_guard<std::mutex> g(mu_);
    conns = accepted_;
  }
  if (pieces < 1) pieces = 1;
  // The step is rounded up: 10 bytes in 3 pieces gives step 4 and writes of 4, 4 and 2. Empty
  // bytes write nothing.
  const size_t step = (bytes.size() + static_cast<size_t>(pieces) - 1) / static_cast<size_t>(pieces);
  for (size_t at = 0; at < bytes.size(); at += step) {
    for (auto& c : conns) c->WriteAll(bytes.substr(at, step));
    // apart in time, so the client reads them as separate blocks
    if (at + step < bytes.size()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

void VoiceGatewayPeer::CloseAll() {
  std::lock_guard<std::mutex> g(mu_);
  // shutdown wakes the workers blocked in poll or recv. The notify lets a waiting first comer
  // recheck stopping_.
  for (auto& c : accepted_) ::shutdown(c->fd, SHUT_RDWR);
  for (auto& [s, c] : waiting_) ::shutdown(c->fd, SHUT_RDWR);
  cv_.notify_all();
}

std::vector<std::string> VoiceGatewayPeer::ConnectLines() const {
  std::lock_guard<std::mutex> g(mu_);
  return lines_;
}

std::string VoiceGatewayPeer::Received() const {
  std::lock_guard<std::mutex> g(mu_);
  return received_;
}

bool VoiceGatewayPeer::WaitReceived(size_t n, int boundMs) const {
  std::unique_lock<std::mutex> lk(mu_);
  // Counts the bytes of all connections together.
  return cv_.wait_for(lk, std::chrono::milliseconds(boundMs), [&] { return received_.size() >= n; });
}

bool VoiceGatewayPeer::WaitAccepted(int count, int boundMs) const {
  std::unique_lock<std::mutex> lk(mu_);
  return cv_.wait_for(lk, std::chrono::milliseconds(boundMs), [&] { return static_cast<int>(accepted_.size()) >= count; });
}

}  // namespace testbed
