#pragma once
// TDateTime: days since 1899-12-30 as a double, the fraction being the time of day.
// The program's values are local time; the Unix conversions are plain arithmetic, as the platform's.
#include <cstdint>
#include <string>

#include "platform/vcl/Strings.h"

using TDateTime = double;

namespace vcl {

constexpr double kUnixDateDelta = 25569.0;  // 1970-01-01 as a TDateTime
constexpr double kMsPerDay = 86400000.0;

// The dates the calendar handles: from 0001-01-01 up to, not including, 10000-01-01. A stored date
// outside them (or not a number) is damage, never something to decode.
constexpr TDateTime kMinDateTime = -693593.0;
constexpr TDateTime kEndDateTime = 2958466.0;
inline bool IsValidDateTime(TDateTime dt) { return dt >= kMinDateTime && dt < kEndDateTime; }

TDateTime EncodeDate(int year, int month, int day);
TDateTime EncodeTime(int hour, int minute, int second, int ms = 0);
bool TryEncodeDate(int year, int month, int day, TDateTime& out);
void DecodeDate(TDateTime dt, int& year, int& month, int& day);
void DecodeTime(TDateTime dt, int& hour, int& minute, int& second, int& ms);
int DayOfWeek(TDateTime dt);  // 1 = Sunday .. 7 = Saturday

// Local time now and today, read through the clock.
TDateTime Now();
TDateTime Date();
// UTC now.
TDateTime NowUtc();

TDateTime UnixToDateTime(int64_t seconds);
int64_t DateTimeToUnix(TDateTime dt);
// Local <-> UTC through the process time zone (TZ).
TDateTime LocalToUtc(TDateTime local);
TDateTime UtcToLocal(TDateTime utc);

// The user's formats: Hungarian short date "yyyy.mm.dd." and long time "hh:nn:ss".
AnsiString DateToStr(TDateTime dt);
AnsiString TimeToStr(TDateTime dt);
// Date and time; the time is left out at exactly midnight.
AnsiString DateTimeToStr(TDateTime dt);
// The platform's format tokens: yyyy yy m mm d dd h hh n nn s ss z zzz, "quoted" and 'quoted' text;
// m or mm directly after an hour token means minutes.
AnsiString FormatDateTime(const std::string& format, TDateTime dt);

}  // namespace vcl
