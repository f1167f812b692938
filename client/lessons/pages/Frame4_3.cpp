#include "client/lessons/pages/Frame4_3.h"

#include "client/controls/PageFrame.h"

TFrame4_3* Frame4_3 = nullptr;

TFrame4_3::TFrame4_3(vcl::TComponent* AOwner) : vcl::TFrame(AOwner) {
  SetUpPageFrame(this, "Frame4_3");
}
