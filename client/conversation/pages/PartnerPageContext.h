#pragma once
// TPartnerPageContext: what the partner list page needs of the main window, filled by the shell
// when it makes the pages and read at every call (the tables and the learner change at login).
// Tests replace single members.
//
// User-interface thread only.
#include <cstdint>
#include <functional>
#include <vector>

#include "client/conversation/Partner.h"
#include "platform/vcl/StringList.h"
#include "platform/vcl/Strings.h"

class TVoiceComm;
namespace vcl {
class TTntOpenDialog;
}

// One of the main window's two partner tables: its rows (kPartnerTableSize) and how many are used.
struct TPartnerTable {
  std::vector<TPartner>* Rows = nullptr;
  int* Count = nullptr;
};

struct TPartnerPageContext {
  std::function<TPartnerTable()> Partners;
  std::function<TPartnerTable()> Blocked;
  // The learner's users id and kind (0 learner, 1 native speaker, 2 teacher).
  std::function<int32_t()> OwnUserId;
  std::function<int32_t()> OwnCommType;
  // The window's ExecSQL without the connection check; true on success.
  std::function<bool(const AnsiString& statement)> ExecSQL;
  // The window's OpenSQL without the connection check: true with the reply's rows.
  std::function<bool(const AnsiString& statement, vcl::TStrings& rows)> OpenSQL;
  // The code of the learned language ("ENG").
  std::function<AnsiString()> LearnedLanguage;
  // Message windows by key; Question answers 1 Yes, 2 No.
  std::function<void(const AnsiString& key)> Message;
  std::function<void(const AnsiString& key)> Error;
  std::function<int(const AnsiString& key, int defaultButton)> Question;
  std::function<TVoiceComm*()> VoiceComm;
  // The window's file-open dialog.
  std::function<vcl::TTntOpenDialog*()> OpenDialog;
  // The calendar's partner and its "show the learner himself" flag.
  std::function<void(int32_t id, const WideString& fullName, const AnsiString& userName, const WideString& comment,
                     int32_t kind)>
      SetCalendarPartner;
  std::function<void(bool forSelf)> SetCalendarForSelf;
  // The calendar tab of the conversation area: enabled, and its caption.
  std::function<bool()> CalendarTabEnabled;
  std::function<WideString()> CalendarTabCaption;
  // The user's profile page on the browser page.
  std::function<void(int32_t userId)> ShowProfile;
  // The partner the conversation page shows: reachable, and the age of its last ping.
  std::function<bool()> CurrentPartnerReachable;
  std::function<int32_t()> CurrentPartnerPingAge;
};
TPartnerPageContext& PartnerPageContext();
// The one number a one-row, one-column query answers through the context's OpenSQL; -1 for no
// answer, no row or anything but a number from 0 up.
int32_t PartnerQueryNumber(const AnsiString& statement);
