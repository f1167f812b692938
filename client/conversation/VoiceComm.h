#pragma once
// TVoiceComm: the main window's binding to the voice and chat core library. Until the core library
// and its callback receivers are bound, the binding holds what the shell reads and writes of it
// (the call availability, the conversation mode, the connected flag), and every call that would
// reach the library does nothing and reports failure.
//
// User-interface thread only.
#include <cstdint>

class TVoiceComm {
 public:
  TVoiceComm() = default;
  ~TVoiceComm() { ShutDown(); }
  TVoiceComm(const TVoiceComm&) = delete;
  TVoiceComm& operator=(const TVoiceComm&) = delete;

  // Starts the communication session: false, there is no core library to start it with.
  bool Init(bool showProgress, bool showErrors);
  void ShutDown();
  // Whom the learner accepts calls from: 1 everyone, 2 partners only, 0 nobody. Kept; false, as
  // the service is not told without the core library's session.
  bool SetCallEnable(int32_t availability);
  // Conversation mode 1 (select) .. 6 (speaking).
  void SetMode(int32_t mode) { Mode = mode; }

  int32_t CallEnable = 0;
  int32_t Mode = 1;
  // The core library's session is logged in.
  bool Connected = false;
};
