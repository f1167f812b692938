/*
 * A page for ordering the lessons. Its grid has a name column and a hidden id column, and two
 * arrow buttons on the header swap the current row with the row above or below. The swaps change
 * only the grid. "Kész" walks the rows in order and gives each lesson its row number as sort
 * number in the store, collecting one UPDATE line per lesson, then sends the batch to the server.
 * A failure on either side restores the store's backup. Init fills the grid and sets LessonCount,
 * which bounds both the moves and the save loop.
 */
#include "client/lessons/pages/Frame4_6.h"

#include "client/controls/DataModuleZORV.h"
#include "client/controls/MainWindowServices.h"
#include "client/controls/PageFrame.h"
#include "client/controls/PageLayout.h"
#include "client/drills/questions/FormZORVDrills.h"
#include "client/foundation/Tools.h"
#include "client/foundation/Translate.h"
#include "client/lessons/pages/LessonPagesContext.h"
#include "client/lessons/store/LessonTools.h"

TFrame4_6* Frame4_6 = nullptr;

using pagelayout::Make;

namespace {
// The arrow positions derive from these: 16 + 353 - 54 = 315 and 16 + 353 - 27 = 342. Each button
// is 25 wide, so both end inside the name column, which ends at 369.
constexpr int kGridLeft = 16, kGridTop = 16, kNameWidth = 353;
}

TFrame4_6::TFrame4_6(vcl::TComponent* AOwner) : vcl::TFrame(AOwner) {
  SetUpPageFrame(this, "Frame4_6");
  // Without tick images NameColumn is 0, and the zero width in {353, 0} makes IdColumn 1 a hidden
  // column.
  list_ = std::make_unique<TLessonListGrid>(this, kGridLeft, kGridTop, 14, std::initializer_list<int>{kNameWidth, 0},
                                            nullptr);
  ZORVGrid1 = list_->Grid;
  TntScrollBar = list_->ScrollBar;
  // The arrows sit on the grid's header, at its right end.
  const struct {
    const char* name;
    int left;
    vcl::TImageList* images;
    TZORVColorButton** button;
  } arrows[] = {
      {"ZORVColorButton1", kGridLeft + kNameWidth - 54, DataModuleZORV ? DataModuleZORV->ImageListUpButton : nullptr,
       &ZORVColorButton1},
      {"ZORVColorButtonCopy", kGridLeft + kNameWidth - 27,
       DataModuleZORV ? DataModuleZORV->ImageListDownButton : nullptr, &ZORVColorButtonCopy},
  };
  // Each arrow is 25 by 16 at top 18, two pixels inside the header row. The empty caption leaves
  // only the image.
  for (const auto& a : arrows) {
    *a.button = Make<TZORVColorButton>(this, this, a.name, a.left, kGridTop + 2, 25, 16);
    (*a.button)->SetCaption(WideString());
    if (a.images) (*a.button)->SetImages(a.images);
    (*a.button)->SetHint(vcl::Utf8ToWide("Lecke mozgatása"));
    (*a.button)->SetShowHint(true);
  }
  TLessonListGrid::MakeFooterButtons(this, "ZORVColorButtonBack", ZORVColorButtonBack, "ZORVColorButtonOk", "Kész", ZORVColorButtonOk);

  // This page has no key or mouse handlers, so it wires its events one by one rather than through
  // WireTickPage.
  ZORVGrid1->OnClick = [this](vcl::TObject* s) { ZORVGrid1Click(s); };
  TntScrollBar->OnChange = [this](vcl::TObject* s) { TntScrollBarChange(s); };
  ZORVColorButton1->OnClick = [this](vcl::TObject* s) { ZORVColorButton1Click(s); };
  ZORVColorButtonCopy->OnClick = [this](vcl::TObject* s) { ZORVColorButtonCopyClick(s); };
  ZORVColorButtonBack->OnClick = [this](vcl::TObject* s) { ZORVColorButtonBackClick(s); };
  ZORVColorButtonOk->OnClick = [this](vcl::TObject* s) { ZORVColorButtonOkClick(s); };

  if (Translator) Translator->TranslateFrame(this);
}

TFrame4_6::~TFrame4_6() = default;

// Fill sets LessonCount to 0 when the listing fails or is empty, which turns both arrows and the
// save loop into no-ops.
bool TFrame4_6::Init() { return list_->Fill(LessonCount); }

void TFrame4_6::Move(int r, int step) {
  const int to = r + step;
  // Both the name and the id are swapped so that the hidden id stays with its name. The save reads
  // the order back from the id cells.
  for (const int col : {list_->NameColumn, list_->IdColumn}) {
    const WideString moved = ZORVGrid1->Cells(col, r);
    ZORVGrid1->SetCells(col, r, ZORVGrid1->Cells(col, to));
    ZORVGrid1->SetCells(col, to, moved);
  }
  ZORVGrid1->SetRow(to);
  // Scrolling happens only away from the ends. With to 10 and 20 lessons the top row becomes 4, so
  // the moved row is the seventh visible one; near either end the top row is left as it is.
  if (to > 6 && to + 7 <= LessonCount) ZORVGrid1->SetTopRow(to - 6);
  // Brings the scroll bar to the new current row.
  list_->GridClick();
}

void TFrame4_6::ZORVColorButton1Click(vcl::TObject*) {
  const int r = ZORVGrid1->Row();
  // Row 1 has nothing above it, so up works from row 2 on.
  if (r >= 2 && r <= LessonCount) Move(r, -1);
}

void TFrame4_6::ZORVColorButtonCopyClick(vcl::TObject*) {
  const int r = ZORVGrid1->Row();
  // The last row has nothing below it, so down stops at LessonCount - 1.
  if (r >= 1 && r <= LessonCount - 1) Move(r, 1);
}

void TFrame4_6::ZORVGrid1Click(vcl::TObject*) { list_->GridClick(); }
void TFrame4_6::TntScrollBarChange(vcl::TObject*) { list_->ScrollBarChange(); }

void TFrame4_6::ZORVColorButtonOkClick(vcl::TObject*) {
  const TLessonPagesContext& c = LessonPagesContext();
  TLessonTools* store = c.LessonTools ? c.LessonTools() : nullptr;
  if (!store || !store->Backup()) return;
  AnsiString sql;
  // k is both the grid row and the new sort number: the lesson in row 1 gets sort number 1.
  for (int32_t k = 1; k <= LessonCount; ++k) {
    const int64_t id = list_->IdOfRow(k);
    // All or none: one lesson left with its old number would break the order on one side.
    if (id == 0) {
      if (c.Error) c.Error("ERR#LESSON_UPDATE");
      store->Restore();
      return;
    }
    if (!store->SetSortNumber(k, id)) {
      // The store keeps quiet about a missing file; every other failure it has shown already.
      if (!TTools::FileExists(store->LessonFileName(id)) && c.Error) c.Error("ERR#TOOLSLESSON_NOTEXISTS");
      store->Restore();
      return;
    }
    // Row 3 holding lesson 42 adds "UPDATE lecke SET sortnumber=3 WHERE id=42".
    sql += "UPDATE lecke SET sortnumber=" + std::to_string(k) + " WHERE id=" + std::to_string(id) + "\r\n";
  }
  // The batch is empty only when there are no lessons; then nothing is sent. A missing ExecSQL
  // counts as failure.
  if (!sql.empty() && (!c.ExecSQL || !c.ExecSQL(sql))) {
    if (c.Error) c.Error("ERR#LESSON_UPDATE");
    store->Restore();
    return;
  }
  // The backup is dropped only after both sides hold the new order.
  store->DropBackup();
  // The drills rebuild their pools with the new sort numbers.
  if (TFormZORVDrills* drills = c.Drills ? c.Drills() : nullptr) drills->PoolsReady = false;
  if (TMainWindowServices* w = MainWindowServices()) w->LeaveCurrentFrame();
  if (c.Message) c.Message("MSG#LESSONTOOLS_OKRESORT");
  if (c.ClickLessonsButton) c.ClickLessonsButton();
}

void TFrame4_6::ZORVColorButtonBackClick(vcl::TObject*) { TLessonListGrid::BackToMenu(this, 20046); }
