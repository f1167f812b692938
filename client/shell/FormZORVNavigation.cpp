// Page navigation: the eight main buttons, leaving the visible page, the show and hide operations
// with their action codes, the common page header, the conversation tabs and the help-video link.
#include <cstdlib>

#include "client/controls/MsgTools.h"
#include "client/conversation/CallAcceptance.h"
#include "client/conversation/VoiceComm.h"
#include "client/conversation/pages/ChatWindows.h"
#include "client/conversation/pages/Frame31.h"
#include "client/conversation/pages/Frame32.h"
#include "client/conversation/pages/Frame33.h"
#include "client/conversation/pages/Frame34.h"
#include "client/drills/pages/Frame1.h"
#include "client/drills/pages/Frame1_0.h"
#include "client/drills/pages/DrillPage.h"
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
#include "client/shell/Frame8.h"
#include "client/shell/FrameBase.h"
#include "client/shell/FrameBrowser.h"
#include "client/shell/FormZORV.h"
#include "client/shell/FrameWizard.h"
#include "client/tests/pages/Frame2.h"
#include "client/tests/pages/Frame2_1.h"
#include "platform/vcl/Application.h"

namespace {

// The header sits at (19,15) and the panel, 395 high, is stacked under it with the footer below
// that. With a header 40 high, the panel top is 55 and the footer top is 450.
constexpr int kHeaderLeft = 19, kHeaderTop = 15, kPanelHeight = 395;
// Conversation tab i is placed at header left + 12 + 140 * i, which gives 31, 171, 311 and 451
// when the header is at 19.
constexpr int kTabLabelStep = 140;

// A null page counts as hidden, so pages that were never created are skipped everywhere below.
bool Shown(const vcl::TControl* page) { return page && page->Visible(); }

template <class F>
void FinishIfShown(F* page) {
  // Only a visible drill page is asked to finish its current question.
  if (Shown(page)) page->FinishQuestion();
}

}  // namespace

AnsiString TFormZORV::HelpVideoHostSetting() {
  // A non-empty environment variable overrides the host; an unset or empty one falls back to
  // ServiceHostSetting.
  if (const char* host = std::getenv("ZORV_HELP_VIDEO_HOST"); host && *host) return host;
  return ServiceHostSetting();
}

// This is the single route between pages. A null Sender leaves the current page without opening
// another: clicked stays 0, every button is switched off and the switch does nothing.
void TFormZORV::ZORVButtonClick(vcl::TObject* Sender) {
  // Leaving the learning area frees the pickers a running Next sequence still uses.
  if (DrillSequenceRunning()) {
    // The whole click is replayed with the same sender once the Next sequence ends, because hiding
    // a drill page now would free pickers it still uses.
    RunAfterDrillSequence([this, Sender] { ZORVButtonClick(Sender); });
    return;
  }
  HideFrameBrowser();
  // Both values are 1-based button numbers, and 0 means none. When several enabled buttons are on,
  // the last one wins.
  int clicked = 0, lit = 0;
  for (int i = 0; i < 8; ++i) {
    TZORVButton* b = ZORVButtons[static_cast<size_t>(i)];
    if (Sender == b) clicked = i + 1;
    if (b->Enabled() && b->OnOff()) lit = i + 1;
  }
  // Clicking the button that is already lit does nothing. For example, with the dictionary shown,
  // lit and clicked are both 5 and the page stays as it is.
  if (clicked != 0 && clicked == lit) return;

  // Leaving a lesson editor with unsaved changes needs a confirmation answered with 1. Any other
  // answer, or a missing message window, stops here and clears FlgLeaveAllowed for
  // LeaveCurrentFrame to report.
  if ((Shown(Frame4_2) || Shown(Frame4_2_1)) && Frame4_2 && Frame4_2->Changed) {
    if (!MsgTools || MsgTools->Question("QST#CANCELCHANGE", 2) != 1) {
      FlgLeaveAllowed = false;
      return;
    }
  }

  const bool drillShown = Shown(Frame1) || Shown(Frame1_1) || Shown(Frame1_2) || Shown(Frame1_3) ||
                          Shown(Frame1_4) || Shown(Frame1_5) || Shown(Frame1_6) || Shown(Frame1_7) ||
                          Shown(Frame1_8) || Shown(Frame1_9);
  // The open question of every visible drill page is finished before the tray is saved and freed.
  // All of this is skipped while quitting.
  if (drillShown && !FlgQuit) {
    FinishIfShown(Frame1_1);
    FinishIfShown(Frame1_2);
    FinishIfShown(Frame1_3);
    FinishIfShown(Frame1_4);
    FinishIfShown(Frame1_5);
    FinishIfShown(Frame1_6);
    FinishIfShown(Frame1_7);
    FinishIfShown(Frame1_8);
    FinishIfShown(Frame1_9);
    SaveAndFreeTray(true);
  }

  // Every visible page is hidden through its own Hide method, so each one logs its action codes
  // and drops the shared chrome.
  if (Shown(Frame1)) HideFrame1();
  if (Shown(Frame1_0)) HideFrame1_0();
  if (Shown(Frame1_1)) HideFrame1_1();
  if (Shown(Frame1_2)) HideFrame1_2();
  if (Shown(Frame1_3)) HideFrame1_3();
  if (Shown(Frame1_4)) HideFrame1_4();
  if (Shown(Frame1_5)) HideFrame1_5();
  if (Shown(Frame1_6)) HideFrame1_6();
  if (Shown(Frame1_7)) HideFrame1_7();
  if (Shown(Frame1_8)) HideFrame1_8();
  if (Shown(Frame1_9)) HideFrame1_9();
  if (Shown(Frame2)) HideFrame2();
  if (Shown(Frame2_1)) HideFrame2_1();
  // Passing true hides the conversation header and tabs as well, not only the page.
  if (Shown(Frame31)) HideFrame31(true);
  if (Shown(Frame32)) HideFrame32(true);
  if (Shown(Frame33)) HideFrame33(true);
  if (Shown(Frame34)) HideFrame34(true);
  if (Shown(Frame4)) HideFrame4();
  if (Shown(Frame4_2)) HideFrame4_2();
  if (Shown(Frame4_2_1)) HideFrame4_2_1();
  if (Shown(Frame4_3)) HideFrame4_3();
  if (Shown(Frame4_4)) HideFrame4_4();
  if (Shown(Frame4_5)) HideFrame4_5();
  if (Shown(Frame4_6)) HideFrame4_6();
  if (Shown(Frame5)) HideFrame5();
  if (Shown(Frame6)) HideFrame6();
  if (Shown(Frame6_1)) HideFrame6_1();
  if (Shown(Frame6_2)) HideFrame6_2();
  if (Shown(Frame7)) HideFrame7();
  if (Shown(Frame8)) HideFrame8();
  if (Shown(FrameWizard1)) HideFrameWizard1();
  if (Shown(FrameWizard2)) HideFrameWizard2();

  HideFrameBrowser();
  PageInfoImage->SetVisible(false);
  // The hidden pages go before the next one is built.
  vcl::Application->ProcessMessages();

  // Only the clicked button is lit; a null sender switches all of them off.
  for (TZORVButton* b : ZORVButtons) b->SetOnOff(Sender != nullptr && b == Sender);

  switch (clicked) {
    case 1: ShowFrame1(); break;
    case 2: ShowFrame2(); break;
    // The conversation button reopens whichever tab was last selected, not always the first.
    case 3: ShowCommPage(CommPage); break;
    case 4: ShowFrame4(); break;
    case 5: ShowFrame5(); break;
    case 6: ShowFrame6(); break;
    case 7: ShowFrame7(); break;
    case 8: ShowFrame8(); break;
    default: break;
  }
}

// The result tells whether the page was really left.
bool TFormZORV::LeaveCurrentFrame() {
  // A running Next sequence holds the pickers the leave would free. A deferred leave would hide
  // whatever page the caller showed next, so the page stays and the caller is told so.
  if (DrillSequenceRunning()) return false;
  // The flag is set before the click so that only the unsaved-changes refusal inside
  // ZORVButtonClick can turn it to false.
  FlgLeaveAllowed = true;
  ZORVButtonClick(nullptr);
  return FlgLeaveAllowed;
}

// ---- The common page layout ----

void TFormZORV::LayOutCommonPage(const AnsiString& headerKey) {
  // The info image is placed 32 pixels in from the header's right edge and centred vertically.
  // With a header 40 high at top 15 and an image 16 high, its top is 15 + (40 - 16) / 2 = 27.
  PageHeader->SetLeft(kHeaderLeft);
  PageHeader->SetTop(kHeaderTop);
  PagePanel->SetBounds(PageHeader->Left(), PageHeader->Top() + PageHeader->Height(), PageHeader->Width(),
                       kPanelHeight);
  PageFooter->SetLeft(PageHeader->Left());
  PageFooter->SetTop(PagePanel->Top() + PagePanel->Height());
  PageCaption->SetCaption(TranslateKey(headerKey));
  PageCaption->SetLeft(PageHeader->Left() + 16);
  PageCaption->SetTop(PageHeader->Top() + 10);
  PageInfoImage->SetLeft(PageHeader->Left() + PageHeader->Width() - 32);
  PageInfoImage->SetTop(PageHeader->Top() + (PageHeader->Height() - PageInfoImage->Height()) / 2);
}

void TFormZORV::RevealCommonPage(vcl::TControl* page) {
  // The chrome is shown before the page, then the caption and info image are raised so the page
  // does not cover them.
  PageCaption->SetVisible(true);
  PageHeader->SetVisible(true);
  PagePanel->SetVisible(true);
  PageFooter->SetVisible(true);
  page->SetVisible(true);
  PageCaption->BringToFront();
  PageInfoImage->BringToFront();
  // The help link is updated last because UpdateHelpLink works from which pages are visible now.
  UpdateHelpLink();
}

void TFormZORV::ShowPage(vcl::TControl* page, const AnsiString& headerKey, int showCode) {
  LayOutCommonPage(headerKey);
  RevealCommonPage(page);
  LogAction(showCode);
}

// The codes are logged in the given order: the page's own code first, then its area's. A null page
// is allowed. The info image is not hidden here; ZORVButtonClick and UpdateHelpLink handle it.
void TFormZORV::HideCommonPage(vcl::TControl* page, std::initializer_list<int> codes) {
  for (int code : codes) LogAction(code);
  if (page) page->SetVisible(false);
  PageCaption->SetVisible(false);
  PageHeader->SetVisible(false);
  PagePanel->SetVisible(false);
  PageFooter->SetVisible(false);
}

// ---- Main pages ----

void TFormZORV::ShowFrame1() {
  // The page is initialised before the layout and the reveal, so it is ready when it becomes
  // visible.
  Frame1->Init();
  LayOutCommonPage("FRAME1#HEADER");
  Frame1->ZORVColorRadio0->SetChecked(true);
  RevealCommonPage(Frame1);
  LogAction(10001);
}

void TFormZORV::ShowFrame2() {
  Frame2->Init();
  ShowPage(Frame2, "FRAME2#HEADER", 10002);
}

void TFormZORV::ShowFrame4() {
  LayOutCommonPage("FRAME4#HEADER");
  Frame4->ZORVColorRadio2->SetChecked(true);
  RevealCommonPage(Frame4);
  LogAction(10004);
}

void TFormZORV::ShowFrame5() {
  Frame5->Init();
  LayOutCommonPage("FRAME5#HEADER");
  RevealCommonPage(Frame5);
  Frame5->TNTEditSearch->SetFocus();
  // The voices are not all here yet: some words will be silent.
  if ((VoiceState == -1 || VoiceState == 2) && MsgTools) MsgTools->TimedMessage("MSG#STATEMP3", 15000);
  LogAction(10005);
}

void TFormZORV::ShowFrame6() {
  // The lesson list is loaded before the page is revealed.
  Frame6->LoadLessons();
  LayOutCommonPage("FRAME6#HEADER");
  Frame6->ZORVColorRadio1->SetChecked(true);
  RevealCommonPage(Frame6);
  LogAction(10006);
}

void TFormZORV::ShowFrame7() {
  Frame7->Init();
  ShowPage(Frame7, "FRAME7#HEADER", 10007);
}

void TFormZORV::ShowFrame8() {
  Frame8->Prepare();
  ShowPage(Frame8, "FRAME8#HEADER", 10008);
}

void TFormZORV::HideFrame1() { HideCommonPage(Frame1, {20001}); }
// Each drill sub-page logs its own code and then the learning area's code. Leaving Frame1_3, for
// example, logs 20013 and then 20001.
void TFormZORV::HideFrame1_0() { HideCommonPage(Frame1_0, {20010, 20001}); }
void TFormZORV::HideFrame1_1() { HideCommonPage(Frame1_1, {20011, 20001}); }
void TFormZORV::HideFrame1_2() { HideCommonPage(Frame1_2, {20012, 20001}); }
void TFormZORV::HideFrame1_3() { HideCommonPage(Frame1_3, {20013, 20001}); }
void TFormZORV::HideFrame1_4() { HideCommonPage(Frame1_4, {20014, 20001}); }
void TFormZORV::HideFrame1_5() { HideCommonPage(Frame1_5, {20015, 20001}); }
void TFormZORV::HideFrame1_6() { HideCommonPage(Frame1_6, {20016, 20001}); }
void TFormZORV::HideFrame1_7() { HideCommonPage(Frame1_7, {20017, 20001}); }
void TFormZORV::HideFrame1_8() { HideCommonPage(Frame1_8, {20018, 20001}); }
void TFormZORV::HideFrame1_9() { HideCommonPage(Frame1_9, {20019, 20001}); }
void TFormZORV::HideFrame2() { HideCommonPage(Frame2, {20002}); }

void TFormZORV::HideFrame2_1() {
  HideCommonPage(Frame2_1, {20021, 20002});
  // The hourglass shows while the test stops. ProcessMessages lets the new cursor and the hidden
  // page take effect first, and the earlier cursor is restored afterwards.
  const vcl::TCursor before = vcl::Screen->Cursor();
  vcl::Screen->SetCursor(vcl::crHourGlass);
  vcl::Application->ProcessMessages();
  Frame2_1->StopTest();
  vcl::Screen->SetCursor(before);
}

void TFormZORV::HideFrame4() { HideCommonPage(Frame4, {20004}); }

void TFormZORV::HideFrame4_2() {
  // In mode 2 an extra 20044 is logged between the page's code and the area's code.
  if (Frame4_2->Mode == 2)
    HideCommonPage(Frame4_2, {20042, 20044, 20004});
  else
    HideCommonPage(Frame4_2, {20042, 20004});
}

void TFormZORV::HideFrame4_2_1() {
  // Mode 1 adds 20042 and mode 2 adds 20044; any other mode logs only the page's code and the
  // area's.
  if (Frame4_2_1->Mode == 1)
    HideCommonPage(Frame4_2_1, {20421, 20042, 20004});
  else if (Frame4_2_1->Mode == 2)
    HideCommonPage(Frame4_2_1, {20421, 20044, 20004});
  else
    HideCommonPage(Frame4_2_1, {20421, 20004});
}

void TFormZORV::HideFrame4_3() { HideCommonPage(Frame4_3, {20043, 20004}); }
void TFormZORV::HideFrame4_4() { HideCommonPage(Frame4_4, {20044, 20004}); }
void TFormZORV::HideFrame4_5() { HideCommonPage(Frame4_5, {20045, 20004}); }
void TFormZORV::HideFrame4_6() { HideCommonPage(Frame4_6, {20046, 20004}); }
void TFormZORV::HideFrame5() { HideCommonPage(Frame5, {20005}); }
void TFormZORV::HideFrame6() { HideCommonPage(Frame6, {20006}); }
void TFormZORV::HideFrame6_1() { HideCommonPage(Frame6_1, {20061, 20006}); }
void TFormZORV::HideFrame6_2() { HideCommonPage(Frame6_2, {20062, 20006}); }
void TFormZORV::HideFrame7() { HideCommonPage(Frame7, {20007}); }
void TFormZORV::HideFrame8() { HideCommonPage(Frame8, {20008}); }
void TFormZORV::HideFrameWizard1() { HideCommonPage(FrameWizard1, {21001}); }
void TFormZORV::HideFrameWizard2() { HideCommonPage(FrameWizard2, {21002}); }

void TFormZORV::HideFrameBrowser() {
  // A ShowBrowser still turning the loop (its first turn, the web password's wait) opens nothing now.
  ++BrowserShowing;
  // Each browser control is hidden if it exists.
  for (vcl::TControl* c : std::initializer_list<vcl::TControl*>{FrameBrowser, BrowserCaption, BrowserHeader,
                                                                BrowserPanel, BrowserFooter, BrowserCloseImage})
    if (c) c->SetVisible(false);
  // Navigating to a blank page drops whatever page the browser was showing.
  if (FrameBrowser) FrameBrowser->Navigate("about:blank");
  UpdateHelpLink();
}

// ---- The conversation area ----

void TFormZORV::ShowFrame31() { ShowCommPage(1); }
void TFormZORV::ShowFrame32() { ShowCommPage(2); }
void TFormZORV::ShowFrame33() { ShowCommPage(3); }
void TFormZORV::ShowFrame34() { ShowCommPage(4); }

// n must lie between 1 and 4, because pages[n - 1] indexes a four-entry array and nothing here
// checks the range.
void TFormZORV::ShowCommPage(int n) {
  // All four conversation pages are prepared, not only the one being shown.
  Frame31->PrepareShow();
  Frame32->PrepareShow();
  Frame33->PrepareShow();
  Frame34->PrepareShow();
  // The header picture is chosen by resource name; for example, n = 2 loads PANEL_HEADERCOMM2.
  LoadResourcePicture(PageHeaderComm->Picture(), "PANEL_HEADERCOMM" + vcl::IntToStr(n));
  PageHeaderComm->SetLeft(kHeaderLeft);
  PageHeaderComm->SetTop(kHeaderTop);
  PagePanel->SetBounds(PageHeaderComm->Left(), PageHeaderComm->Top() + PageHeaderComm->Height(),
                       PageHeaderComm->Width(), kPanelHeight);
  PageFooter->SetLeft(PageHeaderComm->Left());
  PageFooter->SetTop(PagePanel->Top() + PagePanel->Height());
  for (int i = 0; i < 4; ++i) {
    vcl::TTntLabel* l = CommTabLabels[static_cast<size_t>(i)];
    l->SetCaption(TranslateKey("FRAME3#HEADER" + vcl::IntToStr(i + 1)));
    l->SetLeft(PageHeaderComm->Left() + 12 + i * kTabLabelStep);
    l->SetTop(PageHeaderComm->Top() + 10);
    // Disabled tabs are drawn in grey text and enabled tabs in white.
    l->Font()->SetColor(l->Enabled() ? vcl::clWhite : vcl::clGrayText);
  }
  PageInfoImage->SetLeft(PageHeaderComm->Left() + PageHeaderComm->Width() - 32);
  PageInfoImage->SetTop(PageHeaderComm->Top() + (PageHeaderComm->Height() - PageInfoImage->Height()) / 2);

  vcl::TFrame* const pages[4] = {Frame31, Frame32, Frame33, Frame34};
  for (vcl::TTntLabel* l : CommTabLabels) l->SetVisible(true);
  PageHeaderComm->SetVisible(true);
  PagePanel->SetVisible(true);
  PageFooter->SetVisible(true);
  pages[n - 1]->SetVisible(true);
  for (vcl::TTntLabel* l : CommTabLabels) l->BringToFront();
  PageInfoImage->BringToFront();
  UpdateHelpLink();

  // The partner list gets focus according to which list kind the page is showing.
  if (n == 1) {
    if (Frame31->ListKind == 1) Frame31->ListBoxScroll->SetFocus();
    if (Frame31->ListKind == 2) Frame31->ListBoxTiltottScroll->SetFocus();
  } else if (n == 2) {
    Frame32->ScrollChatsToEnd();
    // The chat list queue timer runs only while the page is shown; HideFrame32 stops it.
    Frame32->TimerMsgListQueue.SetEnabled(true);
  }
  PublishChatView();
  // The show codes run from 10031 to 10034, matching the hide codes 20031 to 20034.
  LogAction(10030 + n);
}

void TFormZORV::HideCommPage(vcl::TControl* page, int code, bool hideHeader) {
  LogAction(code);
  page->SetVisible(false);
  // With hideHeader false, only the page goes, which keeps the header and tabs while switching
  // between tabs.
  if (!hideHeader) return;
  for (vcl::TTntLabel* l : CommTabLabels) l->SetVisible(false);
  PageHeaderComm->SetVisible(false);
  PagePanel->SetVisible(false);
  PageFooter->SetVisible(false);
}

void TFormZORV::HideFrame31(bool hideHeader) { HideCommPage(Frame31, 20031, hideHeader); }

void TFormZORV::HideFrame32(bool hideHeader) {
  HideCommPage(Frame32, 20032, hideHeader);
  Frame32->TimerMsgListQueue.SetEnabled(false);
  // The chat receiver stops answering "shown" for the hidden page now, not at the next tick.
  PublishChatView();
  // The archive's find window goes with the day view it searches.
  if (Form_Search) Form_Search->Hide();
}

void TFormZORV::HideFrame33(bool hideHeader) { HideCommPage(Frame33, 20033, hideHeader); }
void TFormZORV::HideFrame34(bool hideHeader) { HideCommPage(Frame34, 20034, hideHeader); }

void TFormZORV::SelectCommPage(vcl::TObject* tab) {
  // The tab label that was clicked is mapped to its 1-based tab number; a control that is not a
  // tab label selects nothing.
  for (int i = 0; i < 4; ++i)
    if (tab == CommTabLabels[static_cast<size_t>(i)]) SelectCommPage(i + 1);
}

void TFormZORV::SelectCommPage(int tab) {
  // Tab numbers outside 1 to 4 are ignored.
  if (tab < 1 || tab > 4) return;
  // Choosing a partner is for when no call is under way: a call keeps its mode and its hang-up.
  if (tab == 1 && VoiceComm && ModeTakesCalls(VoiceComm->Mode)) VoiceComm->SetMode(TVoiceComm::MODE_SELECT);
  // The previous tab is hidden with its header kept. Reselecting the same tab skips the hide, and
  // the page is shown and laid out again.
  if (CommPage != tab) {
    switch (CommPage) {
      case 1: HideFrame31(false); break;
      case 2: HideFrame32(false); break;
      case 3: HideFrame33(false); break;
      case 4: HideFrame34(false); break;
      default: break;
    }
  }
  CommPage = tab;
  ShowCommPage(tab);
  // The calendar tab opens either the user's own calendar or the chosen owner's, depending on
  // FlgOwnCalendar.
  if (tab == 3) {
    if (FlgOwnCalendar)
      Frame33->OpenPartner(UserId, UserFullName, UserName, WideString(), CommType);
    else
      Frame33->OpenPartner(CalendarOwnerId, CalendarOwnerName, CalendarOwnerLogin, CalendarOwnerComment,
                           CalendarOwnerCommType);
  }
}

// ---- Help videos ----

void TFormZORV::UpdateHelpLink() {
  // "-": no page with a link is visible; "+": the visible page has no video. The last visible
  // page of the list wins.
  const AnsiString prefix = "http://" + HelpVideoHost + "/dictionary/public_site/tutoropener2.php?file=";
  struct Entry {
    const vcl::TControl* page;
    bool when;
    const char* file;  // null: "+"
  };
  // Frame1_4 has two entries chosen by Direction. With any other Direction neither matches, and
  // the link comes from the other visible pages.
  const bool direction2 = Frame1_4 && Frame1_4->Direction == 2;
  const Entry entries[] = {
      {Frame1, true, "zorvstudy.swf"},
      {Frame1_0, true, "zorvrevision.swf"},
      {Frame1_1, true, "zorvlearnwords.swf"},
      {Frame1_2, true, "zorvlearntest.swf"},
      {Frame1_3, true, "zorvlisten.swf"},
      {Frame1_4, Frame1_4 && Frame1_4->Direction == 1, "zorvrecognsimpl1.swf"},
      {Frame1_4, direction2, "zorvrecognsimple2.swf"},
      {Frame1_5, true, nullptr},
      {Frame1_6, true, nullptr},
      {Frame1_7, true, nullptr},
      {Frame1_8, true, nullptr},
      {Frame1_9, true, nullptr},
      {Frame2, true, nullptr},
      {Frame2_1, true, nullptr},
      {Frame31, true, "zorvchat.swf"},
      {Frame32, true, "zorvchat.swf"},
      {Frame33, true, nullptr},
      {Frame34, true, nullptr},
      {Frame4, true, "zorvlesson.swf"},
      {Frame4_2, true, "zorvnewlesson.swf"},
      {Frame4_2_1, true, "zorvmodifylesson.swf"},
      {Frame4_3, true, "zorvgetlesson.swf"},
      {Frame4_4, true, "zorvmodifylesson.swf"},
      {Frame4_5, true, nullptr},
      {Frame4_6, true, "zorvchnageorder.swf"},
      {Frame5, true, "zorvdictionary.swf"},
      {Frame6, true, nullptr},
      {Frame6_1, true, nullptr},
      {Frame6_2, true, nullptr},
      {Frame7, true, nullptr},
      {Frame8, true, "zorvsettings.swf"},
  };
  // The link starts as "-" and each matching visible entry overwrites it in list order.
  HelpVideoLink = "-";
  for (const Entry& e : entries)
    if (e.when && Shown(e.page)) HelpVideoLink = e.file ? prefix + e.file : AnsiString("+");
  // The info image is shown only when a real video link was found.
  if (PageInfoImage) PageInfoImage->SetVisible(HelpVideoLink != "-" && HelpVideoLink != "+");
}
