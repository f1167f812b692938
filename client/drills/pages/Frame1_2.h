#pragma once
// TFrame1_2: the multiple-choice drill ("Szótanulás (egyszerűsített)"). The card shows the word's
// own-language translations and the entry its question view; the learner picks the learned-language
// word among four. The right pick reveals the full entry and plays the word. One instance, created
// hidden at start-up into the page panel and reached through Frame1_2.
#include <cstdint>

#include "client/drills/pages/ChoiceDrillPage.h"

class TFrame1_2 : public TChoiceDrillPage {
  VCL_CLASS(TFrame1_2)
 public:
  explicit TFrame1_2(vcl::TComponent* AOwner);

  // Prepares a session; always true. Virtual, so that the launcher can be tested alone.
  virtual bool Start();
  void ZORVColorButtonNextClick(vcl::TObject* Sender) override { TChoiceDrillPage::ZORVColorButtonNextClick(Sender); }
  // Both learned-language voices, waited for; only once the right answer has been picked.
  void ImageSpeakerClick(vcl::TObject* Sender) override;

 protected:
  TQuestionTools* Questions() override;
  int32_t HistoryMode() const override { return 2; }
  int32_t LeaveCode() const override { return 20012; }
  const WideString& HistoryText() const override { return SlotTexts[0]; }
  void ShowQuestionWord() override;
  void ChooseWrongWords(TDataTools& data, int64_t& w1, int64_t& w2, int64_t& w3) override;
  void MakeSlotTexts(const std::array<WideString, 3>& wrongDst, const std::array<WideString, 3>& wrongSrc) override;
  void RightPicked() override;
};

extern TFrame1_2* Frame1_2;
