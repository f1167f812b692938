#pragma once
// TFrame1_9: the placeholder page of the flash-card mode
// "Szótanulás (kártyázás)".
// One instance, created hidden at start-up into the page panel and reached through Frame1_9.
#include "client/drills/pages/PlaceholderPage.h"

class TFrame1_9 : public TPlaceholderPage {
  VCL_CLASS(TFrame1_9)
 public:
  explicit TFrame1_9(vcl::TComponent* AOwner);

  // Nothing to prepare; virtual so that the launcher can be tested alone.
  virtual bool Start() { return true; }
};

extern TFrame1_9* Frame1_9;
