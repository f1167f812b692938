#pragma once
// Exceptions of the qz classes. Socket failures carry the WinSock error numbers that the
// library's callers and logs know (10035 would block, 10061 refused, ...), whatever the
// system under us reports.
#include <cstdint>
#include <exception>
#include <string>

namespace qz {

class Exception : public std::exception {
 public:
  Exception() = default;
  Exception(std::string message, int32_t code) : message_(std::move(message)), code_(code) {}
  Exception(const Exception&) = default;
  Exception& operator=(const Exception&) = default;
  ~Exception() override = default;

  std::string Message() const { return message_; }
  int32_t Code() const { return code_; }
  void Reset() {
    message_.clear();
    code_ = 0;
  }
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
  int32_t code_ = 0;
};

// The failing call's name, " - " and the text of the error number.
class ExpWinSock : public Exception {
 public:
  ExpWinSock() = default;
  ExpWinSock(const std::string& text, int32_t code);
};

// The audio editor's form of a socket failure: the error number and its text, without the
// failing call's name. The text is at most kMaxText characters.
class wsaexception : public std::exception {
 public:
  static constexpr size_t kMaxText = 2048;
  explicit wsaexception(int32_t code);
  int32_t Code() const noexcept { return code_; }
  const std::string& Text() const noexcept { return text_; }
  const char* what() const noexcept override { return text_.c_str(); }

 private:
  int32_t code_;
  std::string text_;
};

// The error numbers the socket class reports.
namespace wsa {
inline constexpr int32_t kInterrupted = 10004;       // WSAEINTR
inline constexpr int32_t kBadHandle = 10009;         // WSAEBADF
inline constexpr int32_t kAccess = 10013;            // WSAEACCES
inline constexpr int32_t kFault = 10014;             // WSAEFAULT
inline constexpr int32_t kInvalid = 10022;           // WSAEINVAL
inline constexpr int32_t kTooManyFiles = 10024;      // WSAEMFILE
inline constexpr int32_t kWouldBlock = 10035;        // WSAEWOULDBLOCK
inline constexpr int32_t kInProgress = 10036;        // WSAEINPROGRESS
inline constexpr int32_t kAlready = 10037;           // WSAEALREADY
inline constexpr int32_t kNotSocket = 10038;         // WSAENOTSOCK
inline constexpr int32_t kMessageSize = 10040;       // WSAEMSGSIZE
inline constexpr int32_t kNoSupport = 10047;         // WSAEAFNOSUPPORT
inline constexpr int32_t kAddressInUse = 10048;      // WSAEADDRINUSE
inline constexpr int32_t kAddressNotAvail = 10049;   // WSAEADDRNOTAVAIL
inline constexpr int32_t kNetDown = 10050;           // WSAENETDOWN
inline constexpr int32_t kNetUnreachable = 10051;    // WSAENETUNREACH
inline constexpr int32_t kNetReset = 10052;          // WSAENETRESET
inline constexpr int32_t kConnAborted = 10053;       // WSAECONNABORTED
inline constexpr int32_t kConnReset = 10054;         // WSAECONNRESET
inline constexpr int32_t kNoBuffers = 10055;         // WSAENOBUFS
inline constexpr int32_t kIsConnected = 10056;       // WSAEISCONN
inline constexpr int32_t kNotConnected = 10057;      // WSAENOTCONN
inline constexpr int32_t kShutdown = 10058;          // WSAESHUTDOWN
inline constexpr int32_t kTimedOut = 10060;          // WSAETIMEDOUT
inline constexpr int32_t kRefused = 10061;           // WSAECONNREFUSED
inline constexpr int32_t kHostDown = 10064;          // WSAEHOSTDOWN
inline constexpr int32_t kHostUnreachable = 10065;   // WSAEHOSTUNREACH
inline constexpr int32_t kHostNotFound = 11001;      // WSAHOST_NOT_FOUND
inline constexpr int32_t kTryAgain = 11002;          // WSATRY_AGAIN
inline constexpr int32_t kNoRecovery = 11003;        // WSANO_RECOVERY
inline constexpr int32_t kNoData = 11004;            // WSANO_DATA
}  // namespace wsa

// Our own text for an error number; numbers outside the table get the system's text.
std::string SocketErrorText(int32_t code);
// The error number for a POSIX errno; an errno without one is kept as it is.
int32_t SocketErrorFromErrno(int err);
// The error number for a getaddrinfo result (errnoValue is used for EAI_SYSTEM).
int32_t SocketErrorFromLookup(int eaiResult, int errnoValue);

}  // namespace qz
