/*
 * Builds the learning history list with its pictures and context menu, and handles the list's
 * mouse, key and double-click events. Rows holds the records read from the learning store, and the
 * list items point into it, so LoadList and the deletions always pass the same Rows to
 * historylist. The dictionary action hands the selected row's word to the main window through the
 * history pages' context.
 */
#include "client/drills/pages/Frame71.h"

#include "client/drills/pages/HistoryList.h"
#include "client/drills/pages/HistoryPagesContext.h"
#include "client/foundation/Translate.h"

TFrame71* Frame71 = nullptr;

TFrame71::TFrame71(vcl::TComponent* AOwner) : vcl::TFrame(AOwner) {
  SetBounds(0, 0, 617, 340);
  ImageList1 = vcl::New<vcl::TImageList>(this);
  ImageList1->SetName("ImageList1");
  // The pictures come from the strip HistoryLearning.png; each row's ImageIndex picks from it.
  historylist::LoadPictures(ImageList1, "HistoryLearning");
  TntPopupMenu1 = vcl::New<vcl::TTntPopupMenu>(this);
  TntPopupMenu1->SetName("TntPopupMenu1");
  using historylist::AddItem;
  DeleteSelected = AddItem(this, TntPopupMenu1, "DeleteSelected", "Kiválasztott előzmények törlése",
                           [this](vcl::TObject* s) { DeleteSelectedClick(s); });
  DeleteAll = AddItem(this, TntPopupMenu1, "DeleteAll", "Valamennyi előzmény törlése",
                      [this](vcl::TObject* s) { DeleteAllClick(s); });
  // A caption of a single dash makes this item a separator; it has no click handler.
  N1 = AddItem(this, TntPopupMenu1, "N1", "-", nullptr);
  Szotar = AddItem(this, TntPopupMenu1, "Szotar", "Szótár", [this](vcl::TObject* s) { SzotarClick(s); });
  // Four visible columns; the three with width 0 are hidden.
  TntListView = historylist::MakeList(this, this, ImageList1, TntPopupMenu1,
                                      {{"Image", 22}, {"DT", 150}, {"WHISTORYTYPE", 240}, {"WSTR", 184},
                                       {"HISTORYTYPE", 0}, {"NUMBER", 0}, {"DTFLOAT", 0}});
  TntListView->OnMouseDown = [this](vcl::TObject* s, vcl::TMouseButton b, vcl::TShiftState sh, int x, int y) {
    TntListViewMouseDown(s, b, sh, x, y);
  };
  TntListView->OnKeyDown = [this](vcl::TObject* s, uint16_t& k, vcl::TShiftState sh) { TntListViewKeyDown(s, k, sh); };
  TntListView->OnDblClick = [this](vcl::TObject* s) { TntListViewDblClick(s); };
  if (Translator) Translator->TranslateFrame(this);
}

// Rereads the whole store into Rows and refills the list; without a store nothing changes.
void TFrame71::LoadList() { historylist::Load(TntListView, LearningStore(), Rows); }

void TFrame71::DeleteSelectedClick(vcl::TObject*) { historylist::DeleteSelected(TntListView, LearningStore(), Rows); }

// The list is reloaded only when the file was deleted, that is when a store exists and the learner
// confirmed.
void TFrame71::DeleteAllClick(vcl::TObject*) {
  if (historylist::DeleteAll(LearningStore())) LoadList();
}

void TFrame71::SzotarClick(vcl::TObject*) {
  vcl::TListItem* item = TntListView->Selected();
  if (!item) return;
  // The word is the sub-item at THistoryQTools::WSTR of the first selected item.
  const WideString word = item->SubItems()->Get(THistoryQTools::WSTR);
  const THistoryPagesContext& c = HistoryPagesContext();
  // Order matters: the dictionary button opens the page with an empty search, so the word is set
  // afterwards; a step the window did not provide is skipped.
  if (c.ClickDictionaryButton) c.ClickDictionaryButton();
  if (c.SetDictionarySearch) c.SetDictionarySearch(word);
}

void TFrame71::TntListViewMouseDown(vcl::TObject*, vcl::TMouseButton Button, vcl::TShiftState, int X, int Y) {
  // A right press with at most one row selected selects the row under the mouse before the menu
  // opens.
  historylist::RightPress(TntListView, Button, X, Y);
}

void TFrame71::TntListViewKeyDown(vcl::TObject*, uint16_t& Key, vcl::TShiftState) {
  // Delete acts as the menu item does, including its confirmation question.
  if (Key == VK_DELETE) DeleteSelectedClick(DeleteSelected);
}

// A double click looks up the selected row's word, as the dictionary menu item does.
void TFrame71::TntListViewDblClick(vcl::TObject*) { SzotarClick(Szotar); }
