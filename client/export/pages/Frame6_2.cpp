#include "client/export/pages/Frame6_2.h"

#include "client/controls/PageFrame.h"

TFrame6_2* Frame6_2 = nullptr;

TFrame6_2::TFrame6_2(vcl::TComponent* AOwner) : vcl::TFrame(AOwner) {
  SetUpPageFrame(this, "Frame6_2");
  ZORVSimpleLabelPercentVoice = new TZORVSimpleLabel(this);
  ZORVSimpleLabelPercentVoice->SetName("ZORVSimpleLabelPercentVoice");
  ZORVSimpleLabelPercentVoice->SetParent(this);
  ZORVSimpleLabelPercentVoice->SetAutoSize(false);
  ZORVSimpleLabelPercentVoice->SetBounds(560, 360, 60, 14);
  ZORVSimpleLabelPercentVoice->SetAlignment(vcl::taRightJustify);
  ZORVSimpleLabelPercentVoice->SetCaption(u"100 %");
}
