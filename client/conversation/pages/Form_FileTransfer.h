#pragma once
// TForm_FileTransfer: the window of one file offered to a partner or by one. It shows who, which
// file and how far the transfer is, lets the receiver choose where to save it, and lets either
// side cancel. The transfer runs in the core library; the window answers it through the binding
// (accept, deny, stop) and is told of every change by the main window's transfer handler.
//
// A top-level window without owner (a task-bar entry of its own). Closing it by its right button
// sets State to closed and tells the main window (WM_USER+81), which frees it.
#include <functional>

#include "client/conversation/TransferWindow.h"
#include "client/foundation/Tools.h"
#include "platform/vcl/Dialogs.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/Timer.h"

class TZORVColorButton;
class TZORVColorCheck;
class TZORVPanel;
class TZORVSimpleLabel;
namespace vcl {
class TProgressBar;
}

// What the window needs of the main window.
struct TFileTransferServices {
  // The core's answers to the transfer (the binding's FILE_Accept, FILE_Deny, FILE_Stop).
  std::function<void(int32_t transferId, const WideString& savePath)> Accept;
  std::function<void(int32_t transferId)> Deny;
  std::function<void(int32_t transferId)> Stop;
  HWND MainWindow = nullptr;    // told when the window was closed
  // Yes/no by message key: 1 Yes, 2 No.
  std::function<int(const AnsiString& key, int defaultButton)> Question;
  // The learning history's file records (partner id, full name, nick, path, start time).
  std::function<void(int32_t, const WideString&, const AnsiString&, const WideString&, TDateTime)> AddFileReceived;
  std::function<void(int32_t, const WideString&, const AnsiString&, const WideString&, TDateTime)> AddFileSent;
};

class TForm_FileTransfer : public vcl::TForm, public TTransferWindow {
  VCL_CLASS(TForm_FileTransfer)
 public:
  static constexpr UINT kClosedMessage = WM_USER + 81;
  static constexpr vcl::TColor kWindowColor = 11391721;
  static constexpr vcl::TColor kPanelColor = 14348540;
  static constexpr vcl::TColor kNormalColor = 3881787;
  static constexpr vcl::TColor kAlertColor = 15359;
  static constexpr uint32_t kFlashMs = 500;
  // Seconds left at or above this are shown as "~~:~~:~~".
  static constexpr int kUnknownSecondsLeft = 86400;

  TForm_FileTransfer(const TTransferOffer& offer, TFileTransferServices services);
  ~TForm_FileTransfer() override;

  // ---- TTransferWindow ----
  void ShowDenied() override;
  void ShowSending() override;
  void ShowError(int32_t errNum) override;
  void ShowProgress(int32_t transferred, int32_t fileSize, int32_t speed) override;
  void ShowResult(bool ok) override;
  void ShowStopped() override;
  void ShowWindow(bool quietly) override;
  bool Flashing() const override { return TimerFlash.Enabled(); }
  void BringUp() override;
  void Dispose() override;
  bool OnScreen() const override { return Visible(); }

  // ---- Event handlers ----
  void FormCreate(vcl::TObject* Sender);
  void FormClose(vcl::TObject* Sender, vcl::TCloseAction& Action);
  void FormResize(vcl::TObject* Sender);
  void TimerFlashTimer(vcl::TObject* Sender);
  void ZORVColorButton1Click(vcl::TObject* Sender);  // Save
  void ZORVColorButton2Click(vcl::TObject* Sender);  // Cancel or Close

  // "<number><unit>" of a size in bytes and of a speed in bytes per second, with the user's
  // decimal comma.
  static WideString FormatSize(int64_t bytes);
  static WideString FormatSpeed(int64_t bytesPerSecond);
  // "<transferred>/<size><unit>", both in the unit the file size picks.
  static WideString FormatProgress(int64_t transferred, int64_t fileSize);
  // Whole seconds left at a speed, kUnknownSecondsLeft when unknown or a day or more.
  static int SecondsLeft(int64_t transferred, int64_t fileSize, int64_t speed);

  TTools Tools;
  TZORVSimpleLabel* ZORVSimpleLabelPartner = nullptr;
  TZORVSimpleLabel* ZORVSimpleLabelUsername = nullptr;
  TZORVPanel* ZORVPanelBkgnd = nullptr;
  TZORVSimpleLabel* ZORVSimpleLabelFilename = nullptr;
  vcl::TProgressBar* ProgressBar = nullptr;
  TZORVSimpleLabel* ZORVSimpleLabelPercent = nullptr;
  TZORVSimpleLabel* ZORVSimpleLabelStatus = nullptr;
  TZORVSimpleLabel* ZORVSimpleLabelFilesize = nullptr;
  TZORVColorCheck* ZORVColorCheckAutoClose = nullptr;
  TZORVColorButton* ZORVColorButton1 = nullptr;
  TZORVColorButton* ZORVColorButton2 = nullptr;
  vcl::TTimer TimerFlash;
  vcl::TTntSaveDialog* TntSaveDialog = nullptr;
  // Ticks of the flash so far.
  int Flashes = 0;

 protected:
  void CreateParams(vcl::TCreateParams& params) override;

 private:
  // Keeps the window while one of its handlers runs (it may wait in a dialog); a Dispose then
  // frees it when the handler returns.
  class HandlerScope;
  void SetStatus(const AnsiString& key, vcl::TColor color, const WideString& suffix = WideString());
  // Left button hidden and empty, right button shown with the key's text.
  void OnlyRightButton(const AnsiString& rightKey);
  void Finish(const AnsiString& statusKey, vcl::TColor color, const WideString& suffix = WideString());
  // Waiting or transferring: the transfer's events still change the window.
  bool InProgress() const;

  TFileTransferServices services_;
  int handlerDepth_ = 0;
  bool disposed_ = false;
  bool quietShow_ = false;
};
