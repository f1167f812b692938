// The main window's worker threads: their slots, starts, end handlers and watchdogs, and the
// status bar that the five-second timer refreshes. Everything here runs on the user-interface
// thread; a worker only stores the start time of its cycle in an atomic.
#include "client/conversation/VoiceComm.h"
#include "client/export/pages/Frame6_2.h"
#include "client/foundation/BinaryTools.h"
#include "client/foundation/MediaThreads.h"
#include "client/shell/FormZORV.h"
#include "client/shell/SettingsPages.h"
#include "client/shell/WindowSink.h"
#include "platform/vcl/Application.h"
#include "platform/vcl/Clock.h"
#include "platform/vcl/DateTime.h"

namespace {

// The two alternating values make a loading label blink, one change per status pass; kColorNormal
// is the settled colour.
constexpr vcl::TColor kColorRed = 255, kColorMaroon = 128, kColorNormal = 14868687;

// Creating suspended, the slot, the end handler, freeing itself, the priority, then running.
void Launch(vcl::TThread* thread, vcl::TThread*& slot, vcl::TNotifyEvent onEnd, vcl::TThreadPriority priority) {
  // The slot and the end handler are set while the thread is still suspended, so even a thread
  // that ends at once finds its handler and empties the slot. The slot does not own the thread,
  // which frees itself.
  slot = thread;
  thread->SetOnTerminate(std::move(onEnd));
  thread->SetFreeOnTerminate(true);
  thread->SetPriority(priority);
  thread->Resume();
}

// Asks a thread that outlived its wait to stop; one that still does not end is abandoned (it frees
// itself when it ever ends). Either way the slot is free afterwards.
void StopOrAbandon(vcl::TThread*& slot, uint32_t boundMs) {
  vcl::TThread* thread = slot;
  if (!thread) return;
  // A thread that finishes runs its end handler meanwhile, which empties the slot.
  thread->StopAndWait(boundMs);
  slot = nullptr;
}

// A downloader logs through the sink: a shutdown may abandon it, and the window goes.
TMediaThread::Logger SinkLogger(TFormZORV& f) {
  // The lambda holds a shared reference to the sink, so an abandoned downloader can still log
  // after the window is gone; FormDestroy stops the reports and detaches the sink.
  return [sink = f.WorkerSinkShared()](const AnsiString& line) { sink->Log(line); };
}

}  // namespace

// Created on first use; both callbacks reach the window until FormDestroy detaches the sink.
const std::shared_ptr<TWindowSink>& TFormZORV::WorkerSinkShared() {
  if (!WorkerSink)
    WorkerSink = std::make_shared<TWindowSink>([this](const AnsiString& line) { WriteLog(line); },
                                               [this](const AnsiString& key) { ShowError(key); });
  return WorkerSink;
}

std::array<vcl::TThread**, 6> TFormZORV::ThreadSlots() {
  // The order matters to WaitForThreads: the first two slots share one wait budget and each later
  // slot gets its own.
  return {&ThreadTMInit, &ThreadPing, &ThreadTestPartner, &ThreadVoiceMp3, &ThreadVoiceSpx, &ThreadPicture};
}

void TFormZORV::InstallSupervision() {
  TimerStatus.SetOnTimer([this](vcl::TObject* s) { TimerStatusTimer(s); });
  TimerDelta.SetOnTimer([this](vcl::TObject* s) { TimerDeltaTimer(s); });
  TimerLivePing.SetOnTimer([this](vcl::TObject* s) { TimerLivePingTimer(s); });
  TimerLiveTestPartner.SetOnTimer([this](vcl::TObject* s) { TimerLiveTestPartnerTimer(s); });
  ImageSpeakerOnOff->OnClick = [this](vcl::TObject* s) { ImageSpeakerOnOffClick(s); };
  ZORVSimpleLabelSpeaker->OnClick = [this](vcl::TObject* s) { ImageSpeakerOnOffClick(s); };
  InstallPresenceThreads();
}

void TFormZORV::StartBackgroundThreads() {
  if (FlgLoadMp3 && !FlgTest) StartThreadVoiceMp3();
  if (Frame82 && Frame82->ZORVColorCheckLoadSPX->Checked()) StartThreadVoiceSpx();
  if (!FlgTest) StartThreadPicture();
  if (!FlgTest) StartThreadTestPartner();
}

void TFormZORV::StartThreadPing() {
  // Without a factory nothing starts and the watchdog stays as it was.
  if (!MakeThreadPing) return;
  vcl::TThread* thread = MakeThreadPing();
  // Stamped before launch so that the watchdog does not measure the previous thread's cycle.
  PingCycleStart.store(vcl::GetClock().TickMs());
  Launch(thread, ThreadPing, [this](vcl::TObject* s) { ThreadPingTerminate(s); }, vcl::tpLower);
  // The watchdog counts from the start; every cycle moves its mark on.
  if (!TimerLivePing.Enabled()) {
    TimerLivePing.SetInterval(kWatchdogMs);
    TimerLivePing.SetEnabled(true);
  }
}

void TFormZORV::StartThreadTestPartner() {
  if (!MakeThreadTestPartner) return;
  vcl::TThread* thread = MakeThreadTestPartner();
  TestPartnerCycleStart.store(vcl::GetClock().TickMs());
  Launch(thread, ThreadTestPartner, [this](vcl::TObject* s) { ThreadTestPartnerTerminate(s); },
         vcl::tpIdle);
  if (!TimerLiveTestPartner.Enabled()) {
    TimerLiveTestPartner.SetInterval(kWatchdogMs);
    TimerLiveTestPartner.SetEnabled(true);
  }
}

void TFormZORV::StartThreadVoiceMp3() {
  // One downloader per kind: a second start while one runs does nothing.
  if (ThreadVoiceMp3) return;
  // Cleared so that ShowDownload stores the compared state once for this run.
  VoiceStateSaved = false;
  auto* t = new TThreadVoice(true, BinHost1, BinProtocol1, BinHost2, BinProtocol2, "mp3", VoiceStore.get(),
                             SourceLanguage, TargetLanguage, SinkLogger(*this));
  // The thread shares ownership of its store, so VoiceStore.reset() in FormDestroy does not free a
  // store that an abandoned thread still uses.
  t->KeepAlive = VoiceStore;
  Launch(t, ThreadVoiceMp3, [this](vcl::TObject* s) { ThreadVoiceMp3Terminate(s); }, vcl::tpIdle);
}

void TFormZORV::StartThreadVoiceSpx() {
  if (ThreadVoiceSpx) return;
  VoiceSpxStateSaved = false;
  auto* t = new TThreadVoice(true, BinHost1, BinProtocol1, BinHost2, BinProtocol2, "spx", VoiceSpxStore.get(),
                             SourceLanguage, TargetLanguage, SinkLogger(*this));
  t->KeepAlive = VoiceSpxStore;
  Launch(t, ThreadVoiceSpx, [this](vcl::TObject* s) { ThreadVoiceSpxTerminate(s); }, vcl::tpIdle);
}

void TFormZORV::StartThreadPicture() {
  if (ThreadPicture) return;
  PictureStateSaved = false;
  auto* t = new TThreadPicture(true, BinHost1, BinProtocol1, BinHost2, BinProtocol2, PictureStore.get(),
                               SinkLogger(*this));
  t->KeepAlive = PictureStore;
  Launch(t, ThreadPicture, [this](vcl::TObject* s) { ThreadPictureTerminate(s); }, vcl::tpIdle);
}

// A suspended thread is resumed first, since it could not see Terminate otherwise. Up to 300
// passes of 10 ms (about 3 s) let its end handler empty the slot; after that StopOrAbandon takes
// over.
void TFormZORV::StopThreadVoiceSpx() {
  vcl::Screen->SetCursor(vcl::crHourGlass);
  if (vcl::TThread* t = ThreadVoiceSpx) {
    t->SetPriority(vcl::tpHighest);
    if (t->Suspended()) t->Resume();
    t->Terminate();
  }
  for (int pass = 0; pass < 300 && ThreadVoiceSpx; ++pass) {
    Sleep(10);
    vcl::Application->ProcessMessages();
  }
  StopOrAbandon(ThreadVoiceSpx, kAbandonWaitMs);
  vcl::Screen->SetCursor(vcl::crDefault);
}

void TFormZORV::PauseDownloaders(bool pause) {
  for (vcl::TThread* t : {ThreadVoiceMp3, ThreadVoiceSpx, ThreadPicture}) {
    if (!t) continue;
    if (pause) t->Suspend();
    else t->Resume();
  }
}

void TFormZORV::ThreadPingTerminate(vcl::TObject*) { ThreadPing = nullptr; }
void TFormZORV::ThreadTestPartnerTerminate(vcl::TObject*) { ThreadTestPartner = nullptr; }

// The downloaders' final counters reach the status bar before their slot empties.
void TFormZORV::ThreadVoiceMp3Terminate(vcl::TObject*) {
  // Calls the status pass before the slot is emptied, while the thread can still be read.
  TimerStatusTimer(nullptr);
  ThreadVoiceMp3 = nullptr;
}
void TFormZORV::ThreadVoiceSpxTerminate(vcl::TObject*) {
  TimerStatusTimer(nullptr);
  ThreadVoiceSpx = nullptr;
}
void TFormZORV::ThreadPictureTerminate(vcl::TObject*) {
  TimerStatusTimer(nullptr);
  ThreadPicture = nullptr;
}

namespace {

// What one downloader's pass shows. A null label (the page is not there) still keeps the state.
struct TDownloadView {
  TZORVSimpleLabel* label;
  // When false, as for the spx label, colour and hints are never touched and the hint keys may be
  // null.
  bool styled;  // colour and hint are set
  const char* hintLoad;
  const char* hintOk;
  const char* hintTest;
};

}  // namespace

// Before the comparison ends, the label cycles through the five bullets. After it, the label shows
// a percentage, e.g. 37 of 50 gives "74 %", or nothing when the server count is 0. State 2 means
// files are missing and state 3 means complete. The store gets the state only on the first
// compared pass of each run. The mp3 and spx views share VoiceBulletIndex.
static void ShowDownload(TFormZORV& f, vcl::TThread* thread, const TDownloadView& view, int& state, bool& saved,
                         TBinaryTools* store, int& bulletIndex) {
  auto* media = dynamic_cast<TMediaThread*>(thread);
  if (!media || media->Suspended()) return;
  TZORVSimpleLabel* label = view.label;
  if (media->Compared.load()) {
    const int32_t local = media->LocalCount.load(), server = media->ServerCount.load();
    if (label)
      label->SetCaption(server == 0 ? WideString() : vcl::AnsiToWide(vcl::IntToStr(local * 100 / server) + " %"));
    if (local < server) {
      if (label && view.styled) {
        label->Font()->SetColor(label->Font()->Color() == kColorRed ? kColorMaroon : kColorRed);
        label->SetHint(f.TranslateKey(view.hintLoad));
      }
      state = 2;
    } else {
      if (label && view.styled) {
        label->Font()->SetColor(kColorNormal);
        label->SetHint(f.TranslateKey(view.hintOk));
      }
      state = 3;
    }
    if (!saved) {
      if (store) store->SetState(state);
      saved = true;
    }
  } else {
    if (label) label->SetCaption(f.ProgressBullets[static_cast<size_t>(bulletIndex)]);
    bulletIndex = (bulletIndex + 1) % 5;
    if (label && view.styled) label->SetHint(f.TranslateKey(view.hintTest));
  }
}

void TFormZORV::TimerStatusTimer(vcl::TObject*) {
  ShowDownload(*this, ThreadVoiceMp3,
               {ZORVSimpleLabelPercentVoice, true, "FORMMAIN#HINT_VOICE_LOAD", "FORMMAIN#HINT_VOICE_OK",
                "FORMMAIN#HINT_VOICE_TEST"},
               VoiceState, VoiceStateSaved, VoiceStore.get(), VoiceBulletIndex);
  ShowDownload(*this, ThreadVoiceSpx, {VoiceSpxPercentLabel(), false, nullptr, nullptr, nullptr}, VoiceSpxState,
               VoiceSpxStateSaved, VoiceSpxStore.get(), VoiceBulletIndex);
  ShowDownload(*this, ThreadPicture,
               {ZORVSimpleLabelPercentPicture, true, "FORMMAIN#HINT_PICTURE_LOAD", "FORMMAIN#HINT_PICTURE_OK",
                "FORMMAIN#HINT_PICTURE_TEST"},
               PictureState, PictureStateSaved, PictureStore.get(), PictureBulletIndex);
  UpdateUnreadCount();
  // Values other than 1 and 2 leave the indicator as it is.
  const int ping = PingStatus.load();
  if (ping == 1) ImageIndicatorDB->SetVisible(false);
  else if (ping == 2) ImageIndicatorDB->SetVisible(true);
  if (VoiceComm) ImageIndicatorTM->SetVisible(!VoiceComm->LoggedIn);
}

void TFormZORV::UpdateUnreadCount() {
  // A negative count leaves the caption unchanged.
  if (UnreadCount == 0) ZORVSimpleLabelChatMsgCount->SetCaption(WideString());
  else if (UnreadCount > 0) ZORVSimpleLabelChatMsgCount->SetCaption(vcl::AnsiToWide(vcl::IntToStr(UnreadCount)));
}

void TFormZORV::TimerDeltaTimer(vcl::TObject*) {
  // Shows the time elapsed since CallStart, formatted as a time of day.
  ZORVSimpleLabelTime->SetCaption(vcl::AnsiToWide(vcl::TimeToStr(vcl::Now() - CallStart)));
}

void TFormZORV::ImageSpeakerOnOffClick(vcl::TObject*) {
  FlgSpeaker = !FlgSpeaker;
  UpdateSpeakerCaption();
}

void TFormZORV::UpdateSpeakerCaption() {
  ZORVSimpleLabelSpeaker->SetCaption(TranslateKey(FlgSpeaker ? "FORMMAIN#SPEAKER_ON" : "FORMMAIN#SPEAKER_OFF"));
}

namespace {

// A watchdog's pass: the thread is replaced once its current cycle began kWatchdogMs ago; until then
// the timer is set to fire when that would be the case.
void Watchdog(TFormZORV& f, vcl::TTimer& timer, vcl::TThread*& slot, std::atomic<uint64_t>& cycleStart,
              const char* logLine, void (TFormZORV::*start)()) {
  const uint64_t now = vcl::GetClock().TickMs(), began = cycleStart.load();
  // A clock reading earlier than the stamp counts as age 0 rather than wrapping around.
  const uint64_t age = now > began ? now - began : 0;
  // For example, a cycle that began three quarters of the bound ago sets the next pass to the
  // remaining quarter.
  if (age < TFormZORV::kWatchdogMs) {
    timer.SetInterval(static_cast<uint32_t>(TFormZORV::kWatchdogMs - age));
    return;
  }
  f.WriteLog(logLine);
  // The stuck thread is stopped or abandoned, then a new one starts and the timer returns to the
  // full bound.
  StopOrAbandon(slot, TFormZORV::kAbandonWaitMs);
  timer.SetInterval(TFormZORV::kWatchdogMs);
  (f.*start)();
}

}  // namespace

void TFormZORV::TimerLivePingTimer(vcl::TObject*) {
  Watchdog(*this, TimerLivePing, ThreadPing, PingCycleStart, "Restart: TimerPing", &TFormZORV::StartThreadPing);
}

void TFormZORV::TimerLiveTestPartnerTimer(vcl::TObject*) {
  Watchdog(*this, TimerLiveTestPartner, ThreadTestPartner, TestPartnerCycleStart, "Restart: TimerTestPartner",
           &TFormZORV::StartThreadTestPartner);
}

// Null when Frame6_2 does not exist; ShowDownload still keeps the spx state.
TZORVSimpleLabel* TFormZORV::VoiceSpxPercentLabel() { return Frame6_2 ? Frame6_2->ZORVSimpleLabelPercentVoice : nullptr; }
