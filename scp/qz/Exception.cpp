/*
 * Translates POSIX errno values and getaddrinfo results into the WinSock error numbers of the wsa
 * table, and gives each number its text. Both socket exception types build their messages from
 * that text. A caller first gets a number from SocketErrorFromErrno or SocketErrorFromLookup, then
 * turns it into text with SocketErrorText or one of the exception constructors. None of these
 * functions keep any state.
 */
#include "scp/qz/Exception.h"

#include <netdb.h>

#include <cerrno>
#include <cstring>

namespace qz {

// The message joins the call's text and the number's text: ("connect", 10061) gives "connect - No
// connection could be made because the target machine actively refused it." with code 10061.
ExpWinSock::ExpWinSock(const std::string& text, int32_t code) : Exception(text + " - " + SocketErrorText(code), code) {}

wsaexception::wsaexception(int32_t code) : code_(code), text_(SocketErrorText(code)) {
  // The system texts from the default case of SocketErrorText have no fixed length, so the cut
  // keeps what() within kMaxText characters.
  if (text_.size() > kMaxText) text_.resize(kMaxText);
}

std::string SocketErrorText(int32_t code) {
  switch (code) {
    case 0: return "The operation completed successfully.";
    case wsa::kInterrupted: return "A blocking operation was interrupted.";
    case wsa::kBadHandle: return "The file handle supplied is not valid.";
    case wsa::kAccess: return "Access to the socket was denied by its permissions.";
    case wsa::kFault: return "An invalid pointer address was given to a socket call.";
    case wsa::kInvalid: return "An invalid argument was supplied.";
    case wsa::kTooManyFiles: return "Too many open sockets.";
    case wsa::kWouldBlock: return "A non-blocking socket operation could not be completed immediately.";
    case wsa::kInProgress: return "A blocking operation is currently executing.";
    case wsa::kAlready: return "An operation was attempted on a non-blocking socket that already had one in progress.";
    case wsa::kNotSocket: return "An operation was attempted on something that is not a socket.";
    case wsa::kMessageSize: return "A message was larger than the internal message buffer.";
    case wsa::kNoSupport: return "The address family is not supported.";
    case wsa::kAddressInUse: return "The socket address is already in use.";
    case wsa::kAddressNotAvail: return "The requested address is not valid in its context.";
    case wsa::kNetDown: return "The network is down.";
    case wsa::kNetUnreachable: return "The network cannot be reached.";
    case wsa::kNetReset: return "The connection was broken by keep-alive activity while an operation was in progress.";
    case wsa::kConnAborted: return "An established connection was aborted by this machine.";
    case wsa::kConnReset: return "An existing connection was forcibly closed by the remote host.";
    case wsa::kNoBuffers: return "No buffer space was available for the socket operation.";
    case wsa::kIsConnected: return "A connect request was made on an already connected socket.";
    case wsa::kNotConnected: return "The socket is not connected.";
    case wsa::kShutdown: return "The socket had already been shut down in that direction.";
    case wsa::kTimedOut: return "The connected party did not respond in time.";
    case wsa::kRefused: return "No connection could be made because the target machine actively refused it.";
    case wsa::kHostDown: return "The remote host is down.";
    case wsa::kHostUnreachable: return "The remote host cannot be reached.";
    case wsa::kHostNotFound: return "No such host is known.";
    case wsa::kTryAgain: return "The host name could not be resolved now; try again later.";
    case wsa::kNoRecovery: return "A non-recoverable error occurred during the host name lookup.";
    case wsa::kNoData: return "The host name is valid, but it has no address of the requested type.";
    default: break;
  }
  // Any number not listed above falls through to the system's text for that number; this includes
  // an errno that SocketErrorFromErrno kept unchanged.
  char buf[256];
  return std::string("System error ") + std::to_string(code) + ": " + strerror_r(code, buf, sizeof buf);
}

int32_t SocketErrorFromErrno(int err) {
  // Several errno values share one number, so the original errno cannot be recovered from the
  // result. EACCES and EPERM give 10013, EMFILE and ENFILE 10024, ECONNABORTED and EPIPE 10053,
  // and ENOBUFS and ENOMEM 10055.
  switch (err) {
    case EINTR: return wsa::kInterrupted;
    case EBADF: return wsa::kBadHandle;
    case EACCES:
    case EPERM: return wsa::kAccess;
    case EFAULT: return wsa::kFault;
    case EINVAL: return wsa::kInvalid;
    case EMFILE:
    case ENFILE: return wsa::kTooManyFiles;
    case EAGAIN: return wsa::kWouldBlock;
    case EINPROGRESS: return wsa::kInProgress;
    case EALREADY: return wsa::kAlready;
    case ENOTSOCK: return wsa::kNotSocket;
    case EMSGSIZE: return wsa::kMessageSize;
    case EAFNOSUPPORT: return wsa::kNoSupport;
    case EADDRINUSE: return wsa::kAddressInUse;
    case EADDRNOTAVAIL: return wsa::kAddressNotAvail;
    case ENETDOWN: return wsa::kNetDown;
    case ENETUNREACH: return wsa::kNetUnreachable;
    case ENETRESET: return wsa::kNetReset;
    case ECONNABORTED:
    case EPIPE: return wsa::kConnAborted;
    case ECONNRESET: return wsa::kConnReset;
    case ENOBUFS:
    case ENOMEM: return wsa::kNoBuffers;
    case EISCONN: return wsa::kIsConnected;
    case ENOTCONN: return wsa::kNotConnected;
    case ESHUTDOWN: return wsa::kShutdown;
    case ETIMEDOUT: return wsa::kTimedOut;
    case ECONNREFUSED: return wsa::kRefused;
    case EHOSTDOWN: return wsa::kHostDown;
    case EHOSTUNREACH: return wsa::kHostUnreachable;
    // An unlisted errno is returned as it is, so SocketErrorText later shows the system text for
    // it.
    default: return err;
  }
}

int32_t SocketErrorFromLookup(int eaiResult, int errnoValue) {
  switch (eaiResult) {
    // A successful lookup gives 0, whatever errnoValue holds.
    case 0: return 0;
    case EAI_NONAME: return wsa::kHostNotFound;
    case EAI_AGAIN: return wsa::kTryAgain;
#ifdef EAI_NODATA
    case EAI_NODATA: return wsa::kNoData;
#endif
#ifdef EAI_ADDRFAMILY
    case EAI_ADDRFAMILY: return wsa::kNoData;
#endif
    case EAI_MEMORY: return wsa::kNoBuffers;
    // Only EAI_SYSTEM consults errnoValue, passing it through the errno table, so EAI_SYSTEM with
    // ECONNREFUSED gives 10061.
    case EAI_SYSTEM: return SocketErrorFromErrno(errnoValue);
    // Every other lookup failure, such as EAI_FAIL or EAI_SERVICE, is reported as 11003.
    default: return wsa::kNoRecovery;
  }
}

}  // namespace qz
