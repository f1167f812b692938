#pragma once
// TFrame7: the history page. One instance, created hidden at start-up into the page panel and reached
// through Frame7.
#include "platform/vcl/Forms.h"

class TFrame7 : public vcl::TFrame {
  VCL_CLASS(TFrame7)
 public:
  explicit TFrame7(vcl::TComponent* AOwner);

  // Reloads the history lists before the page is shown.
  void Init();
};

extern TFrame7* Frame7;
