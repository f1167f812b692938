#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for the reference service: one request per connection,
// the connection closed after the reply. It reads request heads ended by LF LF as well as by
// CR LF CR LF (the server-command client writes bare line feeds) and a Content-Length body.
#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <thread>

namespace testbed {

struct HttpRequest {
  std::string method;
  std::string path;
  std::string head;  // the request line and header lines as received, without the empty line
  std::string body;
};

struct HttpReply {
  int status = 200;
  std::string body;
  bool chunked = false;  // Transfer-Encoding: chunked, in pieces of chunkSize bytes
  size_t chunkSize = 1000;
  bool closeWithoutReply = false;
  bool cutShort = false;  // only the first half of the body, then the close: no closing chunk, or short of its length
};

class LoopbackHttpServer {
 public:
  using Handler = std::function<HttpReply(const HttpRequest&)>;
  static constexpr size_t kMaxBody = 256u << 20;

  LoopbackHttpServer() = default;
  ~LoopbackHttpServer();
  LoopbackHttpServer(const LoopbackHttpServer&) = delete;
  LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

  // Listens on a port the system chooses; throws std::runtime_error when it cannot.
  void Start(Handler handler);
  // Stops accepting, breaks open connections and waits for their threads. The handler must
  // return promptly once the owner has told it to stop.
  void Stop();
  uint16_t Port() const { return port_; }

 private:
  struct Connection {
    int fd = -1;
    std::thread thread;
    std::atomic<bool> done{false};
  };

  void AcceptLoop();
  void Serve(Connection& c);
  void ReapFinished();

  Handler handler_;
  int listenFd_ = -1;
  int wakeFd_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread acceptThread_;
  std::mutex mu_;
  std::list<Connection> connections_;
};

}  // namespace testbed
