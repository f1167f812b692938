#pragma once
// TFrame1_6: learning page 6. One instance, created hidden at start-up into the page panel and reached
// through Frame1_6.
#include "platform/vcl/Forms.h"

class TFrame1_6 : public vcl::TFrame {
  VCL_CLASS(TFrame1_6)
 public:
  explicit TFrame1_6(vcl::TComponent* AOwner);

  // Registers the answer state of the word on show and clears it; run when the page is left.
  void FinishQuestion();
};

extern TFrame1_6* Frame1_6;
