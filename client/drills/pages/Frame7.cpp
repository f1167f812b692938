/*
 * Builds the history page's tab strip and sub-page panel, makes the four sub-pages into that panel
 * and switches between them. The tab labels' clicks go through ShowSubPage, which hides the
 * sub-page of CurrentPage and shows the chosen one. It then hands over to SelectPage, which moves
 * the tab strip and reloads the learning or conversation list when its store reports Changed. Init
 * must run before the first switch: until then CurrentPage is 0 and no sub-page is visible. The
 * global sub-page pointers are set here and cleared when the page is destroyed.
 */
#include "client/drills/pages/Frame7.h"

#include "client/controls/PageFrame.h"
#include "client/drills/history/HistoryQTools.h"
#include "client/drills/history/HistoryTools.h"
#include "client/drills/pages/Frame71.h"
#include "client/drills/pages/Frame72.h"
#include "client/drills/pages/HistoryPagesContext.h"
#include "client/foundation/Translate.h"

TFrame7* Frame7 = nullptr;
TFrame73* Frame73 = nullptr;
TFrame74* Frame74 = nullptr;

// A function-local static, so the one context comes into being on first use, whichever file asks
// for it first.
THistoryPagesContext& HistoryPagesContext() {
  static THistoryPagesContext context;
  return context;
}

namespace {

// Each sub-page is owned by the history page, fills the panel's 617 by 340 area and starts hidden;
// Init or ShowSubPage makes one visible.
template <class Frame>
Frame* SubPage(TFrame7* owner, vcl::TWinControl* parent, const char* name) {
  auto* page = vcl::New<Frame>(owner);
  page->SetName(name);
  page->SetParent(parent);
  page->SetBounds(0, 0, 617, 340);
  page->SetVisible(false);
  return page;
}

// Maps a page number to its sub-page; 0 and any number outside 1 to 4 give null, so ShowSubPage
// then skips hiding or showing.
vcl::TFrame* SubPageOf(int32_t page) {
  switch (page) {
    case 1: return Frame71;
    case 2: return Frame72;
    case 3: return Frame73;
    case 4: return Frame74;
    default: return nullptr;
  }
}

}  // namespace

TFrame73::TFrame73(vcl::TComponent* AOwner) : vcl::TFrame(AOwner) {}
TFrame74::TFrame74(vcl::TComponent* AOwner) : vcl::TFrame(AOwner) {}

TFrame7::TFrame7(vcl::TComponent* AOwner) : vcl::TFrame(AOwner) {
  SetUpPageFrame(this, "Frame7");
  // Two tabs for the two labels made below; no label is made for pages 3 and 4.
  ZORVTab = MakePageTabs(this, 2);
  TntLabelPageCtrl11 = MakeTabLabel(this, "TntLabelPageCtrl11", 13, u"Tanulás");
  TntLabelPageCtrl12 = MakeTabLabel(this, "TntLabelPageCtrl12", 156, u"Beszélgetés");
  TntLabelPageCtrl11->OnClick = [this](vcl::TObject* s) { TntLabelPageCtrl11Click(s); };
  TntLabelPageCtrl12->OnClick = [this](vcl::TObject* s) { TntLabelPageCtrl12Click(s); };
  ZORVPanelParent = MakeSubPagePanel(this);
  // Translated before the sub-pages exist, so only the page's own captions are covered here;
  // TFrame71 and TFrame72 translate themselves in their constructors.
  if (Translator) Translator->TranslateFrame(this);

  // Fills the global pointers that SubPageOf, Init and SelectPage read; they must be set before
  // Init runs.
  Frame71 = SubPage<TFrame71>(this, ZORVPanelParent, "Frame71");
  Frame72 = SubPage<TFrame72>(this, ZORVPanelParent, "Frame72");
  Frame73 = SubPage<TFrame73>(this, ZORVPanelParent, "Frame73");
  Frame74 = SubPage<TFrame74>(this, ZORVPanelParent, "Frame74");
}

// The sub-pages go with their owner, so the globals are cleared to keep later callers from
// reaching them.
TFrame7::~TFrame7() {
  Frame71 = nullptr;
  Frame72 = nullptr;
  Frame73 = nullptr;
  Frame74 = nullptr;
}

void TFrame7::Init() {
  // The reloads come before the Initialised check, so each opening refreshes a changed list, not
  // only the first.
  if (THistoryQTools* store = LearningStore(); store && store->Changed) Frame71->LoadList();
  if (THistoryTools* store = ConversationStore(); store && store->Changed) Frame72->LoadList();
  // First opening only: shows the learning list and selects its tab.
  if (Initialised) return;
  Initialised = true;
  Frame71->SetVisible(true);
  CurrentPage = 1;
  SelectPage();
}

void TFrame7::ShowSubPage(int32_t page) {
  // With CurrentPage 0 nothing is hidden; with an unknown page nothing is shown, but CurrentPage
  // still takes the number.
  if (vcl::TFrame* shown = SubPageOf(CurrentPage)) shown->SetVisible(false);
  if (vcl::TFrame* chosen = SubPageOf(page)) chosen->SetVisible(true);
  CurrentPage = page;
  SelectPage();
}

void TFrame7::TntLabelPageCtrl11Click(vcl::TObject*) { ShowSubPage(1); }
void TFrame7::TntLabelPageCtrl12Click(vcl::TObject*) { ShowSubPage(2); }
void TFrame7::TntLabelPageCtrl13Click(vcl::TObject*) { ShowSubPage(3); }
void TFrame7::TntLabelPageCtrl14Click(vcl::TObject*) { ShowSubPage(4); }

void TFrame7::SelectPage() {
  // The tab index is the page minus one, e.g. page 2 selects tab 1; pages outside 1 to 4 leave the
  // tab strip as it is.
  if (CurrentPage >= 1 && CurrentPage <= 4) ZORVTab->SetTabIndex(CurrentPage - 1);
  if (CurrentPage == 1) {
    if (THistoryQTools* store = LearningStore(); store && store->Changed) Frame71->LoadList();
  } else if (CurrentPage == 2) {
    if (THistoryTools* store = ConversationStore(); store && store->Changed) Frame72->LoadList();
  }
}
