#pragma once
// A one-connection TCP server on 127.0.0.1 for the socket and HTTP tests: it accepts one
// client and runs a handler on the connection in its own thread. Blocking calls time out after
// a generous bound, so a broken client fails the test instead of hanging it.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

namespace testsupport {

constexpr int kIoBoundSeconds = 20;

inline int ListenLoopback(uint16_t& port, int rcvbuf = 0, bool listenToo = true) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket");
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (rcvbuf) ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) < 0) throw std::runtime_error("bind");
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  port = ntohs(a.sin_port);
  if (listenToo && ::listen(fd, 4) < 0) throw std::runtime_error("listen");
  return fd;
}

inline void SetIoTimeout(int fd) {
  timeval tv{kIoBoundSeconds, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

inline bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Everything until the peer closes (or the bound passes).
inline std::string ReadToEnd(int fd) {
  std::string out;
  char buf[65536];
  for (;;) {
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return out;
    out.append(buf, static_cast<size_t>(n));
  }
}

// An HTTP request: the head up to its empty line ("\n\n" as this client writes it, or CR LF
// pairs) and as many body bytes as its Content-Length names.
inline std::string ReadHttpRequest(int fd) {
  std::string in;
  char buf[4096];
  size_t headEnd = std::string::npos, bodyStart = 0;
  for (;;) {
    if (headEnd == std::string::npos) {
      if ((headEnd = in.find("\n\n")) != std::string::npos)
        bodyStart = headEnd + 2;
      else if ((headEnd = in.find("\r\n\r\n")) != std::string::npos)
        bodyStart = headEnd + 4;
    }
    if (headEnd != std::string::npos) {
      size_t want = 0;
      auto p = in.find("Content-Length: ");
      if (p != std::string::npos && p < headEnd) want = std::stoul(in.substr(p + 16));
      if (in.size() >= bodyStart + want) return in;
    }
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return in;
    in.append(buf, static_cast<size_t>(n));
  }
}

class LoopbackServer {
 public:
  using Handler = std::function<void(int fd)>;
  explicit LoopbackServer(Handler handler, int rcvbuf = 0) {
    listenFd_ = ListenLoopback(port_, rcvbuf);
    thread_ = std::thread([this, h = std::move(handler)] {
      pollfd p{listenFd_, POLLIN, 0};
      if (::poll(&p, 1, kIoBoundSeconds * 1000) != 1) return;
      int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) return;
      SetIoTimeout(fd);
      h(fd);
      ::close(fd);
    });
  }
  ~LoopbackServer() {
    if (thread_.joinable()) thread_.join();
    ::close(listenFd_);
  }
  uint16_t port() const { return port_; }
  std::string hostPort() const { return "127.0.0.1:" + std::to_string(port_); }
  // Waits for the handler to end.
  void Join() {
    if (thread_.joinable()) thread_.join();
  }

 private:
  int listenFd_ = -1;
  uint16_t port_ = 0;
  std::thread thread_;
};

// Polls pred until it holds or the bound passes; true when it held.
inline bool WaitUntil(const std::function<bool()>& pred, std::chrono::milliseconds bound = std::chrono::seconds(20)) {
  auto end = std::chrono::steady_clock::now() + bound;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace testsupport
