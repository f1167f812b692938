#include "client/lessons/pages/Frame4_5.h"

#include "client/controls/PageFrame.h"

TFrame4_5* Frame4_5 = nullptr;

TFrame4_5::TFrame4_5(vcl::TComponent* AOwner) : vcl::TFrame(AOwner) {
  SetUpPageFrame(this, "Frame4_5");
}
