#pragma once
// TAnimate: the window framework's animation control, as far as the wait page uses it: the
// system's file-copy animation (a page flying from one folder to the other), played by a timer
// while Active.
#include "platform/vcl/Controls.h"
#include "platform/vcl/Timer.h"

namespace vcl {

enum TCommonAVI { aviNone, aviCopyFiles };

class TAnimate : public TGraphicControl {
  VCL_CLASS(TAnimate)

 public:
  static constexpr int kFrameCount = 16;
  static constexpr uint32_t kFrameMs = 66;

  explicit TAnimate(TComponent* AOwner);
  TCommonAVI CommonAVI() const { return commonAvi_; }
  void SetCommonAVI(TCommonAVI a);
  bool Active() const { return active_; }
  // Starting plays from the first frame; stopping keeps the frame shown.
  void SetActive(bool a);
  int Frame() const { return frame_; }

 protected:
  void Paint() override;

 private:
  void NextFrame();

  TCommonAVI commonAvi_ = aviNone;
  bool active_ = false;
  int frame_ = 0;
  TTimer timer_;
};

}  // namespace vcl
