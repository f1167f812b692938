#include "client/conversation/VoiceComm.h"

bool TVoiceComm::Init(bool, bool) {
  Connected = false;
  return false;
}

void TVoiceComm::ShutDown() { Connected = false; }

bool TVoiceComm::SetCallEnable(int32_t availability) {
  CallEnable = availability;
  return false;
}

// Without the core library nothing records or plays.
bool TVoiceComm::StartRecording(const WideString&) { return false; }

void TVoiceComm::StopRecording() {}

bool TVoiceComm::StartPlayback(const WideString&) { return false; }

void TVoiceComm::StopPlayback() {}

int32_t TVoiceComm::TransferFile(int32_t, const AnsiString&, const WideString&, const WideString&) { return 0; }
