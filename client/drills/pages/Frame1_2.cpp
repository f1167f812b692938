#include "client/drills/pages/Frame1_2.h"

#include "client/controls/PageFrame.h"

TFrame1_2* Frame1_2 = nullptr;

TFrame1_2::TFrame1_2(vcl::TComponent* AOwner) : vcl::TFrame(AOwner) {
  SetUpPageFrame(this, "Frame1_2");
}

void TFrame1_2::FinishQuestion() {}

bool TFrame1_2::Start() { return true; }

void TFrame1_2::ZORVColorButtonNextClick(vcl::TObject*) {}
