#pragma once
// TFrame1_0: the lesson-words browser: every word of the lessons chosen for learning, lesson by
// lesson, with its entry, voice and picture. One instance, created hidden at start-up into the page
// panel and reached through Frame1_0.
#include <cstdint>

#include "client/controls/ZORVColorButton.h"
#include "client/lessons/pages/WordListPage.h"

class TFrame1_0 : public TWordListPage {
  VCL_CLASS(TFrame1_0)
 public:
  explicit TFrame1_0(vcl::TComponent* AOwner);

  // The launcher's entry to the page, virtual so that the launcher can be tested alone.
  // Fills the page with the words of the selected lessons; the launcher does not look at the result.
  virtual bool Start();

  // "< Vissza": back to the launcher.
  void ZORVColorButton2Click(vcl::TObject* Sender);

  TZORVColorButton* ZORVColorButton2 = nullptr;
};

extern TFrame1_0* Frame1_0;
