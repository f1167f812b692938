#pragma once
// TFrame1_8: learning page 8. One instance, created hidden at start-up into the page panel and reached
// through Frame1_8.
#include "platform/vcl/Forms.h"

class TFrame1_8 : public vcl::TFrame {
  VCL_CLASS(TFrame1_8)
 public:
  explicit TFrame1_8(vcl::TComponent* AOwner);

  // Registers the answer state of the word on show and clears it; run when the page is left.
  void FinishQuestion();
};

extern TFrame1_8* Frame1_8;
