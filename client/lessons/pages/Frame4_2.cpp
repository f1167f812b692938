#include "client/lessons/pages/Frame4_2.h"

#include "client/controls/PageFrame.h"

TFrame4_2* Frame4_2 = nullptr;

TFrame4_2::TFrame4_2(vcl::TComponent* AOwner) : vcl::TFrame(AOwner) {
  SetUpPageFrame(this, "Frame4_2");
}
