/*
 * Typed-answer drill on the typing-page base: the constructor makes every destination label
 * clickable, Start hands the mode to the base, and the base calls PresentQuestion, QuestionVoice
 * and Reveal for each word. Questions come from the drills form's first question-tools instance,
 * or null without that form. Each hook skips any drill-context callback that is not set.
 */
#include "client/drills/pages/Frame1_1.h"

#include "client/drills/questions/FormZORVDrills.h"
#include "client/foundation/Translate.h"

TFrame1_1* Frame1_1 = nullptr;

TFrame1_1::TFrame1_1(vcl::TComponent* AOwner) : TTypingDrillPage(AOwner, "Frame1_1") {
  for (TZORVSimpleLabel* l : ZORVSimpleLabelDst) {
    l->SetCursor(vcl::crHandPoint);
    l->OnClick = [this](vcl::TObject* s) { ZORVSimpleLabelDstClick(s); };
  }
  if (Translator) Translator->TranslateFrame(this);
}

bool TFrame1_1::Start(int32_t mode) {
  StartTyping(mode);
  return true;
}

TQuestionTools* TFrame1_1::Questions() {
  TFormZORVDrills* drills = Drills();
  return drills ? drills->QuestionTools[0].get() : nullptr;
}

void TFrame1_1::PresentQuestion() {
  // Mode 2 hides the translations only when both an explanation and an example exist, so the
  // definition is the clue; mode 1 always shows them.
  showTranslations_ = !(Mode == 2 && !Explanation.empty() && !Example.empty());
  LayOutTranslations(questionSrc_, showTranslations_);
  const TDrillContext& c = DrillContext();
  const AnsiString language = c.LearnedLangCode ? c.LearnedLangCode() : AnsiString();
  Tools.RenderDictEntry(language, TntRichEdit, 3, PartOfSpeech, questionDst_, Grammar, Explanation, Example);
  AskWord(questionDst_);
}

void TFrame1_1::QuestionVoice() {
  const TDrillContext& c = DrillContext();
  if (Mode != 1 || !c.PlayWordSound) return;
  // Two or more translations pass the ids from the second on: with three, a pointer to the second
  // and a count of 2; with one, null and 0.
  const bool others = TranslationCount >= 2;
  c.PlayWordSound(others ? TranslationIds.data() + 1 : nullptr, others ? TranslationCount - 1 : 0, false, false,
                  false, true, MainTranslationId);
}

void TFrame1_1::Reveal() {
  const TDrillContext& c = DrillContext();
  const AnsiString language = c.LearnedLangCode ? c.LearnedLangCode() : AnsiString();
  Tools.RenderDictEntry(language, TntRichEdit, 1, PartOfSpeech, WordText, Grammar, Explanation, Example);
  for (size_t k = 0; k < ZORVSimpleLabelDst.size(); ++k) {
    ZORVSimpleLabelDst[k]->SetVisible(LineShown[k]);
    ZORVSimpleLabelDst[k]->Repaint();
  }
  ImageSpeakerClick(nullptr);
}

void TFrame1_1::ImageSpeakerClick(vcl::TObject*) {
  const TDrillContext& c = DrillContext();
  if (!TextRight() || WordId == 0 || !c.PlayWordSound) return;
  const bool others = TranslationCount >= 2;
  c.PlayWordSound(others ? TranslationIds.data() + 1 : nullptr, others ? TranslationCount - 1 : 0, true, true, true,
                  Mode == 2, MainTranslationId);
}
