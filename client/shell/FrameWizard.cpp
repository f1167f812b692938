#include "client/shell/FrameWizard.h"

#include "client/controls/PageFrame.h"

TFrameWizard1* FrameWizard1 = nullptr;
TFrameWizard2* FrameWizard2 = nullptr;

TFrameWizard1::TFrameWizard1(vcl::TComponent* AOwner) : vcl::TFrame(AOwner) { SetUpPageFrame(this, "FrameWizard1"); }

TFrameWizard2::TFrameWizard2(vcl::TComponent* AOwner) : vcl::TFrame(AOwner) { SetUpPageFrame(this, "FrameWizard2"); }
