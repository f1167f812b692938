#pragma once
// TFramePictureContainer: a frame that is never shown; it only holds small status pictures that
// other pages copy into their own image controls. One instance, created with the main window,
// owned by it, without a parent, reached through FramePictureContainer.
#include "platform/vcl/ExtCtrls.h"
#include "platform/vcl/Forms.h"

class TFramePictureContainer : public vcl::TFrame {
  VCL_CLASS(TFramePictureContainer)
 public:
  explicit TFramePictureContainer(vcl::TComponent* AOwner);

  vcl::TImage* ImageYes = nullptr;         // 17 × 17 tick: a right answer
  vcl::TImage* ImageNo = nullptr;          // 17 × 17 cross: a wrong answer
  vcl::TImage* ImageOn = nullptr;          // 13 × 13 filled spelling-speed step
  vcl::TImage* ImageOff = nullptr;         // 13 × 13 empty spelling-speed step
  vcl::TImage* ImageActive = nullptr;      // 16 × 16
  vcl::TImage* ImageInactive = nullptr;    // 16 × 16
  vcl::TImage* ImageActiveON = nullptr;    // 16 × 16
  vcl::TImage* ImageInactiveON = nullptr;  // 16 × 16
};

extern TFramePictureContainer* FramePictureContainer;
