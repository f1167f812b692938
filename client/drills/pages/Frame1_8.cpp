#include "client/drills/pages/Frame1_8.h"

#include "client/controls/PageFrame.h"

TFrame1_8* Frame1_8 = nullptr;

TFrame1_8::TFrame1_8(vcl::TComponent* AOwner) : vcl::TFrame(AOwner) {
  SetUpPageFrame(this, "Frame1_8");
}

void TFrame1_8::FinishQuestion() {}
