#pragma once
// TFrame4: the lesson menu. One instance, created hidden at start-up into the page panel and reached
// through Frame4.
#include "client/controls/ZORVColorRadio.h"
#include "platform/vcl/Forms.h"

class TFrame4 : public vcl::TFrame {
  VCL_CLASS(TFrame4)
 public:
  explicit TFrame4(vcl::TComponent* AOwner);

  // Compose a new lesson: checked before the page is shown.
  TZORVColorRadio* ZORVColorRadio2 = nullptr;
};

extern TFrame4* Frame4;
