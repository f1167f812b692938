#pragma once
// TFrame1_0: the lesson-words browser. One instance, created hidden at start-up into the page panel and reached
// through Frame1_0.
#include <cstdint>

#include "platform/vcl/Forms.h"

class TFrame1_0 : public vcl::TFrame {
  VCL_CLASS(TFrame1_0)
 public:
  explicit TFrame1_0(vcl::TComponent* AOwner);

  // The launcher's entry to the page, virtual so that the launcher can be tested alone.
  // Fills the page with the words of the selected lessons; the launcher does not look at the result.
  virtual bool Start();
};

extern TFrame1_0* Frame1_0;
