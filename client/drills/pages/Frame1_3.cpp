/*
 * Hear-and-type drill on the typing-page base. Start resets the word state, selects the third
 * speed image, shows the speed controls only for spelling, and picks the question-tools instance:
 * index 1 for mode 1, index 0 otherwise. Each question only stores its translations and asks for
 * the word, while QuestionVoice plays it or spells it. Reveal then shows the picture, the
 * translations and the entry, and plays the translation voices.
 */
#include "client/drills/pages/Frame1_3.h"

#include "client/controls/PageLayout.h"
#include "client/drills/questions/FormZORVDrills.h"
#include "client/foundation/Translate.h"

TFrame1_3* Frame1_3 = nullptr;

TFrame1_3::TFrame1_3(vcl::TComponent* AOwner) : TTypingDrillPage(AOwner, "Frame1_3") {
  using pagelayout::Make;
  ZORVSimpleLabelDst[0]->SetCursor(vcl::crHandPoint);
  ZORVSimpleLabelDst[0]->OnClick = [this](vcl::TObject* s) { ZORVSimpleLabelDstClick(s); };
  MakeSpellingSpeed(300, ZORVPanelSpellingSpeed, ImageSpellingSpeed, TntLabelSpellingSpeed,
                    [this](vcl::TObject* s) { ImageSpellingSpeed1Click(s); });
  if (Translator) Translator->TranslateFrame(this);
}

bool TFrame1_3::Start(int32_t mode) {
  WordId = 0;
  ListNumber = 0;
  DontKnow = false;
  RevealPending = false;
  // Selecting image index 2 resets SpellingSpeed to 3 at every start, whatever the learner chose
  // in the last session.
  ImageSpellingSpeed1Click(ImageSpellingSpeed[2]);
  ZORVPanelSpellingSpeed->SetVisible(mode == 2);
  TntLabelSpellingSpeed->SetVisible(mode == 2);
  StartTyping(mode);
  TFormZORVDrills* drills = Drills();
  QuestionsInUse = drills ? drills->QuestionTools[mode == 1 ? 1 : 0].get() : nullptr;
  return true;
}

void TFrame1_3::ImageSpellingSpeed1Click(vcl::TObject* Sender) {
  // SpellingSpeed becomes the 1-based index of the clicked image; a sender that is none of them,
  // such as null, leaves it unchanged.
  for (size_t k = 0; k < ImageSpellingSpeed.size(); ++k)
    if (Sender == ImageSpellingSpeed[k]) SpellingSpeed = static_cast<int32_t>(k) + 1;
  const TDrillContext& c = DrillContext();
  for (size_t k = 0; k < ImageSpellingSpeed.size(); ++k) {
    // Images below the speed get one picture and the rest the other: at speed 3, images 0 to 2 get
    // SpeedPicture(true) and 3 to 5 get SpeedPicture(false).
    const vcl::TPicture* picture = c.SpeedPicture ? c.SpeedPicture(static_cast<int32_t>(k) < SpellingSpeed) : nullptr;
    if (picture) ImageSpellingSpeed[k]->SetPicture(picture);
  }
}

void TFrame1_3::PresentQuestion() {
  // The translations are only stored here; ShowTranslations lays them out at the reveal.
  TranslationsText = questionSrc_;
  AskWord(questionDst_);
}

void TFrame1_3::QuestionVoice() {
  const TDrillContext& c = DrillContext();
  if (Mode == 1) {
    if (c.PlayWordSound) c.PlayWordSound(nullptr, 0, false, true, true, false, MainTranslationId);
  } else if (c.PlaySpelling) {
    c.PlaySpelling(WordText, &SpellingSpeed, false);
  }
}

void TFrame1_3::ImageSpeakerClick(vcl::TObject*) {
  const TDrillContext& c = DrillContext();
  if (WordId == 0) return;
  if (Mode == 1) {
    if (c.PlayWordSound) c.PlayWordSound(nullptr, 0, true, true, true, false, MainTranslationId);
  } else if (c.PlaySpelling) {
    c.PlaySpelling(WordText, &SpellingSpeed, false);
  }
}

void TFrame1_3::RightText() {
  // Stops any spelling still playing once the typed text is right.
  if (DrillContext().StopSpelling) DrillContext().StopSpelling();
}

void TFrame1_3::ShowTranslations(const WideString& text) {
  LayOutTranslations(text, true);
  FadeFrom = kFadeStart;
  FadeTo = ListColour(ListNumber, ErrKind);
  FadeIn();
}

void TFrame1_3::Reveal() {
  const TDrillContext& c = DrillContext();
  if (c.ShowWordPicture) c.ShowWordPicture(Image, WordId);
  ShowTranslations(TranslationsText);
  const AnsiString language = c.LearnedLangCode ? c.LearnedLangCode() : AnsiString();
  Tools.RenderDictEntry(language, TntRichEdit, 1, PartOfSpeech, WordText, Grammar, Explanation, Example);
  if (SelectedTab == 1) TntRichEdit->SetVisible(true);
  if (!c.PlayWordSound) return;
  const bool others = TranslationCount >= 2;
  c.PlayWordSound(others ? TranslationIds.data() + 1 : nullptr, others ? TranslationCount - 1 : 0, false, false,
                  false, true, MainTranslationId);
}
