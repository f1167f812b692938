#include "client/drills/pages/Frame1_5.h"

#include "client/controls/PageFrame.h"

TFrame1_5* Frame1_5 = nullptr;

TFrame1_5::TFrame1_5(vcl::TComponent* AOwner) : vcl::TFrame(AOwner) {
  SetUpPageFrame(this, "Frame1_5");
}

void TFrame1_5::FinishQuestion() {}

bool TFrame1_5::Start() { return true; }

void TFrame1_5::ZORVColorButtonNextClick(vcl::TObject*) {}
