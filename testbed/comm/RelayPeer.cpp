/*
 * Plays the file relay for the tests. Each accepted connection gets its own worker, which reads
 * one first line and records it. A four-field FILE_DATA line is then answered in one of three
 * ways: a fault word, the relay's own echo sender or receiver, or pairing with a second connection
 * for the same file id, whose bytes are then piped both ways. Every forwarded byte goes through
 * Carry and Held, which count bytes per file id and fire the Stall, Close and Hold faults. Stop
 * wakes every wait on cv_ and shuts all sockets down so that the workers can be joined.
 */
#include "testbed/comm/RelayPeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "testbed/comm/CommLine.h"

namespace testbed {

struct RelayPeer::Conn {
  int fd = -1;
  // Set by the second connection of a pair, under mu_, so that the first one's wait ends and
  // leaves the piping to the second one's thread.
  bool paired = false;  // under mu_
  ~Conn() {
    if (fd >= 0) ::close(fd);
  }
};

struct RelayPeer::EchoFile {
  bool send = false;
  std::string hash;  // receive: the digest expected
  int64_t size = 0;
  std::string path;  // send: the file
  // The client's resume offset: that many leading bytes of the file are dropped before it is
  // compressed.
  int64_t resume = 0;  // send: bytes the client already has
};

namespace {

bool WriteAll(int fd, const char* p, size_t n) {
  while (n > 0) {
    const ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
    // Zero or an error stops the write; MSG_NOSIGNAL turns a closed peer into a failed send rather
    // than SIGPIPE.
    if (w <= 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

std::string Md5Hex(const std::string& bytes) {
  unsigned char d[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(bytes.data(), bytes.size(), d, &len, EVP_md5(), nullptr);
  std::string hex;
  char b[3];
  for (unsigned i = 0; i < len; ++i) {
    // Upper-case hex, two digits a byte; EchoServe compares it exactly, so expected hashes must be
    // upper-case too.
    std::snprintf(b, sizeof b, "%02X", d[i]);
    hex += b;
  }
  return hex;
}

}  // namespace

RelayPeer::RelayPeer(Mode mode) : mode_(mode) {}

RelayPeer::~RelayPeer() { Stop(); }

void RelayPeer::Start(const std::string& host, int port) {
  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listenFd_ < 0) throw std::runtime_error("relay: socket failed");
  int one = 1;
  ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  ::inet_pton(AF_INET, host.c_str(), &a.sin_addr);
  if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listenFd_, 64) != 0)
    throw std::runtime_error("relay: bind or listen failed");
  socklen_t len = sizeof a;
  ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&a), &len);
  // With port 0 the kernel picks a free port, and this reads back which one.
  port_ = ntohs(a.sin_port);
  stopping_ = false;
  {
    std::lock_guard<std::mutex> g(mu_);
    // Each Start begins with no recorded lines, no counted bytes and no stall, but faults set
    // earlier are kept.
    firstLines_.clear();
    forwarded_.clear();
    stalled_ = false;
  }
  acceptThread_ = std::thread([this] { AcceptLoop(); });
}

void RelayPeer::Stop() {
  // A relay not started, or already stopped, does nothing, so the destructor may call this after
  // Stop.
  if (listenFd_ < 0) return;
  stopping_ = true;
  ::shutdown(listenFd_, SHUT_RDWR);
  {
    std::lock_guard<std::mutex> g(mu_);
    // Shutting the sockets down ends blocking recv, poll and accept calls, and the notify ends
    // waits on cv_, so every worker can return and be joined.
    for (auto& c : conns_) ::shutdown(c->fd, SHUT_RDWR);
  }
  cv_.notify_all();
  if (acceptThread_.joinable()) acceptThread_.join();
  // The workers are moved out under the lock and joined without it, because each of them takes mu_
  // on its way out.
  std::vector<std::thread> workers;
  {
    std::lock_guard<std::mutex> g(mu_);
    workers.swap(workers_);
  }
  for (auto& t : workers) t.join();
  ::close(listenFd_);
  listenFd_ = -1;
  std::lock_guard<std::mutex> g(mu_);
  conns_.clear();
  waiting_.clear();
}

uint16_t RelayPeer::Port() const { return port_; }

void RelayPeer::SetMode(Mode mode) {
  std::lock_guard<std::mutex> g(mu_);
  mode_ = mode;
}

void RelayPeer::SetPartnerWaitMs(int ms) {
  std::lock_guard<std::mutex> g(mu_);
  partnerWaitMs_ = ms;
}

void RelayPeer::Apply(Fault fault, int64_t value) {
  std::lock_guard<std::mutex> g(mu_);
  // One value per fault: a byte count for Stall, Close and Hold, milliseconds for Delay; applying
  // again replaces it.
  faults_[fault] = value;
}

void RelayPeer::ClearFaults() {
  std::lock_guard<std::mutex> g(mu_);
  faults_.clear();
  stalled_ = false;
}

void RelayPeer::EchoReceive(uint32_t fileId, const std::string& hash, int64_t size) {
  auto e = std::make_shared<EchoFile>();
  e->hash = hash;
  e->size = size;
  std::lock_guard<std::mutex> g(mu_);
  echo_[fileId] = e;
}

void RelayPeer::SetReceivedHook(std::function<void(uint32_t, bool)> received) {
  std::lock_guard<std::mutex> g(mu_);
  received_ = std::move(received);
}

void RelayPeer::EchoSend(uint32_t fileId, const std::string& path, int64_t resume) {
  auto e = std::make_shared<EchoFile>();
  e->send = true;
  e->path = path;
  e->resume = resume;
  std::lock_guard<std::mutex> g(mu_);
  echo_[fileId] = e;
}

std::vector<std::string> RelayPeer::FirstLines() const {
  std::lock_guard<std::mutex> g(mu_);
  return firstLines_;
}

int64_t RelayPeer::Forwarded(uint32_t fileId) const {
  std::lock_guard<std::mutex> g(mu_);
  auto it = forwarded_.find(fileId);
  return it == forwarded_.end() ? 0 : it->second;
}

bool RelayPeer::WaitStalled(int boundMs) const {
  std::unique_lock<std::mutex> l(mu_);
  // True once a Stall or Hold threshold was reached, false when boundMs passes first.
  return cv_.wait_for(l, std::chrono::milliseconds(boundMs), [&] { return stalled_; });
}

void RelayPeer::AcceptLoop() {
  for (;;) {
    const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      // A failed accept during Stop ends the loop; a signal or an aborted handshake retries it,
      // and any other error ends it too.
      if (stopping_) return;
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;
    }
    auto c = std::make_shared<Conn>();
    c->fd = fd;
    std::lock_guard<std::mutex> g(mu_);
    // The fault is read when the connection is accepted; setting Stall or Hold later does not
    // shrink an existing window.
    if (faults_.count(Fault::Stall) || faults_.count(Fault::Hold)) {
      // A small window, so that a stalled relay soon holds the sender up.
      int small = 32 * 1024;
      ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    }
    // Connections and workers are kept until Stop, even after their worker returned.
    conns_.push_back(c);
    workers_.emplace_back([this, c] { Serve(c); });
  }
}

bool RelayPeer::Answer(const std::shared_ptr<Conn>& c, const std::string& word, uint32_t fileId) {
  const std::string line = comm::Join({"FILE_DATA", word, std::to_string(fileId)});
  return WriteAll(c->fd, line.data(), line.size());
}

void RelayPeer::Serve(std::shared_ptr<Conn> c) {
  // The first line, a byte at a time: what follows it is the stream.
  std::string line;
  char ch;
  // At most 255 bytes without a line feed are taken as the line; the bytes after them are read as
  // the stream.
  while (line.size() < 255) {
    const ssize_t n = ::recv(c->fd, &ch, 1, 0);
    if (n <= 0) return;
    if (ch == '\n') break;
    line += ch;
  }
  const std::vector<std::string> f = comm::Split(line);
  // Fewer than three fields give file id 0; digits are read up to the first character that is not
  // one.
  const uint32_t fileId = f.size() >= 3 ? static_cast<uint32_t>(std::strtoull(f[2].c_str(), nullptr, 10)) : 0;
  std::map<Fault, int64_t> faults;
  Mode mode;
  int partnerWait;
  {
    std::lock_guard<std::mutex> g(mu_);
    firstLines_.push_back(line);
    // The faults are copied once, so the answer checks below use this snapshot, while Carry and
    // Held read faults_ as it is at each chunk.
    faults = faults_;
    mode = mode_;
    partnerWait = partnerWaitMs_;
  }
  cv_.notify_all();
  // Any other first line is recorded and the connection is left unanswered.
  if (f.size() != 4 || f[0] != "FILE_DATA") return;
  if (faults.count(Fault::Delay)) {
    std::unique_lock<std::mutex> l(mu_);
    cv_.wait_for(l, std::chrono::milliseconds(faults[Fault::Delay]), [&] { return stopping_.load(); });
  }
  // Only the first fault found is applied, in the order TwoWords, Unknown, Timeout; the Delay, if
  // set, comes before any of them.
  if (faults.count(Fault::TwoWords)) {
    const std::string two = comm::Join({"FILE_DATA", "OK"});
    WriteAll(c->fd, two.data(), two.size());
    return;
  }
  if (faults.count(Fault::Unknown)) {
    Answer(c, "MAYBE", fileId);
    return;
  }
  if (faults.count(Fault::Timeout)) {
    Answer(c, "TIMEOUT", fileId);
    return;
  }
  if (mode == Mode::Echo) {
    Answer(c, "OK", fileId);
    EchoServe(c, fileId);
    return;
  }
  std::shared_ptr<Conn> partner;
  {
    std::unique_lock<std::mutex> l(mu_);
    // The first connection for a file id waits; the second takes it out of waiting_ and drives
    // both.
    auto it = waiting_.find(fileId);
    if (it != waiting_.end()) {
      partner = it->second;
      waiting_.erase(it);
      partner->paired = true;
    } else {
      waiting_[fileId] = c;
      cv_.wait_for(l, std::chrono::milliseconds(partnerWait), [&] { return c->paired || stopping_.load(); });
      // A pair formed during the wait: this thread returns and leaves the connection to its
      // partner.
      if (c->paired) return;  // the partner's thread carries the pair
      waiting_.erase(fileId);
    }
  }
  cv_.notify_all();
  // No partner within partnerWaitMs_, or the relay is stopping: the lone side hears TIMEOUT.
  if (!partner) {
    Answer(c, "TIMEOUT", fileId);
    return;
  }
  // The first arrival is answered first; if its answer fails, the second gets none and nothing is
  // piped.
  if (Answer(partner, "OK", fileId) && Answer(c, "OK", fileId)) Pipe(partner, c, fileId);
}

// Adds the chunk to the file's total and returns true while no fault fires. Stall is checked
// before Close. With Close at 100000 and 65536-byte chunks, the first chunk leaves 65536 and goes
// on; the second makes 131072, so both sides are shut down and false is returned.
bool RelayPeer::Carry(uint32_t fileId, int64_t bytes, const std::shared_ptr<Conn>& a, const std::shared_ptr<Conn>& b) {
  bool close = false;
  {
    std::lock_guard<std::mutex> g(mu_);
    const int64_t total = forwarded_[fileId] += bytes;
    auto stall = faults_.find(Fault::Stall);
    if (stall != faults_.end() && total >= stall->second) {
      stalled_ = true;
    } else {
      auto cl = faults_.find(Fault::Close);
      if (cl == faults_.end() || total < cl->second) return true;
      close = true;
    }
  }
  cv_.notify_all();
  if (close) {
    ::shutdown(a->fd, SHUT_RDWR);
    if (b) ::shutdown(b->fd, SHUT_RDWR);
    return false;
  }
  // Stalled: read and forward nothing more; the connections stay until the relay stops.
  std::unique_lock<std::mutex> l(mu_);
  cv_.wait(l, [&] { return stopping_.load(); });
  return false;
}

bool RelayPeer::Held(uint32_t fileId) {
  {
    std::lock_guard<std::mutex> g(mu_);
    auto hold = faults_.find(Fault::Hold);
    // operator[] gives a file with no bytes counted yet a total of 0, so any Hold threshold above
    // 0 holds nothing at first.
    if (hold == faults_.end() || forwarded_[fileId] < hold->second) return false;
    stalled_ = true;
  }
  cv_.notify_all();
  return true;
}

void RelayPeer::Pipe(std::shared_ptr<Conn> a, std::shared_ptr<Conn> b, uint32_t fileId) {
  std::vector<char> buf(65536);
  bool open[2] = {true, true};
  bool held[2] = {false, false};  // read no more from that side, but its partner's end still counts
  Conn* side[2] = {a.get(), b.get()};
  while ((open[0] || open[1]) && !stopping_) {
    // A held side asks for no events, but poll still reports its hang-up or error.
    pollfd p[2] = {{a->fd, static_cast<short>(open[0] && !held[0] ? POLLIN : 0), 0},
                   {b->fd, static_cast<short>(open[1] && !held[1] ? POLLIN : 0), 0}};
    // The 200 ms bound lets the loop see stopping_ even when neither side sends.
    if (::poll(p, 2, 200) < 0 && errno != EINTR) return;
    for (int i = 0; i < 2; ++i) {
      if (!open[i] || !p[i].revents) continue;
      // A held side is polled for nothing: only its end (hang-up, error) wakes it.
      const ssize_t n = held[i] ? 0 : ::recv(side[i]->fd, buf.data(), buf.size(), MSG_DONTWAIT);
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      // An ended or held side half-closes the other side's write end, so the peer sees end of file
      // while the reverse direction goes on.
      if (n <= 0) {
        open[i] = false;
        ::shutdown(side[1 - i]->fd, SHUT_WR);  // the end goes on to the other side
        continue;
      }
      // A failed write to the other side ends reading from this side.
      if (!WriteAll(side[1 - i]->fd, buf.data(), static_cast<size_t>(n))) open[i] = false;
      if (!Carry(fileId, n, a, b)) return;
      // Once the Hold total is reached, this side is read no more; its partner's direction keeps
      // running.
      held[i] = Held(fileId);
    }
  }
}

void RelayPeer::EchoServe(std::shared_ptr<Conn> c, uint32_t fileId) {
  std::shared_ptr<EchoFile> e;
  std::function<void(uint32_t, bool)> received;
  {
    std::lock_guard<std::mutex> g(mu_);
    auto it = echo_.find(fileId);
    if (it != echo_.end()) e = it->second;
    received = received_;
  }
  // A file id that EchoReceive or EchoSend never registered gets the OK and nothing more.
  if (!e) return;
  if (e->send) {
    // A path that cannot be opened reads as empty and sends nothing.
    std::ifstream in(e->path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The resume offset is clamped to the size: a 1000-byte file resumed at 1500 becomes empty.
    bytes.erase(0, static_cast<size_t>(std::min<int64_t>(e->resume, static_cast<int64_t>(bytes.size()))));
    uLongf len = compressBound(static_cast<uLong>(bytes.size()));
    std::string z(len, '\0');
    compress2(reinterpret_cast<Bytef*>(z.data()), &len, reinterpret_cast<const Bytef*>(bytes.data()),
              static_cast<uLong>(bytes.size()), 6);
    z.resize(len);
    // An empty file sends nothing: the receiver has all it needs.
    if (bytes.empty()) z.clear();
    // Sent in 65536-byte pieces, each counted by Carry with no partner, so a Close fault shuts
    // only this connection.
    for (size_t off = 0; off < z.size(); off += 65536) {
      const size_t n = std::min<size_t>(65536, z.size() - off);
      if (!WriteAll(c->fd, z.data() + off, n) || !Carry(fileId, static_cast<int64_t>(n), c, nullptr)) return;
    }
    // The connection stays until the client closes it.
    char b[256];
    // Drains and drops whatever the client sends until it closes or the relay stops.
    while (!stopping_ && ::recv(c->fd, b, sizeof b, 0) > 0) {
    }
    return;
  }
  z_stream z{};
  inflateInit(&z);
  std::string out;
  std::vector<char> buf(65536), area(262144);
  int r = Z_OK;
  // Receives until the inflated bytes reach the expected size, the deflate stream ends, the client
  // closes, or Stop.
  while (static_cast<int64_t>(out.size()) < e->size && r != Z_STREAM_END && !stopping_) {
    const ssize_t n = ::recv(c->fd, buf.data(), buf.size(), 0);
    if (n <= 0) break;
    if (!Carry(fileId, n, c, nullptr)) break;
    z.next_in = reinterpret_cast<Bytef*>(buf.data());
    z.avail_in = static_cast<uInt>(n);
    do {
      z.next_out = reinterpret_cast<Bytef*>(area.data());
      z.avail_out = static_cast<uInt>(area.size());
      r = inflate(&z, Z_SYNC_FLUSH);
      out.append(area.data(), area.size() - z.avail_out);
    } while (z.avail_out == 0 && r == Z_OK);
    // Z_BUF_ERROR only means more input is needed, so it keeps the loop going; any other error
    // ends it.
    if (r != Z_OK && r != Z_STREAM_END && r != Z_BUF_ERROR) break;
  }
  inflateEnd(&z);
  if (stopping_) return;
  // A short, broken or stopped transfer gives a digest that does not match, so it is reported as
  // not ok.
  const bool ok = Md5Hex(out) == e->hash;
  if (received) received(fileId, ok);
}

}  // namespace testbed
