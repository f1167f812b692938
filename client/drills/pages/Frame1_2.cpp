/*
 * Multiple-choice drill on the choice-page base: Start calls StartChoice, and the base then calls
 * ShowQuestionWord, ChooseWrongWords and MakeSlotTexts to build the four slots, and RightPicked
 * once the right slot is chosen. Slot 0 always holds the right word and slots 1 to 3 the wrong
 * ones, each passed through WithoutTo.
 */
#include "client/drills/pages/Frame1_2.h"

#include "client/drills/questions/FormZORVDrills.h"
#include "client/foundation/Translate.h"
#include "client/lessons/store/DataTools.h"

TFrame1_2* Frame1_2 = nullptr;

namespace {

// The learned-language code, or an empty string when the context has no callback for it.
AnsiString LearnedLanguage() {
  const TDrillContext& c = DrillContext();
  return c.LearnedLangCode ? c.LearnedLangCode() : AnsiString();
}

}  // namespace

TFrame1_2::TFrame1_2(vcl::TComponent* AOwner) : TChoiceDrillPage(AOwner, "Frame1_2", "LabelAnswer") {
  if (Translator) Translator->TranslateFrame(this);
}

bool TFrame1_2::Start() {
  StartChoice();
  return true;
}

TQuestionTools* TFrame1_2::Questions() {
  TFormZORVDrills* drills = Drills();
  return drills ? drills->QuestionTools[0].get() : nullptr;
}

void TFrame1_2::ShowQuestionWord() {
  const TDrillContext& c = DrillContext();
  LayOutTranslations(questionSrc_, true);
  Tools.RenderDictEntry(LearnedLanguage(), TntRichEdit, 3, PartOfSpeech, WordText, Grammar, Explanation, Example);
  FadeFrom = kFadeStart;
  FadeTo = ListColour(ListNumber, ErrKind);
  FadeIn();
  if (c.PlayWordSound) {
    // Passes the translation ids from the second on, before the learner has answered.
    const bool others = TranslationCount >= 2;
    c.PlayWordSound(others ? TranslationIds.data() + 1 : nullptr, others ? TranslationCount - 1 : 0, false, false,
                    false, true, MainTranslationId);
  }
  ShowErrorCount();
  QuestionPicture();
  ShowDropBox();
}

void TFrame1_2::ChooseWrongWords(TDataTools& data, int64_t& w1, int64_t& w2, int64_t& w3) {
  const TDrillContext& c = DrillContext();
  data.ChooseWrongAnswers(WordId, c.UserLangId ? c.UserLangId() : 0, w1, w2, w3);
}

// Only the learned-language sides of the wrong words are used; the own-language ones are ignored.
void TFrame1_2::MakeSlotTexts(const std::array<WideString, 3>& wrongDst, const std::array<WideString, 3>&) {
  SlotTexts[0] = WithoutTo(WordText);
  for (size_t k = 0; k < 3; ++k) SlotTexts[k + 1] = WithoutTo(wrongDst[k]);
}

void TFrame1_2::RightPicked() {
  Tools.RenderDictEntry(LearnedLanguage(), TntRichEdit, 1, PartOfSpeech, SlotTexts[0], Grammar, Explanation, Example);
  ImageSpeakerClick(nullptr);
}

void TFrame1_2::ImageSpeakerClick(vcl::TObject*) {
  const TDrillContext& c = DrillContext();
  // Before the right pick the speaker does nothing, so the answer cannot be heard early.
  if (!PickedRight() || WordId == 0 || !c.PlayWordSound) return;
  c.PlayWordSound(nullptr, 0, true, true, true, false, MainTranslationId);
}
