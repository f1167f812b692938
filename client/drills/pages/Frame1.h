#pragma once
// TFrame1: the learning launcher. One instance, created hidden at start-up into the page panel and reached
// through Frame1.
#include "client/controls/ZORVColorRadio.h"
#include "platform/vcl/Forms.h"

class TFrame1 : public vcl::TFrame {
  VCL_CLASS(TFrame1)
 public:
  explicit TFrame1(vcl::TComponent* AOwner);

  // Fills the launcher before it is shown.
  void Init();

  // The first learning mode, checked before the page is shown.
  TZORVColorRadio* ZORVColorRadio0 = nullptr;
};

extern TFrame1* Frame1;
