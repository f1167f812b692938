#pragma once
// The drop-down selector of the pages: TZORVComboBox holds an own edit field (read-only unless
// StyleEditable), an own colour button that opens and closes the drop-down, and a TZORVListBox
// that is moved onto the top-level window while open, so that it can reach beyond the page.
#include "client/controls/ZORVColorButton.h"
#include "client/controls/ZORVEdit.h"
#include "platform/vcl/StdCtrls.h"

// A list box of owner-drawn items of equal height with a one-pixel frame in its own colour.
class TZORVListBox : public vcl::TTntListBox {
  VCL_CLASS(TZORVListBox)
 public:
  explicit TZORVListBox(vcl::TComponent* AOwner);
  // The list stays owner-drawn whatever is asked.
  void SetStyle(vcl::TListBoxStyle s) override;
  vcl::TColor ColorSelected() const { return colorSelected_; }
  virtual void SetSelectedColor(vcl::TColor c);
  vcl::TColor ColorFrame() const { return colorFrame_; }
  virtual void SetFrameColor(vcl::TColor c);
  // The value only, used at the next frame paint.
  void StoreFrameColor(vcl::TColor c) { colorFrame_ = c; }

 protected:
  void DrawItem(vcl::TCanvas& canvas, int index, vcl::TRect rect, vcl::TOwnerDrawState state) override;
  void PaintFrame(vcl::TCanvas& canvas) override;
  void PaintTo(vcl::TCanvas& canvas) override;
  void EnabledChanged() override;
  void FontChanged() override;

 private:
  vcl::TColor colorSelected_ = 0xC2E1EF;
  vcl::TColor colorFrame_ = 0x0F2EAD;
};

class TZORVComboBox : public vcl::TCustomControl {
  VCL_CLASS(TZORVComboBox)
 public:
  explicit TZORVComboBox(vcl::TComponent* AOwner);
  ~TZORVComboBox() override;

  void SetBounds(int l, int t, int w, int h) override;

  // The button's pictures.
  virtual void SetImages(vcl::TCustomImageList* list);
  virtual vcl::TCustomImageList* GetImages() const;
  virtual void ImagesChanged(vcl::TObject* Sender);
  // Fill of the edit field and of the list.
  vcl::TColor Color() const { return color_; }
  virtual void SetColor(vcl::TColor c);
  vcl::TColor ColorFrame() const { return colorFrame_; }
  virtual void SetColorFrame(vcl::TColor c);
  vcl::TColor ColorBkgnd() const { return colorBkgnd_; }
  virtual void SetColorBkgnd(vcl::TColor c);
  int DropDownCount() const { return dropDownCount_; }
  virtual void SetDropDownCount(int n);
  bool StyleEditable() const { return styleEditable_; }
  virtual void SetStyleEditable(bool editable);
  // Font (inherited) is copied to the edit field and the list on every change.
  virtual vcl::TWideStrings* GetItems() const;
  virtual void SetItems(const vcl::TWideStrings* items);
  // Text and SetText (inherited) are the edit field's text.
  const WideString& GetText() const override;
  virtual bool GetSorted() const;
  virtual void SetSorted(bool sorted);
  virtual int GetItemIndex() const;
  virtual void SetItemIndex(int index);

  TZORVEdit* Edit() const { return edit_; }
  TZORVColorButton* Button() const { return button_; }
  TZORVListBox* List() const { return list_; }
  bool DroppedDown() const { return list_ && list_->Visible(); }

  // Fired with the combo box as sender whenever the edit field's text changes.
  vcl::TNotifyEvent OnChange;

 protected:
  void Paint() override;
  void FontChanged() override;
  void SetTextValue(const WideString& text) override;
  void Notification(vcl::TComponent* AComponent, vcl::TOperation Operation) override;

 private:
  void ZORVColorButtonClick(vcl::TObject* Sender);
  void ZORVListBoxEnter(vcl::TObject* Sender);
  void ZORVListBoxExit(vcl::TObject* Sender);
  void ZORVListBoxClick(vcl::TObject* Sender);
  void ZORVListBoxMouseMove(vcl::TObject* Sender, vcl::TShiftState Shift, int X, int Y);
  void ZORVListBoxMouseUp(vcl::TObject* Sender, vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y);
  void ZORVEditChange(vcl::TObject* Sender);
  void CopyFont();

  TZORVEdit* edit_ = nullptr;
  TZORVColorButton* button_ = nullptr;
  TZORVListBox* list_ = nullptr;
  vcl::TColor color_ = 0xFFFFFF;
  vcl::TColor colorBkgnd_ = 0xDAF0FC;
  vcl::TColor colorFrame_ = 0x0F2EAD;
  int dropDownCount_ = 8;
  bool styleEditable_ = false;
  int savedIndex_ = -1;
};
