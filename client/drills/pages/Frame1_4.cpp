/*
 * Hear-and-choose drill on the choice-page base. Start records the direction and kind, resets the
 * word, sets speed 3 and shows the speed controls only for spelling. It then calls StartChoice and
 * picks the question-tools instance: index 1 for kind 1, index 0 otherwise. For each question,
 * ShowQuestionWord only stores the translations, ChooseWrongWords draws wrong words by sound,
 * MakeSlotTexts fills the four slots, AskAloud plays or spells without waiting, and RightPicked
 * reveals everything.
 */
#include "client/drills/pages/Frame1_4.h"

#include "client/controls/PageLayout.h"
#include "client/drills/questions/FormZORVDrills.h"
#include "client/foundation/Translate.h"
#include "client/lessons/store/DataTools.h"

TFrame1_4* Frame1_4 = nullptr;

TFrame1_4::TFrame1_4(vcl::TComponent* AOwner) : TChoiceDrillPage(AOwner, "Frame1_4", "TntLabelAnswer") {
  using pagelayout::Make;
  for (vcl::TTntLabel* l : LabelAnswer) l->SetTransparent(true);
  MakeSpellingSpeed(336, ZORVPanelSpellingSpeed, ImageSpellingSpeed, TntLabelSpellingSpeed,
                    [this](vcl::TObject* s) { ImageSpellingSpeed1Click(s); });
  if (Translator) Translator->TranslateFrame(this);
}

bool TFrame1_4::Start(int32_t direction, int32_t kind) {
  Direction = direction;
  Kind = kind;
  WordId = 0;
  ListNumber = 0;
  WrongPick = false;
  ImageSpellingSpeed1Click(ImageSpellingSpeed[2]);
  ZORVPanelSpellingSpeed->SetVisible(kind == 2);
  TntLabelSpellingSpeed->SetVisible(kind == 2);
  StartChoice();
  TFormZORVDrills* drills = Drills();
  QuestionsInUse = drills ? drills->QuestionTools[kind == 1 ? 1 : 0].get() : nullptr;
  return true;
}

void TFrame1_4::ImageSpellingSpeed1Click(vcl::TObject* Sender) {
  for (size_t k = 0; k < ImageSpellingSpeed.size(); ++k)
    if (Sender == ImageSpellingSpeed[k]) SpellingSpeed = static_cast<int32_t>(k) + 1;
  const TDrillContext& c = DrillContext();
  for (size_t k = 0; k < ImageSpellingSpeed.size(); ++k) {
    const vcl::TPicture* picture = c.SpeedPicture ? c.SpeedPicture(static_cast<int32_t>(k) < SpellingSpeed) : nullptr;
    if (picture) ImageSpellingSpeed[k]->SetPicture(picture);
  }
}

void TFrame1_4::ShowQuestionWord() {
  TranslationsText = questionSrc_;
  ShowErrorCount();
  ShowDropBox();
}

void TFrame1_4::ChooseWrongWords(TDataTools& data, int64_t& w1, int64_t& w2, int64_t& w3) {
  const TDrillContext& c = DrillContext();
  data.ChooseWrongAnswersBySound(WordId, c.UserLangId ? c.UserLangId() : 0, w1, w2, w3);
}

void TFrame1_4::MakeSlotTexts(const std::array<WideString, 3>& wrongDst, const std::array<WideString, 3>& wrongSrc) {
  // Direction 2 offers own-language texts: the stored translations against the wrong words'
  // own-language sides, kept as they are.
  if (Direction == 2) {
    SlotTexts[0] = TranslationsText;
    for (size_t k = 0; k < 3; ++k) SlotTexts[k + 1] = wrongSrc[k];
    return;
  }
  // Direction 1 keeps the stored word, with any leading "to ", for the history, while the slots
  // show it and the wrong words without it.
  RecordedText = WordText;
  SlotTexts[0] = WithoutTo(WordText);
  for (size_t k = 0; k < 3; ++k) SlotTexts[k + 1] = WithoutTo(wrongDst[k]);
}

void TFrame1_4::AskAloud() { Hear(false); }

void TFrame1_4::ImageSpeakerClick(vcl::TObject*) {
  if (WordId != 0) Hear(true);
}

void TFrame1_4::Hear(bool wait) {
  const TDrillContext& c = DrillContext();
  if (Kind == 1) {
    if (c.PlayWordSound) c.PlayWordSound(nullptr, 0, wait, true, true, false, MainTranslationId);
  } else if (c.PlaySpelling) {
    // Spells slot 0, the right answer's text as the slots show it.
    c.PlaySpelling(SlotTexts[0], &SpellingSpeed, false);
  }
}

void TFrame1_4::ShowTranslations(const WideString& text) {
  LayOutTranslations(text, true);
  FadeFrom = kFadeStart;
  FadeTo = ListColour(ListNumber, ErrKind);
  FadeIn();
}

void TFrame1_4::RightPicked() {
  const TDrillContext& c = DrillContext();
  // Stops a spelling still under way before the reveal plays its own voices.
  if (c.StopSpelling) c.StopSpelling();
  if (c.ShowWordPicture) c.ShowWordPicture(Image, WordId);
  // In direction 2 the slots already showed the translations, so the card shows the word itself;
  // direction 1 shows the stored translations.
  ShowTranslations(Direction == 2 ? WordText : TranslationsText);
  const AnsiString language = c.LearnedLangCode ? c.LearnedLangCode() : AnsiString();
  Tools.RenderDictEntry(language, TntRichEdit, 1, PartOfSpeech, SlotTexts[0], Grammar, Explanation, Example);
  if (SelectedTab == 1) TntRichEdit->SetVisible(true);
  if (!c.PlayWordSound) return;
  const bool others = TranslationCount >= 2;
  c.PlayWordSound(others ? TranslationIds.data() + 1 : nullptr, others ? TranslationCount - 1 : 0, false, false,
                  false, true, MainTranslationId);
}
