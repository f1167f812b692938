/*
 * Builds and runs one partner search sub-page. The constructor lays out the popup menu first, then
 * the filters, the search button, the result grid and the scroll bar, and wires each control to a
 * member handler. The sex and age labels cycle their filter values. The search button turns the
 * name, sex, age and topic into one statement, parses the reply into Results, and ShowResults
 * writes it to the grid. Grid rows, the scroll bar position and Current() all count results from
 * row 1, because row 0 is the header. Adding a result, the menu actions and the grid's Enter
 * handler all work on ListPage(), the list page that holds the tables and the buttons.
 */
#include "client/conversation/pages/FrameSearchPartner.h"

#include <algorithm>
#include <string>
#include <vector>

#include "client/controls/DataModuleZORV.h"
#include "client/controls/PageLayout.h"
#include "client/controls/ZORVColorButton.h"
#include "client/controls/ZORVEdit.h"
#include "client/controls/ZORVGrid.h"
#include "client/controls/ZORVPanel.h"
#include "client/conversation/pages/PartnerPageContext.h"
#include "client/foundation/Translate.h"
#include "platform/vcl/StringList.h"

// Each global points at the latest instance of its page. The destructors clear it only while it
// still points at that instance.
TFrame_SearchPartner1* Frame_SearchPartner1 = nullptr;
TFrame_SearchPartner2* Frame_SearchPartner2 = nullptr;
TFrame_SearchPartner3* Frame_SearchPartner3 = nullptr;

namespace {

using pagelayout::Make;

constexpr int kSearchWidth = 246, kSearchHeight = 349;
constexpr int kSearchGridWidth = 245, kSearchGridHeight = 189, kSearchScrollWidth = 11;
// The grid fills the bottom of the frame: 349 − 189 puts its top at 160, just below the search
// button (138 + 21 = 159). The scroll bar sits inside the grid's right edge, at 245 − 11 = 234.
constexpr int kSearchGridTop = kSearchHeight - kSearchGridHeight;
constexpr vcl::TColor kSearchTextColor = 3881787;
constexpr vcl::TColor kSearchGreyText = 0x808080;

// Without a Translator, the key itself is shown, widened as it stands.
WideString SearchText(const AnsiString& key) { return Translator ? Translator->Translate(key) : vcl::AnsiToWide(key); }

// Only 1 and 2 have captions; every other value, the filter's starting 0 among them, gives an
// empty caption.
WideString SexText(int sex) {
  if (sex == 1) return SearchText("FRAME31#RESULT1_WOMAN");
  if (sex == 2) return SearchText("FRAME31#RESULT1_MAN");
  return WideString();
}

void SearchFont(vcl::TControl* c, bool bold) {
  c->Font()->SetName("Tahoma");
  c->Font()->SetHeight(-11);
  c->Font()->SetColor(kSearchTextColor);
  c->Font()->SetStyle(bold ? vcl::TFontStyles{vcl::fsBold} : vcl::TFontStyles{});
}

// The type of the learner's stored link to the user; -1 when there is none or no answer.
int StoredLinkType(const AnsiString& own, int32_t user) {
  // PartnerQueryNumber gives -1 when no row or no non-negative number comes back, so a missing
  // link never equals list kind 1 or 2.
  return PartnerQueryNumber("SELECT type_conn FROM users_conn WHERE id_user=" + own +
                            " and id_user_conn=" + vcl::IntToStr(user));
}

}  // namespace

TFrame_SearchPartner::TFrame_SearchPartner(vcl::TComponent* AOwner, int number)
    : TPartnerSearchPage(AOwner), Number(number), owner_(AOwner) {
  SetName("Frame_SearchPartner" + std::to_string(number));
  SetBounds(0, 0, kSearchWidth, kSearchHeight);
  SetColor(kSearchFrameColor);
  // The menu must exist before BuildControls, which hands it to the result grid as the grid's
  // popup menu.
  BuildMenu();
  BuildControls();
}

void TFrame_SearchPartner::FinishCreate() {
  if (Translator) Translator->TranslateFrame(this);
}

TFrame_SearchPartner1::TFrame_SearchPartner1(vcl::TComponent* AOwner) : TFrame_SearchPartner(AOwner, 1) {
  FinishCreate();
  Frame_SearchPartner1 = this;
}
TFrame_SearchPartner1::~TFrame_SearchPartner1() {
  if (Frame_SearchPartner1 == this) Frame_SearchPartner1 = nullptr;
}
TFrame_SearchPartner2::TFrame_SearchPartner2(vcl::TComponent* AOwner) : TFrame_SearchPartner(AOwner, 2) {
  FinishCreate();
  Frame_SearchPartner2 = this;
}
TFrame_SearchPartner2::~TFrame_SearchPartner2() {
  if (Frame_SearchPartner2 == this) Frame_SearchPartner2 = nullptr;
}
TFrame_SearchPartner3::TFrame_SearchPartner3(vcl::TComponent* AOwner) : TFrame_SearchPartner(AOwner, 3) {
  FinishCreate();
  Frame_SearchPartner3 = this;
}
TFrame_SearchPartner3::~TFrame_SearchPartner3() {
  if (Frame_SearchPartner3 == this) Frame_SearchPartner3 = nullptr;
}

TFrame31* TFrame_SearchPartner::ListPage() const {
  // The owner is used when it is a list page. Otherwise the global Frame31 is used, which may be
  // null, so every caller checks the result.
  if (auto* page = dynamic_cast<TFrame31*>(owner_)) return page;
  return Frame31;
}

void TFrame_SearchPartner::BuildMenu() {
  TntPopupMenuTools = vcl::New<vcl::TTntPopupMenu>(this);
  TntPopupMenuTools->SetName("TntPopupMenuTools");
  TntPopupMenuTools->OnPopup = [this](vcl::TObject* s) { TntPopupMenuToolsPopup(s); };
  // Page 1 shows call, chat, file sending and the first separator. Pages 2 and 3 show the second
  // separator and the calendar item instead. Both add items show on every page.
  const bool learners = Number == 1;
  auto item = [&](vcl::TTntMenuItem*& it, const char* name, const char16_t* caption, bool visible,
                  vcl::TNotifyEvent click) {
    it = vcl::New<vcl::TTntMenuItem>(this);
    it->SetName(name);
    it->SetCaption(caption);
    it->SetVisible(visible);
    it->OnClick = std::move(click);
    TntPopupMenuTools->Items()->Add(it);
  };
  item(PopUpHivas, "PopUpHivas", u"Hívás", learners, [this](vcl::TObject* s) { PopUpHivasClick(s); });
  item(PopUpChat, "PopUpChat", u"Chat", learners, [this](vcl::TObject* s) { PopUpChatClick(s); });
  item(Fileklds1, "Fileklds1", u"Fileküldés", learners,
       learners ? vcl::TNotifyEvent([this](vcl::TObject* s) { Fileklds1Click(s); }) : vcl::TNotifyEvent());
  item(N1, "N1", u"-", learners, nullptr);
  item(PopUpAdd, "PopUpAdd", u"Hozzáadás a partnerekhez", true, [this](vcl::TObject* s) { PopUpAddClick(s); });
  item(PopUpAddTiltott, "PopUpAddTiltott", u"Hozzáadás a tiltott partnerekhez", true,
       [this](vcl::TObject* s) { PopUpAddTiltottClick(s); });
  item(N2, "N2", u"-", !learners, nullptr);
  item(PopUpHatarido, "PopUpHatarido", u"Határidőnapló", !learners,
       [this](vcl::TObject* s) { PopUpHataridoClick(s); });
}

void TFrame_SearchPartner::BuildControls() {
  // The four filters: a caption, then an edit drawn in a disabled frame or a clickable label.
  struct Filter {
    const char* caption;
    const char16_t* text;
    int top;
  };
  const Filter filters[] = {{"TntLabelZORVName", u"ZORV név:", 6},
                            {"TntLabelSex", u"Nem:", 28},
                            {"TntLabelAge", u"Életkor:", 50},
                            {"TntLabelTopic", u"Témakör:", 72}};
  // Each caption sits 2 pixels below its filter's top, so its text lines up with the edit or label
  // beside it.
  for (const Filter& f : filters) SearchFont(pagelayout::Title(this, this, f.caption, 8, f.top + 2, 72, f.text), false);
  auto edit = [this](TZORVEdit*& frame, vcl::TTntEdit*& e, const char* frameName, const char* name, int top) {
    // The disabled TZORVEdit only draws the box. The borderless edit placed inside it takes the
    // typing: 83 = 80 + 3, and width 152 = 158 − 6.
    frame = Make<TZORVEdit>(this, this, frameName, 80, top, 158, 20);
    frame->SetEnabled(false);
    e = Make<vcl::TTntEdit>(this, this, name, 83, top + 3, 152, 15);
    e->SetBorderStyle(vcl::bsNone);
    e->SetText(u"");
    SearchFont(e, true);
    // Both edits share the name edit's enter and exit handlers, which only switch the search
    // button's default state.
    e->OnEnter = [this](vcl::TObject* s) { TntEditZORVNameEnter(s); };
    e->OnExit = [this](vcl::TObject* s) { TntEditZORVNameExit(s); };
  };
  edit(ZORVEditName, TntEditZORVName, "ZORVEditName", "TntEditZORVName", 6);
  edit(ZORVEditTopic, TntEditTopic, "ZORVEditTopic", "TntEditTopic", 72);
  auto label = [this](const char* name, int top, vcl::TNotifyEvent click) {
    auto* l = Make<TZORVSimpleLabel>(this, this, name, 80, top, 158, 16);
    l->SetAutoSize(false);
    l->SetTransparent(true);
    // The label stays empty until the first click sets its caption from the filter value.
    l->SetCaption(u"");
    l->SetCursor(vcl::crHandPoint);
    SearchFont(l, true);
    l->OnClick = std::move(click);
    return l;
  };
  ZORVSimpleLabelSex = label("ZORVSimpleLabelSex", 30, [this](vcl::TObject* s) { ZORVSimpleLabelSexClick(s); });
  ZORVSimpleLabelAge = label("ZORVSimpleLabelAge", 52, [this](vcl::TObject* s) { ZORVSimpleLabelAgeClick(s); });
  if (Number == 1) {
    // Filters the learners' page shows but does not offer, one line each below the topic.
    int top = 94;
    for (auto [name, caption] : {std::pair{"TntLabelLevel", u"Tudásszint:"},
                                 std::pair{"TntLabelAllowedCountries", u"Engedélyezett országok:"},
                                 std::pair{"TntLabelDeniedCountries", u"Tiltott országok:"}}) {
      auto* l = pagelayout::Title(this, this, name, 8, top, 200, caption);
      SearchFont(l, false);
      l->Font()->SetColor(kSearchGreyText);
      // Each line starts where the previous label ends. The search button below stays at 138
      // however tall these lines are.
      top += l->Height();
    }
  }

  ZORVColorButton2 = Make<TZORVColorButton>(this, this, "ZORVColorButton2", 8, 138, 230, 21);
  ZORVColorButton2->SetCaption(u"Keresés");
  ZORVColorButton2->SetBkgndColor(kSearchFrameColor);
  ZORVColorButton2->Font()->SetName("Tahoma");
  ZORVColorButton2->Font()->SetHeight(-12);
  ZORVColorButton2->Font()->SetColor(vcl::clWhite);
  ZORVColorButton2->Font()->SetStyle({vcl::fsBold});
  // The image lists are attached only when the data module exists; the button is built either way.
  if (DataModuleZORV) ZORVColorButton2->SetImages(DataModuleZORV->ImageListButton);
  ZORVColorButton2->OnClick = [this](vcl::TObject* s) { ZORVColorButton2Click(s); };

  ZORVGridResult = Make<TZORVGrid>(this, this, "ZORVGridResult", 0, kSearchGridTop, kSearchGridWidth, kSearchGridHeight);
  TZORVGrid* g = ZORVGridResult;
  g->SetColCount(5);
  g->SetFixedCols(0);
  g->SetFixedRows(1);
  // One header row above eight result rows. ShowResults goes back to this size whenever fewer than
  // eight results come back.
  g->SetRowCount(9);
  g->SetDefaultColWidth(47);
  g->SetDefaultRowHeight(20);
  g->SetBorderStyle(vcl::bsNone);
  g->SetOptions(vcl::TGridOptions{vcl::goRowSelect});
  g->PictureHeader()->LoadFromFile(ProgramImageFile("GridHeader.png"));
  g->SetCheckable(true);
  g->SetHideSelection(true);
  if (DataModuleZORV) g->SetCheckImages(DataModuleZORV->ImageListCheckSpc);
  g->SetPopupMenu(TntPopupMenuTools);
  g->OnClick = [this](vcl::TObject* s) { ZORVGridResultClick(s); };
  g->OnDblClick = [this](vcl::TObject* s) { ZORVGridResultDblClick(s); };
  g->OnEnter = [this](vcl::TObject* s) { ZORVGridResultEnter(s); };
  g->OnMouseDown = [this](vcl::TObject* s, vcl::TMouseButton b, vcl::TShiftState sh, int x, int y) {
    ZORVGridResultMouseDown(s, b, sh, x, y);
  };

  ScrollBar = Make<vcl::TTntScrollBar>(this, this, "ScrollBar", kSearchGridWidth - kSearchScrollWidth, kSearchGridTop,
                                       kSearchScrollWidth, kSearchGridHeight);
  ScrollBar->SetKind(vcl::sbVertical);  // the kind swaps width and height
  ScrollBar->SetBounds(kSearchGridWidth - kSearchScrollWidth, kSearchGridTop, kSearchScrollWidth, kSearchGridHeight);
  // Minimum, position and maximum all start at 1 until a search sets the maximum to the result
  // count.
  ScrollBar->SetParams(1, 1, 1);
  ScrollBar->SetTabStop(false);
  ScrollBar->OnChange = [this](vcl::TObject* s) { ScrollBarChange(s); };

  // The add button lies over the header's first column, which ShowResults leaves empty in every
  // row.
  ZORVColorButtonCopy = Make<TZORVColorButton>(this, this, "ZORVColorButtonCopy", 2, kSearchGridTop + 2, 21, 16);
  ZORVColorButtonCopy->SetCaption(u"+");
  ZORVColorButtonCopy->SetHint(u"Felvétel a Partnerek/Tiltott partnerek listájába");
  ZORVColorButtonCopy->SetShowHint(true);
  ZORVColorButtonCopy->SetBkgndColor(kSearchFrameColor);
  if (DataModuleZORV) ZORVColorButtonCopy->SetImages(DataModuleZORV->ImageListButton);
  ZORVColorButtonCopy->OnClick = [this](vcl::TObject* s) { ZORVColorButtonCopyClick(s); };
}

// ---- Filters ----

void TFrame_SearchPartner::ZORVSimpleLabelSexClick(vcl::TObject*) {
  // Cycles 0 → 1 → 2 → 0. Making the search button the default lets Enter start a search with the
  // new value.
  SexFilter = (SexFilter + 1) % 3;
  ZORVSimpleLabelSex->SetCaption(SexText(SexFilter));
  ZORVColorButton2->SetDefault(true);
}

void TFrame_SearchPartner::ZORVSimpleLabelAgeClick(vcl::TObject*) {
  // Cycles through 0 to 5, so the sixth click brings 5 back to 0. AgeCaption gives the caption for
  // each value.
  AgeFilter = (AgeFilter + 1) % 6;
  ZORVSimpleLabelAge->SetCaption(partnersearch::AgeCaption(AgeFilter));
  ZORVColorButton2->SetDefault(true);
}

// Enter in either edit runs the search.
void TFrame_SearchPartner::TntEditZORVNameEnter(vcl::TObject*) { ZORVColorButton2->SetDefault(true); }
void TFrame_SearchPartner::TntEditZORVNameExit(vcl::TObject*) { ZORVColorButton2->SetDefault(false); }

// ---- Search ----

void TFrame_SearchPartner::ZORVColorButton2Click(vcl::TObject*) {
  // Reset first, so that when a callback is missing or the query fails the grid is redrawn empty
  // and Current() finds nothing.
  ResultCount = 0;
  const TPartnerPageContext& c = PartnerPageContext();
  TSearchFilter filter;
  filter.Name = TntEditZORVName->Text();
  filter.Sex = SexFilter;
  filter.Age = AgeFilter;
  filter.Topic = TntEditTopic->Text();
  // A missing callback gives own id 0 and an empty language code; the statement is still built and
  // sent.
  const AnsiString statement = partnersearch::Statement(Number, c.OwnUserId ? c.OwnUserId() : 0,
                                                        c.LearnedLanguage ? c.LearnedLanguage() : AnsiString(), filter);
  vcl::TStringList rows;
  // The gateway keeps the loop turning while it waits; the table is filled only from a whole reply.
  if (c.OpenSQL && c.OpenSQL(statement, rows)) {
    std::vector<AnsiString> lines;
    // The reply's rows are copied into a vector for ParseResults, which is also given the current
    // time. It returns how many results it stored in Results.
    for (int i = 0; i < rows.Count(); ++i) lines.push_back(rows[i]);
    ResultCount = partnersearch::ParseResults(Number, lines, vcl::Now(), Results);
    partnersearch::SortResults(Results, ResultCount);
  }
  ShowResults();
}

void TFrame_SearchPartner::ShowResults() {
  TZORVGrid* g = ZORVGridResult;
  // Fewer than eight results keep the nine-row grid, scrolled back to the top. Eight or more
  // results get one row per result, so 20 results give 21 rows.
  if (ResultCount < 8) {
    g->SetTopRow(1);
    g->SetRowCount(9);
  } else {
    g->SetRowCount(ResultCount + 1);
  }
  // Old checks and the first eight rows are wiped, so a shorter result leaves no stale text
  // behind. Rows past 8 exist only when this search fills them.
  g->ClearChecked();
  for (int row = 1; row <= 8; ++row)
    for (int col = 0; col <= 4; ++col) g->SetCells(col, row, WideString());
  for (int k = 0; k < ResultCount; ++k) {
    const TSearchResult& r = Results[static_cast<size_t>(k)];
    const int row = k + 1;
    // Column 0 stays empty for the check image. Column 4 holds the level on page 1 and the rating
    // text on the other pages.
    WideString cells[5] = {WideString(), vcl::AnsiToWide(r.UserName), SexText(r.Sex), vcl::Utf8ToWide(r.Country),
                           Number == 1 ? vcl::IntToWide(r.Level) : partnersearch::RatingText(r.Rating)};
    if (r.Reachable) {
      g->SetCheckedRow(row, true, false);
      // Reachable users in red.
      for (int col = 1; col <= 4; ++col) cells[col] = u"\x01" + cells[col] + u"\x02";
    }
    for (int col = 0; col <= 4; ++col) g->SetCells(col, row, cells[col]);
  }
  // A maximum of at least 1 keeps the minimum no larger than the maximum when there are no
  // results.
  ScrollBar->SetParams(1, 1, std::max(ResultCount, 1));
  g->Invalidate();
}

// ---- Grid and scroll bar ----

const TSearchResult* TFrame_SearchPartner::Current() const {
  const int row = ZORVGridResult->Row();
  // Row r maps to Results[r − 1], so row 3 gives Results[2]. Row 0 and rows past ResultCount give
  // null.
  return row >= 1 && row <= ResultCount ? &Results[static_cast<size_t>(row - 1)] : nullptr;
}

bool TFrame_SearchPartner::CurrentResult(TPartner& out) const {
  const TSearchResult* r = Current();
  if (!r) return false;
  out = TPartner{};
  out.Id = r->Id;
  out.UserName = r->UserName;
  out.Name = r->FullName;
  out.Reachable = r->Reachable;
  out.LastSeen = r->LastPing;
  out.PingAge = r->PingAge;
  // Number − 1 maps pages 1, 2 and 3 onto the kinds 0 learner, 1 native speaker and 2 teacher.
  out.CommType = Number - 1;
  return true;
}

// Keeps the scroll bar on the grid's row, so both controls count results from 1.
void TFrame_SearchPartner::ZORVGridResultClick(vcl::TObject*) { ScrollBar->SetPosition(ZORVGridResult->Row()); }

void TFrame_SearchPartner::ScrollBarChange(vcl::TObject*) {
  const int row = ScrollBar->Position();
  // Only rows 1 to RowCount − 1 are taken. The grid moves only when it sits on another row, which
  // it does not when the position came from a grid click.
  if (row >= 1 && row < ZORVGridResult->RowCount() && row != ZORVGridResult->Row()) ZORVGridResult->SetRow(row);
}

void TFrame_SearchPartner::ZORVGridResultMouseDown(vcl::TObject*, vcl::TMouseButton Button, vcl::TShiftState, int X,
                                                    int Y) {
  // The press chooses this grid itself: in a window that is not active the focus comes only with
  // the window, and raises no Enter.
  ZORVGridResultEnter(nullptr);
  if (Button != vcl::mbRight) return;
  // The row under the pointer becomes current, as a left press makes it, before the menu opens.
  int col = -1, row = -1;
  ZORVGridResult->MouseToCell(X, Y, col, row);
  if (ZORVGridResult->CanFocus() && !ZORVGridResult->Focused()) ZORVGridResult->SetFocus();
  // Row 0, the header, and -1, no cell, leave the current row as it was.
  if (row >= 1 && row != ZORVGridResult->Row()) ZORVGridResult->SetRow(row);
}

void TFrame_SearchPartner::ZORVGridResultEnter(vcl::TObject*) {
  // Tells the list page which search page, 1 to 3, its selection came from.
  if (TFrame31* page = ListPage()) page->SelectionSource = Number;
}

void TFrame_SearchPartner::ZORVGridResultDblClick(vcl::TObject*) {
  const TSearchResult* r = Current();
  if (!r) return;
  // The profile opens only when the context provides ShowProfile.
  if (const auto& show = PartnerPageContext().ShowProfile) show(r->Id);
}

// ---- Adding to a list ----

void TFrame_SearchPartner::ZORVColorButtonCopyClick(vcl::TObject*) {
  const TSearchResult* current = Current();
  TFrame31* page = ListPage();
  if (!current || !page) return;
  // A copy: the gateway turns the loop while it waits, and a search may replace the table.
  const TSearchResult r = *current;
  // List kind 2 targets the blocked table; every other kind targets the partners table.
  const int32_t kind = page->ListKind == 2 ? 2 : 1;
  const TPartnerPageContext& c = PartnerPageContext();
  const auto& get = kind == 1 ? c.Partners : c.Blocked;
  const TPartnerTable table = get ? get() : TPartnerTable{};
  auto error = [&c] {
    if (c.Error) c.Error("ERR#PARTNER_NEW");
  };
  // A full table could not hold what the server would store.
  if (!table.Rows || !table.Count || *table.Count < 0 || *table.Count >= static_cast<int>(table.Rows->size())) {
    error();
    return;
  }
  // Listed already: the service holds the link and would refuse a second one.
  for (int i = 0; i < *table.Count; ++i)
    if ((*table.Rows)[static_cast<size_t>(i)].Id == r.Id) {
      error();
      return;
    }
  // A missing OwnUserId callback gives 0 as the own id.
  const AnsiString own = vcl::IntToStr(c.OwnUserId ? c.OwnUserId() : 0);
  const AnsiString statement = "INSERT INTO users_conn (id_user,id_user_conn,type_conn) VALUES (" + own + "," +
                               vcl::IntToStr(r.Id) + "," + vcl::IntToStr(kind) + ")";
  // A refusal may be the statement sent again after its reply was lost: the link then stands as asked.
  if (!c.ExecSQL || (!c.ExecSQL(statement) && StoredLinkType(own, r.Id) != kind)) {
    error();
    return;
  }
  // The tables may have changed while the statement ran.
  const TPartnerTable after = get ? get() : TPartnerTable{};
  // If the table became full or unusable in the meantime, the stored link stays but no local row
  // is added.
  if (!after.Rows || !after.Count || *after.Count < 0 || *after.Count >= static_cast<int>(after.Rows->size())) return;
  TPartner p;
  p.Id = r.Id;
  p.UserName = r.UserName;
  // An empty full name falls back to the user name.
  p.Name = r.FullName.empty() ? vcl::AnsiToWide(r.UserName) : r.FullName;
  p.CommType = Number - 1;
  if (kind == 1) {
    p.Reachable = r.Reachable;
    p.LastSeen = r.LastPing;
    p.PingAge = r.PingAge;
  } else {
    // Blocked rows carry no reachability, only a ping age of -1.
    p.PingAge = -1;
  }
  p.Listed = true;
  (*after.Rows)[static_cast<size_t>((*after.Count)++)] = std::move(p);
  if (kind == 1) {
    // The page recounts the list that changed, sets its scroll bar maximum to at least 1, then
    // re-sorts and redraws that list.
    page->PartnerRows = page->CountPartners();
    page->TntScrollBar->SetMax(std::max(page->PartnerRows, 1));
    page->SortPartners(true);
    page->DrawPartners();
  } else {
    page->BlockedRows = page->CountBlocked();
    page->TntScrollBar->SetMax(std::max(page->BlockedRows, 1));
    page->SortBlocked();
    page->DrawBlocked();
  }
}

// ---- Menu ----

void TFrame_SearchPartner::TntPopupMenuToolsPopup(vcl::TObject*) {
  // Captions and enabled states are copied from the list page each time the menu opens, so the
  // menu mirrors the page's buttons.
  TFrame31* page = ListPage();
  if (!page) return;
  const TPartnerPageContext& c = PartnerPageContext();
  PopUpHivas->SetCaption(page->ZORVColorButtonCall->Caption());
  PopUpHivas->SetEnabled(page->ZORVColorButtonCall->Enabled());
  PopUpChat->SetCaption(page->ZORVColorButtonChat->Caption());
  PopUpChat->SetEnabled(page->ZORVColorButtonChat->Enabled());
  PopUpAdd->SetCaption(SearchText("FRAMESEARCPARTNER#POPUPADD"));
  PopUpAddTiltott->SetCaption(SearchText("FRAMESEARCPARTNER#POPUPADDTILTOTT"));
  if (c.CalendarTabCaption) PopUpHatarido->SetCaption(c.CalendarTabCaption());
  // The calendar item is enabled only while the partners list, kind 1, is shown and the calendar
  // tab is enabled.
  PopUpHatarido->SetEnabled(c.CalendarTabEnabled && c.CalendarTabEnabled() && page->ListKind == 1);
}

void TFrame_SearchPartner::PopUpHivasClick(vcl::TObject*) {
  // Call, chat and file sending go through the list page's own buttons and handler.
  if (TFrame31* page = ListPage()) page->ZORVColorButtonCall->Click();
}

void TFrame_SearchPartner::PopUpChatClick(vcl::TObject*) {
  if (TFrame31* page = ListPage()) page->ZORVColorButtonChat->Click();
}

void TFrame_SearchPartner::Fileklds1Click(vcl::TObject*) {
  if (TFrame31* page = ListPage()) page->PopUpFileTransferClick(page->PopUpFileTransfer);
}

void TFrame_SearchPartner::PopUpAddClick(vcl::TObject*) {
  TFrame31* page = ListPage();
  if (!page) return;
  // Clicks the list page's TntLabelPageCtrl11 tab first. The copy then picks its table from the
  // page's ListKind as that click leaves it.
  page->TntLabelPageCtrl11Click(page->TntLabelPageCtrl11);
  ZORVColorButtonCopyClick(ZORVColorButtonCopy);
}

void TFrame_SearchPartner::PopUpAddTiltottClick(vcl::TObject*) {
  TFrame31* page = ListPage();
  if (!page) return;
  // Same as PopUpAddClick, but through the TntLabelPageCtrl12 tab.
  page->TntLabelPageCtrl12Click(page->TntLabelPageCtrl12);
  ZORVColorButtonCopyClick(ZORVColorButtonCopy);
}

void TFrame_SearchPartner::PopUpHataridoClick(vcl::TObject*) {
  // Page 1 never runs the calendar action, and its item is hidden there as well.
  if (Number == 1) return;
  if (TFrame31* page = ListPage()) page->OpenPartnerCalendar();
}
