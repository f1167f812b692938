// The main window's own conversation handlers beside the core events: the tray's availability
// items, the timer that sends the outgoing chat queue, the chat balloon's click, the menu of recent
// chat partners, and the look-up of a partner by id.
#include <algorithm>
#include <utility>

#include "client/controls/ZORVColorRadio.h"
#include "client/conversation/ChatTools.h"
#include "client/conversation/CallAcceptance.h"
#include "client/conversation/VoiceComm.h"
#include "client/conversation/pages/Frame32.h"
#include "client/shell/FormZORV.h"
#include "client/shell/SettingsPages.h"
#include "platform/vcl/Application.h"

void TFormZORV::WireChatHandlers() {
  IncomingCallEnabled->OnClick = [this](vcl::TObject* s) { IncomingCallEnabledClick(s); };
  IncomingCallEnabledPartner->OnClick = [this](vcl::TObject* s) { IncomingCallEnabledPartnerClick(s); };
  IncomingCallDisabled->OnClick = [this](vcl::TObject* s) { IncomingCallDisabledClick(s); };
  TimerMsgQueue.SetOnTimer([this](vcl::TObject* s) { TimerMsgQueueTimer(s); });
  CoolTrayIcon->OnBalloonHintClick = [this](vcl::TObject* s) { CoolTrayIconBalloonHintClick(s); };
  ImageViewChatPartnerList->OnMouseDown = [this](vcl::TObject* s, vcl::TMouseButton b, vcl::TShiftState sh, int x,
                                                 int y) { ImageViewChatPartnerListMouseDown(s, b, sh, x, y); };
  for (int i = 0; i < TntPopupMenuChatPartnerList->Items()->Count(); ++i)
    TntPopupMenuChatPartnerList->Items()->Items(i)->OnClick = [this](vcl::TObject* s) { PopupSelectPartnerClick(s); };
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
    // The page's own click handler would copy the choice back here and send it a second time; the
    // setting is written once below.
    for (const auto& [radio, menuItem] : pairs) {
      const vcl::TNotifyEvent handler = std::move(radio->OnClick);
      radio->OnClick = nullptr;
      radio->SetChecked(menuItem->Checked());
      radio->OnClick = handler;
    }
    Frame83->SaveAvailability(value);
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

bool TFormZORV::MayOpenChatPartner(int32_t partnerId) const {
  const int32_t mode = VoiceComm ? VoiceComm->Mode.load() : TVoiceComm::MODE_SELECT;
  if (ModeTakesCalls(mode)) return true;
  // A call runs: only its own partner, already shown, may be opened.
  return Frame32 && Frame32->PartnerId == partnerId;
}

void TFormZORV::EndCallEffects() {
  TimerDelta.SetEnabled(false);
  PauseDownloaders(false);
}

void TFormZORV::CoolTrayIconBalloonHintClick(vcl::TObject*) {
  if (BalloonKind == 2) {
    BringUpTransferWindows();
    return;
  }
  if (BalloonKind != 1) return;
  if (BalloonMessage != -1) {
    OpenQueuedChatMessage(BalloonMessage);
    return;
  }
  TntMenuItemZORVRestore->Click();
  vcl::Application->ProcessMessages();
  if (UnreadCount > 0) ImageViewChatMsgListClick(nullptr);
}

void TFormZORV::ImageViewChatPartnerListMouseDown(vcl::TObject*, vcl::TMouseButton, vcl::TShiftState, int X, int Y) {
  const int shown = Frame32 ? static_cast<int>(std::min<size_t>(Frame32->RecentPartners.size(), TFrame32::kRecentPartners)) : 0;
  vcl::TMenuItem* items = TntPopupMenuChatPartnerList->Items();
  for (int i = 0; i < items->Count(); ++i) {
    vcl::TMenuItem* item = items->Items(i);
    item->SetVisible(i < shown);
    if (i >= shown) continue;
    const TRecentPartner& p = Frame32->RecentPartners[static_cast<size_t>(i)];
    item->SetCaption(p.FullName + u" (" + vcl::AnsiToWide(p.UserName) + u")");
  }
  const vcl::TPoint at = ImageViewChatPartnerList->ClientToScreen(vcl::TPoint{X, Y});
  TntPopupMenuChatPartnerList->Popup(at.x, at.y);
}

void TFormZORV::PopupSelectPartnerClick(vcl::TObject* Sender) {
  if (!Frame32) return;
  const int n = TntPopupMenuChatPartnerList->Items()->IndexOf(dynamic_cast<vcl::TMenuItem*>(Sender));
  if (n < 0 || n >= static_cast<int>(Frame32->RecentPartners.size())) return;
  // A copy: opening a partner reorders the list.
  const TRecentPartner entry = Frame32->RecentPartners[static_cast<size_t>(n)];
  if (!MayOpenChatPartner(entry.Id)) {
    ShowError("ERR#SELECTCHATPARTNER");
    return;
  }
  if (!LeaveCurrentFrame()) return;
  // The leave may have asked a question, whose loop may have begun a call: asked again.
  if (!Frame32 || !MayOpenChatPartner(entry.Id)) {
    ShowError("ERR#SELECTCHATPARTNER");
    return;
  }
  if (VoiceComm && VoiceComm->Mode.load() == TVoiceComm::MODE_SELECT) VoiceComm->SetMode(TVoiceComm::MODE_CHAT);
  SelectCommPage(2);
  Frame32->OpenPartner(entry.Id, entry.FullName, entry.UserName, entry.Comment, entry.Kind, entry.Online,
                       entry.LastTime, entry.PingAge);
}
