#pragma once
// TZORVColorRadio and TZORVColorCheck: radio buttons and check boxes with the platform's behaviour
// (a radio button unchecks its siblings, a check box toggles) that paint themselves from a
// four-picture list (0 enabled unchecked, 1 enabled checked, 2 disabled unchecked, 3 disabled
// checked), the caption beside the picture in the client's dark grey.
#include "platform/vcl/ImageList.h"
#include "platform/vcl/StdCtrls.h"

// What both classes paint and keep; they differ only in their base class.
class TColorMarkLook {
 public:
  TColorMarkLook(vcl::TButtonControl* owner, std::function<void()> repaint);
  ~TColorMarkLook();
  vcl::TCustomImageList* Images() const { return images_; }
  void SetImages(vcl::TCustomImageList* list);
  void ImagesChanged();
  void Forget(vcl::TComponent* c) {
    if (c == images_) images_ = nullptr;
  }
  vcl::TColor BkgndColor() const { return bkgndColor_; }
  bool SetBkgndColor(vcl::TColor color);
  void Paint(vcl::TCanvas& canvas, vcl::TControl& control, bool checked, vcl::TAlignment alignment,
             vcl::TOwnerDrawState state);

 private:
  vcl::TButtonControl* owner_;
  std::function<void()> repaint_;
  vcl::TCustomImageList* images_ = nullptr;
  vcl::TChangeLink link_;
  vcl::TColor bkgndColor_ = vcl::clBtnFace;
  vcl::TBitmap states_[4];
  vcl::TBitmap buffer_;
};

class TZORVColorRadio : public vcl::TTntRadioButton {
  VCL_CLASS(TZORVColorRadio)
 public:
  explicit TZORVColorRadio(vcl::TComponent* AOwner);
  vcl::TCustomImageList* Images() const { return look_.Images(); }
  virtual void SetImages(vcl::TCustomImageList* list);
  virtual void ImagesChanged(vcl::TObject* Sender);
  vcl::TColor PictureBkgndColor() const { return look_.BkgndColor(); }
  virtual void SetBkgndColor(vcl::TColor color);
  void SetChecked(bool c) override;

 protected:
  void DrawItem(vcl::TCanvas& canvas, vcl::TOwnerDrawState state) override;
  void EnabledChanged() override;
  void FontChanged() override;
  void Notification(vcl::TComponent* AComponent, vcl::TOperation Operation) override;

 private:
  TColorMarkLook look_;
};

class TZORVColorCheck : public vcl::TTntCheckBox {
  VCL_CLASS(TZORVColorCheck)
 public:
  explicit TZORVColorCheck(vcl::TComponent* AOwner);
  vcl::TCustomImageList* Images() const { return look_.Images(); }
  virtual void SetImages(vcl::TCustomImageList* list);
  virtual void ImagesChanged(vcl::TObject* Sender);
  vcl::TColor PictureBkgndColor() const { return look_.BkgndColor(); }
  virtual void SetBkgndColor(vcl::TColor color);
  void SetChecked(bool c) override;

 protected:
  void Toggle() override;
  void DrawItem(vcl::TCanvas& canvas, vcl::TOwnerDrawState state) override;
  void EnabledChanged() override;
  void FontChanged() override;
  void Notification(vcl::TComponent* AComponent, vcl::TOperation Operation) override;

 private:
  TColorMarkLook look_;
};
