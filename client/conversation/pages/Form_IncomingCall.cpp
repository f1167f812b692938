/*
 * Runs the incoming-call window. Setup numbers a new ring, fills in the caller's name and folds
 * the window. While the window is shown, TimerRing ticks and plays the ring on a background thread
 * until Yes, No, the refusal tick or RingStopped ends that ring. Every answer first sets or checks
 * Ring, so an answer that comes late, or that waits behind a drill sequence, reaches only the ring
 * it was given for. Answers go out through the Host callbacks; each may be empty and is then
 * skipped. The ring thread and alive_ outlive a single handler, and the destructor settles both.
 */
#include "client/conversation/pages/Form_IncomingCall.h"

#include "client/controls/DataModuleZORV.h"
#include "client/controls/ZORVColorButton.h"
#include "client/controls/ZORVPanel.h"
#include "client/conversation/pages/ChatPageParts.h"
#include "client/foundation/Translate.h"
#include "platform/media/Sounds.h"

TForm_IncomingCall* Form_IncomingCall = nullptr;

namespace {

constexpr vcl::TColor kIncomingCallColor = 7976923;
constexpr vcl::TColor kIncomingCallTextColor = 15359;
constexpr int kFoldMargin = 9;

// The window's bold texts share this font; in VCL a negative height sets the character height in
// pixels, so -13 gives 13-pixel glyphs.
void IncomingCallFont(vcl::TFont* font, vcl::TColor color) {
  font->SetName("Tahoma");
  font->SetHeight(-13);
  font->SetColor(color);
  font->SetStyle({vcl::fsBold});
}

}  // namespace

TForm_IncomingCall::TForm_IncomingCall(vcl::TComponent* AOwner) : vcl::TForm(AOwner) {
  SetName("Form_IncomingCall");
  SetBorderStyle(vcl::bsSingle);
  SetBorderIcons({});
  SetFormStyle(vcl::fsStayOnTop);
  SetPosition(vcl::poDesigned);
  SetCaption(u"ZORV");
  SetColor(kIncomingCallColor);
  Font()->SetName("Tahoma");
  Font()->SetHeight(-11);
  SetClientWidth(517);
  SetClientHeight(377);
  SetVisible(false);

  TntLabel1 = vcl::New<vcl::TTntLabel>(this);
  TntLabel1->SetName("TntLabel1");
  TntLabel1->SetParent(this);
  TntLabel1->SetAutoSize(false);
  TntLabel1->SetBounds(8, 16, 246, 16);
  TntLabel1->SetAlignment(vcl::taRightJustify);
  TntLabel1->SetTransparent(true);
  TntLabel1->SetCaption(u"Bejövő hívás:");
  IncomingCallFont(TntLabel1->Font(), kIncomingCallTextColor);

  ZORVSimpleLabelUserName = vcl::New<TZORVSimpleLabel>(this);
  ZORVSimpleLabelUserName->SetName("ZORVSimpleLabelUserName");
  ZORVSimpleLabelUserName->SetParent(this);
  ZORVSimpleLabelUserName->SetBounds(265, 16, 240, 16);
  ZORVSimpleLabelUserName->SetTransparent(true);
  ZORVSimpleLabelUserName->SetCaption(u"User Fullname");
  IncomingCallFont(ZORVSimpleLabelUserName->Font(), vcl::clWhite);

  TntLabel2 = vcl::New<vcl::TTntLabel>(this);
  TntLabel2->SetName("TntLabel2");
  TntLabel2->SetParent(this);
  TntLabel2->SetAutoSize(false);
  TntLabel2->SetBounds(8, 42, 501, 16);
  TntLabel2->SetAlignment(vcl::taCenter);
  TntLabel2->SetTransparent(true);
  TntLabel2->SetCaption(u"Elfogadja a hívást?");
  IncomingCallFont(TntLabel2->Font(), kIncomingCallTextColor);

  // All three buttons sit in one row at top 71 on the window's colour; only name, caption, left
  // and width differ.
  auto button = [this](const char* name, const char16_t* caption, int left, int width) {
    return chatparts::Button(this, this, name, caption, left, 71, width, kIncomingCallColor);
  };
  ZORVColorButtonYes = button("ZORVColorButtonYes", u"Igen", 137, 115);
  ZORVColorButtonYes->SetDefault(true);
  ZORVColorButtonNo = button("ZORVColorButtonNo", u"Nem", 265, 115);
  ZORVColorButtonNo->SetCancel(true);
  // Folded: the arrow points down to the details.
  ZORVColorButton1 = button("ZORVColorButton1", u"\u25BC", 484, 25);
  ZORVColorButton1->SetHint(u"Részletes információ Ki/Be kapcsolása");
  ZORVColorButton1->SetShowHint(true);

  // CppWebBrowser is a plain panel, and LabelAddress inside it shows whatever address Navigate
  // last set.
  CppWebBrowser = vcl::New<vcl::TPanel>(this);
  CppWebBrowser->SetName("CppWebBrowser");
  CppWebBrowser->SetParent(this);
  CppWebBrowser->SetBounds(8, 107, 501, 262);
  CppWebBrowser->SetBevelOuter(vcl::bvLowered);
  CppWebBrowser->SetColor(vcl::clWhite);
  CppWebBrowser->SetCaption(u"");
  LabelAddress = vcl::New<vcl::TLabel>(this);
  LabelAddress->SetName("LabelAddress");
  LabelAddress->SetParent(CppWebBrowser);
  LabelAddress->SetBounds(8, 8, 485, 16);
  LabelAddress->SetCaption(u"");

  // The timer starts disabled; FormShow and FormHide switch it, so it ticks only while the window
  // is on screen.
  TimerRing.SetInterval(kRingIntervalMs);
  TimerRing.SetEnabled(false);
  TimerRing.SetOnTimer([this](vcl::TObject* s) { TimerRingTimer(s); });
  // PlayRing is a public hook: replacing it changes what each tick plays without touching the
  // counting in TimerRingTimer.
  PlayRing = [this] { PlayRingAsync(); };

  ZORVColorButtonYes->OnClick = [this](vcl::TObject* s) { ZORVColorButtonYesClick(s); };
  ZORVColorButtonNo->OnClick = [this](vcl::TObject* s) { ZORVColorButtonNoClick(s); };
  ZORVColorButton1->OnClick = [this](vcl::TObject* s) { ZORVColorButton1Click(s); };
  OnShow = [this](vcl::TObject* s) { FormShow(s); };
  OnHide = [this](vcl::TObject* s) { FormHide(s); };
  // Translation runs after every caption is set, so translated texts replace the built-in ones.
  if (Translator) Translator->TranslateForm(this);
}

// alive_ goes false first, so an accept still waiting behind a drill sequence finds it false and
// does nothing.
TForm_IncomingCall::~TForm_IncomingCall() {
  *alive_ = false;
  TimerRing.SetEnabled(false);
  // The ring thread captures this and writes ringPlaying_, so it must not outlive the window;
  // destroying a joinable std::thread would also end the program.
  if (ringThread_.joinable()) ringThread_.join();
}

AnsiString TForm_IncomingCall::ProfileAddress(const AnsiString& webHost, int32_t userId) {
  return "http://" + webHost + "/adatlap_s.php?user=" + vcl::IntToStr(userId);
}

void TForm_IncomingCall::Setup(const AnsiString& nick, const WideString& fullName, int32_t callerId) {
  Nick = nick;
  FullName = fullName;
  CallerId = callerId;
  // lastRing_ only grows, so each call gets a fresh non-zero number and an answer captured for an
  // earlier call never matches.
  Ring = ++lastRing_;
  const WideString nickText = vcl::AnsiToWide(nick);
  // With an empty full name only the nick is shown; otherwise the caption reads "full name
  // (nick)".
  ZORVSimpleLabelUserName->SetCaption(fullName.empty() ? nickText : fullName + u" (" + nickText + u")");
  // RingCount restarts for each call, so the refusal counts from this call's first tick and not
  // from an earlier one.
  RingCount = 0;
  RingStart = vcl::Now();
  // Folds the window to just below the Yes button; DetailsShown and the arrow caption are reset to
  // match.
  SetClientHeight(ZORVColorButtonYes->Top() + ZORVColorButtonYes->Height() + kFoldMargin);
  DetailsShown = false;
  ZORVColorButton1->SetCaption(u"\u25BC");
  // Navigate also clears BrowserOpened, which lets each call open the profile in the browser once.
  Navigate(ProfileAddress(WebHost, callerId));
}

void TForm_IncomingCall::RingStopped() {
  // Ring 0 makes a later Yes do nothing, and Hide stops the timer through FormHide.
  Ring = 0;
  Hide();
}

void TForm_IncomingCall::Navigate(const AnsiString& address) {
  BrowserAddress = address;
  BrowserOpened = false;
  LabelAddress->SetCaption(vcl::AnsiToWide(address));
}

void TForm_IncomingCall::FormShow(vcl::TObject*) { TimerRing.SetEnabled(true); }

void TForm_IncomingCall::FormHide(vcl::TObject*) { TimerRing.SetEnabled(false); }

void TForm_IncomingCall::TimerRingTimer(vcl::TObject*) {
  ++RingCount;
  // Ticks 1 to 29 each play a ring. The 30th answers No as if pressed, and the hide that follows
  // stops the timer.
  if (RingCount < kRingsBeforeRefusal) {
    if (PlayRing) PlayRing();
    return;
  }
  ZORVColorButtonNoClick(ZORVColorButtonNo);
}

void TForm_IncomingCall::PlayRingAsync() {
  // One ring at a time: a tick that finds the last one still sounding lets it be.
  if (ringPlaying_) return;
  // Assigning a new thread to a joinable std::thread ends the program, so the previous ring's
  // thread is joined first. ringPlaying_ is false here, so that thread has finished or is about
  // to, and the join is short.
  if (ringThread_.joinable()) ringThread_.join();
  // Set before the thread starts, so a tick that arrives at once already sees the ring as playing.
  ringPlaying_ = true;
  ringThread_ = std::thread([this] {
    media::PlaySound("RING");
    ringPlaying_ = false;
  });
}

void TForm_IncomingCall::StopSound() {
  // The ring is short and cannot be cut: wait for it, so that no ring follows the answer.
  if (ringThread_.joinable()) ringThread_.join();
}

void TForm_IncomingCall::Log(const AnsiString& line) {
  if (Host.WriteLog) Host.WriteLog(line);
}

void TForm_IncomingCall::ZORVColorButtonYesClick(vcl::TObject*) {
  // The sound is waited for and the window hidden before Ring is read, so a ring stopped in the
  // meantime is seen.
  StopSound();
  Hide();
  // A copy of the number, so the deferred accept answers this ring and not whatever Ring holds by
  // then.
  const int32_t ring = Ring;
  if (ring == 0) return;
  // A running Next sequence keeps its page: the accept comes once it ended, if the ring is still on.
  if (Host.DrillSequenceRunning && Host.RunAfterDrillSequence && Host.DrillSequenceRunning()) {
    Host.RunAfterDrillSequence([this, ring, alive = std::weak_ptr<bool>(alive_)] {
      // The lock fails once the window's shared flag is gone, and the flag reads false once the
      // destructor has begun; either way the accept is dropped.
      if (const auto a = alive.lock(); a && *a) Accept(ring);
    });
    return;
  }
  Accept(ring);
}

void TForm_IncomingCall::Accept(int32_t ring) {
  // A ring that stopped, or was replaced by a newer Setup, while the accept waited gets no answer
  // here.
  if (Ring != ring) return;
  // Without the callback the current page counts as left.
  const bool left = Host.LeaveCurrentFrame ? Host.LeaveCurrentFrame() : true;
  // The question's loop runs the window's messages: the caller may have given up, or another
  // caller rung, meanwhile. That ring is answered on its own; this one is over.
  if (Ring != ring) return;
  // Cleared before the Host calls below, so a second Yes or No that arrives meanwhile finds no
  // ring.
  Ring = 0;
  if (left) {
    if (Host.ShowMainWindow) Host.ShowMainWindow();
    if (Host.SetMode) Host.SetMode(kModeWaiting);
    if (Host.SelectConversationPage) Host.SelectConversationPage();
    OpenCallerPage();
    // Without Replay the answer counts as taken. The log line and the history record follow either
    // way.
    const bool taken = !Host.Replay || Host.Replay(CallerId, 1);
    Log("ZORV-CBRing [CALL_ACCEPT]");
    if (Host.AddIncomingCall) Host.AddIncomingCall(CallerId, FullName, true, Nick, RingStart);
    // An answer the core did not take brings no call: waiting for one would refuse every later ring.
    if (!taken && Host.SetMode && Host.ModeAfterRing) Host.SetMode(Host.ModeAfterRing());
    return;
  }
  // The user kept the page: the call is refused.
  if (Host.SetMode && Host.ModeAfterRing) Host.SetMode(Host.ModeAfterRing());
  if (Host.Replay) Host.Replay(CallerId, 0);
  Log("ZORV-CBRing [CALL_REJECT]");
  if (Host.AddIncomingCall) Host.AddIncomingCall(CallerId, FullName, false, Nick, RingStart);
}

void TForm_IncomingCall::OpenCallerPage() {
  // -1 when the host offers no lookup, the same value the host gives for a caller in neither list.
  const int32_t kind = Host.PartnerKind ? Host.PartnerKind(CallerId) : -1;
  if (Host.OpenPartner) Host.OpenPartner(CallerId, FullName, Nick, kind);
}

void TForm_IncomingCall::ZORVColorButtonNoClick(vcl::TObject*) {
  StopSound();
  Hide();
  // Clearing Ring here also drops an accept that is still waiting behind a drill sequence.
  Ring = 0;
  if (Host.SetMode && Host.ModeAfterRing) Host.SetMode(Host.ModeAfterRing());
  // The refusal goes to the caller on show: a second ring refused meanwhile has already replaced
  // the core's last caller.
  if (Host.Replay) Host.Replay(CallerId, 0);
  Log("ZORV-CBRing [CALL_REJECT]");
  if (Host.AddIncomingCall) Host.AddIncomingCall(CallerId, FullName, false, Nick, RingStart);
}

void TForm_IncomingCall::ZORVColorButton1Click(vcl::TObject*) {
  // Folding shrinks the client area to below the Yes button, and unfolding grows it to below the
  // panel, keeping kFoldMargin pixels of margin each time. The arrow points the way the next click
  // moves the lower edge.
  if (DetailsShown) {
    SetClientHeight(ZORVColorButtonYes->Top() + ZORVColorButtonYes->Height() + kFoldMargin);
    ZORVColorButton1->SetCaption(u"\u25BC");
  } else {
    SetClientHeight(CppWebBrowser->Top() + CppWebBrowser->Height() + kFoldMargin);
    ZORVColorButton1->SetCaption(u"\u25B2");
    // The page is wanted now: the system's browser shows it, once per call.
    if (!BrowserOpened && !BrowserAddress.empty() && Host.OpenInBrowser) {
      // Only the first unfolding of a call with a non-empty address opens it; later toggles just
      // resize the window.
      BrowserOpened = true;
      Host.OpenInBrowser(BrowserAddress);
    }
  }
  DetailsShown = !DetailsShown;
}
