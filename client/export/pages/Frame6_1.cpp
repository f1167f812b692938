#include "client/export/pages/Frame6_1.h"

#include "client/controls/PageFrame.h"

TFrame6_1* Frame6_1 = nullptr;

TFrame6_1::TFrame6_1(vcl::TComponent* AOwner) : vcl::TFrame(AOwner) {
  SetUpPageFrame(this, "Frame6_1");
}
