#include "client/tests/pages/Frame2_1.h"

#include "client/controls/PageFrame.h"

TFrame2_1* Frame2_1 = nullptr;

TFrame2_1::TFrame2_1(vcl::TComponent* AOwner) : vcl::TFrame(AOwner) {
  SetUpPageFrame(this, "Frame2_1");
}

void TFrame2_1::StopTest() {}
