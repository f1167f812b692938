// The login of SCPSocket (HELLO, then AUTH-LD) and the reading of relayed server commands.
#include <cstring>

#include "scp/SCPSocket.h"
#include "scp/qz/CryptoWrapper.h"
#include "scp/qz/SCPLog.h"

namespace zorvscp {

namespace {

using qz::Log;


}  // namespace

std::string SCPSocket::BuildHello() {
  SCPMessage m;
  m.Append("HELLO").Append(session_.version).AppendFields(session_.offered).Append(session_.user)
      .Append(qz::TimestampMs());
  // The HMAC covers every field appended so far and is keyed with the password digest; it is
  // appended last.
  std::string hmac = qz::CryptoWrapper::HMACHex(m.Text(), session_.digest);
  m.Append(hmac);
  return m.Text();
}

// Builds an inner text, encrypts it to the server certificate with RSA, and wraps it in an outer
// request signed like HELLO.
std::string SCPSocket::BuildAuthLD() {
  std::string timestamp = qz::TimestampMs();
  SCPMessage inner;
  // A "|" inside the raw digest would add a field: it travels as "[PIPE/]".
  inner.Append(session_.user).AppendBytes(qz::EscapePipes(session_.digest)).Append(session_.sessionKey)
      .Append(timestamp);

  if (qz::CryptoWrapper::ServerCertificate().empty()) {
    Log().BeginLine().Write("SCPSocket::BuildAuthLD() - no server certificate set..").EndLine();
    // Thrown as SCPError, so Exchange returns kCertOpen and nothing is sent.
    throw SCPError(code::kCertOpen, "no server certificate");
  }
  qz::Bytes rsa;
  int rc = qz::CryptoWrapper::EncryptRSA(inner.Text(), rsa);
  // A nonzero code from EncryptRSA becomes the exchange's return code through Exchange.
  if (rc != 0) throw SCPError(rc, "RSA step failed");

  // Recorded before the request is returned, so the exchange is marked as AUTH-LD with this TUI
  // and inner text ahead of the reply.
  inFlight_ = SCPExchange{"AUTH-LD", session_.tui, inner.Text(), 1};
  // The digest and the session key stay out of the log.
  Log().BeginLine().Write("RSACMD: ").Write(session_.user).Write("|").Write(timestamp).EndLine();

  SCPMessage request;
  // The outer request carries only the command name, the TUI and the Base64 of the RSA output.
  request.Append("AUTH-LD").Append(session_.tui).Append(qz::CryptoWrapper::Base64Encode(rsa));
  std::string hmac = qz::CryptoWrapper::HMACHex(request.Text(), session_.digest);
  request.Append(hmac);
  return request.Text();
}

int32_t SCPSocket::ReplyHello(qz::StringTokenizer& tok, const std::string& status, std::string& out) {
  // Status "0" is handed to ErrorReply, and any status other than "1" is rejected.
  if (status == "0") return ErrorReply(tok, out);
  if (status != "1") {
    Log().BeginLine().Write("SCPSocket::ProcessResponse() - unknown HELLO status, returning 20009").EndLine();
    return code::kInvalidResponse;
  }
  std::string fields = tok.Next();
  size_t start = 0;
  // Reads semicolon-separated name:value pairs. "TUI:abc;WU:x" sets tui to "abc" and wu to "x"; a
  // pair without a colon gets an empty value, and unlisted names are ignored.
  while (start <= fields.size()) {
    size_t end = fields.find(';', start);
    std::string pair = fields.substr(start, end == std::string::npos ? std::string::npos : end - start);
    size_t colon = pair.find(':');
    std::string name = pair.substr(0, colon);
    std::string value = colon == std::string::npos ? std::string() : pair.substr(colon + 1);
    if (name == "TUI")
      session_.tui = value;
    else if (name == "WU")
      session_.wu = value;
    else if (name == "Login" || name == "Crypt")
      session_.chosen.Set(name, value);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  std::string signedPart = tok.Head();
  std::string received = tok.Next();
  // The received HMAC must equal one recomputed with the password digest over tok.Head().
  std::string computed = qz::CryptoWrapper::HMACHex(signedPart, session_.digest);
  if (computed == received) {
    Log().BeginLine().Write("->   HMAC ok \\o/").EndLine();
    return code::kOk;
  }
  // Neither value goes to the log: both are keyed with the password digest.
  Log().BeginLine().Write("->   HMAC mismatch: ").Write(qz::SCPLog::kMask).Write(" != ").Write(qz::SCPLog::kMask)
      .EndLine();
  // On a mismatch the caller gets this fixed text with kHMACMismatch.
  out = "HMAC mismatch";
  return code::kHMACMismatch;
}

int32_t SCPSocket::ReplyAuth(qz::StringTokenizer& tok, const std::string& status, bool cameEncrypted,
                             std::string& out) {
  // Status "0" is handed to ErrorReply, and any status other than "1" is rejected.
  if (status == "0") return ErrorReply(tok, out);
  if (status != "1") {
    Log().BeginLine().Write("SCPSocket::ProcessResponse() - unknown AUTH status, returning 20009").EndLine();
    return code::kInvalidResponse;
  }
  // Only the holder of the server's private key can have read the session key: a success that
  // does not come under that key proves nothing.
  if (!cameEncrypted && !LoggedIn()) {
    Log().BeginLine().Write("SCPSocket::ProcessResponse() - AUTH in clear, returning 20009").EndLine();
    return code::kInvalidResponse;
  }
  // Once a session is logged in, a reply in clear is also accepted. The next token is parsed as
  // the new normal ticket.
  std::string ticket = tok.Next();
  std::string described;
  {
    std::lock_guard<std::mutex> g(ticketMu_);
    // Parse and Describe both run under ticketMu_.
    session_.normalTicket.Parse(ticket);
    described = session_.normalTicket.Describe();
  }
  // The ticket description goes to the log only in masked form.
  Log().BeginLine().Write("SCPSocket::ProcessResponse() - new ticket: ").WriteMasked(described).EndLine();
  // Set only after the ticket has been stored, so the session never counts as logged in without a
  // ticket.
  session_.loggedIn.store(true, std::memory_order_release);
  return code::kOk;
}

int32_t SCPSocket::Process_CMD2ZORV(const std::string& text, std::string& out) const {
  Log().BeginLine().Write("SCPSocket::Process_CMD2ZORV() +> ").WriteBody(text).EndLine();
  out.clear();
  // Before the login nothing proves where a clear text came from: it is not passed on.
  if (!LoggedIn()) {
    Log().BeginLine().Write("SCPSocket::Process_CMD2ZORV() - not logged in, refused..").EndLine();
    // Returns 0 on every path; only out tells whether anything was passed on.
    return 0;
  }
  std::string plain;
  try {
    // The return code of DecryptMessage is ignored here; only an exception stops the call.
    DecryptMessage(text, plain, false);
  } catch (const std::exception&) {
    Log().BeginLine().Write("SCPSocket::Process_CMD2ZORV() - can't decrypt..").EndLine();
    return 0;
  }
  Log().BeginLine().Write("SCPSocket::Process_CMD2ZORV() ->(").Write(static_cast<unsigned long>(plain.size()))
      .Write("|").Write(static_cast<unsigned long>(LengthToZero(plain))).Write(") ").WriteBody(plain).EndLine();
  // "CMD2ZORV|x|a|b" gives out = "a|b": the first field must be CMD2ZORV, the second is skipped,
  // and tok.Rest() supplies the remainder.
  qz::StringTokenizer tok(plain, '|');
  if (tok.Next() == "CMD2ZORV") {
    tok.Next();
    out = tok.Rest();
  }
  Log().BeginLine().Write("SCPSocket::Process_CMD2ZORV() - retval(").Write(static_cast<unsigned long>(out.size()))
      .Write(") - '").WriteBody(out).Write("'").EndLine();
  return 0;
}

}  // namespace zorvscp
