/*
 * Builds and drives two chat sub-frames: the live chat, with a list of queued outgoing messages
 * above a read-only message view, and the chat archive, with a grid of chat days, a read-only day
 * view and a text search. Both reach the message store through ConversationPageContext().ChatStore
 * and read the partner and the archive lists (days, comments, found flags, the keep flag) from
 * Frame32. In the archive a grid row number goes into GridRow, a double click loads that day
 * through the store, and the loaded text is saved as Snapshot so that each highlighting pass can
 * start again from unmarked text. The delete question and the comment dialog run their own message
 * loops, so their handlers check the partner and the day again once those return.
 */
#include "client/conversation/pages/FrameChat.h"

#include <algorithm>
#include <cmath>

#include "client/controls/ZORVGrid.h"
#include "client/controls/ZORVPanel.h"
#include "client/conversation/ChatTools.h"
#include "client/conversation/RichSmileTools.h"
#include "client/conversation/pages/ChatPageParts.h"
#include "client/conversation/pages/ChatWindows.h"
#include "client/conversation/pages/ConversationPageContext.h"
#include "client/conversation/pages/Frame32.h"
#include "client/conversation/pages/PartnerPageContext.h"
#include "client/lessons/words/SpellChecker.h"

TFrame_Chat1* Frame_Chat1 = nullptr;
TFrame_Chat2* Frame_Chat2 = nullptr;

// A function-local static: one context shared by every caller, built on first use. Its callbacks
// may be empty, so each user in this file checks one before calling it.
TConversationPageContext& ConversationPageContext() {
  static TConversationPageContext context;
  return context;
}

namespace {

constexpr vcl::TColor kChatArchiveColor = 9949693;
constexpr vcl::TColor kChatQueueColor = 16557025;
constexpr vcl::TColor kChatFoundColor = 8388736;  // clPurple
// The search window's place relative to the main window.
constexpr int kSearchWindowTop = 210, kSearchWindowLeft = 380;

// Null both when no store getter is set and when the getter returns null. Every caller checks the
// result.
TChatTools* ChatFrameStore() {
  const auto& get = ConversationPageContext().ChatStore;
  return get ? get() : nullptr;
}

// Shared setup for both message views: read-only, chat background, vertical scroll bar only.
vcl::TTntRichEdit* ChatTextEdit(vcl::TComponent* owner, vcl::TWinControl* parent, const char* name, int left, int top,
                                int width, int height) {
  auto* e = pagelayout::Make<vcl::TTntRichEdit>(owner, parent, name, left, top, width, height);
  e->SetReadOnly(true);
  e->SetColor(kChatBackground);
  chatparts::SetFont(e->Font(), -11, kPageTextColor);
  e->SetScrollBars(vcl::ssVertical);
  return e;
}

// The translation aid: the base form of the selected word, or of the word at the caret, goes into
// the conversation page's word lookup.
void LookUpChatWord(vcl::TTntRichEdit* edit) {
  const TConversationPageContext& c = ConversationPageContext();
  // Nothing happens unless the aid callback exists and reports the aid as on.
  if (!c.TranslationAid || !c.TranslationAid()) return;
  const TChatTools* store = ChatFrameStore();
  // No lookup while the store's Rendering flag is set.
  if (store && store->Rendering) return;
  TSpellChecker* spell = c.SpellChecker ? c.SpellChecker() : nullptr;
  if (!spell || !Frame32 || !Frame32->TNTEditSearch) return;
  WideString word = spell->GetWordAtCaret(edit);
  TTools::TrimSpaces(word);
  // A caret on white space trims to an empty word, and then the search edit is left as it is.
  if (word.empty()) return;
  Frame32->TNTEditSearch->SetText(spell->GetBaseForm(word));
}

// Sets the screen-wide cursor. Callers pair crHourGlass with crDefault around store work.
void SetChatCursor(vcl::TCursor cursor) { vcl::Screen->SetCursor(cursor); }

}  // namespace

// ---------------------------------------------------------------- live chat

TFrame_Chat1::TFrame_Chat1(vcl::TComponent* AOwner) : vcl::TFrame(AOwner) {
  SetName("Frame_Chat1");
  SetBounds(0, 0, 366, 238);
  SetColor(kChatBackground);
  chatparts::SetFont(Font(), -11, kPageTextColor);
  SetVisible(false);

  TntPopupMenuDeleteMsg = vcl::New<vcl::TTntPopupMenu>(this);
  TntPopupMenuDeleteMsg->SetName("TntPopupMenuDeleteMsg");
  PopUpMsgDelete = chatparts::MenuItem(this, TntPopupMenuDeleteMsg, "PopUpMsgDelete", u"Üzenet törlése",
                                [this](vcl::TObject* s) { PopUpMsgDeleteClick(s); });
  TntPopupMenuEdit = vcl::New<vcl::TTntPopupMenu>(this);
  TntPopupMenuEdit->SetName("TntPopupMenuEdit");
  RichCopy = chatparts::MenuItem(this, TntPopupMenuEdit, "RichCopy", u"Másolás", [this](vcl::TObject* s) { RichCopyClick(s); });
  Azsszeskijellse1 = chatparts::MenuItem(this, TntPopupMenuEdit, "Azsszeskijellse1", u"Az összes kijelölése",
                                  [this](vcl::TObject* s) { Azsszeskijellse1Click(s); });

  TntListViewMsgListQueue = pagelayout::Make<vcl::TTntListView>(this, this, "TntListViewMsgListQueue", 2, 2, 362, 44);
  TntListViewMsgListQueue->SetColor(kChatQueueColor);
  TntListViewMsgListQueue->SetViewStyle(vcl::vsReport);
  TntListViewMsgListQueue->SetShowColumnHeaders(false);
  TntListViewMsgListQueue->SetRowSelect(true);
  TntListViewMsgListQueue->SetReadOnly(true);
  // The Id and FlgDel columns have zero width, so they stay hidden but still hold sub-items 0 and
  // 1. PopUpMsgDeleteClick reads the message id from sub-item 0.
  for (auto [caption, width] : {std::pair{u"Message", 343}, std::pair{u"Id", 0}, std::pair{u"FlgDel", 0}}) {
    vcl::TListColumn* column = TntListViewMsgListQueue->AddColumn();
    column->SetCaption(caption);
    column->SetWidth(width);
  }
  TntListViewMsgListQueue->SetPopupMenu(TntPopupMenuDeleteMsg);

  TntRichEditMsgList = ChatTextEdit(this, this, "TntRichEditMsgList", 2, 48, 362, 188);
  TntRichEditMsgList->SetHideSelection(false);
  TntRichEditMsgList->SetPopupMenu(TntPopupMenuEdit);
  TntRichEditMsgList->OnSelectionChange = [this](vcl::TObject* s) { TntRichEditMsgListSelectionChange(s); };
  if (Translator) Translator->TranslateFrame(this);
}

// The global is cleared only when it points at this instance, so destroying any other instance
// leaves it alone.
TFrame_Chat1::~TFrame_Chat1() {
  if (Frame_Chat1 == this) Frame_Chat1 = nullptr;
}

// Lookups run only while the message view has focus, so caret moves made by ScrollToEnd while
// another control is focused send no word to the lookup.
void TFrame_Chat1::TntRichEditMsgListSelectionChange(vcl::TObject*) {
  if (TntRichEditMsgList->Focused()) LookUpChatWord(TntRichEditMsgList);
}

void TFrame_Chat1::PopUpMsgDeleteClick(vcl::TObject*) {
  vcl::TListItem* item = TntListViewMsgListQueue->Selected();
  TChatTools* store = ChatFrameStore();
  if (!item || !store || !Frame32) return;
  const vcl::TWideStrings* sub = item->SubItems();
  // A missing sub-item gives 0, and so does non-numeric text, through the StrToIntDef default.
  const int32_t id = sub->Count() > 0 ? static_cast<int32_t>(vcl::StrToIntDef(vcl::WideToAnsi(sub->Get(0)), 0)) : 0;
  // Id 0 would mean every message to the partner: a row without a readable id withdraws nothing.
  if (id <= 0) return;
  store->MarkDelivered(id);
  // The queue timer handler runs at once only when MarkRead reports true, which refreshes the
  // queue list without waiting for the next tick.
  if (store->MarkRead(id, Frame32->PartnerId, 2)) Frame32->TimerMsgListQueueTimer(nullptr);
}

void TFrame_Chat1::RichCopyClick(vcl::TObject*) { TntRichEditMsgList->CopyToClipboard(); }

void TFrame_Chat1::Azsszeskijellse1Click(vcl::TObject*) { TntRichEditMsgList->SelectAll(); }

// Puts the caret after the last character and scrolls to it, so the newest message is in view.
void TFrame_Chat1::ScrollToEnd() {
  TntRichEditMsgList->SetSelStart(TntRichEditMsgList->GetTextLen());
  TntRichEditMsgList->ScrollToCaret();
}

// ---------------------------------------------------------------- chat archive

TFrame_Chat2::TFrame_Chat2(vcl::TComponent* AOwner) : vcl::TFrame(AOwner) {
  SetName("Frame_Chat2");
  SetBounds(0, 0, 366, 291);
  SetColor(kChatArchiveColor);
  chatparts::SetFont(Font(), -11, kPageTextColor);
  SetVisible(false);

  TntPopupMenu = vcl::New<vcl::TTntPopupMenu>(this);
  TntPopupMenu->SetName("TntPopupMenu");
  MenuShow = chatparts::MenuItem(this, TntPopupMenu, "MenuShow", u"Megnyitás", [this](vcl::TObject* s) { MenuShowClick(s); });
  chatparts::MenuItem(this, TntPopupMenu, nullptr, u"-");
  MenuDelete = chatparts::MenuItem(this, TntPopupMenu, "MenuDelete", u"Törlés", [this](vcl::TObject* s) { MenuDeleteClick(s); });
  MenuComment =
      chatparts::MenuItem(this, TntPopupMenu, "MenuComment", u"Megjegyzés", [this](vcl::TObject* s) { MenuCommentClick(s); });
  TntPopupMenuEdit = vcl::New<vcl::TTntPopupMenu>(this);
  TntPopupMenuEdit->SetName("TntPopupMenuEdit");
  RichCopy = chatparts::MenuItem(this, TntPopupMenuEdit, "RichCopy", u"Másolás", [this](vcl::TObject* s) { RichCopyClick(s); });
  Azsszeskijellse1 = chatparts::MenuItem(this, TntPopupMenuEdit, "Azsszeskijellse1", u"Az összes kijelölése",
                                  [this](vcl::TObject* s) { Azsszeskijellse1Click(s); });
  chatparts::MenuItem(this, TntPopupMenuEdit, nullptr, u"-");
  FindStr = chatparts::MenuItem(this, TntPopupMenuEdit, "FindStr", u"Keresés", [this](vcl::TObject* s) { RichFindNextClick(s); });
  FindStr->SetShortCut(vcl::ShortCut('F', {vcl::ssCtrl}));

  // Row 0 is the fixed header. Data row r stands for ChatArchiveDays[r - 1], and the grid's 15
  // rows are not tied to the number of days.
  ZORVGrid = pagelayout::Make<TZORVGrid>(this, this, "ZORVGrid", 0, 0, 366, 255);
  ZORVGrid->SetColCount(2);
  ZORVGrid->SetDefaultColWidth(120);
  ZORVGrid->SetDefaultRowHeight(16);
  ZORVGrid->SetRowCount(15);
  ZORVGrid->SetFixedRows(1);
  ZORVGrid->SetFixedCols(0);
  ZORVGrid->SetFixedColor(7976923);
  ZORVGrid->SetOptions(vcl::TGridOptions{vcl::goRowSelect});
  ZORVGrid->SetSelectedColor(kChatBackground);
  ZORVGrid->SetPopupMenu(TntPopupMenu);
  ZORVGrid->OnDblClick = [this](vcl::TObject* s) { ZORVGridDblClick(s); };
  // GridRow is the row used by every grid action. It is also set on mouse down, so a press on the
  // header gives 0.
  ZORVGrid->OnClick = [this](vcl::TObject*) { GridRow = ZORVGrid->Row(); };
  ZORVGrid->OnMouseDown = [this](vcl::TObject* s, vcl::TMouseButton b, vcl::TShiftState sh, int x, int y) {
    ZORVGridMouseDown(s, b, sh, x, y);
  };

  TntRichEditMsgListArchive = ChatTextEdit(this, this, "TntRichEditMsgListArchive", 2, 2, 362, 287);
  TntRichEditMsgListArchive->SetPopupMenu(TntPopupMenuEdit);
  TntRichEditMsgListArchive->SetVisible(false);
  TntRichEditMsgListArchive->OnSelectionChange = [this](vcl::TObject* s) {
    TntRichEditMsgListArchiveSelectionChange(s);
  };

  // TNTEditSearchEnter and TNTEditSearchExit make this button the default only while the search
  // edit has focus, so Enter runs the search from the edit.
  ZORVColorButtonSearch =
      chatparts::Button(this, this, "ZORVColorButtonSearch", u"Keresés", 5, 263, 90, kChatArchiveColor);
  ZORVColorButtonSearch->OnClick = [this](vcl::TObject* s) { ZORVColorButtonSearchClick(s); };
  ZORVEditSearch = pagelayout::Make<TZORVPanel>(this, this, "ZORVEditSearch", 102, 264, 258, 22);
  ZORVEditSearch->SetCaption(u"");
  TNTEditSearch = pagelayout::Make<vcl::TTntEdit>(this, ZORVEditSearch, "TNTEditSearch", 1, 1, 256, 20);
  TNTEditSearch->OnChange = [this](vcl::TObject* s) { TNTEditSearchChange(s); };
  TNTEditSearch->OnEnter = [this](vcl::TObject* s) { TNTEditSearchEnter(s); };
  TNTEditSearch->OnExit = [this](vcl::TObject* s) { TNTEditSearchExit(s); };
  if (Translator) Translator->TranslateFrame(this);
}

TFrame_Chat2::~TFrame_Chat2() {
  if (Frame_Chat2 == this) Frame_Chat2 = nullptr;
}

// Maps grid rows to days: with 3 days, rows 1..3 are valid, while row 0 and row 4 are not, even
// though the grid has 15 rows. It is also false when Frame32 is missing, so callers may index
// Frame32's lists after a true result.
bool TFrame_Chat2::ValidRow(int row) const {
  return Frame32 && row >= 1 && row <= static_cast<int>(Frame32->ChatArchiveDays.size());
}

// GridRow is always stored, but the grid's own row moves only inside 1..RowCount-1.
void TFrame_Chat2::SetGridRow(int row) {
  GridRow = row;
  if (row >= 1 && row < ZORVGrid->RowCount()) ZORVGrid->SetRow(row);
}

// The reverse of the day view shown by a double click: the grid and search controls come back and
// the day text hides.
void TFrame_Chat2::ShowDayList() {
  ZORVGrid->SetVisible(true);
  ZORVColorButtonSearch->SetVisible(true);
  ZORVEditSearch->SetVisible(true);
  TNTEditSearch->SetVisible(true);
  TntRichEditMsgListArchive->SetVisible(false);
}

// Reports the store's last error once. The key is copied and cleared before the callback runs, so
// a second call, or one made from inside the callback, finds nothing to report.
void TFrame_Chat2::ShowStoreError() {
  TChatTools* store = ChatFrameStore();
  if (!store || store->LastError.empty()) return;
  const AnsiString key = store->LastError;
  store->LastError.clear();
  if (const auto& error = PartnerPageContext().Error) error(key);
}

// Places the search window at a fixed offset from the main window's corner. With no rect callback
// the offset is taken from a default-constructed rect.
void TFrame_Chat2::PlaceSearchWindow() {
  if (!Form_Search) return;
  const auto& rect = ConversationPageContext().MainWindowRect;
  const vcl::TRect main = rect ? rect() : vcl::TRect{};
  Form_Search->SetTop(main.Top + kSearchWindowTop);
  Form_Search->SetLeft(main.Left + kSearchWindowLeft);
}

// A double click on the header row fails ValidRow, because mouse down stored row 0.
void TFrame_Chat2::ZORVGridDblClick(vcl::TObject*) {
  const int row = GridRow;
  TChatTools* store = ChatFrameStore();
  if (!ValidRow(row) || !store) return;
  SetChatCursor(vcl::crHourGlass);
  store->ShowDay(TntRichEditMsgListArchive, Frame32->PartnerId, true, Frame32->PartnerFullName,
                 Frame32->PartnerUserName, Frame32->ChatArchiveDays[static_cast<size_t>(row - 1)]);
  // Smiley tokens are turned into pictures before the snapshot, so FindText reloads the text with
  // its pictures.
  if (TRichSmileTools* smileys = Frame32->SmileTools(3)) smileys->TokensToPictures();
  store->Snapshot = TntRichEditMsgListArchive->SaveRichText();
  SetChatCursor(vcl::crDefault);

  ZORVGrid->SetVisible(false);
  ZORVColorButtonSearch->SetVisible(false);
  ZORVEditSearch->SetVisible(false);
  PlaceSearchWindow();
  // ChatArchiveKeep is set by a grid search and cleared by editing the search text. While it
  // holds, the opened day comes up with the search window showing the same text and every match
  // highlighted.
  if (Frame32->ChatArchiveKeep && Form_Search) {
    Form_Search->TNTEditSearch->SetText(TNTEditSearch->Text());
    Form_Search->Show();
    FindText(TNTEditSearch->Text());
    Form_Search->NewSearch = false;
    if (const auto& raise = ConversationPageContext().RaiseMainWindow) raise();
  }
  TntRichEditMsgListArchive->SetVisible(true);
  if (vcl::TCustomForm* form = vcl::GetParentForm(this)) form->SetActiveControl(TntRichEditMsgListArchive);
  ShowStoreError();
}

void TFrame_Chat2::MenuDeleteClick(vcl::TObject*) {
  const int row = GridRow;
  TChatTools* store = ChatFrameStore();
  const auto& question = PartnerPageContext().Question;
  if (!ValidRow(row) || !store || !question) return;
  const int32_t partner = Frame32->PartnerId;
  const TDateTime day = Frame32->ChatArchiveDays[static_cast<size_t>(row - 1)];
  // Only the answer 1 goes on to delete.
  if (question("QST#CHAT_DELETE", 2) != 1) return;
  // The question's loop may open another partner or rebuild the list: only the day asked about goes.
  store = ChatFrameStore();
  if (!store || !Frame32 || Frame32->PartnerId != partner) return;
  const std::vector<TDateTime>& days = Frame32->ChatArchiveDays;
  if (std::find(days.begin(), days.end(), day) == days.end()) return;
  // ChatArchiveKeep is cleared before Frame32's page handler runs again.
  store->DeleteDay(partner, day);
  Frame32->ChatArchiveKeep = false;
  Frame32->TntLabelPageCtrl12Click(nullptr);
}

void TFrame_Chat2::MenuCommentClick(vcl::TObject*) {
  const int row = GridRow;
  TChatTools* store = ChatFrameStore();
  if (!ValidRow(row) || !store || !Form_Comment) return;
  const TConversationPageContext& c = ConversationPageContext();
  // The page frame controls are hidden while the dialog is up and shown again at the end, on the
  // OK and the cancel path alike.
  if (c.ShowPageFrameControls) c.ShowPageFrameControls(false);
  const size_t i = static_cast<size_t>(row - 1);
  const int32_t partner = Frame32->PartnerId;
  const TDateTime day = Frame32->ChatArchiveDays[i];
  Form_Comment->TntRichEditComment->SetText(Frame32->ChatArchiveTexts[i]);
  const vcl::TRect work = c.WorkPlaceRect ? c.WorkPlaceRect() : vcl::TRect{};
  // Centres the dialog on the work place: a work rect at 0,0 sized 800x600 and a 300x200 dialog
  // give top 200 and left 250.
  Form_Comment->SetTop(work.Top + (work.Height() - Form_Comment->Height()) / 2);
  Form_Comment->SetLeft(work.Left + (work.Width() - Form_Comment->Width()) / 2);
  if (Form_Comment->ShowModal() == vcl::mrOk) {
    // The dialog's loop runs the balloon, the inbox and an answered call, which may open another
    // partner or rebuild the day list: the comment goes to the chosen day of the chosen partner or nowhere.
    int at = 0;  // the chosen day's row now, 0 when it is gone
    if (Frame32 && Frame32->PartnerId == partner) {
      const std::vector<TDateTime>& days = Frame32->ChatArchiveDays;
      const auto it = std::find(days.begin(), days.end(), day);
      if (it != days.end()) at = static_cast<int>(it - days.begin()) + 1;
    }
    store = ChatFrameStore();
    // ValidRow checks only the day list, so the comment list's size is checked as well before it
    // is indexed.
    if (store && ValidRow(at) && static_cast<size_t>(at) <= Frame32->ChatArchiveTexts.size()) {
      // A line break would end the comment's line in its file.
      WideString text = Form_Comment->TntRichEditComment->Text();
      std::replace(text.begin(), text.end(), u'\r', u' ');
      std::replace(text.begin(), text.end(), u'\n', u' ');
      // The comment is written in three places: Frame32's list, the grid's second column and the
      // store.
      Frame32->ChatArchiveTexts[static_cast<size_t>(at - 1)] = text;
      ZORVGrid->SetCells(1, at, text);
      store->SetDayComment(partner, text, day);
    }
  }
  Form_Comment->Hide();
  if (c.ShowPageFrameControls) c.ShowPageFrameControls(true);
}

// Searches every day: each one is loaded into the hidden day view and searched in full. With 3
// days and the text only in the second, ChatArchiveFound becomes {false, true, false}. Empty text
// marks every day false. The view is left holding the last day, and ChatArchiveKeep is set before
// Frame32's page handler runs.
void TFrame_Chat2::ZORVColorButtonSearchClick(vcl::TObject*) {
  TChatTools* store = ChatFrameStore();
  if (!store || !Frame32) return;
  SetChatCursor(vcl::crHourGlass);
  const WideString text = TNTEditSearch->Text();
  std::vector<TDateTime>& days = Frame32->ChatArchiveDays;
  Frame32->ChatArchiveFound.assign(days.size(), false);
  for (size_t i = 0; i < days.size(); ++i) {
    store->ShowDay(TntRichEditMsgListArchive, Frame32->PartnerId, true, Frame32->PartnerFullName,
                   Frame32->PartnerUserName, days[i]);
    Frame32->ChatArchiveFound[i] =
        !text.empty() && TntRichEditMsgListArchive->FindText(text, 0, TntRichEditMsgListArchive->GetTextLen(), {}) >= 0;
  }
  SetChatCursor(vcl::crDefault);
  Frame32->ChatArchiveKeep = true;
  Frame32->TntLabelPageCtrl12Click(nullptr);
}

void TFrame_Chat2::TntRichEditMsgListArchiveSelectionChange(vcl::TObject*) { LookUpChatWord(TntRichEditMsgListArchive); }

void TFrame_Chat2::ZORVGridMouseDown(vcl::TObject*, vcl::TMouseButton button, vcl::TShiftState, int x, int y) {
  // The row pressed, so that a double click on the header row opens nothing.
  int col = 0, row = 0;
  // MouseToCell gives the cell under the point, and GridRow takes its row whichever button was
  // pressed.
  ZORVGrid->MouseToCell(x, y, col, row);
  GridRow = row;
  // A right press also selects the row under the mouse, so the popup menu acts on that row. Fixed
  // rows and points below the last row leave the selection as it is.
  if (button == vcl::mbRight && row >= ZORVGrid->FixedRows() && row < ZORVGrid->RowCount()) ZORVGrid->SetRow(row);
}

void TFrame_Chat2::RichCopyClick(vcl::TObject*) { TntRichEditMsgListArchive->CopyToClipboard(); }

void TFrame_Chat2::Azsszeskijellse1Click(vcl::TObject*) { TntRichEditMsgListArchive->SelectAll(); }

// The Ctrl+F item only places and shows the search window; it starts no search.
void TFrame_Chat2::RichFindNextClick(vcl::TObject*) {
  PlaceSearchWindow();
  if (Form_Search) Form_Search->Show();
}

void TFrame_Chat2::TNTEditSearchChange(vcl::TObject*) {
  // Editing the search text drops the kept search, so the next day opened gets no highlighting
  // from the old text.
  if (Frame32) Frame32->ChatArchiveKeep = false;
}

void TFrame_Chat2::TNTEditSearchEnter(vcl::TObject*) { ZORVColorButtonSearch->SetDefault(true); }

void TFrame_Chat2::TNTEditSearchExit(vcl::TObject*) { ZORVColorButtonSearch->SetDefault(false); }

void TFrame_Chat2::FindText(const WideString& text) {
  vcl::TTntRichEdit* e = TntRichEditMsgListArchive;
  // Reloading the snapshot removes the highlights of an earlier search before new ones are made.
  if (TChatTools* store = ChatFrameStore()) e->LoadRichText(store->Snapshot);
  // SearchText is stored even when empty, and FindNext then does nothing.
  SearchText = text;
  if (text.empty()) return;
  const int n = static_cast<int>(text.size());
  e->SetSelStart(0);
  for (int from = 0;;) {
    // Searches from the given position to the end of the text.
    const int at = e->FindText(text, from, e->GetTextLen() - from, {});
    if (at < 0) break;
    e->SetSelStart(at);
    e->SetSelLength(n);
    vcl::TFontStyles style = e->SelAttributes()->Style();
    style << vcl::fsBold;
    e->SelAttributes()->SetStyle(style);
    e->SelAttributes()->SetColor(kChatFoundColor);
    // The next search starts one character on, so overlapping matches are marked as well: "aa" in
    // "aaa" is found at 0 and at 1.
    from = at + 1;
    e->SetSelStart(from);
  }
  e->SetSelStart(0);
  // After marking, the view scrolls to the first match, or stays at the top when there is none.
  const int first = e->FindText(text, 0, e->GetTextLen(), {});
  if (first >= 0) {
    e->SetSelStart(first);
    e->ScrollToCaret();
  }
}

void TFrame_Chat2::FindNext() {
  vcl::TTntRichEdit* e = TntRichEditMsgListArchive;
  if (SearchText.empty()) return;
  // Searches on from one past the caret, then wraps to the start. With a 100-character text and
  // the caret at 100, from is min(101, 100) = 100, the zero-length search fails, and the wrap
  // finds the first match. Only the caret moves: no text is selected.
  const int from = std::min(e->SelStart() + 1, e->GetTextLen());
  int at = e->FindText(SearchText, from, e->GetTextLen() - from, {});
  if (at < 0) at = e->FindText(SearchText, 0, e->GetTextLen(), {});
  if (at < 0) return;
  e->SetSelStart(at);
  e->ScrollToCaret();
}
