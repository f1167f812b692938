/*
 * Converts between civil date-times and seconds since 1970-01-01 UTC, and gives the UTC offset of
 * a zone at any moment. Find turns a zone name into a shared, cached TimeZone: a fixed offset for
 * UTC, SYSTEM or "+hh:mm", or a TZif file from the zoneinfo folder read by Load. OffsetAt finds
 * the zone type by binary search over the file's transitions, and after the last transition it
 * uses the POSIX TZ footer, which FooterOffset evaluates year by year through the DST rules. ToUtc
 * inverts OffsetAt with two lookups.
 */
#include "testbed/TimeZones.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>

namespace testbed {

// Days since 1970-01-01 in the proleptic Gregorian calendar. Years are counted from March so that
// the leap day falls last. For 1970-03-01: era 4, yoe 370, doy 0, doe 135139, and 584388 + 135139
// - 719468 = 59.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  // Floor division, so that years before 0 land in the right 400-year era.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

namespace {

// Inverse of DaysFromCivil with the same March-based year: z = 0 gives 1970, 1, 1.
void CivilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y += m <= 2;
}

bool IsLeap(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

unsigned DaysInMonth(int64_t y, unsigned m) {
  static const unsigned days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : days[m - 1];
}

// Rounds toward negative infinity, unlike '/': FloorDiv(-1, 86400) is -1, where -1 / 86400 is 0.
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Reads a run of decimal digits; false when there is none.
bool Digits(std::string_view s, size_t& i, int64_t& v, size_t maxLen = 18) {
  // maxLen defaults to 18 so that the value cannot overflow int64.
  size_t start = i;
  v = 0;
  while (i < s.size() && i - start < maxLen && s[i] >= '0' && s[i] <= '9') v = v * 10 + (s[i++] - '0');
  return i > start;
}

}  // namespace

// Accepts "YYYY-MM-DD", optionally followed by ' ' or 'T' and "hh:mm[:ss][.frac]". The fraction is
// read and dropped. Any other trailing text fails.
bool ParseDateTime(std::string_view s, int64_t& seconds) {
  size_t i = 0;
  int64_t y, mo, d, h = 0, mi = 0, se = 0;
  // i != 4 requires exactly four year digits.
  if (!Digits(s, i, y, 4) || i != 4 || i >= s.size() || s[i++] != '-') return false;
  if (!Digits(s, i, mo, 2) || i >= s.size() || s[i++] != '-') return false;
  if (!Digits(s, i, d, 2)) return false;
  if (i < s.size()) {
    if (s[i] != ' ' && s[i] != 'T') return false;
    ++i;
    if (!Digits(s, i, h, 2) || i >= s.size() || s[i++] != ':') return false;
    if (!Digits(s, i, mi, 2)) return false;
    // The seconds may be left out, as MySQL allows.
    if (i < s.size() && s[i] == ':' && (++i, !Digits(s, i, se, 2))) return false;
    if (i < s.size() && s[i] == '.') {
      int64_t frac;
      ++i;
      if (!Digits(s, i, frac)) return false;
    }
    if (i != s.size()) return false;
  }
  // Fields are never negative, because Digits reads no sign. The day is checked against the
  // month's real length, so "2023-02-29" fails.
  if (mo < 1 || mo > 12 || d < 1 || d > DaysInMonth(y, static_cast<unsigned>(mo)) || h > 23 || mi > 59 || se > 59)
    return false;
  seconds = DaysFromCivil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d)) * 86400 + h * 3600 + mi * 60 + se;
  return true;
}

// Splits the value into whole days and seconds of the day with floor division, so -1 gives
// 1969-12-31 23:59:59.
std::string FormatDateTime(int64_t seconds) {
  int64_t days = FloorDiv(seconds, 86400);
  int64_t rest = seconds - days * 86400;
  int64_t y;
  unsigned m, d;
  CivilFromDays(days, y, m, d);
  char buf[96];  // room for any int64 in each field
  std::snprintf(buf, sizeof buf, "%04lld-%02u-%02u %02lld:%02lld:%02lld", static_cast<long long>(y), m, d,
                static_cast<long long>(rest / 3600), static_cast<long long>(rest / 60 % 60),
                static_cast<long long>(rest % 60));
  return buf;
}

namespace {

// [+-]hh[:mm[:ss]] as seconds.
bool ParseHms(std::string_view s, size_t& i, int32_t& out) {
  // The sign applies to the whole value: "-03:30" gives -12600. The hours may have up to three
  // digits.
  int sign = 1;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) sign = s[i++] == '-' ? -1 : 1;
  int64_t h, m = 0, sec = 0;
  if (!Digits(s, i, h, 3)) return false;
  if (i < s.size() && s[i] == ':') {
    ++i;
    if (!Digits(s, i, m, 2)) return false;
    if (i < s.size() && s[i] == ':') {
      ++i;
      if (!Digits(s, i, sec, 2)) return false;
    }
  }
  out = static_cast<int32_t>(sign * (h * 3600 + m * 60 + sec));
  return true;
}

// "<...>" takes anything up to the closing '>', which is how names such as "<+03>" are written.
// Otherwise it needs at least three letters.
bool ParseTzName(std::string_view s, size_t& i) {
  size_t start = i;
  if (i < s.size() && s[i] == '<') {
    while (i < s.size() && s[i] != '>') ++i;
    if (i >= s.size()) return false;
    ++i;
    return true;
  }
  while (i < s.size() && ((s[i] >= 'A' && s[i] <= 'Z') || (s[i] >= 'a' && s[i] <= 'z'))) ++i;
  return i - start >= 3;
}

// Three rule forms are accepted. "Mm.w.d" is weekday d (0 = Sunday) of week w in month m, where
// week 5 means the last one. "Jn" is day 1..365 without counting Feb 29. A bare "n" is a
// zero-based day that does count it. The time is "/time" when given, else 02:00.
bool ParseRule(std::string_view s, size_t& i, TimeZone::Rule& r) {
  int64_t v;
  if (i < s.size() && s[i] == 'M') {
    ++i;
    r.kind = 'M';
    int64_t m, w, d;
    if (!Digits(s, i, m, 2) || i >= s.size() || s[i++] != '.') return false;
    if (!Digits(s, i, w, 1) || i >= s.size() || s[i++] != '.') return false;
    if (!Digits(s, i, d, 1)) return false;
    if (m < 1 || m > 12 || w < 1 || w > 5 || d > 6) return false;
    r.month = static_cast<int>(m);
    r.week = static_cast<int>(w);
    r.weekday = static_cast<int>(d);
  } else if (i < s.size() && s[i] == 'J') {
    ++i;
    r.kind = 'J';
    if (!Digits(s, i, v, 3) || v < 1 || v > 365) return false;
    r.day = static_cast<int>(v);
  } else {
    r.kind = 'N';
    if (!Digits(s, i, v, 3) || v > 365) return false;
    r.day = static_cast<int>(v);
  }
  r.time = 7200;
  if (i < s.size() && s[i] == '/') {
    ++i;
    if (!ParseHms(s, i, r.time)) return false;
  }
  return true;
}

// Local (wall-clock) seconds, as if UTC, at which a rule fires in a year.
int64_t RuleLocalTime(const TimeZone::Rule& r, int64_t year) {
  int64_t jan1 = DaysFromCivil(year, 1, 1);
  int64_t day;
  if (r.kind == 'J') {
    // Jn never names Feb 29: J60 is March 1 in leap years too.
    day = jan1 + r.day - 1 + (IsLeap(year) && r.day >= 60 ? 1 : 0);
  } else if (r.kind == 'N') {
    day = jan1 + r.day;
  } else {
    int64_t first = DaysFromCivil(year, static_cast<unsigned>(r.month), 1);
    // 0 = Sunday. Adding 7 keeps the result non-negative for days before 1970.
    int64_t weekdayOfFirst = ((first % 7) + 7 + 4) % 7;  // 1970-01-01 was a Thursday
    // First matching weekday of the month, plus (week - 1) weeks. For M3.2.0 in 2024, March 1 is a
    // Friday (5), so d = 1 + 2 + 7 = 10.
    int64_t d = 1 + (r.weekday - weekdayOfFirst + 7) % 7 + (r.week - 1) * 7;
    while (d > DaysInMonth(year, static_cast<unsigned>(r.month))) d -= 7;
    // Week 5 can run past the month's end; stepping back a week then gives the last such weekday.
    day = first + d - 1;
  }
  return day * 86400 + r.time;
}

std::string ZoneDir() {
  // TZDIR, when set and non-empty, replaces the default zone folder.
  const char* dir = std::getenv("TZDIR");
  return dir && *dir ? dir : "/usr/share/zoneinfo";
}

// Runs before the name is joined to the zone folder. It rejects empty or overlong names, a leading
// '/', any "..", and characters other than letters, digits and "/_-+".
bool SafeZoneName(std::string_view n) {
  if (n.empty() || n.size() > 64 || n.front() == '/' || n.find("..") != std::string_view::npos) return false;
  for (char c : n) {
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '/' || c == '_' ||
              c == '-' || c == '+';
    if (!ok) return false;
  }
  return true;
}

// Big-endian unsigned value of `bytes` bytes starting at `at`. Callers check the length before
// calling.
uint64_t ReadBe(const std::string& b, size_t at, int bytes) {
  uint64_t v = 0;
  for (int k = 0; k < bytes; ++k) v = (v << 8) | static_cast<unsigned char>(b[at + k]);
  return v;
}

}  // namespace

// Parses a TZ string such as "EST5EDT": stdOffset becomes -18000 and dstOffset -14400 (one hour
// ahead unless an offset is given), with default start and end rules when none follow. f is reset
// first, so it stays invalid on any failure.
bool ParsePosixTz(std::string_view s, TimeZone::Footer& f) {
  f = {};
  size_t i = 0;
  int32_t off;
  if (!ParseTzName(s, i) || !ParseHms(s, i, off)) return false;
  f.stdOffset = -off;  // POSIX counts west as positive
  if (i < s.size()) {
    if (!ParseTzName(s, i)) return false;
    f.hasDst = true;
    f.dstOffset = f.stdOffset + 3600;
    if (i < s.size() && s[i] != ',') {
      if (!ParseHms(s, i, off)) return false;
      f.dstOffset = -off;
    }
    if (i < s.size() && s[i] == ',') {
      ++i;
      if (!ParseRule(s, i, f.start) || i >= s.size() || s[i++] != ',' || !ParseRule(s, i, f.end)) return false;
    } else {
      f.start = {'M', 3, 2, 0, 0, 7200};
      f.end = {'M', 11, 1, 0, 0, 7200};
    }
  }
  // Valid only when the whole string was consumed.
  f.valid = i == s.size();
  return f.valid;
}

// With no transitions and no DST, OffsetAt returns `offset` for every time.
std::shared_ptr<TimeZone> TimeZone::Fixed(int32_t offset) {
  auto z = std::make_shared<TimeZone>();
  z->footer_.valid = true;
  z->footer_.stdOffset = offset;
  return z;
}

// Returns null for a missing file, a wrong magic, short data, no types, or a transition naming a
// type that does not exist. From version '2' on, the first block with 4-byte times is skipped and
// the second, with 8-byte times, is read.
std::shared_ptr<TimeZone> TimeZone::Load(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return nullptr;
  std::string b((std::istreambuf_iterator<char>(f)), {});
  auto header = [&](size_t at, int64_t counts[6]) {
    // The header is 44 bytes: the magic, the version byte, reserved bytes, then six 4-byte counts
    // starting at offset 20.
    if (b.size() < at + 44 || b.compare(at, 4, "TZif") != 0) return false;
    for (int k = 0; k < 6; ++k) counts[k] = static_cast<int64_t>(ReadBe(b, at + 20 + 4 * k, 4));
    return true;
  };
  // counts: isutcnt, isstdcnt, leapcnt, timecnt, typecnt, charcnt
  int64_t c[6];
  if (!header(0, c)) return nullptr;
  char version = b[4];
  // Data block size: times, one type index per time, 6-byte type records, abbreviation characters,
  // leap records, and the two indicator arrays.
  auto blockSize = [](const int64_t* n, int timeBytes) {
    return n[3] * timeBytes + n[3] + n[4] * 6 + n[5] + n[2] * (timeBytes + 4) + n[1] + n[0];
  };
  size_t at = 44;
  int timeBytes = 4;
  if (version >= '2') {
    at += static_cast<size_t>(blockSize(c, 4));
    if (!header(at, c)) return nullptr;
    at += 44;
    timeBytes = 8;
  }
  if (b.size() < at + static_cast<size_t>(blockSize(c, timeBytes))) return nullptr;
  auto z = std::make_shared<TimeZone>();
  for (int64_t k = 0; k < c[3]; ++k) {
    uint64_t raw = ReadBe(b, at + static_cast<size_t>(k) * timeBytes, timeBytes);
    // In 4-byte times the raw value is sign-extended as int32.
    z->transitions_.push_back(timeBytes == 8 ? static_cast<int64_t>(raw)
                                             : static_cast<int64_t>(static_cast<int32_t>(raw)));
  }
  at += static_cast<size_t>(c[3]) * timeBytes;
  for (int64_t k = 0; k < c[3]; ++k) z->transitionTypes_.push_back(static_cast<uint8_t>(b[at + k]));
  at += static_cast<size_t>(c[3]);
  for (int64_t k = 0; k < c[4]; ++k)
    z->typeOffsets_.push_back(static_cast<int32_t>(static_cast<uint32_t>(ReadBe(b, at + k * 6, 4))));
  at += static_cast<size_t>(c[4]) * 6 + c[5] + c[2] * (timeBytes + 4) + c[1] + c[0];
  if (z->typeOffsets_.empty()) return nullptr;
  for (uint8_t t : z->transitionTypes_)
    if (t >= z->typeOffsets_.size()) return nullptr;
  // The footer follows the version-2 block between newlines. If it does not parse, footer_.valid
  // stays false and only the transitions are used.
  if (timeBytes == 8 && at < b.size() && b[at] == '\n') {
    size_t end = b.find('\n', at + 1);
    if (end != std::string::npos) ParsePosixTz(std::string_view(b).substr(at + 1, end - at - 1), z->footer_);
  }
  return z;
}

// The static map and mutex make repeated lookups of a name return the same object from any thread.
// Unknown or rejected names give null.
std::shared_ptr<const TimeZone> TimeZone::Find(std::string_view name) {
  static std::mutex mu;
  static std::map<std::string, std::shared_ptr<const TimeZone>, std::less<>> cache;
  std::lock_guard<std::mutex> g(mu);
  if (auto it = cache.find(name); it != cache.end()) return it->second;
  std::shared_ptr<const TimeZone> z;
  std::string key(name);
  if (name == "UTC" || name == "SYSTEM" || name == "utc" || name == "system") {
    z = Fixed(0);
  } else if (!name.empty() && (name[0] == '+' || name[0] == '-')) {
    // Only "[+-]hh:mm" of at most six characters is accepted here: "+05:30" gives 19800 and
    // "+5:30" passes, but "+0530" fails.
    size_t i = 0;
    int32_t off;
    // MySQL accepts offsets from -13:59 to +14:00, hours and minutes only.
    if (ParseHms(name, i, off) && i == name.size() && name.find(':') != std::string_view::npos &&
        name.size() <= 6 && off >= -(13 * 3600 + 59 * 60) && off <= 14 * 3600)
      z = Fixed(off);
  } else if (SafeZoneName(name)) {
    z = Load(ZoneDir() + "/" + key);
  }
  // Only zones that were found are cached, so a failed name is looked up again on each call.
  if (z) cache.emplace(std::move(key), z);
  return z;
}

// The year is taken from standard local time. The start rule is read on standard time and the end
// rule on summer time.
int32_t TimeZone::FooterOffset(int64_t utc) const {
  const Footer& f = footer_;
  if (!f.hasDst) return f.stdOffset;
  int64_t year;
  unsigned m, d;
  CivilFromDays(FloorDiv(utc + f.stdOffset, 86400), year, m, d);
  int64_t start = RuleLocalTime(f.start, year) - f.stdOffset;  // the start is read on standard time
  int64_t end = RuleLocalTime(f.end, year) - f.dstOffset;      // the end on summer time
  // start > end means DST spans the new year (southern hemisphere), so DST is anything outside
  // [end, start).
  bool dst = start < end ? (utc >= start && utc < end) : !(utc >= end && utc < start);
  return dst ? f.dstOffset : f.stdOffset;
}

int32_t TimeZone::OffsetAt(int64_t utc) const {
  if (transitions_.empty()) return footer_.valid ? FooterOffset(utc) : (typeOffsets_.empty() ? 0 : typeOffsets_[0]);
  // Before the first transition, type 0 applies.
  if (utc < transitions_.front()) return typeOffsets_[0];
  if (utc >= transitions_.back() && footer_.valid) return FooterOffset(utc);
  auto it = std::upper_bound(transitions_.begin(), transitions_.end(), utc);
  // Index of the last transition at or before utc.
  size_t idx = static_cast<size_t>(it - transitions_.begin()) - 1;
  return typeOffsets_[transitionTypes_[idx]];
}

// Treats local as UTC to make a guess, then takes the offset at that guess. With a fixed +2h zone,
// local 10:00 gives guess 08:00 and then 08:00 UTC. Near a transition, the result depends on which
// side the guess falls.
int64_t TimeZone::ToUtc(int64_t local) const {
  int64_t guess = local - OffsetAt(local);
  return local - OffsetAt(guess);
}

}  // namespace testbed
