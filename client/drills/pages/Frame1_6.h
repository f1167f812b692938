#pragma once
// TFrame1_6: a placeholder learning page that no launcher mode opens. One instance, created
// hidden at start-up into the page panel and reached through Frame1_6.
#include "client/drills/pages/PlaceholderPage.h"

class TFrame1_6 : public TPlaceholderPage {
  VCL_CLASS(TFrame1_6)
 public:
  explicit TFrame1_6(vcl::TComponent* AOwner);
};

extern TFrame1_6* Frame1_6;
