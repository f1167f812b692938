#pragma once
// TFrame6_2: the handheld export page. One instance, created hidden at start-up into the page panel and reached
// through Frame6_2.
#include "client/controls/ZORVPanel.h"
#include "platform/vcl/Forms.h"

class TFrame6_2 : public vcl::TFrame {
  VCL_CLASS(TFrame6_2)
 public:
  explicit TFrame6_2(vcl::TComponent* AOwner);

  // The download percentage of the speech-codec voices (written by the status timer).
  TZORVSimpleLabel* ZORVSimpleLabelPercentVoice = nullptr;
};

extern TFrame6_2* Frame6_2;
