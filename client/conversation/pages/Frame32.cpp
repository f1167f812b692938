#include "client/conversation/pages/Frame32.h"

#include "client/controls/PageFrame.h"

TFrame32* Frame32 = nullptr;

TFrame32::TFrame32(vcl::TComponent* AOwner) : vcl::TFrame(AOwner) {
  SetUpPageFrame(this, "Frame32");
  TimerMsgListQueue.SetEnabled(false);
}

bool TFrame32::PrepareShow() { return true; }
