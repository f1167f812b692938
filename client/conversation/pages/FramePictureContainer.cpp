/*
 * Builds a frame that is never shown and only holds eight small pictures. Each picture is placed
 * from left to right with a 4-pixel gap after it. The frame's width is that running sum: 21 + 21 +
 * 17 + 17 + 20 × 4 = 156 pixels.
 */
#include "client/conversation/pages/FramePictureContainer.h"

#include "client/controls/DataModuleZORV.h"
#include "platform/vcl/Pictures.h"

TFramePictureContainer* FramePictureContainer = nullptr;

TFramePictureContainer::TFramePictureContainer(vcl::TComponent* AOwner) : vcl::TFrame(AOwner) {
  SetName("FramePictureContainer");
  SetVisible(false);
  int left = 0;
  // A failed load leaves the image empty but still creates, places and returns it.
  auto image = [&](const char* name, const char* picture, int size, bool stretch) {
    auto* img = vcl::New<vcl::TImage>(this);
    img->SetName(name);
    img->SetParent(this);
    img->SetBounds(left, 0, size, size);
    left += size + 4;
    img->SetVisible(false);
    img->SetTransparent(true);
    img->SetStretch(stretch);
    // The artwork ships beside the program; fuchsia is its transparent colour.
    if (img->Picture()->LoadFromFile(ProgramImageFile(picture)) && img->Picture()->Graphic()) {
      img->Picture()->Graphic()->SetTransparentColor(vcl::clFuchsia);
      img->Picture()->Graphic()->SetTransparentMode(vcl::tmFixed);
    }
    return img;
  };
  // The tick and cross pictures are stretched to 17 pixels; the other pictures keep their own
  // size.
  ImageYes = image("ImageYes", "PictureYes.png", 17, true);
  ImageNo = image("ImageNo", "PictureNo.png", 17, true);
  ImageOn = image("ImageOn", "PictureOn.png", 13, false);
  ImageOff = image("ImageOff", "PictureOff.png", 13, false);
  ImageActive = image("ImageActive", "PictureActive.png", 16, false);
  ImageInactive = image("ImageInactive", "PictureInactive.png", 16, false);
  ImageActiveON = image("ImageActiveON", "PictureActiveON.png", 16, false);
  ImageInactiveON = image("ImageInactiveON", "PictureInactiveON.png", 16, false);
  SetBounds(0, 0, left, 17);
}
