#pragma once
// TFrame5: the dictionary. One instance, created hidden at start-up into the page panel and reached
// through Frame5.
#include "platform/vcl/StdCtrls.h"
#include "platform/vcl/Forms.h"

class TFrame5 : public vcl::TFrame {
  VCL_CLASS(TFrame5)
 public:
  explicit TFrame5(vcl::TComponent* AOwner);

  // Resets the page before it is shown.
  void Init();

  // The search field; it gets the focus when the page is shown.
  vcl::TTntEdit* TNTEditSearch = nullptr;
};

extern TFrame5* Frame5;
