/*
 * Builds and drives the export menu, which offers a choice between MP3 export and handheld export,
 * a checkable lesson grid with its own scroll bar, and a switch that limits export to errors.
 * LoadLessons fills the grid from the lesson store. A click, key press or mouse press on a row
 * flips that lesson's selection in the store, in the grid and on the server, then marks the
 * drills' question pools as not ready. The Next button rebuilds those pools before handing over to
 * the page that the checked option names. The grid and the bar keep each other in step through the
 * lessongrid helpers.
 */
#include "client/export/pages/Frame6.h"
#include "client/export/pages/Frame6_2.h"

#include <algorithm>
#include <string>
#include <vector>

#include "client/controls/DataModuleZORV.h"
#include "client/controls/LessonGrid.h"
#include "client/controls/PageFrame.h"
#include "client/controls/PageLayout.h"
#include "client/foundation/Translate.h"
#include "client/lessons/store/LessonTools.h"

TFrame6* Frame6 = nullptr;

namespace {

using pagelayout::Make;
using pagelayout::Title;

// Column widths: the check column, then the name column, then a third column of width 0 that holds
// a value without taking any room on screen.
constexpr int kColWidths[3] = {24, 308, 0};

}  // namespace

TFrame6::TFrame6(vcl::TComponent* AOwner) : vcl::TFrame(AOwner) {
  SetUpPageFrame(this, "Frame6");
  vcl::TImageList* radioImages = DataModuleZORV ? DataModuleZORV->ImageListRadio : nullptr;
  vcl::TImageList* checkImages = DataModuleZORV ? DataModuleZORV->ImageListCheck : nullptr;

  Title(this, this, "TntLabelFunction", 16, 4, 300, vcl::Utf8ToWide("Funkció kiválasztása"));
  ZORVColorRadio1 = Make<TZORVColorRadio>(this, this, "ZORVColorRadio1", 24, 20, 300, 21);
  ZORVColorRadio1->SetCaption(vcl::Utf8ToWide("Hangok exportálása mp3 fileba"));
  ZORVColorRadio2 = Make<TZORVColorRadio>(this, this, "ZORVColorRadio2", 24, 42, 300, 21);
  ZORVColorRadio2->SetCaption(vcl::Utf8ToWide("Szavak exportálása PDA-n való tanuláshoz"));
  for (TZORVColorRadio* r : {ZORVColorRadio1, ZORVColorRadio2}) {
    r->SetBkgndColor(kPageFrameColor);
    if (radioImages) r->SetImages(radioImages);
  }

  Title(this, this, "TntLabelLessons", 16, 70, 300, vcl::Utf8ToWide("Leckék"));
  // The height is kVisibleRows rows of 20 pixels plus one pixel, and the scroll bar beside it uses
  // the same height.
  ZORVGrid1 = Make<TZORVGrid>(this, this, "ZORVGrid1", 24, 88, 336, kVisibleRows * 20 + 1);
  ZORVGrid1->SetColCount(3);
  ZORVGrid1->SetFixedCols(0);
  ZORVGrid1->SetFixedRows(0);
  ZORVGrid1->SetRowCount(1);
  ZORVGrid1->SetDefaultRowHeight(20);
  ZORVGrid1->SetOptions(vcl::TGridOptions{vcl::goRowSelect});
  ZORVGrid1->SetCheckable(true);
  if (checkImages) ZORVGrid1->SetCheckImages(checkImages);
  for (int c = 0; c < 3; ++c) ZORVGrid1->SetColWidths(c, kColWidths[c]);
  ZORVGrid1->OnKeyPress = [this](vcl::TObject* s, char16_t& k) { ZORVGrid1KeyPress(s, k); };
  ZORVGrid1->OnMouseDown = [this](vcl::TObject* s, vcl::TMouseButton b, vcl::TShiftState sh, int x, int y) {
    ZORVGrid1MouseDown(s, b, sh, x, y);
  };
  ZORVGrid1->OnClick = [this](vcl::TObject* s) { ZORVGrid1Click(s); };
  TntScrollBar = Make<vcl::TTntScrollBar>(this, this, "TntScrollBar", 360, 88, 17, kVisibleRows * 20 + 1);
  TntScrollBar->SetKind(vcl::sbVertical);  // the kind swaps width and height
  // The bounds are set again after SetKind so that the bar keeps the grid's height and position.
  TntScrollBar->SetBounds(360, 88, 17, kVisibleRows * 20 + 1);
  TntScrollBar->SetParams(1, 1, 1);
  TntScrollBar->SetTabStop(false);
  TntScrollBar->OnChange = [this](vcl::TObject* s) { TntScrollBarChange(s); };
  // This memo is shown in place of the grid when the store lists no lessons; LoadLessons switches
  // between the two.
  TntMemoGridMsg = Make<vcl::TTntMemo>(this, this, "TntMemoGridMsg", 24, 160, 353, 60);
  TntMemoGridMsg->SetAlignment(vcl::taCenter);
  TntMemoGridMsg->SetReadOnly(true);
  TntMemoGridMsg->SetVisible(false);
  for (const char* line : {"Jelenleg nincsenek kijelölhető leckéi. A Leckék menüben",
                           "összeállíthatja saját leckéit vagy átveheti a mások által",
                           "már kiszótárazott könyvek leckéit."})
    TntMemoGridMsg->Lines()->Add(vcl::Utf8ToWide(line));

  Title(this, this, "TntLabelSettings", 400, 70, 300, vcl::Utf8ToWide("Beállítások"));
  CheckBoxOnlyError = Make<TZORVColorCheck>(this, this, "CheckBoxOnlyError", 408, 88, 220, 21);
  CheckBoxOnlyError->SetCaption(vcl::Utf8ToWide("Kizárólag a hibák exportálása"));
  CheckBoxOnlyError->SetBkgndColor(kPageFrameColor);
  if (checkImages) CheckBoxOnlyError->SetImages(checkImages);
  CheckBoxOnlyError->OnClick = [this](vcl::TObject* s) { CheckBoxOnlyErrorClick(s); };

  ZORVColorButtonNext = Make<TZORVColorButton>(this, this, "ZORVColorButtonNext", 500, 350, 120, 28);
  ZORVColorButtonNext->SetCaption(vcl::Utf8ToWide("Következő >"));
  if (DataModuleZORV) ZORVColorButtonNext->SetImages(DataModuleZORV->ImageListButton);
  ZORVColorButtonNext->OnClick = [this](vcl::TObject* s) { ZORVColorButtonNextClick(s); };

  // Translation runs last so that it reaches every control made above.
  if (Translator) Translator->TranslateFrame(this);
}

// Always answers true. When there is no store, or ListLessons fails, only the scroll bar is reset
// and the grid keeps its old rows. With zero lessons the grid is hidden and the memo is shown.
bool TFrame6::LoadLessons() {
  TntScrollBar->SetParams(1, 1, 1);
  TntScrollBar->SetLargeChange(14);
  TLessonTools* store = Context.LessonTools ? Context.LessonTools() : nullptr;
  if (!store) return true;
  std::vector<TLesson> lessons;
  if (!store->ListLessons(lessons, TLessonTools::kMaxLessons)) return true;
  const int count = static_cast<int>(lessons.size());

  ZORVGrid1->SetVisible(count > 0);
  TntMemoGridMsg->SetVisible(count == 0);
  // rowCount_ bounds the rows that ToggleLesson may read a lesson id from, so rows left over from
  // an earlier fill are not used.
  rowCount_ = count;
  std::vector<lessongrid::TRow> rows;
  // Only a Selected value of exactly 1 shows as checked; any other value shows unchecked.
  for (const TLesson& lesson : lessons) rows.push_back({lesson.Name, lesson.Id, lesson.Selected == 1});
  lessongrid::Fill(ZORVGrid1, TntScrollBar, rows, kVisibleRows, kColWidths);
  return true;
}

// The store is changed first. If there is no store or SetSelected fails, the grid, the server and
// the pools are left untouched, so the page never shows a state the store lacks.
void TFrame6::ToggleLesson(int row) {
  int64_t id = 0;
  if (!lessongrid::LessonId(ZORVGrid1, row, rowCount_, id)) return;
  const bool mark = !ZORVGrid1->TestChecked(row);
  TLessonTools* store = Context.LessonTools ? Context.LessonTools() : nullptr;
  if (!store || !store->SetSelected(mark ? 1 : 0, id)) return;
  ZORVGrid1->SetCheckedRow(row, mark);
  // The server copy is updated without waiting. The local store and the grid have already changed
  // by this point.
  if (Context.ExecSQLAsync) Context.ExecSQLAsync(TLessonTools::SelectedStatement(mark, id));
  // The pools were built from the old lesson selection, so they are marked as not ready.
  if (TFormZORVDrills* drills = Context.Drills ? Context.Drills() : nullptr) drills->PoolsReady = false;
}

void TFrame6::ZORVGrid1KeyPress(vcl::TObject*, char16_t& Key) {
  lessongrid::KeyPress(ZORVGrid1, Key, [this](int row) { ToggleLesson(row); });
}

void TFrame6::ZORVGrid1MouseDown(vcl::TObject*, vcl::TMouseButton, vcl::TShiftState, int X, int Y) {
  lessongrid::MouseDown(ZORVGrid1, X, Y, [this](int row) { ToggleLesson(row); });
}

// A click moves the bar to the grid's row; TntScrollBarChange does the reverse. Together they keep
// the two in step.
void TFrame6::ZORVGrid1Click(vcl::TObject*) { lessongrid::BarFollowsRow(ZORVGrid1, TntScrollBar); }

void TFrame6::TntScrollBarChange(vcl::TObject*) { lessongrid::RowFollowsBar(ZORVGrid1, TntScrollBar); }

// When only errors are exported, the lesson selection does not apply: the grid is disabled and
// shows the disabled check pictures.
void TFrame6::CheckBoxOnlyErrorClick(vcl::TObject*) {
  const bool all = !CheckBoxOnlyError->Checked();
  ZORVGrid1->SetEnabled(all);
  if (DataModuleZORV)
    ZORVGrid1->SetCheckImages(all ? DataModuleZORV->ImageListCheck : DataModuleZORV->ImageListCheckDisabled);
}

// The pools are prepared before either option is acted on. With neither option checked, nothing
// else happens.
void TFrame6::ZORVColorButtonNextClick(vcl::TObject*) {
  if (TFormZORVDrills* drills = Context.Drills ? Context.Drills() : nullptr) drills->PrepareQuestionPools();
  if (ZORVColorRadio2->Checked()) {
    if (Frame6_2) Frame6_2->OpenFromMenu();
    return;
  }
  if (!ZORVColorRadio1->Checked()) return;
  if (Context.ShowMp3Page) Context.ShowMp3Page();
  const int32_t state = Context.VoiceState ? Context.VoiceState() : 0;
  // In the voice state, -1 means never recorded and 2 means still loading. In either case a timed
  // message is shown for 15000 ms.
  if ((state == -1 || state == 2) && Context.TimedMessage) Context.TimedMessage("MSG#STATEMP3", 15000);
  if (Context.LogAction) Context.LogAction(10061);
}
