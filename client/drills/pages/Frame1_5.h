#pragma once
// TFrame1_5: learning page 5. One instance, created hidden at start-up into the page panel and reached
// through Frame1_5.
#include "platform/vcl/Forms.h"

class TFrame1_5 : public vcl::TFrame {
  VCL_CLASS(TFrame1_5)
 public:
  explicit TFrame1_5(vcl::TComponent* AOwner);

  // Registers the answer state of the word on show and clears it; run when the page is left.
  void FinishQuestion();
};

extern TFrame1_5* Frame1_5;
