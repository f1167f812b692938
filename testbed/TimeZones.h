#pragma once
// Civil time and time zones as MySQL's date functions see them: "YYYY-MM-DD HH:MM:SS" texts,
// Unix seconds, and named zones read from the system's zone files (TZif) or "+hh:mm" offsets.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace testbed {

// Days since 1970-01-01 of a proleptic Gregorian date.
int64_t DaysFromCivil(int64_t year, unsigned month, unsigned day);

// "YYYY-MM-DD", "YYYY-MM-DD HH:MM[:SS]" (a fraction after the seconds is dropped) as seconds,
// counted as if the text were UTC. False for anything else or an impossible date.
bool ParseDateTime(std::string_view text, int64_t& seconds);
// Seconds (as if UTC) as "YYYY-MM-DD HH:MM:SS".
std::string FormatDateTime(int64_t seconds);

class TimeZone {
 public:
  // "UTC", "SYSTEM" (the gateway's own zone, UTC), "+hh:mm" / "-hh:mm", or a zone file name
  // such as "Europe/Budapest". Null when unknown. Loaded zones are kept for the process.
  static std::shared_ptr<const TimeZone> Find(std::string_view name);

  // Offset from UTC, in seconds east, at the moment utc.
  int32_t OffsetAt(int64_t utc) const;
  // The moment at which this zone's wall clock shows local (in a gap or overlap: one of the candidates).
  int64_t ToUtc(int64_t local) const;

  struct Rule {
    char kind = 'M';  // 'J' (1..365, no Feb 29), 'N' (0..365), 'M' (month.week.day)
    int month = 0, week = 0, weekday = 0, day = 0;
    int32_t time = 7200;  // seconds after local midnight
  };
  struct Footer {
    bool valid = false;
    int32_t stdOffset = 0;  // seconds east
    bool hasDst = false;
    int32_t dstOffset = 0;
    Rule start, end;
  };

 private:
  static std::shared_ptr<TimeZone> Fixed(int32_t offset);
  static std::shared_ptr<TimeZone> Load(const std::string& path);
  int32_t FooterOffset(int64_t utc) const;

  std::vector<int64_t> transitions_;
  std::vector<uint8_t> transitionTypes_;
  std::vector<int32_t> typeOffsets_;
  Footer footer_;
};

// Parses the POSIX TZ text of a zone file's footer ("CET-1CEST,M3.5.0,M10.5.0/3").
bool ParsePosixTz(std::string_view text, TimeZone::Footer& out);

}  // namespace testbed
