#include "client/drills/pages/Frame1_0.h"

#include "client/controls/PageFrame.h"

TFrame1_0* Frame1_0 = nullptr;

TFrame1_0::TFrame1_0(vcl::TComponent* AOwner) : vcl::TFrame(AOwner) {
  SetUpPageFrame(this, "Frame1_0");
}

bool TFrame1_0::Start() { return true; }
