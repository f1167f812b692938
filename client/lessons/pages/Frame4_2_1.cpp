#include "client/lessons/pages/Frame4_2_1.h"

#include "client/controls/PageFrame.h"

TFrame4_2_1* Frame4_2_1 = nullptr;

TFrame4_2_1::TFrame4_2_1(vcl::TComponent* AOwner) : vcl::TFrame(AOwner) {
  SetUpPageFrame(this, "Frame4_2_1");
}
