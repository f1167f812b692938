#include "client/drills/pages/Frame1_4.h"

#include "client/controls/PageFrame.h"

TFrame1_4* Frame1_4 = nullptr;

TFrame1_4::TFrame1_4(vcl::TComponent* AOwner) : vcl::TFrame(AOwner) {
  SetUpPageFrame(this, "Frame1_4");
}

void TFrame1_4::FinishQuestion() {}

bool TFrame1_4::Start(int32_t direction, int32_t) {
  Direction = direction;
  return true;
}

void TFrame1_4::ZORVColorButtonNextClick(vcl::TObject*) {}
