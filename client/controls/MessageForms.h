#pragma once
// The six message windows of the same look: information and error (modal), their timed variants
// (not modal, hidden by their timer), the yes/no question and the question that answers itself.
// The text is broken into lines by a hidden memo of the labels' width and shown in up to five
// centred labels; the buttons sit under the last label and the window takes its height from them.
#include "client/controls/ZORVColorButton.h"
#include "platform/vcl/ExtCtrls.h"
#include "platform/vcl/StdCtrls.h"
#include "platform/vcl/Timer.h"

// What the six windows share: the labels, the memo that breaks the text, and the layout.
class TMessageFormBase : public vcl::TForm {
  VCL_CLASS(TMessageFormBase)
 public:
  static constexpr vcl::TColor kInfoColor = 7976923;   // red 219, green 183, blue 121
  static constexpr vcl::TColor kErrorColor = 7832285;  // red 221, green 130, blue 119

  vcl::TTntLabel* TntLabel[5] = {};
  vcl::TTntMemo* TntMemo = nullptr;

  // Breaks the text into lines, shows the first five, moves the buttons (and the comment
  // picture) under the last line shown and sizes the window; with a rectangle, centres on it.
  void LayoutLines(const WideString& text, const vcl::TRect* rect, const WideString& detail = WideString());
  // Lines the memo made of the last text.
  int LineCount() const { return lines_; }

 protected:
  TMessageFormBase(vcl::TComponent* AOwner, vcl::TColor color, bool question);
  TZORVColorButton* AddButton(const char* name, const char16_t* caption, int left);
  // Gives the window its texts in the current language.
  void Translate();

  std::vector<TZORVColorButton*> buttons_;
  vcl::TTntImage* comment_ = nullptr;  // error window only

 private:
  int lines_ = 0;
};

class TForm_Message : public TMessageFormBase {
  VCL_CLASS(TForm_Message)
 public:
  TForm_Message(vcl::TComponent* AOwner, const vcl::TRect& rect, const WideString& text);
  void SetMsg(const WideString& text, const vcl::TRect& rect);
  TZORVColorButton* ZORVColorButton;
};

class TForm_Message_Error : public TMessageFormBase {
  VCL_CLASS(TForm_Message_Error)
 public:
  TForm_Message_Error(vcl::TComponent* AOwner, const vcl::TRect& rect, const WideString& detail, const WideString& text);
  void SetMsg(const WideString& text, const WideString& detail, const vcl::TRect& rect);
  TZORVColorButton* ZORVColorButton;
  vcl::TTntImage* TntImageErrComment;
};

class TForm_MessageTimer : public TMessageFormBase {
  VCL_CLASS(TForm_MessageTimer)
 public:
  explicit TForm_MessageTimer(vcl::TComponent* AOwner);
  void SetMsg(const WideString& text, int intervalMs, const vcl::TRect& rect);
  void TimerTimer(vcl::TObject* Sender);
  void ZORVColorButtonClick(vcl::TObject* Sender);
  TZORVColorButton* ZORVColorButton;
  vcl::TTimer Timer;

 protected:
  TForm_MessageTimer(vcl::TComponent* AOwner, vcl::TColor color);
};

class TForm_MessageTimer_Error : public TForm_MessageTimer {
  VCL_CLASS(TForm_MessageTimer_Error)
 public:
  explicit TForm_MessageTimer_Error(vcl::TComponent* AOwner);
};

class TForm_Question : public TMessageFormBase {
  VCL_CLASS(TForm_Question)
 public:
  TForm_Question(vcl::TComponent* AOwner, const vcl::TRect& rect, const WideString& text);
  void ZORVColorButtonYesClick(vcl::TObject* Sender);
  void ZORVColorButtonNoClick(vcl::TObject* Sender);
  void FormCloseQuery(vcl::TObject* Sender, bool& CanClose);
  // Makes Yes (1) or No (2) the default button, first in the tab order; otherwise No has the focus.
  void SetDefaultButton(int button);
  TZORVColorButton* ZORVColorButtonYes;
  TZORVColorButton* ZORVColorButtonNo;
  // 0 none yet, 1 Yes, 2 No.
  int Answer = 0;

 protected:
  TForm_Question(vcl::TComponent* AOwner, bool stayOnTop);
};

class TForm_QuestionTimer : public TForm_Question {
  VCL_CLASS(TForm_QuestionTimer)
 public:
  explicit TForm_QuestionTimer(vcl::TComponent* AOwner);
  void SetQuestion(const WideString& text, int defaultButton, const vcl::TRect& rect, int intervalMs);
  void TimerTimer(vcl::TObject* Sender);
  vcl::TTimer Timer;

 protected:
  // A window of its own, with its own task-bar entry: it stays visible while the main window
  // is hidden in the tray.
  void CreateParams(vcl::TCreateParams& params) override;
};

// The open windows: the modal message and error windows while open, the two timed windows for the
// life of the message tools, the question windows of the call in progress.
extern TForm_Message* Form_Message;
extern TForm_Message_Error* Form_Message_Error;
extern TForm_MessageTimer* Form_MessageTimer;
extern TForm_MessageTimer_Error* Form_MessageTimer_Error;
extern TForm_Question* Form_Question;
extern TForm_QuestionTimer* Form_QuestionTimer;
