/*
 * Shows the words of every selected lesson as one browsable list, then returns to the launcher.
 * Start lists the lessons and asks the drills form to build word rows for each selected lesson. It
 * appends those rows, tagged with the lesson's name and sort number, up to kMaxRows, then fills
 * the grid and the details. The back button hides this page and shows the launcher with its header
 * and action code.
 */
#include "client/drills/pages/Frame1_0.h"

#include <vector>

#include "client/controls/DataModuleZORV.h"
#include "client/controls/MainWindowServices.h"
#include "client/controls/PageFrame.h"
#include "client/controls/PageLayout.h"
#include "client/drills/pages/Frame1.h"
#include "client/foundation/Translate.h"

TFrame1_0* Frame1_0 = nullptr;

TFrame1_0::TFrame1_0(vcl::TComponent* AOwner) : TWordListPage(AOwner, "Frame1_0", 8, 226) {
  sortColumn2ByRowNumber_ = true;
  voiceAlways_ = true;
  ZORVColorButton2 = pagelayout::Make<TZORVColorButton>(this, this, "ZORVColorButton2", 8, 362, 115, 25);
  ZORVColorButton2->SetCaption(u"< Vissza");
  ZORVColorButton2->SetBkgndColor(kPageFrameColor);
  if (DataModuleZORV) ZORVColorButton2->SetImages(DataModuleZORV->ImageListButton);
  ZORVColorButton2->OnClick = [this](vcl::TObject* s) { ZORVColorButton2Click(s); };
  if (Translator) Translator->TranslateFrame(this);
}

bool TFrame1_0::Start() {
  const TWordPagesContext& c = WordPagesContext();
  if (c.Busy) c.Busy(true);
  // Cleared first, so a missing store or a failed listing shows an empty grid.
  lessons_.clear();
  TLessonTools* store = c.LessonTools ? c.LessonTools() : nullptr;
  if (store) store->ListLessons(lessons_, TLessonTools::kMaxLessons);
  ResetGrid("FRAME10#GRIDHEADER3");

  TFormZORVDrills* drills = c.Drills ? c.Drills() : nullptr;
  std::vector<int64_t> items;
  for (const TLesson& lesson : lessons_) {
    // Once kMaxRows is reached the remaining lessons are skipped rather than read.
    if (lesson.Selected == 0 || rowCount_ >= kMaxRows) continue;
    items.clear();
    // A lesson that cannot be read (the store said so) gives no rows.
    if (!store->ReadItems(items, lesson.Id, TLessonTools::kMaxItems) || !drills) continue;
    drills->BuildWordRows(items, true, true, kMaxRows, wordRowCount_, wordRows_);
    for (int32_t w = 0; w < wordRowCount_; ++w)
      if (!AppendRow(wordRows_[static_cast<size_t>(w)], lesson.Name, lesson.SortNumber, kMaxRows)) break;
  }

  TntScrollBar->SetParams(1, 1, 1);
  TntScrollBar->SetLargeChange(8);
  FillGrid();
  StartDetails();
  if (c.Busy) c.Busy(false);
  return true;
}

void TFrame1_0::ZORVColorButton2Click(vcl::TObject*) {
  // The page hides even when there is no window service to show the launcher.
  SetVisible(false);
  TMainWindowServices* window = MainWindowServices();
  if (!window) return;
  // Leaving is logged before the launcher's showing.
  window->LogAction(20010);
  if (Frame1) window->ShowPage(Frame1, "FRAME1#HEADER", 10001);
}
