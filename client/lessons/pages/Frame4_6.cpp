#include "client/lessons/pages/Frame4_6.h"

#include "client/controls/PageFrame.h"

TFrame4_6* Frame4_6 = nullptr;

TFrame4_6::TFrame4_6(vcl::TComponent* AOwner) : vcl::TFrame(AOwner) {
  SetUpPageFrame(this, "Frame4_6");
}
