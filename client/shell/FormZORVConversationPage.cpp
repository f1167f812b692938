// The main window's part of the conversation page: what the page and its chat frames reach of the
// window, the smiley refresh message, and the list of received messages waiting to be read.
#include <algorithm>
#include <vector>

#include "client/conversation/ChatTools.h"
#include "client/conversation/RichSmileTools.h"
#include "client/conversation/VoiceComm.h"
#include "client/conversation/pages/ChatWindows.h"
#include "client/conversation/pages/ConversationPageContext.h"
#include "client/conversation/pages/Frame32.h"
#include "client/conversation/pages/FrameChat.h"
#include "client/shell/FormZORV.h"
#include "client/shell/SettingsPages.h"
#include "platform/media/Sounds.h"
#include "platform/vcl/Application.h"
#include "platform/vcl/TrayIcon.h"

// Fills the shared page context with callbacks that capture this window, so the conversation page
// and its chat frames reach the window only through them. ForgetConversationPage empties it again.
void TFormZORV::WireConversationPage() {
  TConversationPageContext& c = ConversationPageContext();
  c.ChatStore = [this] { return ChatTools.get(); };
  c.SetCurrentPartner = [this](int32_t id, bool online, TDateTime lastSeen, int32_t pingAge) {
    CurrentPartnerId = id;
    CurrentPartnerReachable = online;
    CurrentPartnerLastSeen = lastSeen;
    CurrentPartnerPingAge = pingAge;
  };
  // Moves the partner's entries out of the first min(UnreadCount, size) inbox slots and shifts the
  // rest forward, keeping their order. Example: A,B,A,C taken for A returns both A entries, moves
  // B to slot 0 and C to slot 1, resets slots 2 and 3, and sets UnreadCount to 2.
  c.TakeWaiting = [this](int32_t partnerId) {
    std::vector<TUnreadMessage> taken;
    const int count = std::min(UnreadCount, static_cast<int>(UnreadMessages.size()));
    int kept = 0;
    // kept++ != i is false only while nothing has been taken yet; the entry is then already in its
    // place and is not moved.
    for (int i = 0; i < count; ++i) {
      TUnreadMessage& m = UnreadMessages[static_cast<size_t>(i)];
      if (m.SenderId == partnerId)
        taken.push_back(std::move(m));
      else if (kept++ != i)
        UnreadMessages[static_cast<size_t>(kept - 1)] = std::move(m);
    }
    // The slots behind the kept entries hold moved-from or taken entries; they are reset to empty
    // defaults.
    for (int i = kept; i < count; ++i) UnreadMessages[static_cast<size_t>(i)] = TUnreadMessage{};
    UnreadCount = kept;
    return taken;
  };
  c.LeavingLiveChat = [this] { LeaveLiveChat(); };
  c.ChatViewChanged = [this] { PublishChatView(); };
  // Setting BalloonMessage to -1 makes a later balloon click restore the window instead of opening
  // a specific queued message.
  c.HideBalloon = [this] {
    if (CoolTrayIcon) CoolTrayIcon->HideBalloonHint();
    BalloonMessage = -1;
  };
  c.RefreshStatus = [this] { TimerStatusTimer(nullptr); };
  c.ExecSQLAsync = [this](const AnsiString& statement) { ExecSQLAsync(statement); };
  c.PlayCallSound = [] { media::PlaySound("CALL"); };
  // The first two tab labels take the two flags. Then every present label is coloured by its own
  // state: white when enabled, grey text when disabled.
  c.EnableModeTabs = [this](bool partners, bool conversation) {
    if (CommTabLabels[0]) CommTabLabels[0]->SetEnabled(partners);
    if (CommTabLabels[1]) CommTabLabels[1]->SetEnabled(conversation);
    for (vcl::TTntLabel* label : CommTabLabels)
      if (label) label->Font()->SetColor(label->Enabled() ? vcl::clWhite : vcl::clGrayText);
  };
  c.MainWindowRect = [this] { return vcl::TRect{Left(), Top(), Left() + Width(), Top() + Height()}; };
  // The panel's offsets are added to the window's own Left and Top to give the rectangle's corner.
  c.WorkPlaceRect = [this] {
    const int left = Left() + PanelWorkPlace->Left(), top = Top() + PanelWorkPlace->Top();
    return vcl::TRect{left, top, left + PanelWorkPlace->Width(), top + PanelWorkPlace->Height()};
  };
  c.ShowPageFrameControls = [this](bool visible) {
    for (vcl::TTntLabel* l : CommTabLabels)
      if (l) l->SetVisible(visible);
    for (vcl::TControl* p : {static_cast<vcl::TControl*>(PageHeaderComm), static_cast<vcl::TControl*>(PagePanel),
                             static_cast<vcl::TControl*>(PageFooter)})
      if (p) p->SetVisible(visible);
  };
  c.RaiseMainWindow = [this] { BringToFront(); };
  c.TranslationAid = [] { return Frame81 && Frame81->ZORVColorCheckTranslation->Checked(); };
  c.SpellChecker = [this] { return &SpellChecker; };
  c.SpellingCheck = [] { return Frame81 && Frame81->ZORVColorCheckSpelling->Checked(); };
  // Posted rather than called, so the send runs later from the message loop through the window's
  // send-now handler.
  c.SendChatQueueNow = [this] { PostMessage(Handle(), zorvmsg::SendChatQueueNow, 0, 0); };
  c.DataTools = [this] { return DataTools.get(); };
  c.Drills = [this] { return static_cast<TFormZORVDrills*>(this); };
  c.UserLangId = [this] { return static_cast<int32_t>(UserLangId); };
  c.LearnedLangCode = [this] { return TargetLanguage; };
  c.OwnLangCode = [this] { return SourceLanguage; };
  c.PlayWordSound = [this](const int64_t* ids, int32_t count, int64_t dstId) {
    PlayWordSound(ids, count, false, dstId);
  };
  c.OpenFreeDictionary = [this](const WideString& word) { OpenFreeDictionary(word); };
  c.OpenLongmanDictionary = [this](const WideString& word) { OpenLongmanDictionary(word); };
  c.VoiceFolder = [this] { return VoiceArchiveFolder; };
  c.CallEnded = [this] { EndCallEffects(); };
  ImageViewChatMsgList->OnClick = [this](vcl::TObject* s) { ImageViewChatMsgListClick(s); };
  ZORVSimpleLabelChatMsgCount->OnClick = [this](vcl::TObject* s) { ImageViewChatMsgListClick(s); };
}

// Resets every callback to its default, so the page no longer reaches this window.
void TFormZORV::ForgetConversationPage() { ConversationPageContext() = TConversationPageContext{}; }

// WParam picks which chat's smiley tools convert their tokens; with no Frame32 or no such tools
// nothing happens.
void TFormZORV::RefreshSmileys(TMessage& message) {
  if (!Frame32) return;
  if (TRichSmileTools* tools = Frame32->SmileTools(static_cast<int>(message.WParam))) tools->TokensToPictures();
}

// Lists the first min(UnreadCount, size) inbox entries with time, sender name (login when the name
// is empty) and text stripped of smiley markers, then opens the chosen one.
void TFormZORV::ImageViewChatMsgListClick(vcl::TObject*) {
  auto* dialog = vcl::New<TForm_ChatMsgList>(this);
  const int count = std::min(UnreadCount, static_cast<int>(UnreadMessages.size()));
  // The rows as listed: while the dialog is open the balloon may open a partner, which takes that
  // partner's entries out of the inbox and moves the others up.
  std::vector<TUnreadMessage> listed;
  listed.reserve(static_cast<size_t>(std::max(count, 0)));
  for (int i = 0; i < count; ++i) {
    const TUnreadMessage& m = UnreadMessages[static_cast<size_t>(i)];
    listed.push_back(m);
    WideString text = m.Text;
    TTools::StripSmileyMarkers(text);
    vcl::TListItem* row = dialog->TntListView->AddItem();
    row->SetCaption(vcl::AnsiToWide(vcl::DateTimeToStr(m.Received)));
    row->SubItems()->Add(m.SenderName.empty() ? vcl::AnsiToWide(m.SenderLogin) : m.SenderName);
    row->SubItems()->Add(text);
  }
  const bool ok = dialog->ShowModal() == vcl::mrOk;
  const int selected = dialog->TntListView->ItemIndex();
  // The selected index is read before the dialog is freed.
  dialog->Free();
  // Cancel, no selection or an index past the snapshot ends here.
  if (!ok || selected < 0 || selected >= static_cast<int>(listed.size())) return;
  // The chosen entry where it is now; gone when its partner was opened meanwhile.
  const TUnreadMessage& chosen = listed[static_cast<size_t>(selected)];
  // The chosen entry is found again by sender, message id, time and text; if no entry matches,
  // nothing opens.
  const int now = std::min(UnreadCount, static_cast<int>(UnreadMessages.size()));
  for (int i = 0; i < now; ++i) {
    const TUnreadMessage& m = UnreadMessages[static_cast<size_t>(i)];
    if (m.SenderId == chosen.SenderId && m.MessageId == chosen.MessageId && m.Received == chosen.Received &&
        m.Text == chosen.Text) {
      OpenQueuedChatMessage(i);
      return;
    }
  }
}

// Ignores indexes outside both UnreadCount and the inbox size, and copies the entry because
// leaving the frame and running messages can change the inbox.
void TFormZORV::OpenQueuedChatMessage(int n) {
  if (n < 0 || n >= UnreadCount || n >= static_cast<int>(UnreadMessages.size())) return;
  const TUnreadMessage entry = UnreadMessages[static_cast<size_t>(n)];
  if (!MayOpenChatPartner(entry.SenderId)) {
    ShowError("ERR#SHOWCHATMSGLIST");
    return;
  }
  if (!LeaveCurrentFrame()) return;
  // Restores the main window before the page opens.
  if (TntMenuItemZORVRestore) TntMenuItemZORVRestore->Click();
  vcl::Application->ProcessMessages();
  // The leave's question and the messages that ran may have begun a call: asked again.
  if (!MayOpenChatPartner(entry.SenderId)) {
    ShowError("ERR#SHOWCHATMSGLIST");
    return;
  }
  if (VoiceComm && VoiceComm->Mode.load() == TVoiceComm::MODE_SELECT) VoiceComm->SetMode(TVoiceComm::MODE_CHAT);
  SelectCommPage(2);
  // The kind stays -1 when the sender is not among the partners.
  int32_t kind = -1;
  FindPartner(entry.SenderId, nullptr, nullptr, nullptr, &kind);
  // The partner is opened as not online, with an empty comment, zero last-seen time and zero ping
  // age.
  if (Frame32)
    Frame32->OpenPartner(entry.SenderId, entry.SenderName, entry.SenderLogin, WideString(), kind, false, 0, 0);
}
