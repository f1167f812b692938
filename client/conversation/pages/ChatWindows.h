#pragma once
// The small windows of the chat archive: TForm_Search, the find window of the archive's day view
// (one instance, made hidden by the conversation page, reached through Form_Search);
// TForm_Comment, the one-line editor of a day's or a recording's comment (one instance, likewise,
// Form_Comment); TForm_ChatMsgList, the list of received messages waiting to be read, made each
// time the unread list is opened and freed afterwards.
#include "platform/vcl/ComCtrls.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/StdCtrls.h"

class TZORVColorButton;
class TZORVPanel;

class TForm_Search : public vcl::TForm {
  VCL_CLASS(TForm_Search)
 public:
  explicit TForm_Search(vcl::TComponent* AOwner);
  ~TForm_Search() override;

  void ZORVColorButtonFindNextClick(vcl::TObject* Sender);
  void TNTEditSearchChange(vcl::TObject* Sender);
  void FormHide(vcl::TObject* Sender);

  vcl::TTntLabel* TntLabelSearch = nullptr;
  TZORVPanel* ZORVEditSearch = nullptr;
  vcl::TTntEdit* TNTEditSearch = nullptr;
  TZORVColorButton* ZORVColorButtonFindNext = nullptr;
  // The next click starts a new search.
  bool NewSearch = true;
};

class TForm_Comment : public vcl::TForm {
  VCL_CLASS(TForm_Comment)
 public:
  explicit TForm_Comment(vcl::TComponent* AOwner);
  ~TForm_Comment() override;

  vcl::TTntLabel* TntLabelComment = nullptr;
  vcl::TTntRichEdit* TntRichEditComment = nullptr;
  TZORVColorButton* ZORVColorButtonCancel = nullptr;
  TZORVColorButton* ZORVColorButtonOk = nullptr;
};

class TForm_ChatMsgList : public vcl::TForm {
  VCL_CLASS(TForm_ChatMsgList)
 public:
  explicit TForm_ChatMsgList(vcl::TComponent* AOwner);

  void TntListViewDblClick(vcl::TObject* Sender);

  vcl::TTntListView* TntListView = nullptr;
};

extern TForm_Search* Form_Search;
extern TForm_Comment* Form_Comment;
