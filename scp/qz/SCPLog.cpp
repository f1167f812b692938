/*
 * Implements the process-wide diagnostic log. Each thread's items collect in its own pending text
 * under one mutex and reach the file as one whole line at EndLine, flushed at once. Writes are
 * dropped while no file is open, so nothing piles up before Open or after Close. Mask finds secret
 * ranges in three passes (per line by message shape, by field name, by ticket-shaped Base64 runs),
 * merges the overlapping ones and replaces each with kMask. Bounded then cuts the masked text.
 */
#include "scp/qz/SCPLog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cstdarg>
#include <ctime>
#include <utility>
#include <vector>

#include "platform/vcl/Clock.h"

namespace qz {

namespace {

// The Base64 alphabet plus the padding '='. Mask uses it to find the maximal runs it tests as
// tickets.
bool IsBase64Char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/' ||
         c == '=';
}

// The standard Base64 digit value. It is -1 for '=' or any other byte, which LooksLikeTicket reads
// as padding or as the end of decoding.
int Base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// A ticket travels as Base64 of "TYPE|...": decoding its first groups shows the type word.
bool LooksLikeTicket(std::string_view run) {
  if (run.size() < 8) return false;
  std::string head;
  // At most the first 16 characters are decoded, 4 per group. A 20-character run gives
  // min(20,16)/4 = 4 groups, up to 12 bytes; a 10-character run gives 2 groups, up to 6 bytes.
  size_t groups = std::min<size_t>(run.size(), 16) / 4;
  for (size_t g = 0; g < groups; ++g) {
    int v[4];
    for (int k = 0; k < 4; ++k) v[k] = Base64Value(run[g * 4 + k]);
    // The first two digits of a group must be real. A padding or foreign third or fourth digit
    // stops decoding, so head can come out shorter than a type word.
    if (v[0] < 0 || v[1] < 0) return false;
    head.push_back(static_cast<char>((v[0] << 2) | (v[1] >> 4)));
    if (v[2] < 0) break;
    head.push_back(static_cast<char>(((v[1] & 15) << 4) | (v[2] >> 2)));
    if (v[3] < 0) break;
    head.push_back(static_cast<char>(((v[2] & 3) << 6) | v[3]));
  }
  // compare on a head shorter than the word compares only what is there and differs, so a short
  // decode never matches.
  for (std::string_view word : {"CMD|", "TOOLS-LOGIN|", "DATA-TRANSF|"}) {
    if (head.compare(0, word.size(), word) == 0) return true;
  }
  return false;
}

using Range = std::pair<size_t, size_t>;

// Field ranges of one line split at "|".
std::vector<Range> PipeFields(std::string_view text, size_t begin, size_t end) {
  // The loop runs to end inclusive so the last field closes there. An empty line still yields one
  // empty field, which MaskLine relies on when it reads field(0). Example: "A||B" gives (0,1),
  // (2,2), (3,4).
  std::vector<Range> fields;
  size_t start = begin;
  for (size_t i = begin; i <= end; ++i) {
    if (i == end || text[i] == '|') {
      fields.emplace_back(start, i);
      start = i + 1;
    }
  }
  return fields;
}

void MaskLine(std::string_view text, size_t begin, size_t end, std::vector<Range>& out) {
  // A CRLF line drops its carriage return, so the masked range of the last field stops before it.
  if (end > begin && text[end - 1] == '\r') --end;
  std::string_view line = text.substr(begin, end - begin);
  static constexpr std::string_view kSignature = "Signature: ";
  // On a signature line the whole rest of the line is masked, and no field rule is tried.
  if (line.substr(0, kSignature.size()) == kSignature) {
    out.emplace_back(begin + kSignature.size(), end);
    return;
  }
  // Example: "CMD|1|abc|x" gives the fields (0,3) (4,5) (6,9) (10,11). Since field(1) is "1", the
  // range (6,9), the text abc, is masked; with "0" in that field nothing is.
  auto fields = PipeFields(text, begin, end);
  auto field = [&](size_t i) { return text.substr(fields[i].first, fields[i].second - fields[i].first); };
  // The login messages end with their HMAC: HELLO request and reply, AUTH-LD request.
  if ((field(0) == "HELLO" || field(0) == "AUTH-LD") && fields.size() >= 4) out.push_back(fields.back());
  // A successful reply carries the new ticket as its third field.
  if ((field(0) == "CMD" || field(0) == "AUTH") && fields.size() >= 3 && field(1) == "1") out.push_back(fields[2]);
}

}  // namespace

// Closing also drops every thread's unfinished line.
SCPLog::~SCPLog() { Close(); }

namespace {
// The process-wide log is never destroyed, so that a thread still running while the library is
// unloaded or the process ends writes into a closed log instead of a destroyed one; the file
// itself is closed then.
struct CloseAtUnload {
  ~CloseAtUnload() { SCPLog::Get().Close(); }
} g_closeAtUnload;
}  // namespace

SCPLog& SCPLog::Get() {
  // Function-local static initialisation is thread-safe, so concurrent first calls get the same
  // object.
  static SCPLog* log = new SCPLog;
  return *log;
}

bool SCPLog::Open(const WideString& path) {
  std::string p = vcl::WideToUtf8(path);
  // The file is opened before the lock is taken, so a slow open never holds up other threads'
  // writes.
  int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  ::fchmod(fd, 0600);  // also when an earlier run left the file with a wider mode
  FILE* f = fdopen(fd, "wb");
  if (!f) {
    ::close(fd);
    return false;
  }
  // Swapping files under the lock discards every thread's unfinished line, which belonged to the
  // old file.
  std::lock_guard<std::mutex> g(mu_);
  if (file_) std::fclose(file_);
  file_ = f;
  pending_.clear();
  return true;
}

bool SCPLog::OpenInFolder(const WideString& folder) {
  // An open log, whatever file it holds, ends the call with true, so the first folder wins.
  if (IsOpen()) return true;
  if (folder.empty()) return false;
  WideString path = folder;
  // Example: folder "/data" becomes "/data/zorvscp.log"; "/data/" gets no second slash.
  if (path.back() != u'/') path += u'/';
  path += u"zorvscp.log";
  return Open(path);
}

bool SCPLog::IsOpen() const {
  std::lock_guard<std::mutex> g(mu_);
  return file_ != nullptr;
}

void SCPLog::Close() {
  std::lock_guard<std::mutex> g(mu_);
  if (file_) std::fclose(file_);
  file_ = nullptr;
  pending_.clear();
}

// Called only with mu_ held. operator[] creates an empty entry the first time a thread writes.
std::string& SCPLog::Pending() { return pending_[std::this_thread::get_id()]; }

void SCPLog::Append(std::string_view s) {
  std::lock_guard<std::mutex> g(mu_);
  // Without a file nothing is collected, so no pending line grows while the log is closed.
  if (!file_) return;
  Pending().append(s);
}

std::string SCPLog::Prefix(int64_t wallMs) {
  // Milliseconds are truncated: a wallMs of 61999 formats the same as 61000.
  time_t secs = static_cast<time_t>(wallMs / 1000);
  struct tm t {};
  localtime_r(&secs, &t);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d/%02d/%02d %02d:%02d:%02d - ", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                t.tm_hour, t.tm_min, t.tm_sec);
  return buf;
}

SCPLog& SCPLog::BeginLine() {
  // IsOpen and Append lock separately, and Append checks the file again. A Close in between
  // therefore only drops the prefix.
  if (IsOpen()) Append(Prefix(vcl::GetClock().WallMs()));
  return *this;
}

SCPLog& SCPLog::EndLine() {
  std::lock_guard<std::mutex> g(mu_);
  if (!file_) return *this;
  // A thread that wrote nothing since its last line still gets a bare line feed.
  auto it = pending_.find(std::this_thread::get_id());
  if (it != pending_.end()) {
    it->second.push_back('\n');
    // The line goes out in one fwrite under the lock, which keeps the threads' lines apart. fflush
    // makes each line reach the file as it ends.
    std::fwrite(it->second.data(), 1, it->second.size(), file_);
    pending_.erase(it);
  } else {
    std::fputc('\n', file_);
  }
  std::fflush(file_);
  return *this;
}

SCPLog& SCPLog::Write(const char* text) {
  if (text) Append(text);
  return *this;
}

SCPLog& SCPLog::Write(std::string_view text) {
  Append(text);
  return *this;
}

SCPLog& SCPLog::Write(int value) { return Write(std::string_view(std::to_string(value))); }
SCPLog& SCPLog::Write(unsigned value) { return Write(std::string_view(std::to_string(value))); }
SCPLog& SCPLog::Write(long value) { return Write(std::string_view(std::to_string(value))); }
SCPLog& SCPLog::Write(unsigned long value) { return Write(std::string_view(std::to_string(value))); }
SCPLog& SCPLog::Write(long long value) { return Write(std::string_view(std::to_string(value))); }
SCPLog& SCPLog::Write(unsigned long long value) { return Write(std::string_view(std::to_string(value))); }

SCPLog& SCPLog::WriteBytes(const void* data, size_t len) {
  if (data && len) Append(std::string_view(static_cast<const char*>(data), len));
  return *this;
}

SCPLog& SCPLog::LogPrintf(const char* format, ...) {
  if (!IsOpen()) return *this;
  va_list ap, ap2;
  va_start(ap, format);
  va_copy(ap2, ap);
  // The first vsnprintf only measures and uses up ap, so the real write uses the copy ap2.
  int n = std::vsnprintf(nullptr, 0, format, ap);
  va_end(ap);
  std::string text;
  if (n > 0) {
    // One extra byte holds the terminating NUL that vsnprintf writes; it is cut off again
    // afterwards. A format error or an empty result leaves text empty.
    text.resize(static_cast<size_t>(n) + 1);
    std::vsnprintf(text.data(), text.size(), format, ap2);
    text.resize(static_cast<size_t>(n));
  }
  va_end(ap2);
  // The prefix is written even for an empty text. The caller ends the line.
  BeginLine();
  return Write(std::string_view(text));
}

SCPLog& SCPLog::LogPointer(uintptr_t value) {
  char buf[40];
  // Zero-padded to two digits per byte: 255 with an 8-byte uintptr_t prints as 0x00000000000000FF.
  std::snprintf(buf, sizeof buf, "0x%0*" PRIXPTR, static_cast<int>(sizeof(uintptr_t) * 2), value);
  return Write(buf);
}

SCPLog& SCPLog::WriteMasked(std::string_view text) {
  if (IsOpen()) Append(Mask(text));
  return *this;
}

SCPLog& SCPLog::WriteBody(std::string_view text) {
  // Masking runs before the cut, so a secret that straddles the kMaxItemBytes boundary is already
  // replaced.
  if (IsOpen()) Append(Bounded(Mask(text)));
  return *this;
}

std::string SCPLog::Mask(std::string_view text) {
  std::vector<Range> ranges;
  // Per line: the login HMAC, the ticket of a successful reply, a ticket's signature.
  size_t lineStart = 0;
  // i runs to text.size() inclusive, so the last line, which has no line feed, is also checked.
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '\n') {
      MaskLine(text, lineStart, i, ranges);
      lineStart = i + 1;
    }
  }
  // Named secrets: the values of the TICKET, REGTICKET and MORBPWD fields.
  for (std::string_view name : {"TICKET:", "REGTICKET:", "MORBPWD:"}) {
    for (size_t p = text.find(name); p != std::string_view::npos; p = text.find(name, p + 1)) {
      // A name counts only at the start of the text or after a separator, a quote or a blank. This
      // keeps "REGTICKET:" from also matching as "TICKET:" three bytes in, where it follows a G.
      if (p > 0 && std::string_view("|;\n\r '\"").find(text[p - 1]) == std::string_view::npos) continue;
      // The value runs to the next field or line separator, or to the end. An empty value gives an
      // empty range, which still gets a mask inserted.
      size_t b = p + name.size(), e = b;
      while (e < text.size() && std::string_view("|;\r\n").find(text[e]) == std::string_view::npos) ++e;
      ranges.emplace_back(b, e);
    }
  }
  // Anything shaped like a ticket, wherever it stands.
  for (size_t i = 0; i < text.size();) {
    if (!IsBase64Char(text[i])) {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < text.size() && IsBase64Char(text[j])) ++j;
    // Runs are maximal, so a ticket inside a longer Base64 run is judged only by the start of that
    // run.
    if (LooksLikeTicket(text.substr(i, j - i))) ranges.emplace_back(i, j);
    i = j;
  }
  if (ranges.empty()) return std::string(text);
  // Ranges sort by start, then end. A range that starts inside the previous merged one, or at its
  // same start, extends it. Example: (5,10), (5,7), (8,14) sort to (5,7), (5,10), (8,14) and merge
  // to (5,14).
  std::sort(ranges.begin(), ranges.end());
  std::vector<Range> merged;
  for (const auto& r : ranges) {
    if (!merged.empty() && (r.first < merged.back().second || r.first == merged.back().first)) {
      merged.back().second = std::max(merged.back().second, r.second);
      continue;
    }
    merged.push_back(r);
  }
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  // Each merged range becomes one kMask, whatever its length, so the log shows neither the secret
  // nor its size.
  for (const auto& [b, e] : merged) {
    out.append(text.substr(pos, b - pos));
    out.append(kMask);
    pos = e;
  }
  out.append(text.substr(pos));
  return out;
}

std::string SCPLog::Bounded(std::string_view text) {
  // Example: a 10000-byte text keeps 8192 bytes and ends with "... (1808 more bytes)".
  if (text.size() <= kMaxItemBytes) return std::string(text);
  return std::string(text.substr(0, kMaxItemBytes)) + "... (" + std::to_string(text.size() - kMaxItemBytes) +
         " more bytes)";
}

}  // namespace qz
