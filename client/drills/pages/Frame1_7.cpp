#include "client/drills/pages/Frame1_7.h"

#include "client/controls/PageFrame.h"

TFrame1_7* Frame1_7 = nullptr;

TFrame1_7::TFrame1_7(vcl::TComponent* AOwner) : vcl::TFrame(AOwner) {
  SetUpPageFrame(this, "Frame1_7");
}

void TFrame1_7::FinishQuestion() {}
