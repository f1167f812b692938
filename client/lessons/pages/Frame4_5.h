#pragma once
// TFrame4_5: the lesson delete page. One instance, created hidden at start-up into the page panel and reached
// through Frame4_5.
#include "platform/vcl/Forms.h"

class TFrame4_5 : public vcl::TFrame {
  VCL_CLASS(TFrame4_5)
 public:
  explicit TFrame4_5(vcl::TComponent* AOwner);

  // Prepares the page before the lesson menu shows it; false keeps the menu.
  bool Init() { return true; }
};

extern TFrame4_5* Frame4_5;
