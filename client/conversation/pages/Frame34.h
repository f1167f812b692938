#pragma once
// TFrame34: the drafts page "Vázlatok", the fourth sub-page of the conversation area. Its header
// tab is never enabled, so the page never comes up; it holds only its title. One instance,
// created hidden at start-up into the page panel and reached through Frame34.
#include "platform/vcl/Forms.h"
#include "platform/vcl/StdCtrls.h"

class TFrame34 : public vcl::TFrame {
  VCL_CLASS(TFrame34)
 public:
  explicit TFrame34(vcl::TComponent* AOwner);

  // Run before any conversation sub-page is shown; the first call marks the page prepared.
  bool PrepareShow();

  vcl::TTntLabel* TntLabelTitle = nullptr;
  bool Prepared = false;
};

extern TFrame34* Frame34;
