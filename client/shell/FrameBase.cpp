#include "client/shell/FrameBase.h"

#include "client/controls/PageFrame.h"

TFrameBase* FrameBase = nullptr;
TFrameTimeZone* FrameTimeZone = nullptr;

TFrameBase::TFrameBase(vcl::TComponent* AOwner) : vcl::TFrame(AOwner) {
  SetUpPageFrame(this, "FrameBase");
  SetBounds(0, 0, 260, 284);
}

TFrameTimeZone::TFrameTimeZone(vcl::TComponent* AOwner) : vcl::TFrame(AOwner) {
  SetUpPageFrame(this, "FrameTimeZone");
  SetBounds(0, 0, 460, 91);
}
