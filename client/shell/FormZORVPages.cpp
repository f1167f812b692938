// The pages of the main window: each created once, hidden, owned by the window and kept in its
// global; the globals are forgotten with their owner.
#include "client/controls/FrameProgress.h"
#include "client/controls/PageFrame.h"
#include "client/conversation/pages/Frame31.h"
#include "client/conversation/pages/Frame32.h"
#include "client/conversation/pages/Frame33.h"
#include "client/conversation/pages/Frame34.h"
#include "client/conversation/pages/FramePictureContainer.h"
#include "client/drills/pages/Frame1.h"
#include "client/drills/pages/Frame1_0.h"
#include "client/drills/pages/Frame1_1.h"
#include "client/drills/pages/Frame1_2.h"
#include "client/drills/pages/Frame1_3.h"
#include "client/drills/pages/Frame1_4.h"
#include "client/drills/pages/Frame1_5.h"
#include "client/drills/pages/Frame1_6.h"
#include "client/drills/pages/Frame1_7.h"
#include "client/drills/pages/Frame1_8.h"
#include "client/drills/pages/Frame1_9.h"
#include "client/drills/pages/Frame7.h"
#include "client/export/pages/Frame6.h"
#include "client/export/pages/Frame6_1.h"
#include "client/export/pages/Frame6_2.h"
#include "client/lessons/pages/Frame4.h"
#include "client/lessons/pages/Frame4_2.h"
#include "client/lessons/pages/Frame4_2_1.h"
#include "client/lessons/pages/Frame4_3.h"
#include "client/lessons/pages/Frame4_4.h"
#include "client/lessons/pages/Frame4_5.h"
#include "client/lessons/pages/Frame4_6.h"
#include "client/lessons/pages/Frame5.h"
#include "client/shell/FormZORV.h"
#include "client/shell/Frame8.h"
#include "client/shell/Frame84.h"
#include "client/shell/FrameBase.h"
#include "client/shell/FrameBrowser.h"
#include "client/shell/FrameLogin.h"
#include "client/shell/FrameWizard.h"
#include "client/shell/SettingsPages.h"
#include "client/tests/pages/Frame2.h"
#include "client/tests/pages/Frame2_1.h"
#include "client/conversation/pages/Form_IncomingCall.h"

// Builds every page of the main window once, with the window as owner, and leaves all of them
// hidden. The pages go to three places: the page panel, with the fixed page size; the browser
// panel; or the work area itself, where two of them are centred. Once all of them exist, the Wire
// and Create helpers connect the parts in a fixed order, and only then are the shared click and
// timer handlers attached. ForgetPages undoes the bookkeeping by setting the globals back to null
// without freeing anything, so it fits the moment the owner is freeing the pages.
void TFormZORV::CreatePages() {
  // Registered before any page exists. ForgetPages clears the registration only while it still
  // points at this window.
  SetMainWindowServices(this);
  HelpVideoHost = HelpVideoHostSetting();

  // The pages of the page panel, in their order.
  for (vcl::TFrame* page : std::initializer_list<vcl::TFrame*>{
           Frame1 = vcl::New<TFrame1>(this),         Frame1_0 = vcl::New<TFrame1_0>(this),
           Frame1_1 = vcl::New<TFrame1_1>(this),     Frame1_2 = vcl::New<TFrame1_2>(this),
           Frame1_3 = vcl::New<TFrame1_3>(this),     Frame1_4 = vcl::New<TFrame1_4>(this),
           Frame1_5 = vcl::New<TFrame1_5>(this),     Frame1_6 = vcl::New<TFrame1_6>(this),
           Frame1_7 = vcl::New<TFrame1_7>(this),     Frame1_8 = vcl::New<TFrame1_8>(this),
           Frame1_9 = vcl::New<TFrame1_9>(this),     Frame2 = vcl::New<TFrame2>(this),
           Frame2_1 = vcl::New<TFrame2_1>(this),     Frame31 = vcl::New<TFrame31>(this),
           Frame32 = vcl::New<TFrame32>(this),       Frame33 = vcl::New<TFrame33>(this),
           Frame34 = vcl::New<TFrame34>(this),       Frame4 = vcl::New<TFrame4>(this),
           Frame4_2 = vcl::New<TFrame4_2>(this),     Frame4_2_1 = vcl::New<TFrame4_2_1>(this),
           Frame4_3 = vcl::New<TFrame4_3>(this),     Frame4_4 = vcl::New<TFrame4_4>(this),
           Frame4_5 = vcl::New<TFrame4_5>(this),     Frame4_6 = vcl::New<TFrame4_6>(this),
           Frame5 = vcl::New<TFrame5>(this),         Frame6 = vcl::New<TFrame6>(this),
           Frame6_1 = vcl::New<TFrame6_1>(this),     Frame6_2 = vcl::New<TFrame6_2>(this),
           Frame7 = vcl::New<TFrame7>(this),         Frame8 = vcl::New<TFrame8>(this),
           FrameWizard1 = vcl::New<TFrameWizard1>(this), FrameWizard2 = vcl::New<TFrameWizard2>(this)}) {
    // Each global is assigned inside the initializer list, so all thirty-two pages exist before
    // the first one is parented.
    page->SetParent(PagePanel);
    // The page panel takes its size only when a page is laid out; the pages have the page size now.
    page->SetBounds(0, 0, kPageFrameWidth, kPageFrameHeight);
    // Every page starts hidden, and nothing in this method shows one.
    page->SetVisible(false);
  }
  // These run only after every page global above has been assigned.
  CreateWordDialogs();
  FillTestPagesContext();
  // The browser page gets no bounds here and keeps the size it has in its own panel.
  FrameBrowser = vcl::New<TFrameBrowser>(this);
  FrameBrowser->SetParent(BrowserPanel);
  FrameBrowser->SetVisible(false);

  // The start-up pages and the settings pages the login writes into stand in the work area itself.
  for (vcl::TFrame* page : std::initializer_list<vcl::TFrame*>{
           FrameLogin = vcl::New<TFrameLogin>(this), FrameProgress = vcl::New<TFrameProgress>(this),
           FrameBase = vcl::New<TFrameBase>(this), FrameTimeZone = vcl::New<TFrameTimeZone>(this)}) {
    // These four pages keep their own size rather than the fixed page size.
    page->SetParent(PanelWorkPlace);
    page->SetVisible(false);
  }
  for (vcl::TFrame* page : {static_cast<vcl::TFrame*>(FrameBase), static_cast<vcl::TFrame*>(FrameTimeZone)}) {
    // Centring uses integer division. For example, a work area 800 wide and a page 600 wide give a
    // left of 100. A page larger than the panel gets a negative offset.
    page->SetLeft((PanelWorkPlace->Width() - page->Width()) / 2);
    page->SetTop((PanelWorkPlace->Height() - page->Height()) / 2);
  }

  // The four settings pages live in the settings container's panel.
  Frame81 = vcl::New<TFrame81>(this);
  Frame82 = vcl::New<TFrame82>(this);
  Frame83 = vcl::New<TFrame83>(this);
  Frame84 = vcl::New<TFrame84>(this);
  // Placing the four settings pages needs all of them to exist, so this comes after all four are
  // created.
  Frame8->PlaceSubPages();
  WireExportPages();
  WireLauncher();
  WireDrillPages();
  WireWordPages();
  WireLessonPages();
  WireHistoryPages();
  WirePartnerPage();
  // The incoming-call window is made before the conversation page is wired. ForgetPages mirrors
  // this by clearing Form_IncomingCall before ForgetConversationPage.
  CreateIncomingCallWindow();
  WireConversationPage();
  LoadSortCursor();

  // The holder of the status pictures: never shown, on no page.
  FramePictureContainer = vcl::New<TFramePictureContainer>(this);

  // All buttons share one handler, and all tab labels share another; each handler tells the
  // controls apart by the sender it receives.
  for (TZORVButton* b : ZORVButtons) b->OnClick = [this](vcl::TObject* s) { ZORVButtonClick(s); };
  for (vcl::TTntLabel* l : CommTabLabels) l->OnClick = [this](vcl::TObject* s) { SelectCommPage(s); };
  PageInfoImage->OnClick = [this](vcl::TObject* s) { PageInfoImageClick(s); };
  BrowserCloseImage->OnClick = [this](vcl::TObject* s) { BrowserCloseImageClick(s); };
  // Only the handler is set here; this code does not enable the timer.
  TimerClickHere.SetOnTimer([this](vcl::TObject* s) { TimerClickHereTimer(s); });
  WireWizardMenu();
}

// Only forgets pointers and frees nothing. The partner, conversation and drill parts are released
// through their own helpers before the page globals are cleared.
void TFormZORV::ForgetPages() {
  // The equality check leaves alone a registration that belongs to another window.
  if (MainWindowServices() == this) SetMainWindowServices(nullptr);
  ForgetPartnerPage();
  Form_IncomingCall = nullptr;
  ForgetConversationPage();
  // Unwired while the drill page globals still point at their pages.
  UnwireDrillPages();
  Frame1 = nullptr;
  Frame1_0 = nullptr;
  Frame1_1 = nullptr;
  Frame1_2 = nullptr;
  Frame1_3 = nullptr;
  Frame1_4 = nullptr;
  Frame1_5 = nullptr;
  Frame1_6 = nullptr;
  Frame1_7 = nullptr;
  Frame1_8 = nullptr;
  Frame1_9 = nullptr;
  Frame2 = nullptr;
  Frame2_1 = nullptr;
  Frame31 = nullptr;
  Frame32 = nullptr;
  Frame33 = nullptr;
  Frame34 = nullptr;
  FramePictureContainer = nullptr;
  Frame4 = nullptr;
  Frame4_2 = nullptr;
  Frame4_2_1 = nullptr;
  Frame4_3 = nullptr;
  Frame4_4 = nullptr;
  Frame4_5 = nullptr;
  Frame4_6 = nullptr;
  Frame5 = nullptr;
  Frame6 = nullptr;
  Frame6_1 = nullptr;
  Frame6_2 = nullptr;
  Frame7 = nullptr;
  Frame8 = nullptr;
  FrameWizard1 = nullptr;
  FrameWizard2 = nullptr;
  FrameBrowser = nullptr;
  FrameBase = nullptr;
  FrameTimeZone = nullptr;
}
