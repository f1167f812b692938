#include "client/drills/pages/Frame1_9.h"

#include "client/controls/PageFrame.h"

TFrame1_9* Frame1_9 = nullptr;

TFrame1_9::TFrame1_9(vcl::TComponent* AOwner) : vcl::TFrame(AOwner) {
  SetUpPageFrame(this, "Frame1_9");
}

void TFrame1_9::FinishQuestion() {}
