#pragma once
// TThreadPing: tells the service once a minute that the user is running the program, by setting the
// user's users_lang timeping to the server's time. A POST that fails on the first gateway host goes
// to the second; the outcome of each cycle goes to the main window's PingStatus (1 a host answered,
// 2 neither), and the next cycle follows 60 s after a ping that got through, 15 s after one that
// did not. Runs until asked to terminate; the waits look for that every 100 ms (a request under way
// runs to its end or its time-out first).
#include <memory>

#include "client/conversation/Presence.h"
#include "platform/vcl/Strings.h"
#include "platform/vcl/Thread.h"

class TThreadPing : public vcl::TThread {
 public:
  static constexpr int kWaitStepMs = 100;
  static constexpr int kWaitStepsAfterPing = 600;    // 60 s
  static constexpr int kWaitStepsAfterFailure = 150;  // 15 s

  // The thread waits until its creator starts it.
  TThreadPing(bool createSuspended, AnsiString host1, AnsiString protocol1, AnsiString host2, AnsiString protocol2,
              int userLangId, std::shared_ptr<const TPresenceHookBox> hooks);
  ~TThreadPing() override;

  const AnsiString Host1, Protocol1, Host2, Protocol2;
  const int UserLangId;

 protected:
  void Execute() override;

 private:
  std::shared_ptr<const TPresenceHookBox> hooks_;
};
