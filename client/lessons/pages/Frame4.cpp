#include "client/lessons/pages/Frame4.h"

#include "client/controls/PageFrame.h"

TFrame4* Frame4 = nullptr;

TFrame4::TFrame4(vcl::TComponent* AOwner) : vcl::TFrame(AOwner) {
  SetUpPageFrame(this, "Frame4");
  ZORVColorRadio2 = new TZORVColorRadio(this);
  ZORVColorRadio2->SetName("ZORVColorRadio2");
  ZORVColorRadio2->SetParent(this);
  ZORVColorRadio2->SetBounds(24, 20, 300, 21);
  ZORVColorRadio2->SetCaption(vcl::Utf8ToWide("Lecke összeállítása "));
  ZORVColorRadio2->SetBkgndColor(kPageFrameColor);
}
