/*
 * Base of the drill pages where the learner picks one of four answers. The constructor fills the
 * table of 24 answer orders and builds four rows of point label, answer label and result image,
 * and the clicks on both labels go to PickSlot. Next runs ChoiceSequence, which registers or drops
 * the previous word, clears the page, draws a word and asks the derived page for three wrong words
 * and the four slot texts. It then shows those texts in a randomly drawn order. A pick is judged
 * by its caption against SlotTexts[0]; WrongPick then decides whether Register counts the word as
 * right, either on the next Next or in FinishQuestion.
 */
#include "client/drills/pages/ChoiceDrillPage.h"

#include <algorithm>

#include "client/controls/PageLayout.h"
#include "client/drills/questions/FormZORVDrills.h"
#include "client/foundation/Translate.h"
#include "client/lessons/store/DataTools.h"

TChoiceDrillPage::TChoiceDrillPage(vcl::TComponent* AOwner, const char* name, const char* answerLabelPrefix)
    : TDrillPage(AOwner, name) {
  using pagelayout::Make;
  // Starting from the sorted order, next_permutation walks all 24 orders: row 0 is 0,1,2,3, row 1
  // is 0,1,3,2 and row 23 is 3,2,1,0.
  std::array<int32_t, kSlots> order{0, 1, 2, 3};
  for (auto& row : AnswerOrders) {
    row = order;
    std::next_permutation(order.begin(), order.end());
  }

  ZORVPanel2 = Make<TZORVPanel>(this, this, "ZORVPanel2", 244, 197, 385, 116);
  ZORVPanel2->SetBevelOuter(vcl::bvLowered);
  ZORVPanel2->SetColor(kPageColor);
  static const char* const kPoints[kSlots] = {"a)", "b)", "c)", "d)"};
  for (int k = 0; k < kSlots; ++k) {
    const size_t s = static_cast<size_t>(k);
    const AnsiString letter(1, static_cast<char>('A' + k));
    // The rows are 24 pixels apart, with tops 16, 40, 64 and 88.
    const int top = 16 + 24 * k;
    auto* point = Make<vcl::TTntLabel>(this, ZORVPanel2, ("LabelAnswerPoint" + letter).c_str(), 28, top, 20, 16);
    point->SetTransparent(true);
    point->SetCursor(vcl::crHandPoint);
    point->Font()->SetStyle({vcl::fsBold});
    point->SetCaption(vcl::Utf8ToWide(kPoints[k]));
    auto* answer = Make<vcl::TTntLabel>(this, ZORVPanel2, (AnsiString(answerLabelPrefix) + letter).c_str(), 52, top, 80, 16);
    answer->SetAutoSize(true);
    answer->SetTransparent(true);
    answer->SetCursor(vcl::crHandPoint);
    answer->Font()->SetStyle({vcl::fsBold});
    answer->SetCaption(vcl::Utf8ToWide("Answer " + letter));
    auto* result = Make<vcl::TTntImage>(this, ZORVPanel2, ("ImageResult" + letter).c_str(), 140, top, 17, 17);
    result->SetTransparent(true);
    result->SetVisible(false);
    // k is captured by value, so each row's two labels pick their own slot.
    point->OnClick = [this, k](vcl::TObject*) { PickSlot(k); };
    answer->OnClick = [this, k](vcl::TObject*) { PickSlot(k); };
    LabelAnswerPoint[s] = point;
    LabelAnswer[s] = answer;
    ImageResult[s] = result;
  }
  // Below the answer rows: the drop box on the left, the speaker on the right.
  CheckBoxDropWord->SetTop(320);
  ImageSpeaker->SetBounds(600, 315, ImageSpeaker->Width(), ImageSpeaker->Height());
  TntLabelSpeaker->SetBounds(494, 318, TntLabelSpeaker->Width(), TntLabelSpeaker->Height());
  EditClick = Make<vcl::TTntEdit>(this, this, "EditClick", 560, 2, 20, 20);
  EditClick->OnKeyDown = [this](vcl::TObject* s, uint16_t& k, vcl::TShiftState sh) { EditClickKeyDown(s, k, sh); };
  EditClick->OnKeyPress = [this](vcl::TObject* s, char16_t& k) { EditClickKeyPress(s, k); };
}

WideString TChoiceDrillPage::WithoutTo(const WideString& text) {
  return text.starts_with(u"to ") ? text.substr(3) : text;
}

void TChoiceDrillPage::StartChoice() {
  // WordId 0 means no word is on show: PickSlot ignores picks and ChoiceSequence registers
  // nothing.
  WordId = 0;
  ListNumber = 0;
  for (size_t k = 0; k < kSlots; ++k) {
    LabelAnswer[k]->SetCaption(u"");
    ImageResult[k]->SetVisible(false);
  }
  TTools::ClearRichEdit(TntRichEdit);
  for (TZORVSimpleLabel* l : ZORVSimpleLabelDst) {
    l->SetCaption(u"");
    l->SetTransparent(true);
  }
  WrongPick = false;
  PrepareTmpLabel(TntLabelTmpLabel1, ZORVSimpleLabelDst[0]->Font());
  TntLabelSpeaker->SetCaption(Translator ? Translator->Translate("FRAME11#SPEAKER") : vcl::Utf8ToWide("FRAME11#SPEAKER"));
  ZORVSimpleLabelErrCount->SetVisible(false);
  CheckBoxDropWord->SetVisible(false);
  TntRichEdit->SetColor(kPageColor);
  TntRichEdit->SetHeight(124);
  SelectedTab = 1;
  ShowTab();
  // Moved above the page, EditClick stays able to take the keys but cannot be seen.
  EditClick->SetTop(-100);
  if (TFormZORVDrills* drills = Drills()) drills->PrepareQuestionPools();
}

void TChoiceDrillPage::FocusAnswer() {
  if (EditClick->CanFocus()) EditClick->SetFocus();
}

// ---------------------------------------------------------------- the Next sequence

void TChoiceDrillPage::ZORVColorButtonNextClick(vcl::TObject*) {
  TDrillSequenceScope scope;
  ChoiceSequence();
}

void TChoiceDrillPage::ChoiceSequence() {
  // With the drop box checked, the word is dropped instead of registered. If the drop fails, the
  // sequence stops and the page stays as it is.
  if (CheckBoxDropWord->Checked()) {
    if (!DropWord()) return;
  } else if (WordId != 0) {
    // The word counts as right only if no wrong pick came before the right one.
    Register(!WrongPick);
  }
  ShowStatistics();
  WrongPick = false;
  for (size_t k = 0; k < kSlots; ++k) {
    LabelAnswer[k]->SetCaption(u"");
    LabelAnswerPoint[k]->SetVisible(false);
    ImageResult[k]->SetVisible(false);
  }
  TntRichEdit->SetVisible(false);
  FadeOut();
  for (TZORVSimpleLabel* l : ZORVSimpleLabelDst) l->SetVisible(false);
  // Resetting to kNoChoice keeps PickedRight false until the first pick.
  ChosenAnswer = kNoChoice;
  ZORVColorButtonNext->SetEnabled(false);

  // With no word drawn, WordId 0 makes every pick a no-op until the next Next.
  if (!DrawWord()) {
    WordId = 0;
    if (DrillContext().Message) DrillContext().Message("MSG#QUESTIONING_NOWORD");
    return;
  }
  WordText = questionDst_;
  ShowQuestionWord();

  // The wrong answers, by their texts.
  const TDrillContext& c = DrillContext();
  // A wrong word left at 0 is not looked up, so its texts stay empty.
  std::array<int64_t, 3> wrong{};
  if (TDataTools* data = c.DataTools ? c.DataTools() : nullptr)
    ChooseWrongWords(*data, wrong[0], wrong[1], wrong[2]);
  std::array<WideString, 3> wrongDst, wrongSrc;
  if (TFormZORVDrills* drills = Drills())
    for (size_t k = 0; k < 3; ++k) {
      int64_t translationId = 0;
      if (wrong[k] != 0) drills->GetWordData(translationId, wrongDst[k], wrongSrc[k], wrong[k]);
    }
  MakeSlotTexts(wrongDst, wrongSrc);
  AskAloud();
  for (vcl::TTntLabel* point : LabelAnswerPoint) point->SetVisible(true);

  // With no Random the first order is used. The clamp keeps any drawn value inside the 24 rows.
  const int32_t drawn = c.Random ? c.Random(static_cast<int32_t>(AnswerOrders.size())) : 0;
  const auto& order = AnswerOrders[static_cast<size_t>(std::clamp(drawn, 0, 23))];
  for (size_t k = 0; k < kSlots; ++k) {
    const int32_t v = order[k];
    LabelAnswer[k]->SetCaption(SlotTexts[static_cast<size_t>(v)]);
    // Only the slot showing text 0 gets the right-answer picture. The pictures stay hidden until
    // that slot is picked.
    if (const vcl::TPicture* picture = c.ResultPicture ? c.ResultPicture(v == 0) : nullptr)
      ImageResult[k]->SetPicture(picture);
    // The image is placed after the caption is set, so it sits 8 pixels right of the label's new
    // width.
    ImageResult[k]->SetLeft(LabelAnswer[k]->Left() + LabelAnswer[k]->Width() + 8);
  }
  if (SelectedTab == 1) TntRichEdit->SetVisible(DictPaneAllowed());
  FocusAnswer();
}

// ---------------------------------------------------------------- picks and keys

void TChoiceDrillPage::PickSlot(int slot) {
  // Out-of-range slots, and picks while no word is on show, are ignored.
  if (slot < 0 || slot >= kSlots || WordId == 0) return;
  // Once the right answer is picked, any further pick acts as Next.
  if (PickedRight()) {
    ZORVColorButtonNextClick(nullptr);
    return;
  }
  const size_t s = static_cast<size_t>(slot);
  // The pick is judged by caption text, so a slot whose text equals SlotTexts[0] counts as right.
  ChosenAnswer = LabelAnswer[s]->Caption();
  ImageResult[s]->SetVisible(true);
  ImageResult[s]->Repaint();
  if (PickedRight()) {
    ZORVColorButtonNext->SetEnabled(true);
    RightPicked();
  } else {
    WrongPick = true;
  }
}

void TChoiceDrillPage::EditClickKeyDown(vcl::TObject*, uint16_t& Key, vcl::TShiftState) {
  // 17 is the virtual-key code of Ctrl.
  if (Key == 17) CtrlPressed();
}

void TChoiceDrillPage::EditClickKeyPress(vcl::TObject*, char16_t& Key) {
  // Upper-case A to D are folded to lower case. Setting Key to 0 keeps the character out of the
  // edit.
  const char16_t lower = Key >= u'A' && Key <= u'D' ? static_cast<char16_t>(Key - u'A' + u'a') : Key;
  if (lower >= u'a' && lower <= u'd') {
    Key = 0;
    PickSlot(lower - u'a');
  } else if (Key == 13) {
    Key = 0;
    if (PickedRight()) ZORVColorButtonNextClick(nullptr);
  }
}

void TChoiceDrillPage::CheckBoxDropWordClick(vcl::TObject* Sender) {
  TDrillPage::CheckBoxDropWordClick(Sender);
  FocusAnswer();
}

// ---------------------------------------------------------------- leaving

void TChoiceDrillPage::FinishQuestion() {
  // On leaving, a word with at least one pick is registered, right only without a wrong pick; an
  // unpicked word is not counted. Clearing WordId prevents a second registration.
  if (WordId != 0 && (WrongPick || PickedRight())) Register(!WrongPick);
  WordId = 0;
}
