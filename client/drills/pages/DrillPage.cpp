/*
 * Builds the controls of a drill page in code and runs its question cycle: Next registers or drops
 * the word on show, fades the card out, draws the next word from the page's picker, presents it
 * and fades it back in, all while the page is locked. Every outside service comes from the single
 * TDrillContext, whose slots are read at each use and may be empty, so each use is guarded. A
 * file-level depth counter marks running Next sequences, and actions queued through
 * RunAfterDrillSequence wait until the outermost sequence ends. The typing subclass adds the
 * answer box, whose live check enables Next and triggers the one-time reveal.
 */
#include "client/drills/pages/DrillPage.h"

#include <utility>

#include "client/controls/DataModuleZORV.h"
#include "client/controls/MainWindowServices.h"
#include "client/controls/PageFrame.h"
#include "client/controls/PageLayout.h"
#include "client/drills/history/HistoryQTools.h"
#include "client/drills/pages/Frame1.h"
#include "client/drills/questions/FormZORVDrills.h"
#include "client/foundation/Translate.h"
#include "client/lessons/store/DataTools.h"
#include "client/lessons/store/LessonTools.h"
#include "platform/vcl/Application.h"
#include "platform/vcl/Clock.h"
#include "platform/vcl/DateTime.h"

namespace {

using pagelayout::Make;
using vcl::IntToStr;

// Number of live TDrillSequenceScope objects; a sequence can nest because Lock, Unlock and
// TntEditChange process messages, so another Next can start inside one.
int g_sequenceDepth = 0;
// Actions held back until the depth drops to zero, kept in the order they were queued.
std::vector<std::function<void()>> g_afterSequence;

// Puts red in the low byte, green in the next and blue in the third; for example Rgb(224, 224, 0)
// = 224 + 224 * 256 = 57568.
vcl::TColor Rgb(int32_t r, int32_t g, int32_t b) { return static_cast<vcl::TColor>(r + 256 * g + 65536 * b); }

// Builds one cell of the statistics grid: a fixed 40x14, bold, right-justified label that starts
// at "0".
TZORVSimpleLabel* NumberLabel(vcl::TComponent* owner, vcl::TWinControl* parent, const AnsiString& name, int left,
                              int top, vcl::TColor colour) {
  auto* l = Make<TZORVSimpleLabel>(owner, parent, name.c_str(), left, top, 40, 14);
  l->SetAutoSize(false);
  l->SetAlignment(vcl::taRightJustify);
  l->SetTransparent(true);
  l->Font()->SetStyle({vcl::fsBold});
  l->Font()->SetColor(colour);
  l->SetCaption(u"0");
  return l;
}

}  // namespace

// Function-local static, so it is created on first use and all pages share the same slots, which
// the main window fills.
TDrillContext& DrillContext() {
  static TDrillContext context;
  return context;
}

bool DrillSequenceRunning() { return g_sequenceDepth > 0; }

TDrillSequenceScope::TDrillSequenceScope() { ++g_sequenceDepth; }

// Only the outermost scope runs the queue. The vector is swapped out before the loop, so an action
// that opens a scope and queues more work adds to an empty global instead of the vector being
// iterated.
TDrillSequenceScope::~TDrillSequenceScope() {
  if (--g_sequenceDepth != 0) return;
  std::vector<std::function<void()>> actions;
  actions.swap(g_afterSequence);
  for (auto& a : actions) a();
}

// Outside any sequence the action runs at once, inside the caller.
void RunAfterDrillSequence(std::function<void()> action) {
  if (g_sequenceDepth > 0)
    g_afterSequence.push_back(std::move(action));
  else
    action();
}

// Lists other than 1 to 4 fade to kFadeStart, which leaves the labels at their start colour. On
// list 4 the colour depends on ErrKind: 2 gives yellow-ish, anything else red.
TDrillPage::TRgb TDrillPage::ListColour(int32_t listNumber, int32_t errKind) {
  switch (listNumber) {
    case 1: return {255, 255, 255};
    case 2: return {192, 192, 192};
    case 3: return {144, 255, 255};
    case 4: return errKind == 2 ? TRgb{224, 224, 0} : TRgb{224, 0, 0};
    default: return kFadeStart;
  }
}

// Linear interpolation with integer division: i = 0 gives from and i = kFadeSteps gives to. For
// red going from 49 to 255 at i = 5: 49 + 206 * 5 / 10 = 152.
vcl::TColor TDrillPage::FadeColour(const TRgb& from, const TRgb& to, int i) {
  auto step = [i](int32_t a, int32_t b) { return a + (b - a) * i / kFadeSteps; };
  return Rgb(step(from.R, to.R), step(from.G, to.G), step(from.B, to.B));
}

// Every control is placed at fixed pixel coordinates. The names passed to Make are fixed, so each
// page instance gets one control of each name.
TDrillPage::TDrillPage(vcl::TComponent* AOwner, const char* name) : vcl::TFrame(AOwner) {
  SetUpPageFrame(this, name);

  // The card: a teal face with the word's picture and its translations.
  Image1 = Make<vcl::TTntImage>(this, this, "Image1", 9, 22, 219, 328);
  Image1->Picture()->LoadFromFile(ProgramImageFile("CARD.png"));
  Image1->SetTransparent(true);
  Image = Make<vcl::TTntImage>(this, this, "Image", 46, 35, 160, 120);
  Image->SetStretch(true);
  ImageClickPlace = Make<vcl::TTntImage>(this, this, "ImageClickPlace", 34, 174, 185, 139);
  // Five translation lines stacked 18 px apart from top 180. They start hidden and empty;
  // LayOutTranslations later sizes, moves and shows them.
  for (int k = 0; k < 5; ++k) {
    const AnsiString n = "ZORVSimpleLabelDst" + IntToStr(k + 1);
    auto* l = Make<TZORVSimpleLabel>(this, this, n.c_str(), 42, 180 + 18 * k, kDstWidth, 17);
    l->SetAutoSize(false);
    l->SetAlignment(vcl::taCenter);
    l->SetTransparent(true);
    l->Font()->SetName("Tahoma");
    l->Font()->SetSize(kDstMaxSize);
    l->Font()->SetColor(vcl::clWhite);
    l->SetCaption(u"");
    l->SetVisible(false);
    ZORVSimpleLabelDst[static_cast<size_t>(k)] = l;
  }
  // Hidden helper label. PrepareTmpLabel and the layout code keep it auto-sized in the font of the
  // lines.
  TntLabelTmpLabel1 = pagelayout::MakeLabel(this, this, "TntLabelTmpLabel1", 42, 2, u"");
  TntLabelTmpLabel1->SetVisible(false);
  ZORVSimpleLabelErrCount = Make<TZORVSimpleLabel>(this, this, "ZORVSimpleLabelErrCount", 200, 291, 22, 14);
  ZORVSimpleLabelErrCount->SetTransparent(true);
  ZORVSimpleLabelErrCount->Font()->SetStyle({vcl::fsBold});
  ZORVSimpleLabelErrCount->SetVisible(false);

  // Notes and statistics.
  ZORVTab = Make<TZORVTab>(this, this, "ZORVTab", 244, 22, 385, 155);
  // Two tabs. ShowTab switches the content below them; the tab strip only marks the index.
  ZORVTab->SetTabCount(2);
  ZORVTab->SetTabWidth1(110);
  ZORVTab->SetTabWidth2(110);
  ZORVTab->SetColor(kPageColor);
  ZORVTab->SetColorBorder(7976923);
  // Shared look of the two clickable tab captions. Each caption forwards its click to a handler
  // that sets SelectedTab.
  auto tabLabel = [this](const char* n, int left, const char* caption) {
    auto* l = Make<vcl::TTntLabel>(this, this, n, left, 30, 104, 16);
    l->SetAutoSize(false);
    l->SetAlignment(vcl::taCenter);
    l->SetTransparent(true);
    l->SetCursor(vcl::crHandPoint);
    l->Font()->SetStyle({vcl::fsBold});
    l->SetCaption(vcl::Utf8ToWide(caption));
    return l;
  };
  TntLabelPageCtrl1 = tabLabel("TntLabelPageCtrl1", 247, "Tudnivalók");
  TntLabelPageCtrl2 = tabLabel("TntLabelPageCtrl2", 357, "Statisztika");
  TntLabelPageCtrl1->OnClick = [this](vcl::TObject* s) { TntLabelPageCtrl1Click(s); };
  TntLabelPageCtrl2->OnClick = [this](vcl::TObject* s) { TntLabelPageCtrl2Click(s); };
  TntRichEdit = Make<vcl::TTntRichEdit>(this, this, "TntRichEdit", 248, 52, 377, 124);
  TntRichEdit->SetReadOnly(true);
  TntRichEdit->SetScrollBars(vcl::ssVertical);
  TntRichEdit->SetBorderStyle(vcl::bsNone);
  // Covers the same rectangle as the rich edit. ShowTab keeps at most one of the two visible.
  ZORVPanelStatisztika = Make<TZORVPanel>(this, this, "ZORVPanelStatisztika", 248, 52, 377, 124);
  ZORVPanelStatisztika->SetBevelOuter(vcl::bvNone);
  ZORVPanelStatisztika->SetColor(kPageColor);
  ZORVPanelStatisztika->SetVisible(false);
  // Each row holds a name part for the cell labels and the visible caption of the row.
  static const char* const kRows[3][2] = {{"Selected", "Kiválasztott leckék:"},
                                          {"PriorLesson", "Korábbi leckék:"},
                                          {"Level", "Tudásszint:"}};
  static const char* const kColumns[4] = {"Count", "KnowCount", "ErrCount", "Err2Count"};
  static const vcl::TColor kColours[4] = {4210752, 32768, 224, 57568};
  for (int r = 0; r < 3; ++r) {
    const AnsiString n = "TntLabelStat" + IntToStr(r + 1);
    auto* caption = Make<vcl::TTntLabel>(this, ZORVPanelStatisztika, n.c_str(), 8, 20 + 28 * r, 150, 14);
    caption->SetTransparent(true);
    caption->SetCaption(vcl::Utf8ToWide(kRows[r][1]));
    // Cell names join the column and row parts, for example "ZORVSimpleLabelCountSelected". The
    // rows match the row order of ShowStatistics.
    for (int c = 0; c < 4; ++c)
      StatLabels[static_cast<size_t>(r)][static_cast<size_t>(c)] =
          NumberLabel(this, ZORVPanelStatisztika, AnsiString("ZORVSimpleLabel") + kColumns[c] + kRows[r][0],
                      160 + 50 * c, 20 + 28 * r, kColours[c]);
  }

  ImageSpeaker = Make<vcl::TTntImage>(this, this, "ImageSpeaker", 244, 282, 16, 16);
  ImageSpeaker->Picture()->LoadFromFile(ProgramImageFile("SPEAKER.png"));
  ImageSpeaker->SetTransparent(true);
  ImageSpeaker->SetHint(u"Ctrl");
  ImageSpeaker->SetShowHint(true);
  ImageSpeaker->SetCursor(vcl::crHandPoint);
  // The picture and the text next to it both replay the sound through the page's
  // ImageSpeakerClick.
  ImageSpeaker->OnClick = [this](vcl::TObject* s) { ImageSpeakerClick(s); };
  TntLabelSpeaker = pagelayout::MakeLabel(this, this, "TntLabelSpeaker", 264, 283, u"Hang lejátszása újra");
  TntLabelSpeaker->SetTransparent(true);
  TntLabelSpeaker->SetCursor(vcl::crHandPoint);
  TntLabelSpeaker->OnClick = [this](vcl::TObject* s) { ImageSpeakerClick(s); };

  CheckBoxDropWord = Make<TZORVColorCheck>(this, this, "CheckBoxDropWord", 244, 300, 200, 17);
  CheckBoxDropWord->SetCaption(vcl::Utf8ToWide("Többé ne kérdezze"));
  CheckBoxDropWord->SetBkgndColor(kPageColor);
  // Without the data module the check box keeps no image list; the same holds for the buttons
  // below.
  if (DataModuleZORV) CheckBoxDropWord->SetImages(DataModuleZORV->ImageListCheck);
  CheckBoxDropWord->SetVisible(false);
  CheckBoxDropWord->OnClick = [this](vcl::TObject* s) { CheckBoxDropWordClick(s); };

  ZORVPanel1 = Make<TZORVPanel>(this, this, "ZORVPanel1", 8, 357, 624, 3);
  ZORVPanel1->SetBevelOuter(vcl::bvLowered);
  ZORVColorButton2 = Make<TZORVColorButton>(this, this, "ZORVColorButton2", 8, 364, 91, 25);
  ZORVColorButton2->SetCaption(vcl::Utf8ToWide("< Vissza"));
  ZORVColorButton2->OnClick = [this](vcl::TObject* s) { ZORVColorButton2Click(s); };
  ZORVColorButtonNext = Make<TZORVColorButton>(this, this, "ZORVColorButtonNext", 512, 364, 115, 25);
  ZORVColorButtonNext->SetCaption(vcl::Utf8ToWide("Következő >"));
  ZORVColorButtonNext->OnClick = [this](vcl::TObject* s) { ZORVColorButtonNextClick(s); };
  for (TZORVColorButton* b : {ZORVColorButton2, ZORVColorButtonNext}) {
    b->SetBkgndColor(kPageColor);
    if (DataModuleZORV) b->SetImages(DataModuleZORV->ImageListButton);
  }
}

// Null when the context slot is empty; every caller checks the result.
TFormZORVDrills* TDrillPage::Drills() const {
  const TDrillContext& c = DrillContext();
  return c.Drills ? c.Drills() : nullptr;
}

// A measuring function set in the context takes precedence over TTools::MeasureText, so all layout
// goes through one hook.
void TDrillPage::Measure(const WideString& text, const vcl::TFont* font, int size, int& height, int& width) const {
  const TDrillContext& c = DrillContext();
  if (c.MeasureText)
    c.MeasureText(text, font, size, height, width);
  else
    TTools::MeasureText(text, font, size, height, width);
}

// Auto-sized and hidden, in a copy of the given font.
void TDrillPage::PrepareTmpLabel(vcl::TTntLabel* label, const vcl::TFont* font) {
  label->SetVisible(false);
  label->Font()->Assign(font);
  label->SetAutoSize(true);
}

// ---------------------------------------------------------------- start

void TDrillPage::StartCommon(int32_t mode) {
  // Clears the answer flags and hides the marks of the previous word before the word area is
  // reset.
  Mode = mode;
  DontKnow = false;
  RevealPending = false;
  ZORVSimpleLabelErrCount->SetVisible(false);
  CheckBoxDropWord->SetVisible(false);
  StartWordArea();
}

// WordId 0 means no word on show: Next then registers nothing and EnterAction ignores input.
void TDrillPage::StartWordArea() {
  WordId = 0;
  ListNumber = 0;
  TTools::ClearRichEdit(TntRichEdit);
  for (TZORVSimpleLabel* l : ZORVSimpleLabelDst) {
    l->SetCaption(u"");
    l->SetTransparent(true);
  }
  PrepareTmpLabel(TntLabelTmpLabel1, ZORVSimpleLabelDst[0]->Font());
  TntLabelSpeaker->SetCaption(TranslateKey("FRAME11#SPEAKER"));
  TntRichEdit->SetColor(kPageColor);
  TntRichEdit->SetHeight(124);
  SelectedTab = 1;
  ShowTab();
  // The pools are prepared last, after the visible state has been reset.
  if (TFormZORVDrills* drills = Drills()) drills->PrepareQuestionPools();
}

// ---------------------------------------------------------------- the Next sequence

void TDrillPage::Lock() {
  // ProcessMessages makes the disabled state and the hourglass paint before the long sequence. It
  // can also dispatch pending input, which is why sequences count their depth.
  SetEnabled(false);
  vcl::Screen->SetCursor(vcl::crHourGlass);
  if (vcl::Application) vcl::Application->ProcessMessages();
}

void TDrillPage::Unlock() {
  SetEnabled(true);
  vcl::Screen->SetCursor(vcl::crDefault);
  if (vcl::Application) vcl::Application->ProcessMessages();
  // Focus goes back to the answer only after the page is enabled again.
  FocusAnswer();
}

void TDrillPage::ZORVColorButtonNextClick(vcl::TObject*) {
  // The scope lives across the whole sequence, so work deferred through RunAfterDrillSequence
  // starts only after the unlock.
  TDrillSequenceScope scope;
  NextSequence();
}

// The order matters. The old word is settled (dropped or registered) while WordId still names it,
// then it fades out, and only then is the next word drawn into the page state.
void TDrillPage::NextSequence() {
  Lock();
  // A ticked drop box replaces registering. If the learner declines the drop, the page unlocks and
  // the same word stays on show.
  if (CheckBoxDropWord->Checked()) {
    if (!DropWord()) {
      Unlock();
      return;
    }
  } else if (WordId != 0) {
    Register(!DontKnow);
  }
  ShowStatistics();
  DontKnow = false;
  HideQuestionArea();
  // FadeOut swaps FadeFrom and FadeTo, so the labels fade from the last list colour back to the
  // start colour.
  FadeOut();
  for (TZORVSimpleLabel* l : ZORVSimpleLabelDst) l->SetVisible(false);

  // With no word to draw, Next stays disabled until a page start or something else enables it
  // again.
  if (!DrawWord()) {
    WordId = 0;
    // The box went out of sight with the dropped word; ticked, it would drop word 0 at the next Next.
    CheckBoxDropWord->SetChecked(false);
    ZORVColorButtonNext->SetEnabled(false);
    Unlock();
    if (DrillContext().Message) DrillContext().Message("MSG#QUESTIONING_NOWORD");
    return;
  }
  PresentQuestion();
  // Reset at every question, so the next FadeOut reverses exactly this fade.
  FadeFrom = kFadeStart;
  FadeTo = ListColour(ListNumber, ErrKind);
  if (FadeInAtQuestion()) FadeIn();
  QuestionVoice();

  ShowErrorCount();
  QuestionPicture();
  ShowDropBox();
  // Set before the area is shown, so the first right answer in the check reveals once.
  RevealPending = true;
  ShowQuestionArea();
  Unlock();
}

// The page state changes only after NextQuestion succeeds. The counts are stored in 8 bits.
bool TDrillPage::DrawWord() {
  TQuestionTools* questions = Questions();
  int64_t word = 0;
  int32_t list = 0, errCount = 0, errKind = 0;
  if (!questions || !questions->NextQuestion(word, list, errCount, errKind)) return false;
  WordId = word;
  ListNumber = list;
  ErrCount = static_cast<uint8_t>(errCount);
  ErrKind = static_cast<uint8_t>(errKind);
  ShowStatistics();
  LoadWordData();
  return true;
}

void TDrillPage::LoadWordData() {
  // Cleared first, so a missing drills form leaves empty texts rather than those of the previous
  // word.
  questionDst_.clear();
  questionSrc_.clear();
  if (TFormZORVDrills* drills = Drills())
    drills->GetWordData(MainTranslationId, questionDst_, TranslationCount, TranslationIds, questionSrc_, WordId);
  // The dictionary fields are reset even without a data store, so an earlier word's notes never
  // show.
  PartOfSpeech = 0;
  Pronunciation.clear();
  Explanation.clear();
  Example.clear();
  Grammar.clear();
  if (TDataTools* data = DrillContext().DataTools ? DrillContext().DataTools() : nullptr) {
    data->GetWordInfo(nullptr, nullptr, WordId, &PartOfSpeech, nullptr);
    data->GetDstTranslation(nullptr, nullptr, MainTranslationId, nullptr, &Pronunciation, &Explanation, &Example,
                            &Grammar, nullptr);
  }
}

// The counter shows only for words from the error list. Its colour changes only for ErrKind 1 or
// 2; any other kind keeps the colour set last.
void TDrillPage::ShowErrorCount() {
  ZORVSimpleLabelErrCount->SetVisible(ListNumber == TQuestionTools::kErrorList);
  ZORVSimpleLabelErrCount->SetCaption(vcl::Utf8ToWide(IntToStr(ErrCount)));
  if (ErrKind == 1) ZORVSimpleLabelErrCount->Font()->SetColor(224);
  if (ErrKind == 2) ZORVSimpleLabelErrCount->Font()->SetColor(57568);
}

void TDrillPage::ShowDropBox() {
  CheckBoxDropWord->SetVisible(false);
  // Offered only on lists 1 and 3, the two lists DropWord acts on; it is unticked at every
  // question.
  if (ListNumber == 3 || ListNumber == 1) CheckBoxDropWord->SetVisible(true);
  CheckBoxDropWord->SetChecked(false);
}

void TDrillPage::QuestionPicture() {
  if (DrillContext().ShowWordPicture) DrillContext().ShowWordPicture(Image, WordId);
}

void TDrillPage::HideQuestionArea() { TntRichEdit->SetVisible(false); }

// The dictionary pane comes back only on the first tab and only where the page allows it.
void TDrillPage::ShowQuestionArea() {
  if (SelectedTab == 1) TntRichEdit->SetVisible(DictPaneAllowed());
}

// ---------------------------------------------------------------- answers

void TDrillPage::Register(bool right) {
  // Records the answer in up to three places: the picker, the window's action log (201 right, 202
  // wrong) and the history with the current time. Each is skipped when its source is missing.
  const TDrillContext& c = DrillContext();
  if (TQuestionTools* questions = Questions()) questions->RegisterAnswer(ListNumber, right, WordId);
  if (TMainWindowServices* window = MainWindowServices()) window->LogAction(right ? 201 : 202);
  if (THistoryQTools* history = c.HistoryQTools ? c.HistoryQTools() : nullptr)
    history->Append(HistoryMode(), right ? 1 : 0, HistoryText(), vcl::Now());
}

bool TDrillPage::DropWord() {
  const TDrillContext& c = DrillContext();
  TQuestionTools* questions = Questions();
  // The user's language id, or 0 when the slot is empty, is put into the SQL as text.
  const AnsiString user = IntToStr(c.UserLangId ? c.UserLangId() : 0);
  if (ListNumber == 3) {
    // Only where the word is not in the trash yet: the gateway may send the statement again.
    const AnsiString word = IntToStr(WordId);
    if (c.ExecSQLAsync)
      c.ExecSQLAsync("INSERT INTO kuka (id_users_lang,id_szo) SELECT " + user + "," + word +
                     " FROM DUAL WHERE NOT EXISTS (SELECT id_szo FROM kuka WHERE id_users_lang=" + user +
                     " AND id_szo=" + word + ")\r\n");
    // The picker is updated whether or not the statement could be sent.
    if (questions) questions->DropWord(3, WordId);
  } else if (ListNumber == 1) {
    // The word asked about: the question's loop may leave the page, which forgets it.
    const int64_t word = WordId;
    const std::vector<int64_t> translations = TranslationIds;
    // The question defaults to button 2 (No); only a Yes (1) goes on.
    if (!c.Question || c.Question("QST#QUESTIONING_KUKA", 2) != 1) return false;
    // Any change of word or picker during the dialog cancels the drop.
    if (WordId != word || Questions() != questions) return false;
    // One DELETE per translation, limited to this user's lessons, sent together as one batch; an
    // empty batch is not sent.
    AnsiString batch;
    for (int64_t id : translations)
      batch += "DELETE FROM lecke_forditas WHERE id_forditas=" + IntToStr(id) +
               " AND id_lecke IN (SELECT id FROM lecke WHERE id_users_lang=" + user + ")\r\n";
    if (c.ExecSQLAsync && !batch.empty()) c.ExecSQLAsync(batch);
    if (TLessonTools* lessons = c.LessonTools ? c.LessonTools() : nullptr)
      for (int64_t id : translations) lessons->RemoveItemFromAll(id);
    if (questions) questions->RemoveWord(1, word);
  }
  // On any other list nothing is dropped and the sequence goes on as usual.
  return true;
}

void TDrillPage::FinishQuestion() {
  // An unanswered word that was not given up is not registered when the page is left.
  if (WordId != 0 && (DontKnow || AnsweredRight())) Register(!DontKnow);
  WordId = 0;
}

void TDrillPage::ZORVColorButton2Click(vcl::TObject*) {
  FinishQuestion();
  // The page is hidden even when no window services exist, and the back action is then not logged.
  SetVisible(false);
  TMainWindowServices* window = MainWindowServices();
  if (!window) return;
  window->LogAction(LeaveCode());
  if (Frame1) window->ShowPage(Frame1, "FRAME1#HEADER", 10001);
}

void TDrillPage::CheckBoxDropWordClick(vcl::TObject*) {
  // Next is enabled when the word will be dropped or the page's own test says the answer is right.
  ZORVColorButtonNext->SetEnabled(CheckBoxDropWord->Checked() || AnsweredRight());
}

// ---------------------------------------------------------------- tabs and statistics

void TDrillPage::TntLabelPageCtrl1Click(vcl::TObject*) {
  SelectedTab = 1;
  ShowTab();
}

void TDrillPage::TntLabelPageCtrl2Click(vcl::TObject*) {
  SelectedTab = 2;
  ShowTab();
}

// SelectedTab values other than 1 and 2 leave the visible content unchanged.
void TDrillPage::ShowTab() {
  if (SelectedTab == 1) {
    ZORVTab->SetTabIndex(0);
    TntRichEdit->SetVisible(DictPaneAllowed());
    ZORVPanelStatisztika->SetVisible(false);
  } else if (SelectedTab == 2) {
    ZORVTab->SetTabIndex(1);
    TntRichEdit->SetVisible(false);
    ZORVPanelStatisztika->SetVisible(true);
  }
}

void TDrillPage::ShowStatistics() {
  TQuestionTools* questions = Questions();
  if (!questions) return;
  // The picker's statistics are read through the returned pointer without a null check.
  const TQuestionStats& s = *questions->GetStatistics();
  const int32_t values[3][4] = {{s.Count1, s.KnownCount1, s.ErrorCount1, s.RepeatCount1},
                                {s.Count2, s.KnownCount2, s.ErrorCount2, s.RepeatCount2},
                                {s.Count3, s.KnownCount3, s.ErrorCount3, s.RepeatCount3}};
  for (size_t r = 0; r < 3; ++r)
    for (size_t c = 0; c < 4; ++c) StatLabels[r][c]->SetCaption(vcl::Utf8ToWide(IntToStr(values[r][c])));
}

// ---------------------------------------------------------------- translation labels and fades

void TDrillPage::LayOutTranslations(const WideString& text, bool show) {
  std::vector<WideString> lines;
  TTools::SplitBySemicolon(text, lines);
  const int n = static_cast<int>(lines.size());
  // Centre of the click place. With its top 174 and height 139 it is 174 + 69 = 243, so a 53 px
  // block starts at 243 - 26 = 217.
  int centre = ImageClickPlace->Top() + ImageClickPlace->Height() / 2;
  const vcl::TFont* font = ZORVSimpleLabelDst[0]->Font();

  int size = kDstMaxSize, height = 0, width = 0;
  // Measuring an empty text gives a height, so the block size is defined even when there are no
  // lines.
  Measure(u"", font, size, height, width);
  int block = n * (height + 1) - 1;
  for (const WideString& line : lines) {
    Measure(line, font, size, height, width);
    block = n * (height + 1) - 1;
    while ((width > kDstWidth || block > kDstArea) && size > kDstMinSize) {
      --size;
      Measure(line, font, size, height, width);
      block = n * (height + 1) - 1;
    }
  }
  // The helper label follows the chosen size.
  TntLabelTmpLabel1->Font()->SetSize(size);

  // A wide last line would run over the card's edge: the block moves up to end at the limit.
  if (n >= 2 && n <= 5) {
    bool wide = false;
    // For 2 or 3 lines only the last line is checked, for 4 or 5 the last two. For example, with 4
    // lines of height 17 the block is 71 px and 243 + 35 = 278 > 271, so the centre moves to 271 -
    // 35 = 236.
    for (int i = n >= 4 ? n - 2 : n - 1; i < n; ++i) {
      int h = 0, w = 0;
      Measure(lines[static_cast<size_t>(i)], font, size, h, w);
      wide = wide || w > 56;
    }
    if (wide && centre + block / 2 > kDstLimit) centre = kDstLimit - block / 2;
  }

  int top = centre - block / 2;
  // Only the first five lines get labels, though all n lines count for the fitting. Height comes
  // from the last measurement, at the final size.
  for (size_t k = 0; k < 5; ++k) {
    TZORVSimpleLabel* l = ZORVSimpleLabelDst[k];
    l->SetBounds(l->Left(), top, l->Width(), height);
    l->Font()->SetSize(size);
    top += height + 1;
    LineShown[k] = n >= static_cast<int>(k) + 1;
    l->SetCaption(LineShown[k] ? lines[k] : WideString());
    l->SetVisible(LineShown[k] && show);
  }
}

// Blocks the thread for kFadeSteps + 1 steps of kFadeStepMs each, 660 ms. Each label is repainted
// directly, since no messages are processed meanwhile.
void TDrillPage::Fade(const TRgb& from, const TRgb& to, bool out) {
  for (int i = 0; i <= kFadeSteps; ++i) {
    const vcl::TColor colour = FadeColour(from, to, i);
    for (TZORVSimpleLabel* l : ZORVSimpleLabelDst) {
      l->Font()->SetColor(colour);
      l->Repaint();
    }
    // On a fade-out the picture and the word's marks go at the midpoint, step 5, while the text is
    // half faded.
    if (out && i == kFadeSteps / 2) {
      Image->Picture()->Clear();
      ZORVSimpleLabelErrCount->SetVisible(false);
      CheckBoxDropWord->SetVisible(false);
    }
    vcl::GetClock().Sleep(kFadeStepMs);
  }
}

void TDrillPage::FadeIn() { Fade(FadeFrom, FadeTo, false); }

void TDrillPage::FadeOut() {
  // After the swap the fade runs from the list colour to the start colour. NextSequence sets both
  // values again for the next word.
  std::swap(FadeFrom, FadeTo);
  Fade(FadeFrom, FadeTo, true);
}

// ---------------------------------------------------------------- the answer box

TTypingDrillPage::TTypingDrillPage(vcl::TComponent* AOwner, const char* name) : TDrillPage(AOwner, name) {
  // Answer panel: hint label above the edit box. A click on the card's click place counts as
  // Enter.
  ZORVPanelTeaching = Make<TZORVPanel>(this, this, "ZORVPanelTeaching", 244, 207, 385, 64);
  ZORVPanelTeaching->SetBevelOuter(vcl::bvLowered);
  ZORVPanelTeaching->SetColor(kPageColor);
  ZORVSimpleLabel2 = Make<TZORVSimpleLabel>(this, ZORVPanelTeaching, "ZORVSimpleLabel2", 9, 5, 366, 16);
  ZORVSimpleLabel2->SetAutoSize(false);
  ZORVSimpleLabel2->SetAlignment(vcl::taCenter);
  ZORVSimpleLabel2->SetTransparent(true);
  ZORVSimpleLabel2->Font()->SetStyle({vcl::fsBold});
  ZORVSimpleLabel2->Font()->SetColor(kHintColour);
  ZORVSimpleLabel2->SetCaption(u"");
  TntEdit = Make<vcl::TTntEdit>(this, ZORVPanelTeaching, "TntEdit", 7, 24, 370, 31);
  TntEdit->SetBorderStyle(vcl::bsNone);
  TntEdit->Font()->SetName("Tahoma");
  TntEdit->Font()->SetSize(18);
  TntEdit->Font()->SetColor(kRightColour);
  TntEdit->SetColor(kPageColor);
  TntEdit->OnChange = [this](vcl::TObject* s) { TntEditChange(s); };
  TntEdit->OnKeyPress = [this](vcl::TObject* s, char16_t& k) { TntEditKeyPress(s, k); };
  TntEdit->OnKeyDown = [this](vcl::TObject* s, uint16_t& k, vcl::TShiftState sh) { TntEditKeyDown(s, k, sh); };
  TntLabelTmpEdit = pagelayout::MakeLabel(this, ZORVPanelTeaching, "TntLabelTmpEdit", 7, 2, u"");
  TntLabelTmpEdit->SetVisible(false);
  TntLabel4 = Make<vcl::TTntLabel>(this, this, "TntLabel4", 244, 330, 385, 14);
  TntLabel4->SetAutoSize(false);
  TntLabel4->SetAlignment(vcl::taRightJustify);
  TntLabel4->SetTransparent(true);
  TntLabel4->SetCaption(vcl::Utf8ToWide("Ha nem tudja a megoldást, nyomja meg az ENTER billentyűt!"));
  ImageClickPlace->OnClick = [this](vcl::TObject* s) { ImageClickPlaceClick(s); };
}

// Exact comparison, so case and every character must match.
bool TTypingDrillPage::TextRight() const { return TntEdit->Text() == WordText; }

void TTypingDrillPage::StartTyping(int32_t mode) {
  Mode = mode;
  WordId = 0;
  TntEdit->SetText(u"");
  TntEdit->SetColor(kPageColor);
  ZORVSimpleLabel2->SetCaption(u"");
  PrepareTmpLabel(TntLabelTmpEdit, TntEdit->Font());
  StartCommon(mode);
}

void TTypingDrillPage::AskWord(const WideString& word) {
  WordText = word;
  const TDrillContext& c = DrillContext();
  WideString mask;
  // Whether the first character shows in the mask is read at every question.
  Tools.MakeHintMask(WordText, mask, c.ShowFirstChar && c.ShowFirstChar());
  ZORVSimpleLabel2->SetCaption(mask);
  TntEdit->SetText(u"");
  // Runs the check on the empty box, which sets its colour and size and disables Next until the
  // word is typed.
  TntEditChange(nullptr);
}

// Shrinks the text from 18 down to 7 at most while it is wider than 333 px, then centres the box
// on it. For a width of 200: left = 188 - 100 = 88 and width = 370 - 85 = 285.
void TTypingDrillPage::TntEditChange(vcl::TObject*) {
  // A check inside a locked Next sequence leaves the page locked: input handled while it processes
  // messages would otherwise start a second sequence inside the first.
  const bool wasEnabled = Enabled();
  SetEnabled(false);
  const WideString& text = TntEdit->Text();
  int size = 18, height = 0, width = 0;
  Measure(text, TntEdit->Font(), size, height, width);
  while (width > 333 && size > 7) {
    --size;
    Measure(text, TntEdit->Font(), size, height, width);
  }
  TntLabelTmpEdit->Font()->SetSize(size);

  const bool right = TextRight();
  TntEdit->SetWidth(0);
  TntEdit->Font()->SetColor(right ? kRightColour : kWrongColour);
  TntEdit->SetLeft(188 - width / 2);
  TntEdit->Font()->SetSize(size);
  TntEdit->SetWidth(370 - (370 - width) / 2);
  TntEdit->Repaint();

  // RightText runs on every right text; Reveal runs only on the first, while RevealPending is set.
  if (right) RightText();
  if (RevealPending && right) {
    RevealPending = false;
    Reveal();
  }
  ZORVColorButtonNext->SetEnabled(right);
  // Restores the enabled state captured on entry rather than simply enabling the page.
  SetEnabled(wasEnabled);
  if (vcl::Application) vcl::Application->ProcessMessages();
  FocusAnswer();
}

void TTypingDrillPage::EnterAction() {
  // With no word on show an empty box equals the empty word: nothing to answer.
  if (WordId == 0) return;
  // Enter has three stages. A right text goes on to Next; otherwise the first Enter shows the
  // whole word in the hint and counts the word as not known; a later Enter types the word into the
  // box, after which the next Enter goes on.
  if (TextRight()) {
    ZORVColorButtonNextClick(nullptr);
  } else if (ZORVSimpleLabel2->Caption() != WordText) {
    ZORVSimpleLabel2->SetCaption(WordText);
    DontKnow = true;
  } else {
    TntEdit->SetText(WordText);
  }
}

void TTypingDrillPage::TntEditKeyPress(vcl::TObject*, char16_t& Key) {
  if (Key != 13) return;
  // Set to 0 so the box does not process the Enter itself.
  Key = 0;
  EnterAction();
}

void TTypingDrillPage::TntEditKeyDown(vcl::TObject*, uint16_t& Key, vcl::TShiftState) {
  // 17 is the Ctrl virtual-key code.
  if (Key == 17) CtrlPressed();
}

void TTypingDrillPage::CtrlPressed() {
  // The sound replays from Ctrl only once the typed text is right.
  if (TextRight()) ImageSpeakerClick(nullptr);
}

void TTypingDrillPage::ZORVSimpleLabelDstClick(vcl::TObject*) { EnterAction(); }

void TTypingDrillPage::ImageClickPlaceClick(vcl::TObject*) { EnterAction(); }

void TTypingDrillPage::HideQuestionArea() {
  TDrillPage::HideQuestionArea();
  TntEdit->SetVisible(false);
  ZORVSimpleLabel2->SetVisible(false);
}

void TTypingDrillPage::ShowQuestionArea() {
  // The box and hint are shown before the base class decides about the dictionary pane.
  TntEdit->SetVisible(true);
  ZORVSimpleLabel2->SetVisible(true);
  TDrillPage::ShowQuestionArea();
}

void TTypingDrillPage::FocusAnswer() {
  // Focus is set only when the box can take it.
  if (TntEdit->CanFocus()) TntEdit->SetFocus();
}

// Six 13 px pictures 14 px apart on an 88 px panel at x 534, all with the same click handler, and
// a right-aligned caption just left of them at top + 1. The control names are fixed, so one set
// per page.
void TDrillPage::MakeSpellingSpeed(int top, TZORVPanel*& panel, std::array<vcl::TTntImage*, 6>& images,
                                   vcl::TTntLabel*& label, std::function<void(vcl::TObject*)> onClick) {
  using pagelayout::Make;
  panel = Make<TZORVPanel>(this, this, "ZORVPanelSpellingSpeed", 534, top, 88, 17);
  panel->SetBevelOuter(vcl::bvNone);
  panel->SetColor(kPageColor);
  for (size_t k = 0; k < images.size(); ++k) {
    const AnsiString n = "ImageSpellingSpeed" + vcl::IntToStr(static_cast<long long>(k + 1));
    auto* image = Make<vcl::TTntImage>(this, panel, n.c_str(), 2 + 14 * static_cast<int>(k), 2, 13, 13);
    image->SetCursor(vcl::crHandPoint);
    image->OnClick = onClick;
    images[k] = image;
  }
  label = Make<vcl::TTntLabel>(this, this, "TntLabelSpellingSpeed", 470, top + 1, 60, 14);
  label->SetAutoSize(false);
  label->SetAlignment(vcl::taRightJustify);
  label->SetTransparent(true);
  label->SetCaption(u"Sebesség");
}
