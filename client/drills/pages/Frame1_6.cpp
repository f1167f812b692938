#include "client/drills/pages/Frame1_6.h"

#include "client/controls/PageFrame.h"

TFrame1_6* Frame1_6 = nullptr;

TFrame1_6::TFrame1_6(vcl::TComponent* AOwner) : vcl::TFrame(AOwner) {
  SetUpPageFrame(this, "Frame1_6");
}

void TFrame1_6::FinishQuestion() {}
