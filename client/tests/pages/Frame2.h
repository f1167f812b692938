#pragma once
// TFrame2: the server test list. One instance, created hidden at start-up into the page panel and reached
// through Frame2.
#include "platform/vcl/Forms.h"

class TFrame2 : public vcl::TFrame {
  VCL_CLASS(TFrame2)
 public:
  explicit TFrame2(vcl::TComponent* AOwner);

  // Fills the test list before the page is shown.
  void Init();
};

extern TFrame2* Frame2;
