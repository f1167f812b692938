/*
 * Builds the conversation page's controls in code and drives them. The constructor lays out the
 * partner panel, the two tab strips and the chat frames, PrepareShow finishes the layout on the
 * first showing, and OpenPartner fills the page for one partner. Everything outside the page is
 * reached through the callbacks of ConversationPageContext() and PartnerPageContext(), which are
 * checked before use, so an unset callback turns its step into nothing. ChatTab and DraftTab hold
 * which left and right tab is shown, and the archive tabs refill their grids from the store or the
 * voice folder each time they are shown. AddToTable moves the partner shown into the partner or
 * blocked table, both on the service and in the shared tables, and then redraws Frame31.
 */
#include "client/conversation/pages/Frame32.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <system_error>

#include "client/controls/MainWindowServices.h"
#include "client/controls/ZORVGrid.h"
#include "client/controls/ZORVPanel.h"
#include "client/conversation/ChatTools.h"
#include "client/conversation/RichSmileTools.h"
#include "client/conversation/VoiceComm.h"
#include "client/conversation/pages/ChatPageParts.h"
#include "client/conversation/pages/ChatWindows.h"
#include "client/conversation/pages/ConversationPageContext.h"
#include "client/conversation/pages/Form_IncomingCall.h"
#include "client/conversation/pages/FrameChat.h"
#include "client/conversation/pages/FrameChat3.h"
#include "client/conversation/pages/FramePictureContainer.h"
#include "client/conversation/pages/FrameTopic.h"
#include "client/conversation/pages/Frame31.h"
#include "client/conversation/pages/PartnerPageContext.h"
#include "client/foundation/IniFileZORV.h"
#include "platform/vcl/Clock.h"
#include "platform/vcl/Dialogs.h"

// The page's single instance, used by other code to reach it; null until it is assigned.
TFrame32* Frame32 = nullptr;

namespace {

// Index given to SelectCommPage to show the calendar page from the partner menu.
constexpr int kConversationCalendarTab = 3;
constexpr vcl::TColor kConversationPanelColor = 11391721;
// The left tab strip and the chat panel in it: heights with the live chat (the write panel below)
// and with an archive (no write panel).
constexpr int kChatTabTop = 58, kChatTabHeight = 270, kArchiveTabHeight = 323;
constexpr int kChatPanelHeight = 238, kArchivePanelHeight = 291;
// Minimum row counts of the archive grids, header row 0 included. For example, 3 days still give
// 15 rows, while 20 days give 21.
constexpr int kChatGridRows = 15, kCallGridRows = 13;

// Null when the context provides no getter; every caller below checks for null before using the
// store.
TChatTools* ConversationStore() {
  const auto& get = ConversationPageContext().ChatStore;
  return get ? get() : nullptr;
}

TVoiceComm* ConversationVoice() {
  const auto& get = PartnerPageContext().VoiceComm;
  return get ? get() : nullptr;
}

// 0 when no getter is set. FileTransfer32Click compares against it to refuse sending to oneself.
int32_t ConversationOwnId() {
  const auto& get = PartnerPageContext().OwnUserId;
  return get ? get() : 0;
}

// A flat panel with no bevels and an empty caption, used for the partner panel and the two tab
// content panels.
TZORVPanel* ConversationPanel(vcl::TComponent* owner, vcl::TWinControl* parent, const char* name, int left, int top,
                              int width, int height, vcl::TColor color) {
  auto* p = pagelayout::Make<TZORVPanel>(owner, parent, name, left, top, width, height);
  p->SetBevelOuter(vcl::bvNone);
  p->SetBevelInner(vcl::bvNone);
  p->SetColor(color);
  p->SetCaption(u"");
  return p;
}

// The day list's cells of a day: wrapped in 0x03 ... 0x04 (drawn purple) when the search found it.
WideString MarkedCell(const WideString& text, bool found) {
  // For example, "abc" found becomes "\x03abc\x04", and "abc" not found stays "abc".
  return found ? u"\x03" + text + u"\x04" : text;
}

}  // namespace

// The timers start disabled, and their handlers are bound before anything can enable them.
// BuildPopupMenu runs before BuildPartnerPanel because the partner panel takes
// TntPopupMenuAddPartner as its menu. BuildTabs creates ZORVPanelParentChat and the write box,
// both of which the steps below use.
TFrame32::TFrame32(vcl::TComponent* AOwner) : vcl::TFrame(AOwner) {
  SetUpPageFrame(this, "Frame32");
  TimerCall.SetInterval(2000);
  TimerCall.SetEnabled(false);
  TimerCall.SetOnTimer([this](vcl::TObject* s) { TimerCallTimer(s); });
  TimerMsgListQueue.SetInterval(5000);
  TimerMsgListQueue.SetEnabled(false);
  TimerMsgListQueue.SetOnTimer([this](vcl::TObject* s) { TimerMsgListQueueTimer(s); });
  TimerSearch.SetInterval(400);
  TimerSearch.SetEnabled(false);
  TimerSearch.SetOnTimer([this](vcl::TObject* s) { TimerSearchTimer(s); });
  // The dictionary rows are sized to their full room once, here.
  DictRows.resize(kDictRowRoom);

  BuildPopupMenu();
  BuildPartnerPanel();
  BuildTabs();

  // The chat frames, in the chat panel. They and the two windows belong to the page's owner (the main window), whose language change
  // translates what it owns.
  vcl::TComponent* owner = AOwner ? AOwner : this;
  FrameChatLive = Frame_Chat1 = vcl::New<TFrame_Chat1>(owner);
  FrameChatArchive = Frame_Chat2 = vcl::New<TFrame_Chat2>(owner);
  FrameCallArchive = Frame_Chat3 = vcl::New<TFrame_Chat3>(owner);
  for (vcl::TFrame* f : {static_cast<vcl::TFrame*>(FrameChatLive), static_cast<vcl::TFrame*>(FrameChatArchive),
                         static_cast<vcl::TFrame*>(FrameCallArchive)}) {
    f->SetParent(ZORVPanelParentChat);
    f->SetLeft(0);
    f->SetTop(0);
    f->SetVisible(false);
  }
  // The search and comment windows are created here. ShowChatTab hides Form_Search on every tab
  // change.
  Form_Search = vcl::New<TForm_Search>(owner);
  Form_Comment = vcl::New<TForm_Comment>(owner);

  const WideString images = ProgramImageFolder();
  // Two smiley lists: white for the write box and the smiley menu, the chat background colour for
  // the live and archive chats. Each TRichSmileTools pairs a rich edit with the list that matches
  // its background.
  ImageListSmileWhiteBackGround = MakeSmileyImages(this, "ImageListSmileWhiteBackGround", vcl::clWhite, images);
  ImageListSmileColorBackGround = MakeSmileyImages(this, "ImageListSmileColorBackGround", kChatBackground, images);
  PopupMenuSmile->SetImages(ImageListSmileWhiteBackGround);
  // TntRichEditWrite exists only once BuildWritePanel has run inside BuildTabs.
  smileWrite_ = std::make_unique<TRichSmileTools>(TntRichEditWrite, ImageListSmileWhiteBackGround);
  smileLive_ = std::make_unique<TRichSmileTools>(FrameChatLive->TntRichEditMsgList, ImageListSmileColorBackGround);
  smileArchive_ =
      std::make_unique<TRichSmileTools>(FrameChatArchive->TntRichEditMsgListArchive, ImageListSmileColorBackGround);
  // Translation runs last, so every caption created above is covered.
  if (Translator) Translator->TranslateFrame(this);
}

// TimerCall is stopped so no tick starts another tone thread. The join then waits for a tone still
// playing, because its thread uses this object.
TFrame32::~TFrame32() {
  TimerCall.SetEnabled(false);
  TimerSearch.SetEnabled(false);
  if (callSound_.joinable()) callSound_.join();
}

// Separators pass a null name. Each named item forwards its click to the page's handler.
void TFrame32::BuildPopupMenu() {
  TntPopupMenuAddPartner = vcl::New<vcl::TTntPopupMenu>(this);
  TntPopupMenuAddPartner->SetName("TntPopupMenuAddPartner");
  vcl::TPopupMenu* m = TntPopupMenuAddPartner;
  PopUpAddPartner = chatparts::MenuItem(this, m, "PopUpAddPartner", u"Hozzáadás a partnerekhez");
  PopUpAddPartnerTiltott = chatparts::MenuItem(this, m, "PopUpAddPartnerTiltott", u"Hozzáadás a tiltott partnerekhez");
  chatparts::MenuItem(this, m, nullptr, u"-");
  PopUpHatarido = chatparts::MenuItem(this, m, "PopUpHatarido", u"Határidőnapló");
  chatparts::MenuItem(this, m, nullptr, u"-");
  FileTransfer32 = chatparts::MenuItem(this, m, "FileTransfer32", u"Fileküldés");
  PopUpAddPartner->OnClick = [this](vcl::TObject* s) { PopUpAddPartnerClick(s); };
  PopUpAddPartnerTiltott->OnClick = [this](vcl::TObject* s) { PopUpAddPartnerTiltottClick(s); };
  PopUpHatarido->OnClick = [this](vcl::TObject* s) { PopUpHataridoClick(s); };
  FileTransfer32->OnClick = [this](vcl::TObject* s) { FileTransfer32Click(s); };
}

void TFrame32::BuildPartnerPanel() {
  ZORVPanelPartner1 = ConversationPanel(this, this, "ZORVPanelPartner1", 8, 4, 625, 50, kConversationPanelColor);
  ZORVPanelPartner1->SetPopupMenu(TntPopupMenuAddPartner);
  // Also for a right press on the picture or a label: the panel's menu is theirs.
  ZORVPanelPartner1->OnContextPopup = [this](vcl::TObject* s, vcl::TPoint, bool&) { ZORVPanelPartner1ContextPopup(s); };
  ImagePartner = pagelayout::Make<vcl::TImage>(this, ZORVPanelPartner1, "ImagePartner", 3, 3, 45, 45);
  ImagePartner->SetCursor(vcl::crHandPoint);
  ImageAktiv = pagelayout::Make<vcl::TImage>(this, ZORVPanelPartner1, "ImageAktiv", 56, 7, 16, 16);
  ImageAktiv->SetTransparent(true);
  ZORVSimpleLabelUserName = pagelayout::MakeLabel<TZORVSimpleLabel>(this, ZORVPanelPartner1, "ZORVSimpleLabelUserName",
                                                                     78, 7, u"");
  chatparts::SetFont(ZORVSimpleLabelUserName->Font(), -13, kPageTextColor);
  ZORVSimpleLabelUserName->SetTransparent(true);
  ZORVSimpleLabelComment =
      pagelayout::MakeLabel<TZORVSimpleLabel>(this, ZORVPanelPartner1, "ZORVSimpleLabelComment", 56, 28, u"");
  chatparts::SetFont(ZORVSimpleLabelComment->Font(), -11, kPageTextColor);
  ZORVSimpleLabelComment->SetTransparent(true);
  // A double-click on the panel, the picture or the name label opens the partner's profile.
  auto open = [this](vcl::TObject* s) { ImagePartnerDblClick(s); };
  for (vcl::TControl* c : {static_cast<vcl::TControl*>(ZORVPanelPartner1), static_cast<vcl::TControl*>(ImagePartner),
                           static_cast<vcl::TControl*>(ZORVSimpleLabelUserName)})
    c->OnDblClick = open;
  ZORVColorButtonCall =
      chatparts::Button(this, ZORVPanelPartner1, "ZORVColorButtonCall", u"Hívás", 420, 12, 95, kConversationPanelColor);
  ZORVColorButtonHangUp = chatparts::Button(this, ZORVPanelPartner1, "ZORVColorButtonHangUp", u"Hívás vége", 522, 12,
                                            95, kConversationPanelColor);
  // Both buttons start disabled; ShowMode enables them per conversation mode.
  ZORVColorButtonCall->SetEnabled(false);
  ZORVColorButtonHangUp->SetEnabled(false);
  ZORVColorButtonCall->OnClick = [this](vcl::TObject* s) { ZORVColorButtonCallClick(s); };
  ZORVColorButtonHangUp->OnClick = [this](vcl::TObject* s) { ZORVColorButtonHangUpClick(s); };
}

// Each tab label sits over its tab, 8 pixels below the strip's top and 6 pixels narrower than the
// tab. For example, the first tab is 83 wide and its label 77. The left x position is passed to
// MakeTabLabel.
void TFrame32::BuildTabs() {
  ZORVTab1 = MakePageTabs(this, 3);
  ZORVTab1->SetName("ZORVTab1");
  ZORVTab1->SetBounds(8, kChatTabTop, 370, kChatTabHeight);
  ZORVTab1->SetTabWidth1(83);
  ZORVTab1->SetTabWidth2(137);
  ZORVTab1->SetTabWidth3(143);
  TntLabelPageCtrl11 = MakeTabLabel(this, "TntLabelPageCtrl11", 11, u"Chat");
  TntLabelPageCtrl12 = MakeTabLabel(this, "TntLabelPageCtrl12", 94, u"Chat archívum");
  TntLabelPageCtrl13 = MakeTabLabel(this, "TntLabelPageCtrl13", 231, u"Hívás archívum");
  const int tabWidths[3] = {77, 131, 137};
  vcl::TTntLabel* left[3] = {TntLabelPageCtrl11, TntLabelPageCtrl12, TntLabelPageCtrl13};
  for (int i = 0; i < 3; ++i) {
    left[i]->SetTop(kChatTabTop + 8);
    left[i]->SetWidth(tabWidths[i]);
  }
  TntLabelPageCtrl11->OnClick = [this](vcl::TObject* s) { TntLabelPageCtrl11Click(s); };
  TntLabelPageCtrl12->OnClick = [this](vcl::TObject* s) { TntLabelPageCtrl12Click(s); };
  TntLabelPageCtrl13->OnClick = [this](vcl::TObject* s) { TntLabelPageCtrl13Click(s); };
  // The content panel starts 30 pixels below the strip's top, with the live chat's height.
  // ShowChatTab switches it to the archive height.
  ZORVPanelParentChat = ConversationPanel(this, this, "ZORVPanelParentChat", 10, kChatTabTop + 30, 366,
                                          kChatPanelHeight, kChatBackground);

  ZORVTab2 = MakePageTabs(this, 2);
  ZORVTab2->SetName("ZORVTab2");
  ZORVTab2->SetBounds(384, kChatTabTop, 250, 218);
  ZORVTab2->SetTabWidth1(82);
  ZORVTab2->SetTabWidth2(161);
  TntLabelPageCtrl21 = MakeTabLabel(this, "TntLabelPageCtrl21", 387, u"Vázlat");
  TntLabelPageCtrl22 = MakeTabLabel(this, "TntLabelPageCtrl22", 469, u"Vázlat archívum");
  TntLabelPageCtrl21->SetWidth(76);
  TntLabelPageCtrl22->SetWidth(155);
  for (vcl::TTntLabel* l : {TntLabelPageCtrl21, TntLabelPageCtrl22}) {
    l->SetTop(kChatTabTop + 8);
    // The right labels are created disabled, so clicking them does nothing until some other code
    // enables them.
    l->SetEnabled(false);
  }
  TntLabelPageCtrl21->OnClick = [this](vcl::TObject* s) { TntLabelPageCtrl21Click(s); };
  TntLabelPageCtrl22->OnClick = [this](vcl::TObject* s) { TntLabelPageCtrl22Click(s); };
  ZORVPanelParentTopic =
      ConversationPanel(this, this, "ZORVPanelParentTopic", 386, kChatTabTop + 30, 246, 186, kChatBackground);

  BuildWritePanel();
  BuildDictionaryPanel();
}

// The archive grids' two header cells are rewritten on every call, before the one-time guard, so
// each showing re-reads those texts. Everything after the guard runs only on the first call. It
// always returns true.
bool TFrame32::PrepareShow() {
  for (TZORVGrid* grid : {FrameChatArchive ? FrameChatArchive->ZORVGrid : nullptr,
                          FrameCallArchive ? FrameCallArchive->ZORVGrid : nullptr}) {
    if (!grid) continue;
    grid->SetCells(0, 0, chatparts::Text("FRAMECHAT#HEADER1"));
    grid->SetCells(1, 0, chatparts::Text("FRAMECHAT#HEADER3"));
  }
  if (Prepared) return true;
  Prepared = true;
  // Either draft frame may be null, and a null one is skipped. The others are parented to the
  // right panel, sized to it and hidden.
  for (vcl::TFrame* topic : {DraftFrame(1), DraftFrame(2)}) {
    if (!topic) continue;
    topic->SetParent(ZORVPanelParentTopic);
    topic->SetBounds(0, 0, ZORVPanelParentTopic->Width(), ZORVPanelParentTopic->Height());
    topic->SetVisible(false);
  }
  // The archive frames are 53 pixels taller than the live one (291 against 238), because they have
  // no write panel beneath them.
  FrameChatLive->SetBounds(0, 0, ZORVPanelParentChat->Width(), kChatPanelHeight);
  FrameChatArchive->SetBounds(0, 0, ZORVPanelParentChat->Width(), kArchivePanelHeight);
  FrameCallArchive->SetBounds(0, 0, ZORVPanelParentChat->Width(), kArchivePanelHeight);
  vcl::TTntRichEdit* archive = FrameChatArchive->TntRichEditMsgListArchive;
  archive->SetBorderStyle(vcl::bsNone);
  // The borderless archive text is inset 2 pixels on each side, so it is 4 narrower and 4 shorter
  // than the frame's client area.
  archive->SetBounds(2, 2, FrameChatArchive->ClientWidth() - 4, FrameChatArchive->ClientHeight() - 4);
  FrameChatArchive->ZORVGrid->SetColWidths(0, 81);
  FrameChatArchive->ZORVGrid->SetColWidths(1, 281);
  FrameCallArchive->ZORVGrid->SetColWidths(0, 128);
  FrameCallArchive->ZORVGrid->SetColWidths(1, 234);
  // The tab fields are set directly rather than through SelectChatTab, so ChatViewChanged does not
  // fire during the first layout. The live chat and the first draft are then shown by hand.
  ChatTab = 1;
  DraftTab = 1;
  ShowChatTab();
  ShowDraftTab();
  if (vcl::TFrame* topic = DraftFrame(1)) topic->SetVisible(true);
  FrameChatLive->SetVisible(true);
  ResetDictionaryGrid();
  return true;
}

// Any tab number other than 1 or 2 gives the call archive frame.
vcl::TFrame* TFrame32::ChatFrame(int tab) const {
  return tab == 1 ? static_cast<vcl::TFrame*>(FrameChatLive)
         : tab == 2 ? static_cast<vcl::TFrame*>(FrameChatArchive)
                    : FrameCallArchive;
}

// Any tab number other than 1 gives the draft archive frame.
vcl::TFrame* TFrame32::DraftFrame(int tab) const {
  return tab == 1 ? static_cast<vcl::TFrame*>(Frame_Topic1) : static_cast<vcl::TFrame*>(Frame_Topic2);
}

TRichSmileTools* TFrame32::SmileTools(int which) const {
  switch (which) {
    case 1: return smileWrite_.get();
    case 2: return smileLive_.get();
    case 3: return smileArchive_.get();
    default: return nullptr;
  }
}

// ---- Opening a partner ----

void TFrame32::OpenPartner(int32_t partnerId, const WideString& fullName, const AnsiString& userName,
                           const WideString& comment, int32_t kind, bool online, TDateTime lastTime,
                           int32_t pingAge) {
  const TConversationPageContext& c = ConversationPageContext();
  // These resets happen only when a different partner is opened; reopening the same partner keeps
  // the write box, the search text and the tabs. The two tab clicks run while PartnerId still
  // holds the previous partner, as does LeavingLiveChat.
  if (partnerId != PartnerId) {
    TntRichEditWrite->Clear();
    TntRichEditWrite->SetPopupMenu(TntPopupMenuEdit);
    TNTEditSearch->SetText(u"");
    ChatArchiveKeep = false;
    TntLabelPageCtrl11Click(nullptr);
    TntLabelPageCtrl21Click(nullptr);
    // What the partner shown so far was told was shown to him goes into his chat before it makes way.
    if (c.LeavingLiveChat) c.LeavingLiveChat();
  }
  // The details are stored on every call, so reopening the same partner refreshes them.
  PartnerId = partnerId;
  PartnerFullName = fullName;
  PartnerUserName = userName;
  PartnerComment = comment;
  PartnerKind = kind;
  if (c.SetCurrentPartner) c.SetCurrentPartner(partnerId, online, lastTime, pingAge);

  // The presence icon is copied from the shared picture container; without the container the icon
  // is left as it was.
  if (FramePictureContainer)
    ImageAktiv->Picture()->Assign(
        (online ? FramePictureContainer->ImageActiveON : FramePictureContainer->ImageInactive)->Picture());
  // Bold only for a known ping age of at most kSeenPingAge. For example, 100 is bold, while 141
  // and -1 are not.
  ZORVSimpleLabelUserName->Font()->SetStyle(pingAge != -1 && pingAge <= kSeenPingAge ? vcl::TFontStyles{vcl::fsBold}
                                                                                     : vcl::TFontStyles{});
  const WideString user = vcl::AnsiToWide(userName);
  // When the full name equals the user name it is shown alone; otherwise the label reads "Name
  // (user)".
  ZORVSimpleLabelUserName->SetCaption(fullName == user ? fullName : fullName + u" (" + user + u")");
  ZORVSimpleLabelComment->SetCaption(comment);

  RememberRecent({partnerId, fullName, userName, comment, kind, online, lastTime, pingAge});

  TChatTools* store = ConversationStore();
  vcl::TTntRichEdit* live = FrameChatLive->TntRichEditMsgList;
  // Without a store the live chat keeps its old content. With one, the pending list and today's
  // messages are drawn, and their smiley tokens are turned into pictures.
  if (store) {
    store->ShowPending(FrameChatLive->TntListViewMsgListQueue, live, partnerId);
    store->ShowDay(live, partnerId, false, fullName, userName, vcl::Now());
    smileLive_->TokensToPictures();
  }
  if (c.HideBalloon) c.HideBalloon();
  // The waiting messages are appended after today's messages and before the scroll, so the newest
  // end up in view.
  TakeWaitingMessages();
  FrameChatLive->ScrollToEnd();

  // Marks as read every message from this partner to the own user that has no read time yet. This
  // runs asynchronously, so the page does not wait for it.
  if (const auto& exec = c.ExecSQLAsync)
    exec("UPDATE messages SET read_time=Now() WHERE `from`=" + vcl::IntToStr(partnerId) +
         " and `to`=" + vcl::IntToStr(ConversationOwnId()) + " and read_time is NULL");
  if (c.RefreshStatus) c.RefreshStatus();
  if (c.ChatViewChanged) c.ChatViewChanged();
}

// Moves the partner to the front, dropping any older entry with the same id, and caps the list at
// kRecentPartners. For example, ids [5,3,9] with 3 opened become [3,5,9].
void TFrame32::RememberRecent(const TRecentPartner& partner) {
  auto it = std::find_if(RecentPartners.begin(), RecentPartners.end(),
                         [&](const TRecentPartner& r) { return r.Id == partner.Id; });
  if (it != RecentPartners.end()) RecentPartners.erase(it);
  RecentPartners.insert(RecentPartners.begin(), partner);
  if (RecentPartners.size() > static_cast<size_t>(kRecentPartners)) RecentPartners.resize(kRecentPartners);
}

void TFrame32::TakeWaitingMessages() {
  const TConversationPageContext& c = ConversationPageContext();
  TChatTools* store = ConversationStore();
  // Without a store the messages stay in the inbox: taken, they would be lost.
  if (!c.TakeWaiting || !store) return;
  // The messages are removed from the inbox here. Each one is parsed, and kinds other than normal
  // and read receipt are dropped.
  const std::vector<TUnreadMessage> waiting = c.TakeWaiting(PartnerId);
  bool answered = false;
  for (const TUnreadMessage& m : waiting) {
    int32_t msgId = 0, age = 0;
    WideString text;
    const AnsiString kind = store->ParseMessage(m.RawText, msgId, age, text);
    if (kind == TChatTools::kNormal) {
      // A parsed id of 0 falls back to the inbox's own message id.
      store->AddIncoming(msgId ? msgId : m.MessageId, PartnerId, m.Received, text);
      store->RenderMessage(FrameChatLive->TntRichEditMsgList, PartnerId, m.Received, text, PartnerFullName,
                           PartnerUserName);
      answered = true;
    } else if (kind == TChatTools::kRead) {
      // This refresh does anything only while TimerMsgListQueue is enabled, because the timer
      // handler returns at once otherwise.
      if (store->MarkRead(0, PartnerId, m.Received)) TimerMsgListQueueTimer(nullptr);
    }
  }
  smileLive_->TokensToPictures();
  // A single read receipt answers all the normal messages, and it is sent only if at least one
  // arrived.
  if (answered) store->Enqueue(PartnerId, TChatTools::kRead, WideString());
}

// ---- Tabs ----

void TFrame32::ShowChatTab() {
  const bool live = ChatTab == 1;
  // The strip's tab index is 0-based, so it is ChatTab - 1.
  ZORVTab1->SetTabIndex(ChatTab - 1);
  // The archive tabs take over the write panel's room: the strip grows from 270 to 323 and the
  // panel from 238 to 291.
  ZORVTab1->SetHeight(live ? kChatTabHeight : kArchiveTabHeight);
  ZORVPanelParentChat->SetHeight(live ? kChatPanelHeight : kArchivePanelHeight);
  ZORVPanelA3->SetVisible(live);
  PanelSmile->SetVisible(live);
  PanelSample->SetVisible(live);
  if (live) {
    if (TntRichEditWrite->CanFocus()) TntRichEditWrite->SetFocus();
    FrameChatLive->ScrollToEnd();
  } else if (ChatTab == 2) {
    vcl::TTntRichEdit* archive = FrameChatArchive->TntRichEditMsgListArchive;
    archive->SetSelStart(archive->GetTextLen());
    archive->ScrollToCaret();
  }
  if (Form_Search) Form_Search->Hide();
  // The archive lists are refilled every time their tab is shown, so new days and recordings
  // appear.
  if (ChatTab == 2) {
    FrameChatArchive->ShowDayList();
    FillDayList();
  } else if (ChatTab == 3) {
    FillCallList();
  }
}

// Both texts are scrolled whichever tab is shown, so each is at its end when next viewed.
void TFrame32::ScrollChatsToEnd() {
  for (vcl::TTntRichEdit* text : {FrameChatLive->TntRichEditMsgList, FrameChatArchive->TntRichEditMsgListArchive}) {
    text->SetSelStart(text->GetTextLen());
    text->ScrollToCaret();
  }
}

void TFrame32::ShowDraftTab() { ZORVTab2->SetTabIndex(DraftTab - 1); }

// The old frame is hidden before ChatTab changes, because ChatFrame reads the tab number.
// ShowChatTab then lays out for the new tab, and ChatViewChanged tells the main window.
void TFrame32::SelectChatTab(int tab) {
  if (vcl::TFrame* shown = ChatFrame(ChatTab)) shown->SetVisible(false);
  if (vcl::TFrame* next = ChatFrame(tab)) next->SetVisible(true);
  ChatTab = tab;
  ShowChatTab();
  if (const auto& changed = ConversationPageContext().ChatViewChanged) changed();
}

// Same as SelectChatTab for the right tabs, but without a callback to the main window.
void TFrame32::SelectDraftTab(int tab) {
  if (vcl::TFrame* shown = DraftFrame(DraftTab)) shown->SetVisible(false);
  if (vcl::TFrame* next = DraftFrame(tab)) next->SetVisible(true);
  DraftTab = tab;
  ShowDraftTab();
}

// OpenPartner calls these with a null sender to reset the tabs.
void TFrame32::TntLabelPageCtrl11Click(vcl::TObject*) { SelectChatTab(1); }
void TFrame32::TntLabelPageCtrl12Click(vcl::TObject*) { SelectChatTab(2); }
void TFrame32::TntLabelPageCtrl13Click(vcl::TObject*) { SelectChatTab(3); }
void TFrame32::TntLabelPageCtrl21Click(vcl::TObject*) { SelectDraftTab(1); }
void TFrame32::TntLabelPageCtrl22Click(vcl::TObject*) { SelectDraftTab(2); }

// Unless ChatArchiveKeep is set, the days are reloaded from the store, up to kArchiveRoom, and
// their search marks are cleared. With the flag set, the kept days and marks are reused, and
// resize pads the marks with false. Without a store the list is empty.
void TFrame32::FillDayList() {
  TChatTools* store = ConversationStore();
  if (!ChatArchiveKeep) {
    ChatArchiveDays.clear();
    ChatArchiveTexts.clear();
    if (store) store->ListDays(PartnerId, kArchiveRoom, ChatArchiveDays, ChatArchiveTexts);
    ChatArchiveFound.assign(ChatArchiveDays.size(), false);
  }
  ChatArchiveFound.resize(ChatArchiveDays.size(), false);
  TZORVGrid* grid = FrameChatArchive->ZORVGrid;
  const int days = static_cast<int>(ChatArchiveDays.size());
  // 13 days give 15 rows, 14 days also give 15, and 30 days give 31. Only rows 1 to 14 are blanked
  // below, and the rows past them are then written with days.
  grid->SetRowCount(days < kChatGridRows - 1 ? kChatGridRows : days + 1);
  grid->SetTopRow(1);
  for (int row = 1; row < kChatGridRows; ++row)
    for (int col = 0; col < 2; ++col) grid->SetCells(col, row, WideString());
  for (int i = 0; i < days; ++i) {
    const size_t k = static_cast<size_t>(i);
    const bool found = ChatArchiveFound[k];
    grid->SetCells(0, i + 1, MarkedCell(vcl::AnsiToWide(vcl::DateToStr(ChatArchiveDays[k])), found));
    grid->SetCells(1, i + 1, MarkedCell(ChatArchiveTexts[k], found));
  }
  // The store's error, if any, is shown once the grid is filled.
  FrameChatArchive->ShowStoreError();
}

void SortCallRecordings(std::vector<TCallRecording>& list) {
  // The pairwise exchange sort by the date text (ties keep the order it gives them), on collation
  // keys made once and an index array, so each of the n^2/2 steps is a byte comparison.
  const size_t n = list.size();
  std::vector<std::string> keys(n);
  std::vector<size_t> order(n);
  for (size_t i = 0; i < n; ++i) {
    keys[i] = vcl::WideCompareKey(vcl::AnsiToWide(list[i].DateText));
    order[i] = i;
  }
  for (size_t i = 0; i < n; ++i)
    for (size_t j = i + 1; j < n; ++j)
      if (keys[order[i]] > keys[order[j]]) std::swap(order[i], order[j]);
  std::vector<TCallRecording> sorted;
  sorted.reserve(n);
  // The recordings are moved out of list into sorted order, and then list is replaced as a whole.
  for (size_t k : order) sorted.push_back(std::move(list[k]));
  list = std::move(sorted);
}

// Lists the current partner's recordings in the voice folder. The files are named
// "<date>_<time>_<user>.zoa", and each one's comment is read from voice.ini. An empty folder path
// leaves the grid blank.
void TFrame32::FillCallList() {
  CallRecordings.clear();
  const auto& folderOf = ConversationPageContext().VoiceFolder;
  const WideString folder = folderOf ? folderOf() : WideString();
  if (!folder.empty()) {
    // Read once: the file is not re-read for every recording.
    TIniFileZORV comments(folder + u"voice.ini", true);
    std::error_code ec;
    // The error-code form of the directory iterator means an unreadable folder yields no entries
    // instead of throwing.
    for (const auto& entry : std::filesystem::directory_iterator(vcl::WideToUtf8(folder), ec)) {
      // At most kArchiveRoom recordings are kept, counting only the matches.
      if (CallRecordings.size() >= static_cast<size_t>(kArchiveRoom)) break;
      const std::string name = entry.path().filename().string();
      // The name must be longer than ".zoa" and end in it exactly; a name ending in ".ZOA" is
      // skipped.
      if (name.size() <= 4 || name.compare(name.size() - 4, 4, ".zoa") != 0) continue;
      const std::string stem = name.substr(0, name.size() - 4);
      const size_t first = stem.find('_');
      // The user part is everything after the second underscore, so "d_t_a_b.zoa" gives date "d",
      // time "t" and user "a_b". A name with fewer than two underscores is skipped.
      const size_t second = first == std::string::npos ? first : stem.find('_', first + 1);
      if (second == std::string::npos) continue;
      // The core names the file with the user name in UTF-8.
      const AnsiString user = vcl::Utf8ToAnsi(stem.substr(second + 1));
      // The comparison ignores case, so recordings whose user name differs only in case are still
      // listed.
      if (vcl::WideCompareText(vcl::Utf8ToWide(stem.substr(second + 1)), vcl::AnsiToWide(PartnerUserName)) != 0)
        continue;
      AnsiString date = stem.substr(0, first), time = stem.substr(first + 1, second - first - 1);
      TCallRecording r;
      r.Path = folder + vcl::Utf8ToWide(name);
      r.UserName = user;
      // The section in voice.ini is the full file name, extension included, and the key is
      // "comment"; a missing entry gives an empty comment.
      r.Comment = comments.ReadWideString(name, "comment", WideString());
      r.DateText = TTools::FormatFileDate(date) + " " + TTools::FormatFileTime(time);
      CallRecordings.push_back(std::move(r));
    }
    SortCallRecordings(CallRecordings);
  }
  TZORVGrid* grid = FrameCallArchive->ZORVGrid;
  const int count = static_cast<int>(CallRecordings.size());
  // The same row rule as the day list, with 13 rows minimum.
  grid->SetRowCount(count < kCallGridRows - 1 ? kCallGridRows : count + 1);
  grid->SetTopRow(1);
  for (int row = 1; row < kCallGridRows; ++row)
    for (int col = 0; col < 2; ++col) grid->SetCells(col, row, WideString());
  for (int i = 0; i < count; ++i) {
    const TCallRecording& r = CallRecordings[static_cast<size_t>(i)];
    grid->SetCells(0, i + 1, vcl::AnsiToWide(r.DateText));
    grid->SetCells(1, i + 1, r.Comment);
  }
}

// ---- Calls ----

void TFrame32::ZORVColorButtonCallClick(vcl::TObject*) {
  TVoiceComm* voice = ConversationVoice();
  // The mode changes to calling only when Call reports success.
  if (voice && voice->Call(PartnerId, PartnerUserName, PartnerFullName)) voice->SetMode(TVoiceComm::MODE_CALLING);
}

void TFrame32::ZORVColorButtonHangUpClick(vcl::TObject*) {
  TVoiceComm* voice = ConversationVoice();
  if (!voice) return;
  // A ring on offer is refused as its window's No does: hanging up would end the session that
  // brought it, and the caller would hear that we are offline.
  if (Form_IncomingCall && Form_IncomingCall->Ringing()) {
    Form_IncomingCall->ZORVColorButtonNoClick(Form_IncomingCall->ZORVColorButtonNo);
    return;
  }
  // Wall time in seconds, compared with CallStart. For example, a start of 100 and now 106 is 6 >
  // 5, so a notice is queued; at 105 none is.
  const int64_t now = vcl::GetClock().WallMs() / 1000;
  // The notice goes out only for an unanswered outgoing call, that is, one still in calling mode.
  if (voice->Mode == TVoiceComm::MODE_CALLING && now - voice->CallStart > kMissedCallSeconds)
    if (TChatTools* store = ConversationStore())
      store->Enqueue(PartnerId, TChatTools::kNormal, vcl::AnsiToWide(TChatTools::kCallNotice));
  // The page first hangs up, then returns the binding to chat mode, and only then reports the end
  // to the main window.
  voice->HangUp();
  voice->SetMode(TVoiceComm::MODE_CHAT);
  if (const auto& ended = ConversationPageContext().CallEnded) ended();
}

void TFrame32::ShowMode(int32_t mode) {
  // Per mode from select to speaking: call button, hang-up button, ring-back, the window's partner
  // and conversation tabs; -1 leaves them.
  static constexpr int kControls[][5] = {{0, 0, 0, 1, 0}, {1, 0, 0, 1, 1},      {0, 1, 1, 0, 1},
                                         {0, 1, 0, 0, 1}, {-1, -1, -1, -1, -1}, {0, 1, 0, 0, 1}};
  // The table's row is mode - MODE_SELECT, and modes outside that range are ignored.
  if (mode < TVoiceComm::MODE_SELECT || mode > TVoiceComm::MODE_SPEAKING) return;
  const int* on = kControls[mode - TVoiceComm::MODE_SELECT];
  // A row of -1 leaves every control as it is.
  if (on[0] < 0) return;
  ZORVColorButtonCall->SetEnabled(on[0] == 1);
  ZORVColorButtonHangUp->SetEnabled(on[1] == 1);
  // The ring-back timer runs only in the row that marks it, and its ticks play the tone.
  TimerCall.SetEnabled(on[2] == 1);
  if (const auto& tabs = ConversationPageContext().EnableModeTabs) tabs(on[3] == 1, on[4] == 1);
}

void TFrame32::TimerCallTimer(vcl::TObject*) {
  // The player returns only when the sound has played: the tick must not wait for it. A tick that
  // finds the last tone still sounding lets it be.
  const auto play = ConversationPageContext().PlayCallSound;
  if (!play || callSoundPlaying_) return;
  // The previous thread has already cleared the flag, so it is at or past its end and the join
  // does not hold up the tick.
  if (callSound_.joinable()) callSound_.join();
  callSoundPlaying_ = true;
  // play is a copy of the callback, so the thread does not depend on the context keeping it.
  callSound_ = std::thread([this, play] {
    play();
    callSoundPlaying_ = false;
  });
}

void TFrame32::TimerMsgListQueueTimer(vcl::TObject*) {
  // Calls made while the timer is off, such as the one from TakeWaitingMessages, do nothing. The
  // timer is off during the rebuild and on again after it.
  if (!TimerMsgListQueue.Enabled()) return;
  TimerMsgListQueue.SetEnabled(false);
  if (TChatTools* store = ConversationStore())
    store->ShowPending(FrameChatLive->TntListViewMsgListQueue, FrameChatLive->TntRichEditMsgList, PartnerId);
  TimerMsgListQueue.SetEnabled(true);
}

// ---- The partner panel's actions ----

void TFrame32::ImagePartnerDblClick(vcl::TObject*) {
  if (const auto& show = PartnerPageContext().ShowProfile) show(PartnerId);
}

// The calendar entry is enabled only for a partner whose kind is known (not -1).
void TFrame32::ZORVPanelPartner1ContextPopup(vcl::TObject*) { PopUpHatarido->SetEnabled(PartnerKind != -1); }

void TFrame32::PopUpHataridoClick(vcl::TObject*) {
  const TPartnerPageContext& c = PartnerPageContext();
  // The partner goes to the calendar first. SetCalendarForSelf is false only around the page
  // switch and is set back to true afterwards.
  if (c.SetCalendarPartner) c.SetCalendarPartner(PartnerId, PartnerFullName, PartnerUserName, PartnerComment, PartnerKind);
  if (c.SetCalendarForSelf) c.SetCalendarForSelf(false);
  if (TMainWindowServices* w = MainWindowServices()) w->SelectCommPage(kConversationCalendarTab);
  if (c.SetCalendarForSelf) c.SetCalendarForSelf(true);
}

void TFrame32::FileTransfer32Click(vcl::TObject*) {
  // No file is sent to oneself.
  if (PartnerId == ConversationOwnId()) return;
  const auto& dialog = PartnerPageContext().OpenDialog;
  vcl::TTntOpenDialog* open = dialog ? dialog() : nullptr;
  if (!open) return;
  open->SetFilter(u"All files (*.*)|*.*");
  // The partner's details are saved before the dialog runs, so the file goes to the partner chosen
  // rather than to whoever is shown afterwards.
  const int32_t partner = PartnerId;
  const AnsiString userName = PartnerUserName;
  const WideString fullName = PartnerFullName;
  if (!open->Execute()) return;
  // The dialog's loop may have opened another partner: the file goes to the one chosen, or nowhere.
  if (PartnerId != partner) return;
  if (TVoiceComm* voice = ConversationVoice()) voice->TransferFile(partner, userName, open->FileName(), fullName);
}

int32_t TFrame32::ServiceKindOf(int32_t partner) {
  return PartnerQueryNumber("SELECT commtype FROM users WHERE id=" + vcl::IntToStr(partner));
}

// Type 1 adds to the partner table and type 2 to the blocked table; the partner is then removed
// from the other one. A missing table getter gives an empty TPartnerTable, and every step using it
// is skipped.
void TFrame32::AddToTable(int type) {
  const TPartnerPageContext& c = PartnerPageContext();
  const TPartnerTable target = type == 1 ? (c.Partners ? c.Partners() : TPartnerTable{})
                                         : (c.Blocked ? c.Blocked() : TPartnerTable{});
  const TPartnerTable other = type == 1 ? (c.Blocked ? c.Blocked() : TPartnerTable{})
                                        : (c.Partners ? c.Partners() : TPartnerTable{});
  // A full table takes no one: refused before the service hears of it, as the partner list's move.
  if (target.Rows && target.Count && *target.Count >= static_cast<int>(target.Rows->size())) {
    if (c.Error) c.Error("ERR#PARTNER_NEW");
    return;
  }
  // The partner as chosen: the statement's wait runs the window's messages, which may open another.
  TPartner chosen;
  chosen.Id = PartnerId;
  chosen.Comment = PartnerComment;
  chosen.UserName = PartnerUserName;
  // An empty full name falls back to the user name.
  chosen.Name = PartnerFullName.empty() ? vcl::AnsiToWide(PartnerUserName) : PartnerFullName;
  chosen.CommType = PartnerKind;
  if (type == 1) {
    // The open conversation's presence, which the partner poll keeps up to date.
    chosen.Reachable = c.CurrentPartnerReachable && c.CurrentPartnerReachable();
    chosen.PingAge = c.CurrentPartnerPingAge ? c.CurrentPartnerPingAge() : -1;
    // LastSeen is taken from the front of the recent list when that entry is this partner, and is
    // 0 otherwise.
    chosen.LastSeen = !RecentPartners.empty() && RecentPartners[0].Id == chosen.Id ? RecentPartners[0].LastTime : 0;
  } else {
    chosen.PingAge = -1;
  }
  chosen.Listed = true;
  // Only the link's type changes: the learner's comment and the other columns of the row stay.
  const AnsiString statement = "INSERT INTO users_conn (id_user,id_user_conn,type_conn) VALUES (" +
                               vcl::IntToStr(ConversationOwnId()) + "," + vcl::IntToStr(chosen.Id) + "," +
                               vcl::IntToStr(type) + ") ON DUPLICATE KEY UPDATE type_conn=VALUES(type_conn)";
  // A missing statement runner counts as failure: the error is shown and the tables stay as they
  // were.
  if (!c.ExecSQL || !c.ExecSQL(statement)) {
    if (c.Error) c.Error("ERR#PARTNER_NEW");
    return;
  }
  // A partner opened from the unread list or a chat is of unknown kind (-1): the table, the recent
  // list and the calendar need the service's.
  if (chosen.CommType == -1) {
    // The kind read from the service also updates the recent list. If the service gives -1, the
    // partner keeps the unknown kind.
    const int32_t kind = ServiceKindOf(chosen.Id);
    if (kind != -1) {
      chosen.CommType = kind;
      for (TRecentPartner& r : RecentPartners)
        if (r.Id == chosen.Id) r.Kind = kind;
      // The read turned the loop: the page takes it only while it still shows him.
      if (PartnerId == chosen.Id) PartnerKind = kind;
    }
  }
  // Compacts the other table in place. For example, ids [3,7,5] with 7 removed become [3,5], the
  // freed row is reset and the count drops to 2.
  if (other.Rows && other.Count) {
    std::vector<TPartner>& rows = *other.Rows;
    int kept = 0;
    for (int i = 0; i < *other.Count; ++i)
      if (rows[static_cast<size_t>(i)].Id != chosen.Id) rows[static_cast<size_t>(kept++)] = rows[static_cast<size_t>(i)];
    for (int i = kept; i < *other.Count; ++i) rows[static_cast<size_t>(i)] = TPartner{};
    *other.Count = kept;
  }
  if (target.Rows && target.Count) {
    std::vector<TPartner>& rows = *target.Rows;
    const int used = *target.Count;
    const bool present = std::any_of(rows.begin(), rows.begin() + used, [&](const TPartner& p) { return p.Id == chosen.Id; });
    // Presence and room are checked again here, because the statement's wait may have changed the
    // table. A partner already present is not added twice.
    if (!present && used < static_cast<int>(rows.size())) {
      rows[static_cast<size_t>(used)] = chosen;
      ++*target.Count;
    }
  }
  // Frame31 is refreshed only once it has been laid out. Both counts are updated, but only the
  // list its ListKind shows is redrawn.
  if (Frame31 && Frame31->Prepared) {
    Frame31->CountPartners();
    Frame31->CountBlocked();
    if (Frame31->ListKind == 1)
      Frame31->DrawPartners();
    else
      Frame31->DrawBlocked();
  }
}
