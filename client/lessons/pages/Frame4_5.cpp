/*
 * A page for deleting lessons. It builds a lesson grid through TLessonListGrid with a tick column,
 * a name column and a hidden id column. The learner ticks rows with the space key or with a click
 * in the tick column, and the delete button is enabled only while some row is ticked. The delete
 * click reads the ticked ids first and then asks for confirmation. It backs up the store, deletes
 * each lesson locally while building one SQL batch, and sends the batch only after every local
 * deletion succeeded. Any failure restores the backup. Init must run before the page is shown so
 * the grid holds lessons.
 */
#include "client/lessons/pages/Frame4_5.h"

#include <cstdint>
#include <vector>

#include "client/controls/DataModuleZORV.h"
#include "client/controls/MainWindowServices.h"
#include "client/controls/PageFrame.h"
#include "client/controls/PageLayout.h"
#include "client/drills/questions/FormZORVDrills.h"
#include "client/foundation/Translate.h"
#include "client/lessons/pages/LessonPagesContext.h"
#include "client/lessons/store/LessonTools.h"

TFrame4_5* Frame4_5 = nullptr;

using pagelayout::Make;

TFrame4_5::TFrame4_5(vcl::TComponent* AOwner) : vcl::TFrame(AOwner) {
  SetUpPageFrame(this, "Frame4_5");
  // Widths {24, 327, 0} with tick images make column 0 the tick column, column 1 the name
  // (NameColumn 1) and column 2 the zero-width id column (IdColumn 2).
  list_ = std::make_unique<TLessonListGrid>(this, 16, 16, 14, std::initializer_list<int>{24, 327, 0},
                                            DataModuleZORV ? DataModuleZORV->ImageListCheck : nullptr);
  ZORVGrid1 = list_->Grid;
  TntScrollBar = list_->ScrollBar;
  TLessonListGrid::MakeFooterButtons(this, "ZORVColorButton2", ZORVColorButton2, "ZORVColorButtonDelete", "Törlés", ZORVColorButtonDelete);

  // This needs both footer buttons to exist, so it runs after MakeFooterButtons.
  TLessonListGrid::WireTickPage(this, ZORVColorButtonDelete, &TFrame4_5::ZORVColorButtonDeleteClick);

  if (Translator) Translator->TranslateFrame(this);
}

TFrame4_5::~TFrame4_5() = default;

bool TFrame4_5::Init() {
  // Fill clears every tick, so delete starts disabled; the count is not used here, only whether
  // the listing succeeded.
  ZORVColorButtonDelete->SetEnabled(false);
  int32_t count = 0;
  return list_->Fill(count);
}

void TFrame4_5::ToggleRow(int r) { ZORVGrid1->SetCheckedRow(r, !ZORVGrid1->TestChecked(r)); }

void TFrame4_5::ZORVGrid1KeyPress(vcl::TObject*, char16_t& Key) {
  // Row 0 is the header, so a key there neither toggles nor updates the button.
  if (ZORVGrid1->Row() < 1) return;
  if (Key == u' ') ToggleRow(ZORVGrid1->Row());
  ZORVColorButtonDelete->SetEnabled(list_->AnyTicked());
}

void TFrame4_5::ZORVGrid1MouseDown(vcl::TObject*, vcl::TMouseButton, vcl::TShiftState, int X, int Y) {
  int col = -1, row = -1;
  ZORVGrid1->MouseToCell(X, Y, col, row);
  // Only a press in the tick column on a body row toggles. A press on a name cell or on the header
  // leaves the ticks as they are.
  if (col != 0 || row < 1) return;
  ToggleRow(row);
  ZORVColorButtonDelete->SetEnabled(list_->AnyTicked());
}

void TFrame4_5::ZORVGrid1Click(vcl::TObject*) { list_->GridClick(); }
void TFrame4_5::TntScrollBarChange(vcl::TObject*) { list_->ScrollBarChange(); }

void TFrame4_5::ZORVColorButtonDeleteClick(vcl::TObject*) {
  if (!list_->AnyTicked()) return;
  const TLessonPagesContext& c = LessonPagesContext();
  // The lessons ticked when asked: the question's loop may rebuild the grid.
  std::vector<int64_t> chosen;
  for (int r = 1; r < ZORVGrid1->RowCount(); ++r)
    if (ZORVGrid1->TestChecked(r)) chosen.push_back(list_->IdOfRow(r));
  // Only answer 1 (Yes) goes on, and No is the default button. With no Question function the
  // deletion stops too.
  if (!c.Question || c.Question("QST#LESSONTOOLS_DELETE", 2) != 1) return;
  TLessonTools* store = c.LessonTools ? c.LessonTools() : nullptr;
  // The backup must exist before the first local deletion so that Restore can bring every file
  // back.
  if (!store || !store->Backup()) return;
  AnsiString sql;
  for (const int64_t lesson : chosen) {
    const std::string id = std::to_string(lesson);
    // All or none: a lesson that stays would leave the server and the files apart.
    if (!store->DeleteLesson(lesson)) {
      store->Restore();
      return;
    }
    // The id is a decimal integer, so it goes in unquoted; lesson 42 adds "DELETE FROM lecke WHERE
    // id=42" and "DELETE FROM lecke_forditas WHERE id_lecke=42".
    sql += "DELETE FROM lecke WHERE id=" + id + "\r\n";
    sql += "DELETE FROM lecke_forditas WHERE id_lecke=" + id + "\r\n";
  }
  // A missing ExecSQL counts as a refused batch.
  if (!c.ExecSQL || !c.ExecSQL(sql)) {
    if (c.Error) c.Error("ERR#LESSON_UPDATE");
    store->Restore();
    return;
  }
  // The backup is dropped only once the server has taken the batch.
  store->DropBackup();
  // Clearing PoolsReady makes the drills rebuild their pools without the deleted lessons.
  if (TFormZORVDrills* drills = c.Drills ? c.Drills() : nullptr) drills->PoolsReady = false;
  if (TMainWindowServices* w = MainWindowServices()) w->LeaveCurrentFrame();
  if (c.Message) c.Message("MSG#LESSONTOOLS_OKDELETE");
  if (c.ClickLessonsButton) c.ClickLessonsButton();
}

void TFrame4_5::ZORVColorButton2Click(vcl::TObject*) { TLessonListGrid::BackToMenu(this, 20045); }
