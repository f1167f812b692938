#pragma once
// TFrameBase (the learner's level and base data) and TFrameTimeZone (the time zone): the start-up
// pages shown instead of the menu until they are saved. One instance each, created hidden at
// start-up in the middle of the work area and reached through FrameBase and FrameTimeZone.
#include "platform/vcl/Forms.h"

class TFrameBase : public vcl::TFrame {
  VCL_CLASS(TFrameBase)
 public:
  explicit TFrameBase(vcl::TComponent* AOwner);
};

class TFrameTimeZone : public vcl::TFrame {
  VCL_CLASS(TFrameTimeZone)
 public:
  explicit TFrameTimeZone(vcl::TComponent* AOwner);
};

extern TFrameBase* FrameBase;
extern TFrameTimeZone* FrameTimeZone;
