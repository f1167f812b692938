#include "client/controls/PageFrame.h"

void SetUpPageFrame(vcl::TFrame* frame, const char* name) {
  frame->SetName(name);
  frame->SetBounds(0, 0, kPageFrameWidth, kPageFrameHeight);
  frame->SetColor(kPageFrameColor);
  frame->Font()->SetName("Tahoma");
  frame->Font()->SetHeight(-11);
  frame->SetVisible(false);
}
