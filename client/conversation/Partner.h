#pragma once
// One row of the main window's partner tables (Partners, BlockedUsers): loaded at login, refreshed
// by the partner poll, filtered, sorted, moved and deleted by the partner list page.
#include "platform/vcl/DateTime.h"
#include "platform/vcl/Strings.h"

struct TPartner {
  int Id = 0;
  AnsiString UserName;
  WideString Name;  // the full name; the user name when the service has none
  WideString Comment;
  int CommType = 0;  // 0 learner, 1 native speaker, 2 teacher
  bool Reachable = false;
  TDateTime LastSeen = 0;  // 0: none to show
  int PingAge = 0;         // seconds since LastSeen, -1: none to show
  bool Listed = false;     // passes the partner list page's name filter
};

inline constexpr int kPartnerTableSize = 1000;

// Seen lately: the last presence ping is at most 140 seconds old.
inline bool PartnerSeen(int pingAge) { return pingAge >= 0 && pingAge <= 140; }
