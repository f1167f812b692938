#pragma once
// The chat frames of the conversation page's left tabs: TFrame_Chat1, the live chat (today's
// messages with the partner shown, and above them the own messages still pending), and
// TFrame_Chat2, the chat archive (the list of conversation days, a search over all of them, and
// the view of one day). One instance each, made by the conversation page into its chat panel and
// reached through Frame_Chat1 and Frame_Chat2. The page owns what they show: the partner, the
// day list with its search marks and keep flag, and the archive's smiley tools.
#include "platform/vcl/ComCtrls.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/Menus.h"
#include "platform/vcl/StdCtrls.h"

class TZORVGrid;
class TZORVPanel;
class TZORVColorButton;

class TFrame_Chat1 : public vcl::TFrame {
  VCL_CLASS(TFrame_Chat1)
 public:
  explicit TFrame_Chat1(vcl::TComponent* AOwner);
  ~TFrame_Chat1() override;

  void TntRichEditMsgListSelectionChange(vcl::TObject* Sender);
  // Withdraws the selected pending message.
  void PopUpMsgDeleteClick(vcl::TObject* Sender);
  void RichCopyClick(vcl::TObject* Sender);
  void Azsszeskijellse1Click(vcl::TObject* Sender);
  // Caret after the last character, scrolled into view.
  void ScrollToEnd();

  vcl::TTntListView* TntListViewMsgListQueue = nullptr;
  vcl::TTntRichEdit* TntRichEditMsgList = nullptr;
  vcl::TTntPopupMenu* TntPopupMenuDeleteMsg = nullptr;
  vcl::TTntMenuItem* PopUpMsgDelete = nullptr;
  vcl::TTntPopupMenu* TntPopupMenuEdit = nullptr;
  vcl::TTntMenuItem* RichCopy = nullptr;
  vcl::TTntMenuItem* Azsszeskijellse1 = nullptr;
};

class TFrame_Chat2 : public vcl::TFrame {
  VCL_CLASS(TFrame_Chat2)
 public:
  explicit TFrame_Chat2(vcl::TComponent* AOwner);
  ~TFrame_Chat2() override;

  // The day list's current row (the history page opens a day through it).
  virtual void SetGridRow(int row);
  // Opens the day on the current row.
  virtual void ZORVGridDblClick(vcl::TObject* Sender);
  void MenuShowClick(vcl::TObject* Sender) { ZORVGridDblClick(Sender); }
  void MenuDeleteClick(vcl::TObject* Sender);
  void MenuCommentClick(vcl::TObject* Sender);
  // Searches every day of the list and marks those holding the search text.
  void ZORVColorButtonSearchClick(vcl::TObject* Sender);
  void TntRichEditMsgListArchiveSelectionChange(vcl::TObject* Sender);
  // A right button press selects the row under the mouse as a left one does.
  void ZORVGridMouseDown(vcl::TObject* Sender, vcl::TMouseButton button, vcl::TShiftState shift, int x, int y);
  void RichCopyClick(vcl::TObject* Sender);
  void Azsszeskijellse1Click(vcl::TObject* Sender);
  void RichFindNextClick(vcl::TObject* Sender);
  void TNTEditSearchChange(vcl::TObject* Sender);
  void TNTEditSearchEnter(vcl::TObject* Sender);
  void TNTEditSearchExit(vcl::TObject* Sender);

  // Marks every occurrence in the day view in bold purple and goes to the first.
  void FindText(const WideString& text);
  // Goes to the next occurrence of SearchText, wrapping to the start.
  void FindNext();
  // The day list (grid and search controls) or the day view.
  void ShowDayList();
  // The chat store's file error, once, after the frame shows what the store read.
  void ShowStoreError();

  TZORVGrid* ZORVGrid = nullptr;
  vcl::TTntRichEdit* TntRichEditMsgListArchive = nullptr;
  TZORVColorButton* ZORVColorButtonSearch = nullptr;
  TZORVPanel* ZORVEditSearch = nullptr;
  vcl::TTntEdit* TNTEditSearch = nullptr;
  vcl::TTntPopupMenu* TntPopupMenu = nullptr;
  vcl::TTntMenuItem* MenuShow = nullptr;
  vcl::TTntMenuItem* MenuDelete = nullptr;
  vcl::TTntMenuItem* MenuComment = nullptr;
  vcl::TTntPopupMenu* TntPopupMenuEdit = nullptr;
  vcl::TTntMenuItem* RichCopy = nullptr;
  vcl::TTntMenuItem* Azsszeskijellse1 = nullptr;
  vcl::TTntMenuItem* FindStr = nullptr;

  // The text last searched for in the day view.
  WideString SearchText;
  int GridRow = 0;

 private:
  // The row is one of the page's days.
  bool ValidRow(int row) const;
  void PlaceSearchWindow();
};

extern TFrame_Chat1* Frame_Chat1;
extern TFrame_Chat2* Frame_Chat2;
