#include "client/drills/pages/Frame1_3.h"

#include "client/controls/PageFrame.h"

TFrame1_3* Frame1_3 = nullptr;

TFrame1_3::TFrame1_3(vcl::TComponent* AOwner) : vcl::TFrame(AOwner) {
  SetUpPageFrame(this, "Frame1_3");
}

void TFrame1_3::FinishQuestion() {}

bool TFrame1_3::Start(int32_t) { return true; }

void TFrame1_3::ZORVColorButtonNextClick(vcl::TObject*) {}
