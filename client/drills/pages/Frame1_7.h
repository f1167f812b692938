#pragma once
// TFrame1_7: learning page 7. One instance, created hidden at start-up into the page panel and reached
// through Frame1_7.
#include "platform/vcl/Forms.h"

class TFrame1_7 : public vcl::TFrame {
  VCL_CLASS(TFrame1_7)
 public:
  explicit TFrame1_7(vcl::TComponent* AOwner);

  // Registers the answer state of the word on show and clears it; run when the page is left.
  void FinishQuestion();
};

extern TFrame1_7* Frame1_7;
