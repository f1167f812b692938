/*
 * Builds the page where the learner picks one stored lesson to change, then opens either the
 * composer or the properties page for it. The grid and its scroll bar come from a shared lesson
 * list helper. The grid handlers keep at most one row ticked and enable the forward button only
 * while a tick exists. The forward handler takes the ticked row's id, loads that lesson from the
 * lesson store, and passes it to the page the chosen radio names. Init must run before each
 * showing so that the list is refilled.
 */
#include "client/lessons/pages/Frame4_4.h"

#include "client/controls/DataModuleZORV.h"
#include "client/controls/MainWindowServices.h"
#include "client/controls/PageFrame.h"
#include "client/controls/PageLayout.h"
#include "client/foundation/Translate.h"
#include "client/lessons/pages/Frame4_2.h"
#include "client/lessons/pages/Frame4_2_1.h"
#include "client/lessons/store/LessonTools.h"
#include "client/lessons/pages/LessonPagesContext.h"

TFrame4_4* Frame4_4 = nullptr;

using pagelayout::Make;

TFrame4_4::TFrame4_4(vcl::TComponent* AOwner) : vcl::TFrame(AOwner) {
  SetUpPageFrame(this, "Frame4_4");
  list_ = std::make_unique<TLessonListGrid>(this, 16, 16, 11, std::initializer_list<int>{24, 327, 0},
                                            DataModuleZORV ? DataModuleZORV->ImageListRadio : nullptr);
  // The helper owns the grid and scroll bar; these pointers only let the handlers reach them.
  ZORVGrid1 = list_->Grid;
  TntScrollBar = list_->ScrollBar;
  // Each entry makes a radio at left 16, width 360 and height 21; the tops 272 and 298 stack them
  // 26 pixels apart.
  const struct {
    const char* name;
    int top;
    const char* caption;
    TZORVColorRadio** radio;
  } options[] = {
      {"ZORVColorRadio2", 272, "Lecke tartalmának módosítása", &ZORVColorRadio2},
      {"ZORVColorRadio1", 298, "Lecke adatainak módosítása", &ZORVColorRadio1},
  };
  for (const auto& o : options) {
    *o.radio = Make<TZORVColorRadio>(this, this, o.name, 16, o.top, 360, 21);
    (*o.radio)->SetCaption(vcl::Utf8ToWide(o.caption));
    (*o.radio)->SetBkgndColor(kPageFrameColor);
    if (DataModuleZORV) (*o.radio)->SetImages(DataModuleZORV->ImageListRadio);
  }
  TLessonListGrid::MakeFooterButtons(this, "ZORVColorButton2", ZORVColorButton2, "ZORVColorButtonNext", "Következő >", ZORVColorButtonNext);

  TLessonListGrid::WireTickPage(this, ZORVColorButtonNext, &TFrame4_4::ZORVColorButtonNextClick);

  if (Translator) Translator->TranslateFrame(this);
}

TFrame4_4::~TFrame4_4() = default;

// If filling the list fails, this returns false before the radios are reset, so they keep their
// last state. The forward button stays disabled until a tick appears.
bool TFrame4_4::Init() {
  ZORVColorButtonNext->SetEnabled(false);
  int32_t count = 0;
  if (!list_->Fill(count)) return false;
  ZORVColorRadio1->SetChecked(false);
  ZORVColorRadio2->SetChecked(true);
  return true;
}

// Clearing all ticks first keeps at most one row ticked.
void TFrame4_4::TickCurrentRow() {
  ZORVGrid1->ClearChecked();
  ZORVGrid1->SetCheckedRow(ZORVGrid1->Row(), true);
}

void TFrame4_4::ZORVGrid1KeyPress(vcl::TObject*, char16_t& Key) {
  // Row 0 is the header. Any key refreshes the button, but only space changes the tick.
  if (ZORVGrid1->Row() < 1) return;
  if (Key == u' ') TickCurrentRow();
  ZORVColorButtonNext->SetEnabled(list_->AnyTicked());
}

void TFrame4_4::ZORVGrid1MouseDown(vcl::TObject*, vcl::TMouseButton, vcl::TShiftState, int X, int Y) {
  int col = -1, row = -1;
  ZORVGrid1->MouseToCell(X, Y, col, row);
  // Row stays -1 when the point is outside every cell, so both that case and the header are
  // ignored.
  if (row < 1) return;
  TickCurrentRow();
  ZORVColorButtonNext->SetEnabled(list_->AnyTicked());
}

void TFrame4_4::ZORVGrid1Click(vcl::TObject*) { list_->GridClick(); }
void TFrame4_4::TntScrollBarChange(vcl::TObject*) { list_->ScrollBarChange(); }

void TFrame4_4::ZORVColorButtonNextClick(vcl::TObject*) {
  int chosen = 0;
  // If several rows were ticked, the last one wins; 0 means no row is ticked.
  for (int r = 1; r < ZORVGrid1->RowCount(); ++r)
    if (ZORVGrid1->TestChecked(r)) chosen = r;
  if (chosen == 0) return;
  const int64_t id = list_->IdOfRow(chosen);
  const TLessonPagesContext& c = LessonPagesContext();
  TLessonTools* store = c.LessonTools ? c.LessonTools() : nullptr;
  TLesson lesson;
  // A lesson the store cannot find leaves the page as it is; the store said why.
  if (!store || !store->FindLesson(lesson, id)) return;
  TMainWindowServices* w = MainWindowServices();
  if (ZORVColorRadio1->Checked()) {
    Frame4_2_1->Init(2, lesson.SortNumber, lesson.Id, lesson.Name, lesson.Sharing != 0, lesson.Password,
                     lesson.TrainingBook, lesson.TrainingSchool, lesson.TrainingCourse, lesson.TrainingTeacher);
    // This page is hidden before the target shows. Without the main window services, the target is
    // only made visible, with no header or page number.
    SetVisible(false);
    if (w)
      w->ShowPage(Frame4_2_1, "FRAME421#HEADER_MODIFY", 10421);
    else
      Frame4_2_1->SetVisible(true);
  } else if (ZORVColorRadio2->Checked()) {
    // A lesson whose items cannot be read is not opened.
    if (!Frame4_2->Init(2, lesson.Name, lesson.Id)) return;
    SetVisible(false);
    if (w)
      w->ShowPage(Frame4_2, "FRAME42#HEADER_MODIFY", 10042);
    else
      Frame4_2->SetVisible(true);
  }
}

void TFrame4_4::ZORVColorButton2Click(vcl::TObject*) { TLessonListGrid::BackToMenu(this, 20044); }
