#include "platform/net/HttpClient.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <linux/sockios.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <exception>
#include <mutex>
#include <set>
#include <vector>

#include "platform/vcl/Clock.h"

namespace net {
namespace {

std::once_flag g_curlInit;

std::mutex& CaMutex() {
  static std::mutex m;
  return m;
}
std::string& CaPath() {
  static std::string s;
  return s;
}

// What a time listener may touch after the exchange that registered it has ended.
struct WakeBox {
  std::mutex mu;
  CURLM* multi = nullptr;
  void Wake() {
    std::lock_guard<std::mutex> g(mu);
    if (multi) curl_multi_wakeup(multi);
  }
};

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
      return false;
  }
  return true;
}

std::string_view TrimView(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

int PortOf(const sockaddr_storage& ss) {
  if (ss.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in*>(&ss)->sin_port);
  if (ss.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6*>(&ss)->sin6_port);
  return -1;
}

std::atomic<size_t> g_tcpInfoLimit{0};

// What the kernel's TCP_INFO tells of a connection: how many segments carrying data arrived (a FIN
// counts nothing here; unknown to an older kernel, whose answer stops short of the count), how
// many bytes in sequence (a FIN counts one; unknown to a kernel older still), and whether the
// server closed it.
struct TcpView {
  bool dataSegsKnown = false;
  uint32_t dataSegsIn = 0;
  bool bytesKnown = false;
  uint64_t bytesIn = 0;
  bool peerClosed = false;
};
constexpr uint8_t kTcpClose = 7;
constexpr uint8_t kTcpCloseWait = 8;

int PendingError(int fd) {
  int err = 0;
  socklen_t len = sizeof err;
  return getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 ? err : 0;
}

bool ViewTcp(int fd, TcpView& v) {
  tcp_info ti{};
  socklen_t len = sizeof ti;
  if (const size_t limit = g_tcpInfoLimit.load(); limit > 0) len = static_cast<socklen_t>(std::min<size_t>(len, limit));
  if (fd < 0 || getsockopt(fd, IPPROTO_TCP, TCP_INFO, &ti, &len) != 0) return false;
  v.dataSegsKnown = len >= offsetof(tcp_info, tcpi_data_segs_in) + sizeof ti.tcpi_data_segs_in;
  v.dataSegsIn = ti.tcpi_data_segs_in;
  v.bytesKnown = len >= offsetof(tcp_info, tcpi_bytes_received) + sizeof ti.tcpi_bytes_received;
  v.bytesIn = ti.tcpi_bytes_received;
  // Its FIN came while ours stays open; or a reset answered what we wrote after the FIN, which
  // leaves EPIPE where a reset alone leaves ECONNRESET, until a read or write takes it.
  v.peerClosed = ti.tcpi_state == kTcpCloseWait || (ti.tcpi_state == kTcpClose && PendingError(fd) == EPIPE);
  return true;
}

// The bytes of data that came and wait unread (SIOCINQ): the kernel leaves the FIN out, read or not.
bool Unread(int fd, uint64_t& bytes) {
  int n = 0;
  if (fd < 0 || ioctl(fd, SIOCINQ, &n) != 0 || n < 0) return false;
  bytes = static_cast<uint64_t>(n);
  return true;
}

// What a request's connection showed from the request going out to its close or the exchange's
// end, for ReplyBegan.
struct RequestSight {
  bool counted = false;  // every count below was taken, at the request and at the end
  bool tls = false;
  uint32_t dataSegs = 0;         // plain text: segments carrying data that came
  uint64_t unreadAtRequest = 0;  // TLS: bytes that waited unread as the request went
  uint64_t arrived = 0;          // TLS: bytes of data that came since: OpenSSL read them or they wait
  uint64_t kernelBytes = 0;      // TLS: what the kernel counted since, its FIN included
  uint64_t noReply = 0;          // TLS: bytes of the records decrypted to only alerts or handshake
  bool replyRecord = false;      // TLS: a record of application data came
};

// Whether a byte of the reply came, so that the request must not go again. In plain text any data.
// Over TLS any byte, even of a record cut short or never read, but for records that held only
// alerts or handshake messages (a close_notify, a session ticket, a key update); OpenSSL reads in
// order, first what waited unread at the request. What was not counted counts as begun.
bool ReplyBegan(const RequestSight& s) {
  if (!s.counted) return true;
  if (!s.tls) return s.dataSegs > 0;
  // More than OpenSSL read and what waits, beyond the server's FIN: someone else read the socket.
  if (s.replyRecord || s.kernelBytes > s.arrived + 1) return true;
  return s.arrived > 0 && s.unreadAtRequest + s.arrived > s.noReply;
}

// The OpenSSL connection under a TLS transfer of curl's; null in plain text.
SSL* TlsOf(CURL* easy) {
  curl_tlssessioninfo* info = nullptr;
  if (curl_easy_getinfo(easy, CURLINFO_TLS_SSL_PTR, &info) != CURLE_OK || !info ||
      info->backend != CURLSSLBACKEND_OPENSSL)
    return nullptr;
  return static_cast<SSL*>(info->internals);
}

std::string AddressText(const sockaddr* addr) {
  char buf[INET6_ADDRSTRLEN] = {0};
  if (addr->sa_family == AF_INET) {
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(addr)->sin_addr, buf, sizeof buf);
  } else if (addr->sa_family == AF_INET6) {
    inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(addr)->sin6_addr, buf, sizeof buf);
  }
  return buf;
}

// Whether fd is the connection curl names by its ends (a local port alone may serve two peers; a
// reset connection has no peer any more).
bool IsConnection(int fd, const char* peerIp, int peerPort, int localPort) {
  sockaddr_storage local{}, peer{};
  socklen_t localLen = sizeof local, peerLen = sizeof peer;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLen) != 0 || PortOf(local) != localPort) return false;
  if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLen) != 0) return true;
  return PortOf(peer) == peerPort && AddressText(reinterpret_cast<const sockaddr*>(&peer)) == peerIp;
}

}  // namespace

struct THttpClient::Impl {
  CURL* easy = nullptr;
  CURLM* multi = nullptr;  // holds the kept connections; made on first use, dropped by Disconnect
  std::shared_ptr<WakeBox> wake = std::make_shared<WakeBox>();

  std::mutex mu;  // performing, abort, multi
  bool performing = false;
  bool abort = false;

  std::mutex eventsMu;
  std::shared_ptr<const THttpEvents> events = std::make_shared<THttpEvents>();

  // Sockets that curl holds, and those of them whose connection was made.
  mutable std::mutex fdMu;
  std::set<int> openFds;
  std::set<int> connectedFds;

  // One exchange.
  bool post = false;
  std::string_view body;
  size_t bodyPos = 0;
  std::string* out = nullptr;
  std::vector<int> newFds;
  bool resolvingSent = false;
  bool connected = false;
  bool uploadStarted = false, uploadEnded = false;
  bool readStarted = false;
  bool replyBegun = false;  // a byte of the reply arrived
  // The request of this attempt, watched from when it goes out to its socket's close or the
  // exchange's end: its socket and the counts then (over TLS the bytes that waited unread, then the
  // kernel's), and over TLS its connection, what OpenSSL read of it since and what the records it
  // read held (the size of the one whose header came last).
  struct RequestWatch {
    bool sent = false;
    bool onKept = false;
    bool seen = false;  // the end was looked at
    int fd = -1;
    bool counted = false;
    uint32_t dataSegsAtRequest = 0;
    uint64_t unreadAtRequest = 0;
    uint64_t bytesAtRequest = 0;
    SSL* tls = nullptr;
    BIO* in = nullptr;
    uint64_t read = 0;
    size_t recordSize = 0;
    uint64_t noReply = 0;
    bool replyRecord = false;
    bool closeNotify = false;
  } watch;
  bool curlResend = false;  // curl tried to send the request again itself
  bool peerClosed = false;  // how the request's connection ended: closed, or else reset
  int64_t expected = -1;
  int64_t received = 0;
  uint64_t lastActivity = 0;
  int status = 0;
  std::string statusLine;
  AnsiString contentEncoding;
  int64_t contentLength = -1;
  const AnsiString* url = nullptr;
  std::string host;  // of url, made when a status text needs it
  std::exception_ptr handlerError;
  char errbuf[CURL_ERROR_SIZE] = {0};

  // The settings the handle was last configured with, and its header lists.
  std::string configured;
  curl_slist* getHeaders = nullptr;
  curl_slist* postHeaders = nullptr;
  void FreeHeaders() {
    curl_slist_free_all(getHeaders);
    curl_slist_free_all(postHeaders);
    getHeaders = postHeaders = nullptr;
  }

  std::shared_ptr<const THttpEvents> Events() {
    std::lock_guard<std::mutex> g(eventsMu);
    return events;
  }

  // Handlers run inside curl's callbacks: nothing may be thrown through it.
  template <class F>
  void Fire(F&& f) {
    try {
      f(*Events());
    } catch (...) {
      if (!handlerError) handlerError = std::current_exception();
    }
  }

  void Status(THttpStatus s, const AnsiString& text) {
    Fire([&](const THttpEvents& e) {
      if (e.OnStatus) e.OnStatus(s, text);
    });
  }

  const std::string& Host();

  void Touch() { lastActivity = vcl::GetClock().TickMs(); }

  void EndUpload() {
    if (uploadStarted && !uploadEnded) {
      uploadEnded = true;
      Fire([&](const THttpEvents& e) {
        if (e.OnWorkEnd) e.OnWorkEnd(TWorkMode::Write);
      });
    }
  }

  // While the request's socket is still there (its SSL may be gone: only counts are looked at):
  // did a byte of the reply reach it, even short of a line, which neither curl nor our callbacks
  // see; and did the server close or reset it. The kernel's count before the unread bytes, so that
  // a byte coming between counts as arrived rather than unseen.
  void SeeRequestConnection() {
    RequestWatch& w = watch;
    w.seen = true;
    RequestSight s;
    s.tls = w.tls != nullptr;
    TcpView v;
    const bool viewed = ViewTcp(w.fd, v);
    if (s.tls) {
      uint64_t unread = 0;
      s.counted = w.counted && viewed && v.bytesKnown && Unread(w.fd, unread) && w.read + unread >= w.unreadAtRequest;
      if (s.counted) {
        s.unreadAtRequest = w.unreadAtRequest;
        s.arrived = w.read + unread - w.unreadAtRequest;
        s.kernelBytes = v.bytesIn - w.bytesAtRequest;
        s.noReply = w.noReply;
        s.replyRecord = w.replyRecord;
      }
    } else {
      s.counted = w.counted && viewed && v.dataSegsKnown;
      s.dataSegs = v.dataSegsIn - w.dataSegsAtRequest;
    }
    if (ReplyBegan(s)) replyBegun = true;
    peerClosed = v.peerClosed || w.closeNotify;
    w.fd = -1;
    w.tls = nullptr;
    w.in = nullptr;
  }

  // What OpenSSL reads of the request's connection. The callback stays on the connection, which
  // curl may keep: it counts only while that request is watched.
  static long TlsRead(BIO* b, int oper, const char*, size_t, int, long, int ret, size_t* processed) {
    auto* d = reinterpret_cast<Impl*>(BIO_get_callback_arg(b));
    if (oper == (BIO_CB_READ | BIO_CB_RETURN) && ret > 0 && processed && d && b == d->watch.in)
      d->watch.read += *processed;
    return ret;
  }

  // OpenSSL's message callback on the request's TLS connection, for what it receives: a record's
  // header (its size, and in TLS 1.2 its content type), in TLS 1.3 the true type once the record
  // is decrypted, then the alerts and handshake messages it held.
  static void TlsMessage(int writeP, int, int contentType, const void* buf, size_t len, SSL* ssl, void* p) {
    auto* d = static_cast<Impl*>(p);
    RequestWatch& w = d->watch;
    if (writeP != 0 || len == 0 || ssl != w.tls) return;
    const auto* b = static_cast<const unsigned char*>(buf);
    bool noReply = false;
    switch (contentType) {
      case SSL3_RT_HEADER:
        if (len >= SSL3_RT_HEADER_LENGTH) w.recordSize = SSL3_RT_HEADER_LENGTH + (b[3] << 8 | b[4]);
        if (SSL_version(ssl) < TLS1_3_VERSION && b[0] == SSL3_RT_APPLICATION_DATA) w.replyRecord = true;
        break;
      case SSL3_RT_INNER_CONTENT_TYPE:
        if (b[0] == SSL3_RT_APPLICATION_DATA) w.replyRecord = true;
        noReply = b[0] == SSL3_RT_ALERT || b[0] == SSL3_RT_HANDSHAKE;
        break;
      case SSL3_RT_ALERT:
        if (len >= 2 && b[1] == SSL_AD_CLOSE_NOTIFY) w.closeNotify = true;
        noReply = true;
        break;
      case SSL3_RT_HANDSHAKE:
        noReply = true;
        break;
      default:
        break;
    }
    // A record counts once, however many messages it held.
    if (noReply) {
      w.noReply += w.recordSize;
      w.recordSize = 0;
    }
  }

  // ---- curl callbacks ----
  static curl_socket_t OpenSocket(void* p, curlsocktype, curl_sockaddr* addr) {
    auto* d = static_cast<Impl*>(p);
    // A new connection after the request went is curl sending it again (a kept connection died
    // before a whole line of the reply): only the exchange decides that.
    if (d->watch.sent) {
      d->curlResend = true;
      return CURL_SOCKET_BAD;
    }
    if (!d->resolvingSent) {
      d->resolvingSent = true;
      d->Status(THttpStatus::Resolving, "Resolving hostname " + d->Host() + ".");
    }
    d->Status(THttpStatus::Connecting, "Connecting to " + AddressText(&addr->addr) + ".");
    int fd = socket(addr->family, addr->socktype | SOCK_CLOEXEC, addr->protocol);
    if (fd < 0) return CURL_SOCKET_BAD;
    {
      std::lock_guard<std::mutex> g(d->fdMu);
      d->openFds.insert(fd);
    }
    d->newFds.push_back(fd);
    return fd;
  }

  static int CloseSocket(void* p, curl_socket_t fd) {
    auto* d = static_cast<Impl*>(p);
    if (fd == d->watch.fd && !d->watch.seen) d->SeeRequestConnection();
    bool wasConnected;
    {
      std::lock_guard<std::mutex> g(d->fdMu);
      wasConnected = d->connectedFds.erase(fd) > 0;
      d->openFds.erase(fd);
    }
    if (wasConnected) d->Status(THttpStatus::Disconnecting, "Disconnecting.");
    int r = close(fd);
    if (wasConnected) {
      d->Status(THttpStatus::Disconnected, "Disconnected.");
      d->Fire([](const THttpEvents& e) {
        if (e.OnDisconnected) e.OnDisconnected();
      });
    }
    return r;
  }

  static int PreRequest(void* p, char* peerIp, char*, int peerPort, int localPort) {
    auto* d = static_cast<Impl*>(p);
    // The request again, on another connection curl kept: as in OpenSocket.
    RequestWatch& w = d->watch;
    if (w.sent) {
      d->curlResend = true;
      return CURL_PREREQFUNC_ABORT;
    }
    w.sent = true;
    d->connected = true;
    d->Touch();
    // The request's socket: one opened in this exchange, or a kept one.
    const bool fresh = !d->newFds.empty();
    int fd = -1;
    {
      std::lock_guard<std::mutex> g(d->fdMu);
      const auto its = [&](int f) { return d->openFds.count(f) && IsConnection(f, peerIp, peerPort, localPort); };
      if (fresh) {
        for (int f : d->newFds) {
          if (its(f)) fd = f;
        }
        if (fd >= 0) d->connectedFds.insert(fd);
      } else {
        for (int f : d->connectedFds) {
          if (its(f)) fd = f;
        }
      }
    }
    d->newFds.clear();
    w.fd = fd;
    w.onKept = !fresh;
    w.tls = TlsOf(d->easy);
    TcpView v;
    if (w.tls) {
      // The unread bytes before the kernel's count, so that a byte coming between counts as arrived
      // rather than unseen.
      w.in = SSL_get_rbio(w.tls);
      w.counted = w.in && Unread(fd, w.unreadAtRequest) && ViewTcp(fd, v) && v.bytesKnown;
      w.bytesAtRequest = v.bytesIn;
      if (w.in) {
        BIO_set_callback_ex(w.in, &Impl::TlsRead);
        BIO_set_callback_arg(w.in, reinterpret_cast<char*>(d));
      }
      SSL_set_msg_callback(w.tls, &Impl::TlsMessage);
      SSL_set_msg_callback_arg(w.tls, d);
    } else {
      w.counted = ViewTcp(fd, v) && v.dataSegsKnown;
      w.dataSegsAtRequest = v.dataSegsIn;
    }
    if (fresh) {
      d->Status(THttpStatus::Connected, "Connected.");
      d->Fire([](const THttpEvents& e) {
        if (e.OnConnected) e.OnConnected();
      });
    }
    if (d->post) {
      d->uploadStarted = true;
      const int64_t size = static_cast<int64_t>(d->body.size());
      d->Fire([&](const THttpEvents& e) {
        if (e.OnWorkBegin) e.OnWorkBegin(TWorkMode::Write, size);
      });
    }
    return d->handlerError ? CURL_PREREQFUNC_ABORT : CURL_PREREQFUNC_OK;
  }

  static size_t Read(char* buffer, size_t size, size_t n, void* p) {
    auto* d = static_cast<Impl*>(p);
    const size_t room = size * n;
    const size_t take = std::min(room, d->body.size() - d->bodyPos);
    std::memcpy(buffer, d->body.data() + d->bodyPos, take);
    d->bodyPos += take;
    d->Touch();
    if (take > 0) {
      const int64_t count = static_cast<int64_t>(d->bodyPos);
      d->Fire([&](const THttpEvents& e) {
        if (e.OnWork) e.OnWork(TWorkMode::Write, count);
      });
    }
    if (d->bodyPos == d->body.size()) d->EndUpload();
    return d->handlerError ? CURL_READFUNC_ABORT : take;
  }

  // curl rewinds the body at the start of the transfer that follows one it was kept from sending
  // again: nothing of it was read then. Rewinding a body that went would be sending it again.
  static int Seek(void* p, curl_off_t offset, int origin) {
    auto* d = static_cast<Impl*>(p);
    return origin == SEEK_SET && offset == 0 && d->bodyPos == 0 ? CURL_SEEKFUNC_OK : CURL_SEEKFUNC_FAIL;
  }

  // The cut upload ends; the next request begins its own.
  void RestartUpload() {
    EndUpload();
    uploadStarted = uploadEnded = false;
  }

  static size_t Header(char* data, size_t size, size_t n, void* p) {
    auto* d = static_cast<Impl*>(p);
    const size_t len = size * n;
    std::string_view line(data, len);
    d->replyBegun = true;
    d->Touch();
    if (StartsWithNoCase(line, "HTTP/")) {
      d->EndUpload();
      d->statusLine = std::string(TrimView(line));
      const size_t sp = line.find(' ');
      d->status = sp == std::string_view::npos ? 0 : std::atoi(std::string(line.substr(sp + 1, 3)).c_str());
      d->contentEncoding.clear();
      d->contentLength = -1;
    } else if (StartsWithNoCase(line, "Content-Encoding:")) {
      d->contentEncoding = AnsiString(TrimView(line.substr(17)));
    } else if (StartsWithNoCase(line, "Content-Length:")) {
      long long v = 0;
      if (vcl::TryStrToInt(TrimView(line.substr(15)), v) && v >= 0) d->contentLength = v;
    } else if (TrimView(line).empty() && d->status >= 200 && !d->readStarted) {
      // The end of a final reply's headers: the body begins to move.
      d->readStarted = true;
      d->expected = d->contentLength;
      const int64_t expected = d->expected;
      d->Fire([&](const THttpEvents& e) {
        if (e.OnWorkBegin) e.OnWorkBegin(TWorkMode::Read, expected);
      });
    }
    return d->handlerError ? 0 : len;
  }

  static size_t Write(char* data, size_t size, size_t n, void* p) {
    auto* d = static_cast<Impl*>(p);
    const size_t len = size * n;
    d->replyBegun = true;
    d->out->append(data, len);
    d->received += static_cast<int64_t>(len);
    d->Touch();
    const int64_t count = d->received;
    d->Fire([&](const THttpEvents& e) {
      if (e.OnWork) e.OnWork(TWorkMode::Read, count);
    });
    return d->handlerError ? 0 : len;
  }

  bool Aborted() {
    std::lock_guard<std::mutex> g(mu);
    return abort;
  }

  bool HasConnection() const {
    std::lock_guard<std::mutex> g(fdMu);
    return !connectedFds.empty();
  }
};

THttpClient::THttpClient() : d_(std::make_unique<Impl>()) {
  std::call_once(g_curlInit, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  d_->easy = curl_easy_init();
  if (!d_->easy) throw std::runtime_error("THttpClient: curl_easy_init failed");
}

THttpClient::~THttpClient() {
  {
    std::lock_guard<std::mutex> g(d_->mu);
    if (d_->multi) curl_multi_cleanup(d_->multi);
    d_->multi = nullptr;
  }
  curl_easy_cleanup(d_->easy);
  d_->FreeHeaders();
}

void THttpClient::SetEvents(THttpEvents events) {
  auto e = std::make_shared<const THttpEvents>(std::move(events));
  std::lock_guard<std::mutex> g(d_->eventsMu);
  d_->events = std::move(e);
}

void THttpClient::Get(const AnsiString& url, std::string& body) { Perform(url, false, {}, body); }

void THttpClient::Post(const AnsiString& url, std::string_view formBody, std::string& body) {
  Perform(url, true, formBody, body);
}

int THttpClient::ResponseCode() const { return d_->status; }
const AnsiString& THttpClient::ContentEncoding() const { return d_->contentEncoding; }

bool THttpClient::Connected() const { return d_->HasConnection(); }

void THttpClient::Disconnect() {
  Impl& d = *d_;
  std::lock_guard<std::mutex> g(d.mu);
  if (d.performing) {
    d.abort = true;
    d.wake->Wake();
    return;
  }
  if (d.multi) {
    // Closing the connection cache closes the kept connections (their close events run here).
    curl_multi_cleanup(d.multi);
    d.multi = nullptr;
  }
}

namespace {

[[noreturn]] void ThrowFor(CURLcode code, CURL* easy, const char* errbuf) {
  std::string detail = errbuf && *errbuf ? errbuf : curl_easy_strerror(code);
  long osErrno = 0;
  curl_easy_getinfo(easy, CURLINFO_OS_ERRNO, &osErrno);
  switch (code) {
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
      throw ENetClosedGracefully();
    case CURLE_COULDNT_RESOLVE_HOST:
      throw ENetSocketError(11001, "Host not found.");
    case CURLE_COULDNT_CONNECT:
      switch (osErrno) {
        case ETIMEDOUT: throw ENetSocketError(10060, "Connection timed out.");
        case ENETUNREACH: throw ENetSocketError(10051, "Network is unreachable.");
        case EHOSTUNREACH: throw ENetSocketError(10065, "No route to host.");
        default: throw ENetSocketError(10061, "Connection refused.");
      }
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
      throw ENetSocketError(osErrno == ECONNABORTED ? 10053 : 10054, "Connection reset by peer.");
    case CURLE_OPERATION_TIMEDOUT:
      throw ENetTimeout("Read timed out.");
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_USE_SSL_FAILED:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
      throw ENetTlsError(detail);
    default:
      throw ENetError(detail, false);
  }
}

std::string HostOf(const AnsiString& url) {
  std::string host;
  CURLU* u = curl_url();
  if (u && curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
    char* h = nullptr;
    if (curl_url_get(u, CURLUPART_HOST, &h, 0) == CURLUE_OK && h) {
      host = h;
      curl_free(h);
    }
  }
  curl_url_cleanup(u);
  return host;
}

}  // namespace

const std::string& THttpClient::Impl::Host() {
  if (host.empty() && url) host = HostOf(*url);
  return host;
}

void THttpClient::Perform(const AnsiString& url, bool post, std::string_view formBody, std::string& body) {
  Impl& d = *d_;
  CURLM* multi;
  {
    std::lock_guard<std::mutex> g(d.mu);
    if (d.performing) throw std::logic_error("THttpClient: an exchange is already running");
    d.performing = true;
    d.abort = false;
    if (!d.multi) d.multi = curl_multi_init();
    multi = d.multi;
    std::lock_guard<std::mutex> w(d.wake->mu);
    d.wake->multi = multi;
  }
  auto wake = d.wake;
  const int listener = vcl::AddTimeListener([wake](vcl::TimeChange) { wake->Wake(); });

  // The exchange's state.
  d.post = post;
  d.body = formBody;
  d.out = &body;
  d.handlerError = nullptr;
  d.url = &url;
  d.host.clear();
  // And that of one attempt.
  const auto beginAttempt = [&d] {
    d.bodyPos = 0;
    d.newFds.clear();
    d.connected = false;
    d.uploadStarted = d.uploadEnded = false;
    d.readStarted = false;
    d.replyBegun = false;
    d.watch = {};
    d.curlResend = d.peerClosed = false;
    d.expected = -1;
    d.received = 0;
    d.status = 0;
    d.statusLine.clear();
    d.contentEncoding.clear();
    d.contentLength = -1;
    d.errbuf[0] = 0;
    d.resolvingSent = false;
    if (!d.HasConnection()) {
      d.resolvingSent = true;
      d.Status(THttpStatus::Resolving, "Resolving hostname " + d.Host() + ".");
    }
  };
  beginAttempt();

  CURL* e = d.easy;
  // The handle keeps its options between exchanges; they are set afresh only when the settings
  // changed, so that a small request touches little besides its URL.
  std::string ca = caFile_.empty() ? TrustedCaFile() : caFile_;
  const std::string settings = std::string(Request.KeepAlive ? "k" : "c") + '\n' + Request.AcceptEncoding + '\n' +
                               Request.ContentType + '\n' + Request.UserAgent + '\n' + ca;
  if (settings != d.configured) {
    d.configured = settings;
    curl_easy_reset(e);
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(e, CURLOPT_HTTP_CONTENT_DECODING, 0L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!ca.empty()) curl_easy_setopt(e, CURLOPT_CAINFO, ca.c_str());
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, d.errbuf);
    if (!Request.UserAgent.empty()) curl_easy_setopt(e, CURLOPT_USERAGENT, Request.UserAgent.c_str());
    curl_easy_setopt(e, CURLOPT_FORBID_REUSE, Request.KeepAlive ? 0L : 1L);
    curl_easy_setopt(e, CURLOPT_OPENSOCKETFUNCTION, &Impl::OpenSocket);
    curl_easy_setopt(e, CURLOPT_OPENSOCKETDATA, &d);
    curl_easy_setopt(e, CURLOPT_CLOSESOCKETFUNCTION, &Impl::CloseSocket);
    curl_easy_setopt(e, CURLOPT_CLOSESOCKETDATA, &d);
    curl_easy_setopt(e, CURLOPT_PREREQFUNCTION, &Impl::PreRequest);
    curl_easy_setopt(e, CURLOPT_PREREQDATA, &d);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Impl::Header);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &d);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Impl::Write);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &d);
    curl_easy_setopt(e, CURLOPT_READFUNCTION, &Impl::Read);
    curl_easy_setopt(e, CURLOPT_READDATA, &d);
    curl_easy_setopt(e, CURLOPT_SEEKFUNCTION, &Impl::Seek);
    curl_easy_setopt(e, CURLOPT_SEEKDATA, &d);

    d.FreeHeaders();
    auto withCommon = [&](curl_slist* list) {
      list = curl_slist_append(list, Request.KeepAlive ? "Connection: keep-alive" : "Connection: close");
      if (!Request.AcceptEncoding.empty())
        list = curl_slist_append(list, ("Accept-Encoding: " + Request.AcceptEncoding).c_str());
      return list;
    };
    d.getHeaders = withCommon(nullptr);
    d.postHeaders = withCommon(nullptr);
    if (!Request.ContentType.empty())
      d.postHeaders = curl_slist_append(d.postHeaders, ("Content-Type: " + Request.ContentType).c_str());
    d.postHeaders = curl_slist_append(d.postHeaders, "Expect:");
  }
  curl_easy_setopt(e, CURLOPT_URL, url.c_str());
  if (post) {
    curl_easy_setopt(e, CURLOPT_POST, 1L);
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(formBody.size()));
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, d.postHeaders);
  } else {
    curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, d.getHeaders);
  }

  // Our own loop, so that the time-outs read the program clock and Disconnect can cut in. A
  // failure of our own (time-out, cut, handler) is left in failure.
  vcl::Clock& clock = vcl::GetClock();
  std::exception_ptr failure;
  const auto transfer = [&]() -> CURLcode {
    const uint64_t start = clock.TickMs();
    d.lastActivity = start;
    CURLcode result = CURLE_OK;
    bool finished = false;
    curl_multi_add_handle(multi, e);
    for (;;) {
      // Before each perform, which may connect and send: a Disconnect may have come before the
      // first (from a handler of the attempt's first events).
      {
        std::lock_guard<std::mutex> g(d.mu);
        if (d.abort) {
          failure = std::make_exception_ptr(ENetDisconnected());
          break;
        }
      }
      int running = 0;
      CURLMcode mc = curl_multi_perform(multi, &running);
      int left = 0;
      while (CURLMsg* m = curl_multi_info_read(multi, &left)) {
        if (m->msg == CURLMSG_DONE && m->easy_handle == e) {
          result = m->data.result;
          finished = true;
        }
      }
      if (finished) break;
      if (mc != CURLM_OK) {
        failure = std::make_exception_ptr(ENetError(curl_multi_strerror(mc), false));
        break;
      }
      const uint64_t now = clock.TickMs();
      uint64_t deadline;
      if (!d.connected) {
        deadline = start + connectTimeoutMs_;
        if (now >= deadline) {
          failure = std::make_exception_ptr(ENetTimeout("Connect timed out."));
          break;
        }
      } else {
        deadline = d.lastActivity + idleTimeoutMs_;
        if (now >= deadline) {
          failure = std::make_exception_ptr(ENetTimeout("Read timed out."));
          break;
        }
      }
      // A virtual clock wakes the poll through the time listener; the real one by the bound.
      const int waitMs = static_cast<int>(std::min<uint64_t>(deadline - now, 1000));
      curl_multi_poll(multi, nullptr, 0, waitMs, nullptr);
    }
    // Removing an unfinished exchange closes its connection.
    curl_multi_remove_handle(multi, e);
    if (d.watch.sent && !d.watch.seen) d.SeeRequestConnection();
    return result;
  };

  CURLcode result = transfer();
  // A server may close a kept connection just as a request goes out on it (idle, or enough
  // requests served), and the request fails before any byte of the reply: it goes once more, on
  // a fresh connection. Never after a time-out, a cut or a byte of the reply (even a part of a
  // line, which curl does not count: so curl never sends it again itself), nor when the
  // connection was new.
  if (!failure && !d.handlerError && d.watch.onKept && !d.replyBegun &&
      (d.curlResend || result == CURLE_SEND_ERROR || result == CURLE_RECV_ERROR || result == CURLE_GOT_NOTHING) &&
      !d.Aborted()) {
    d.RestartUpload();
    beginAttempt();
    curl_easy_setopt(e, CURLOPT_FRESH_CONNECT, 1L);
    result = transfer();
    curl_easy_setopt(e, CURLOPT_FRESH_CONNECT, 0L);
  }
  // A resend kept from curl fails as its connection ended.
  if (d.curlResend && !failure) {
    failure = d.peerClosed ? std::make_exception_ptr(ENetClosedGracefully())
                           : std::make_exception_ptr(ENetSocketError(10054, "Connection reset by peer."));
  }
  vcl::RemoveTimeListener(listener);
  d.out = nullptr;
  d.url = nullptr;

  if (d.readStarted) {
    d.Fire([](const THttpEvents& ev) {
      if (ev.OnWorkEnd) ev.OnWorkEnd(TWorkMode::Read);
    });
  }
  {
    std::lock_guard<std::mutex> g(d.mu);
    {
      std::lock_guard<std::mutex> w(d.wake->mu);
      d.wake->multi = nullptr;
    }
    if (d.abort) {
      curl_multi_cleanup(d.multi);
      d.multi = nullptr;
    }
    d.performing = false;
    d.abort = false;
  }

  if (d.handlerError) std::rethrow_exception(d.handlerError);
  if (failure) std::rethrow_exception(failure);
  if (result != CURLE_OK) ThrowFor(result, e, d.errbuf);
  if (d.status < 200 || d.status > 299) throw ENetProtocolError(d.status, d.statusLine);
}

void SetTrustedCaFile(std::string path) {
  std::lock_guard<std::mutex> g(CaMutex());
  CaPath() = std::move(path);
}

std::string TrustedCaFile() {
  std::lock_guard<std::mutex> g(CaMutex());
  return CaPath();
}

AnsiString EncodeQueryValue(std::string_view value) {
  static const char kHex[] = "0123456789ABCDEF";
  AnsiString out;
  out.reserve(value.size() * 3);
  for (unsigned char c : value) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
        c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

namespace testhooks {
void SetTcpInfoLimit(size_t bytes) { g_tcpInfoLimit = bytes; }
}  // namespace testhooks

}  // namespace net
