#include "client/export/pages/Frame6.h"

#include "client/controls/PageFrame.h"

TFrame6* Frame6 = nullptr;

TFrame6::TFrame6(vcl::TComponent* AOwner) : vcl::TFrame(AOwner) {
  SetUpPageFrame(this, "Frame6");
  ZORVColorRadio1 = new TZORVColorRadio(this);
  ZORVColorRadio1->SetName("ZORVColorRadio1");
  ZORVColorRadio1->SetParent(this);
  ZORVColorRadio1->SetBounds(24, 20, 300, 21);
  ZORVColorRadio1->SetCaption(vcl::Utf8ToWide("Hangok exportálása mp3 fileba"));
  ZORVColorRadio1->SetBkgndColor(kPageFrameColor);
}

void TFrame6::LoadLessons() {}
