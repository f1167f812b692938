#pragma once
// What the presence ping and the partner-state poller share: the hooks through which they reach the
// main window, the gateway request they post, and the reading of the poller's reply into presence
// states with the one reachability rule.
#include <cstdint>
#include <functional>
#include <optional>
#include <shared_mutex>
#include <string_view>
#include <vector>

#include "platform/vcl/DateTime.h"
#include "platform/vcl/Messages.h"
#include "platform/vcl/Strings.h"

// Posted to the main window after a poll cycle that got a reply (both parameters 0).
inline constexpr UINT WM_PARTNERS_UPDATED = WM_USER + 21;

// A ping older than this (seconds) never counts as reachable.
inline constexpr int kPresenceSeenSeconds = 140;

// What a partner row shows of a linked user.
struct TPresenceState {
  bool Reachable = false;
  TDateTime LastPing = 0;  // 0: none to show
  int PingAge = -1;        // seconds; -1: none to show
};

// One row of the poller's reply, the rule already applied.
struct TPresenceRow {
  int Id = 0;
  TPresenceState State;
};

// What the threads reach of the main window. Every member may be empty.
struct TPresenceHooks {
  // The program log; any thread.
  std::function<void(const AnsiString& line)> Log;
  // A cycle begins (the watchdog's mark); any thread.
  std::function<void()> CycleStarted;
  // The ping's outcome: 1 a host answered, 2 neither did; any thread.
  std::function<void(int status)> SetPingStatus;
  // User-interface thread: the user whose conversation page is open, 0 none.
  std::function<int()> CurrentPartnerId;
  // User-interface thread: one cycle's rows into the partner tables.
  std::function<void(const std::vector<TPresenceRow>& rows)> ApplyRows;
  // Where WM_PARTNERS_UPDATED goes.
  HWND Window = nullptr;
};

// The hooks as the threads reach them. A thread that outlives its window (abandoned at shutdown
// or by a watchdog) finds them detached and reaches nothing of the window any more.
class TPresenceHookBox {
 public:
  explicit TPresenceHookBox(TPresenceHooks hooks) : hooks_(std::move(hooks)) {}
  TPresenceHookBox(const TPresenceHookBox&) = delete;
  TPresenceHookBox& operator=(const TPresenceHookBox&) = delete;

  // User-interface thread; waits for calls under way on other threads.
  void Detach();

  void Log(const AnsiString& line) const;
  void CycleStarted() const;
  void SetPingStatus(int status) const;
  // Run on the user-interface thread while the caller waits. Nothing when detached or when the
  // message loop has gone: then 0, and false.
  int CurrentPartnerId() const;
  bool ApplyRows(const std::vector<TPresenceRow>& rows) const;
  void PostPartnersUpdated() const;

 private:
  mutable std::shared_mutex mu_;
  TPresenceHooks hooks_;
  bool detached_ = false;
};

namespace presence {

// "http" or "https" by the protocol, compared without case, and the gateway's command script.
AnsiString GatewayUrl(std::string_view protocol, std::string_view host);
// The form body of a command: no database name, the gateway's default one serves it.
AnsiString GatewayBody(std::string_view command, std::string_view statement);

AnsiString PingStatement(int userLangId);
// One row per link the user holds, and, with currentId not 0, one for that user too.
AnsiString PartnerStateStatement(int userId, int currentId);

// The state of a linked user from its call status, presence, seconds since its last ping and the
// kind of link it holds back to the user (0 none, 1 partner, 2 blocked). The same rule decides
// reachability in the partner search.
TPresenceState LinkedUserState(std::string_view callStatus, std::string_view presence, int seconds, int backLink,
                               TDateTime now);

// The rows of the poller's reply; lines without exactly five fields are skipped, and so are rows
// that name no user (id not above 0). Numbers that do not parse count as 0.
std::vector<TPresenceRow> ParsePartnerStates(std::string_view reply, TDateTime now);

// Writes the rows into the tables: a partner entry gets its row's state, a blocked entry is never
// reachable and shows no ping, and the open conversation's user gets its row's state (returned).
// Entries are neither added, removed nor reordered. TEntry has Id, Reachable, LastSeen, PingAge.
template <class TEntry>
std::optional<TPresenceState> ApplyPartnerStates(const std::vector<TPresenceRow>& rows, TEntry* partners,
                                                 int partnerCount, TEntry* blocked, int blockedCount,
                                                 int currentId) {
  std::optional<TPresenceState> current;
  const auto set = [](TEntry& e, const TPresenceState& s) {
    e.Reachable = s.Reachable;
    e.LastSeen = s.LastPing;
    e.PingAge = s.PingAge;
  };
  for (const TPresenceRow& row : rows) {
    for (int i = 0; i < partnerCount; ++i)
      if (partners[i].Id == row.Id) set(partners[i], row.State);
    for (int i = 0; i < blockedCount; ++i)
      if (blocked[i].Id == row.Id) set(blocked[i], TPresenceState{});
    if (currentId != 0 && row.Id == currentId) current = row.State;
  }
  return current;
}

}  // namespace presence
