#pragma once
// The picture buttons of the main window: the large navigation buttons (TZORVButton, a picture
// for on, off and disabled with a right-aligned caption) and the small caption-bar buttons
// (TZORVSystemButton, one picture under the mouse and one otherwise, no caption).
#include <memory>

#include "platform/vcl/Pictures.h"
#include "platform/vcl/StdCtrls.h"

class TZORVButton : public vcl::TTntButton {
  VCL_CLASS(TZORVButton)
 public:
  explicit TZORVButton(vcl::TComponent* AOwner);
  ~TZORVButton() override;

  // True shows PictureOn (while enabled). Setting the value it already has repaints nothing.
  bool OnOff() const { return onOff_; }
  virtual void SetOnOff(bool value);
  // Colour wherever the picture is transparent or absent.
  vcl::TColor PictureBkgndColor() const { return bkgndColor_; }
  virtual void SetBkgndColor(vcl::TColor color);

  // Owned pictures; assigning copies the content, and any change repaints the button.
  vcl::TPicture* PictureOn() const { return pictureOn_.get(); }
  vcl::TPicture* PictureOff() const { return pictureOff_.get(); }
  vcl::TPicture* PictureDisabled() const { return pictureDisabled_.get(); }
  void SetPictureOn(const vcl::TPicture* picture) { pictureOn_->Assign(picture); }
  void SetPictureOff(const vcl::TPicture* picture) { pictureOff_->Assign(picture); }
  void SetPictureDisabled(const vcl::TPicture* picture) { pictureDisabled_->Assign(picture); }
  void PictureChanged(vcl::TObject* Sender);

  // The caption stands right of the picture's circle, 8 pixels from the right edge, on one line
  // in the largest size of its font that fits that room; a caption of several words that fits no
  // readable size on one line is broken at its blanks into right-aligned lines instead. No size
  // goes below the pages' own small print (8 points): a caption that fits nowhere is cut at the
  // left in that size.
  static constexpr int kCaptionLeft = 38, kCaptionRightMargin = 8, kSmallestCaptionSize = 8;
  struct CaptionFit {
    int size;      // points
    bool wrapped;  // broken at blanks into lines
  };
  CaptionFit CaptionLayout() const;
  int CaptionFontSize() const { return CaptionLayout().size; }

 protected:
  void DrawItem(vcl::TCanvas& canvas, vcl::TOwnerDrawState state) override;
  void EnabledChanged() override;
  void FontChanged() override;

 private:
  bool onOff_ = false;
  vcl::TColor bkgndColor_ = vcl::clBtnFace;
  std::unique_ptr<vcl::TPicture> pictureOn_, pictureOff_, pictureDisabled_;
  // The pictures as drawn: keyed by their top-left pixel, prepared when a picture changes.
  vcl::TBitmap drawOn_, drawOff_, drawDisabled_;
  vcl::TBitmap buffer_;
};

class TZORVSystemButton : public vcl::TButton {
  VCL_CLASS(TZORVSystemButton)
 public:
  explicit TZORVSystemButton(vcl::TComponent* AOwner);
  ~TZORVSystemButton() override;

  // PictureE shows while the mouse is over the button, PictureD otherwise.
  vcl::TPicture* PictureE() const { return pictureE_.get(); }
  vcl::TPicture* PictureD() const { return pictureD_.get(); }
  virtual void SetPictureE(const vcl::TPicture* picture) { pictureE_->Assign(picture); }
  virtual void SetPictureD(const vcl::TPicture* picture) { pictureD_->Assign(picture); }
  virtual void PictureChanged(vcl::TObject* Sender);
  vcl::TColor PictureBkgndColor() const { return bkgndColor_; }
  virtual void SetBkgndColor(vcl::TColor color);
  bool Hovered() const { return hover_; }

 protected:
  void DrawItem(vcl::TCanvas& canvas, vcl::TOwnerDrawState state) override;
  void MouseEnter() override;
  void MouseLeave() override;

 private:
  bool hover_ = false;
  vcl::TColor bkgndColor_ = vcl::clBtnFace;
  std::unique_ptr<vcl::TPicture> pictureE_, pictureD_;
  vcl::TBitmap drawE_, drawD_;
  vcl::TBitmap buffer_;
};
