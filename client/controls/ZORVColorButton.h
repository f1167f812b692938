#pragma once
// TZORVColorButton: the push button of the dialogs and pages. Its face is one of three pictures of
// a shared image list (0 normal, 1 pressed, 2 disabled) stretched over the button, with the
// caption centred on top and a dotted rounded frame while it has the focus.
#include "platform/vcl/ImageList.h"
#include "platform/vcl/StdCtrls.h"

class TZORVColorButton : public vcl::TTntButton {
  VCL_CLASS(TZORVColorButton)
 public:
  explicit TZORVColorButton(vcl::TComponent* AOwner);
  ~TZORVColorButton() override;

  // Not owned; the list must outlive the button (a list that goes first is forgotten).
  virtual vcl::TCustomImageList* GetImages() const { return images_; }
  virtual void SetImages(vcl::TCustomImageList* list);
  virtual void ImagesChanged(vcl::TObject* Sender);
  // Colour wherever the state picture is transparent.
  vcl::TColor PictureBkgndColor() const { return bkgndColor_; }
  virtual void SetBkgndColor(vcl::TColor color);

 protected:
  void DrawItem(vcl::TCanvas& canvas, vcl::TOwnerDrawState state) override;
  void EnabledChanged() override;
  void FontChanged() override;
  void Notification(vcl::TComponent* AComponent, vcl::TOperation Operation) override;

 private:
  vcl::TCustomImageList* images_ = nullptr;
  vcl::TChangeLink link_;
  vcl::TColor bkgndColor_ = vcl::clBtnFace;
  vcl::TBitmap states_[3];  // normal, pressed, disabled
  vcl::TBitmap buffer_;
};

// The look of the program's own buttons: white bold Tahoma on the given background, with the
// button pictures of the data module when it exists.
void StyleColorButton(TZORVColorButton* b, vcl::TColor background, int fontHeight = -12);
