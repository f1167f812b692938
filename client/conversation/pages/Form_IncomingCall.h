#pragma once
// TForm_IncomingCall: the small stay-on-top window that offers an incoming voice call. It names the
// caller, rings every 3 s, unfolds the caller's profile on request, and answers Yes or No. The main
// window makes one at start-up, keeps it hidden and shows it for each accepted ring; the 30th tick
// answers No for the user (90 s).
//
// There is no embedded web engine: CppWebBrowser stands where the web view would and shows the
// profile's address; the first unfolding of a call hands that address to the system's browser.
//
// User-interface thread only.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

#include "platform/vcl/DateTime.h"
#include "platform/vcl/ExtCtrls.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/StdCtrls.h"
#include "platform/vcl/Timer.h"

class TZORVColorButton;
class TZORVSimpleLabel;

// What the window reaches of the main window and of the core binding.
struct TIncomingCallHost {
  std::function<bool()> LeaveCurrentFrame;
  std::function<void()> ShowMainWindow;  // shows it when hidden
  std::function<void(int32_t mode)> SetMode;
  // The mode a ring that ended unanswered leaves.
  std::function<int32_t()> ModeAfterRing;
  // False when the core did not take the answer.
  std::function<bool(int32_t callerId, int32_t accept)> Replay;
  std::function<void()> SelectConversationPage;
  // The partner kind of a listed user; -1 for a caller who is in neither list.
  std::function<int32_t(int32_t id)> PartnerKind;
  std::function<void(int32_t id, const WideString& fullName, const AnsiString& nick, int32_t kind)> OpenPartner;
  std::function<void(int32_t id, const WideString& fullName, bool answered, const AnsiString& nick, TDateTime when)>
      AddIncomingCall;
  std::function<void(const AnsiString& line)> WriteLog;
  // A drill's Next sequence that runs keeps the page; an accept then waits for its end.
  std::function<bool()> DrillSequenceRunning;
  std::function<void(std::function<void()> action)> RunAfterDrillSequence;
  // Hands an address to the system's browser.
  std::function<void(const AnsiString& address)> OpenInBrowser;
};

class TForm_IncomingCall : public vcl::TForm {
  VCL_CLASS(TForm_IncomingCall)
 public:
  static constexpr int kRingIntervalMs = 3000;
  static constexpr int kRingsBeforeRefusal = 30;
  static constexpr int kModeWaiting = 5;

  explicit TForm_IncomingCall(vcl::TComponent* AOwner);
  ~TForm_IncomingCall() override;

  // Prepares the window for one call (a new ring number); the caller shows it.
  void Setup(const AnsiString& nick, const WideString& fullName, int32_t callerId);
  // The caller gave up: the window goes and its ring is over.
  void RingStopped();
  // The ring on offer, if any, and its caller's conversation page opened (the mode stays).
  bool Ringing() const { return Ring != 0; }
  void OpenCallerPage();

  void FormShow(vcl::TObject* Sender);
  void FormHide(vcl::TObject* Sender);
  void TimerRingTimer(vcl::TObject* Sender);
  void ZORVColorButtonYesClick(vcl::TObject* Sender);
  void ZORVColorButtonNoClick(vcl::TObject* Sender);
  void ZORVColorButton1Click(vcl::TObject* Sender);

  // The profile page of a user on the service's web host.
  static AnsiString ProfileAddress(const AnsiString& webHost, int32_t userId);

  TIncomingCallHost Host;
  // The service's web host; the main window sets it.
  AnsiString WebHost;
  // Plays the ring once without waiting; by default the built-in "RING" on a thread of its own.
  std::function<void()> PlayRing;

  vcl::TTntLabel* TntLabel1 = nullptr;
  TZORVSimpleLabel* ZORVSimpleLabelUserName = nullptr;
  vcl::TTntLabel* TntLabel2 = nullptr;
  TZORVColorButton* ZORVColorButtonYes = nullptr;
  TZORVColorButton* ZORVColorButtonNo = nullptr;
  TZORVColorButton* ZORVColorButton1 = nullptr;
  vcl::TPanel* CppWebBrowser = nullptr;
  vcl::TLabel* LabelAddress = nullptr;  // an address: not translated
  vcl::TTimer TimerRing;

  WideString FullName;
  AnsiString Nick;
  int32_t CallerId = 0;
  // The ring on offer, numbered by Setup; 0 once it stopped. An answer goes only to the ring it was given for.
  int32_t Ring = 0;
  int32_t RingCount = 0;
  TDateTime RingStart = 0;
  bool DetailsShown = false;
  // The address the browser stand-in holds, and whether this call's unfolding opened it already.
  AnsiString BrowserAddress;
  bool BrowserOpened = false;

 private:
  void Navigate(const AnsiString& address);
  void Accept(int32_t ring);
  void Log(const AnsiString& line);
  void StopSound();
  void PlayRingAsync();
  std::thread ringThread_;
  std::atomic<bool> ringPlaying_{false};
  int32_t lastRing_ = 0;
  // Tells an accept that waits for a drill sequence whether the window still exists.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

extern TForm_IncomingCall* Form_IncomingCall;
