/*
 * Text, hex, number and time-stamp helpers, plus a tokenizer that walks a text it only references.
 * The time stamps read the platform clock's wall time. UniqueTimestamp keeps its last value in
 * function statics behind one mutex shared by every caller.
 */
#include "scp/qz/StringUtils.h"

#include <climits>
#include <cstdio>
#include <mutex>

#include "platform/vcl/Clock.h"
#include "scp/qz/Thread.h"

namespace qz {

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Rounds whole seconds down, also before 1970: -1500 ms gives -((1500 + 999) / 1000) = -2, not the
// -1 of plain division.
int64_t NowSeconds() {
  int64_t ms = vcl::GetClock().WallMs();
  return ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
}

}  // namespace

std::string::size_type FindNth(std::string_view text, char c, unsigned n, std::string::size_type start) {
  // A count of 0 is refused first, since the unsigned decrement below would wrap it instead of
  // reaching 0.
  if (n == 0) return npos;
  for (std::string::size_type i = start; i < text.size(); ++i) {
    if (text[i] == c && --n == 0) return i;
  }
  return npos;
}

int32_t HexToInt(std::string_view text) {
  uint32_t v = 0;
  for (char c : text) {
    int d = HexValue(c);
    if (d < 0) break;
    // Each digit shifts the value four bits and higher bits fall off, so only the last eight
    // digits read count, and "FFFFFFFF" reads as -1.
    v = (v << 4) | static_cast<uint32_t>(d);
  }
  return static_cast<int32_t>(v);
}

Bytes HexToBytes(std::string_view text) {
  Bytes out;
  out.reserve((text.size() + 1) / 2);
  for (size_t i = 0; i < text.size(); i += 2) {
    int hi = HexValue(text[i]);
    int lo = i + 1 < text.size() ? HexValue(text[i + 1]) : 0;
    // A non-digit becomes 0 in its half: "4G" gives 0x40, and a lone last "A" gives 0xA0.
    out.push_back(static_cast<uint8_t>(((hi < 0 ? 0 : hi) << 4) | (lo < 0 ? 0 : lo)));
  }
  return out;
}

std::string BytesToHex(const void* data, size_t len) {
  static const char kDigits[] = "0123456789abcdef";
  const auto* p = static_cast<const uint8_t*>(data);
  std::string out;
  out.reserve(len * 2);
  for (size_t i = 0; i < len; ++i) {
    out.push_back(kDigits[p[i] >> 4]);
    out.push_back(kDigits[p[i] & 15]);
  }
  return out;
}

std::string BytesToHex(const Bytes& bytes) { return BytesToHex(bytes.data(), bytes.size()); }

int Split(const std::string& text, char delimiter, std::vector<std::string>& list, int maxParts) {
  if (text.empty() || maxParts == 0) {
    list.clear();
    return 0;
  }
  // With "a,b,c" and maxParts 2, the loop appends "a" and the rest appends "b,c". A limit of -1
  // allows INT_MAX parts.
  long allowance = maxParts == -1 ? INT_MAX : maxParts;
  std::string::size_type pos = 0;
  // Whole parts while more than one may still be taken; the rest then goes as one part.
  while (allowance > 1 && pos < text.size()) {
    auto d = text.find(delimiter, pos);
    if (d == npos) {
      list.push_back(text.substr(pos));
      pos = text.size();
    } else {
      list.push_back(text.substr(pos, d - pos));
      pos = d + 1;
    }
    --allowance;
  }
  if (pos < text.size()) list.push_back(text.substr(pos));
  // A trailing delimiter adds an empty last part, so "a," gives "a" and "". The count returned
  // includes entries that were in the list before the call.
  if (text.back() == delimiter) list.emplace_back();
  return static_cast<int>(list.size());
}

std::string Join(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out.append(separator);
    out.append(parts[i]);
  }
  return out;
}

void SplitAt(const std::string& text, char c, std::string* before, std::string* after) {
  auto p = text.find(c);
  if (p == npos) {
    if (before) *before = text;
    return;
  }
  // Copy first: the outputs may alias the input.
  std::string head = text.substr(0, p), tail = text.substr(p + 1);
  if (before) *before = std::move(head);
  if (after) *after = std::move(tail);
}

std::string TimestampMs() {
  int64_t ms = vcl::GetClock().WallMs();
  char buf[40];
  // Example: 12045 ms gives "12" followed by "045", that is "12045".
  std::snprintf(buf, sizeof buf, "%lld%03d", static_cast<long long>(ms / 1000), static_cast<int>(ms % 1000));
  return buf;
}

std::string UniqueTimestamp(bool strictlyIncreasing) {
  static std::mutex mu;
  static bool started = false;
  static int64_t last = 0;
  std::lock_guard<std::mutex> g(mu);
  // A strict call yields the later of the clock and last + 1, so strict calls within clock second
  // 100 yield 101, 102, and so on. A non-strict call sets last back to the clock.
  int64_t now = NowSeconds();
  if (!started) {
    started = true;
    last = now;
  }
  if (!strictlyIncreasing)
    last = now;
  else
    last = now > last ? now : last + 1;
  return std::to_string(last);
}

int32_t ToInt(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r' ||
                             text[i] == '\v' || text[i] == '\f'))
    ++i;
  bool neg = false;
  // At most one sign is read, so "+-5" gives 0.
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) neg = text[i++] == '-';
  int64_t v = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    v = v * 10 + (text[i] - '0');
    if (v > int64_t(INT32_MAX) + 1) v = int64_t(INT32_MAX) + 1;  // saturate, never overflow
  }
  // The cap of INT32_MAX + 1 lets "-2147483648" come out exactly. The positive side is clamped
  // below: "99999999999" gives 2147483647.
  if (neg) v = -v;
  if (v > INT32_MAX) v = INT32_MAX;
  return static_cast<int32_t>(v);
}

std::string IntToString(int32_t value) { return std::to_string(value); }

Bytes EscapePipes(const Bytes& bytes) {
  // Seven bytes are copied: the marker without its terminating zero.
  static const char kPipe[] = "[PIPE/]";
  Bytes out;
  out.reserve(bytes.size());
  for (uint8_t b : bytes) {
    if (b == '|')
      out.insert(out.end(), kPipe, kPipe + 7);
    else
      out.push_back(b);
  }
  return out;
}

// For threads started by Thread::Start this is the address of Thread::Routine; an empty handle
// gives 0.
uintptr_t GetThreadStartAddress(const ThreadHandle& handle) { return handle.StartAddress(); }

StringTokenizer::StringTokenizer(const std::string& text, char delimiter) : text_(text), delimiter_(delimiter) {}

// Example: "a|b" gives "a", then "b", then "" on every later call. An empty token looks the same
// as the end.
std::string StringTokenizer::Next() {
  if (!started_) {
    started_ = true;
    current_ = 0;
    next_ = text_.find(delimiter_);
    return text_.substr(0, next_);
  }
  current_ = next_;
  if (current_ == npos) return std::string();
  auto start = current_ + 1;
  next_ = text_.find(delimiter_, start);
  return text_.substr(start, next_ == npos ? npos : next_ - start);
}

// Before the first Next, next_ is npos, so Head gives the whole text and Rest gives nothing.
std::string StringTokenizer::Head() const { return text_.substr(0, next_); }

std::string StringTokenizer::Rest() const { return next_ == npos ? std::string() : text_.substr(next_ + 1); }

}  // namespace qz
