#include "client/conversation/pages/Frame34.h"

#include "client/controls/PageFrame.h"

TFrame34* Frame34 = nullptr;

TFrame34::TFrame34(vcl::TComponent* AOwner) : vcl::TFrame(AOwner) {
  SetUpPageFrame(this, "Frame34");
}

bool TFrame34::PrepareShow() { return true; }
