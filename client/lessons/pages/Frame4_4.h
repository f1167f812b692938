#pragma once
// TFrame4_4: the choice of the lesson to modify. One instance, created hidden at start-up into the page panel and reached
// through Frame4_4.
#include "platform/vcl/Forms.h"

class TFrame4_4 : public vcl::TFrame {
  VCL_CLASS(TFrame4_4)
 public:
  explicit TFrame4_4(vcl::TComponent* AOwner);

  // Prepares the page before the lesson menu shows it; false keeps the menu.
  bool Init() { return true; }
};

extern TFrame4_4* Frame4_4;
