#pragma once
// TFrame1_9: learning page 9. One instance, created hidden at start-up into the page panel and reached
// through Frame1_9.
#include "platform/vcl/Forms.h"

class TFrame1_9 : public vcl::TFrame {
  VCL_CLASS(TFrame1_9)
 public:
  explicit TFrame1_9(vcl::TComponent* AOwner);

  // Registers the answer state of the word on show and clears it; run when the page is left.
  void FinishQuestion();
};

extern TFrame1_9* Frame1_9;
