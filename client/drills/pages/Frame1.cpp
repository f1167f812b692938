/*
 * Builds the learning launcher page in code and starts the drill page of the checked mode. The
 * constructor lays out the mode radios, the lesson grid with its scroll bar, the option boxes and
 * the buttons. Init must run each time the page is shown, because it refreshes the options and the
 * grid from the stores that Context returns. "Következő >" checks the lesson selection, then walks
 * kModes for the first checked radio, runs that row's start, hides this page and shows the target.
 * Ticking a lesson goes through ToggleLesson, which updates the store, then the grid, then the
 * drills tray and the server.
 */
#include "client/drills/pages/Frame1.h"

#include <algorithm>
#include <string>
#include <vector>

#include "client/controls/DataModuleZORV.h"
#include "client/controls/LessonGrid.h"
#include "client/controls/MainWindowServices.h"
#include "client/controls/PageFrame.h"
#include "client/drills/pages/Frame1_0.h"
#include "client/drills/pages/Frame1_1.h"
#include "client/drills/pages/Frame1_2.h"
#include "client/drills/pages/Frame1_3.h"
#include "client/drills/pages/Frame1_4.h"
#include "client/drills/pages/Frame1_5.h"
#include "client/drills/pages/Frame1_8.h"
#include "client/drills/pages/Frame1_9.h"
#include "client/drills/questions/FormZORVDrills.h"
#include "client/foundation/IniFileZORV.h"
#include "client/foundation/Translate.h"
#include "client/lessons/store/LessonTools.h"

// Stays null until an instance is assigned; Frame1_0's back button checks it before showing the
// launcher.
TFrame1* Frame1 = nullptr;

namespace {

// Tick, name and id columns: 24 + 308 = 332, the grid's width, so the zero-width id column is
// hidden and there is no horizontal slack.
constexpr int kColWidths[3] = {24, 308, 0};
// With kVisibleRows = 11 the grid and scroll bar are 11 × 20 + 1 = 221 pixels high.
constexpr int kRowHeight = 20;

// What "Következő >" does for the checked mode: the target page's Start (its result decides
// whether the page opens; the lesson-words browser always opens), the header, the show code, and
// whether the page's own "Következő >" asks the first question at once.
struct TModeRow {
  // A pointer to member, so one static table serves the instance and the radio is read only at
  // click time.
  TZORVColorRadio* TFrame1::*radio;
  const char* header;
  // Passed to ShowPage with the header; rows that share a page also share a code, for example
  // 10014 for the three Frame1_4 modes.
  int32_t action;
  // A function rather than a pointer value, because the page globals are still null when this
  // table is initialised and are read only at click time.
  vcl::TFrame* (*page)();
  // A false result leaves the launcher shown and nothing else happens.
  bool (*start)();
  // Null for the modes whose page waits for its own "Következő >".
  void (*firstQuestion)();
};

// The click handler takes the first row whose radio is checked, so the row order decides if
// several are checked. Some pages serve two modes with different Start arguments, for example
// Frame1_1 with 1 or 2.
const TModeRow kModes[] = {
    {&TFrame1::ZORVColorRadio0, "FRAME10#HEADER", 10010, []() -> vcl::TFrame* { return Frame1_0; },
     [] {
       // Start's result is not used here, so this mode reaches ShowPage whenever Frame1_0 is not
       // null.
       Frame1_0->Start();
       return true;
     },
     nullptr},
    {&TFrame1::ZORVColorRadio1, "FRAME11#HEADER", 10011, []() -> vcl::TFrame* { return Frame1_1; },
     [] { return Frame1_1->Start(1); }, [] { Frame1_1->ZORVColorButtonNextClick(nullptr); }},
    {&TFrame1::ZORVColorRadio7, "FRAME17#HEADER", 10011, []() -> vcl::TFrame* { return Frame1_1; },
     [] { return Frame1_1->Start(2); }, [] { Frame1_1->ZORVColorButtonNextClick(nullptr); }},
    {&TFrame1::ZORVColorRadio2, "FRAME12#HEADER", 10012, []() -> vcl::TFrame* { return Frame1_2; },
     [] { return Frame1_2->Start(); }, [] { Frame1_2->ZORVColorButtonNextClick(nullptr); }},
    {&TFrame1::ZORVColorRadio3, "FRAME13#HEADER", 10013, []() -> vcl::TFrame* { return Frame1_3; },
     [] { return Frame1_3->Start(1); }, [] { Frame1_3->ZORVColorButtonNextClick(nullptr); }},
    {&TFrame1::ZORVColorRadio4DST, "FRAME14#HEADER", 10014, []() -> vcl::TFrame* { return Frame1_4; },
     [] { return Frame1_4->Start(1, 1); }, [] { Frame1_4->ZORVColorButtonNextClick(nullptr); }},
    {&TFrame1::ZORVColorRadio4SRC, "FRAME14#HEADER", 10014, []() -> vcl::TFrame* { return Frame1_4; },
     [] { return Frame1_4->Start(2, 1); }, [] { Frame1_4->ZORVColorButtonNextClick(nullptr); }},
    {&TFrame1::ZORVColorRadio5, "FRAME15#HEADER", 10013, []() -> vcl::TFrame* { return Frame1_3; },
     [] { return Frame1_3->Start(2); }, [] { Frame1_3->ZORVColorButtonNextClick(nullptr); }},
    {&TFrame1::ZORVColorRadio6, "FRAME16#HEADER", 10014, []() -> vcl::TFrame* { return Frame1_4; },
     [] { return Frame1_4->Start(1, 2); }, [] { Frame1_4->ZORVColorButtonNextClick(nullptr); }},
    {&TFrame1::ZORVColorRadio8, "FRAME18#HEADER", 10018, []() -> vcl::TFrame* { return Frame1_8; },
     [] { return Frame1_8->Start(); }, nullptr},
    {&TFrame1::ZORVColorRadio9, "FRAME19#HEADER", 10019, []() -> vcl::TFrame* { return Frame1_9; },
     [] { return Frame1_9->Start(); }, nullptr},
    {&TFrame1::ZORVColorRadio10, "FRAME110#HEADER", 10015, []() -> vcl::TFrame* { return Frame1_5; },
     [] { return Frame1_5->Start(); }, [] { Frame1_5->ZORVColorButtonNextClick(nullptr); }},
};

// Creates a control owned by the frame, names it, parents it to the frame and places it.
template <class T>
T* Make(vcl::TFrame* frame, const char* name, int l, int t, int w, int h) {
  T* c = vcl::New<T>(frame);
  c->SetName(name);
  c->SetParent(frame);
  c->SetBounds(l, t, w, h);
  return c;
}

// A transparent 250 × 16 label whose UTF-8 caption is converted to a wide string.
vcl::TTntLabel* Title(vcl::TFrame* frame, const char* name, int l, int t, const char* caption) {
  auto* label = Make<vcl::TTntLabel>(frame, name, l, t, 250, 16);
  label->SetTransparent(true);
  label->SetCaption(vcl::Utf8ToWide(caption));
  return label;
}

}  // namespace

TFrame1::TFrame1(vcl::TComponent* AOwner) : vcl::TFrame(AOwner) {
  SetUpPageFrame(this, "Frame1");
  // Without the data module the radios and boxes get no images, and the layout stays the same.
  vcl::TImageList* radioImages = DataModuleZORV ? DataModuleZORV->ImageListRadio : nullptr;
  vcl::TImageList* checkImages = DataModuleZORV ? DataModuleZORV->ImageListCheck : nullptr;

  // The modes, top to bottom in their groups; a thin line between two groups.
  TntLabelModes = Title(this, "TntLabelModes", 16, 4, "Tanulási forma");
  // The radios in display order; groupEnd puts a separator line after that radio.
  const struct {
    TZORVColorRadio* TFrame1::*member;
    const char* name;
    const char* caption;
    bool groupEnd;
  } radios[] = {
      {&TFrame1::ZORVColorRadio0, "ZORVColorRadio0", "Leckék szavainak áttekintése", false},
      {&TFrame1::ZORVColorRadio10, "ZORVColorRadio10", "Leckék szavainak kiejtés gyakorlása", true},
      {&TFrame1::ZORVColorRadio1, "ZORVColorRadio1", "Szótanulás", false},
      {&TFrame1::ZORVColorRadio2, "ZORVColorRadio2", "Szótanulás (egyszerűsített)", false},
      {&TFrame1::ZORVColorRadio9, "ZORVColorRadio9", "Szótanulás (kártyázás)", true},
      {&TFrame1::ZORVColorRadio3, "ZORVColorRadio3", "Szóértés hallás alapján", false},
      {&TFrame1::ZORVColorRadio4DST, "ZORVColorRadio4DST", "Szóértés hallás alapján (egyszerűsített - 1)", false},
      {&TFrame1::ZORVColorRadio4SRC, "ZORVColorRadio4SRC", "Szóértés hallás alapján (egyszerűsített - 2)", true},
      {&TFrame1::ZORVColorRadio5, "ZORVColorRadio5", "Betűzés", false},
      {&TFrame1::ZORVColorRadio6, "ZORVColorRadio6", "Betűzés (egyszerűsített)", true},
      {&TFrame1::ZORVColorRadio7, "ZORVColorRadio7", "Szóértés defíníció alapján", false},
      {&TFrame1::ZORVColorRadio8, "ZORVColorRadio8", "Keresztrejtvény", false},
  };
  // Each radio takes 21 pixels and each separator 9 more. For example, ZORVColorRadio0 sits at 22
  // and ZORVColorRadio10 at 43. The first line goes at 67 and ZORVColorRadio1 at 73.
  int top = 22, separators = 0;
  for (const auto& r : radios) {
    TZORVColorRadio* radio = Make<TZORVColorRadio>(this, r.name, 16, top, 262, 21);
    radio->SetCaption(vcl::Utf8ToWide(r.caption));
    radio->SetBkgndColor(kPageFrameColor);
    if (radioImages) radio->SetImages(radioImages);
    // Stores the control in its member, which kModes and the click handlers read.
    this->*r.member = radio;
    top += 21;
    if (r.groupEnd) {
      // The four groupEnd rows give the lines ZORVPanelGroup1 to ZORVPanelGroup4, numbered top to
      // bottom.
      const std::string name = "ZORVPanelGroup" + std::to_string(++separators);
      auto* line = Make<TZORVPanel>(this, name.c_str(), 16, top + 3, 256, 2);
      line->SetBevelOuter(vcl::bvLowered);
      top += 9;
    }
  }
  // The two drills that are not built here yet stay disabled: nothing enables them.
  ZORVColorRadio9->SetEnabled(false);
  ZORVColorRadio8->SetEnabled(false);

  ZORVColorRadio0->OnClick = [this](vcl::TObject* s) { ZORVColorRadio0Click(s); };
  // Pronunciation shares the review mode's handler, so it also clears and disables the options.
  ZORVColorRadio10->OnClick = [this](vcl::TObject* s) { ZORVColorRadio0Click(s); };
  ZORVColorRadio1->OnClick = [this](vcl::TObject* s) { ZORVColorRadio1Click(s); };
  ZORVColorRadio2->OnClick = [this](vcl::TObject* s) { ZORVColorRadio2Click(s); };
  ZORVColorRadio3->OnClick = [this](vcl::TObject* s) { ZORVColorRadio3Click(s); };
  ZORVColorRadio4DST->OnClick = [this](vcl::TObject* s) { ZORVColorRadio4DSTClick(s); };
  ZORVColorRadio4SRC->OnClick = [this](vcl::TObject* s) { ZORVColorRadio4SRCClick(s); };
  ZORVColorRadio5->OnClick = [this](vcl::TObject* s) { ZORVColorRadio5Click(s); };
  ZORVColorRadio6->OnClick = [this](vcl::TObject* s) { ZORVColorRadio6Click(s); };
  ZORVColorRadio7->OnClick = [this](vcl::TObject* s) { ZORVColorRadio7Click(s); };
  ZORVColorRadio8->OnClick = [this](vcl::TObject* s) { ZORVColorRadio8Click(s); };
  ZORVColorRadio9->OnClick = [this](vcl::TObject* s) { ZORVColorRadio9Click(s); };

  // The lessons: tick, name, hidden id.
  TntLabelLessons = Title(this, "TntLabelLessons", 284, 4, "Leckék");
  // 332 wide to match the column widths; the height holds kVisibleRows rows.
  ZORVGrid1 = Make<TZORVGrid>(this, "ZORVGrid1", 284, 22, 332, kVisibleRows * kRowHeight + 1);
  ZORVGrid1->SetColCount(3);
  ZORVGrid1->SetFixedCols(0);
  ZORVGrid1->SetFixedRows(0);
  // One row until lessongrid::Fill sets the real count in Init.
  ZORVGrid1->SetRowCount(1);
  ZORVGrid1->SetDefaultRowHeight(kRowHeight);
  ZORVGrid1->SetOptions(vcl::TGridOptions{vcl::goRowSelect});
  ZORVGrid1->SetCheckable(true);
  if (checkImages) ZORVGrid1->SetCheckImages(checkImages);
  // The id column is set to zero width but is still read by lessongrid::LessonId.
  for (int c = 0; c < 3; ++c) ZORVGrid1->SetColWidths(c, kColWidths[c]);
  ZORVGrid1->OnKeyPress = [this](vcl::TObject* s, char16_t& k) { ZORVGrid1KeyPress(s, k); };
  ZORVGrid1->OnMouseDown = [this](vcl::TObject* s, vcl::TMouseButton b, vcl::TShiftState sh, int x, int y) {
    ZORVGrid1MouseDown(s, b, sh, x, y);
  };
  ZORVGrid1->OnClick = [this](vcl::TObject* s) { ZORVGrid1Click(s); };
  TntScrollBar = Make<vcl::TTntScrollBar>(this, "TntScrollBar", 616, 22, 17, kVisibleRows * kRowHeight + 1);
  TntScrollBar->SetKind(vcl::sbVertical);  // the kind swaps width and height
  TntScrollBar->SetBounds(616, 22, 17, kVisibleRows * kRowHeight + 1);
  // Init sets the same parameters and large change again, since Fill may have changed them.
  TntScrollBar->SetParams(1, 1, 1);
  TntScrollBar->SetLargeChange(10);
  TntScrollBar->SetTabStop(false);
  TntScrollBar->OnChange = [this](vcl::TObject* s) { TntScrollBarChange(s); };
  // Lies over the grid's area; Init shows it only when the store lists no lessons.
  TntMemoGridMsg = Make<vcl::TTntMemo>(this, "TntMemoGridMsg", 284, 90, 349, 60);
  TntMemoGridMsg->SetAlignment(vcl::taCenter);
  TntMemoGridMsg->SetReadOnly(true);
  TntMemoGridMsg->SetVisible(false);
  for (const char* line : {"Jelenleg nincsenek tanulásra kijelölhető leckéi. A Leckék ",
                           "menüben összeállíthatja saját leckéit vagy átveheti a ",
                           "mások által már kiszótárazott könyvek leckéit."})
    TntMemoGridMsg->Lines()->Add(vcl::Utf8ToWide(line));

  TntLabelSettings = Title(this, "TntLabelSettings", 284, 254, "Beállítások");
  const struct {
    TZORVColorCheck* TFrame1::*member;
    const char* name;
    const char* caption;
  } checks[] = {
      {&TFrame1::CheckBoxOnlyError, "CheckBoxOnlyError", "Kizárólag a korábbi hibák kérdezése"},
      {&TFrame1::CheckBoxOnlySelLesson, "CheckBoxOnlySelLesson", "Kizárólag a kiválasztott lecke szavainak kérdezése"},
      {&TFrame1::CheckBoxShowFirstChar, "CheckBoxShowFirstChar", "Szavak első betűjének megjelenítése"},
  };
  // The three boxes land at 272, 293 and 314, above the bottom line at 336.
  top = 272;
  for (const auto& c : checks) {
    TZORVColorCheck* box = Make<TZORVColorCheck>(this, c.name, 292, top, 340, 21);
    box->SetCaption(vcl::Utf8ToWide(c.caption));
    box->SetBkgndColor(kPageFrameColor);
    if (checkImages) box->SetImages(checkImages);
    this->*c.member = box;
    top += 21;
  }
  // The default when no training INI path is available; Init reads the saved value otherwise.
  CheckBoxShowFirstChar->SetChecked(true);
  CheckBoxOnlyError->OnClick = [this](vcl::TObject* s) { CheckBoxOnlyErrorClick(s); };
  CheckBoxOnlySelLesson->OnClick = [this](vcl::TObject* s) { CheckBoxOnlySelLessonClick(s); };
  CheckBoxShowFirstChar->OnClick = [this](vcl::TObject* s) { CheckBoxShowFirstCharClick(s); };

  auto* line = Make<TZORVPanel>(this, "ZORVPanelBottom", 8, 336, 624, 3);
  line->SetBevelOuter(vcl::bvLowered);
  ZORVColorButton1 = Make<TZORVColorButton>(this, "ZORVColorButton1", 8, 350, 25, 21);
  ZORVColorButton1->SetHint(vcl::Utf8ToWide("Korábbi hibák törlése"));
  ZORVColorButton1->SetShowHint(true);
  ZORVColorButton1->OnClick = [this](vcl::TObject* s) { ZORVColorButton1Click(s); };
  ZORVColorButtonNext = Make<TZORVColorButton>(this, "ZORVColorButtonNext", 512, 348, 115, 25);
  ZORVColorButtonNext->SetCaption(vcl::Utf8ToWide("Következő >"));
  ZORVColorButtonNext->OnClick = [this](vcl::TObject* s) { ZORVColorButtonNextClick(s); };
  for (TZORVColorButton* b : {ZORVColorButton1, ZORVColorButtonNext}) b->SetBkgndColor(kPageFrameColor);
  if (DataModuleZORV) {
    ZORVColorButton1->SetImages(DataModuleZORV->ImageListDeleteWordButton);
    ZORVColorButtonNext->SetImages(DataModuleZORV->ImageListButton);
  }

  // Runs last, so it sees every caption and hint set above.
  if (Translator) Translator->TranslateFrame(this);
}

bool TFrame1::Init() {
  // Resets the bar before the lessons are refilled.
  TntScrollBar->SetParams(1, 1, 1);
  TntScrollBar->SetLargeChange(10);

  const WideString iniPath = Context.TrainingIniPath ? Context.TrainingIniPath() : WideString();
  if (!iniPath.empty()) {
    TIniFileZORV ini(iniPath);
    // A missing key reads as 1, so the box stays checked.
    CheckBoxShowFirstChar->SetChecked(ini.ReadInteger("questioning", "firstchar", 1) != 0);
  }

  // Spelling and definitions exist for English only.
  const bool english = Context.LearnedLangCode && Context.LearnedLangCode() == "ENG";
  for (TZORVColorRadio* r : {ZORVColorRadio5, ZORVColorRadio6, ZORVColorRadio7}) r->SetEnabled(english);

  TLessonTools* store = Context.LessonTools ? Context.LessonTools() : nullptr;
  std::vector<TLesson> lessons;
  // If the store is missing or listing fails, the grid, the message and lessonCount_ keep their
  // earlier state and the call still reports true.
  if (!store || !store->ListLessons(lessons, TLessonTools::kMaxLessons)) return true;
  const int count = static_cast<int>(lessons.size());
  lessonCount_ = count;
  // With no lessons the grid and bar hide and the explanatory memo shows in their place.
  ZORVGrid1->SetVisible(count > 0);
  TntScrollBar->SetVisible(count > 0);
  TntMemoGridMsg->SetVisible(count == 0);
  std::vector<lessongrid::TRow> rows;
  // Any non-zero Selected value shows as a tick.
  for (const TLesson& lesson : lessons) rows.push_back({lesson.Name, lesson.Id, lesson.Selected != 0});
  lessongrid::Fill(ZORVGrid1, TntScrollBar, rows, kVisibleRows, kColWidths);
  return true;
}

// Carries only the two only-options; the first-character option is kept in the training INI
// instead.
TQuestionOptions TFrame1::QuestionOptions() const {
  TQuestionOptions o;
  o.OnlyErrors = CheckBoxOnlyError->Checked();
  o.OnlySelectedLessons = CheckBoxOnlySelLesson->Checked();
  return o;
}

void TFrame1::ZORVColorButtonNextClick(vcl::TObject*) {
  // The checks apply only when no lesson is ticked and the drill is not limited to earlier errors.
  if (ZORVGrid1->CountChecked() == 0 && !CheckBoxOnlyError->Checked()) {
    const bool hasLessons = lessonCount_ > 0;
    // A missing level callback counts as level 0, which only shows a message and stops.
    const int32_t level = Context.TrainingLevel ? Context.TrainingLevel() : 0;
    if (level == 0) {
      // The message tells the learner either to tick a lesson or that there are no lessons at all.
      if (Context.Message) Context.Message(hasLessons ? "MSG#QUESTIONING_NOSELLESSON" : "MSG#QUESTIONING_LEVEL0_NOLESSON");
      return;
    }
    // Without lessons the session learns the words of the learner's level.
    const AnsiString key = hasLessons ? "QST#QUESTIONING_LEVEL" : "QST#QUESTIONING_LEVEL_NOLESSON";
    // The default button is 2 (No), and only the answer 1 (Yes) goes on. A missing Question
    // callback stops here.
    if (!Context.Question || Context.Question(key, 2) != 1) return;
    // The question's loop may have left the page: no session starts behind another page.
    if (!Visible()) return;
  }

  // If no radio in the table is checked, the loop ends and nothing opens.
  for (const TModeRow& mode : kModes) {
    if (!(this->*mode.radio)->Checked()) continue;
    vcl::TFrame* page = mode.page();
    // A null page or a failed start keeps the launcher visible.
    if (!page || !mode.start()) return;
    // Hidden before the target is shown, so the page panel never shows both.
    SetVisible(false);
    // Without the main window service the page is only made visible, with no header or action
    // code.
    if (TMainWindowServices* window = MainWindowServices()) window->ShowPage(page, mode.header, mode.action);
    else page->SetVisible(true);
    // Runs the target page's own next step after it is shown, which asks the first question.
    if (mode.firstQuestion) mode.firstQuestion();
    return;
  }
}

// ---- The lesson grid ----

void TFrame1::ToggleLesson(int row) {
  int64_t id = 0;
  // Stops when the row yields no lesson id within lessonCount_ lessons.
  if (!lessongrid::LessonId(ZORVGrid1, row, lessonCount_, id)) return;
  // The new state is the inverse of the tick the grid shows now.
  const bool selected = !ZORVGrid1->TestChecked(row);
  TLessonTools* store = Context.LessonTools ? Context.LessonTools() : nullptr;
  // The store is written first; if that fails, the grid keeps its old tick and nothing is sent.
  if (!store || !store->SetSelected(selected ? 1 : 0, id)) return;
  ZORVGrid1->SetCheckedRow(row, selected);
  // The next drill builds its pools from the new selection.
  if (TFormZORVDrills* drills = Context.Drills ? Context.Drills() : nullptr) drills->SaveAndFreeTray(true);
  // The server gets the same change without waiting, after the local store and the grid agree.
  if (Context.ExecSQLAsync) Context.ExecSQLAsync(TLessonTools::SelectedStatement(selected, id));
}

void TFrame1::ZORVGrid1KeyPress(vcl::TObject*, char16_t& Key) {
  // Keyboard toggles reach ToggleLesson, like mouse toggles, so both follow one update order.
  lessongrid::KeyPress(ZORVGrid1, Key, [this](int row) { ToggleLesson(row); });
}

void TFrame1::ZORVGrid1MouseDown(vcl::TObject*, vcl::TMouseButton, vcl::TShiftState, int X, int Y) {
  lessongrid::MouseDown(ZORVGrid1, X, Y, [this](int row) { ToggleLesson(row); });
}

// The bar follows the grid's row here, and RowFollowsBar below does the reverse, keeping the two
// in step.
void TFrame1::ZORVGrid1Click(vcl::TObject*) { lessongrid::BarFollowsRow(ZORVGrid1, TntScrollBar); }

void TFrame1::TntScrollBarChange(vcl::TObject*) { lessongrid::RowFollowsBar(ZORVGrid1, TntScrollBar); }

// ---- The modes and the options ----

void TFrame1::UseOptions(TOptionUse use) {
  // Only None clears the two only-options. The first-character box keeps its saved value even
  // while disabled.
  if (use == TOptionUse::None) {
    CheckBoxOnlyError->SetChecked(false);
    CheckBoxOnlySelLesson->SetChecked(false);
  }
  // OnlyOptions enables the two only-options and disables the first-character box; All enables all
  // three.
  CheckBoxOnlyError->SetEnabled(use != TOptionUse::None);
  CheckBoxOnlySelLesson->SetEnabled(use != TOptionUse::None);
  CheckBoxShowFirstChar->SetEnabled(use == TOptionUse::All);
}

// Each radio's handler only sets the options that its mode uses.
void TFrame1::ZORVColorRadio0Click(vcl::TObject*) { UseOptions(TOptionUse::None); }
void TFrame1::ZORVColorRadio1Click(vcl::TObject*) { UseOptions(TOptionUse::All); }
void TFrame1::ZORVColorRadio2Click(vcl::TObject*) { UseOptions(TOptionUse::OnlyOptions); }
void TFrame1::ZORVColorRadio3Click(vcl::TObject*) { UseOptions(TOptionUse::All); }
void TFrame1::ZORVColorRadio4DSTClick(vcl::TObject*) { UseOptions(TOptionUse::OnlyOptions); }
void TFrame1::ZORVColorRadio4SRCClick(vcl::TObject*) { UseOptions(TOptionUse::OnlyOptions); }
void TFrame1::ZORVColorRadio5Click(vcl::TObject*) { UseOptions(TOptionUse::All); }
void TFrame1::ZORVColorRadio6Click(vcl::TObject*) { UseOptions(TOptionUse::OnlyOptions); }
void TFrame1::ZORVColorRadio7Click(vcl::TObject*) { UseOptions(TOptionUse::All); }
void TFrame1::ZORVColorRadio8Click(vcl::TObject*) { UseOptions(TOptionUse::OnlyOptions); }
void TFrame1::ZORVColorRadio9Click(vcl::TObject*) { UseOptions(TOptionUse::OnlyOptions); }

void TFrame1::CheckBoxOnlyErrorClick(vcl::TObject*) {
  // "Only earlier errors" makes the lesson ticks irrelevant, so the grid is disabled and drawn
  // with the disabled check images.
  const bool gridUsed = !CheckBoxOnlyError->Checked();
  ZORVGrid1->SetEnabled(gridUsed);
  if (DataModuleZORV)
    ZORVGrid1->SetCheckImages(gridUsed ? DataModuleZORV->ImageListCheck : DataModuleZORV->ImageListCheckDisabled);
  // The two only-options exclude each other; see also the handler below.
  if (!gridUsed) CheckBoxOnlySelLesson->SetChecked(false);
}

void TFrame1::CheckBoxOnlySelLessonClick(vcl::TObject*) {
  // Checking this box unchecks "Kizárólag a korábbi hibák kérdezése".
  if (CheckBoxOnlySelLesson->Checked()) CheckBoxOnlyError->SetChecked(false);
}

void TFrame1::CheckBoxShowFirstCharClick(vcl::TObject*) {
  // Each click saves the option at once; with no INI path the change lasts only until Init reads
  // the file again.
  const WideString iniPath = Context.TrainingIniPath ? Context.TrainingIniPath() : WideString();
  if (iniPath.empty()) return;
  TIniFileZORV ini(iniPath);
  ini.WriteInteger("questioning", "firstchar", CheckBoxShowFirstChar->Checked() ? 1 : 0);
}

void TFrame1::ZORVColorButton1Click(vcl::TObject*) {
  // Asks first with No as the default; anything but Yes, or a missing callback, leaves the tray
  // untouched.
  if (!Context.Question || Context.Question("QST#CLEARERRORFROMTALCA", 2) != 1) return;
  TFormZORVDrills* drills = Context.Drills ? Context.Drills() : nullptr;
  // A missing drills form is reported like a failed clear, through the error key.
  if (drills && drills->ClearTrayErrors()) {
    if (Context.Message) Context.Message("MSG#CLEARERRORFROMTALCA");
  } else if (Context.Error) {
    Context.Error("ERR#CLEARERRORFROMTALCA");
  }
}
