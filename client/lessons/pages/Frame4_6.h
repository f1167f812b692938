#pragma once
// TFrame4_6: the lesson order page. One instance, created hidden at start-up into the page panel and reached
// through Frame4_6.
#include "platform/vcl/Forms.h"

class TFrame4_6 : public vcl::TFrame {
  VCL_CLASS(TFrame4_6)
 public:
  explicit TFrame4_6(vcl::TComponent* AOwner);

  // Prepares the page before the lesson menu shows it; false keeps the menu.
  bool Init() { return true; }
};

extern TFrame4_6* Frame4_6;
