#pragma once
// TFrame32: the conversation page. One instance, created hidden at start-up into the page panel and reached
// through Frame32.
#include "platform/vcl/Timer.h"
#include "platform/vcl/Forms.h"

class TFrame32 : public vcl::TFrame {
  VCL_CLASS(TFrame32)
 public:
  explicit TFrame32(vcl::TComponent* AOwner);

  // Run before any conversation sub-page is shown.
  bool PrepareShow();

  // Runs while the page is shown.
  vcl::TTimer TimerMsgListQueue;
};

extern TFrame32* Frame32;
