#pragma once
// TFrameWizard1 and TFrameWizard2: the two pages of the start wizard. One instance each, created
// hidden at start-up into the page panel and reached through FrameWizard1 and FrameWizard2.
#include "platform/vcl/Forms.h"

class TFrameWizard1 : public vcl::TFrame {
  VCL_CLASS(TFrameWizard1)
 public:
  explicit TFrameWizard1(vcl::TComponent* AOwner);
};

class TFrameWizard2 : public vcl::TFrame {
  VCL_CLASS(TFrameWizard2)
 public:
  explicit TFrameWizard2(vcl::TComponent* AOwner);
};

extern TFrameWizard1* FrameWizard1;
extern TFrameWizard2* FrameWizard2;
