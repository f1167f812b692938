#include "client/drills/pages/Frame1_1.h"

#include "client/controls/PageFrame.h"

TFrame1_1* Frame1_1 = nullptr;

TFrame1_1::TFrame1_1(vcl::TComponent* AOwner) : vcl::TFrame(AOwner) {
  SetUpPageFrame(this, "Frame1_1");
}

void TFrame1_1::FinishQuestion() {}

bool TFrame1_1::Start(int32_t) { return true; }

void TFrame1_1::ZORVColorButtonNextClick(vcl::TObject*) {}
