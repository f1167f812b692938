#pragma once
// TFrame1_4: the hear-and-choose drill. The learner hears the word (listening) or has it spelled
// (spelling) and picks among four its written form (direction 1) or its own-language translations
// (direction 2). Nothing of the word shows before the right pick, which reveals the picture, the
// translations (in direction 2 the word itself), the full entry, and plays the own-language voices.
// One instance, created hidden at start-up into the page panel and reached through Frame1_4.
#include <array>
#include <cstdint>

#include "client/drills/pages/ChoiceDrillPage.h"

class TFrame1_4 : public TChoiceDrillPage {
  VCL_CLASS(TFrame1_4)
 public:
  explicit TFrame1_4(vcl::TComponent* AOwner);

  // Prepares a session in direction 1 or 2, kind 1 (listening) or 2 (spelling); always true.
  // Virtual, so that the launcher can be tested alone.
  virtual bool Start(int32_t direction, int32_t kind);
  void ZORVColorButtonNextClick(vcl::TObject* Sender) override { TChoiceDrillPage::ZORVColorButtonNextClick(Sender); }
  // The question again, at any time: the word's voices (waited for) or its spelling.
  void ImageSpeakerClick(vcl::TObject* Sender) override;
  void ImageSpellingSpeed1Click(vcl::TObject* Sender);
  // The translation labels laid out, shown and faded in (after the right pick).
  void ShowTranslations(const WideString& text);

  // Direction of the exercise (1 or 2); the help video depends on it.
  int32_t Direction = 1;
  int32_t Kind = 1;
  // The picker of the session: instance 2 (words with a voice) for listening, 1 for spelling.
  TQuestionTools* QuestionsInUse = nullptr;
  WideString TranslationsText;
  // The learned-language text as stored (a leading "to " kept): direction 1's history text.
  WideString RecordedText;
  // Read by the spelling thread before each pause: written whole, never copied.
  int32_t SpellingSpeed = 3;

  TZORVPanel* ZORVPanelSpellingSpeed = nullptr;
  std::array<vcl::TTntImage*, 6> ImageSpellingSpeed{};  // ImageSpellingSpeed1 .. 6
  vcl::TTntLabel* TntLabelSpellingSpeed = nullptr;

 protected:
  TQuestionTools* Questions() override { return QuestionsInUse; }
  int32_t HistoryMode() const override { return Kind == 2 ? 8 : Direction == 2 ? 6 : 5; }
  int32_t LeaveCode() const override { return 20014; }
  const WideString& HistoryText() const override { return Kind == 1 && Direction == 2 ? SlotTexts[0] : RecordedText; }
  bool DictPaneAllowed() const override { return PickedRight(); }
  void ShowQuestionWord() override;
  void ChooseWrongWords(TDataTools& data, int64_t& w1, int64_t& w2, int64_t& w3) override;
  void MakeSlotTexts(const std::array<WideString, 3>& wrongDst, const std::array<WideString, 3>& wrongSrc) override;
  void AskAloud() override;
  void RightPicked() override;

 private:
  // The question as heard: the word's voices or its spelling.
  void Hear(bool wait);
};

extern TFrame1_4* Frame1_4;
