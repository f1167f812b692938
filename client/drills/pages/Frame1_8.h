#pragma once
// TFrame1_8: the placeholder page of the crossword mode "Keresztrejtvény".
// One instance, created hidden at start-up into the page panel and reached through Frame1_8.
#include "client/drills/pages/PlaceholderPage.h"

class TFrame1_8 : public TPlaceholderPage {
  VCL_CLASS(TFrame1_8)
 public:
  explicit TFrame1_8(vcl::TComponent* AOwner);

  // Nothing to prepare; virtual so that the launcher can be tested alone.
  virtual bool Start() { return true; }
};

extern TFrame1_8* Frame1_8;
