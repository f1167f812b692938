#pragma once
// TFrame1_4: learning page 4. One instance, created hidden at start-up into the page panel and reached
// through Frame1_4.
#include "platform/vcl/Forms.h"

class TFrame1_4 : public vcl::TFrame {
  VCL_CLASS(TFrame1_4)
 public:
  explicit TFrame1_4(vcl::TComponent* AOwner);

  // Registers the answer state of the word on show and clears it; run when the page is left.
  void FinishQuestion();

  // Direction of the current exercise (1 or 2); the help video depends on it.
  int Direction = 1;
};

extern TFrame1_4* Frame1_4;
