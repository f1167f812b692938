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
