/*
 * Builds the hidden drafts page: it registers the frame as a page, places one bold title label,
 * then runs the translator over the frame. PrepareShow only marks the page prepared and always
 * reports success.
 */
#include "client/conversation/pages/Frame34.h"

#include "client/controls/PageFrame.h"
#include "client/foundation/Translate.h"

TFrame34* Frame34 = nullptr;

TFrame34::TFrame34(vcl::TComponent* AOwner) : vcl::TFrame(AOwner) {
  SetUpPageFrame(this, "Frame34");
  TntLabelTitle = vcl::New<vcl::TTntLabel>(this);
  TntLabelTitle->SetName("TntLabelTitle");
  TntLabelTitle->SetParent(this);
  TntLabelTitle->SetLeft(16);
  TntLabelTitle->SetTop(16);
  TntLabelTitle->SetTransparent(true);
  TntLabelTitle->SetCaption(u"Vázlatok");
  TntLabelTitle->Font()->SetName("Tahoma");
  TntLabelTitle->Font()->SetHeight(-13);
  TntLabelTitle->Font()->SetColor(kPageTextColor);
  TntLabelTitle->Font()->SetStyle({vcl::fsBold});
  if (Translator) Translator->TranslateFrame(this);
}

bool TFrame34::PrepareShow() {
  Prepared = true;
  return true;
}
