/*
 * Serves CDDB commands to tests through the loopback HTTP server. Handle records each request,
 * applies the configured fault and decodes the form body, then passes cmd, hello and proto to
 * Answer. Answer checks them and dispatches to Query or Read, which answer from files under the
 * data folder and prefer a canned reply file when one exists. The text is converted to ISO-8859-1
 * unless level 6 was asked for. The request list, the fault and the stopping flag are shared by
 * the server's handler and the test thread under one mutex; WaitForRequests and a silenced Handle
 * both wait on its condition variable.
 */
#include "testbed/cddb/CddbPeer.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace testbed {

namespace {

// Splits on any run of whitespace, so doubled blanks vanish here; Answer checks for them
// separately.
std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// An empty string fails, so every field tested this way must hold at least one character.
bool AllOf(const std::string& s, bool (*ok)(unsigned char)) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [&](char c) { return ok(static_cast<unsigned char>(c)); });
}
bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool IsHex(unsigned char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool IsNameChar(unsigned char c) { return IsDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

std::string ReadFile(const std::filesystem::path& p) {
  // Binary mode keeps CR bytes as stored, for CrLf to normalise.
  std::ifstream f(p, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

// Every line of a data file ended by CR LF, whatever the file uses.
std::string CrLf(const std::string& text) {
  std::string out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    // A CR already before the LF is removed first, so files that already use CR LF don't come out
    // as CR CR LF; a last line with no line feed still gets CR LF.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    out += line + "\r\n";
  }
  return out;
}

// The disc title of an entry: its DTITLE lines joined.
std::string DiscTitle(const std::string& entry) {
  std::string title;
  std::istringstream in(entry);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // rfind at position 0 is a prefix test. Continued DTITLE lines are appended with nothing
    // between them.
    if (line.rfind("DTITLE=", 0) == 0) title += line.substr(7);
  }
  return title;
}

// Below level 6 replies are ISO-8859-1: what it lacks of the Hungarian letters is written as
// servers do ("o and "u for the double acute), anything else outside it as "?".
std::string ToLatin1(const std::string& utf8) {
  std::string out;
  for (size_t i = 0; i < utf8.size();) {
    unsigned char c = static_cast<unsigned char>(utf8[i]);
    // The lead byte gives the length: 110xxxxx is 2, 1110xxxx is 3 and 11110xxx is 4. A stray
    // continuation byte, any other byte of 0x80 or above, or a sequence cut off at the end of the
    // text becomes a single "?".
    size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
    if (len == 1 || i + len > utf8.size()) {
      out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
      ++i;
      continue;
    }
    // 0x7f >> len keeps the lead byte's payload bits: 0x1f for 2 bytes, 0x0f for 3, 0x07 for 4.
    // Example: C5 91 gives 0x05, then (0x05 << 6) | 0x11 = 0x151, written as "o with a leading
    // double quote.
    uint32_t cp = c & (0x7f >> len);
    for (size_t k = 1; k < len; ++k) cp = cp << 6 | (static_cast<unsigned char>(utf8[i + k]) & 0x3f);
    i += len;
    if (cp < 0x100) out.push_back(static_cast<char>(cp));
    else if (cp == 0x151 || cp == 0x171) out += cp == 0x151 ? "\"o" : "\"u";
    else if (cp == 0x150 || cp == 0x170) out += cp == 0x150 ? "\"O" : "\"U";
    else out.push_back('?');
  }
  return out;
}

bool IsMultiLine(const std::string& reply) {
  // True only when the body ends with a "." line after a CR LF, as lists and entries do;
  // single-line replies such as 200 or 202 are never cut or padded.
  return reply.size() >= 5 && reply.compare(reply.size() - 5, 5, "\r\n.\r\n") == 0;
}

}  // namespace

std::string FormDecode(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '+') {
      out.push_back(' ');
    } else if (c == '%' && i + 2 < text.size() && IsHex(static_cast<unsigned char>(text[i + 1])) &&
               IsHex(static_cast<unsigned char>(text[i + 2]))) {
      out.push_back(static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16)));
      i += 2;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

CddbPeer::CddbPeer(std::filesystem::path dataDir) : dataDir_(std::move(dataDir)) {}

// The server is stopped before the refusing socket is closed, so no handler is still running.
CddbPeer::~CddbPeer() {
  Stop();
  if (refusingFd_ >= 0) ::close(refusingFd_);
}

std::filesystem::path CddbPeer::DefaultDataDir() { return ZORV_CDDB_PEER_DATA; }

void CddbPeer::Start() {
  // The handler runs on the server's threads, not the caller's, which is why Handle takes mu_.
  server_.Start([this](const HttpRequest& r) { return Handle(r); });
}

void CddbPeer::Stop() {
  {
    std::lock_guard<std::mutex> g(mu_);
    // Set and signalled before the server stops, so a Handle held by Silence returns and the
    // server can finish; it is never reset.
    stopping_ = true;
    cv_.notify_all();
  }
  server_.Stop();
}

std::string CddbPeer::HostPort() const { return "127.0.0.1:" + std::to_string(Port()); }

std::string CddbPeer::RefusingHostPort() {
  // The socket is created once and reused. The zeroed sin_port makes the kernel pick a free port,
  // and since listen is never called, connections to it are refused.
  if (refusingFd_ < 0) {
    refusingFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (refusingFd_ < 0 || ::bind(refusingFd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
      throw std::runtime_error("cannot bind a loopback port");
  }
  sockaddr_in a{};
  socklen_t len = sizeof a;
  ::getsockname(refusingFd_, reinterpret_cast<sockaddr*>(&a), &len);
  return "127.0.0.1:" + std::to_string(ntohs(a.sin_port));
}

void CddbPeer::SetFault(Fault fault) {
  std::lock_guard<std::mutex> g(mu_);
  fault_ = fault;
}

std::vector<HttpRequest> CddbPeer::Requests() const {
  std::lock_guard<std::mutex> g(mu_);
  return requests_;
}

bool CddbPeer::WaitForRequests(size_t n, int ms) const {
  std::unique_lock<std::mutex> l(mu_);
  // Counts every request since construction, not only those since the last call.
  return cv_.wait_for(l, std::chrono::milliseconds(ms), [&] { return requests_.size() >= n; });
}

HttpReply CddbPeer::Handle(const HttpRequest& request) {
  Fault fault;
  {
    std::unique_lock<std::mutex> l(mu_);
    // Recorded before any check, so even requests answered 404 appear in Requests.
    requests_.push_back(request);
    cv_.notify_all();
    // The fault is read once here, so a SetFault during this request doesn't change how it is
    // answered.
    fault = fault_;
    if (fault == Fault::Silence) {
      cv_.wait(l, [&] { return stopping_; });
      HttpReply none;
      none.closeWithoutReply = true;
      return none;
    }
  }
  HttpReply reply;
  if (request.method != "POST" || request.path != kPath) {
    reply.status = 404;
    return reply;
  }
  std::string cmd, hello, proto;
  std::istringstream fields(request.body);
  // Fields without "=" are skipped; only values are decoded, and a repeated name keeps its last
  // value.
  for (std::string field; std::getline(fields, field, '&');) {
    auto eq = field.find('=');
    if (eq == std::string::npos) continue;
    std::string name = field.substr(0, eq), value = FormDecode(field.substr(eq + 1));
    if (name == "cmd") cmd = value;
    else if (name == "hello") hello = value;
    else if (name == "proto") proto = value;
  }
  reply.body = Answer(cmd, hello, proto);
  switch (fault) {
    case Fault::CutReply:
      // Removes the final ".\r\n" and keeps the CR LF of the line before it.
      if (IsMultiLine(reply.body)) reply.body.resize(reply.body.size() - 3);
      break;
    case Fault::Chunked:
      reply.chunked = true;
      reply.chunkSize = 7;
      break;
    case Fault::Oversized:
      // Lines of 104 bytes each go before the closing "." until body plus padding exceeds
      // kOversizedBytes (1,310,720). This holds for any list, query lists included.
      if (IsMultiLine(reply.body)) {
        std::string pad;
        const std::string line = "# " + std::string(100, 'x') + "\r\n";
        while (reply.body.size() + pad.size() <= kOversizedBytes) pad += line;
        reply.body.insert(reply.body.size() - 3, pad);
      }
      break;
    default:
      break;
  }
  return reply;
}

std::string CddbPeer::Answer(const std::string& cmd, const std::string& hello, const std::string& proto) const {
  // The hello is four words: user, host, client and version.
  if (Words(hello).size() != 4 || hello.find_first_of("\t\r\n") != std::string::npos ||
      hello.find("  ") != std::string::npos || hello.front() == ' ' || hello.back() == ' ')
    return "500 Command syntax error.\r\n";
  // Empty is allowed; otherwise it must be one digit from 1 to 6, so "06" fails on size and "7" on
  // range.
  if (!proto.empty() && (!AllOf(proto, IsDigit) || proto.size() > 1 || proto[0] < '1' || proto[0] > '6'))
    return "501 Illegal CDDB protocol level.\r\n";
  std::vector<std::string> words = Words(cmd);
  std::string reply = "500 Unrecognized command.\r\n";
  // Anything other than cddb query or cddb read keeps the 500 reply, which also goes through the
  // ISO-8859-1 conversion.
  if (words.size() >= 2 && words[0] == "cddb" && words[1] == "query") reply = Query(words);
  else if (words.size() >= 2 && words[0] == "cddb" && words[1] == "read") reply = Read(words);
  // Level 6 is UTF-8 (as the data files are); a missing level is level 1.
  return proto == "6" ? reply : ToLatin1(reply);
}

std::string CddbPeer::Query(const std::vector<std::string>& w) const {
  // cddb query discid ntrks off1 ... offn nsecs
  if (w.size() < 5 || !AllOf(w[3], IsDigit) || w[3].size() > 3) return "500 Command syntax error.\r\n";
  size_t tracks = std::stoul(w[3]);
  // The word count must match: "cddb query 0a0b0c0d 2 150 20000 300" has 7 words, which is 5 + 2
  // tracks.
  if (w[2].size() != 8 || !AllOf(w[2], IsHex) || tracks == 0 || w.size() != 5 + tracks) return "500 Command syntax error.\r\n";
  for (size_t i = 4; i < w.size(); ++i)
    if (!AllOf(w[i], IsDigit)) return "500 Command syntax error.\r\n";
  const std::string& id = w[2];
  auto canned = dataDir_ / "replies" / ("query-" + id);
  // A canned reply wins over the database, whatever the discs folder holds.
  if (std::filesystem::exists(canned)) return CrLf(ReadFile(canned));
  std::vector<std::string> lines;
  std::vector<std::filesystem::path> categories;
  // Every entry under discs is taken as a category; sorting fixes the order of a 210 list
  // regardless of directory order.
  for (const auto& e : std::filesystem::directory_iterator(dataDir_ / "discs")) categories.push_back(e.path());
  std::sort(categories.begin(), categories.end());
  for (const auto& c : categories) {
    auto entry = c / id;
    if (std::filesystem::exists(entry)) lines.push_back(c.filename().string() + " " + id + " " + DiscTitle(ReadFile(entry)));
  }
  if (lines.empty()) return "202 No match for disc ID " + id + ".\r\n";
  // One match gives a single 200 line, several a 210 list, each line being category, disc ID and
  // title.
  if (lines.size() == 1) return "200 " + lines[0] + "\r\n";
  std::string out = "210 Found exact matches, list follows (until terminating `.')\r\n";
  for (const auto& l : lines) out += l + "\r\n";
  return out + ".\r\n";
}

std::string CddbPeer::Read(const std::vector<std::string>& w) const {
  // cddb read category discid
  if (w.size() != 4 || !AllOf(w[2], IsNameChar) || w[3].size() != 8 || !AllOf(w[3], IsHex))
    return "500 Command syntax error.\r\n";
  auto canned = dataDir_ / "replies" / ("read-" + w[2] + "-" + w[3]);
  if (std::filesystem::exists(canned)) return CrLf(ReadFile(canned));
  auto entry = dataDir_ / "discs" / w[2] / w[3];
  // The entry's lines go to CR LF before the "." line is added.
  if (!std::filesystem::exists(entry)) return "401 " + w[2] + " " + w[3] + " No such CD entry in database.\r\n";
  return "210 " + w[2] + " " + w[3] + " CD database entry follows (until terminating `.')\r\n" +
         CrLf(ReadFile(entry)) + ".\r\n";
}

}  // namespace testbed
