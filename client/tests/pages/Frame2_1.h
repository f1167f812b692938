#pragma once
// TFrame2_1: the test runner. One instance, created hidden at start-up into the page panel and reached
// through Frame2_1.
#include "client/tests/pages/Exercise.h"
#include "platform/vcl/Forms.h"

class TFrame2_1 : public vcl::TFrame {
  VCL_CLASS(TFrame2_1)
 public:
  explicit TFrame2_1(vcl::TComponent* AOwner);

  // Stops a running test; returns when it has stopped.
  void StopTest();

  // ---- The test's items and settings, filled by TFrame2::ParseTest ----
  TExerciseList& GetItems() { return Items; }
  void ClearItems() { Items.clear(); }
  TTestSettings Settings;

 private:
  TExerciseList Items;
};

extern TFrame2_1* Frame2_1;
