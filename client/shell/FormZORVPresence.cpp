// The presence ping and the partner-state poller as the main window makes them: the threads get
// the window's gateway hosts and the learner's ids at their creation, and reach the window only
// through their hook boxes, which go with the window (a thread abandoned at shutdown or by its
// watchdog then reaches nothing of it).
#include <algorithm>

#include "client/conversation/Presence.h"
#include "client/conversation/ThreadPing.h"
#include "client/conversation/ThreadTestPartner.h"
#include "client/shell/FormZORV.h"
#include "client/shell/WindowSink.h"
#include "platform/vcl/Clock.h"

TFormZORV::TPresenceLinks::~TPresenceLinks() {
  for (const auto& box : {Ping, TestPartner})
    if (box) box->Detach();
}

void TFormZORV::InstallPresenceThreads() {
  // Made at the first start, after login: the window's handle and the sink exist by then.
  MakeThreadPing = [this]() -> vcl::TThread* {
    if (!PresenceLinks.Ping) {
      TPresenceHooks h;
      h.Log = [sink = WorkerSinkShared()](const AnsiString& line) { sink->Log(line); };
      h.CycleStarted = [this] { PingCycleStart.store(vcl::GetClock().TickMs()); };
      h.SetPingStatus = [this](int status) { PingStatus.store(status); };
      PresenceLinks.Ping = std::make_shared<TPresenceHookBox>(std::move(h));
    }
    return new TThreadPing(true, DbHost1, DbProtocol1, DbHost2, DbProtocol2, UserLangId, PresenceLinks.Ping);
  };
  MakeThreadTestPartner = [this]() -> vcl::TThread* {
    if (!PresenceLinks.TestPartner) {
      TPresenceHooks h;
      h.Log = [sink = WorkerSinkShared()](const AnsiString& line) { sink->Log(line); };
      h.CycleStarted = [this] { TestPartnerCycleStart.store(vcl::GetClock().TickMs()); };
      h.CurrentPartnerId = [this] { return CurrentPartnerId; };
      h.ApplyRows = [this](const std::vector<TPresenceRow>& rows) { ApplyPartnerStates(rows); };
      h.Window = Handle();
      PresenceLinks.TestPartner = std::make_shared<TPresenceHookBox>(std::move(h));
    }
    return new TThreadTestPartner(true, DbHost1, DbProtocol1, DbHost2, DbProtocol2, UserId,
                                  PresenceLinks.TestPartner);
  };
}

void TFormZORV::ApplyPartnerStates(const std::vector<TPresenceRow>& rows) {
  const int partners = std::clamp(PartnerCount, 0, static_cast<int>(Partners.size()));
  const int blocked = std::clamp(BlockedCount, 0, static_cast<int>(BlockedUsers.size()));
  const auto current =
      presence::ApplyPartnerStates(rows, Partners.data(), partners, BlockedUsers.data(), blocked, CurrentPartnerId);
  if (!current) return;
  CurrentPartnerReachable = current->Reachable;
  CurrentPartnerLastSeen = current->LastPing;
  CurrentPartnerPingAge = current->PingAge;
}
