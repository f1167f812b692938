#pragma once
// The protocol engine of the server-command library: one login (session key, TUI, tickets),
// the builders of every request, one exchange at a time over HTTP, and the reading of replies.
//
// Not locked by itself: the library runs every exchange under its exchange lock. Only the
// tickets (read by the keeper and the exports' ticket check while an exchange may renew them)
// have their own lock; DecryptMessage and Process_CMD2ZORV read only the immutable session key
// and the atomic logged-in flag, so they may run beside an exchange.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <string>

#include "scp/SCPMessage.h"
#include "scp/SCPTicket.h"
#include "scp/qz/HTTPSocket.h"
#include "scp/qz/StringUtils.h"

namespace zorvscp {

// Result codes the library itself produces.
namespace code {
inline constexpr int32_t kOk = 0;
inline constexpr int32_t kCertParser = 20001;
inline constexpr int32_t kCertOpen = 20002;
inline constexpr int32_t kCertX509 = 20003;
inline constexpr int32_t kCertNoKey = 20004;
inline constexpr int32_t kRSAFailed = 20005;
inline constexpr int32_t kBusy = 20006;
inline constexpr int32_t kSocketError = 20007;
inline constexpr int32_t kTicketInvalid = 20008;
inline constexpr int32_t kInvalidResponse = 20009;
inline constexpr int32_t kHMACMismatch = 20010;
// Used when a media file to upload cannot be read.
inline constexpr int32_t kSavingMediaFailed = 15021;
}  // namespace code

// Command numbers.
namespace cmd {
inline constexpr int kGetServerVersion = 10001;
inline constexpr int kSendDebugLog = 10002;
inline constexpr int kGetLoginTicket = 12001;
inline constexpr int kGetNormalTicket = 13001;
inline constexpr int kGetTestList = 13002;
inline constexpr int kGetTest = 13003;
inline constexpr int kSendAnswer = 13004;
inline constexpr int kGetBinaryData = 13005;
inline constexpr int kGetExercise = 13007;
inline constexpr int kGetRedoWrong = 13008;
inline constexpr int kMergeUser = 13009;
inline constexpr int kAttachUser = 13010;
inline constexpr int kPushMedia = 13011;
inline constexpr int kGetDataTicket = 13012;
inline constexpr int kGetBinaryDataByMediaID = 13013;
}  // namespace cmd

// The fixed path every request is posted to.
inline constexpr const char* kServicePath = "/zorvscp_dev.php/main";

// The length of s up to its first zero byte: the length the log gives for a decrypted text.
size_t LengthToZero(const std::string& s);

// Raised by the builders when a request cannot be made (the code says why).
class SCPError : public std::runtime_error {
 public:
  SCPError(int32_t c, const std::string& what) : std::runtime_error(what), code_(c) {}
  int32_t Code() const { return code_; }

 private:
  int32_t code_;
};

struct SCPSession {
  std::atomic<bool> loggedIn{false};
  std::string user;
  std::string password;  // the plain password when given, else empty; never sent
  std::string wu;
  std::string version = "1.0";
  std::string tui;
  qz::HTTPFieldList offered;
  qz::HTTPFieldList chosen;
  std::string sessionKey;  // 16 characters, the AES-128 key
  SCPTicket normalTicket;
  SCPTicket dataTicket;
  qz::Bytes digest;  // MD5 of the password, 16 bytes
};

class SCPSocket {
 public:
  // From a user name and the plain password.
  SCPSocket(const std::string& user, const std::string& password);
  // From a user name and the 16-byte password digest.
  SCPSocket(const std::string& user, const qz::Bytes& digest);
  virtual ~SCPSocket() = default;
  SCPSocket(const SCPSocket&) = delete;
  SCPSocket& operator=(const SCPSocket&) = delete;

  // One exchange: posts the request and reads the reply. 0, a server code, 20007 or 20009/20010.
  int32_t SendHTTPRequest(const std::string& host, const std::string& path, const std::string& request,
                          std::string& out);
  // Reads one reply body (also a text handed in through Verify).
  int32_t ProcessResponse(const std::string& reply, std::string& out);
  // 1 when not logged in and not forced (out untouched), else 0 with the plain text.
  // Raises SCPError when the decoded text is too short to hold an IV and its marker.
  int DecryptMessage(const std::string& text, std::string& out, bool force) const;
  // The command text of a relayed server command that decrypts with this session's key; empty
  // for anything else, and always empty before the login is complete. Returns 0.
  int32_t Process_CMD2ZORV(const std::string& text, std::string& out) const;

  static std::string ErrorText(int32_t code);

  // Login steps.
  std::string BuildHello();
  // Raises SCPError with 20001..20005 when the RSA step fails (20002: no certificate setting).
  std::string BuildAuthLD();

  // Commands.
  std::string BuildCommand(int number, qz::HTTPFieldList fields);
  std::string BuildGetServerVersion();
  std::string BuildSendDebugLog(const std::string& text);
  std::string BuildGetLoginTicket();
  std::string BuildGetNormalTicket();
  std::string BuildGetTestList();
  std::string BuildGetTest(int32_t testId);
  std::string BuildSendAnswer(const std::string& answer);
  std::string BuildGetBinaryData(const std::string& kind, int32_t id);
  std::string BuildGetExercise(int32_t id);
  std::string BuildGetRedoWrong(int32_t testId);
  std::string BuildMergeUser(const std::string& regTicket, const std::string& user, const std::string& password);
  std::string BuildAttachUser(const std::string& user, const std::string& password);
  // Raises SCPError(15021) when the file cannot be read.
  std::string BuildPushMedia(const std::string& path, const std::string& comment);
  std::string BuildGetDataTicket();
  std::string BuildGetBinaryDataByMediaID(int32_t id);

  bool LoggedIn() const { return session_.loggedIn.load(std::memory_order_acquire); }
  const std::string& User() const { return session_.user; }
  const qz::Bytes& Digest() const { return session_.digest; }
  const std::string& Tui() const { return session_.tui; }
  SCPTicket NormalTicket() const;
  SCPTicket DataTicket() const;

 private:
  void InitSession();
  int32_t Reply(const std::string& reply, std::string& out, bool secondPass);
  int32_t ReplyHello(qz::StringTokenizer& tok, const std::string& status, std::string& out);
  int32_t ReplyAuth(qz::StringTokenizer& tok, const std::string& status, bool cameEncrypted, std::string& out);
  int32_t ReplyCommand(qz::StringTokenizer& tok, const std::string& status, std::string& out);
  int32_t ErrorReply(qz::StringTokenizer& tok, std::string& out);

  SCPSession session_;
  mutable std::mutex ticketMu_;
  qz::HTTPResponse lastResponse_;
  SCPHistory history_;
  SCPExchange inFlight_;
};

}  // namespace zorvscp
