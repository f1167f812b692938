#pragma once
// TVoiceComm: the main window's binding to the voice and chat core library. Until the core library
// and its callback receivers are bound, the binding holds what the shell reads and writes of it
// (the call availability, the conversation mode, the connected flag), and every call that would
// reach the library does nothing and reports failure.
//
// User-interface thread only.
#include <cstdint>

#include "platform/vcl/Messages.h"
#include "platform/vcl/Strings.h"

class TVoiceComm {
 public:
  TVoiceComm() = default;
  virtual ~TVoiceComm() { ShutDown(); }
  TVoiceComm(const TVoiceComm&) = delete;
  TVoiceComm& operator=(const TVoiceComm&) = delete;

  // Starts the communication session: false, there is no core library to start it with.
  bool Init(bool showProgress, bool showErrors);
  void ShutDown();
  // Whom the learner accepts calls from: 1 everyone, 2 partners only, 0 nobody. Kept; false, as
  // the service is not told without the core library's session.
  bool SetCallEnable(int32_t availability);
  // Conversation modes.
  enum { MODE_SELECT = 1, MODE_CHAT = 2, MODE_CALLING = 3, MODE_RINGING = 4, MODE_WAITING = 5, MODE_SPEAKING = 6 };
  // Switches the conversation mode (the conversation page's buttons and timers follow it with the
  // core library's binding).
  virtual void SetMode(int32_t mode) { Mode = mode; }
  // Offers the file to that user and opens a sending transfer window: the transfer's id, 0 on
  // failure (always, without the core library).
  virtual int32_t TransferFile(int32_t partnerId, const AnsiString& userName, const WideString& path,
                               const WideString& fullName);

  // ---- Voice files (.zov): the learner's recordings and their playback ----
  // Records the microphone into the file at path; true when the core library accepted.
  virtual bool StartRecording(const WideString& path);
  // Ends the recording; the file is complete when it returns.
  virtual void StopRecording();
  // Plays the voice file; true when accepted. Its end is posted to PlaybackWindow.
  virtual bool StartPlayback(const WideString& path);
  virtual void StopPlayback();
  // The window told of a playback's end (the main window's WM_USER+300).
  static constexpr UINT kPlayFinished = WM_USER + 300;
  HWND PlaybackWindow = nullptr;

  int32_t CallEnable = 0;
  int32_t Mode = 1;
  // The core library's session is logged in.
  bool Connected = false;
};
