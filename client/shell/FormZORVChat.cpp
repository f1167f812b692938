// The main window's own conversation handlers beside the core events: the tray's availability
// items, the timer that sends the outgoing chat queue, and the look-up of a partner by id.
#include <algorithm>
#include <utility>

#include "client/controls/ZORVColorRadio.h"
#include "client/conversation/ChatTools.h"
#include "client/conversation/VoiceComm.h"
#include "client/shell/FormZORV.h"
#include "client/shell/SettingsPages.h"

void TFormZORV::WireChatHandlers() {
  IncomingCallEnabled->OnClick = [this](vcl::TObject* s) { IncomingCallEnabledClick(s); };
  IncomingCallEnabledPartner->OnClick = [this](vcl::TObject* s) { IncomingCallEnabledPartnerClick(s); };
  IncomingCallDisabled->OnClick = [this](vcl::TObject* s) { IncomingCallDisabledClick(s); };
  TimerMsgQueue.SetOnTimer([this](vcl::TObject* s) { TimerMsgQueueTimer(s); });
}

void TFormZORV::IncomingCallEnabledClick(vcl::TObject*) { ChooseAvailability(IncomingCallEnabled, 1); }
void TFormZORV::IncomingCallEnabledPartnerClick(vcl::TObject*) { ChooseAvailability(IncomingCallEnabledPartner, 2); }
void TFormZORV::IncomingCallDisabledClick(vcl::TObject*) { ChooseAvailability(IncomingCallDisabled, 0); }

void TFormZORV::ChooseAvailability(vcl::TTntMenuItem* item, int32_t value) {
  // The radio group unchecks the other two.
  item->SetChecked(true);
  if (Frame83) {
    const std::pair<TZORVColorRadio*, vcl::TTntMenuItem*> pairs[] = {
        {Frame83->ZORVColorRadioIncomingCallEnabled, IncomingCallEnabled},
        {Frame83->ZORVColorRadioIncomingCallEnabledPartner, IncomingCallEnabledPartner},
        {Frame83->ZORVColorRadioIncomingCallDisabled, IncomingCallDisabled}};
    // The page's own click handler would copy the choice back here and send it a second time.
    for (const auto& [radio, menuItem] : pairs) {
      const vcl::TNotifyEvent handler = std::move(radio->OnClick);
      radio->OnClick = nullptr;
      radio->SetChecked(menuItem->Checked());
      radio->OnClick = handler;
    }
  }
  if (VoiceComm) VoiceComm->SetCallEnable(value);
}

void TFormZORV::TimerMsgQueueTimer(vcl::TObject*) {
  // A send under way has the timer off (its error box turns the loop, where the send-now message
  // may arrive), and so has the shutdown.
  if (!TimerMsgQueue.Enabled()) return;
  if (!ChatTools || !VoiceComm || !VoiceComm->Initialised || !VoiceComm->LoggedIn) return;
  TimerMsgQueue.SetEnabled(false);
  int32_t msgId = 0, partnerId = 0, age = 0;
  AnsiString kind;
  WideString text;
  // The message stays queued until the partner's response removes it, so a failed send is tried
  // again a minute later.
  if (ChatTools->NextToResend(msgId, kind, partnerId, text, age)) VoiceComm->SendChat(msgId, kind, partnerId, text, age);
  if (!FlgQuit) TimerMsgQueue.SetEnabled(true);
}

void TFormZORV::SendChatQueueNow(TMessage&) { TimerMsgQueueTimer(nullptr); }

bool TFormZORV::FindPartner(int32_t id, AnsiString* userName, WideString* fullName, WideString* comment, int32_t* kind,
                            bool* online, TDateTime* lastPing, int32_t* pingAge) const {
  const int count = std::min(PartnerCount, static_cast<int>(Partners.size()));
  for (int i = 0; i < count; ++i) {
    const TPartner& p = Partners[static_cast<size_t>(i)];
    if (p.Id != id) continue;
    if (userName) *userName = p.UserName;
    if (fullName) *fullName = p.Name;
    if (comment) *comment = p.Comment;
    if (kind) *kind = p.CommType;
    if (online) *online = p.Reachable;
    if (lastPing) *lastPing = p.LastSeen;
    if (pingAge) *pingAge = p.PingAge;
    return true;
  }
  return false;
}

void TFormZORV::EndCallEffects() {
  TimerDelta.SetEnabled(false);
  PauseDownloaders(false);
}
