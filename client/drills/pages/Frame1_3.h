#pragma once
// TFrame1_3: the hear-and-type drill. The learner hears the word (mode 1, listening) or has it
// spelled letter by letter (mode 2) and types it; the picture, the translations and the entry
// come only with the right answer. One instance, created hidden at start-up into the page panel
// and reached through Frame1_3.
#include <array>
#include <cstdint>

#include "client/drills/pages/DrillPage.h"

class TFrame1_3 : public TTypingDrillPage {
  VCL_CLASS(TFrame1_3)
 public:
  explicit TFrame1_3(vcl::TComponent* AOwner);

  // Prepares a session in mode 1 (listening) or 2 (spelling); always true. Virtual, so that the
  // launcher can be tested alone.
  virtual bool Start(int32_t mode);
  void ZORVColorButtonNextClick(vcl::TObject* Sender) override { TDrillPage::ZORVColorButtonNextClick(Sender); }
  // The word again, at any time: its voice (waited for) or its spelling.
  void ImageSpeakerClick(vcl::TObject* Sender) override;
  // The click of each of the six speed images.
  void ImageSpellingSpeed1Click(vcl::TObject* Sender);
  // The translations laid out, shown and faded in (the reveal).
  void ShowTranslations(const WideString& text);

  // The picker of the session: instance 2 (words with a voice) for listening, 1 for spelling.
  TQuestionTools* QuestionsInUse = nullptr;
  WideString TranslationsText;
  // Read by the spelling thread before each pause: written whole, never copied.
  int32_t SpellingSpeed = 3;

  TZORVPanel* ZORVPanelSpellingSpeed = nullptr;
  std::array<vcl::TTntImage*, 6> ImageSpellingSpeed{};  // ImageSpellingSpeed1 .. 6
  vcl::TTntLabel* TntLabelSpellingSpeed = nullptr;

 protected:
  TQuestionTools* Questions() override { return QuestionsInUse; }
  int32_t HistoryMode() const override { return Mode == 2 ? 7 : 4; }
  int32_t LeaveCode() const override { return 20013; }
  void PresentQuestion() override;
  void QuestionVoice() override;
  void QuestionPicture() override {}
  bool FadeInAtQuestion() const override { return false; }
  bool DictPaneAllowed() const override { return TextRight(); }
  void RightText() override;
  void Reveal() override;
  void CtrlPressed() override { ImageSpeakerClick(nullptr); }
};

extern TFrame1_3* Frame1_3;
