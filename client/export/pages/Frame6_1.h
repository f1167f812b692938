#pragma once
// TFrame6_1: the MP3 export page. One instance, created hidden at start-up into the page panel and reached
// through Frame6_1.
#include "platform/vcl/Forms.h"

class TFrame6_1 : public vcl::TFrame {
  VCL_CLASS(TFrame6_1)
 public:
  explicit TFrame6_1(vcl::TComponent* AOwner);
};

extern TFrame6_1* Frame6_1;
