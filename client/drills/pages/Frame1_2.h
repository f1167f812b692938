#pragma once
// TFrame1_2: learning page 2. One instance, created hidden at start-up into the page panel and reached
// through Frame1_2.
#include "platform/vcl/Forms.h"

class TFrame1_2 : public vcl::TFrame {
  VCL_CLASS(TFrame1_2)
 public:
  explicit TFrame1_2(vcl::TComponent* AOwner);

  // Registers the answer state of the word on show and clears it; run when the page is left.
  void FinishQuestion();
};

extern TFrame1_2* Frame1_2;
