#pragma once
// THttpClient: the HTTP client of the gateway and download threads, over libcurl.
//
// One client makes one exchange at a time, on the calling thread: GET, or POST of a form body.
// A keep-alive client keeps its connection between exchanges until Disconnect or a failure closes
// it; a close client asks the server to close after every exchange. A request that fails on a kept
// connection before any byte of its reply goes once more on a fresh connection, since a server may
// close a kept connection just as the request goes out. TLS is chosen by the URL's
// scheme ("https"); certificates and host names are always checked, against the trusted CA file
// (a setting) or the system's store. Only http and https URLs are followed, never redirects.
//
// Every exchange has a connect time-out (until the connection is ready) and an idle time-out (no
// byte moved for that long), both measured on the program clock, so tests run them in virtual
// time. Disconnect may be called from any thread: it cuts an exchange under way (which then fails
// with ENetDisconnected) or closes the kept connection.
//
// Reply bodies come as they were sent: a gzip body asked for with AcceptEncoding stays packed, and
// ContentEncoding() names it, so that the caller unpacks it.
//
// Events run on the thread that makes the exchange (or that calls Disconnect).
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/vcl/Strings.h"

namespace net {

enum class THttpStatus { Resolving, Connecting, Connected, Disconnecting, Disconnected };
enum class TWorkMode { Read, Write };

struct THttpEvents {
  std::function<void(THttpStatus status, const AnsiString& text)> OnStatus;
  std::function<void()> OnConnected;
  std::function<void()> OnDisconnected;
  // Writing is the request body of a POST, reading the reply body. expected is -1 when the
  // reply names no length; count is the number of bytes moved so far.
  std::function<void(TWorkMode mode, int64_t expected)> OnWorkBegin;
  std::function<void(TWorkMode mode, int64_t count)> OnWork;
  std::function<void(TWorkMode mode)> OnWorkEnd;
};

// Errors of an exchange. Silent errors report expected conditions (the peer closed the
// connection, our own disconnect); callers weigh them lighter than the others.
class ENetError : public std::runtime_error {
 public:
  ENetError(const std::string& message, bool silent) : std::runtime_error(message), silent_(silent) {}
  bool Silent() const { return silent_; }

 private:
  bool silent_;
};

// The peer closed the connection before a whole reply arrived.
class ENetClosedGracefully : public ENetError {
 public:
  ENetClosedGracefully() : ENetError("Connection Closed Gracefully.", true) {}
};

// Disconnect was called while the exchange was under way.
class ENetDisconnected : public ENetError {
 public:
  ENetDisconnected() : ENetError("Disconnected.", true) {}
};

// Refused, reset, unreachable, unknown host. Code is the socket error number of the platform.
class ENetSocketError : public ENetError {
 public:
  ENetSocketError(int code, const std::string& message)
      : ENetError("Socket Error # " + std::to_string(code) + " " + message, false), code_(code) {}
  int Code() const { return code_; }

 private:
  int code_;
};

class ENetTimeout : public ENetError {
 public:
  explicit ENetTimeout(const std::string& message) : ENetError(message, false) {}
};

class ENetTlsError : public ENetError {
 public:
  explicit ENetTlsError(const std::string& message) : ENetError(message, false) {}
};

// The server answered with a status outside 2xx. The body read is kept in the caller's buffer.
class ENetProtocolError : public ENetError {
 public:
  ENetProtocolError(int status, const std::string& statusLine) : ENetError(statusLine, false), status_(status) {}
  int Status() const { return status_; }

 private:
  int status_;
};

struct THttpRequestSettings {
  AnsiString ContentType;     // sent with a POST body
  AnsiString AcceptEncoding;  // e.g. "gzip"; empty: none asked for
  bool KeepAlive = true;      // false: "Connection: close" and no reuse
  AnsiString UserAgent = "zorv";
};

class THttpClient {
 public:
  static constexpr uint32_t kDefaultConnectTimeoutMs = 30000;
  static constexpr uint32_t kDefaultIdleTimeoutMs = 120000;

  THttpClient();
  // Closes the kept connection. No exchange may run on another thread meanwhile.
  ~THttpClient();
  THttpClient(const THttpClient&) = delete;
  THttpClient& operator=(const THttpClient&) = delete;

  // Change between exchanges only.
  THttpRequestSettings Request;
  void SetConnectTimeout(uint32_t ms) { connectTimeoutMs_ = ms; }
  void SetIdleTimeout(uint32_t ms) { idleTimeoutMs_ = ms; }
  uint32_t ConnectTimeout() const { return connectTimeoutMs_; }
  uint32_t IdleTimeout() const { return idleTimeoutMs_; }
  // PEM file of the certificate authorities to trust; empty: the process setting.
  void SetCaFile(std::string path) { caFile_ = std::move(path); }

  // Replaces the handlers; any thread. An event that is already running finishes with the old ones.
  void SetEvents(THttpEvents events);
  void ClearEvents() { SetEvents({}); }

  // The reply body is appended to body. Throw ENetError (ENetProtocolError after a whole reply
  // with a status outside 2xx).
  void Get(const AnsiString& url, std::string& body);
  void Post(const AnsiString& url, std::string_view formBody, std::string& body);

  // Of the last reply (on the thread that made the exchange).
  int ResponseCode() const;
  const AnsiString& ContentEncoding() const;

  // Any thread: cuts the exchange under way, or closes the kept connection.
  void Disconnect();
  // A connection is open (kept alive, or in use).
  bool Connected() const;

 private:
  struct Impl;
  void Perform(const AnsiString& url, bool post, std::string_view formBody, std::string& body);

  std::unique_ptr<Impl> d_;
  uint32_t connectTimeoutMs_ = kDefaultConnectTimeoutMs;
  uint32_t idleTimeoutMs_ = kDefaultIdleTimeoutMs;
  std::string caFile_;
};

// The process-wide trusted CA file (PEM) for clients that name none; empty: the system's store.
void SetTrustedCaFile(std::string path);
std::string TrustedCaFile();

// Percent-encoding of a query or form value: every byte but letters, digits and "-_.~".
AnsiString EncodeQueryValue(std::string_view value);

namespace testhooks {
// Tests: how many bytes of the kernel's TCP_INFO a client asks for (0: all of it); a short answer is
// that of an older kernel, which does not count the data segments that arrived.
void SetTcpInfoLimit(size_t bytes);
}  // namespace testhooks

}  // namespace net
