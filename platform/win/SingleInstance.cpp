/*
 * Lets one process own a named endpoint and lets later processes of the same user reach it over a
 * Unix-domain stream socket. The server side takes a lock file and a socket for each name in the
 * runtime folder; a background thread then polls a wake pipe, the listening sockets and the
 * accepted clients, decodes post and add-atom frames, and hands posts to the Delivery callback.
 * The client side connects, keeps each connection in a process-wide table under a counter handle,
 * and writes frames under a per-connection mutex. UpdateAtomForwarder keeps the atom forwarder in
 * step with g_servers and atomHost after every change.
 */
#include "platform/win/SingleInstance.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/vcl/Strings.h"
#include "platform/win/Atoms.h"
#include "platform/win/Folders.h"

namespace win {

namespace fs = std::filesystem;

namespace {

// Frames, little-endian:
//   'P' u32 message, i64 wParam, i64 lParam         post a message
//   'A' u16 length, length UTF-16 units             add a global atom; answered 'a' u16 atom
constexpr uint8_t kPost = 'P', kAddAtom = 'A', kAtomReply = 'a';
// A post frame is the 'P' byte, a 4-byte message and two 8-byte parameters, 21 bytes in all;
// Consume waits until that many bytes are buffered.
constexpr size_t kPostSize = 1 + 4 + 8 + 8;
// An add-atom frame announcing more units than this drops the client, rather than waiting for up
// to 65535 units.
constexpr size_t kMaxAtomUnits = 255;
// Used as the poll timeout for an atom reply and, in whole seconds, as the send timeout on client
// sockets.
constexpr int kIoTimeoutMs = 5000;
// Connections beyond this many live clients are accepted and then closed at once.
constexpr size_t kMaxClients = 32;

// Servers listening in this process; while it is nonzero, atoms are not forwarded to a remote.
std::atomic<int> g_servers{0};

// Least significant byte first: v=0x1234 with bytes=2 appends 0x34 then 0x12.
void PutU(std::string& out, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Inverse of PutU; the caller must have checked that at+bytes lies within in.
uint64_t GetU(const std::string& in, size_t at, int bytes) {
  uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v |= static_cast<uint64_t>(static_cast<uint8_t>(in[at + i])) << (8 * i);
  return v;
}

// "formzorv" -> "class-formzorv": letter case folded, unsafe bytes as "_XX".
std::string EndpointName(const char* kind, std::string_view name) {
  // Every byte outside a-z, 0-9, '.' and '-' is escaped, '_' included (as "_5F"), so two names
  // never map to the same file. For example, class "My App" gives "class-my_20app".
  std::string out = std::string(kind) + "-";
  for (unsigned char c : vcl::AnsiLowerCase(name)) {
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-') {
      out += static_cast<char>(c);
    } else {
      // Room for '_', two hex digits and the terminating zero.
      char hex[4];
      std::snprintf(hex, sizeof hex, "_%02X", c);
      out += hex;
    }
  }
  return out;
}

// Fails rather than truncates when the path and its zero do not fit in sun_path, so a very long
// runtime folder makes both lookup and claim fail.
bool MakeAddress(const fs::path& socketPath, sockaddr_un& addr) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  const std::string& s = socketPath.native();
  if (s.size() >= sizeof addr.sun_path) return false;
  // Copies the terminator too; the memset has already zeroed the rest.
  std::memcpy(addr.sun_path, s.c_str(), s.size() + 1);
  return true;
}

// SO_PEERCRED reports the process at the other end; both sides drop a connection from a different
// user.
bool PeerIsUs(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == ::geteuid();
}

// Loops over partial sends and treats a zero return as failure. MSG_NOSIGNAL turns a closed peer
// into an error instead of a SIGPIPE.
bool SendAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Each wait gets the full timeout afresh, so a slow trickle can take longer than timeoutMs in
// total. Returns false on timeout, error, or end of stream before len bytes arrive.
bool RecvExact(int fd, char* buf, size_t len, int timeoutMs) {
  size_t done = 0;
  while (done < len) {
    pollfd p{fd, POLLIN, 0};
    int r = ::poll(&p, 1, timeoutMs);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    ssize_t n = ::recv(fd, buf + done, len - done, 0);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// ---- client side ----

struct Remote {
  // Closed when the last shared owner lets go: either the table entry or a call in progress.
  int fd = -1;
  // Held across the send and the receive in AddRemoteAtom, so another thread's frame cannot slip
  // in between or take the reply.
  std::mutex mu;  // one frame (and its answer) at a time
  ~Remote() {
    if (fd >= 0) ::close(fd);
  }
};

// Handles start at 1 and only grow, so 0 always means "none" and a closed handle is never given
// out again.
struct RemoteTable {
  std::mutex mu;
  std::map<RemoteWindow, std::shared_ptr<Remote>> remotes;
  RemoteWindow next = 1;
  // The most recently found remote, or 0 when there is none.
  RemoteWindow atomHost = 0;
};

RemoteTable& Remotes() {
  static RemoteTable t;
  return t;
}

// Returns a shared owner, so the socket stays open for this call even if CloseRemoteWindow erases
// the entry meanwhile.
std::shared_ptr<Remote> GetRemote(RemoteWindow w) {
  RemoteTable& t = Remotes();
  std::lock_guard<std::mutex> g(t.mu);
  auto it = t.remotes.find(w);
  return it == t.remotes.end() ? nullptr : it->second;
}

// Name "ab" is sent as 'A', 02 00, 'a' 00, 'b' 00. The answer is three bytes: 'a' and a
// little-endian atom. Any failure or a wrong tag gives 0.
ATOM AddRemoteAtom(RemoteWindow w, std::u16string_view name) {
  auto r = GetRemote(w);
  if (!r) return 0;
  std::string frame;
  frame += static_cast<char>(kAddAtom);
  PutU(frame, name.size(), 2);
  for (char16_t c : name) PutU(frame, c, 2);
  std::lock_guard<std::mutex> g(r->mu);
  char reply[3];
  if (!SendAll(r->fd, frame) || !RecvExact(r->fd, reply, sizeof reply, kIoTimeoutMs)) return 0;
  if (static_cast<uint8_t>(reply[0]) != kAtomReply) return 0;
  return static_cast<ATOM>(static_cast<uint8_t>(reply[1]) | (static_cast<uint8_t>(reply[2]) << 8));
}

// Reads atomHost under the table lock, but calls SetAtomForwarder after releasing it.
void UpdateAtomForwarder() {
  RemoteTable& t = Remotes();
  RemoteWindow host;
  {
    std::lock_guard<std::mutex> g(t.mu);
    host = t.atomHost;
  }
  // A listening server keeps its atoms local; in every other case the empty function clears
  // forwarding.
  if (host && g_servers.load() == 0)
    SetAtomForwarder([host](std::u16string_view name) { return AddRemoteAtom(host, name); });
  else
    SetAtomForwarder({});
}

}  // namespace

// The class name wins; the window name is used only when the class name is empty. Each successful
// call makes a new connection and handle, even for the same instance.
RemoteWindow FindRemoteWindow(std::string_view className, std::string_view windowName) {
  if (className.empty() && windowName.empty()) return 0;
  auto dir = RuntimeFolder();
  if (!dir) return 0;
  // Uses the same naming as Claim, so both sides derive the same socket file.
  std::string base = className.empty() ? EndpointName("title", windowName) : EndpointName("class", className);
  sockaddr_un addr;
  if (!MakeAddress(*dir / (base + ".sock"), addr)) return 0;
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  // Bounds blocking sends at 5 seconds; receives are bounded by poll in RecvExact.
  timeval tv{kIoTimeoutMs / 1000, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  // A socket left by a dead instance refuses the connection.
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || !PeerIsUs(fd)) {
    ::close(fd);
    return 0;
  }
  auto r = std::make_shared<Remote>();
  r->fd = fd;
  RemoteWindow w;
  {
    RemoteTable& t = Remotes();
    std::lock_guard<std::mutex> g(t.mu);
    w = t.next++;
    t.remotes[w] = r;
    // The last instance found becomes the atom host.
    t.atomHost = w;
  }
  UpdateAtomForwarder();
  return w;
}

// wParam and lParam are sign-extended to 64 bits, so Consume restores negative values exactly.
// True only means the 21 bytes were written.
bool PostRemoteMessage(RemoteWindow window, uint32_t message, intptr_t wParam, intptr_t lParam) {
  auto r = GetRemote(window);
  if (!r) return false;
  std::string frame;
  frame += static_cast<char>(kPost);
  PutU(frame, message, 4);
  PutU(frame, static_cast<uint64_t>(static_cast<int64_t>(wParam)), 8);
  PutU(frame, static_cast<uint64_t>(static_cast<int64_t>(lParam)), 8);
  std::lock_guard<std::mutex> g(r->mu);
  return SendAll(r->fd, frame);
}

// An unknown handle changes nothing but still refreshes the forwarder.
void CloseRemoteWindow(RemoteWindow window) {
  RemoteTable& t = Remotes();
  {
    std::lock_guard<std::mutex> g(t.mu);
    t.remotes.erase(window);
    if (t.atomHost == window) t.atomHost = 0;
  }
  UpdateAtomForwarder();
}

// ---- server side ----

struct InstanceServer::Impl {
  struct Endpoint {
    fs::path socketPath;
    int lockFd = -1;
    int listenFd = -1;
  };
  // in holds received bytes that do not yet form a complete frame.
  struct Client {
    int fd;
    std::string in;
  };

  std::vector<Endpoint> endpoints;
  std::vector<Client> clients;  // in the order they were accepted
  // Self-pipe: Stop writes one byte to wake[1], so the poll in Run returns and the thread ends.
  int wake[2] = {-1, -1};
  std::thread thread;
  Delivery deliver;
  // Makes Stop decrement g_servers exactly once per successful Listen.
  bool counted = false;

  // The lock is taken before the old socket file is unlinked, so only the lock holder ever removes
  // or replaces it. A start that loses flock returns without touching a live instance's socket.
  bool Claim(const fs::path& dir, const std::string& base) {
    Endpoint e;
    e.lockFd = ::open((dir / (base + ".lock")).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (e.lockFd < 0) return false;
    if (::flock(e.lockFd, LOCK_EX | LOCK_NB) != 0) {  // a live instance holds it
      ::close(e.lockFd);
      return false;
    }
    e.socketPath = dir / (base + ".sock");
    endpoints.push_back(e);  // from here on Release cleans it up
    Endpoint& ep = endpoints.back();
    sockaddr_un addr;
    if (!MakeAddress(ep.socketPath, addr)) return false;
    ::unlink(ep.socketPath.c_str());  // left by an instance that died
    ep.listenFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (ep.listenFd < 0) return false;
    if (::bind(ep.listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return false;
    ::chmod(ep.socketPath.c_str(), 0600);
    return ::listen(ep.listenFd, 16) == 0;
  }

  // Runs after a failed Listen, or from Stop once the thread has been joined, so Run is never
  // polling these descriptors meanwhile.
  void Release() {
    for (Endpoint& e : endpoints) {
      if (e.listenFd >= 0) {
        ::close(e.listenFd);
        ::unlink(e.socketPath.c_str());  // ours while we hold the lock
      }
      if (e.lockFd >= 0) ::close(e.lockFd);
    }
    endpoints.clear();
    for (Client& c : clients) ::close(c.fd);
    clients.clear();
    // Resets the pipe ends to -1 so that a later Listen can make a fresh pipe.
    for (int& fd : wake) {
      if (fd >= 0) ::close(fd);
      fd = -1;
    }
  }

  // Handles the complete frames in c.in; false when the client broke the protocol.
  bool Consume(Client& c) {
    // at marks the start of the first unhandled frame. With 30 bytes buffered, one post is
    // handled, at becomes 21, and 9 bytes stay for the next read.
    size_t at = 0;
    bool ok = true;
    while (at < c.in.size()) {
      uint8_t kind = static_cast<uint8_t>(c.in[at]);
      if (kind == kPost) {
        if (c.in.size() - at < kPostSize) break;
        auto message = static_cast<uint32_t>(GetU(c.in, at + 1, 4));
        // Undoes the sign extension done by PostRemoteMessage.
        auto wParam = static_cast<intptr_t>(static_cast<int64_t>(GetU(c.in, at + 5, 8)));
        auto lParam = static_cast<intptr_t>(static_cast<int64_t>(GetU(c.in, at + 13, 8)));
        at += kPostSize;
        try {
          if (deliver) deliver(message, wParam, lParam);
        } catch (...) {
          // A failing receiver must not end the server.
        }
      } else if (kind == kAddAtom) {
        // The tag and the 2-byte unit count must be buffered first.
        if (c.in.size() - at < 3) break;
        size_t units = GetU(c.in, at + 1, 2);
        if (units > kMaxAtomUnits) {
          ok = false;
          break;
        }
        // Waits until the whole name has arrived.
        if (c.in.size() - at < 3 + 2 * units) break;
        std::u16string name;
        for (size_t i = 0; i < units; ++i) name += static_cast<char16_t>(GetU(c.in, at + 3 + 2 * i, 2));
        at += 3 + 2 * units;
        ATOM atom = AddLocalAtom(name);
        std::string reply;
        reply += static_cast<char>(kAtomReply);
        PutU(reply, atom, 2);
        // A non-blocking send: a reply that cannot be written whole at once ends this client,
        // instead of stalling the thread that serves all the others.
        if (::send(c.fd, reply.data(), reply.size(), MSG_NOSIGNAL | MSG_DONTWAIT) != static_cast<ssize_t>(reply.size())) {
          ok = false;
          break;
        }
      } else {
        ok = false;
        break;
      }
    }
    // Drops the handled prefix, even when the client is about to be dropped.
    c.in.erase(0, at);
    return ok;
  }

  // Reads what the client sent so far; false when it is gone or misbehaved.
  bool Drain(Client& c) {
    // Reads until EAGAIN and consumes after each chunk, so a frame split across reads completes as
    // its bytes arrive.
    char buf[4096];
    for (;;) {
      ssize_t n = ::recv(c.fd, buf, sizeof buf, MSG_DONTWAIT);
      if (n > 0) {
        c.in.append(buf, static_cast<size_t>(n));
        if (!Consume(c)) return false;
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
      // n == 0 means the peer closed; any partial frame left in c.in is discarded.
      return false;  // closed or failed
    }
  }

  // The poll list is rebuilt on every pass because clients come and go: index 0 is the wake pipe,
  // then one slot per listener, then the clients. Any event on the wake pipe ends the thread, even
  // with data still pending.
  void Run() {
    for (;;) {
      std::vector<pollfd> fds;
      fds.push_back({wake[0], POLLIN, 0});
      for (Endpoint& e : endpoints) fds.push_back({e.listenFd, POLLIN, 0});
      for (Client& c : clients) fds.push_back({c.fd, POLLIN, 0});
      if (::poll(fds.data(), fds.size(), -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (fds[0].revents) return;
      // Drains every client whenever poll returns, not only those with events.
      DrainAll();
      for (size_t i = 0; i < endpoints.size(); ++i) {
        if (!fds[1 + i].revents) continue;
        for (;;) {
          // The listener is non-blocking, so accept4 fails once the backlog is empty, which ends
          // this loop.
          int fd = ::accept4(endpoints[i].listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
          if (fd < 0) break;
          if (!PeerIsUs(fd) || clients.size() >= kMaxClients) {
            ::close(fd);
            continue;
          }
          // What earlier senders wrote before this one connected is handled first, so
          // that a sender that is done comes before a later one.
          DrainAll();
          // Appended last, which keeps clients in accept order; DrainAll therefore serves earlier
          // connections first.
          clients.push_back({fd, {}});
          if (!Drain(clients.back())) {
            ::close(fd);
            clients.pop_back();
          }
        }
      }
    }
  }

  // The index advances only on success, so the element moved into slot i by erase is not skipped.
  void DrainAll() {
    for (size_t i = 0; i < clients.size();) {
      if (Drain(clients[i])) {
        ++i;
      } else {
        ::close(clients[i].fd);
        clients.erase(clients.begin() + static_cast<long>(i));
      }
    }
  }
};

// The Impl is made once and reused by every Listen and Stop.
InstanceServer::InstanceServer() : impl_(std::make_unique<Impl>()) {}

// Stop joins the thread before impl_ is destroyed.
InstanceServer::~InstanceServer() { Stop(); }

// Stops any earlier listening first. If the class is free but the title is held by a live
// instance, the class is claimed, then released, and the result is false.
bool InstanceServer::Listen(std::string_view className, std::string_view windowName, Delivery deliver) {
  Stop();
  if (className.empty() && windowName.empty()) return false;
  auto dir = RuntimeFolder();
  if (!dir) return false;
  bool ok = true;
  if (!className.empty()) ok = impl_->Claim(*dir, EndpointName("class", className));
  if (ok && !windowName.empty()) ok = impl_->Claim(*dir, EndpointName("title", windowName));
  if (ok) ok = ::pipe2(impl_->wake, O_CLOEXEC) == 0;
  if (!ok) {
    impl_->Release();
    return false;
  }
  impl_->deliver = std::move(deliver);
  // Counted before UpdateAtomForwarder, so forwarding is off before the thread starts.
  impl_->counted = true;
  ++g_servers;
  UpdateAtomForwarder();
  // The thread gets a raw Impl pointer; Stop joins it before Release or destruction.
  impl_->thread = std::thread([impl = impl_.get()] { impl->Run(); });
  return true;
}

// The write is retried on EINTR; one byte is enough because Run returns on any event on the pipe.
// Stop can also be called when not listening.
void InstanceServer::Stop() {
  if (impl_->thread.joinable()) {
    char b = 1;
    while (::write(impl_->wake[1], &b, 1) < 0 && errno == EINTR) {
    }
    impl_->thread.join();
  }
  impl_->Release();
  impl_->deliver = nullptr;
  if (impl_->counted) {
    impl_->counted = false;
    --g_servers;
    UpdateAtomForwarder();
  }
}

// Delivery runs on the server thread and posts each message on to target.
bool InstanceServer::Listen(std::string_view className, std::string_view windowName, HWND target) {
  return Listen(className, windowName, [target](uint32_t message, intptr_t wParam, intptr_t lParam) {
    ::PostMessage(target, message, static_cast<WPARAM>(wParam), lParam);
  });
}

bool InstanceServer::Listening() const { return impl_->thread.joinable(); }

}  // namespace win

// A null name becomes empty, so two nulls give 0.
RemoteHWND FindWindow(const char* className, const char* windowName) {
  return {win::FindRemoteWindow(className ? className : "", windowName ? windowName : "")};
}

// Converts both names to the system code page before the lookup.
RemoteHWND FindWindowW(const char16_t* className, const char16_t* windowName) {
  AnsiString c = className ? vcl::WideToAnsi(className) : AnsiString();
  AnsiString w = windowName ? vcl::WideToAnsi(windowName) : AnsiString();
  return {win::FindRemoteWindow(c, w)};
}

bool PostMessage(RemoteHWND target, UINT msg, WPARAM wParam, LPARAM lParam) {
  return win::PostRemoteMessage(target.id, msg, static_cast<intptr_t>(wParam), lParam);
}
