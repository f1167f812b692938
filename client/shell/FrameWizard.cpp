/*
 * Builds the two start-wizard pages in code and turns their choices into actions on the main
 * window's pages. On page one each of up to four choices is tied to one main button and is enabled
 * only when that button is. Its ZORVColorRadio1 leads to page two when the lesson store holds no
 * lessons. Page two drives the lesson menu page, Frame4, on the learner's behalf. Next starts
 * disabled and any choice's click enables it. Each Prepare unchecks the choices and re-centres
 * them. Page one also reads and writes the training settings' wizard/disabled flag and mirrors it
 * onto Frame81's run-wizard box.
 */
#include "client/shell/FrameWizard.h"

#include <algorithm>
#include <initializer_list>

#include "client/controls/DataModuleZORV.h"
#include "client/controls/PageFrame.h"
#include "client/foundation/IniFileZORV.h"
#include "client/foundation/Translate.h"
#include "client/lessons/pages/Frame4.h"
#include "client/lessons/store/LessonTools.h"
#include "client/shell/FormZORV.h"
#include "client/shell/SettingsPages.h"

TFrameWizard1* FrameWizard1 = nullptr;
TFrameWizard2* FrameWizard2 = nullptr;

namespace {


// Every choice has a fixed height of 21 and a bold Tahoma font whose height of -16 means a
// 16-pixel character height in the framework's convention. The radio pictures are set only when
// the image module already exists.
TZORVColorRadio* Radio(vcl::TFrame* frame, const char* name, int left, int top, int width, const char16_t* caption) {
  auto* r = new TZORVColorRadio(frame);
  r->SetName(name);
  r->SetParent(frame);
  r->SetBounds(left, top, width, 21);
  r->SetCaption(caption);
  r->SetCursor(vcl::crHandPoint);
  r->SetBkgndColor(kPageFrameColor);
  r->Font()->SetName("Tahoma");
  r->Font()->SetHeight(-16);
  r->Font()->SetStyle(vcl::TFontStyles{vcl::fsBold});
  r->Font()->SetColor(kPageTextColor);
  if (DataModuleZORV) r->SetImages(DataModuleZORV->ImageListRadio);
  return r;
}

// All wizard buttons sit at top 366 with height 25, just under the 3-pixel separator at 354, so
// only left and width differ between them.
TZORVColorButton* WizardButton(vcl::TFrame* frame, const char* name, int left, int width, const char16_t* caption) {
  auto* b = new TZORVColorButton(frame);
  b->SetName(name);
  b->SetParent(frame);
  b->SetBounds(left, 366, width, 25);
  b->SetCaption(caption);
  return b;
}

TZORVPanel* WizardSeparator(vcl::TFrame* frame) {
  auto* p = new TZORVPanel(frame);
  // Each frame gets exactly one separator, so this fixed name stays unique among the frame's
  // components.
  p->SetName("ZORVPanel1");
  p->SetParent(frame);
  p->SetBounds(8, 354, 624, 3);
  p->SetCaption(WideString());
  return p;
}

// A hidden, never-shown label that Centre uses only to measure caption widths.
vcl::TTntLabel* MeasuringLabel(vcl::TFrame* frame) {
  auto* l = new vcl::TTntLabel(frame);
  l->SetName("TntLabelTmpReposition");
  l->SetParent(frame);
  l->SetVisible(false);
  return l;
}

// Moves the choices left together so that the widest caption stands in the middle of the page.
void Centre(vcl::TFrame* frame, vcl::TTntLabel* measure, std::initializer_list<TZORVColorRadio*> radios) {
  // Precondition: radios is not empty, because the first choice is dereferenced. The first
  // choice's font is taken as the font of all of them.
  measure->SetVisible(false);
  measure->Font()->Assign((*radios.begin())->Font());
  measure->SetAutoSize(true);
  int widest = 0;
  for (TZORVColorRadio* r : radios) {
    measure->SetCaption(r->Caption());
    widest = std::max(widest, measure->Width());
  }
  // Every choice gets the same left edge, so they line up rather than each being centred. Example:
  // a 640-wide frame with a widest caption of 420 puts every choice at left 110.
  for (TZORVColorRadio* r : radios) r->SetLeft((frame->Width() - widest) / 2);
}

int CountLessons() {
  // Gives 0 when there is no main window or no lesson store yet, and callers then treat that as
  // having no lessons.
  return FormZORV && FormZORV->LessonTools ? FormZORV->LessonTools->CountLessons() : 0;
}

// A choice that opens a main page: the hint about the help videos first.
void OpenMainPage(int button) {
  FormZORV->ShowMsg("MSG#LOOKINFO");
  // button is a 1-based main-button number. For example, 4 clicks ZORVButtons[3].
  FormZORV->ZORVButtons[static_cast<size_t>(button - 1)]->Click();
}

}  // namespace

TFrameWizard1::TFrameWizard1(vcl::TComponent* AOwner) : vcl::TFrame(AOwner) {
  SetUpPageFrame(this, "FrameWizard1");
  // Wider than the design's 420: the longest English choice in the Tahoma we ship needs more
  // room beside the picture; the centring below keeps them in the middle of the page.
  constexpr int kChoiceWidth = 440;
  // These tops are only a starting point: Prepare sets the final tops according to the lesson
  // count.
  ZORVColorRadio0 =
      Radio(this, "ZORVColorRadio0", 143, 113, kChoiceWidth, u"A leckéimet szeretném  bővíteni, karbantartani");
  ZORVColorRadio1 = Radio(this, "ZORVColorRadio1", 143, 158, kChoiceWidth, u"Szavakat szeretnék tanulni");
  ZORVColorRadio2 = Radio(this, "ZORVColorRadio2", 143, 203, kChoiceWidth, u"A hangosszótárat szeretném használni");
  ZORVColorRadio3 = Radio(this, "ZORVColorRadio3", 143, 248, kChoiceWidth, u"Beszélgetni szeretnék másokkal");
  for (TZORVColorRadio* r : {ZORVColorRadio0, ZORVColorRadio1, ZORVColorRadio2, ZORVColorRadio3})
    r->OnClick = [this](vcl::TObject* s) { ZORVColorRadioClick(s); };
  ZORVPanel1 = WizardSeparator(this);
  CheckBoxRunWizard = new TZORVColorCheck(this);
  CheckBoxRunWizard->SetName("CheckBoxRunWizard");
  CheckBoxRunWizard->SetParent(this);
  CheckBoxRunWizard->SetBounds(10, 369, 420, 21);
  CheckBoxRunWizard->SetCaption(u"Ne jelenjen meg többé automatikusan  a varázsló");
  CheckBoxRunWizard->SetBkgndColor(kPageFrameColor);
  if (DataModuleZORV) CheckBoxRunWizard->SetImages(DataModuleZORV->ImageListCheck);
  CheckBoxRunWizard->OnClick = [this](vcl::TObject* s) { CheckBoxRunWizardClick(s); };
  ZORVColorButtonCancel = WizardButton(this, "ZORVColorButtonCancel", 408, 91, u"Mégsem");
  ZORVColorButtonCancel->OnClick = [this](vcl::TObject* s) { ZORVColorButtonCancelClick(s); };
  ZORVColorButtonNext = WizardButton(this, "ZORVColorButtonNext", 512, 115, u"Következő >");
  // Next stays disabled until a choice's click reaches ZORVColorRadioClick.
  ZORVColorButtonNext->SetEnabled(false);
  ZORVColorButtonNext->OnClick = [this](vcl::TObject* s) { ZORVColorButtonNextClick(s); };
  TntLabelTmpReposition = MeasuringLabel(this);
  // Translation runs last so that every caption created above is replaced. Prepare's Centre then
  // measures the translated captions.
  if (Translator) Translator->TranslateFrame(this);
}

void TFrameWizard1::Prepare() {
  TFormZORV* f = FormZORV;
  const std::initializer_list<TZORVColorRadio*> radios = {ZORVColorRadio0, ZORVColorRadio1, ZORVColorRadio2,
                                                          ZORVColorRadio3};
  for (TZORVColorRadio* r : radios) r->SetChecked(false);
  // Each choice is open exactly when its main button is.
  const int buttons[] = {4, 1, 5, 3};
  int i = 0;
  // buttons pairs with radios by position. Example: ZORVColorRadio2 is third, takes 5, and follows
  // ZORVButtons[4]->Enabled().
  for (TZORVColorRadio* r : radios) r->SetEnabled(f->ZORVButtons[static_cast<size_t>(buttons[i++] - 1)]->Enabled());
  Centre(this, TntLabelTmpReposition, radios);
  // With lessons, all four rows are placed 45 apart from 105 to 240. Without lessons, the first
  // row is hidden and the other three move to 125, 170 and 215.
  if (CountLessons() > 0) {
    ZORVColorRadio0->SetVisible(true);
    ZORVColorRadio0->SetTop(105);
    ZORVColorRadio1->SetTop(150);
    ZORVColorRadio2->SetTop(195);
    ZORVColorRadio3->SetTop(240);
  } else {
    ZORVColorRadio0->SetVisible(false);
    ZORVColorRadio1->SetTop(125);
    ZORVColorRadio2->SetTop(170);
    ZORVColorRadio3->SetTop(215);
  }
  // Checked means the wizard is disabled in the training's settings. This needs TrainingIniFile to
  // have been set already.
  CheckBoxRunWizard->SetChecked(TIniFileZORV(f->TrainingIniFile).ReadBool("wizard", "disabled", false));
}

void TFrameWizard1::ZORVColorRadioClick(vcl::TObject*) { ZORVColorButtonNext->SetEnabled(true); }

void TFrameWizard1::ZORVColorButtonNextClick(vcl::TObject*) {
  TFormZORV* f = FormZORV;
  // The branches use the same main buttons as Prepare's table. If no choice is checked, nothing
  // happens.
  if (ZORVColorRadio0->Checked()) {
    OpenMainPage(4);
  } else if (ZORVColorRadio1->Checked()) {
    // With no lessons, ZORVColorRadio1 does not open main button 1; it shows a message and moves
    // on to page two instead.
    if (CountLessons() == 0) {
      f->ShowMsg("MSG#WIZARD2");
      f->LeaveCurrentFrame();
      f->ShowFrameWizard2();
    } else {
      OpenMainPage(1);
    }
  } else if (ZORVColorRadio2->Checked()) {
    OpenMainPage(5);
  } else if (ZORVColorRadio3->Checked()) {
    OpenMainPage(3);
  }
}

void TFrameWizard1::ZORVColorButtonCancelClick(vcl::TObject*) { FormZORV->LeaveCurrentFrame(); }

void TFrameWizard1::CheckBoxRunWizardClick(vcl::TObject*) {
  TIniFileZORV(FormZORV->TrainingIniFile).WriteBool("wizard", "disabled", CheckBoxRunWizard->Checked());
  // Frame81's box holds the opposite meaning (run the wizard), which is the same way
  // ApplyTrainingSettings fills it.
  if (Frame81 && Frame81->CheckBoxRunWizard) Frame81->CheckBoxRunWizard->SetChecked(!CheckBoxRunWizard->Checked());
}

TFrameWizard2::TFrameWizard2(vcl::TComponent* AOwner) : vcl::TFrame(AOwner) {
  SetUpPageFrame(this, "FrameWizard2");
  ZORVColorRadio1 = Radio(this, "ZORVColorRadio1", 79, 150, 538, u"Saját magam szeretném összeállítani a leckéimet");
  ZORVColorRadio2 = Radio(this, "ZORVColorRadio2", 79, 190, 538, u"Mások által már összeállított leckéket szeretnék átvenni");
  for (TZORVColorRadio* r : {ZORVColorRadio1, ZORVColorRadio2})
    r->OnClick = [this](vcl::TObject* s) { ZORVColorRadioClick(s); };
  ZORVPanel1 = WizardSeparator(this);
  ZORVColorButton2 = WizardButton(this, "ZORVColorButton2", 8, 91, u"< Vissza");
  ZORVColorButton2->OnClick = [this](vcl::TObject* s) { ZORVColorButton2Click(s); };
  ZORVColorButtonCancel = WizardButton(this, "ZORVColorButtonCancel", 408, 91, u"Mégsem");
  ZORVColorButtonCancel->OnClick = [this](vcl::TObject* s) { ZORVColorButtonCancelClick(s); };
  ZORVColorButtonNext = WizardButton(this, "ZORVColorButtonNext", 512, 115, u"Következő >");
  ZORVColorButtonNext->SetEnabled(false);
  ZORVColorButtonNext->OnClick = [this](vcl::TObject* s) { ZORVColorButtonNextClick(s); };
  TntLabelTmpReposition = MeasuringLabel(this);
  if (Translator) Translator->TranslateFrame(this);
}

void TFrameWizard2::Prepare() {
  ZORVColorRadio1->SetChecked(false);
  ZORVColorRadio2->SetChecked(false);
  Centre(this, TntLabelTmpReposition, {ZORVColorRadio1, ZORVColorRadio2});
}

void TFrameWizard2::ZORVColorRadioClick(vcl::TObject*) { ZORVColorButtonNext->SetEnabled(true); }

void TFrameWizard2::ZORVColorButton2Click(vcl::TObject*) {
  // This page is left first and only then is page one shown.
  FormZORV->LeaveCurrentFrame();
  FormZORV->ShowFrameWizard1();
}

void TFrameWizard2::ZORVColorButtonNextClick(vcl::TObject*) {
  // The lesson menu's own choices: compose, or take over, and on to that task's page.
  TZORVColorRadio* task = ZORVColorRadio1->Checked()   ? Frame4->ZORVColorRadio2
                          : ZORVColorRadio2->Checked() ? Frame4->ZORVColorRadio3
                                                       : nullptr;
  if (!task) return;
  OpenMainPage(4);
  // If main button 4's page did not come up, for example because the button is disabled, nothing
  // on Frame4 is touched.
  if (!Frame4->Visible()) return;
  task->SetChecked(true);
  // Checking the matching choice and clicking Frame4's own Next carries on exactly as if the
  // learner had chosen there.
  Frame4->ZORVColorButtonNext->Click();
}

void TFrameWizard2::ZORVColorButtonCancelClick(vcl::TObject*) { FormZORV->LeaveCurrentFrame(); }
