#include "client/lessons/pages/Frame4_4.h"

#include "client/controls/PageFrame.h"

TFrame4_4* Frame4_4 = nullptr;

TFrame4_4::TFrame4_4(vcl::TComponent* AOwner) : vcl::TFrame(AOwner) {
  SetUpPageFrame(this, "Frame4_4");
}
