#pragma once
// TThreadTestPartner: keeps the presence of the user's linked users current. Ten seconds after its
// start and then 60 s after the end of each cycle it asks the gateway (its own HTTP client, first
// host, then the fallback) for every link's call status, presence, seconds since the last ping and
// the link held back, plus the same for the user whose conversation page is open; it hands the
// rows to the user-interface thread, waits until they are in the partner tables, and posts
// WM_PARTNERS_UPDATED. A cycle without a reply changes nothing and posts nothing.
#include <memory>

#include "client/conversation/Presence.h"
#include "platform/vcl/Strings.h"
#include "platform/vcl/Thread.h"

class TThreadTestPartner : public vcl::TThread {
 public:
  static constexpr int kWaitStepMs = 100;
  static constexpr int kStartWaitSteps = 100;  // 10 s
  static constexpr int kCycleWaitSteps = 600;  // 60 s

  // The thread waits until its creator starts it.
  TThreadTestPartner(bool createSuspended, AnsiString host, AnsiString protocol, AnsiString fallbackHost,
                     AnsiString fallbackProtocol, int userId, std::shared_ptr<const TPresenceHookBox> hooks);
  ~TThreadTestPartner() override;

  const AnsiString Host, Protocol, FallbackHost, FallbackProtocol;
  const int UserId;

 protected:
  void Execute() override;

 private:
  // 100 ms steps until the count is done or a stop is asked for.
  void Wait(int steps);

  std::shared_ptr<const TPresenceHookBox> hooks_;
};
