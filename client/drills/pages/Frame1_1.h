#pragma once
// TFrame1_1: learning page 1. One instance, created hidden at start-up into the page panel and reached
// through Frame1_1.
#include <cstdint>

#include "platform/vcl/Forms.h"

class TFrame1_1 : public vcl::TFrame {
  VCL_CLASS(TFrame1_1)
 public:
  explicit TFrame1_1(vcl::TComponent* AOwner);

  // The launcher's entry to the page, virtual so that the launcher can be tested alone.
  // Prepares a session in mode 1 (typed answer) or 2 (definition); true when the page may be shown.
  virtual bool Start(int32_t mode);
  // "Következő >": registers the answer on show and asks the next question; the launcher runs it
  // once after a successful Start.
  virtual void ZORVColorButtonNextClick(vcl::TObject* Sender);

  // Registers the answer state of the word on show and clears it; run when the page is left.
  void FinishQuestion();
};

extern TFrame1_1* Frame1_1;
