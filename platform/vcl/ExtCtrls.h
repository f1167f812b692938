/*
 * Declares a bevelled panel, an image control and a drag splitter. The Tnt classes only inherit
 * constructors.
 */
#pragma once
// Panels, images and splitters.
#include <memory>

#include "platform/vcl/Pictures.h"
#include "platform/vcl/StdCtrls.h"

namespace vcl {

// AdjustColors only tells bvLowered apart from the rest, so bvSpace paints with the same colours
// as bvRaised.
enum TBevelCut { bvNone, bvLowered, bvRaised, bvSpace };

class TCustomPanel : public TCustomControl {
  VCL_CLASS(TCustomPanel)
 public:
  explicit TCustomPanel(TComponent* AOwner);
  TBevelCut BevelOuter() const { return bevelOuter_; }
  void SetBevelOuter(TBevelCut b);
  TBevelCut BevelInner() const { return bevelInner_; }
  void SetBevelInner(TBevelCut b);
  int BevelWidth() const { return bevelWidth_; }
  void SetBevelWidth(int w);
  int BorderWidth() const { return borderWidth_; }
  void SetBorderWidth(int w);
  // A single border is a one-pixel frame around the client area.
  TBorderStyle BorderStyle() const { return borderStyle_; }
  void SetBorderStyle(TBorderStyle b);
  TAlignment Alignment() const { return alignment_; }
  void SetAlignment(TAlignment a);
  // These three leave out the one-pixel single border.
  int ClientWidth() const override;
  int ClientHeight() const override;
  TPoint ClientOffset() const override;

 protected:
  void Paint() override;
  // Light above and left, dark below and right; swapped for a lowered bevel.
  void AdjustColors(TBevelCut bevel, TColor& top, TColor& bottom) const;

 private:
  // By default the panel has a raised outer bevel, no inner bevel and no border, with the caption
  // centred.
  TBevelCut bevelOuter_ = bvRaised;
  TBevelCut bevelInner_ = bvNone;
  int bevelWidth_ = 1;
  int borderWidth_ = 0;
  TBorderStyle borderStyle_ = bsNone;
  TAlignment alignment_ = taCenter;
};

class TPanel : public TCustomPanel {
  VCL_CLASS(TPanel)
 public:
  using TCustomPanel::TCustomPanel;
};

class TTntPanel : public TPanel {
  VCL_CLASS(TTntPanel)
 public:
  using TPanel::TPanel;
};

class TImage : public TGraphicControl {
  VCL_CLASS(TImage)
 public:
  explicit TImage(TComponent* AOwner);
  ~TImage() override;
  // The image owns its picture; SetPicture goes through Assign into that picture and does not take
  // the caller's.
  TPicture* Picture() { return picture_.get(); }
  void SetPicture(const TPicture* p) { picture_->Assign(p); }
  bool Stretch() const { return stretch_; }
  void SetStretch(bool s);
  bool Center() const { return center_; }
  void SetCenter(bool c);
  bool Proportional() const { return proportional_; }
  void SetProportional(bool p);
  // The picture is drawn without its transparent colour.
  bool Transparent() const { return transparent_; }
  void SetTransparent(bool t);
  // The control takes the size of its picture.
  bool AutoSize() const { return autoSize_; }
  void SetAutoSize(bool a);

 protected:
  void Paint() override;

 private:
  void PictureChanged();
  TRect DestRect() const;
  // Its OnChange is bound to this image for the image's whole life.
  std::unique_ptr<TPicture> picture_;
  // DestRect combines stretch_, center_ and proportional_; transparent_ is also pushed onto every
  // graphic the picture takes.
  bool stretch_ = false, center_ = false, proportional_ = false, transparent_ = false, autoSize_ = false;
};

class TTntImage : public TImage {
  VCL_CLASS(TTntImage)
 public:
  using TImage::TImage;
};

class TSplitter : public TGraphicControl {
  VCL_CLASS(TSplitter)
 public:
  explicit TSplitter(TComponent* AOwner);
  int MinSize() const { return minSize_; }
  // No range check; MouseMove uses this value as the lower bound of the target's size.
  void SetMinSize(int m) { minSize_ = m; }
  // Runs after the mouse-up of a drag that had a target.
  TNotifyEvent OnMoved;

 protected:
  void Paint() override;
  void MouseDown(TMouseButton b, TShiftState s, int x, int y) override;
  void MouseMove(TShiftState s, int x, int y) override;
  void MouseUp(TMouseButton b, TShiftState s, int x, int y) override;

 private:
  TControl* FindTarget() const;
  // target_ is non-null only between a mouse-down that found a neighbour and the matching
  // mouse-up.
  TControl* target_ = nullptr;
  // The press point in screen coordinates.
  TPoint down_;
  // The target's width or height at the press, depending on Align.
  int startSize_ = 0;
  int minSize_ = 30;
};

}  // namespace vcl
