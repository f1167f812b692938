#pragma once
// TFrame1_1: learning page 1. One instance, created hidden at start-up into the page panel and reached
// through Frame1_1.
#include "platform/vcl/Forms.h"

class TFrame1_1 : public vcl::TFrame {
  VCL_CLASS(TFrame1_1)
 public:
  explicit TFrame1_1(vcl::TComponent* AOwner);

  // Registers the answer state of the word on show and clears it; run when the page is left.
  void FinishQuestion();
};

extern TFrame1_1* Frame1_1;
