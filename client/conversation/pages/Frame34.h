#pragma once
// TFrame34: the drafts page. One instance, created hidden at start-up into the page panel and reached
// through Frame34.
#include "platform/vcl/Forms.h"

class TFrame34 : public vcl::TFrame {
  VCL_CLASS(TFrame34)
 public:
  explicit TFrame34(vcl::TComponent* AOwner);

  // Run before any conversation sub-page is shown.
  bool PrepareShow();
};

extern TFrame34* Frame34;
