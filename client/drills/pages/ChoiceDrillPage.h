#pragma once
// TChoiceDrillPage: the drill pages on which the learner picks the word among four answers, a) to
// d), one right and three similar wrong ones. A wrong pick gets a cross and makes the word count
// as wrong; the learner picks on until the right one, which gets a tick; only then does the next
// question come (Next, Enter, or any further pick). Its Next sequence does not lock the page: it
// processes no messages, so no other input is handled while it runs.
//
// TFrame1_2 (multiple choice) and TFrame1_4 (hear and choose) derive from it.
//
// User-interface thread only.
#include <array>
#include <cstdint>

#include "client/drills/pages/DrillPage.h"

class TChoiceDrillPage : public TDrillPage {
 public:
  static constexpr int kSlots = 4;
  // What ChosenAnswer holds before the first pick: equal to no real answer.
  static constexpr char16_t kNoChoice[] = u"--------";

  // answerLabelPrefix: "LabelAnswer" or "TntLabelAnswer" (then "A" .. "D").
  TChoiceDrillPage(vcl::TComponent* AOwner, const char* name, const char* answerLabelPrefix);

  // Row k: the k-th permutation of (0, 1, 2, 3) in lexicographic order; for slots A .. D the
  // number of the slot text shown there.
  std::array<std::array<int32_t, kSlots>, 24> AnswerOrders{};
  // 0: the right answer, 1 .. 3: the wrong ones.
  std::array<WideString, kSlots> SlotTexts;
  WideString ChosenAnswer = kNoChoice;
  bool WrongPick = false;

  void ZORVColorButtonNextClick(vcl::TObject* Sender) override;
  void FinishQuestion() override;
  void CheckBoxDropWordClick(vcl::TObject* Sender) override;
  // A pick of slot 0 .. 3 (A .. D): by a click on its answer or point label, or by its key.
  void PickSlot(int slot);
  void LabelAnswerAClick(vcl::TObject*) { PickSlot(0); }
  void LabelAnswerBClick(vcl::TObject*) { PickSlot(1); }
  void LabelAnswerCClick(vcl::TObject*) { PickSlot(2); }
  void LabelAnswerDClick(vcl::TObject*) { PickSlot(3); }
  void EditClickKeyDown(vcl::TObject* Sender, uint16_t& Key, vcl::TShiftState Shift);
  void EditClickKeyPress(vcl::TObject* Sender, char16_t& Key);
  // The right answer has been picked for the word on show.
  bool PickedRight() const { return ChosenAnswer == SlotTexts[0]; }

  TZORVPanel* ZORVPanel2 = nullptr;
  std::array<vcl::TTntLabel*, kSlots> LabelAnswerPoint{};  // LabelAnswerPointA .. D
  std::array<vcl::TTntLabel*, kSlots> LabelAnswer{};       // (Tnt)LabelAnswerA .. D
  std::array<vcl::TTntImage*, kSlots> ImageResult{};       // ImageResultA .. D
  // Receives the page's keys; kept above the visible area.
  vcl::TTntEdit* EditClick = nullptr;

 protected:
  bool AnsweredRight() const override { return PickedRight(); }
  void PresentQuestion() override {}
  void FocusAnswer() override;
  // Start's steps shared by the choice pages.
  void StartChoice();

  // ---- What a page adds ----
  // Step 9 to 11: what is shown and played of the word at question time.
  virtual void ShowQuestionWord() = 0;
  // Step 12: three wrong words for the asked one (0 where none was found).
  virtual void ChooseWrongWords(TDataTools& data, int64_t& w1, int64_t& w2, int64_t& w3) = 0;
  // Step 13: the four slot texts, from the word on show and the texts of the wrong words.
  virtual void MakeSlotTexts(const std::array<WideString, 3>& wrongDst, const std::array<WideString, 3>& wrongSrc) = 0;
  // Before the point labels show: the question is heard.
  virtual void AskAloud() {}
  // Step 3 of a right pick: what it reveals and plays.
  virtual void RightPicked() = 0;
  // The Ctrl key: the speaker.
  virtual void CtrlPressed() { ImageSpeakerClick(nullptr); }

  // A slot text without a leading "to ".
  static WideString WithoutTo(const WideString& text);

 private:
  void ChoiceSequence();
};
