/*
 * Runs an HTTP/1.1 server on the loopback address that answers one request per connection. Start
 * binds a port the system picks and runs AcceptLoop on its own thread. That loop polls the
 * listening socket together with an eventfd and starts one thread per accepted connection. Each
 * connection thread runs Serve, which buffers input until the head and body are complete, calls
 * the handler and writes a reply shaped by the HttpReply flags. Connections sit in a std::list
 * under mu_, so references to them stay valid; finished ones are joined by ReapFinished, and Stop
 * wakes, breaks and joins everything.
 */
#include "testbed/scp/LoopbackHttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>

namespace testbed {

namespace {

// Bound on each wait for request bytes in Serve; a client silent this long loses its connection
// without a reply.
constexpr int kIoBoundMs = 30000;

// Loops because send may write only part of the data; MSG_NOSIGNAL turns a vanished peer into a
// false return instead of SIGPIPE.
bool SendAll(int fd, const std::string& data) {
  size_t off = 0;
  while (off < data.size()) {
    ssize_t n = ::send(fd, data.data() + off, data.size() - off, MSG_NOSIGNAL);
    if (n <= 0) return false;
    off += static_cast<size_t>(n);
  }
  return true;
}

std::string Reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    // Any other code gets a generic reason phrase; the status number itself is still sent.
    default: return "Status";
  }
}

// Value of a header in a head whose lines end with LF (a CR before it is dropped).
std::string HeaderValue(const std::string& head, const std::string& name) {
  size_t pos = 0;
  while (pos < head.size()) {
    size_t end = head.find('\n', pos);
    if (end == std::string::npos) end = head.size();
    std::string line = head.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t colon = line.find(':');
    // Requiring the colon exactly at the name's length makes the case-insensitive comparison cover
    // the whole name, so a longer header name that starts with it never matches.
    if (colon != std::string::npos && colon == name.size()) {
      bool same = true;
      for (size_t i = 0; i < colon; ++i)
        if (std::tolower(static_cast<unsigned char>(line[i])) != std::tolower(static_cast<unsigned char>(name[i])))
          same = false;
      if (same) {
        // Leading spaces of the value are skipped; trailing ones stay.
        size_t v = colon + 1;
        while (v < line.size() && line[v] == ' ') ++v;
        return line.substr(v);
      }
    }
    pos = end + 1;
  }
  // Empty when no line matches, which Serve reads as a zero-length body.
  return std::string();
}

}  // namespace

LoopbackHttpServer::~LoopbackHttpServer() { Stop(); }

void LoopbackHttpServer::Start(Handler handler) {
  handler_ = std::move(handler);
  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listenFd_ < 0) throw std::runtime_error("socket");
  int one = 1;
  ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  // The zeroed address leaves port 0, so bind takes a port the system picks; getsockname below
  // reads it back into port_.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&a), sizeof a) < 0 || ::listen(listenFd_, 16) < 0) {
    ::close(listenFd_);
    listenFd_ = -1;
    throw std::runtime_error("bind/listen");
  }
  socklen_t len = sizeof a;
  ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&a), &len);
  port_ = ntohs(a.sin_port);
  // The eventfd exists only so that Stop can wake the accept thread's poll.
  wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  // Cleared so that a server started again after Stop accepts connections.
  stopping_ = false;
  acceptThread_ = std::thread([this] { AcceptLoop(); });
}

void LoopbackHttpServer::Stop() {
  // Returns at once when Start never ran or Stop already finished, so the destructor can call it
  // unconditionally.
  if (!acceptThread_.joinable()) return;
  stopping_ = true;
  uint64_t one = 1;
  // Wakes the poll in AcceptLoop at once; without the write the loop would still see stopping_
  // within its one-second poll timeout.
  if (::write(wakeFd_, &one, sizeof one) < 0) std::perror("eventfd");
  // The accept thread is joined first, so connections_ no longer grows while it is walked below.
  acceptThread_.join();
  {
    std::lock_guard<std::mutex> g(mu_);
    // Shutting the sockets down makes connection threads blocked in poll or recv return; threads
    // already done have closed their descriptor.
    for (auto& c : connections_)
      if (!c.done) ::shutdown(c.fd, SHUT_RDWR);
  }
  // Joined outside mu_; with the accept thread gone, nothing else touches the list now.
  for (auto& c : connections_) c.thread.join();
  connections_.clear();
  ::close(listenFd_);
  ::close(wakeFd_);
  listenFd_ = wakeFd_ = -1;
}

void LoopbackHttpServer::ReapFinished() {
  std::lock_guard<std::mutex> g(mu_);
  for (auto it = connections_.begin(); it != connections_.end();) {
    if (it->done) {
      // done is the connection thread's last step, so this join returns promptly.
      it->thread.join();
      it = connections_.erase(it);
    } else {
      ++it;
    }
  }
}

void LoopbackHttpServer::AcceptLoop() {
  while (!stopping_) {
    pollfd p[2] = {{listenFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    // Timeouts and interrupted polls go round again, so stopping_ is checked at least once a
    // second.
    if (::poll(p, 2, 1000) <= 0) continue;
    // A write to the eventfd ends the loop even when a connection is also pending.
    if (p[1].revents) break;
    int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    // Finished connections are joined before a new one is added, which keeps dead threads from
    // piling up in the list.
    ReapFinished();
    std::lock_guard<std::mutex> g(mu_);
    Connection& c = connections_.emplace_back();
    c.fd = fd;
    // The lambda holds a reference to the list element; std::list never moves its elements, and an
    // entry is erased only after its thread is joined.
    c.thread = std::thread([this, &c] {
      Serve(c);
      ::close(c.fd);
      c.done = true;
    });
  }
}

void LoopbackHttpServer::Serve(Connection& c) {
  std::string in;
  size_t headEnd = std::string::npos, bodyStart = 0, want = 0;
  char buf[65536];
  for (;;) {
    if (headEnd == std::string::npos) {
      // Whichever head terminator appears first wins. For "GET / HTTP/1.1\n\n", lf is 14, so
      // headEnd is 14 and the body starts at 16.
      size_t lf = in.find("\n\n"), crlf = in.find("\r\n\r\n");
      if (lf != std::string::npos && (crlf == std::string::npos || lf < crlf)) {
        headEnd = lf;
        bodyStart = lf + 2;
      } else if (crlf != std::string::npos) {
        headEnd = crlf;
        bodyStart = crlf + 4;
      }
      if (headEnd != std::string::npos) {
        std::string length = HeaderValue(in.substr(0, headEnd), "Content-Length");
        // A missing or non-numeric Content-Length gives 0, because strtoull stops at the first
        // non-digit.
        want = length.empty() ? 0 : std::strtoull(length.c_str(), nullptr, 10);
        // A body declared larger than kMaxBody closes the connection without reading it or
        // answering.
        if (want > kMaxBody) return;
      }
    }
    // The request is complete once bodyStart + want bytes are buffered; any bytes past that are
    // ignored.
    if (headEnd != std::string::npos && in.size() >= bodyStart + want) break;
    pollfd p{c.fd, POLLIN, 0};
    // Also returns when the server is stopping, since the shutdown in Stop makes poll return.
    if (::poll(&p, 1, kIoBoundMs) <= 0 || stopping_) return;
    ssize_t n = ::recv(c.fd, buf, sizeof buf, 0);
    if (n <= 0) return;
    in.append(buf, static_cast<size_t>(n));
  }
  HttpRequest req;
  std::string firstLine = in.substr(0, in.find('\n'));
  if (!firstLine.empty() && firstLine.back() == '\r') firstLine.pop_back();
  // For "POST /x HTTP/1.1", s1 is 4 and s2 is 7, so the path is the two characters "/x"; a line
  // with fewer than two spaces is answered with 400.
  size_t s1 = firstLine.find(' '), s2 = firstLine.find(' ', s1 == std::string::npos ? 0 : s1 + 1);
  if (s1 == std::string::npos || s2 == std::string::npos) {
    SendAll(c.fd, "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    return;
  }
  req.method = firstLine.substr(0, s1);
  req.path = firstLine.substr(s1 + 1, s2 - s1 - 1);
  req.head = in.substr(0, headEnd);
  req.body = in.substr(bodyStart, want);

  HttpReply reply = handler_(req);
  // closeWithoutReply drops the connection with nothing written; the thread's close follows.
  if (reply.closeWithoutReply || stopping_) return;
  std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " " + Reason(reply.status) +
                     "\r\nContent-Type: text/html\r\nConnection: close\r\n";
  const size_t length = reply.body.size();
  // length is taken before the cut, so a plain reply announces the full size but carries half: a
  // 2500-byte body announces 2500 and sends 1250.
  if (reply.cutShort) reply.body.resize(length / 2);
  if (reply.chunked) {
    std::string out = head + "Transfer-Encoding: chunked\r\n\r\n";
    // A zero chunkSize falls back to 1000. A 2500-byte body goes out as chunks of hex size 3e8,
    // 3e8 and 1f4, followed by the zero chunk.
    size_t step = reply.chunkSize ? reply.chunkSize : 1000;
    for (size_t off = 0; off < reply.body.size(); off += step) {
      size_t n = std::min(step, reply.body.size() - off);
      char size[32];
      std::snprintf(size, sizeof size, "%zx\r\n", n);
      out += size;
      out.append(reply.body, off, n);
      out += "\r\n";
    }
    // A cut reply ends without the zero chunk, so the chunked body is never terminated.
    if (!reply.cutShort) out += "0\r\n\r\n";
    SendAll(c.fd, out);
  } else {
    SendAll(c.fd, head + "Content-Length: " + std::to_string(length) + "\r\n\r\n" + reply.body);
  }
  ::shutdown(c.fd, SHUT_WR);
}

}  // namespace testbed
