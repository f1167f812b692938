#pragma once
// TZORVEdit: the single-line text field of the dialogs and pages, painted by itself (a rounded
// frame on a coloured background, an optional password mask) with its own small editing: the
// caret moves with Left, Right, Home and End, Backspace and Delete remove one character, any other
// key that gives one character inserts it. No selection, clipboard, undo or mouse positioning.
// Linked to a combo box's list, Up and Down step through the list's items.
#include "platform/vcl/Controls.h"

class TZORVListBox;

class TZORVEdit : public vcl::TCustomControl {
  VCL_CLASS(TZORVEdit)
 public:
  explicit TZORVEdit(vcl::TComponent* AOwner);
  ~TZORVEdit() override;

  // Text and SetText (inherited) are the edited text; a change puts the caret at 0 and fires OnChange.
  // Font (inherited) is the font of the text.
  vcl::TColor ColorFrame() const { return colorFrame_; }
  virtual void SetColorFrame(vcl::TColor c);
  vcl::TColor ColorBkgnd() const { return colorBkgnd_; }
  virtual void SetColorBkgnd(vcl::TColor c);
  // Fill inside the rounded frame.
  void SetColor(vcl::TColor c);
  char PasswordChar() const { return passwordChar_; }
  virtual void SetPasswordChar(char c);
  bool ReadOnly() const { return readOnly_; }
  virtual void SetReadOnly(bool r);

  // Characters before the caret.
  int CaretPos() const { return caret_; }
  bool HasFocusFlag() const { return focused_; }
  // Set once by the combo box that owns both.
  void SetLinkedList(TZORVListBox* list) { list_ = list; }
  TZORVListBox* LinkedList() const { return list_; }

  vcl::TNotifyEvent OnChange;

 protected:
  void Paint() override;
  void SetTextValue(const WideString& t) override;
  void FontChanged() override;
  void KeyDown(uint16_t& key, vcl::TShiftState shift) override;
  void KeyPress(char16_t& key) override;
  void DoEnter() override;
  void DoExit() override;
  void MouseDown(vcl::TMouseButton b, vcl::TShiftState s, int x, int y) override;
  bool AcceptsClickFocus() const override { return true; }

 private:
  void Change();
  // Up and Down with the linked list; true when the key was one of them.
  bool StepList(uint16_t key);
  WideString DisplayText() const;

  int caret_ = 0;
  bool focused_ = false;
  bool swallowChar_ = false;
  vcl::TColor colorFrame_ = 0x0F2EAD;
  vcl::TColor colorBkgnd_ = 0xDAF0FC;
  char passwordChar_ = 0;
  bool readOnly_ = false;
  TZORVListBox* list_ = nullptr;
  vcl::TBitmap buffer_;
};
