/*
 * Builds a page with a lowered divider above two buttons and, on the first button, leaves it for
 * the page Frame1. The leave code given at construction is logged when the page is left that way.
 */
#include "client/drills/pages/PlaceholderPage.h"

#include "client/controls/DataModuleZORV.h"
#include "client/controls/MainWindowServices.h"
#include "client/controls/PageFrame.h"
#include "client/drills/pages/Frame1.h"

TPlaceholderPage::TPlaceholderPage(vcl::TComponent* AOwner, const char* name, int32_t leaveCode)
    : vcl::TFrame(AOwner), leaveCode_(leaveCode) {
  SetUpPageFrame(this, name);
  ZORVPanel1 = vcl::New<TZORVPanel>(this);
  ZORVPanel1->SetName("ZORVPanel1");
  ZORVPanel1->SetParent(this);
  // A panel 3 pixels high with a lowered bevel serves as the divider above the buttons.
  ZORVPanel1->SetBounds(8, 336, 624, 3);
  ZORVPanel1->SetBevelOuter(vcl::bvLowered);

  ZORVColorButton2 = vcl::New<TZORVColorButton>(this);
  ZORVColorButton2->SetName("ZORVColorButton2");
  ZORVColorButton2->SetParent(this);
  ZORVColorButton2->SetBounds(8, 348, 91, 25);
  ZORVColorButton2->SetCaption(vcl::Utf8ToWide("< Vissza"));
  // Only this button gets a click handler in this constructor.
  ZORVColorButton2->OnClick = [this](vcl::TObject* s) { ZORVColorButton2Click(s); };

  ZORVColorButtonNext = vcl::New<TZORVColorButton>(this);
  ZORVColorButtonNext->SetName("ZORVColorButtonNext");
  ZORVColorButtonNext->SetParent(this);
  ZORVColorButtonNext->SetBounds(512, 348, 115, 25);
  ZORVColorButtonNext->SetCaption(vcl::Utf8ToWide("Következő >"));

  // Both buttons take the page colour; their images are set only when the data module exists.
  for (TZORVColorButton* b : {ZORVColorButton2, ZORVColorButtonNext}) {
    b->SetBkgndColor(kPageFrameColor);
    if (DataModuleZORV) b->SetImages(DataModuleZORV->ImageListButton);
  }
}

void TPlaceholderPage::ZORVColorButton2Click(vcl::TObject*) {
  // The open question is finished before the page is hidden.
  FinishQuestion();
  SetVisible(false);
  TMainWindowServices* window = MainWindowServices();
  // The page is hidden even when the window or Frame1 is missing; then nothing is logged and no
  // page is shown.
  if (!window || !Frame1) return;
  window->LogAction(leaveCode_);
  // Shows Frame1 with the header key and the number 10001 that ShowPage takes.
  window->ShowPage(Frame1, "FRAME1#HEADER", 10001);
}
