#pragma once
// TFrame31: the partner list. One instance, created hidden at start-up into the page panel and reached
// through Frame31.
#include "platform/vcl/StdCtrls.h"
#include "platform/vcl/Forms.h"

class TFrame31 : public vcl::TFrame {
  VCL_CLASS(TFrame31)
 public:
  explicit TFrame31(vcl::TComponent* AOwner);

  // Run before any conversation sub-page is shown.
  bool PrepareShow();

  // 1: the page lists partners, 2: blocked users; the list of the mode gets the focus.
  int ListMode = 1;
  vcl::TTntListBox* ListBoxScroll = nullptr;
  vcl::TTntListBox* ListBoxTiltottScroll = nullptr;
};

extern TFrame31* Frame31;
