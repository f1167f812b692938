/*
 * Builds the chat archive's three small windows in code and wires their events. The search window
 * drives Frame_Chat2: the first click after the text changes, or after the window hides, starts
 * FindText with the typed text, and later clicks call FindNext. Closing the search window only
 * hides it, and both singletons' destructors clear their global pointer when it still names them.
 * The comment window and the unread list end through modal results, given by their buttons and by
 * a double-click on a row.
 */
#include "client/conversation/pages/ChatWindows.h"

#include "client/controls/ZORVPanel.h"
#include "client/conversation/pages/ChatPageParts.h"
#include "client/conversation/pages/ConversationPageContext.h"
#include "client/conversation/pages/FrameChat.h"

// Null until the conversation page makes the windows; each destructor sets its own one back to
// null.
TForm_Search* Form_Search = nullptr;
TForm_Comment* Form_Comment = nullptr;

namespace {
// Background shared by the search and comment windows and by the buttons placed on them.
constexpr vcl::TColor kChatWindowColor = 9949693;
}  // namespace

TForm_Search::TForm_Search(vcl::TComponent* AOwner) : vcl::TForm(AOwner) {
  SetName("Form_Search");
  SetBorderStyle(vcl::bsToolWindow);
  SetFormStyle(vcl::fsStayOnTop);
  SetPosition(vcl::poDesigned);
  SetColor(kChatWindowColor);
  chatparts::SetFont(Font(), -11, kPageTextColor);
  SetClientWidth(237);
  SetClientHeight(44);
  SetVisible(false);
  TntLabelSearch = pagelayout::Title(this, this, "TntLabelSearch", 6, 14, 40, u"Keres");
  ZORVEditSearch = pagelayout::Make<TZORVPanel>(this, this, "ZORVEditSearch", 46, 10, 130, 22);
  ZORVEditSearch->SetCaption(u"");
  TNTEditSearch = pagelayout::Make<vcl::TTntEdit>(this, ZORVEditSearch, "TNTEditSearch", 1, 1, 128, 20);
  // Any edit of the text makes the next click a new search rather than a continuation.
  TNTEditSearch->OnChange = [this](vcl::TObject* s) { TNTEditSearchChange(s); };
  ZORVColorButtonFindNext = chatparts::Button(this, this, "ZORVColorButtonFindNext", u"»", 182, 8, 48, kChatWindowColor);
  ZORVColorButtonFindNext->SetHint(u"Következő találat keresése");
  ZORVColorButtonFindNext->SetDefault(true);
  ZORVColorButtonFindNext->OnClick = [this](vcl::TObject* s) { ZORVColorButtonFindNextClick(s); };
  OnHide = [this](vcl::TObject* s) { FormHide(s); };
  // Closing only hides the window, so the single instance lives on and FormHide resets it for the
  // next opening.
  OnClose = [](vcl::TObject*, vcl::TCloseAction& action) { action = vcl::caHide; };
  if (Translator) Translator->TranslateForm(this);
}

TForm_Search::~TForm_Search() {
  // Cleared only when the global still points here, so freeing some other instance leaves it
  // untouched.
  if (Form_Search == this) Form_Search = nullptr;
}

void TForm_Search::ZORVColorButtonFindNextClick(vcl::TObject*) {
  if (Frame_Chat2) {
    // Typing "alma" and clicking calls FindText("alma"); clicking again calls FindNext, until the
    // text changes or the window hides.
    if (NewSearch)
      Frame_Chat2->FindText(TNTEditSearch->Text());
    else
      Frame_Chat2->FindNext();
  }
  NewSearch = false;
  // Each click puts the main window back on top, without moving or sizing it.
  if (const auto& raise = ConversationPageContext().RaiseMainWindow) raise();
}

void TForm_Search::TNTEditSearchChange(vcl::TObject*) { NewSearch = true; }

void TForm_Search::FormHide(vcl::TObject*) {
  // Reopening then starts from an empty edit, and the first click is a fresh search.
  TNTEditSearch->SetText(u"");
  NewSearch = true;
}

TForm_Comment::TForm_Comment(vcl::TComponent* AOwner) : vcl::TForm(AOwner) {
  SetName("Form_Comment");
  SetBorderStyle(vcl::bsNone);
  SetPosition(vcl::poDesigned);
  SetColor(kChatWindowColor);
  chatparts::SetFont(Font(), -11, kPageTextColor);
  SetClientWidth(398);
  SetClientHeight(94);
  SetVisible(false);
  TntLabelComment = pagelayout::Title(this, this, "TntLabelComment", 10, 8, 200, u"Megjegyzés");
  TntRichEditComment = pagelayout::Make<vcl::TTntRichEdit>(this, this, "TntRichEditComment", 10, 28, 378, 22);
  TntRichEditComment->SetWordWrap(false);
  // With returns refused and no wrapping or scroll bars, the editor keeps one line and Return
  // reaches the default Ok button.
  TntRichEditComment->SetWantReturns(false);
  TntRichEditComment->SetScrollBars(vcl::ssNone);
  ZORVColorButtonCancel = chatparts::Button(this, this, "ZORVColorButtonCancel", u"Vissza", 208, 60, 86, kChatWindowColor);
  ZORVColorButtonCancel->SetCancel(true);
  // Escape or Vissza gives mrCancel, Return or Felvesz gives mrOk, to whoever shows the window
  // modally.
  ZORVColorButtonCancel->SetModalResult(vcl::mrCancel);
  ZORVColorButtonOk = chatparts::Button(this, this, "ZORVColorButtonOk", u"Felvesz", 302, 60, 86, kChatWindowColor);
  ZORVColorButtonOk->SetDefault(true);
  ZORVColorButtonOk->SetModalResult(vcl::mrOk);
  if (Translator) Translator->TranslateForm(this);
}

TForm_Comment::~TForm_Comment() {
  if (Form_Comment == this) Form_Comment = nullptr;
}

TForm_ChatMsgList::TForm_ChatMsgList(vcl::TComponent* AOwner) : vcl::TForm(AOwner) {
  SetName("Form_ChatMsgList");
  SetBorderStyle(vcl::bsToolWindow);
  SetPosition(vcl::poMainFormCenter);
  SetCaption(u"ZORV");
  SetClientWidth(411);
  SetClientHeight(143);
  SetVisible(false);
  TntListView = pagelayout::Make<vcl::TTntListView>(this, this, "TntListView", 0, 0, 411, 143);
  TntListView->SetViewStyle(vcl::vsReport);
  TntListView->SetGridLines(true);
  TntListView->SetRowSelect(true);
  TntListView->SetReadOnly(true);
  TntListView->SetShowColumnHeaders(false);
  // Time, sender and message columns: 114 + 80 + 200 = 394 of the 411 pixels of width. Column
  // headers are hidden.
  for (auto [caption, width] : {std::pair{u"Időpont", 114}, std::pair{u"Feladó", 80}, std::pair{u"Üzenet", 200}}) {
    vcl::TListColumn* c = TntListView->AddColumn();
    c->SetCaption(caption);
    c->SetWidth(width);
  }
  TntListView->OnDblClick = [this](vcl::TObject* s) { TntListViewDblClick(s); };
}

// A double-click on a row ends the modal display with mrOk, as an Ok button would.
void TForm_ChatMsgList::TntListViewDblClick(vcl::TObject*) { SetModalResult(vcl::mrOk); }
