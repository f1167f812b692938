/*
 * Runs the partner page: a partner list and a blocked list, both drawn from tables that
 * PartnerPageContext hands out, and up to three search pages on the right. Out-of-sight owner-draw
 * list boxes hold the focus, the selected row and the top row. DrawList paints the visible slot
 * panels starting at the list box's top row, and the scroll bar's position is kept at the selected
 * row plus one. The name filter sets each record's Listed flag, and every row number here counts
 * listed records only. Actions go through the context's callbacks and, for chat, through Frame32;
 * RefreshPartners does nothing until PrepareShow has run.
 */
#include "client/conversation/pages/Frame31.h"

#include <algorithm>
#include <charconv>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "client/controls/MainWindowServices.h"
#include "client/controls/PageFrame.h"
#include "client/controls/ZORVColorButton.h"
#include "client/controls/ZORVGrid.h"
#include "client/controls/ZORVPanel.h"
#include "client/conversation/CallAcceptance.h"
#include "client/conversation/VoiceComm.h"
#include "client/conversation/pages/Frame32.h"
#include "client/conversation/pages/FramePictureContainer.h"
#include "client/conversation/pages/PartnerPageContext.h"
#include "client/foundation/Tools.h"
#include "client/foundation/Translate.h"
#include "platform/vcl/Dialogs.h"
#include "platform/vcl/StringList.h"

TFrame31* Frame31 = nullptr;

// One context for the whole program, made on first use. Any of its callbacks may be empty, and
// each caller here checks before calling.
TPartnerPageContext& PartnerPageContext() {
  static TPartnerPageContext context;
  return context;
}

// Runs a query that should give one row with one field and returns that field as a non-negative
// number. Any other outcome gives -1: no callback, a failed query, more or fewer rows or fields,
// an empty field, trailing characters or a negative value. A reply of 42 gives 42; 42x or -3 gives
// -1.
int32_t PartnerQueryNumber(const AnsiString& statement) {
  const auto& open = PartnerPageContext().OpenSQL;
  vcl::TStringList rows;
  if (!open || !open(statement, rows) || rows.Count() != 1) return -1;
  std::vector<AnsiString> fields;
  TTools::ParseReplyRow(rows[0], fields);
  int32_t number = -1;
  if (fields.size() != 1 || fields[0].empty()) return -1;
  const auto [end, ec] = std::from_chars(fields[0].data(), fields[0].data() + fields[0].size(), number);
  return ec == std::errc() && end == fields[0].data() + fields[0].size() && number >= 0 ? number : -1;
}

namespace {

constexpr int kPartnerPageChatTab = 2, kPartnerPageCalendarTab = 3;
constexpr int kSlotLeft = 16, kSlotTop = 70, kSlotWidth = 316, kSlotHeight = 54, kSlotStep = 56;
constexpr int kPartnerListHiddenTop = 500;  // the list boxes sit below the page

// Kind 1 reads the partners and any other kind the blocked partners. A table that lacks its rows
// or its count comes back empty, so callers test only Rows.
TPartnerTable PartnerTableOf(int32_t kind) {
  const TPartnerPageContext& c = PartnerPageContext();
  const auto& get = kind == 1 ? c.Partners : c.Blocked;
  TPartnerTable t = get ? get() : TPartnerTable{};
  return t.Rows && t.Count ? t : TPartnerTable{};
}

// The count is clamped between zero and the size of the rows vector, so a count larger than the
// vector never indexes past it.
int PartnerRowsUsed(const TPartnerTable& t) {
  if (!t.Rows || !t.Count) return 0;
  return std::max(0, std::min(*t.Count, static_cast<int>(t.Rows->size())));
}

int32_t PartnerPageOwnId() {
  const auto& get = PartnerPageContext().OwnUserId;
  return get ? get() : 0;
}

TVoiceComm* PartnerPageVoice() {
  const auto& get = PartnerPageContext().VoiceComm;
  return get ? get() : nullptr;
}

// Messages and errors go by key, and both are dropped when the context has no callback for them.
void PartnerPageMessage(const AnsiString& key) {
  if (const auto& m = PartnerPageContext().Message) m(key);
}

void PartnerPageError(const AnsiString& key) {
  if (const auto& e = PartnerPageContext().Error) e(key);
}

// Without a translator the key itself is shown.
WideString PartnerPageText(const AnsiString& key) { return Translator ? Translator->Translate(key) : vcl::AnsiToWide(key); }

// The name the list orders by: "full name (user name)", or the user name alone.
WideString PartnerDisplayName(const TPartner& p) {
  const WideString user = vcl::AnsiToWide(p.UserName);
  return p.Name.empty() ? user : p.Name + u" (" + user + u")";
}

// b (the later record) goes before a: online partners by name, then partners seen in the last
// 140 seconds by full name, then the others by name.
bool PartnerGoesFirst(const TPartner& a, const WideString& aShown, const TPartner& b, const WideString& bShown) {
  // The result says whether b goes first. With a showing "Bea" and b showing "Anna", both online,
  // b compares lower and the answer is true.
  if (a.Reachable && b.Reachable) return vcl::WideCompareText(bShown, aShown) < 0;
  // When only one of the two is online, b goes first exactly when b is that one.
  if (a.Reachable != b.Reachable) return b.Reachable;
  const bool aSeen = PartnerSeen(a.PingAge), bSeen = PartnerSeen(b.PingAge);
  if (aSeen && bSeen) return vcl::WideCompareText(b.Name, a.Name) < 0;
  if (aSeen != bSeen) return bSeen;
  return vcl::WideCompareText(bShown, aShown) < 0;
}

// Removes every record with that id, the others keeping their order; the removed ones, in order.
std::vector<TPartner> TakePartnerRecords(const TPartnerTable& t, int32_t id) {
  // Compacts the table in place. With ids 5, 7, 5, 9 and id 5, both 5s are taken, 7 and 9 move to
  // rows 0 and 1, rows 2 and 3 are reset, and the count becomes 2.
  std::vector<TPartner> taken;
  std::vector<TPartner>& rows = *t.Rows;
  const int used = PartnerRowsUsed(t);
  int kept = 0;
  for (int i = 0; i < used; ++i) {
    if (rows[static_cast<size_t>(i)].Id == id)
      taken.push_back(std::move(rows[static_cast<size_t>(i)]));
    else if (kept++ != i)
      rows[static_cast<size_t>(kept - 1)] = std::move(rows[static_cast<size_t>(i)]);
  }
  // Rows past the new count are reset, so no stale record stays behind the count.
  for (int i = kept; i < used; ++i) rows[static_cast<size_t>(i)] = TPartner{};
  *t.Count = kept;
  return taken;
}

// Counts the copies of an id; the move uses it to check that the target table has room.
int CountPartnerId(const TPartnerTable& t, int32_t id) {
  int n = 0;
  for (int i = 0; i < PartnerRowsUsed(t); ++i) n += (*t.Rows)[static_cast<size_t>(i)].Id == id;
  return n;
}

// Every page button is 25 pixels high and uses the page frame's colours.
TZORVColorButton* PartnerPageButton(vcl::TFrame* owner, const char* name, const char16_t* caption, int left, int top,
                                    int width) {
  auto* b = vcl::New<TZORVColorButton>(owner);
  b->SetName(name);
  b->SetParent(owner);
  b->SetBounds(left, top, width, 25);
  b->SetCaption(caption);
  StyleColorButton(b, kPageFrameColor);
  return b;
}

// One template serves both label classes, giving slot and search labels the page's font and
// colour.
template <class Label>
Label* SlotLabel(vcl::TComponent* owner, vcl::TWinControl* parent, const std::string& name, int left, int top,
                 const char16_t* caption) {
  auto* l = vcl::New<Label>(owner);
  l->SetName(name);
  l->SetParent(parent);
  l->SetLeft(left);
  l->SetTop(top);
  l->SetTransparent(true);
  l->SetCaption(caption);
  l->Font()->SetName("Tahoma");
  l->Font()->SetHeight(-11);
  l->Font()->SetColor(kPageTextColor);
  return l;
}

}  // namespace

TFrame31::TFrame31(vcl::TComponent* AOwner) : vcl::TFrame(AOwner) {
  SetUpPageFrame(this, "Frame31");

  // The list tabs on the left, the search tabs on the right.
  ZORVTab1 = MakePageTabs(this, 2);
  ZORVTab1->SetName("ZORVTab1");
  ZORVTab1->SetBounds(8, 12, 356, 373);
  TntLabelPageCtrl11 = MakeTabLabel(this, "TntLabelPageCtrl11", 13, u"Partnerek");
  TntLabelPageCtrl12 = MakeTabLabel(this, "TntLabelPageCtrl12", 156, u"Tiltott partnerek");
  ZORVTab2 = MakePageTabs(this, 3);
  ZORVTab2->SetName("ZORVTab2");
  ZORVTab2->SetBounds(370, 12, 263, 373);
  // All three search tabs get width 86 through member pointers to the three setters.
  for (auto set : {&TZORVTab::SetTabWidth1, &TZORVTab::SetTabWidth2, &TZORVTab::SetTabWidth3}) (ZORVTab2->*set)(86);
  TntLabelPageCtrl21 = MakeTabLabel(this, "TntLabelPageCtrl21", 373, u"Tanuló");
  TntLabelPageCtrl22 = MakeTabLabel(this, "TntLabelPageCtrl22", 459, u"Natív");
  TntLabelPageCtrl23 = MakeTabLabel(this, "TntLabelPageCtrl23", 545, u"Tanár");
  for (vcl::TTntLabel* l : {TntLabelPageCtrl21, TntLabelPageCtrl22, TntLabelPageCtrl23}) l->SetWidth(80);
  TntLabelPageCtrl11->OnClick = [this](vcl::TObject* s) { TntLabelPageCtrl11Click(s); };
  TntLabelPageCtrl12->OnClick = [this](vcl::TObject* s) { TntLabelPageCtrl12Click(s); };
  TntLabelPageCtrl21->OnClick = [this](vcl::TObject* s) { TntLabelPageCtrl21Click(s); };
  TntLabelPageCtrl22->OnClick = [this](vcl::TObject* s) { TntLabelPageCtrl22Click(s); };
  TntLabelPageCtrl23->OnClick = [this](vcl::TObject* s) { TntLabelPageCtrl23Click(s); };

  // The name filter.
  PanelSearch = vcl::New<vcl::TPanel>(this);
  PanelSearch->SetName("PanelSearch");
  PanelSearch->SetParent(this);
  PanelSearch->SetBounds(kSlotLeft, 44, kSlotWidth, 22);
  PanelSearch->SetBevelOuter(vcl::bvNone);
  PanelSearch->SetColor(kPageFrameColor);
  PanelSearch->SetCaption(u"");
  TntLabelSearch = SlotLabel<vcl::TTntLabel>(this, PanelSearch, "TntLabelSearch", 4, 4, u"Keresés");
  TntEditSearch = vcl::New<vcl::TTntEdit>(this);
  TntEditSearch->SetName("TntEditSearch");
  TntEditSearch->SetParent(PanelSearch);
  TntEditSearch->SetBounds(70, 1, kSlotWidth - 74, 20);
  TntEditSearch->SetText(u"");
  TntEditSearch->OnChange = [this](vcl::TObject* s) { TntEditSearchChange(s); };
  // A click on the search panel or its caption puts the caret into the edit, provided the edit can
  // take focus.
  auto focusSearch = [this](vcl::TObject*) {
    if (TntEditSearch->CanFocus()) TntEditSearch->SetFocus();
  };
  PanelSearch->OnClick = focusSearch;
  TntLabelSearch->OnClick = focusSearch;

  BuildPopupMenu();
  // The popup menu must exist before the slots are built, because each slot control is given it.
  for (int i = 0; i < kSlots; ++i) BuildSlot(i);

  // The list boxes: five rows of 13 pixels, out of sight; they hold the focus and the selection.
  for (auto [box, name] : {std::pair{&ListBoxScroll, "ListBoxScroll"}, std::pair{&ListBoxTiltottScroll, "ListBoxTiltottScroll"}}) {
    auto* lb = vcl::New<vcl::TTntListBox>(this);
    lb->SetName(name);
    lb->SetParent(this);
    lb->SetStyle(vcl::lbOwnerDrawFixed);
    lb->SetBorderStyle(vcl::bsNone);
    lb->SetItemHeight(13);
    // Both list boxes have the same bounds below the visible page; only their enabled state
    // differs with the list shown.
    lb->SetBounds(kSlotLeft, kPartnerListHiddenTop, 100, 65);
    lb->OnClick = [this](vcl::TObject* s) { ListBoxClick(s); };
    // Focus moves while the page's controls are freed: nothing to draw then.
    lb->OnExit = [this](vcl::TObject*) {
      if (Destroying()) return;
      // Leaving a list box clears every slot's highlight, in line with DrawList, which highlights
      // only while the list box has focus.
      for (TZORVPanel* p : ZORVPanelPartner) p->SetColor(kSlotColor);
    };
    *box = lb;
  }
  ListBoxScroll->OnEnter = [this](vcl::TObject*) {
    if (Destroying()) return;
    // Entering the partner list makes it the selection source again, so chat, file transfer and
    // calendar act on its row instead of a search result.
    SelectionSource = 0;
    DrawPartners();
  };
  ListBoxTiltottScroll->OnEnter = [this](vcl::TObject*) {
    if (!Destroying()) DrawBlocked();
  };

  TntScrollBar = vcl::New<vcl::TTntScrollBar>(this);
  TntScrollBar->SetName("TntScrollBar");
  TntScrollBar->SetParent(this);
  TntScrollBar->SetKind(vcl::sbVertical);
  // The bar runs from the first slot's top to the last slot's bottom. Its range stays 1 to 1 until
  // the counts are known, and a large change pages by one screen of slots.
  TntScrollBar->SetBounds(kSlotLeft + kSlotWidth + 2, kSlotTop, 17, kSlotStep * (kSlots - 1) + kSlotHeight);
  TntScrollBar->SetParams(1, 1, 1);
  TntScrollBar->SetLargeChange(kSlots);
  TntScrollBar->SetTabStop(false);
  TntScrollBar->OnChange = [this](vcl::TObject* s) { TntScrollBarChange(s); };

  // The action buttons sit one slot step below the last slot.
  const int buttonTop = kSlotTop + kSlotStep * kSlots;
  ZORVColorButtonCall = PartnerPageButton(this, "ZORVColorButtonCall", u"Hívás", kSlotLeft, buttonTop, 90);
  ZORVColorButtonChat = PartnerPageButton(this, "ZORVColorButtonChat", u"Chat", kSlotLeft + 95, buttonTop, 90);
  ZORVColorButtonDelete =
      PartnerPageButton(this, "ZORVColorButtonDelete", u"Partner törlése", kSlotLeft + 190, buttonTop, 126);
  ZORVColorButtonCall->OnClick = [this](vcl::TObject* s) { ZORVColorButtonCallClick(s); };
  ZORVColorButtonChat->OnClick = [this](vcl::TObject* s) { ZORVColorButtonChatClick(s); };
  ZORVColorButtonDelete->OnClick = [this](vcl::TObject* s) { ZORVColorButtonDeleteClick(s); };

  ZORVPanelParentSearch = vcl::New<TZORVPanel>(this);
  ZORVPanelParentSearch->SetName("ZORVPanelParentSearch");
  ZORVPanelParentSearch->SetParent(this);
  ZORVPanelParentSearch->SetBounds(373, 42, 257, 340);
  ZORVPanelParentSearch->SetBevelOuter(vcl::bvNone);
  ZORVPanelParentSearch->SetBevelInner(vcl::bvNone);
  ZORVPanelParentSearch->SetColor(kSubPagePanelColor);
  ZORVPanelParentSearch->SetCaption(u"");

  // Translation runs after every caption is set, so translated texts replace the built-in ones.
  if (Translator) Translator->TranslateFrame(this);
}

void TFrame31::BuildSlot(int i) {
  // Names are numbered from 1, the same as the 1-based slot number the handlers receive.
  const std::string n = std::to_string(i + 1);
  auto* panel = vcl::New<TZORVPanel>(this);
  panel->SetName("ZORVPanelPartner" + n);
  panel->SetParent(this);
  panel->SetBounds(kSlotLeft, kSlotTop + i * kSlotStep, kSlotWidth, kSlotHeight);
  panel->SetBevelOuter(vcl::bvRaised);
  panel->SetColor(kSlotColor);
  panel->SetCaption(u"");
  // Slots start hidden; DrawList shows those that have a record.
  panel->SetVisible(false);
  ZORVPanelPartner[i] = panel;

  auto* picture = vcl::New<vcl::TImage>(this);
  picture->SetName("ImagePartner" + n);
  picture->SetParent(panel);
  picture->SetBounds(5, 5, 44, 44);
  picture->SetCenter(true);
  ImagePartner[i] = picture;
  ZORVSimpleLabelUserName[i] = SlotLabel<TZORVSimpleLabel>(this, panel, "ZORVSimpleLabelUserName" + n, 56, 2, u"");
  ZORVSimpleLabelComment[i] = SlotLabel<TZORVSimpleLabel>(this, panel, "ZORVSimpleLabelComment" + n, 56, 15, u"");
  auto* online = vcl::New<vcl::TImage>(this);
  online->SetName("ImageAktiv" + n);
  online->SetParent(panel);
  online->SetBounds(56, 27, 16, 16);
  online->SetTransparent(true);
  ImageAktiv[i] = online;
  TntLabelAktiv[i] = SlotLabel<vcl::TTntLabel>(this, panel, "TntLabelAktiv" + n, 76, 29, u"hívható");
  TntLabelLastAktiv[i] =
      SlotLabel<vcl::TTntLabel>(this, panel, "TntLabelLastAktiv" + n, 56, 41, u"utolsó bejelentkezés:");
  ZORVSimpleLabelLastAktivTime[i] =
      SlotLabel<TZORVSimpleLabel>(this, panel, "ZORVSimpleLabelLastAktivTime" + n, 192, 41, u"");

  const int slot = i + 1;
  // Every control of a slot routes click, double click and right press to the same slot number, so
  // a click on the picture or a label selects the slot just like a click on the panel.
  for (vcl::TControl* c : std::initializer_list<vcl::TControl*>{
           panel, picture, ZORVSimpleLabelUserName[i], ZORVSimpleLabelComment[i], online, TntLabelAktiv[i],
           TntLabelLastAktiv[i], ZORVSimpleLabelLastAktivTime[i]}) {
    c->OnClick = [this, slot](vcl::TObject*) { SlotClick(slot); };
    c->OnDblClick = [this, slot](vcl::TObject*) { SlotDblClick(slot); };
    // The popup menu acts on the slot pressed with the right button.
    c->OnMouseDown = [this, slot](vcl::TObject*, vcl::TMouseButton b, vcl::TShiftState, int, int) {
      if (b == vcl::mbRight) SlotClick(slot);
    };
    c->SetPopupMenu(TntPopupMenuTools);
  }
}

void TFrame31::BuildPopupMenu() {
  TntPopupMenuTools = vcl::New<vcl::TTntPopupMenu>(this);
  TntPopupMenuTools->SetName("TntPopupMenuTools");
  TntPopupMenuTools->OnPopup = [this](vcl::TObject* s) { TntPopupMenuToolsPopup(s); };
  // Separators get generated names N1 and N2, so no two components share a name.
  int separators = 0;
  auto item = [&](const char* name, const char16_t* caption, vcl::TNotifyEvent click) {
    auto* it = vcl::New<vcl::TTntMenuItem>(this);
    it->SetName(name ? AnsiString(name) : "N" + std::to_string(++separators));
    it->SetCaption(caption);
    it->OnClick = std::move(click);
    TntPopupMenuTools->Items()->Add(it);
    return it;
  };
  // The call and chat items press the page's buttons, so they share those buttons' handlers.
  PopUpHivas = item("PopUpHivas", u"Hívás", [this](vcl::TObject*) { ZORVColorButtonCall->Click(); });
  PopUpChat = item("PopUpChat", u"Chat", [this](vcl::TObject*) { ZORVColorButtonChat->Click(); });
  PopUpFileTransfer =
      item("PopUpFileTransfer", u"Fileküldés", [this](vcl::TObject* s) { PopUpFileTransferClick(s); });
  item(nullptr, u"-", nullptr);
  // Both move items share PopUpMoveClick, which takes the direction from the list shown; the popup
  // enables only the item for that direction.
  PopUpMovePartnerTiltott = item("PopUpMovePartnerTiltott", u"Partner áthelyezése a tiltott partnerek közé",
                                 [this](vcl::TObject* s) { PopUpMoveClick(s); });
  PopUpMovePartner = item("PopUpMovePartner", u"Tiltott partner áthelyezése a partnerek közé",
                          [this](vcl::TObject* s) { PopUpMoveClick(s); });
  PopUpDelete = item("PopUpDelete", u"Partner törlése", [this](vcl::TObject*) { ZORVColorButtonDelete->Click(); });
  item(nullptr, u"-", nullptr);
  PopUpHatarido = item("PopUpHatarido", u"Határidőnapló", [this](vcl::TObject* s) { PopUpHataridoClick(s); });
}

// ---- First show and tabs ----

bool TFrame31::PrepareShow() {
  // Result headers are re-read on every show, so a change of language reaches them; everything
  // after the Prepared check runs once only.
  for (int page = 0; page < 3; ++page) {
    TPartnerSearchPage* p = SearchPages[static_cast<size_t>(page)];
    // A search page that does not exist yet is skipped, here and in the loops below.
    if (!p || !p->ZORVGridResult) continue;
    for (int col = 1; col <= 4; ++col)
      p->ZORVGridResult->SetCells(col, 0,
                                  PartnerPageText("FRAME31#RESULT" + std::to_string(page + 1) + "_HEADER" +
                                                  std::to_string(col)));
  }
  if (Prepared) return true;
  Prepared = true;
  for (TPartnerSearchPage* p : SearchPages)
    if (p) p->SetBounds(0, 0, ZORVPanelParentSearch->Width(), ZORVPanelParentSearch->Height());
  ListKind = 1;
  SearchPage = 1;
  ZORVTab1->SetTabIndex(ListKind - 1);
  ZORVTab2->SetTabIndex(SearchPage - 1);
  if (SearchPages[0]) SearchPages[0]->SetVisible(true);
  ListBoxScroll->SetEnabled(true);
  ListBoxTiltottScroll->SetEnabled(false);
  ListBoxScroll->SetTop(kPartnerListHiddenTop);
  ListBoxTiltottScroll->SetTop(kPartnerListHiddenTop);
  // The counts come first: CountListed sizes the list boxes, and SortPartners does nothing while
  // the partner list box is empty.
  PartnerRows = CountPartners();
  BlockedRows = CountBlocked();
  ResetScrollBar(PartnerRows);
  SortPartners(false);
  DrawPartners();
  // Both lists start with their first row selected and scrolled to the top.
  for (vcl::TTntListBox* lb : {ListBoxScroll, ListBoxTiltottScroll}) {
    lb->SetItemIndex(0);
    lb->SetTopIndex(0);
  }
  // The columns share the grid's width left of its scroll bar; the level and the rating columns
  // are as wide as their headers, the name column gives them the room.
  static constexpr int kResultWidths[5] = {24, 71, 34, 62, 38};
  for (TPartnerSearchPage* p : SearchPages) {
    if (!p) continue;
    if (p->ScrollBar) {
      p->ScrollBar->SetParams(1, 1, 1);
      p->ScrollBar->SetLargeChange(7);
    }
    if (TZORVGrid* g = p->ZORVGridResult) {
      // Nine rows: the header and eight result rows, which are emptied here.
      g->SetRowCount(9);
      g->SetTopRow(1);
      g->SetRow(1);
      for (int row = 1; row <= 8; ++row)
        for (int col = 0; col <= 4; ++col) g->SetCells(col, row, WideString());
      for (int col = 0; col < 5; ++col) g->SetColWidths(col, kResultWidths[col]);
    }
  }
  return true;
}

// A scroll bar needs a maximum of at least its minimum, so an empty list gets the range 1 to 1.
void TFrame31::ResetScrollBar(int rows) { TntScrollBar->SetParams(1, 1, rows > 0 ? rows : 1); }

void TFrame31::ShowList(int32_t kind) {
  ListKind = kind;
  ZORVTab1->SetTabIndex(kind - 1);
  // ListBoxOf maps every kind other than 2 to the partner list.
  vcl::TTntListBox* shown = ListBoxOf(kind);
  ListBoxScroll->SetEnabled(kind == 1);
  ListBoxTiltottScroll->SetEnabled(kind == 2);
  // Moving the focus to the list box fires its OnEnter, which redraws that list and, for partners,
  // resets the selection source.
  if (shown->CanFocus()) shown->SetFocus();
  ResetScrollBar(kind == 1 ? PartnerRows : BlockedRows);
  DrawList(kind);
  // Call and Chat work only on partners; Delete stays enabled for both lists.
  ZORVColorButtonCall->SetEnabled(kind == 1);
  ZORVColorButtonChat->SetEnabled(kind == 1);
}

void TFrame31::TntLabelPageCtrl11Click(vcl::TObject*) { ShowList(1); }
void TFrame31::TntLabelPageCtrl12Click(vcl::TObject*) { ShowList(2); }

void TFrame31::ShowSearchPage(int32_t page) {
  // A SearchPage outside 1 to 3 hides nothing. The argument itself is not range-checked, so
  // callers pass 1 to 3.
  if (SearchPage >= 1 && SearchPage <= 3)
    if (TPartnerSearchPage* shown = SearchPages[static_cast<size_t>(SearchPage - 1)]) shown->SetVisible(false);
  if (TPartnerSearchPage* chosen = SearchPages[static_cast<size_t>(page - 1)]) chosen->SetVisible(true);
  SearchPage = page;
  ZORVTab2->SetTabIndex(page - 1);
}

void TFrame31::TntLabelPageCtrl21Click(vcl::TObject*) { ShowSearchPage(1); }
void TFrame31::TntLabelPageCtrl22Click(vcl::TObject*) { ShowSearchPage(2); }
void TFrame31::TntLabelPageCtrl23Click(vcl::TObject*) { ShowSearchPage(3); }

// ---- Tables, counting and order ----

vcl::TTntListBox* TFrame31::ListBoxOf(int32_t kind) const { return kind == 2 ? ListBoxTiltottScroll : ListBoxScroll; }

// Returns the n-th listed record, counting from 0 and skipping records the filter hid. With Listed
// flags yes, no, yes and n = 1 it returns the third record; a negative or too large n gives null.
// The pointer points into the shared table, so a later sort, delete or move can change what it
// points at.
TPartner* TFrame31::ListedRecord(int32_t kind, int n) {
  const TPartnerTable t = PartnerTableOf(kind);
  if (n < 0) return nullptr;
  for (int i = 0; i < PartnerRowsUsed(t); ++i) {
    TPartner& p = (*t.Rows)[static_cast<size_t>(i)];
    if (p.Listed && n-- == 0) return &p;
  }
  return nullptr;
}

TPartner* TFrame31::ListedPartner(int n) { return ListedRecord(1, n); }
TPartner* TFrame31::ListedBlocked(int n) { return ListedRecord(2, n); }

// The list box items are only "+" placeholders, since the page draws its own slots; only their
// count matters, so it is trimmed or grown to the number of listed records.
int TFrame31::CountListed(int32_t kind) {
  const TPartnerTable t = PartnerTableOf(kind);
  int listed = 0;
  for (int i = 0; i < PartnerRowsUsed(t); ++i) listed += (*t.Rows)[static_cast<size_t>(i)].Listed;
  vcl::TWideStrings* rows = ListBoxOf(kind)->Items();
  while (rows->Count() > listed) rows->Delete(0);
  while (rows->Count() < listed) rows->Add(u"+");
  return listed;
}

int TFrame31::CountPartners() { return CountListed(1); }
int TFrame31::CountBlocked() { return CountListed(2); }

// Nothing is sorted while the partner list box is empty.
void TFrame31::SortPartners(bool keepSelection) {
  if (ListBoxScroll->Count() == 0) return;
  bool remembered = false;
  int32_t keptId = 0;
  int distance = 0;
  // Keeps the selected partner's id and its distance from the top row. With row 7 selected and top
  // 5 the distance is 2; if the sort moves that partner to row 12, the top becomes 10 and the
  // partner stays on the same slot.
  if (keepSelection && ListBoxScroll->ItemIndex() >= 0) {
    if (TPartner* p = ListedPartner(ListBoxScroll->ItemIndex())) {
      remembered = true;
      keptId = p->Id;
      distance = ListBoxScroll->ItemIndex() - ListBoxScroll->TopIndex();
    }
  }
  const TPartnerTable t = PartnerTableOf(1);
  if (!t.Rows) return;
  std::vector<TPartner>& rows = *t.Rows;
  const int used = PartnerRowsUsed(t);
  std::vector<WideString> shown(static_cast<size_t>(used));
  for (int i = 0; i < used; ++i) shown[static_cast<size_t>(i)] = PartnerDisplayName(rows[static_cast<size_t>(i)]);
  // An exchange sort over every used row, listed or not: each position i ends up holding the
  // record that goes first among those from i on. Records that compare equal may change their
  // order.
  for (size_t i = 0; i < static_cast<size_t>(used); ++i)
    for (size_t j = i + 1; j < static_cast<size_t>(used); ++j)
      if (PartnerGoesFirst(rows[i], shown[i], rows[j], shown[j])) {
        std::swap(rows[i], rows[j]);
        std::swap(shown[i], shown[j]);
      }
  if (remembered) {
    for (int n = 0; TPartner* p = ListedPartner(n); ++n) {
      if (p->Id != keptId) continue;
      ListBoxScroll->SetItemIndex(n);
      ListBoxScroll->SetTopIndex(n - distance);
      return;
    }
  }
  // When nothing was kept or the partner is gone, the list scrolls back to the top and the
  // selected index stays as it was.
  ListBoxScroll->SetTopIndex(0);
}

// Blocked partners are ordered by full name alone, compared with WideCompareText.
void TFrame31::SortBlocked() {
  const TPartnerTable t = PartnerTableOf(2);
  if (!t.Rows) return;
  std::vector<TPartner>& rows = *t.Rows;
  const size_t used = static_cast<size_t>(PartnerRowsUsed(t));
  for (size_t i = 0; i < used; ++i)
    for (size_t j = i + 1; j < used; ++j)
      if (vcl::WideCompareText(rows[j].Name, rows[i].Name) < 0) std::swap(rows[i], rows[j]);
}

// ---- Drawing ----

void TFrame31::DrawList(int32_t kind) {
  vcl::TTntListBox* lb = ListBoxOf(kind);
  // Slot k shows listed row top + k. The selected row is highlighted only while its list box has
  // focus.
  const int top = lb->TopIndex(), selected = lb->ItemIndex();
  const bool focused = lb->Focused();
  TFramePictureContainer* pictures = FramePictureContainer;
  for (int k = 0; k < kSlots; ++k) {
    const size_t i = static_cast<size_t>(k);
    const int row = top + k;
    // Rows past the list box's count are not looked up, so slots past the end of the list are
    // hidden.
    TPartner* p = row < lb->Count() ? ListedRecord(kind, row) : nullptr;
    ZORVPanelPartner[i]->SetVisible(p != nullptr);
    ZORVPanelPartner[i]->SetColor(focused && row == selected ? kSelectedSlotColor : kSlotColor);
    const bool partners = kind == 1;
    // The presence parts show only on the partner list and stay hidden on the blocked list.
    TntLabelAktiv[i]->SetVisible(partners);
    ImageAktiv[i]->SetVisible(partners);
    TntLabelLastAktiv[i]->SetVisible(partners);
    ZORVSimpleLabelLastAktivTime[i]->SetVisible(partners);
    if (!p) continue;
    WideString name = p->Name;
    const WideString user = vcl::AnsiToWide(p->UserName);
    // The user name is added in brackets only when it differs from the full name.
    if (p->Name != user) name += u" (" + user + u")";
    ZORVSimpleLabelUserName[i]->SetCaption(name);
    ZORVSimpleLabelComment[i]->SetCaption(p->Comment);
    if (!partners) {
      ZORVSimpleLabelUserName[i]->Font()->SetStyle({});
      continue;
    }
    // A LastSeen of 0 is shown as an empty text.
    ZORVSimpleLabelLastAktivTime[i]->SetCaption(p->LastSeen == 0 ? WideString()
                                                                 : vcl::AnsiToWide(vcl::DateTimeToStr(p->LastSeen)));
    if (pictures)
      ImageAktiv[i]->Picture()->Assign((p->Reachable ? pictures->ImageActiveON : pictures->ImageInactive)->Picture());
    // The name is bold when PartnerSeen holds for the partner's ping age; TntLabelAktiv is shown
    // only while the partner is reachable.
    ZORVSimpleLabelUserName[i]->Font()->SetStyle(PartnerSeen(p->PingAge) ? vcl::TFontStyles{vcl::fsBold}
                                                                          : vcl::TFontStyles{});
    TntLabelAktiv[i]->SetVisible(p->Reachable);
  }
}

void TFrame31::DrawPartners() { DrawList(1); }
void TFrame31::DrawBlocked() { DrawList(2); }

void TFrame31::RefreshPartners() {
  // Before PrepareShow the list boxes hold no rows or selection, so a refresh does nothing.
  if (!Prepared) return;
  // Only the shown list is sorted and redrawn here.
  if (ListKind == 1) {
    SortPartners(true);
    DrawPartners();
  } else {
    SortBlocked();
    DrawBlocked();
  }
  // The conversation page's header follows its partner's presence.
  if (!Frame32 || !FramePictureContainer) return;
  // Without the context's callbacks the current partner counts as unreachable and not seen.
  const TPartnerPageContext& c = PartnerPageContext();
  if (vcl::TImage* picture = Frame32->ImageAktiv) {
    const bool reachable = c.CurrentPartnerReachable && c.CurrentPartnerReachable();
    picture->Picture()->Assign(
        (reachable ? FramePictureContainer->ImageActiveON : FramePictureContainer->ImageInactive)->Picture());
  }
  if (vcl::TControl* name = Frame32->ZORVSimpleLabelUserName) {
    const bool seen = c.CurrentPartnerPingAge && PartnerSeen(c.CurrentPartnerPingAge());
    name->Font()->SetStyle(seen ? vcl::TFontStyles{vcl::fsBold} : vcl::TFontStyles{});
  }
}

// ---- Selection ----

void TFrame31::SlotClick(int slot) {
  vcl::TTntListBox* lb = ShownListBox();
  if (lb->CanFocus()) lb->SetFocus();
  // Chosen by the press, not by the focus: a window that is not active raises no Enter.
  if (lb == ListBoxScroll) SelectionSource = 0;
  // Slot numbers start at 1: slot 3 with top row 4 selects row 6, and the scroll bar then moves to
  // 7.
  lb->SetItemIndex(lb->TopIndex() + slot - 1);
  TntScrollBar->SetPosition(lb->ItemIndex() + 1);
  Redraw();
}

void TFrame31::ListBoxClick(vcl::TObject*) {
  // Keeps the bar at the selected row plus one after a click in the list box itself.
  TntScrollBar->SetPosition(ShownListBox()->ItemIndex() + 1);
  Redraw();
}

void TFrame31::TntScrollBarChange(vcl::TObject*) {
  vcl::TTntListBox* lb = ShownListBox();
  if (lb->CanFocus()) lb->SetFocus();
  // Position 1 maps to row 0. The position is then read back from the list box, so the bar and the
  // list agree on the row it actually took.
  lb->SetItemIndex(TntScrollBar->Position() - 1);
  TntScrollBar->SetPosition(lb->ItemIndex() + 1);
  Redraw();
}

bool TFrame31::GetSelectedPartner(TPartner& out) {
  // Source 0 reads the partner list's selected row; sources 1 to 3 read the search page with that
  // number.
  if (SelectionSource == 0) {
    const int row = ListBoxScroll->ItemIndex();
    TPartner* p = row >= 0 ? ListedPartner(row) : nullptr;
    if (!p) return false;
    out = *p;
    return true;
  }
  if (SelectionSource < 1 || SelectionSource > 3) return false;
  // A search page that is not there yet has nothing selected.
  TPartnerSearchPage* page = SearchPages[static_cast<size_t>(SelectionSource - 1)];
  // Only identity and presence fields are copied, and Comment stays empty. CommType follows the
  // page number: page 1 gives 0 and page 3 gives 2.
  TPartner found;
  if (!page || !page->CurrentResult(found)) return false;
  out = TPartner{};
  out.Id = found.Id;
  out.UserName = found.UserName;
  out.Name = found.Name;
  out.Reachable = found.Reachable;
  out.LastSeen = found.LastSeen;
  out.PingAge = found.PingAge;
  out.CommType = SelectionSource - 1;
  return true;
}

void TFrame31::SlotDblClick(int) {
  // The double-clicked slot number is not used: the click just before it has already selected that
  // row.
  const int row = ShownListBox()->ItemIndex();
  TPartner* p = row >= 0 ? ListedRecord(ListKind, row) : nullptr;
  if (!p) return;
  if (const auto& show = PartnerPageContext().ShowProfile) show(p->Id);
}

// ---- Actions ----

void TFrame31::ZORVColorButtonCallClick(vcl::TObject*) { PartnerPageMessage("MSG#DISABLEDVOICE"); }

void TFrame31::ZORVColorButtonChatClick(vcl::TObject*) {
  TPartner p;
  // Nothing happens without a selection or when the selection is the user's own id.
  if (!GetSelectedPartner(p) || p.Id == PartnerPageOwnId()) return;
  const auto& ownKind = PartnerPageContext().OwnCommType;
  // A learner talks to native speakers and teachers at the times booked in the calendar.
  if (!FromCalendar && ownKind && ownKind() == 0 && (p.CommType == 1 || p.CommType == 2)) {
    PartnerPageMessage("MSG#COMMFROMDIARY");
    return;
  }
  // FromCalendar lets one chat past the learner rule and is cleared on every chat that gets this
  // far.
  FromCalendar = false;
  // The calendar stays open during a call: only the call's own partner may be opened then, so that
  // the call, its page and its notices stay with one person.
  if (TVoiceComm* voice = PartnerPageVoice()) {
    // Without a voice object neither the mode switch nor the one-partner rule applies.
    if (ModeTakesCalls(voice->Mode)) {
      voice->SetMode(TVoiceComm::MODE_CHAT);
    } else if (!(Frame32 && Frame32->PartnerId == p.Id)) {
      PartnerPageError("ERR#SELECTCHATPARTNER");
      return;
    }
  }
  // The chat tab is selected before Frame32 opens the partner.
  if (TMainWindowServices* w = MainWindowServices()) w->SelectCommPage(kPartnerPageChatTab);
  if (Frame32)
    Frame32->OpenPartner(p.Id, p.Name, p.UserName, p.Comment, p.CommType, p.Reachable, p.LastSeen, p.PingAge);
}

void TFrame31::PopUpFileTransferClick(vcl::TObject*) {
  TPartner p;
  if (!GetSelectedPartner(p) || p.Id == PartnerPageOwnId()) return;
  // The open dialog comes from the context; if it is missing or the user cancels it, nothing is
  // sent.
  const auto& dialog = PartnerPageContext().OpenDialog;
  vcl::TTntOpenDialog* open = dialog ? dialog() : nullptr;
  if (!open || !open->Execute()) return;
  if (TVoiceComm* voice = PartnerPageVoice()) voice->TransferFile(p.Id, p.UserName, open->FileName(), p.Name);
}

void TFrame31::OpenPartnerCalendar() {
  TPartner p;
  if (!GetSelectedPartner(p)) return;
  const TPartnerPageContext& c = PartnerPageContext();
  if (c.SetCalendarPartner) c.SetCalendarPartner(p.Id, p.Name, p.UserName, p.Comment, p.CommType);
  // The calendar tab is selected while the for-self flag is false, and the flag is set back to
  // true after the switch.
  if (c.SetCalendarForSelf) c.SetCalendarForSelf(false);
  if (TMainWindowServices* w = MainWindowServices()) w->SelectCommPage(kPartnerPageCalendarTab);
  if (c.SetCalendarForSelf) c.SetCalendarForSelf(true);
}

void TFrame31::PopUpHataridoClick(vcl::TObject*) { OpenPartnerCalendar(); }

void TFrame31::ZORVColorButtonDeleteClick(vcl::TObject*) {
  const int32_t kind = ListKind;
  const int row = ShownListBox()->ItemIndex();
  TPartner* p = row >= 0 ? ListedRecord(kind, row) : nullptr;
  if (!p) return;
  // The question's loop may refresh the tables under the row: the partner asked about is the one that goes.
  const int32_t id = p->Id;
  const TPartnerPageContext& c = PartnerPageContext();
  // With no question callback the answer is 2 (No), so nothing is deleted.
  const int answer = c.Question ? c.Question(kind == 1 ? "QST#PARTNER_DELETE" : "QST#PARTNERTILTOTT_DELETE", 2) : 2;
  if (answer != 1) return;
  // The server row is matched by own id, partner id and list kind, so a partner link and a blocked
  // link for the same id are separate rows.
  const AnsiString statement = "DELETE FROM users_conn WHERE id_user=" + vcl::IntToStr(PartnerPageOwnId()) +
                               " and id_user_conn=" + vcl::IntToStr(id) + " and type_conn=" + vcl::IntToStr(kind);
  if (!c.ExecSQL || !c.ExecSQL(statement)) {
    PartnerPageError("ERR#PARTNER_DELETE");
    return;
  }
  // Local records go only after the server accepted, and every copy of the id leaves the table.
  TakePartnerRecords(PartnerTableOf(kind), id);
  const int rows = kind == 1 ? (PartnerRows = CountPartners()) : (BlockedRows = CountBlocked());
  TntScrollBar->SetMax(rows > 0 ? rows : 1);
  DrawList(kind);
  PartnerPageMessage("MSG#PARTNER_DELETE");
}

void TFrame31::PopUpMoveClick(vcl::TObject*) {
  const int32_t from = ListKind, to = from == 1 ? 2 : 1;
  const int row = ShownListBox()->ItemIndex();
  TPartner* p = row >= 0 ? ListedRecord(from, row) : nullptr;
  if (!p) return;
  const int32_t id = p->Id;
  // The room check counts every copy of the id. A target of 100 rows with 99 in use cannot take a
  // partner listed twice in the source, since 99 + 2 > 100.
  const TPartnerTable source = PartnerTableOf(from), target = PartnerTableOf(to);
  // A full table would drop what the server already moved: refuse before asking it.
  if (!target.Rows || PartnerRowsUsed(target) + CountPartnerId(source, id) > static_cast<int>(target.Rows->size())) {
    PartnerPageError("ERR#PARTNER_MOVE");
    return;
  }
  const TPartnerPageContext& c = PartnerPageContext();
  const AnsiString statement = "UPDATE users_conn SET type_conn=" + vcl::IntToStr(to) + " WHERE id_user=" +
                               vcl::IntToStr(PartnerPageOwnId()) + " and id_user_conn=" + vcl::IntToStr(id);
  if (!c.ExecSQL || !c.ExecSQL(statement)) {
    PartnerPageError("ERR#PARTNER_MOVE");
    return;
  }
  // Moved records are appended after the target's used rows, and the check above guarantees room
  // for them.
  for (TPartner& moved : TakePartnerRecords(source, id)) (*target.Rows)[static_cast<size_t>((*target.Count)++)] = std::move(moved);
  PartnerRows = CountPartners();
  BlockedRows = CountBlocked();
  const int shown = ListKind == 1 ? PartnerRows : BlockedRows;
  TntScrollBar->SetMax(shown > 0 ? shown : 1);
  // The target table is sorted, and the list still shown, which is the source, is redrawn. A move
  // to the partner list also keeps that list's selection while sorting.
  if (to == 2) {
    SortBlocked();
    DrawPartners();
  } else {
    SortPartners(true);
    DrawBlocked();
  }
}

void TFrame31::TntPopupMenuToolsPopup(vcl::TObject*) {
  const TPartnerPageContext& c = PartnerPageContext();
  // Captions are copied from the buttons, so menu and buttons show the same translated text.
  PopUpHivas->SetCaption(ZORVColorButtonCall->Caption());
  PopUpChat->SetCaption(ZORVColorButtonChat->Caption());
  PopUpDelete->SetCaption(ZORVColorButtonDelete->Caption());
  PopUpMovePartnerTiltott->SetCaption(PartnerPageText("FRAME31#POPUPMOVEPARTNERTILTOTT"));
  PopUpMovePartner->SetCaption(PartnerPageText("FRAME31#POPUPMOVEPARTNER"));
  if (c.CalendarTabCaption) PopUpHatarido->SetCaption(c.CalendarTabCaption());
  PopUpHivas->SetEnabled(ZORVColorButtonCall->Enabled());
  PopUpChat->SetEnabled(ZORVColorButtonChat->Enabled());
  PopUpFileTransfer->SetEnabled(ListKind == 1);
  PopUpMovePartnerTiltott->SetEnabled(ListKind == 1);
  PopUpMovePartner->SetEnabled(ListKind == 2);
  PopUpDelete->SetEnabled(ZORVColorButtonDelete->Enabled());
  // The calendar item needs the context's approval and the partner list.
  PopUpHatarido->SetEnabled(c.CalendarTabEnabled && c.CalendarTabEnabled() && ListKind == 1);
}

// ---- Name filter ----

void TFrame31::TntEditSearchChange(vcl::TObject*) {
  // Matching lower-cases both sides, so case is ignored, and an empty filter lists everyone.
  const WideString filter = vcl::WideLowerCase(TntEditSearch->Text());
  // Both tables are filtered, so switching lists keeps the same filter.
  for (int32_t kind : {1, 2}) {
    const TPartnerTable t = PartnerTableOf(kind);
    for (int i = 0; i < PartnerRowsUsed(t); ++i) {
      TPartner& p = (*t.Rows)[static_cast<size_t>(i)];
      p.Listed = filter.empty() ||
                 vcl::WideLowerCase(vcl::AnsiToWide(p.UserName)).find(filter) != WideString::npos ||
                 vcl::WideLowerCase(p.Name).find(filter) != WideString::npos;
    }
  }
  PartnerRows = CountPartners();
  BlockedRows = CountBlocked();
  // The counts changed, so the scroll bar's range is reset for the list shown.
  ResetScrollBar(ListKind == 1 ? PartnerRows : BlockedRows);
  Redraw();
  // The focus goes back to the edit, since the redraw may have moved it.
  if (TntEditSearch->CanFocus()) TntEditSearch->SetFocus();
}
