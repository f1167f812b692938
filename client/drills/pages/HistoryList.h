#pragma once
// The history pages' report lists over the stores' rows: each item shows its row (caption, picture,
// the column texts in the store's column order) and carries the row's record through its Data, so
// that a deletion rewrites the file from the records, never from the texts shown.
#include <functional>
#include <initializer_list>
#include <utility>

#include "client/drills/history/HistoryFile.h"
#include "platform/vcl/ComCtrls.h"
#include "platform/vcl/ImageList.h"
#include "platform/vcl/Menus.h"

namespace historylist {

// The report list filling its frame: several whole rows selectable, read-only, grid lines, no
// headers, the frame's pictures and menu; columns by caption and width.
vcl::TTntListView* MakeList(vcl::TFrame* frame, vcl::TWinControl* parent, vcl::TImageList* images,
                            vcl::TPopupMenu* menu, std::initializer_list<std::pair<const char*, int>> columns);
// The list's pictures from the strip "<name>.png" of the program's images (drawn by zorv_make_images).
constexpr int kPictureSize = 16;
void LoadPictures(vcl::TImageList* list, const char* name);
// A menu item of the frame at the end of the menu ("-": a separator).
vcl::TTntMenuItem* AddItem(vcl::TFrame* frame, vcl::TPopupMenu* menu, const char* name, const char* caption,
                           std::function<void(vcl::TObject*)> onClick);

// Fills the list from the rows; the rows must stay in place while the list shows them.
template <class Record>
void Show(vcl::TTntListView* view, THistoryRows<Record>& rows) {
  view->ClearItems();
  view->BeginUpdate();
  for (THistoryRow<Record>& row : rows) {
    vcl::TListItem* item = view->AddItem();
    item->SetCaption(row.Caption);
    item->SetImageIndex(row.ImageIndex);
    item->SubItems()->SetCapacity(static_cast<int>(row.SubItems.size()));
    for (const WideString& text : row.SubItems) item->SubItems()->Add(text);
    item->SetData(&row.Value);
    if (row.Selected) item->SetSelected(true);
  }
  view->EndUpdate();
}

// The list's selection into the rows it shows.
template <class Record>
void TakeSelection(vcl::TTntListView* view, THistoryRows<Record>& rows) {
  for (size_t i = 0; i < rows.size(); ++i)
    rows[i].Selected = static_cast<int>(i) < view->ItemCount() && view->Item(static_cast<int>(i))->Selected();
}

// The record of an item.
// The store's rows read again and shown; without a store the list stays as it is.
template <class Store, class Record>
void Load(vcl::TTntListView* view, Store* store, THistoryRows<Record>& rows) {
  if (!store) return;
  store->LoadList(rows);
  Show(view, rows);
}

template <class Record>
const Record* RecordOf(const vcl::TListItem* item) {
  return item ? static_cast<const Record*>(item->Data()) : nullptr;
}

// The learner's yes to one of the deletion questions.
bool Confirmed(const char* key);

// "Kijelöltek törlése": the selected rows out of the store's file, after the question.
template <class Store, class Record>
void DeleteSelected(vcl::TTntListView* view, Store* store, THistoryRows<Record>& rows) {
  if (!store || view->SelCount() == 0 || !Confirmed("QST#HISTORY_DELETESELECTED")) return;
  TakeSelection(view, rows);
  store->DeleteSelected(rows);
  Show(view, rows);
}

// The whole file deleted after the question; true when it was.
template <class Store>
bool DeleteAll(Store* store) {
  if (!store || !Confirmed("QST#HISTORY_DELETE")) return false;
  store->DeleteHistoryFile();
  return true;
}

// A right button press with at most one row selected selects the row under the mouse first, as a
// left press would; with several selected the selection stays for the menu.
inline void RightPress(vcl::TTntListView* view, vcl::TMouseButton button, int x, int y) {
  if (button != vcl::mbRight || view->SelCount() > 1) return;
  view->ClearSelection();
  if (vcl::TListItem* item = view->GetItemAt(x, y)) item->SetSelected(true);
}

}  // namespace historylist
