#pragma once
// TFrame2_1: the test runner. One instance, created hidden at start-up into the page panel and reached
// through Frame2_1.
#include "platform/vcl/Forms.h"

class TFrame2_1 : public vcl::TFrame {
  VCL_CLASS(TFrame2_1)
 public:
  explicit TFrame2_1(vcl::TComponent* AOwner);

  // Stops a running test; returns when it has stopped.
  void StopTest();
};

extern TFrame2_1* Frame2_1;
