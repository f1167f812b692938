#pragma once
// TFrame1_4: learning page 4. One instance, created hidden at start-up into the page panel and reached
// through Frame1_4.
#include <cstdint>

#include "platform/vcl/Forms.h"

class TFrame1_4 : public vcl::TFrame {
  VCL_CLASS(TFrame1_4)
 public:
  explicit TFrame1_4(vcl::TComponent* AOwner);

  // The launcher's entry to the page, virtual so that the launcher can be tested alone.
  // Prepares a session in direction 1 or 2, kind 1 (listening) or 2 (spelling); true when the
  // page may be shown.
  virtual bool Start(int32_t direction, int32_t kind);
  // "Következő >": registers the answer on show and asks the next question; the launcher runs it
  // once after a successful Start.
  virtual void ZORVColorButtonNextClick(vcl::TObject* Sender);

  // Registers the answer state of the word on show and clears it; run when the page is left.
  void FinishQuestion();

  // Direction of the current exercise (1 or 2); the help video depends on it.
  int Direction = 1;
};

extern TFrame1_4* Frame1_4;
