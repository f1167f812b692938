#include "client/conversation/pages/Frame32.h"

#include "client/controls/PageFrame.h"

TFrame32* Frame32 = nullptr;

TFrame32::TFrame32(vcl::TComponent* AOwner) : vcl::TFrame(AOwner) {
  SetUpPageFrame(this, "Frame32");
  TimerMsgListQueue.SetEnabled(false);
  FrameChatArchive = vcl::New<TFrame_Chat2>(this);
  FrameChatArchive->SetName("FrameChatArchive");
  FrameChatArchive->SetParent(this);
  FrameChatArchive->SetVisible(false);
}

bool TFrame32::PrepareShow() { return true; }

void TFrame32::OpenPartner(int32_t partnerId, const WideString&, const AnsiString&, const WideString&, int32_t, bool,
                           TDateTime, int32_t) {
  PartnerId = partnerId;
}
