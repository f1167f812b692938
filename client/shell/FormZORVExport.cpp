// What the export pages read of the main window: the stores of the current login, the drills, the
// gateway, the message windows and the switch between the menu and the MP3 page.
#include "client/export/pages/Frame6.h"
#include "client/export/pages/Frame6_1.h"
#include "client/export/pages/Frame6_2.h"
#include "client/shell/FormZORV.h"
#include "client/shell/SettingsPages.h"

// The context is built locally and copied into the MP3 and menu pages, then moved into the
// handheld page. Each page therefore holds its own copy, and assigning to one page's Context later
// does not reach the others.
void TFormZORV::WireExportPages() {
  TExportContext c;
  // Read at every call: the login makes the stores after the pages exist.
  c.LessonTools = [this] { return LessonTools.get(); };
  c.VoiceStore = [this] { return VoiceStore.get(); };
  c.Drills = [this] { return static_cast<TFormZORVDrills*>(this); };
  c.IOTools = [this] { return IOTools; };
  // This is false while the export menu page is absent.
  c.OnlyErrors = [] { return Frame6 && Frame6->CheckBoxOnlyError->Checked(); };
  c.Question = [this](const AnsiString& key, int defaultButton) {
    return MsgTools ? MsgTools->Question(key, defaultButton) : 2;
  };
  c.Message = [this](const AnsiString& key) { ShowMsg(key); };
  c.Error = [this](const AnsiString& key) { ShowError(key); };
  c.Busy = [this](bool busy) { SetBusy(busy); };
  c.LogAction = [this](int32_t action) { LogAction(action); };
  // This ShowExportMenu is overwritten further down before the context is handed out, so only the
  // later version reaches the pages.
  c.ShowExportMenu = [this] {
    LayOutCommonPage("FRAME6#HEADER");
    if (Frame6_1) Frame6_1->SetVisible(false);
    if (Frame6) RevealCommonPage(Frame6);
  };
  // The header is laid out before the menu page is hidden and the MP3 page revealed.
  // RevealCommonPage then raises the caption and info image above the page and refreshes the help
  // link from the new visibility.
  c.ShowMp3Page = [this] {
    LayOutCommonPage("FRAME61#HEADER");
    if (Frame6) Frame6->SetVisible(false);
    if (Frame6_1) RevealCommonPage(Frame6_1);
  };
  c.ExecSQLAsync = [this](const AnsiString& statement) { ExecSQLAsync(statement); };
  c.VoiceState = [this] { return static_cast<int32_t>(VoiceState); };
  c.TimedMessage = [this](const AnsiString& key, int intervalMs) {
    if (MsgTools) MsgTools->TimedMessage(key, intervalMs);
  };
  // The handheld page.
  c.DataTools = [this] { return DataTools.get(); };
  c.UserLangId = [this] { return static_cast<int32_t>(UserLangId); };
  c.VoiceSpxStore = [this] { return VoiceSpxStore.get(); };
  c.VoiceSpxState = [this] { return static_cast<int32_t>(VoiceSpxState); };
  c.LoadSpx = [] { return Frame82 && Frame82->ZORVColorCheckLoadSPX->Checked(); };
  // This ticks the settings checkbox and runs its click handler with a null sender, as a user
  // click would. The loader thread is started only when none exists, so a second call does not
  // start a second thread.
  c.StartLoadSpx = [this] {
    if (Frame82) {
      Frame82->ZORVColorCheckLoadSPX->SetChecked(true);
      Frame82->ZORVColorCheckLoadSPXClick(nullptr);
    }
    if (!ThreadVoiceSpx) StartThreadVoiceSpx();
  };
  // The length and reply are references, so the gateway's answer lands in the caller's variables.
  c.SendBinRequest = [this](const AnsiString& command, const AnsiString& statement, bool showProgress, int& length,
                            char*& reply) { return SendBinRequest(command, statement, showProgress, length, reply); };
  c.ShowHandheldPage = [this] {
    LayOutCommonPage("FRAME62#HEADER");
    if (Frame6) Frame6->SetVisible(false);
    if (Frame6_2) RevealCommonPage(Frame6_2);
  };
  // This hands the shared page chrome and the window itself to the handheld page so that it can
  // place its own controls.
  c.PageArea = [this] {
    return TExportPageArea{PageInfoImage, PageCaption, PageHeader, PagePanel, PageFooter, this};
  };
  // This second assignment replaces the one above. Going back to the menu therefore hides both the
  // MP3 page and the handheld page.
  c.ShowExportMenu = [this] {
    LayOutCommonPage("FRAME6#HEADER");
    if (Frame6_1) Frame6_1->SetVisible(false);
    if (Frame6_2) Frame6_2->SetVisible(false);
    if (Frame6) RevealCommonPage(Frame6);
  };
  // The three pages are dereferenced without a check, so they must exist before this call, unlike
  // the frames that the lambdas test at each call.
  Frame6->Context = c;
  Frame6_1->Context = c;
  Frame6_2->Context = std::move(c);
}
