#include "client/drills/pages/Frame1.h"

#include "client/controls/PageFrame.h"

TFrame1* Frame1 = nullptr;

TFrame1::TFrame1(vcl::TComponent* AOwner) : vcl::TFrame(AOwner) {
  SetUpPageFrame(this, "Frame1");
  ZORVColorRadio0 = new TZORVColorRadio(this);
  ZORVColorRadio0->SetName("ZORVColorRadio0");
  ZORVColorRadio0->SetParent(this);
  ZORVColorRadio0->SetBounds(24, 20, 300, 21);
  ZORVColorRadio0->SetCaption(vcl::Utf8ToWide("Leckék szavainak áttekintése"));
  ZORVColorRadio0->SetBkgndColor(kPageFrameColor);
}

void TFrame1::Init() {}
