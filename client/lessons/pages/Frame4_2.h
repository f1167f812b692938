#pragma once
// TFrame4_2: the lesson composer. One instance, created hidden at start-up into the page panel and reached
// through Frame4_2.
#include "platform/vcl/Forms.h"

class TFrame4_2 : public vcl::TFrame {
  VCL_CLASS(TFrame4_2)
 public:
  explicit TFrame4_2(vcl::TComponent* AOwner);

  // Raised by every change of the lesson's word list; lowered when the composer is prepared and
  // when its changes were saved or handed on to the properties page.
  bool Changed = false;
  // 1: a new lesson, 2: an existing one.
  int Mode = 1;
};

extern TFrame4_2* Frame4_2;
