#pragma once
// TFrame1_2: learning page 2. One instance, created hidden at start-up into the page panel and reached
// through Frame1_2.
#include <cstdint>

#include "platform/vcl/Forms.h"

class TFrame1_2 : public vcl::TFrame {
  VCL_CLASS(TFrame1_2)
 public:
  explicit TFrame1_2(vcl::TComponent* AOwner);

  // The launcher's entry to the page, virtual so that the launcher can be tested alone.
  // Prepares a session; true when the page may be shown.
  virtual bool Start();
  // "Következő >": registers the answer on show and asks the next question; the launcher runs it
  // once after a successful Start.
  virtual void ZORVColorButtonNextClick(vcl::TObject* Sender);

  // Registers the answer state of the word on show and clears it; run when the page is left.
  void FinishQuestion();
};

extern TFrame1_2* Frame1_2;
