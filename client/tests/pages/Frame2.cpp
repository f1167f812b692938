#include "client/tests/pages/Frame2.h"

#include "client/controls/PageFrame.h"

TFrame2* Frame2 = nullptr;

TFrame2::TFrame2(vcl::TComponent* AOwner) : vcl::TFrame(AOwner) {
  SetUpPageFrame(this, "Frame2");
}

void TFrame2::Init() {}
