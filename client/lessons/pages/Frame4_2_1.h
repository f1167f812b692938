#pragma once
// TFrame4_2_1: the lesson properties page. One instance, created hidden at start-up into the page panel and reached
// through Frame4_2_1.
#include "platform/vcl/Forms.h"

class TFrame4_2_1 : public vcl::TFrame {
  VCL_CLASS(TFrame4_2_1)
 public:
  explicit TFrame4_2_1(vcl::TComponent* AOwner);

  // 1: the properties of a new lesson, 2: of an existing one.
  int Mode = 1;
};

extern TFrame4_2_1* Frame4_2_1;
