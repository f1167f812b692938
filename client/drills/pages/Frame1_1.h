#pragma once
// TFrame1_1: the typed-answer drill. The learner sees the own-language translations (mode 1) or the
// definition (mode 2) and types the learned-language word; the box checks every keystroke. One
// instance, created hidden at start-up into the page panel and reached through Frame1_1.
#include <cstdint>

#include "client/drills/pages/DrillPage.h"

class TFrame1_1 : public TTypingDrillPage {
  VCL_CLASS(TFrame1_1)
 public:
  explicit TFrame1_1(vcl::TComponent* AOwner);

  // Prepares a session in mode 1 (word learning) or 2 (by definition); always true. Virtual, so
  // that the launcher can be tested alone.
  virtual bool Start(int32_t mode);
  void ZORVColorButtonNextClick(vcl::TObject* Sender) override { TDrillPage::ZORVColorButtonNextClick(Sender); }
  // The word once the text is right: the learned-language and "bre" voices, in mode 2 after the
  // own-language ones; returns when they have been heard.
  void ImageSpeakerClick(vcl::TObject* Sender) override;

 protected:
  TQuestionTools* Questions() override;
  int32_t HistoryMode() const override { return Mode == 2 ? 9 : 1; }
  int32_t LeaveCode() const override { return 20011; }
  void PresentQuestion() override;
  void QuestionVoice() override;
  void Reveal() override;

 private:
  // Mode 2 with a definition: the translations wait for the right answer.
  bool showTranslations_ = true;
};

extern TFrame1_1* Frame1_1;
