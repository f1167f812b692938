#pragma once
// TFrame4_3: the lesson take-over page. One instance, created hidden at start-up into the page panel and reached
// through Frame4_3.
#include "platform/vcl/Forms.h"

class TFrame4_3 : public vcl::TFrame {
  VCL_CLASS(TFrame4_3)
 public:
  explicit TFrame4_3(vcl::TComponent* AOwner);

  // Prepares the page before the lesson menu shows it; false keeps the menu.
  bool Init() { return true; }
};

extern TFrame4_3* Frame4_3;
