#pragma once
// TFrame72: the conversation history list of the history page: the records of "history.lst",
// newest first, with their deletion and the contact actions on a row's user (chat, call, file,
// call and chat archive, the received or sent file).
#include <cstdint>

#include "client/drills/history/HistoryTools.h"
#include "client/foundation/Tools.h"
#include "client/controls/ZORVPanel.h"
#include "platform/vcl/ComCtrls.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/ImageList.h"
#include "platform/vcl/Menus.h"

class TFrame72 : public vcl::TFrame {
  VCL_CLASS(TFrame72)
 public:
  explicit TFrame72(vcl::TComponent* AOwner);

  void LoadList();
  void TntPopupMenu1Popup(vcl::TObject* Sender);
  void DeleteSelectedClick(vcl::TObject* Sender);
  void DeleteAllClick(vcl::TObject* Sender);
  void CallClick(vcl::TObject* Sender);
  void ChatClick(vcl::TObject* Sender);
  void FileSendClick(vcl::TObject* Sender);
  void CallArchiveClick(vcl::TObject* Sender);
  void ChatArchiveClick(vcl::TObject* Sender);
  void FileOpenClick(vcl::TObject* Sender);
  void TntListViewMouseDown(vcl::TObject* Sender, vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y);
  void TntListViewMouseMove(vcl::TObject* Sender, vcl::TShiftState Shift, int X, int Y);
  void TntListViewKeyDown(vcl::TObject* Sender, uint16_t& Key, vcl::TShiftState Shift);
  void TntListViewDblClick(vcl::TObject* Sender);

  // The first entry of the partner table with that id; -1 none.
  int32_t FindPartnerIndex(int32_t userId);
  // Open a user on the conversation page; false (nothing changed) during a call with another user.
  bool OpenPartnerEntry(int32_t index);
  bool OpenOtherUser(int32_t userId, const WideString& fullName, const AnsiString& userName);

  TZORVPanel* ZORVPanel1 = nullptr;
  vcl::TTntListView* TntListView = nullptr;
  vcl::TImageList* ImageList1 = nullptr;
  vcl::TTntPopupMenu* TntPopupMenu1 = nullptr;
  vcl::TTntMenuItem* DeleteSelected = nullptr;
  vcl::TTntMenuItem* DeleteAll = nullptr;
  vcl::TTntMenuItem* N1 = nullptr;
  vcl::TTntMenuItem* Call = nullptr;
  vcl::TTntMenuItem* Chat = nullptr;
  vcl::TTntMenuItem* FileSend = nullptr;
  vcl::TTntMenuItem* N2 = nullptr;
  vcl::TTntMenuItem* CallArchive = nullptr;
  vcl::TTntMenuItem* ChatArchive = nullptr;
  vcl::TTntMenuItem* N3 = nullptr;
  vcl::TTntMenuItem* FileOpen = nullptr;
  THistoryTools::TRows Rows;
  int32_t MouseX = 0, MouseY = 0;

 private:
  // The first selected row's record; null when none is selected.
  const TConversationRecord* SelectedRecord() const;
  // Opens the row's user on the conversation page: the partner entry, or the user as the row names it.
  bool OpenRowUser(const TConversationRecord& record);
  TTools Tools;
};

extern TFrame72* Frame72;
