#pragma once
// TFrame8: the settings container (main button "Beállítások"). One instance, created hidden at
// start-up into the page panel and reached through Frame8.
#include "platform/vcl/Forms.h"

class TFrame8 : public vcl::TFrame {
  VCL_CLASS(TFrame8)
 public:
  explicit TFrame8(vcl::TComponent* AOwner);

  // Run before every showing; does its work the first time only.
  void Prepare();

  bool Prepared = false;
};

extern TFrame8* Frame8;
