#pragma once
// TTransferWindow: one file transfer's window as the core binding and the main window see it. The
// window itself (TForm_FileTransfer) is in the pages' target; the binding keeps twelve of them in
// its slots and frees them, the main window hands each the core's transfer events.
//
// User-interface thread only.
#include <cstdint>

#include "platform/vcl/DateTime.h"
#include "platform/vcl/Strings.h"

// What a transfer window is made with.
struct TTransferOffer {
  int32_t TransferId = 0;
  int32_t Direction = 0;  // TTransferWindow::kSending or kReceiving
  int32_t FileSize = 0;
  WideString FilePath;  // sending: the file's full path; receiving: the offered name
  WideString FullName;
  AnsiString Nick;
  int32_t PartnerId = 0;
};

class TTransferWindow {
 public:
  enum { kSending = 1, kReceiving = 2 };
  enum { kClosed = 0, kWaiting = 1, kTransferring = 2, kFinished = 3 };

  virtual ~TTransferWindow() = default;

  // The core's transfer events (the main window's transfer handler).
  virtual void ShowDenied() = 0;
  virtual void ShowSending() = 0;
  virtual void ShowError(int32_t errNum) = 0;
  virtual void ShowProgress(int32_t transferred, int32_t fileSize, int32_t speed) = 0;
  virtual void ShowResult(bool ok) = 0;
  virtual void ShowStopped() = 0;
  // Shown without taking the focus (as an offer arrives: minimised where a tray tells of it), or
  // plainly.
  virtual void ShowWindow(bool quietly) = 0;
  // The title flash of a receiving window that nobody has looked at yet.
  virtual bool Flashing() const = 0;
  // Stops the flash and brings the window up in front (a click on the offer's balloon).
  virtual void BringUp() = 0;
  // Closes and frees the window. Safe while one of its own handlers waits in a dialog: the window
  // is hidden at once and freed when that handler returns.
  virtual void Dispose() = 0;
  // Shown to the user (a window closed by other means than its buttons is hidden).
  virtual bool OnScreen() const { return true; }

  TDateTime StartTime = 0;
  int32_t PartnerId = 0;
  AnsiString Nick;
  WideString FullName;
  WideString SavePath;
  WideString FilePath;
  int32_t FileSize = 0;
  int32_t Direction = kSending;
  int32_t TransferId = 0;
  int32_t State = kWaiting;
};
