#pragma once
// TFrame1_0: the lesson-words browser. One instance, created hidden at start-up into the page panel and reached
// through Frame1_0.
#include "platform/vcl/Forms.h"

class TFrame1_0 : public vcl::TFrame {
  VCL_CLASS(TFrame1_0)
 public:
  explicit TFrame1_0(vcl::TComponent* AOwner);
};

extern TFrame1_0* Frame1_0;
