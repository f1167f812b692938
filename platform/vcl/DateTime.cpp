/*
 * Converts between TDateTime day counts and calendar dates, clock times, Unix seconds and text.
 * Encoding goes through DaysFromCivil and adds kUnixDateDelta. Decoding first rounds to whole
 * milliseconds with ToMs, so DecodeDate and DecodeTime agree on a value that rounds up to the next
 * midnight. Now, Date and NowUtc read milliseconds from the clock and build their value with
 * FromWallMs, which breaks them down through the C library's local or UTC calendar. FormatDateTime
 * decodes once and then expands format tokens, and DateToStr, TimeToStr and DateTimeToStr are
 * fixed formats over it.
 */
#include "platform/vcl/DateTime.h"

#include <cmath>
#include <ctime>

#include "platform/vcl/Clock.h"

namespace vcl {
namespace {

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
int DaysInMonth(int y, int m) {
  static const int d[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // m must be 1 to 12, because the table is indexed without a check; TryEncodeDate validates the
  // month before calling.
  return (m == 2 && IsLeap(y)) ? 29 : d[m - 1];
}

// Days from civil date, proleptic Gregorian (Howard Hinnant's algorithm), relative to 1970-01-01.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// The inverse of DaysFromCivil: z counts days from 1970-01-01, so z = 0 gives 1970-01-01 and z =
// -1 gives 1969-12-31.
void CivilFromDays(int64_t z, int& y, int& m, int& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t yy = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(yy + (m <= 2));
}

// Milliseconds since 1899-12-30 00:00, rounded as the platform rounds decoded times.
int64_t ToMs(TDateTime dt) { return static_cast<int64_t>(std::llround(dt * kMsPerDay)); }

TDateTime FromWallMs(int64_t wallMs, bool local) {
  time_t secs = static_cast<time_t>(wallMs / 1000);
  int ms = static_cast<int>(wallMs % 1000);
  // Division truncates toward zero, so a negative remainder is moved into the seconds: -1500 gives
  // secs -1 and ms -500, corrected to secs -2 and ms 500.
  if (ms < 0) { ms += 1000; --secs; }
  std::tm tm{};
  if (local) localtime_r(&secs, &tm); else gmtime_r(&secs, &tm);
  return EncodeDate(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday) + EncodeTime(tm.tm_hour, tm.tm_min, tm.tm_sec, ms);
}

AnsiString Pad(int v, int width) {
  AnsiString s = std::to_string(v);
  while (static_cast<int>(s.size()) < width) s.insert(s.begin(), '0');
  return s;
}

}  // namespace

bool TryEncodeDate(int year, int month, int day, TDateTime& out) {
  // Years are limited to 1..9999 and the day to the month's length, so 2023-02-29 fails while
  // 2024-02-29 is accepted.
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month)) return false;
  out = static_cast<double>(DaysFromCivil(year, month, day)) + kUnixDateDelta;
  return true;
}

TDateTime EncodeDate(int year, int month, int day) {
  TDateTime r = 0;
  // An invalid date leaves r at 0, which is 1899-12-30 00:00, with no error reported.
  TryEncodeDate(year, month, day, r);
  return r;
}

TDateTime EncodeTime(int hour, int minute, int second, int ms) {
  // No range check: hour 25 yields a fraction above 1, which moves the value into the next day.
  return (((hour * 60.0 + minute) * 60.0 + second) * 1000.0 + ms) / kMsPerDay;
}

void DecodeDate(TDateTime dt, int& year, int& month, int& day) {
  int64_t days = ToMs(dt);
  // Floor division: -0.5 gives -43200000 ms, and -((43200000 + 86399999) / 86400000) = -1, the day
  // before 1899-12-30, rather than 0.
  days = (days >= 0) ? days / 86400000 : -((-days + 86399999) / 86400000);
  CivilFromDays(days - static_cast<int64_t>(kUnixDateDelta), year, month, day);
}

void DecodeTime(TDateTime dt, int& hour, int& minute, int& second, int& ms) {
  int64_t t = ToMs(dt) % 86400000;
  // C++ % keeps the sign, so -0.25 gives -21600000, which is shifted to 64800000, i.e. 18:00 on
  // the previous day.
  if (t < 0) t += 86400000;
  hour = static_cast<int>(t / 3600000);
  minute = static_cast<int>(t / 60000 % 60);
  second = static_cast<int>(t / 1000 % 60);
  ms = static_cast<int>(t % 1000);
}

int DayOfWeek(TDateTime dt) {
  int64_t days = static_cast<int64_t>(std::floor(dt));
  // 1899-12-30 was a Saturday (7).
  int r = static_cast<int>(((days + 6) % 7 + 7) % 7);
  return r + 1;
}

TDateTime Now() { return FromWallMs(GetClock().WallMs(), true); }
TDateTime Date() { return std::floor(Now()); }
TDateTime NowUtc() { return FromWallMs(GetClock().WallMs(), false); }

TDateTime UnixToDateTime(int64_t seconds) { return static_cast<double>(seconds) / 86400.0 + kUnixDateDelta; }

int64_t DateTimeToUnix(TDateTime dt) {
  // Rounds to the nearest whole second, so any milliseconds in dt are lost.
  return static_cast<int64_t>(std::llround((dt - kUnixDateDelta) * 86400.0));
}

TDateTime LocalToUtc(TDateTime local) {
  int y, mo, d, h, mi, s, ms;
  DecodeDate(local, y, mo, d);
  DecodeTime(local, h, mi, s, ms);
  std::tm tm{};
  tm.tm_year = y - 1900; tm.tm_mon = mo - 1; tm.tm_mday = d;
  // tm_isdst -1 lets mktime decide whether daylight saving applies. mktime works in whole seconds,
  // so the milliseconds are added back afterwards.
  tm.tm_hour = h; tm.tm_min = mi; tm.tm_sec = s; tm.tm_isdst = -1;
  time_t t = mktime(&tm);
  return UnixToDateTime(t) + ms / kMsPerDay;
}

TDateTime UtcToLocal(TDateTime utc) {
  // Goes through whole Unix seconds, so the milliseconds of utc are dropped.
  int64_t secs = DateTimeToUnix(utc);
  return FromWallMs(secs * 1000, true);
}

AnsiString DateToStr(TDateTime dt) { return FormatDateTime("yyyy.mm.dd.", dt); }
AnsiString TimeToStr(TDateTime dt) { return FormatDateTime("hh:nn:ss", dt); }

AnsiString DateTimeToStr(TDateTime dt) {
  int h, mi, s, ms;
  DecodeTime(dt, h, mi, s, ms);
  // Milliseconds are not checked, so 00:00:00.400 still prints as the date alone.
  if (h == 0 && mi == 0 && s == 0) return DateToStr(dt);
  return DateToStr(dt) + " " + TimeToStr(dt);
}

AnsiString FormatDateTime(const std::string& f, TDateTime dt) {
  int y, mo, d, h, mi, s, ms;
  DecodeDate(dt, y, mo, d);
  DecodeTime(dt, h, mi, s, ms);
  AnsiString out;
  // Set by an hour token and kept across ':' and ' ', so in "hh:mm" the mm gives minutes; any
  // other token or character clears it.
  bool afterHour = false;
  size_t i = 0;
  auto run = [&](char c) {
    size_t n = 0;
    while (i + n < f.size() && (f[i + n] | 0x20) == c) ++n;
    return n;
  };
  while (i < f.size()) {
    char c = f[i];
    char lc = static_cast<char>(c | 0x20);
    if (c == '"' || c == '\'') {
      size_t e = f.find(c, i + 1);
      // An unclosed quote takes the rest of the format as literal text.
      if (e == std::string::npos) e = f.size();
      out += f.substr(i + 1, e - i - 1);
      i = e + 1;
      continue;
    }
    size_t n;
    switch (lc) {
      case 'y':
        n = run('y');
        // One or two y give the last two digits (2024 gives "24"); three or more give all four.
        out += n <= 2 ? Pad(y % 100, 2) : Pad(y, 4);
        i += n; afterHour = false; continue;
      case 'm':
        n = run('m');
        if (afterHour) out += n >= 2 ? Pad(mi, 2) : std::to_string(mi);
        else out += n >= 2 ? Pad(mo, 2) : std::to_string(mo);
        i += n; afterHour = false; continue;
      case 'd':
        n = run('d');
        out += n >= 2 ? Pad(d, 2) : std::to_string(d);
        i += n; afterHour = false; continue;
      case 'h':
        n = run('h');
        out += n >= 2 ? Pad(h, 2) : std::to_string(h);
        i += n; afterHour = true; continue;
      case 'n':
        n = run('n');
        out += n >= 2 ? Pad(mi, 2) : std::to_string(mi);
        i += n; afterHour = false; continue;
      case 's':
        n = run('s');
        out += n >= 2 ? Pad(s, 2) : std::to_string(s);
        i += n; afterHour = false; continue;
      case 'z':
        n = run('z');
        // Fewer than three z give the bare milliseconds; "zzz" pads them to three digits, so 7
        // becomes "007".
        out += n >= 3 ? Pad(ms, 3) : std::to_string(ms);
        i += n; afterHour = false; continue;
      default:
        out.push_back(c);
        ++i;
        if (c != ':' && c != ' ') afterHour = false;
    }
  }
  return out;
}

}  // namespace vcl
