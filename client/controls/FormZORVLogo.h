#pragma once
// TFormZORVLogo: the splash window. The program's logo fades in over the screen while the main
// window starts, and stays at least 5 seconds unless the user clicks it. The main window frees it
// when it is first shown, once TimerShowMin is no longer enabled.
#include "platform/vcl/ExtCtrls.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/Timer.h"

class TFormZORVLogo : public vcl::TForm {
  VCL_CLASS(TFormZORVLogo)
 public:
  explicit TFormZORVLogo(vcl::TComponent* AOwner);
  ~TFormZORVLogo() override;

  void FormCreate(vcl::TObject* Sender);
  // Every 100 ms: the blend level shrinks by a sixth and the opacity is 255 less what is left.
  void TimerBlendTimer(vcl::TObject* Sender);
  // After 5 seconds, or at a click on the logo: both timers stop, the opacity stays.
  void TimerShowMinTimer(vcl::TObject* Sender);
  void ImageLogoClick(vcl::TObject* Sender);

  float BlendLevel() const { return blend_; }

  vcl::TImage* ImageLogo;
  vcl::TTimer TimerBlend;
  vcl::TTimer TimerShowMin;

 private:
  float blend_ = 255.0f;
};

extern TFormZORVLogo* FormZORVLogo;
