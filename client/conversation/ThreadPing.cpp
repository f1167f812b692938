/*
 * Runs the ping loop. Each cycle sets the watchdog's mark and posts one ExecSQL command to the
 * first gateway URL, trying the second only when that post throws. It then reports the outcome
 * through the hooks and sleeps in 100 ms steps.
 */
#include "client/conversation/ThreadPing.h"

#include <exception>
#include <string>

#include "platform/net/HttpClient.h"
#include "platform/vcl/Clock.h"

TThreadPing::TThreadPing(bool /*createSuspended*/, AnsiString host1, AnsiString protocol1, AnsiString host2,
                         AnsiString protocol2, int userLangId, std::shared_ptr<const TPresenceHookBox> hooks)
    : Host1(std::move(host1)),
      Protocol1(std::move(protocol1)),
      Host2(std::move(host2)),
      Protocol2(std::move(protocol2)),
      UserLangId(userLangId),
      hooks_(std::move(hooks)) {}

// Execute reads the fields: a thread deleted before it ended is stopped here, while they exist.
TThreadPing::~TThreadPing() {
  if (!Finished()) StopAndWait(INFINITE);
}

void TThreadPing::Execute() {
  net::THttpClient client;
  client.Request.ContentType = "application/x-www-form-urlencoded";
  // The body is built once because UserLangId is constant, so every cycle posts the same body.
  const AnsiString body = presence::GatewayBody("ExecSQL", presence::PingStatement(UserLangId));
  const AnsiString url1 = presence::GatewayUrl(Protocol1, Host1), url2 = presence::GatewayUrl(Protocol2, Host2);
  // The reply is not read: only whether the POST completed counts.
  const auto post = [&](const AnsiString& url) {
    std::string reply;
    try {
      client.Post(url, body, reply);
      return true;
    } catch (const std::exception& e) {
      hooks_->Log(AnsiString("Ping: ") + e.what());
      return false;
    }
  };

  while (!Terminated()) {
    // Starting from the failure wait means that a hook throwing before the outcome is known still
    // gives a 15-second pause rather than an immediate retry.
    int steps = kWaitStepsAfterFailure;
    try {
      hooks_->CycleStarted();
      hooks_->Log("Ping: Start");
      const bool ok = post(url1) || post(url2);
      hooks_->SetPingStatus(ok ? 1 : 2);
      hooks_->Log("Ping: End");
      steps = ok ? kWaitStepsAfterPing : kWaitStepsAfterFailure;
    } catch (const std::exception& e) {
      hooks_->Log(AnsiString("Ping Wait: ") + e.what());
    }
    for (int i = 0; i < steps && !Terminated(); ++i) Sleep(kWaitStepMs);
  }
  client.Disconnect();
}
