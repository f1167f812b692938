// The staged shutdown: closing only hides the window unless the program is to quit; then the
// stages run on the progress page (timers, stop requests, the two uploads, the communication
// session, bounded waits for the worker threads) and FormDestroy frees what the window owns in a
// fixed order. Every quit path comes through here, so nothing is freed under a running thread.
#include <algorithm>

#include "client/controls/FrameProgress.h"
#include "client/conversation/ChatTools.h"
#include "client/conversation/VoiceComm.h"
#include "client/drills/history/HistoryQTools.h"
#include "client/drills/history/HistoryTools.h"
#include "client/foundation/BinaryTools.h"
#include "client/lessons/store/DataTools.h"
#include "client/lessons/store/LessonTools.h"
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
#include "client/shell/FrameWizard.h"
#include "client/tests/pages/Frame2.h"
#include "client/tests/pages/Frame2_1.h"
#include "client/shell/FrameLogin.h"
#include "client/shell/SettingsPages.h"
#include "client/shell/WindowSink.h"
#include "client/controls/FormZORVLogo.h"
#include "client/tests/FrameWait.h"
#include "client/tests/ScpComm.h"
#include "platform/vcl/Application.h"
#include "platform/vcl/Clock.h"
#include "platform/vcl/FlagScope.h"
#include "platform/vcl/Thread.h"

void TFormZORV::FormCloseQuery(vcl::TObject*, bool& CanClose) {
  WriteLog("LogAction: FormCloseQuery");
  // The first close runs the shutdown; another arriving meanwhile has nothing left to do.
  if (shutdownStarted_ || closeQueryRunning_) {
    CanClose = false;
    return;
  }
  // Closing only hides the window, unless the program is to end. Without a notification area the
  // window is minimised instead, and closed once more from the task bar it ends the program.
  if (!FlgQuit) {
    if (vcl::TCoolTrayIcon::TrayAvailable() || WindowState() != vcl::wsMinimized) {
      HideToTray();
      CanClose = false;
      return;
    }
    FlgQuit = true;
  }
  // A Next sequence still uses the pickers that the stages free: the close comes back when it ends.
  if (DrillSequenceRunning()) {
    RunAfterDrillSequence([this] { Close(); });
    CanClose = false;
    return;
  }
  vcl::TFlagScope querying(closeQueryRunning_);
  // Hides the visible page without finishing a drill question or uploading the tray (the quit
  // flag is up); false when the learner keeps unsaved lesson edits.
  CanClose = LeaveCurrentFrame();
  if (!CanClose) {
    // The learner kept unsaved edits: the program goes on.
    FlgQuit = false;
    return;
  }
  vcl::Screen->SetCursor(vcl::crHourGlass);
  CoolTrayIcon->SetEnabled(false);
  CoolTrayIcon->SetIconVisible(false);
}

void TFormZORV::ShowShutdownStage(const AnsiString& key) {
  WriteLog("Shutdown: " + key);
  if (!FrameProgress) return;
  FrameProgress->SetStatus(TranslateKey(key));
  FrameProgress->RefreshView();
  FrameProgress->Repaint();
}

std::array<vcl::TTimer*, 8> TFormZORV::ShutdownTimers() {
  return {&TimerDisconnectIDHTTP, &TimerStatus, &TimerLiveTM, &TimerPostLogger,
          &TimerDelta,            &TimerMsgQueue, &TimerLivePing, &TimerLiveTestPartner};
}

void TFormZORV::FormClose(vcl::TObject*, vcl::TCloseAction&) {
  // The stages run once, whichever quit path came first; a close that arrives while they handle
  // messages would run them again inside themselves.
  if (!FlgQuit || shutdownStarted_) return;
  shutdownStarted_ = true;
  WriteLog("LogAction: FormClose");
  if (FrameProgress) {
    FrameProgress->SetProgress(TranslateKey("FRAMEPROGRESS#PRGEXIT"), WideString(), 0);
    FrameProgress->BringToFront();
    FrameProgress->SetVisible(true);
    FrameProgress->Repaint();
  }
  StopTimersAndThreads();

  // The two uploads wait for the gateway although the program is quitting; each has its own
  // budget, so a quit cannot hang on them.
  ShowShutdownStage("FRAMEPROGRESS#UPLOADTALCA");
  FlgWaitAbortable = false;
  SaveAndFreeTray(true);
  FlgWaitAbortable = true;
  ShowShutdownStage("FRAMEPROGRESS#UPLOADLOG");
  FlgWaitAbortable = false;
  LogAction(103);
  FlgWaitAbortable = true;
  // The uploads armed the gateway's disconnect timer again; the connections close with the gateway.
  TimerDisconnectIDHTTP.SetEnabled(false);

  ShowShutdownStage("FRAMEPROGRESS#STOPTM");
  // The session starter runs inside the core library, which is not unloaded under it.
  const int starterPasses = WaitForSessionStarter();
  EndRingWithSession();
  if (VoiceComm) VoiceComm->ShutDown();
  WaitForThreads(std::min(starterPasses, kShutdownPasses));
}

int TFormZORV::WaitForSessionStarter() {
  if (VoiceComm) VoiceComm->StopInit();
  int passes = 0;
  for (; ThreadTMInit; ++passes) {
    if (passes > 0 && passes % 500 == 0) WriteLog("Shutdown: waiting for the session starter");
    Sleep(10);
    vcl::Application->ProcessMessages();
  }
  return passes;
}

void TFormZORV::StopTimersAndThreads() {
  ShowShutdownStage("FRAMEPROGRESS#STOPTIMER");
  for (vcl::TTimer* t : ShutdownTimers()) t->SetEnabled(false);

  ShowShutdownStage("FRAMEPROGRESS#STOPPROCESS_STEP1");
  for (vcl::TThread** slot : ThreadSlots())
    if (*slot) (*slot)->SetPriority(vcl::tpHighest);
  for (vcl::TThread* t : {ThreadVoiceMp3, ThreadVoiceSpx, ThreadPicture})
    if (t && t->Suspended()) t->Resume();
  for (vcl::TThread** slot : ThreadSlots())
    if (*slot) (*slot)->Terminate();
}

void TFormZORV::WaitForThreads(int starterPasses) {
  ShowShutdownStage("FRAMEPROGRESS#STOPPROCESS_STEP2");
  // Passes of 10 ms while the end handlers (run by the message loop) empty the slots; the
  // session starter and the ping share one budget.
  const auto slots = ThreadSlots();
  int passes = starterPasses;
  for (size_t i = 0; i < slots.size(); ++i) {
    if (i > 1) passes = 0;
    while (*slots[i] && passes < kShutdownPasses) {
      ++passes;
      Sleep(10);
      vcl::Application->ProcessMessages();
    }
  }

  ShowShutdownStage("FRAMEPROGRESS#STOPPROCESS_STEP3");
  // No thread is killed: one that outlived its budget is asked once more and then abandoned; it
  // frees itself if it ever ends.
  for (vcl::TThread** slot : slots) {
    if (!*slot) continue;
    WriteLog("Shutdown: a worker thread did not end in time");
    (*slot)->StopAndWait(kAbandonWaitMs);
    *slot = nullptr;
  }
  shutdownStagesRun_ = true;
}

void TFormZORV::EndProgram() {
  FlgQuit = true;
  vcl::Screen->SetCursor(vcl::crHourGlass);
  CoolTrayIcon->SetEnabled(false);
  CoolTrayIcon->SetIconVisible(false);
  vcl::TCloseAction action = vcl::caFree;
  FormClose(this, action);
  vcl::Application->Terminate();
}

void TFormZORV::FormDestroy(vcl::TObject*) {
  WriteLog("LogAction: FormDestroy");
  // The paths that only end the message loop come here without FormClose: the timers and the
  // threads stop first.
  if (!shutdownStagesRun_) {
    StopTimersAndThreads();
    WaitForSessionStarter();
    WaitForThreads();
  }
  ReleaseMediaPlayer();
  FreePagesAndDialogs();

  // A downloader the shutdown abandoned may still report, and a store it keeps may log when it
  // goes: nothing of theirs reaches the message tools, and after the stores nothing reaches the window.
  if (WorkerSink) WorkerSink->StopReports();
  delete MsgTools;
  MsgTools = nullptr;
  FreePageHeaderSet();

  VoiceStore.reset();
  VoiceSpxStore.reset();
  PictureStore.reset();
  if (WorkerSink) WorkerSink->Detach();
  for (auto& q : QuestionTools) q.reset();
  DataTools.reset();
  LessonTools.reset();
  delete IOTools;
  IOTools = nullptr;
  // No core receiver may reach the window's parts from here on.
  DetachCoreEvents();
  ChatTools.reset();
  HistoryTools.reset();
  HistoryQTools.reset();

  delete[] StepReply;
  StepReply = nullptr;
  StepReplyLength = 0;

  VoiceComm.reset();
  ScpComm.reset();
  // The owner frees what it owns; the globals must not outlive it.
  FormZORVLogo = nullptr;
}

void TFormZORV::FreePagesAndDialogs() {
  // The pages and dialogs in their order; the owner would free them later in any order.
  auto free = [](auto*& component) {
    if (!component) return;
    component->Free();
    component = nullptr;
  };
  FreeWordDialogs();
  ClearWordPagesContext();
  ClearLessonPagesContext();
  ClearHistoryPagesContext();
  ClearPartnerPage();
  FreeIncomingCallWindow();
  free(Frame81);
  free(Frame82);
  free(Frame83);
  free(Frame84);
  free(Frame1);
  free(Frame1_0);
  free(Frame1_1);
  free(Frame1_2);
  free(Frame1_3);
  free(Frame1_4);
  free(Frame1_5);
  free(Frame1_6);
  free(Frame1_7);
  free(Frame1_8);
  free(Frame1_9);
  free(Frame2);
  free(Frame2_1);
  ClearTestPagesContext();
  free(Frame31);
  free(Frame32);
  free(FramePictureContainer);
  free(Frame33);
  free(Frame34);
  free(Frame4);
  free(Frame4_2);
  free(Frame4_2_1);
  free(Frame4_3);
  free(Frame4_4);
  free(Frame4_5);
  free(Frame4_6);
  free(Frame5);
  free(Frame6);
  free(Frame6_1);
  free(Frame6_2);
  free(Frame7);
  free(Frame8);
  free(FrameWizard1);
  free(FrameWizard2);
  free(FrameBrowser);
  free(FrameLogin);
  free(FrameBase);
  free(FrameTimeZone);
  free(FrameProgress);
  free(FrameWait);
}

void TFormZORV::FreePageHeaderSet() {
  auto free = [](auto*& component) {
    if (!component) return;
    component->Free();
    component = nullptr;
  };
  free(PageHeader);
  free(PageHeaderComm);
  free(BrowserHeader);
  free(PageFooter);
  free(BrowserFooter);
  free(PagePanel);
  free(BrowserPanel);
  free(PageInfoImage);
  free(BrowserCloseImage);
  free(PageCaption);
  for (auto*& label : CommTabLabels) free(label);
  free(BrowserCaption);
}
