#include "client/drills/pages/Frame7.h"

#include "client/controls/PageFrame.h"

TFrame7* Frame7 = nullptr;

TFrame7::TFrame7(vcl::TComponent* AOwner) : vcl::TFrame(AOwner) {
  SetUpPageFrame(this, "Frame7");
}

void TFrame7::Init() {}
