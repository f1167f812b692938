#include "client/conversation/ThreadTestPartner.h"

#include <exception>
#include <string>

#include "platform/net/HttpClient.h"
#include "platform/vcl/Clock.h"

TThreadTestPartner::TThreadTestPartner(bool /*createSuspended*/, AnsiString host, AnsiString protocol,
                                       AnsiString fallbackHost, AnsiString fallbackProtocol, int userId,
                                       std::shared_ptr<const TPresenceHookBox> hooks)
    : Host(std::move(host)),
      Protocol(std::move(protocol)),
      FallbackHost(std::move(fallbackHost)),
      FallbackProtocol(std::move(fallbackProtocol)),
      UserId(userId),
      hooks_(std::move(hooks)) {}

// Execute reads the fields: a thread deleted before it ended is stopped here, while they exist.
TThreadTestPartner::~TThreadTestPartner() {
  if (!Finished()) StopAndWait(INFINITE);
}

void TThreadTestPartner::Wait(int steps) {
  try {
    for (int i = 0; i < steps && !Terminated(); ++i) Sleep(kWaitStepMs);
  } catch (const std::exception& e) {
    hooks_->Log(AnsiString("Partner teszt Wait: ") + e.what());
  }
}

void TThreadTestPartner::Execute() {
  Wait(kStartWaitSteps);
  net::THttpClient client;
  client.Request.ContentType = "application/x-www-form-urlencoded";
  const AnsiString url = presence::GatewayUrl(Protocol, Host),
                   fallbackUrl = presence::GatewayUrl(FallbackProtocol, FallbackHost);
  // A reply is whole: a cut one fails like no answer, and the fallback host is asked.
  const auto post = [&](const AnsiString& to, const AnsiString& body, std::string& reply) {
    reply.clear();
    try {
      client.Post(to, body, reply);
      return true;
    } catch (const std::exception& e) {
      hooks_->Log(AnsiString("Partner teszt: ") + e.what());
      return false;
    }
  };

  while (!Terminated()) {
    try {
      hooks_->CycleStarted();
      const int currentId = hooks_->CurrentPartnerId();
      const AnsiString body =
          presence::GatewayBody("OpenSQL", presence::PartnerStateStatement(UserId, currentId));
      hooks_->Log("Partner teszt: Start");
      std::string reply;
      if (post(url, body, reply) || post(fallbackUrl, body, reply)) {
        // Applied on the user-interface thread before the message goes, so that no redraw sees a
        // half-written table.
        if (hooks_->ApplyRows(presence::ParsePartnerStates(reply, vcl::Now()))) hooks_->PostPartnersUpdated();
      }
      hooks_->Log("Partner teszt: End");
    } catch (const std::exception& e) {
      hooks_->Log(AnsiString("Partner teszt: ") + e.what());
    }
    Wait(kCycleWaitSteps);
  }
  client.Disconnect();
}
