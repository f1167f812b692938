/*
 * Plays the service end of the server-command protocol over a LoopbackHttpServer. Each request is
 * a POST whose form field msg starts with HELLO, AUTH-LD or CMD. HELLO checks an HMAC-SHA1 keyed
 * by the user's MD5 password digest and opens a session under a random TUI. AUTH-LD installs the
 * session's AES key from an RSA-encrypted record. CMD requests arrive as AES envelopes carrying
 * HMAC-SHA256 tickets and are answered from files in data_ and state_. Tests script faults, hold
 * and release replies and read recorded requests; shared state sits under mu_, and cv_ signals
 * changes.
 */
#include "testbed/scp/ScpPeer.h"

#include <chrono>
#include <ctime>
#include <fstream>
#include <sstream>

#include "testbed/scp/PeerCrypto.h"

namespace testbed {

namespace fs = std::filesystem;
using namespace peercrypto;

namespace {

constexpr const char* kPath = "/zorvscp_dev.php/main";
constexpr const char* kErrorPage =
    "<br />\n<b>Fatal error</b>:  Uncaught exception 'Exception' in "
    "//srv//www//htdocs/zorvscp_dev.php/main.php:42\nStack trace:\n#0 {main}\n  thrown in "
    "<b>//srv//www//htdocs/zorvscp_dev.php/main.php</b> on line <b>42</b><br />\n";

// maxParts caps the count, and the last part keeps the rest: Split("a|b|c|d", '|', 3) gives "a",
// "b" and "c|d". Empty text still yields one empty part.
std::vector<std::string> Split(const std::string& text, char sep, size_t maxParts = 0) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    if (maxParts && parts.size() + 1 == maxParts) {
      parts.push_back(text.substr(start));
      return parts;
    }
    size_t p = text.find(sep, start);
    parts.push_back(text.substr(start, p == std::string::npos ? std::string::npos : p - start));
    if (p == std::string::npos) return parts;
    start = p + 1;
  }
}

// Rebuilds the fields an HMAC covers, leaving out the trailing MAC field itself.
std::string Join(const std::vector<std::string>& parts, size_t count, char sep) {
  std::string out;
  for (size_t i = 0; i < count && i < parts.size(); ++i) {
    if (i) out.push_back(sep);
    out += parts[i];
  }
  return out;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string FormDecode(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      out.push_back(' ');
    } else if (s[i] == '%' && i + 2 < s.size() && HexDigit(s[i + 1]) >= 0 && HexDigit(s[i + 2]) >= 0) {
      out.push_back(static_cast<char>(HexDigit(s[i + 1]) * 16 + HexDigit(s[i + 2])));
      i += 2;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

bool ReadFile(const fs::path& p, std::string& out) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  out = s.str();
  return true;
}

void AppendLine(const fs::path& p, const std::string& line) {
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::app);
  out << line << "\n";
}

// "name:value" lines; blank lines and lines starting with "#" are skipped.
std::map<std::string, std::string> ReadPairs(const fs::path& p) {
  std::map<std::string, std::string> out;
  std::string text;
  if (!ReadFile(p, text)) return out;
  for (std::string line : Split(text, '\n')) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    // A later line with the same name replaces an earlier one; the value keeps any further colons
    // and is not trimmed.
    out[line.substr(0, colon)] = line.substr(colon + 1);
  }
  return out;
}

// At most nine digits by default, so std::atoi cannot overflow an int; allowing only digits also
// keeps such values from adding path components.
bool IsDigits(const std::string& s, size_t maxDigits = 9) {
  if (s.empty() || s.size() > maxDigits) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// Only letters, digits, "_" and "-" are allowed, so a checked name cannot contain "/" or ".".
bool IsWord(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-') return false;
  return true;
}

// The first file in folder named "<id>.<type>".
bool FindMedia(const fs::path& folder, const std::string& id, std::string& type, std::string& bytes) {
  std::error_code ec;
  // With the error_code overload, a missing folder yields no entries instead of throwing; the
  // first match follows directory order.
  for (const auto& e : fs::directory_iterator(folder, ec)) {
    if (e.path().stem().string() == id && e.path().has_extension()) {
      // Drops the leading dot of the extension.
      type = e.path().extension().string().substr(1);
      return ReadFile(e.path(), bytes);
    }
  }
  return false;
}

// Type, lower-case hex MD5, byte count and Base64, joined by "|": 3 bytes of type png give
// "png|<32 hex digits>|3|<4 characters>".
std::string MediaRecord(const std::string& type, const std::string& bytes) {
  return type + "|" + Hex(Md5(bytes)) + "|" + std::to_string(bytes.size()) + "|" + Base64Encode(bytes);
}

}  // namespace

ScpPeer::ScpPeer(fs::path dataFolder, fs::path stateFolder)
    : data_(std::move(dataFolder)), state_(std::move(stateFolder)), ticketSecret_(RandomBytes(32)) {
  // Only digests are kept: users_ maps each name to the raw 16-byte MD5 of the password.
  for (const auto& [name, password] : ReadPairs(data_ / "users.txt")) users_[name] = Md5(password);
}

ScpPeer::~ScpPeer() { Stop(); }

void ScpPeer::Start() {
  CertificatePem();  // the key pair exists before the first login comes
  fs::create_directories(state_);
  {
    std::lock_guard<std::mutex> g(mu_);
    // Cleared so that a peer started again after Stop no longer makes Pause return at once.
    stopping_ = false;
  }
  http_.Start([this](const HttpRequest& r) { return Handle(r); });
}

void ScpPeer::Stop() {
  {
    std::lock_guard<std::mutex> g(mu_);
    stopping_ = true;
  }
  // Waking Pause waiters before http_.Stop lets held or delayed handlers return; http_.Stop joins
  // their threads and would otherwise wait on them.
  cv_.notify_all();
  http_.Stop();
}

std::string ScpPeer::Host() const { return "127.0.0.1:" + std::to_string(Port()); }

const std::string& ScpPeer::CertificatePem() { return ServiceCertificatePem(); }

void ScpPeer::WriteCertificate(const fs::path& file) const {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << CertificatePem();
}

void ScpPeer::AddUser(const std::string& name, const std::string& password) {
  std::lock_guard<std::mutex> g(mu_);
  users_[name] = Md5(password);
}

void ScpPeer::AddUserDigest(const std::string& name, const std::string& md5Bytes) {
  std::lock_guard<std::mutex> g(mu_);
  users_[name] = md5Bytes;
}

void ScpPeer::SetFault(Fault fault, const std::string& when, const std::string& value, int count) {
  std::lock_guard<std::mutex> g(mu_);
  // A count of zero or less is stored as 0, which FaultsFor never uses up.
  rules_.push_back({fault, when, value, count > 0 ? count : 0});
}

void ScpPeer::ClearFaults() {
  std::lock_guard<std::mutex> g(mu_);
  rules_.clear();
}

void ScpPeer::SetChunked(bool on) {
  std::lock_guard<std::mutex> g(mu_);
  chunked_ = on;
}

void ScpPeer::SetTicketTime(int64_t unixSeconds) {
  std::lock_guard<std::mutex> g(mu_);
  ticketTime_ = unixSeconds;
}

void ScpPeer::SetWebTicket(const std::string& ticket) {
  std::lock_guard<std::mutex> g(mu_);
  webTicket_ = ticket;
}

// A non-zero ticketTime_ fixes the clock for tickets; callers hold mu_ while calling this.
int64_t ScpPeer::Now() const { return ticketTime_ ? ticketTime_ : static_cast<int64_t>(std::time(nullptr)); }

bool ScpPeer::WaitHeld(int n, int boundMs) {
  std::unique_lock<std::mutex> l(mu_);
  // True once n requests are waiting in a hold, and false if boundMs passes first.
  return cv_.wait_for(l, std::chrono::milliseconds(boundMs), [&] { return held_ >= n; });
}

void ScpPeer::Release() {
  std::lock_guard<std::mutex> g(mu_);
  // Each held request remembered releases_ and waits for it to change, so one call frees all of
  // them; held_ then counts again from zero.
  ++releases_;
  held_ = 0;
  cv_.notify_all();
}

std::vector<ScpPeer::Received> ScpPeer::Requests() const {
  std::lock_guard<std::mutex> g(mu_);
  return received_;
}

// A command of 0 matches any command number.
int ScpPeer::Count(const std::string& word, int command) const {
  std::lock_guard<std::mutex> g(mu_);
  int n = 0;
  for (const auto& r : received_)
    if (r.word == word && (command == 0 || r.command == command)) ++n;
  return n;
}

bool ScpPeer::WaitFor(const std::string& word, int command, int n, int boundMs) const {
  std::unique_lock<std::mutex> l(mu_);
  return cv_.wait_for(l, std::chrono::milliseconds(boundMs), [&] {
    int c = 0;
    for (const auto& r : received_)
      if (r.word == word && (command == 0 || r.command == command)) ++c;
    return c >= n;
  });
}

std::string ScpPeer::LastTui() const {
  std::lock_guard<std::mutex> g(mu_);
  return lastTui_;
}

std::string ScpPeer::LastSessionKey() const {
  std::lock_guard<std::mutex> g(mu_);
  auto it = sessions_.find(lastTui_);
  return it == sessions_.end() ? std::string() : it->second.key;
}

std::string ScpPeer::RelayedCommand(const std::string& text, const std::string& user) const {
  std::string tui, key;
  {
    std::lock_guard<std::mutex> g(mu_);
    tui = lastTui_;
    if (!user.empty()) {
      // The user's logged-in session (the last one when there are several).
      tui.clear();
      // Takes the first of the user's logged-in sessions in TUI order, unless lastTui_ is one of
      // them, in which case lastTui_ wins.
      for (const auto& [t, s] : sessions_)
        if (s.user == user && s.loggedIn && (tui.empty() || t == lastTui_)) tui = t;
    }
    auto it = sessions_.find(tui);
    if (it != sessions_.end()) key = it->second.key;
  }
  // Without a matching session the key stays empty, and Envelope throws from EncryptZeroPadded.
  return Envelope(key, "CMD2ZORV|" + tui + "|" + text);
}

std::vector<std::string> ScpPeer::Secrets() const {
  std::lock_guard<std::mutex> g(mu_);
  return secrets_;
}

void ScpPeer::Record(Received r) {
  std::lock_guard<std::mutex> g(mu_);
  received_.push_back(std::move(r));
  cv_.notify_all();
}

void ScpPeer::RememberSecret(const std::string& s) {
  std::lock_guard<std::mutex> g(mu_);
  if (!s.empty()) secrets_.push_back(s);
}

std::vector<ScpPeer::Rule> ScpPeer::FaultsFor(const std::string& when) {
  std::lock_guard<std::mutex> g(mu_);
  std::vector<Rule> out;
  // A rule hits when its when is "*" or equals the word or command number. A rule with count 2 is
  // returned to two requests and erased on the second; a rule with left 0 stays.
  for (auto it = rules_.begin(); it != rules_.end();) {
    if (it->when != "*" && it->when != when) {
      ++it;
      continue;
    }
    out.push_back(*it);
    // A counted fault is used up by the requests it hit.
    if (it->left > 0 && --it->left == 0)
      it = rules_.erase(it);
    else
      ++it;
  }
  return out;
}

// When several rules share the fault, the value comes from the first one.
bool ScpPeer::Has(const std::vector<Rule>& rules, Fault f, std::string* value) const {
  for (const auto& r : rules) {
    if (r.fault == f) {
      if (value) *value = r.value;
      return true;
    }
  }
  return false;
}

// Holds or delays the reply as the rules say; false when the peer is stopping.
bool ScpPeer::Pause(const std::vector<Rule>& rules) {
  std::string value;
  std::unique_lock<std::mutex> l(mu_);
  if (Has(rules, Fault::kDelay, &value)) {
    // The delay is the rule's value in milliseconds, where a non-number gives 0, and it ends early
    // when the peer stops.
    cv_.wait_for(l, std::chrono::milliseconds(std::atoi(value.c_str())), [&] { return stopping_; });
  }
  if (Has(rules, Fault::kHold)) {
    // releases_ is remembered so that only a Release after this point frees the request; the
    // notify lets WaitHeld see held_ rise.
    uint64_t seen = releases_;
    ++held_;
    cv_.notify_all();
    cv_.wait(l, [&] { return stopping_ || releases_ != seen; });
  }
  return !stopping_;
}

std::string ScpPeer::Envelope(const std::string& key, const std::string& plain) const {
  // Base64 of a fresh 16-byte IV, the literal "[/IV]" and at least one cipher block, so the
  // decoded envelope has at least 16 + 5 + 16 = 37 bytes.
  std::string iv = RandomBytes(16);
  return Base64Encode(iv + "[/IV]" + EncryptZeroPadded(key, iv, plain));
}

std::string ScpPeer::IssueTicket(const std::string& type, const std::string& tui) {
  std::string body;
  {
    std::lock_guard<std::mutex> g(mu_);
    // Four fields: type, TUI, "1.0" and the time; Now needs mu_ held.
    body = type + "|" + tui + "|1.0|" + std::to_string(Now());
  }
  // The HMAC hex of those fields becomes the fifth field, and the whole string is Base64-encoded.
  std::string ticket = Base64Encode(body + "|" + HmacSha256Hex(ticketSecret_, body));
  RememberSecret(ticket);
  return ticket;
}

int ScpPeer::CheckTicket(const std::string& ticket, const std::string& type, const std::string& tui) {
  std::string decoded;
  // The checks run in this order, so a ticket with several problems reports the first. A missing
  // ticket arrives as an empty string, which decodes to one field and returns 10005.
  if (!Base64Decode(ticket, decoded)) return 10002;
  auto f = Split(decoded, '|');
  if (f.size() != 5) return 10005;
  if (HmacSha256Hex(ticketSecret_, Join(f, 4, '|')) != f[4]) return 10002;
  if (f[0] != type) return 10006;
  if (f[1] != tui) return 14001;
  std::lock_guard<std::mutex> g(mu_);
  // Only a time more than 300 seconds before Now is refused; a time in the future passes.
  if (!IsDigits(f[3], 12) || Now() - std::atoll(f[3].c_str()) > 300) return 10003;
  return 0;
}

HttpReply ScpPeer::Finish(std::string body, const std::vector<Rule>& rules) {
  HttpReply reply;
  // No reply overrides every other fault, and an error page overrides an empty body; cutting and
  // chunking then apply to whatever body is left.
  if (Has(rules, Fault::kNoReply)) {
    reply.closeWithoutReply = true;
    return reply;
  }
  if (Has(rules, Fault::kErrorPage))
    body = kErrorPage;
  else if (Has(rules, Fault::kEmptyBody))
    body.clear();
  reply.body = std::move(body);
  reply.cutShort = Has(rules, Fault::kCutReply);
  std::lock_guard<std::mutex> g(mu_);
  reply.chunked = chunked_;
  return reply;
}

HttpReply ScpPeer::Handle(const HttpRequest& req) {
  // Only a POST to kPath is served; anything else gets 404.
  if (req.method != "POST" || req.path != kPath) return HttpReply{404, "<html>Not Found</html>"};
  std::string msg;
  for (const std::string& pair : Split(req.body, '&')) {
    size_t eq = pair.find('=');
    // When msg appears more than once, the last one wins.
    if (eq != std::string::npos && pair.substr(0, eq) == "msg") msg = FormDecode(pair.substr(eq + 1));
  }
  std::string word = msg.substr(0, msg.find('|'));
  try {
    if (word == "HELLO") {
      auto rules = FaultsFor("HELLO");
      std::string body = HandleHello(msg, rules);
      // The body is built, and any session created, before the pause, so a held request's effects
      // are already visible; a stopping peer answers with a default empty reply.
      if (!Pause(rules)) return HttpReply{};
      return Finish(body, rules);
    }
    if (word == "AUTH-LD") {
      auto rules = FaultsFor("AUTH-LD");
      std::string body = HandleAuth(msg, rules);
      if (!Pause(rules)) return HttpReply{};
      return Finish(body, rules);
    }
    if (word == "CMD") return HandleCommand(msg);
  } catch (const std::exception& e) {
    // Exceptions, such as sealing a reply under a missing key, become a 500 reply with the message
    // in the body.
    return HttpReply{500, std::string("<html>") + e.what() + "</html>"};
  }
  // Unknown words get a plain CMD error reply rather than an envelope.
  return HttpReply{200, "CMD|0|10001"};
}

std::string ScpPeer::HandleHello(const std::string& msg, std::vector<Rule>& rules) {
  auto f = Split(msg, '|');
  Received r;
  r.word = "HELLO";
  r.plain = msg;
  // The request is recorded before any check, so rejected HELLOs count too; the user comes from
  // the fourth field when present.
  if (f.size() > 3) r.fields["user"] = f[3];
  Record(r);
  std::string value;
  // kStatusZero answers with the rule's value before any validation.
  if (Has(rules, Fault::kStatusZero, &value)) return "HELLO|0|" + value;
  if (f.size() != 6) return "HELLO|0|10001";
  RememberSecret(f[5]);
  std::string digest;
  {
    std::lock_guard<std::mutex> g(mu_);
    auto it = users_.find(f[3]);
    if (it == users_.end()) return "HELLO|0|12001";
    digest = it->second;
  }
  RememberSecret(digest);
  RememberSecret(Hex(digest));
  // The capability list in the third field must name both RSA login and AES encryption.
  if (f[2].find("Login:RSA") == std::string::npos) return "HELLO|0|11001";
  if (f[2].find("Crypt:AES") == std::string::npos) return "HELLO|0|11002";
  // A wrong password shows as an HMAC that does not match the stored digest.
  if (HmacSha1Hex(digest, Join(f, 5, '|')) != f[5]) return "HELLO|0|12001";

  Session s;
  // The TUI is 16 lower-case hex characters made from 8 random bytes.
  s.tui = Hex(RandomBytes(8));
  s.user = f[3];
  s.digest = digest;
  {
    std::lock_guard<std::mutex> g(mu_);
    sessions_[s.tui] = s;
    lastTui_ = s.tui;
  }
  std::string status = "1";
  if (Has(rules, Fault::kOddStatus, &value)) status = value;
  std::string body = "HELLO|" + status + "|TUI:" + s.tui + ";WU:" + Hex(RandomBytes(4)) + ";Login:RSA;Crypt:AES";
  std::string mac = HmacSha1Hex(digest, body);
  RememberSecret(mac);
  // Replacing "0" with "1" and anything else with "0" guarantees that the MAC sent differs from
  // the correct one.
  if (Has(rules, Fault::kBadHmac)) mac[0] = mac[0] == '0' ? '1' : '0';
  return body + "|" + mac;
}

std::string ScpPeer::HandleAuth(const std::string& msg, std::vector<Rule>& rules) {
  auto f = Split(msg, '|');
  Received r;
  r.word = "AUTH-LD";
  std::string value;
  if (Has(rules, Fault::kStatusZero, &value)) {
    Record(r);
    return "AUTH|0|" + value;
  }
  if (f.size() != 4) {
    Record(r);
    return "AUTH-LD|0|10001";
  }
  RememberSecret(f[3]);
  Session s;
  {
    std::lock_guard<std::mutex> g(mu_);
    auto it = sessions_.find(f[1]);
    if (it == sessions_.end()) {
      // Recorded directly because mu_ is already held here, and Record would lock it again.
      received_.push_back(r);
      cv_.notify_all();
      return "AUTH-LD|0|12002";
    }
    s = it->second;
  }
  std::string rsa, inner;
  // The HMAC covers the first three fields and is keyed by the session's raw digest.
  if (HmacSha1Hex(s.digest, Join(f, 3, '|')) != f[3]) {
    Record(r);
    return "AUTH-LD|0|13001";
  }
  if (!Base64Decode(f[2], rsa) || !RsaDecrypt(rsa, inner)) {
    Record(r);
    return "AUTH-LD|0|13002";
  }
  r.plain = inner;
  Record(r);
  auto in = Split(inner, '|');
  if (in.size() != 4) return "AUTH-LD|0|10001";
  std::string digest = in[1];
  // The digest is raw bytes and may contain "|", which arrives written as "[PIPE/]"; every
  // occurrence is turned back before the comparison.
  for (size_t p; (p = digest.find("[PIPE/]")) != std::string::npos;) digest.replace(p, 7, "|");
  if (in[0] != s.user || digest != s.digest) return "AUTH-LD|0|12001";
  // The third inner field becomes the session's AES-128 key, so it must be exactly 16 bytes.
  if (in[2].size() != 16) return "AUTH-LD|0|12004";
  RememberSecret(in[2]);
  {
    std::lock_guard<std::mutex> g(mu_);
    // s is a copy, so the stored session is updated here; later commands then see the key and the
    // logged-in flag.
    Session& live = sessions_[s.tui];
    live.key = in[2];
    live.loggedIn = true;
  }
  std::string status = "1";
  if (Has(rules, Fault::kOddStatus, &value)) status = value;
  std::string plain = "AUTH|" + status + "|" + IssueTicket("CMD", s.tui);
  if (Has(rules, Fault::kClearReply)) return plain;
  // The reply is sealed with the key just received.
  return Envelope(in[2], plain);
}

HttpReply ScpPeer::HandleCommand(const std::string& msg) {
  // At most three parts, so everything after the second "|" stays in one piece as the envelope.
  auto f = Split(msg, '|', 3);
  Session s;
  bool known = false;
  if (f.size() == 3) {
    std::lock_guard<std::mutex> g(mu_);
    auto it = sessions_.find(f[1]);
    if (it != sessions_.end() && it->second.loggedIn) {
      s = it->second;
      known = true;
    }
  }
  if (!known) {
    // An unknown or not-logged-in TUI has no key to seal with, so the reply stays plain.
    Record(Received{"CMD", 0, {}, std::string()});
    return HttpReply{200, "CMD|0|12002"};
  }
  std::string envelope, plain;
  // Layout: IV in bytes 0 to 15, "[/IV]" at offset 16 and the ciphertext from offset 21; 37 bytes
  // is the smallest envelope holding a whole block.
  if (!Base64Decode(f[2], envelope) || envelope.size() < 37 || envelope.compare(16, 5, "[/IV]") != 0 ||
      !DecryptPkcs7(s.key, envelope.substr(0, 16), envelope.substr(21), plain)) {
    Record(Received{"CMD", 0, {}, std::string()});
    return HttpReply{200, Envelope(s.key, "CMD|0|13002")};
  }
  // number "|" fields "|" time; the fields between the first and the last separator.
  Received r;
  r.word = "CMD";
  r.plain = plain;
  size_t first = plain.find('|'), last = plain.rfind('|');
  std::string number = plain.substr(0, first);
  // A number that is not up to nine digits becomes -1, which reaches Command's default case if the
  // ticket passes.
  r.command = IsDigits(number) ? std::atoi(number.c_str()) : -1;
  if (first != std::string::npos && last > first) {
    // A piece begins a field only as "NAME:"; any other piece (such as the ";" that ends a
    // character reference in an answer) belongs to the value before it.
    std::string name;
    // For "ANSWER:a&amp;b;ID:3" the pieces are "ANSWER:a&amp", "b" and "ID:3"; "b" has no
    // upper-case name, so ANSWER becomes "a&amp;b" and ID becomes "3". A leading piece without a
    // name becomes a field named by the whole piece, with an empty value.
    for (const std::string& piece : Split(plain.substr(first + 1, last - first - 1), ';')) {
      size_t colon = piece.find(':');
      std::string head = piece.substr(0, colon);
      bool starts = colon != std::string::npos && !head.empty() &&
                    head.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ") == std::string::npos;
      if (starts || name.empty()) {
        name = starts ? head : piece;
        r.fields[name] = starts ? piece.substr(colon + 1) : std::string();
      } else {
        r.fields[name] += ";" + piece;
      }
    }
  }
  Record(r);
  // Fault rules for commands are looked up by the number as sent.
  auto rules = FaultsFor(number);
  if (!Pause(rules)) return HttpReply{};

  std::string body, value;
  if (Has(rules, Fault::kStatusZero, &value)) {
    body = "CMD|0|" + value;
  } else if (int bad = CheckTicket(r.fields["TICKET"], r.command == 13011 ? "DATA-TRANSF" : "CMD", s.tui)) {
    body = "CMD|0|" + std::to_string(bad);
  } else {
    std::string error;
    std::string payload = Command(s, r.command, r.fields, error);
    if (!error.empty()) {
      body = "CMD|0|" + error;
    } else {
      std::string status = "1";
      if (Has(rules, Fault::kOddStatus, &value)) status = value;
      // Each success issues a fresh CMD ticket; 13001 returns only that ticket.
      body = "CMD|" + status + "|" + IssueTicket("CMD", s.tui);
      if (r.command != 13001) body += "|" + payload;
    }
  }
  // kClearReply sends the body unsealed.
  if (!Has(rules, Fault::kClearReply)) body = Envelope(s.key, body);
  return Finish(body, rules);
}

std::string ScpPeer::Command(Session& s, int number, std::map<std::string, std::string>& f, std::string& error) {
  std::string bytes, type;
  switch (number) {
    case 10001:
      // A missing version file gives "1.0"; trailing line ends are stripped.
      if (!ReadFile(data_ / "version.txt", bytes)) bytes = "1.0";
      while (!bytes.empty() && (bytes.back() == '\n' || bytes.back() == '\r')) bytes.pop_back();
      return bytes;
    case 10002:
      AppendLine(state_ / "debuglog.txt", f["MSG"]);
      return "OK";
    case 12001: {
      std::unique_lock<std::mutex> g(mu_);
      if (!webTicket_.empty()) return webTicket_;
      // Unlocked before IssueTicket, which takes mu_ itself.
      g.unlock();
      return IssueTicket("TOOLS-LOGIN", s.tui);
    }
    case 13001:
      return std::string();
    case 13002:
      if (!ReadFile(data_ / "testlist.xml", bytes)) error = "15008";
      return bytes;
    case 13003:
      // A digits-only TESTID keeps the file name inside the tests folder.
      if (!IsDigits(f["TESTID"]) || !ReadFile(data_ / "tests" / (f["TESTID"] + ".xml"), bytes)) error = "14003";
      return bytes;
    case 13004:
      if (f["ANSWER"].empty()) {
        error = "15006";
        return bytes;
      }
      // One line per answer: the user, a tab and the answer text.
      AppendLine(state_ / "answers.txt", s.user + "\t" + f["ANSWER"]);
      return "OK";
    case 13005:
      if (!IsWord(f["TYPE"]) || !IsDigits(f["ID"]) || !FindMedia(data_ / "binary" / f["TYPE"], f["ID"], type, bytes)) {
        error = "15008";
        return std::string();
      }
      return MediaRecord(type, bytes);
    case 13007:
      if (!IsDigits(f["ID"]) || !ReadFile(data_ / "exercises" / f["ID"], bytes)) {
        error = "15011";
        return std::string();
      }
      return Base64Encode(bytes);
    case 13008:
      if (!IsDigits(f["ID"]) || !ReadFile(data_ / "redo" / (f["ID"] + ".xml"), bytes)) error = "15012";
      return bytes;
    case 13009: {
      std::string regs;
      ReadFile(data_ / "regtickets.txt", regs);
      auto portal = ReadPairs(data_ / "morb_users.txt");
      auto links = ReadPairs(state_ / "links.txt");
      bool validTicket = false;
      // A registration ticket is valid only as an exact whole line of regtickets.txt.
      for (std::string line : Split(regs, '\n')) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty() && line == f["REGTICKET"]) validTicket = true;
      }
      // The first failing check in this order sets the error; links.txt is keyed by the local
      // user, so each user can link only once.
      if (f["REGTICKET"].empty())
        error = "15016";
      else if (!validTicket)
        error = "15017";
      else if (f["MORBUSER"].empty())
        error = "15019";
      else if (links.count(s.user))
        error = "15014";
      else if (portal.count(f["MORBUSER"]))
        error = "15018";
      if (!error.empty()) return std::string();
      AppendLine(state_ / "links.txt", s.user + ":" + f["MORBUSER"]);
      return "OK";
    }
    case 13010: {
      auto portal = ReadPairs(data_ / "morb_users.txt");
      // The password must equal the value stored for that portal user.
      auto it = portal.find(f["MORBUSER"]);
      if (it == portal.end())
        error = "15020";
      else if (it->second != f["MORBPWD"])
        error = "15015";
      if (!error.empty()) return std::string();
      AppendLine(state_ / "links.txt", s.user + ":" + f["MORBUSER"]);
      return "OK";
    }
    case 13011: {
      // Only the last component of the name the client gives.
      std::string name = fs::path(f["FILENAME"]).filename().string();
      // Names that would not name a file inside uploads are refused, as is data that is not valid
      // Base64.
      if (name.empty() || name == "." || name == ".." || !Base64Decode(f["DATA"], bytes)) {
        error = "15006";
        return std::string();
      }
      fs::create_directories(state_ / "uploads");
      std::ofstream out(state_ / "uploads" / name, std::ios::binary | std::ios::trunc);
      out << bytes;
      // A failed write sets an error, which HandleCommand reports instead of the OK.
      if (!out) error = "15021";
      return "OK";
    }
    case 13012:
      return IssueTicket("DATA-TRANSF", s.tui);
    case 13013:
      if (!IsDigits(f["ID"]) || !FindMedia(data_ / "media", f["ID"], type, bytes)) {
        error = "15008";
        return std::string();
      }
      return MediaRecord(type, bytes);
    default:
      // Any other number, including -1 for a non-numeric one, gets this error.
      error = "14004";
      return std::string();
  }
}

}  // namespace testbed
