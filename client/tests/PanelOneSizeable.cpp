/*
 * Builds the host window hidden and sizeable, with only the system-menu and maximize icons. It
 * stays on top and is never smaller than 649 × 429 client pixels.
 */
#include "client/tests/PanelOneSizeable.h"

TForm_PanelOneSizeable* Form_PanelOneSizeable = nullptr;

TForm_PanelOneSizeable::TForm_PanelOneSizeable(vcl::TComponent* AOwner) : vcl::TForm(AOwner) {
  SetName("Form_PanelOneSizeable");
  SetCaption(u"Form_PanelOneSizeable");
  SetColor(14348540);
  SetBorderStyle(vcl::bsSizeable);
  SetBorderIcons(vcl::TBorderIcons{vcl::biSystemMenu, vcl::biMaximize});
  SetFormStyle(vcl::fsStayOnTop);
  SetVisible(false);
  SetMinClientSize(kMinClientWidth, kMinClientHeight);
}
