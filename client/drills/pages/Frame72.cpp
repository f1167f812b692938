/*
 * Builds the conversation history list inside a client-aligned panel, with pictures and a context
 * menu of deletion and contact actions. Each contact action takes the first selected row's record
 * and finds its user in the main window's partner table, or builds an entry from the row's own
 * names. It then opens that user on the conversation page through OpenOnConversationPage, which
 * refuses during a call with another user. The call, call archive and chat archive actions go on
 * to drive Frame32 once the page is open. The links to the main window, the voice channel and the
 * dialog all come through the history pages' context, and any of them may be absent.
 */
#include "client/drills/pages/Frame72.h"

#include <cmath>

#include "client/controls/MainWindowServices.h"
#include "client/conversation/CallAcceptance.h"
#include "client/conversation/VoiceComm.h"
#include "client/conversation/pages/Frame32.h"
#include "client/conversation/pages/FrameChat.h"
#include "client/drills/pages/HistoryList.h"
#include "client/drills/pages/HistoryPagesContext.h"
#include "client/foundation/Translate.h"
#include "platform/vcl/Dialogs.h"
#include "platform/win/Shell.h"

TFrame72* Frame72 = nullptr;

namespace {

// Null when the window gave no voice channel getter.
TVoiceComm* VoiceComm() {
  const auto& get = HistoryPagesContext().VoiceComm;
  return get ? get() : nullptr;
}

// Only received and sent file rows carry a file path in Text, so only these can be opened.
bool IsFileRecord(const TConversationRecord& r) {
  return r.Type == THistoryTools::FileReceived || r.Type == THistoryTools::FileSent;
}

// The conversation page's header tab.
constexpr int kConversationTab = 2;

}  // namespace

TFrame72::TFrame72(vcl::TComponent* AOwner) : vcl::TFrame(AOwner) {
  SetBounds(0, 0, 617, 340);
  ZORVPanel1 = vcl::New<TZORVPanel>(this);
  ZORVPanel1->SetName("ZORVPanel1");
  ZORVPanel1->SetParent(this);
  ZORVPanel1->SetAlign(vcl::alClient);
  ZORVPanel1->SetBevelOuter(vcl::bvNone);
  ZORVPanel1->SetCaption(u"");
  ImageList1 = vcl::New<vcl::TImageList>(this);
  ImageList1->SetName("ImageList1");
  historylist::LoadPictures(ImageList1, "HistoryConversation");
  TntPopupMenu1 = vcl::New<vcl::TTntPopupMenu>(this);
  TntPopupMenu1->SetName("TntPopupMenu1");
  // The popup handler sets the file-open item's state just before the menu shows.
  TntPopupMenu1->OnPopup = [this](vcl::TObject* s) { TntPopupMenu1Popup(s); };
  using historylist::AddItem;
  DeleteSelected = AddItem(this, TntPopupMenu1, "DeleteSelected", "Kiválasztott előzmények törlése",
                           [this](vcl::TObject* s) { DeleteSelectedClick(s); });
  DeleteAll = AddItem(this, TntPopupMenu1, "DeleteAll", "Valamennyi előzmény törlése",
                      [this](vcl::TObject* s) { DeleteAllClick(s); });
  N1 = AddItem(this, TntPopupMenu1, "N1", "-", nullptr);
  Call = AddItem(this, TntPopupMenu1, "Call", "Hívás", [this](vcl::TObject* s) { CallClick(s); });
  Chat = AddItem(this, TntPopupMenu1, "Chat", "Chat", [this](vcl::TObject* s) { ChatClick(s); });
  FileSend = AddItem(this, TntPopupMenu1, "FileSend", "Fileküldés", [this](vcl::TObject* s) { FileSendClick(s); });
  N2 = AddItem(this, TntPopupMenu1, "N2", "-", nullptr);
  CallArchive =
      AddItem(this, TntPopupMenu1, "CallArchive", "Hívás archívum", [this](vcl::TObject* s) { CallArchiveClick(s); });
  ChatArchive =
      AddItem(this, TntPopupMenu1, "ChatArchive", "Chat archívum", [this](vcl::TObject* s) { ChatArchiveClick(s); });
  N3 = AddItem(this, TntPopupMenu1, "N3", "-", nullptr);
  FileOpen = AddItem(this, TntPopupMenu1, "FileOpen", "File megnyitás", [this](vcl::TObject* s) { FileOpenClick(s); });
  // Four visible columns and six with width 0; the double-click handler reads the widths of
  // columns 0 to 2.
  TntListView = historylist::MakeList(this, ZORVPanel1, ImageList1, TntPopupMenu1,
                                      {{"Image", 22}, {"DT", 150}, {"PARTNER", 220}, {"COMMENT", 204}, {"USERID", 0},
                                       {"ZORVNAME", 0}, {"REALNAME", 0}, {"DTINT", 0}, {"NUMBER", 0}, {"DTFLOAT", 0}});
  TntListView->OnMouseDown = [this](vcl::TObject* s, vcl::TMouseButton b, vcl::TShiftState sh, int x, int y) {
    TntListViewMouseDown(s, b, sh, x, y);
  };
  TntListView->OnMouseMove = [this](vcl::TObject* s, vcl::TShiftState sh, int x, int y) {
    TntListViewMouseMove(s, sh, x, y);
  };
  TntListView->OnKeyDown = [this](vcl::TObject* s, uint16_t& k, vcl::TShiftState sh) { TntListViewKeyDown(s, k, sh); };
  TntListView->OnDblClick = [this](vcl::TObject* s) { TntListViewDblClick(s); };
  if (Translator) Translator->TranslateFrame(this);
}

void TFrame72::LoadList() { historylist::Load(TntListView, ConversationStore(), Rows); }

// Item Data points at the record in Rows, so the pointer holds only until the list is next
// reloaded.
const TConversationRecord* TFrame72::SelectedRecord() const {
  return historylist::RecordOf<TConversationRecord>(TntListView->Selected());
}

void TFrame72::TntPopupMenu1Popup(vcl::TObject*) {
  // With no selection the item keeps its last enabled state.
  if (const TConversationRecord* r = SelectedRecord()) FileOpen->SetEnabled(IsFileRecord(*r));
}

void TFrame72::DeleteSelectedClick(vcl::TObject*) { historylist::DeleteSelected(TntListView, ConversationStore(), Rows); }

void TFrame72::DeleteAllClick(vcl::TObject*) {
  if (historylist::DeleteAll(ConversationStore())) LoadList();
}

// Linear search over the partner table; without a count getter the table counts as empty and -1 is
// returned.
int32_t TFrame72::FindPartnerIndex(int32_t userId) {
  const THistoryPagesContext& c = HistoryPagesContext();
  const int32_t count = c.PartnerCount ? c.PartnerCount() : 0;
  for (int32_t i = 0; i < count; ++i)
    if (c.Partner(i).Id == userId) return i;
  return -1;
}

namespace {

// Leaves the history page for the conversation page with that user; false during a call with
// another user.
bool OpenOnConversationPage(const THistoryPartner& user) {
  // Without a voice channel the mode counts as MODE_SELECT.
  TVoiceComm* voice = VoiceComm();
  const int32_t mode = voice ? voice->Mode.load() : TVoiceComm::MODE_SELECT;
  // Outside the modes ModeTakesCalls accepts, only the user already open in Frame32 may be opened
  // again.
  const bool idle = ModeTakesCalls(mode);
  if (!idle && !(Frame32 && Frame32->PartnerId == user.Id)) return false;
  TMainWindowServices* w = MainWindowServices();
  // The history page is left before the mode changes and the conversation tab is selected.
  if (w) w->LeaveCurrentFrame();
  // Only the select mode is moved to chat; other accepted modes stay as they are.
  if (voice && mode == TVoiceComm::MODE_SELECT) voice->SetMode(TVoiceComm::MODE_CHAT);
  // A missing service or Frame32 is skipped, and the function still returns true.
  if (w) w->SelectCommPage(kConversationTab);
  if (Frame32)
    Frame32->OpenPartner(user.Id, user.FullName, user.UserName, user.Comment, user.Kind, user.Online, user.LastTime,
                         user.PingAge);
  return true;
}

}  // namespace

bool TFrame72::OpenPartnerEntry(int32_t index) {
  const THistoryPagesContext& c = HistoryPagesContext();
  // Rejects a missing entry getter and any index outside 0 to count minus one, without touching
  // any page.
  if (!c.Partner || index < 0 || index >= (c.PartnerCount ? c.PartnerCount() : 0)) return false;
  return OpenOnConversationPage(c.Partner(index));
}

bool TFrame72::OpenOtherUser(int32_t userId, const WideString& fullName, const AnsiString& userName) {
  THistoryPartner user;
  user.Id = userId;
  user.FullName = fullName;
  user.UserName = userName;
  // Kind -1 is set for users built from a row rather than taken from the partner table; the other
  // fields keep their defaults, e.g. Online false.
  user.Kind = -1;
  return OpenOnConversationPage(user);
}

bool TFrame72::OpenRowUser(const TConversationRecord& record) {
  const int32_t index = FindPartnerIndex(record.Partner);
  // A partner table entry is preferred, with its comment, kind, online state and times; otherwise
  // only the row's id and names are used.
  return index >= 0 ? OpenPartnerEntry(index) : OpenOtherUser(record.Partner, record.FullName, record.UserName);
}

void TFrame72::ChatClick(vcl::TObject*) {
  if (const TConversationRecord* r = SelectedRecord()) OpenRowUser(*r);
}

void TFrame72::CallClick(vcl::TObject*) {
  const TConversationRecord* r = SelectedRecord();
  // The call button is pressed only after the user was opened; a refusal leaves everything as it
  // was.
  if (r && OpenRowUser(*r) && Frame32) Frame32->ZORVColorButtonCallClick(nullptr);
}

void TFrame72::CallArchiveClick(vcl::TObject*) {
  const TConversationRecord* r = SelectedRecord();
  // Once the user is open, the conversation page's call archive tab is clicked.
  if (r && OpenRowUser(*r) && Frame32) Frame32->TntLabelPageCtrl13Click(nullptr);
}

void TFrame72::ChatArchiveClick(vcl::TObject*) {
  const TConversationRecord* r = SelectedRecord();
  if (!r) return;
  // The record's date without its time of day, e.g. 45000.75 gives 45000, taken before the page
  // switch.
  const TDateTime day = std::trunc(r->Time);
  if (!OpenRowUser(*r) || !Frame32) return;
  // Opens the chat archive tab, then looks for the record's day in Frame32's ChatArchiveDays.
  Frame32->TntLabelPageCtrl12Click(nullptr);
  const std::vector<TDateTime>& days = Frame32->ChatArchiveDays;
  for (size_t i = 0; i < days.size(); ++i) {
    if (days[i] != day) continue;
    if (TFrame_Chat2* archive = Frame32->FrameChatArchive) {
      // The grid row is the day's index plus one, e.g. the first day goes to row 1; the double
      // click then opens that day.
      archive->SetGridRow(static_cast<int>(i) + 1);
      archive->ZORVGridDblClick(nullptr);
    }
    // Only the first matching day is used; with no match the archive tab is left as it is.
    return;
  }
}

void TFrame72::FileSendClick(vcl::TObject*) {
  const TConversationRecord* r = SelectedRecord();
  const auto& dialog = HistoryPagesContext().OpenDialog;
  vcl::TTntOpenDialog* open = dialog ? dialog() : nullptr;
  // Nothing happens without a selection or a dialog.
  if (!r || !open) return;
  open->SetFilter(u"All files (*.*)|*.*");
  // The record as chosen: the dialog's loop may refresh the list under it.
  const int32_t partner = r->Partner;
  const AnsiString userName = r->UserName;
  const WideString fullName = r->FullName;
  // A cancelled dialog sends nothing.
  if (!open->Execute()) return;
  // The file goes to the row's partner under the names copied before the dialog ran; without a
  // voice channel it is not sent.
  if (TVoiceComm* voice = VoiceComm()) voice->TransferFile(partner, userName, open->FileName(), fullName);
}

void TFrame72::FileOpenClick(vcl::TObject*) {
  const TConversationRecord* r = SelectedRecord();
  if (!r || !IsFileRecord(*r)) return;
  // ShellExecuteW results above 32 mean the file was opened.
  if (ShellExecuteW(nullptr, u"open", r->Text.c_str(), nullptr, nullptr, SW_SHOWNORMAL) > 32) return;
  // When the file cannot be opened, its folder is opened in the explorer instead.
  const WideString folder = TTools::ExtractFilePath(r->Text);
  ShellExecuteW(nullptr, u"explore", folder.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

void TFrame72::TntListViewMouseDown(vcl::TObject*, vcl::TMouseButton Button, vcl::TShiftState, int X, int Y) {
  historylist::RightPress(TntListView, Button, X, Y);
}

void TFrame72::TntListViewMouseMove(vcl::TObject*, vcl::TShiftState, int X, int Y) {
  // The last mouse position over the list, read by the double-click handler.
  MouseX = X;
  MouseY = Y;
}

void TFrame72::TntListViewKeyDown(vcl::TObject*, uint16_t& Key, vcl::TShiftState) {
  // Delete acts as the menu item does, including its confirmation question.
  if (Key == VK_DELETE) DeleteSelectedClick(DeleteSelected);
}

void TFrame72::TntListViewDblClick(vcl::TObject*) {
  // The comment column starts after columns 0 to 2, e.g. 22 + 150 + 220 = 392 at the widths set in
  // the constructor.
  const int commentLeft = TntListView->Column(0)->Width() + TntListView->Column(1)->Width() +
                          TntListView->Column(2)->Width();
  // Left of that point a double click opens a chat; from it on it opens the row's file, which
  // returns at once for rows that are not file rows.
  if (MouseX < commentLeft)
    ChatClick(Chat);
  else
    FileOpenClick(FileOpen);
}
