// The main window's part of the partner list page, the calendar and the small conversation
// windows: what the pages reach of the window, and the partner poll's refresh message.
#include "client/conversation/pages/CalendarPageContext.h"
#include "client/conversation/pages/Form_SetFreeTime.h"
#include "client/conversation/pages/Frame31.h"
#include "client/conversation/pages/FrameSearchPartner.h"
#include "client/conversation/pages/FrameTopic.h"
#include "client/conversation/pages/PartnerPageContext.h"
#include "client/conversation/VoiceComm.h"
#include "client/drills/pages/HistoryPagesContext.h"
#include "client/shell/FormZORV.h"

// Fills two shared contexts with callables that capture the window, so the partner and calendar
// pages read the window's state and call its SQL, message and browser helpers at call time. It
// also makes the search sub-pages inside the partner list page, plus the free-time form and two
// topic panels. ClearPartnerPage resets both contexts and frees those three objects, while
// ForgetPartnerPage resets the contexts and only nulls the pointers. Because the callables hold
// the window pointer, the contexts must be reset before the window goes away.
void TFormZORV::WirePartnerPage() {
  TPartnerPageContext& c = PartnerPageContext();
  // The table holds pointers to the vector and the count, so a page always sees the current list
  // rather than a copy.
  c.Partners = [this] { return TPartnerTable{&Partners, &PartnerCount}; };
  c.Blocked = [this] { return TPartnerTable{&BlockedUsers, &BlockedCount}; };
  c.OwnUserId = [this] { return static_cast<int32_t>(UserId); };
  c.OwnCommType = [this] { return static_cast<int32_t>(CommType); };
  // The partner page always passes false as the last argument, whereas the calendar's versions let
  // the caller choose.
  c.ExecSQL = [this](const AnsiString& statement) { return ExecSQL(statement, false); };
  c.OpenSQL = [this](const AnsiString& statement, vcl::TStrings& rows) { return OpenSQL(statement, rows, false); };
  c.LearnedLanguage = [this] { return TargetLanguage; };
  c.Message = [this](const AnsiString& key) { ShowMsg(key); };
  c.Error = [this](const AnsiString& key) { ShowError(key); };
  c.Question = [this](const AnsiString& key, int defaultButton) {
    // Without MsgTools, the callable returns 2 and asks nothing.
    return MsgTools ? MsgTools->Question(key, defaultButton) : 2;
  };
  c.VoiceComm = [this] { return VoiceComm.get(); };
  // The window has one file-open dialog; the history page's part makes it.
  c.OpenDialog = [] {
    // The history context is read at each call, so the order in which the parts are wired does not
    // matter. The callable returns null while the history context has no dialog.
    const auto& dialog = HistoryPagesContext().OpenDialog;
    return dialog ? dialog() : nullptr;
  };
  c.SetCalendarPartner = [this](int32_t id, const WideString& fullName, const AnsiString& userName,
                                const WideString& comment, int32_t kind) {
    CalendarOwnerId = id;
    CalendarOwnerName = fullName;
    CalendarOwnerLogin = userName;
    CalendarOwnerComment = comment;
    CalendarOwnerCommType = kind;
  };
  c.SetCalendarForSelf = [this](bool forSelf) { FlgOwnCalendar = forSelf; };
  // The calendar tab is label index 2. If that label is null, the tab counts as disabled and the
  // caption is empty.
  c.CalendarTabEnabled = [this] { return CommTabLabels[2] && CommTabLabels[2]->Enabled(); };
  c.CalendarTabCaption = [this] { return CommTabLabels[2] ? CommTabLabels[2]->Caption() : WideString(); };
  c.ShowProfile = [this](int32_t userId) {
    // The user id is appended as the user query value; for example, id 42 ends the address with
    // user=42.
    ShowBrowser("http://" + WebHostSetting() + "/adatlap.php?user=" + vcl::IntToStr(userId), false, true,
                TranslateKey("FRAMEBROWSER#HEADER"));
  };
  c.CurrentPartnerReachable = [this] { return CurrentPartnerReachable; };
  c.CurrentPartnerPingAge = [this] { return static_cast<int32_t>(CurrentPartnerPingAge); };

  // The calendar: the user, the zone and the statements.
  TCalendarPageContext& cal = CalendarPageContext();
  cal.UserId = [this] { return static_cast<int32_t>(UserId); };
  cal.UserLangId = [this] { return static_cast<int32_t>(UserLangId); };
  cal.CommType = [this] { return static_cast<int32_t>(CommType); };
  cal.UserName = [this] { return UserName; };
  cal.UserFullName = [this] { return UserFullName; };
  cal.TimeZoneMySql = [this] { return TimeZoneMySql; };
  cal.TimeZoneDiff = [this] { return TimeZoneDiff; };
  cal.OpenSQL = [this](const AnsiString& statement, vcl::TStrings& rows, bool needConnected) {
    return OpenSQL(statement, rows, needConnected);
  };
  cal.ExecSQL = [this](const AnsiString& statement, bool needConnected) { return ExecSQL(statement, needConnected); };
  // The calendar reuses the partner context's message callables, so both pages report the same
  // way.
  cal.Error = c.Error;
  cal.Message = c.Message;
  cal.Question = c.Question;
  cal.Log = [this](const AnsiString& line) { WriteLog(line); };

  // The three search sub-pages live in the list page's search panel and go with it.
  if (Frame31) {
    // The sub-pages are owned by Frame31, so they are freed with it. When Frame31 is null, none
    // are made.
    vcl::TFrame* searchPages[3] = {vcl::New<TFrame_SearchPartner1>(Frame31), vcl::New<TFrame_SearchPartner2>(Frame31),
                                   vcl::New<TFrame_SearchPartner3>(Frame31)};
    for (int i = 0; i < 3; ++i) {
      // This cast requires each of the three search types to derive from TPartnerSearchPage.
      auto* page = static_cast<TPartnerSearchPage*>(searchPages[i]);
      page->SetParent(Frame31->ZORVPanelParentSearch);
      page->SetVisible(false);
      // Each slot follows creation order: slot 0 holds the first search page, slot 2 the third.
      Frame31->SearchPages[static_cast<size_t>(i)] = page;
    }
  }

  // The calendar's free-time picker and the conversation page's two draft panels: made once,
  // hidden, for the pages that place and show them.
  Form_SetFreeTime = vcl::New<TForm_SetFreeTime>(this);
  Frame_Topic1 = vcl::New<TFrame_Topic1>(this);
  Frame_Topic2 = vcl::New<TFrame_Topic2>(this);
  Form_SetFreeTime->TntMemoSetFreeTimeMsg->SetText(TranslateKey("FORMSETFREETIME#COMMENT"));
}

// The contexts are reset first so that no callable still reaches the window while its objects are
// being freed.
void TFormZORV::ClearPartnerPage() {
  PartnerPageContext() = TPartnerPageContext{};
  CalendarPageContext() = TCalendarPageContext{};
  // The free helper nulls the pointer it is given, so calling ClearPartnerPage a second time frees
  // nothing twice.
  auto free = [](auto*& component) {
    if (component) component->Free();
    component = nullptr;
  };
  free(Frame_Topic1);
  free(Frame_Topic2);
  free(Form_SetFreeTime);
}

// Used when the owner frees the objects itself; it only drops the references.
void TFormZORV::ForgetPartnerPage() {
  PartnerPageContext() = TPartnerPageContext{};
  CalendarPageContext() = TCalendarPageContext{};
  Frame_Topic1 = nullptr;
  Frame_Topic2 = nullptr;
  Form_SetFreeTime = nullptr;
}

void TFormZORV::PartnersUpdated(TMessage&) {
  // The message's contents are ignored, and nothing happens until the list page exists.
  if (Frame31) Frame31->RefreshPartners();
}
