#pragma once
// TCalendarPageContext: what the calendar page needs of the main window beyond the conversation
// page's context (whose work area centres the free-time picker), filled by the shell when it makes
// the pages and read at every call (the user and the zone change at login). Tests replace single
// members.
//
// User-interface thread only.
#include <cstdint>
#include <functional>

#include "platform/vcl/StringList.h"
#include "platform/vcl/Strings.h"

struct TCalendarPageContext {
  // The window's fields of the user: users id, users-language id, kind (0 learner, 1 native
  // speaker, 2 teacher), login and full name.
  std::function<int32_t()> UserId;
  std::function<int32_t()> UserLangId;
  std::function<int32_t()> CommType;
  std::function<AnsiString()> UserName;
  std::function<WideString()> UserFullName;
  // The user's zone as the database names it ("Europe/Budapest"), and the clock difference
  // measured at synchronisation, in days.
  std::function<AnsiString()> TimeZoneMySql;
  std::function<double()> TimeZoneDiff;
  // The window's OpenSQL and ExecSQL; true on success (OpenSQL with the reply's rows).
  std::function<bool(const AnsiString& statement, vcl::TStrings& rows, bool needConnected)> OpenSQL;
  std::function<bool(const AnsiString& statement, bool needConnected)> ExecSQL;
  // Message windows by key; Question answers 1 Yes, 2 No.
  std::function<void(const AnsiString& key)> Error;
  std::function<void(const AnsiString& key)> Message;
  std::function<int(const AnsiString& key, int defaultButton)> Question;
  // The program log.
  std::function<void(const AnsiString& line)> Log;
};
TCalendarPageContext& CalendarPageContext();
