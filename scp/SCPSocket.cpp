/*
 * Runs the client side of the protocol. BuildCommand turns a command number and fields into an
 * encrypted "CMD|tui|envelope" request. SendHTTPRequest posts it and hands the body to Reply,
 * which decrypts the body, splits it at "|" and dispatches on the first word. BuildCommand records
 * the plain command in inFlight_, so ReplyCommand knows which command a reply answers. Ticket
 * reads and writes go through ticketMu_. history_ keeps one exchange, and its word decides whether
 * a reply is recorded. Server failure codes are returned as result codes, with texts from
 * ErrorText.
 */
#include "scp/SCPSocket.h"

#include <climits>
#include <cstring>
#include <unordered_map>

#include "scp/qz/CryptoWrapper.h"
#include "scp/qz/Exception.h"
#include "scp/qz/SCPLog.h"

namespace zorvscp {

// memchr finds the first zero byte; a text without one gives its full size. For example, "ab\0c"
// gives 2 against a size of 4.
size_t LengthToZero(const std::string& s) {
  const void* z = std::memchr(s.data(), 0, s.size());
  return z ? static_cast<size_t>(static_cast<const char*>(z) - s.data()) : s.size();
}

namespace {

using qz::Log;

// Sent unchanged as the User-Agent header of every request.
constexpr const char* kUserAgent = "Internet Explorer/9.1 Windows/3.1 (beta) FirePHP/0.1.2";
// A reply that contains this text is taken for a script error page, not a protocol reply.
constexpr const char* kScriptErrorMark = "//srv//www//htdocs";

}  // namespace

SCPSocket::SCPSocket(const std::string& user, const std::string& password) {
  InitSession();
  session_.user = user;
  session_.password = password;
  session_.digest = qz::CryptoWrapper::MD5(password);
}

SCPSocket::SCPSocket(const std::string& user, const qz::Bytes& digest) {
  InitSession();
  session_.user = user;
  session_.digest = digest;
  // A digest of another length is cut, or zero-filled, to the 16 bytes an MD5 has.
  session_.digest.resize(16, 0);
}

void SCPSocket::InitSession() {
  session_.version = "1.0";
  session_.offered.Set("Login", "RSA");
  session_.offered.Set("Crypt", "AES");
  // 16 random bytes encode to 24 Base64 characters, and the first 16 become the AES-128 key, so
  // the key is printable text.
  session_.sessionKey = qz::CryptoWrapper::Base64Encode(qz::CryptoWrapper::RandomBytes(16)).substr(0, 16);
}

SCPTicket SCPSocket::NormalTicket() const {
  // Returns a copy under the lock, because an exchange may renew the ticket at the same moment.
  std::lock_guard<std::mutex> g(ticketMu_);
  return session_.normalTicket;
}

SCPTicket SCPSocket::DataTicket() const {
  std::lock_guard<std::mutex> g(ticketMu_);
  return session_.dataTicket;
}

// ---- the exchange ----

int32_t SCPSocket::SendHTTPRequest(const std::string& host, const std::string& path, const std::string& request,
                                   std::string& out) {
  Log().BeginLine().Write("SCPSocket::SendHTTPRequest() - begin..").EndLine();
  qz::HTTPResponse response;
  // Building, sending and receiving all happen inside the try. Any qz::Exception or std::exception
  // becomes 20007 with its message logged, and nothing is recorded.
  try {
    qz::HTTPSocket http(host, path);
    qz::HTTPFieldList fields;
    fields.Add("msg", request);
    fields.Add("", "");
    qz::HTTPFieldList headers;
    headers.Add("User-Agent", kUserAgent);
    response = http.SendRequest("POST", fields, headers);
  } catch (const qz::Exception& e) {
    Log().BeginLine().Write("SCPSocket::SendHTTPRequest() - Exception(").Write(e.Code()).Write("): ")
        .Write(e.Message()).EndLine();
    return code::kSocketError;
  } catch (const std::exception& e) {
    Log().BeginLine().Write("SCPSocket::SendHTTPRequest() - Exception(0): ").Write(e.what()).EndLine();
    return code::kSocketError;
  }
  // Both are recorded before the status check, so even a reply without a status line leaves this
  // request as the last history entry.
  lastResponse_ = response;
  history_.Append(SCPExchange::FromText(request, 1));
  Log().BeginLine().Write("SCPSocket::SendHTTPRequest() - Response: '").WriteBody(response.body).Write("'").EndLine();
  // No status line: nothing came back before the connection ended or the wait ran out.
  if (response.status.empty()) {
    Log().BeginLine().Write("SCPSocket::SendHTTPRequest() - no reply, returning 20007").EndLine();
    return code::kSocketError;
  }
  return ProcessResponse(response.body, out);
}

// The first pass; Reply may decrypt once more by force when the word is unknown.
int32_t SCPSocket::ProcessResponse(const std::string& reply, std::string& out) { return Reply(reply, out, false); }

// Order matters: empty replies and script-error replies are refused before any decryption. The
// text is split only after DecryptMessage has either replaced it or, before login, left the raw
// reply in place.
int32_t SCPSocket::Reply(const std::string& reply, std::string& out, bool secondPass) {
  Log().BeginLine().Write("SCPSocket::ProcessResponse() +> ").WriteBody(reply).EndLine();
  // An empty reply is no answer: taking it for success would drop an answer or an upload.
  if (reply.empty()) {
    Log().BeginLine().Write("SCPSocket::ProcessResponse() - Empty response, returning 20009").EndLine();
    return code::kInvalidResponse;
  }
  if (reply.find(kScriptErrorMark) != std::string::npos) {
    Log().BeginLine().Write("SCPSocket::ProcessResponse() - Probably error from php, returning 20009").EndLine();
    return code::kInvalidResponse;
  }
  // Starts as the raw reply, because DecryptMessage returns 1 without touching text when not
  // logged in; login replies are then read as they arrived.
  std::string text = reply;
  try {
    DecryptMessage(reply, text, false);
  } catch (const std::exception&) {
    Log().BeginLine().Write("SCPSocket::ProcessResponse() - Exception during Decrypt, returning 20009").EndLine();
    return code::kInvalidResponse;
  }
  // Logs the full size and the length up to the first zero byte; the two differ when the plain
  // text holds zero bytes.
  Log().BeginLine().Write("SCPSocket::ProcessResponse() ->(").Write(static_cast<unsigned long>(text.size()))
      .Write("|").Write(static_cast<unsigned long>(LengthToZero(text))).Write(") ").WriteBody(text).EndLine();

  qz::StringTokenizer tok(text, '|');
  std::string word = tok.Next();
  std::string status = tok.Next();
  // While the last recorded word is AUTH-LD, replies are not recorded, so that word stays as the
  // last entry. Otherwise the reply replaces it, with request flag 0.
  if (history_.Last().word != "AUTH-LD") history_.Append(SCPExchange{word, status, std::string(), 0});

  int32_t result;
  if (word == "HELLO") {
    result = ReplyHello(tok, status, out);
  } else if (word == "AUTH") {
    // An AUTH reply is always recorded in full, rest included, whatever the last word was.
    history_.Append(SCPExchange::FromText(text, 0));
    result = ReplyAuth(tok, status, secondPass, out);
  } else if (word == "CMD") {
    result = ReplyCommand(tok, status, out);
  } else if (word == "AUTH-LD") {
    // Only status "0" carries a server code; any other AUTH-LD status is refused.
    result = status == "0" ? ErrorReply(tok, out) : code::kInvalidResponse;
  } else if (word == "CMD2ZORV") {
    // A relayed command is not an answer to anything we asked.
    result = code::kInvalidResponse;
  } else {
    // Before the login the reply to AUTH-LD already comes under the new session key.
    if (secondPass) {
      Log().BeginLine().Write("SCPSocket::ProcessResponse() - Unknown response, returning 20009").EndLine();
      return code::kInvalidResponse;
    }
    std::string plain;
    try {
      DecryptMessage(reply, plain, true);
    } catch (const std::exception&) {
      Log().BeginLine().Write("SCPSocket::ProcessResponse() - Exception during Decrypt, returning 20009").EndLine();
      return code::kInvalidResponse;
    }
    // The recursion passes secondPass as true, so a text still unknown after this forced
    // decryption ends at 20009. The recursion never goes more than one level deep.
    return Reply(plain, out, true);
  }
  if (result == code::kOk) {
    Log().BeginLine().Write("SCPSocket::ProcessResponse() - retval(").Write(static_cast<unsigned long>(out.size()))
        .Write(") - '").WriteBody(out).Write("'").EndLine();
  }
  return result;
}

// Reads the field after the status as the server code. Example: "CMD|0|15001" returns 15001 and
// sets out to "User offline!".
int32_t SCPSocket::ErrorReply(qz::StringTokenizer& tok, std::string& out) {
  std::string text = tok.Next();
  int64_t value = 0;
  // At most nine digits: the code is read only after its length is known to fit.
  bool number = !text.empty() && text.size() <= 9;
  for (size_t i = 0; number && i < text.size(); ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') number = false;
    else value = value * 10 + (c - '0');
  }
  // A failure without a usable code must not read as success (code 0).
  if (!number || value == 0) {
    Log().BeginLine().Write("SCPSocket::ProcessResponse() - error reply without a code, returning 20009").EndLine();
    return code::kInvalidResponse;
  }
  // Nine digits stay below INT32_MAX, so the cast is exact. A code that is not in the table still
  // returns itself, with the fallback text.
  out = ErrorText(static_cast<int32_t>(value));
  return static_cast<int32_t>(value);
}

int32_t SCPSocket::ReplyCommand(qz::StringTokenizer& tok, const std::string& status, std::string& out) {
  // Status "0" is a failure that carries a code; only "1" means success.
  if (status == "0") return ErrorReply(tok, out);
  if (status != "1") {
    Log().BeginLine().Write("SCPSocket::ProcessResponse() - unknown status, returning 20009").EndLine();
    return code::kInvalidResponse;
  }
  // On success the next field is always a fresh normal ticket, parsed under the lock before any
  // payload is read.
  std::string ticket = tok.Next();
  {
    std::lock_guard<std::mutex> g(ticketMu_);
    session_.normalTicket.Parse(ticket);
  }
  // inFlight_ holds the last command that BuildCommand made; without one, the reply only renews
  // the ticket.
  if (inFlight_.word != "CMD") return code::kOk;
  // The recorded plain text starts with the command number: "13003|..." gives "13003".
  std::string number = inFlight_.rest.substr(0, inFlight_.rest.find('|'));
  Log().BeginLine().Write("SCPSocket::ProcessResponse() - cmdnum: ").Write(number).EndLine();
  // The number decides how the payload is taken: one field, the whole rest with its separators, or
  // the rest Base64-decoded. Any other number leaves out as it was.
  switch (qz::ToInt(number)) {
    case cmd::kGetServerVersion:
    case cmd::kSendDebugLog:
    case cmd::kGetLoginTicket:
    case cmd::kSendAnswer:
      out = tok.Next();
      break;
    case cmd::kGetTestList:
    case cmd::kGetTest:
    case cmd::kGetBinaryData:
    case cmd::kGetRedoWrong:
    case cmd::kMergeUser:
    case cmd::kAttachUser:
    case cmd::kPushMedia:
    case cmd::kGetBinaryDataByMediaID:
      out = tok.Rest();
      break;
    case cmd::kGetExercise:
      out = qz::CryptoWrapper::Base64DecodeText(tok.Rest());
      break;
    // The data ticket is parsed and described under one hold of the lock, so the log shows exactly
    // the ticket that was stored.
    case cmd::kGetDataTicket: {
      std::string data = tok.Next();
      std::string described;
      {
        std::lock_guard<std::mutex> g(ticketMu_);
        session_.dataTicket.Parse(data);
        described = session_.dataTicket.Describe();
      }
      Log().BeginLine().Write("SCPSocket::ProcessResponse() - new ticket: ").WriteMasked(described).EndLine();
      break;
    }
    default:
      break;
  }
  return code::kOk;
}

int SCPSocket::DecryptMessage(const std::string& text, std::string& out, bool force) const {
  Log().BeginLine().Write("SCPSocket::DecryptMessage() - begins..").EndLine();
  // Not logged in and not forced: returns 1 and leaves out untouched.
  if (!LoggedIn() && !force) return 1;
  qz::Bytes data = qz::CryptoWrapper::Base64Decode(text);
  // 21 bytes are the 16-byte IV plus the five-byte "[/IV]" marker that AppendCipherIV writes. The
  // ciphertext starts right after them; the marker bytes themselves are not compared.
  if (data.size() < 21) {
    Log().BeginLine().Write("SCPSocket::DecryptMessage() - message too short..").EndLine();
    throw SCPError(code::kInvalidResponse, "message too short");
  }
  const uint8_t* iv = data.data();
  const uint8_t* cipher = data.data() + 21;
  size_t cipherLength = data.size() - 21;
  Log().BeginLine().Write("iv(16) - ").WriteBytes(iv, 16).EndLine();
  Log().BeginLine().Write("encmsg(").Write(static_cast<unsigned long>(cipherLength)).Write(") - '")
      .Write(qz::SCPLog::Bounded(std::string_view(reinterpret_cast<const char*>(cipher), cipherLength)))
      .Write("'").EndLine();
  // The key is the 16-character session key; DecryptAES_EVP cuts the result at its first zero
  // byte.
  out = qz::CryptoWrapper::DecryptAES_EVP(session_.sessionKey.data(), session_.sessionKey.size(), iv, cipher,
                                          cipherLength);
  Log().BeginLine().Write("SCPSocket::DecryptMessage() - output = ").WriteBody(out).EndLine();
  Log().BeginLine().Write("SCPSocket::DecryptMessage() - finishes..").EndLine();
  return 0;
}

// ---- commands ----

std::string SCPSocket::BuildCommand(int number, qz::HTTPFieldList fields) {
  {
    // The ticket's raw text is read under the lock. kPushMedia uses the data ticket, and every
    // other number uses the normal ticket. fields is a by-value copy, so the caller's list stays
    // unchanged.
    std::lock_guard<std::mutex> g(ticketMu_);
    fields.Set("TICKET", number == cmd::kPushMedia ? session_.dataTicket.raw : session_.normalTicket.raw);
  }
  SCPMessage plain;
  // The plain text is number, then the fields, then a millisecond timestamp, all joined by "|".
  plain.AppendInt(number).AppendFields(fields).Append(qz::TimestampMs());
  Log().BeginLine().Write("AESCMD: ").WriteBody(plain.Text()).EndLine();

  // Each command gets a fresh random IV.
  qz::Bytes iv = qz::CryptoWrapper::RandomBytes(16);
  qz::Bytes cipher = qz::CryptoWrapper::EncryptAES_EVP(session_.sessionKey.data(), session_.sessionKey.size(),
                                                       iv.data(), plain.Text().data(), plain.Text().size());
  // Recorded before the request is sent, so ReplyCommand can read the command number back from
  // rest.
  inFlight_ = SCPExchange{"CMD", session_.tui, plain.Text(), 1};

  SCPMessage envelope;
  // The envelope is the IV, "[/IV]", then the ciphertext: the same layout that DecryptMessage
  // expects in replies.
  envelope.AppendCipherIV(iv, cipher);
  SCPMessage request;
  // Base64 keeps the binary envelope from clashing with the "|" that separates the outer request.
  request.Append("CMD").Append(session_.tui).Append(qz::CryptoWrapper::Base64Encode(envelope.Text()));
  return request.Text();
}

// ---- result texts ----

std::string SCPSocket::ErrorText(int32_t c) {
  // Built once, on the first call; unknown codes fall through to the fallback below.
  static const std::unordered_map<int32_t, const char*> kTexts = {
      {10001, "Invalid message!"},
      {10002, "Invalid ticket: sigchk failed!"},
      {10003, "Invalid ticket: timed out!"},
      {10004, "Empty message!"},
      {10005, "Invalid ticket: incorrect number of arguments!"},
      {10006, "Invalid ticket: type mismatch!"},
      {10007, "PHP version does not meet the minimum requirements!"},
      {10008, "Unknown error occured!"},
      {11001, "No valid authentication method found!"},
      {11002, "No valid encryption method found!"},
      {11003, "Banned version (probably too old!)"},
      {11004, "Could not get pwdhash from database!"},
      {11005, "Replay detected!"},
      {12001, "Invalid username or password!"},
      {12002, "Invalid TUI!"},
      {12003, "Invalid timestamp! Check your date/time settings!"},
      {12004, "Crypto key was empty!"},
      {13001, "Invalid HMAC!"},
      {13002, "Decryption failed!"},
      {13003, "No valid cryptographic algorithm has been specified!"},
      {13004, "String specified for encryption/decription was empty!"},
      {14001, "Fake TUI provided in params!"},
      {14002, "Given ZORV user is not assigned to any of the tools users!"},
      {14003, "Invalid test ID provided!"},
      {14004, "Invalid CMD specified!"},
      {15001, "User offline!"},
      {15002, "Message delivery failed!"},
      {15003, "Sigcheck failed!"},
      {15004, "Malformed XML!"},
      {15005, "Invalid commad!"},
      {15006, "Missing parameters!"},
      {15007, "Missing XML parameters"},
      {15008, "Record not found in database!"},
      {15009, "Could not determine ZORV user from TUI!"},
      {15010, "Invalid ZORV user!"},
      {15011, "Invalid Exercise ID provided!"},
      {15012, "Requested redowrong for test, but it doesn't have one!"},
      {15013, "Requested redowrong for test, but user did not have any wrong answers in the selected tests!"},
      {15014, "Tried to merge zorv user, but it's already assigned to another MORB user!"},
      {15015, "Invalid MORB password given!"},
      {15016, "Empty MORB regticket given!"},
      {15017, "Invalid MORB regticket given!"},
      {15018, "MORB name already taken!"},
      {15019, "Tried to save with empty MORB name!"},
      {15020, "Invalid MORB user given!"},
      {15021, "Saving Mediafile failed!"},
      {20001, "Can't create certificate parser. (out of system resource?)"},
      {20002, "Can't open certificate file."},
      {20003, "Corrupt certificate file. (can't read x509 info)"},
      {20004, "Corrupt certificate file. (no modulus available)"},
      {20005, "RSA encryption failed"},
      {20006, "SCPSocket is busy"},
      {20007, "Socket error"},
      {20008, "Ticket invalid"},
      {20009, "Invalid response"},
      {20010, "HMAC mismatch"},
  };
  auto it = kTexts.find(c);
  // Codes missing from the table, 0 among them, get the fallback text.
  return it == kTexts.end() ? "Undocumented error code." : it->second;
}

}  // namespace zorvscp
