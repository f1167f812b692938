#pragma once
// The background and frame panel of dialogs and pages (also a thin separator line), the label for
// texts that the program sets at run time, and the tab-strip outline.
#include "platform/vcl/ExtCtrls.h"
#include "platform/vcl/StdCtrls.h"

class TZORVPanel : public vcl::TTntPanel {
  VCL_CLASS(TZORVPanel)
 public:
  explicit TZORVPanel(vcl::TComponent* AOwner);
  vcl::TColor ColorFrameLight() const { return light_; }
  virtual void SetColorLight(vcl::TColor c);
  // Kept and repainted on change, but no part of the look.
  vcl::TColor ColorFrameMedium() const { return medium_; }
  virtual void SetColorMedium(vcl::TColor c);
  vcl::TColor ColorFrameDark() const { return dark_; }
  virtual void SetColorDark(vcl::TColor c);
  // Light above and left, dark below and right; swapped for a lowered bevel.
  void AdjustColors(vcl::TBevelCut bevel, vcl::TColor& top, vcl::TColor& bottom) const;

 protected:
  // Bevels and background; the caption is never drawn.
  void Paint() override;

 private:
  vcl::TColor light_ = 0xFFFFFF;
  vcl::TColor medium_ = 0xADD2E9;
  vcl::TColor dark_ = 0x79B7DB;
};

// Its class name keeps the translator away from its caption: the program sets that text itself.
class TZORVSimpleLabel : public vcl::TTntLabel {
  VCL_CLASS(TZORVSimpleLabel)
 public:
  using vcl::TTntLabel::TTntLabel;
};

// Up to six tabs of given widths along the top, the current one open towards the body. Pages put
// their labels over the tabs, handle the clicks and set TabIndex.
class TZORVTab : public vcl::TGraphicControl {
  VCL_CLASS(TZORVTab)
 public:
  static constexpr int kTabHeight = 28;
  static constexpr int kMaxTabs = 6;

  explicit TZORVTab(vcl::TComponent* AOwner);
  int TabIndex() const { return tabIndex_; }
  virtual void SetTabIndex(int i);
  int TabCount() const { return tabCount_; }
  virtual void SetTabCount(int n);
  int TabWidth(int i) const { return i >= 0 && i < kMaxTabs ? widths_[i] : 0; }
  virtual void SetTabWidth1(int w) { StoreWidth(0, w); }
  virtual void SetTabWidth2(int w) { StoreWidth(1, w); }
  virtual void SetTabWidth3(int w) { StoreWidth(2, w); }
  virtual void SetTabWidth4(int w) { StoreWidth(3, w); }
  virtual void SetTabWidth5(int w) { StoreWidth(4, w); }
  virtual void SetTabWidth6(int w) { StoreWidth(5, w); }
  // Background.
  void SetColor(vcl::TColor c);
  vcl::TColor ColorBorder() const { return colorBorder_; }
  virtual void SetColorBorder(vcl::TColor c);

 protected:
  void Paint() override;

 private:
  void StoreWidth(int i, int w);
  int tabIndex_ = 0;
  int tabCount_ = 3;
  int widths_[kMaxTabs] = {60, 60, 60, 0, 0, 0};
  vcl::TColor colorBorder_ = 0x79B7DB;
};
