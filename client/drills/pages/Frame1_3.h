#pragma once
// TFrame1_3: learning page 3. One instance, created hidden at start-up into the page panel and reached
// through Frame1_3.
#include "platform/vcl/Forms.h"

class TFrame1_3 : public vcl::TFrame {
  VCL_CLASS(TFrame1_3)
 public:
  explicit TFrame1_3(vcl::TComponent* AOwner);

  // Registers the answer state of the word on show and clears it; run when the page is left.
  void FinishQuestion();
};

extern TFrame1_3* Frame1_3;
