#pragma once
// TFrame71: the learning history list of the history page: the records of "question.lst", newest
// first, with their deletion and the dictionary look-up of a row's word.
#include "client/drills/history/HistoryQTools.h"
#include "platform/vcl/ComCtrls.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/ImageList.h"
#include "platform/vcl/Menus.h"

class TFrame71 : public vcl::TFrame {
  VCL_CLASS(TFrame71)
 public:
  explicit TFrame71(vcl::TComponent* AOwner);

  // The store's rows into the list.
  void LoadList();
  void DeleteSelectedClick(vcl::TObject* Sender);
  void DeleteAllClick(vcl::TObject* Sender);
  void SzotarClick(vcl::TObject* Sender);
  void TntListViewMouseDown(vcl::TObject* Sender, vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y);
  void TntListViewKeyDown(vcl::TObject* Sender, uint16_t& Key, vcl::TShiftState Shift);
  void TntListViewDblClick(vcl::TObject* Sender);

  vcl::TTntListView* TntListView = nullptr;
  vcl::TImageList* ImageList1 = nullptr;
  vcl::TTntPopupMenu* TntPopupMenu1 = nullptr;
  vcl::TTntMenuItem* DeleteSelected = nullptr;
  vcl::TTntMenuItem* DeleteAll = nullptr;
  vcl::TTntMenuItem* N1 = nullptr;
  vcl::TTntMenuItem* Szotar = nullptr;
  // The rows the list shows; each item's Data is its row's record.
  THistoryQTools::TRows Rows;
};

extern TFrame71* Frame71;
