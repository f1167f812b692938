#pragma once
// The voice path reports every internal failure as one of these. Codes are the library's own
// (0x2000000x) except qzExpWinSock, which carries the socket layer's error number.
#include <cstdint>
#include <exception>
#include <string>

namespace qzcore {

inline constexpr int32_t kExpBufferFull = 0x20000001;
inline constexpr int32_t kExpBufferOutOfRange = 0x20000002;
inline constexpr int32_t kExpVoipAuthTimeout = 0x20000004;
inline constexpr int32_t kExpVoipAuthRefused = 0x20000005;
inline constexpr int32_t kExpFatalSend = 0x20000007;

class qzException : public std::exception {
 public:
  qzException(std::string message, int32_t code) : message_(std::move(message)), code_(code) {}
  std::string Message() const { return message_; }
  int32_t Code() const { return code_; }
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
  int32_t code_;
};

class qzExpBufferFull : public qzException {
 public:
  explicit qzExpBufferFull(int fill) : qzException("Buffer full.", kExpBufferFull), fill_(fill) {}
  int Fill() const { return fill_; }

 private:
  int fill_;
};

class qzExpBufferOutOfRange : public qzException {
 public:
  qzExpBufferOutOfRange(int fill, int index)
      : qzException("Buffer out of range.", kExpBufferOutOfRange), fill_(fill), index_(index) {}
  int Fill() const { return fill_; }
  int Index() const { return index_; }

 private:
  int fill_;
  int index_;
};

// kExpVoipAuthTimeout when the gateway answered "TIMEOUT", kExpVoipAuthRefused otherwise.
class qzExpVoipAuthFail : public qzException {
 public:
  explicit qzExpVoipAuthFail(int32_t code) : qzException("Authentication with GW failed.", code) {}
};

// The failing call ("WSASocket()", "gethostbyname()"), " - " and the text of the error number.
class qzExpWinSock : public qzException {
 public:
  qzExpWinSock(const std::string& context, int32_t code);
};

// The socket's send gave up for good.
inline qzException qzExpFatalSend() {
  return qzException("WSASend() - Too many consecutive fails..", kExpFatalSend);
}

}  // namespace qzcore
