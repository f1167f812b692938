#pragma once
// TFrame1_7: a placeholder learning page that no launcher mode opens. One instance, created
// hidden at start-up into the page panel and reached through Frame1_7.
#include "client/drills/pages/PlaceholderPage.h"

class TFrame1_7 : public TPlaceholderPage {
  VCL_CLASS(TFrame1_7)
 public:
  explicit TFrame1_7(vcl::TComponent* AOwner);
};

extern TFrame1_7* Frame1_7;
