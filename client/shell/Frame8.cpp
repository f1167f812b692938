#include "client/shell/Frame8.h"

#include "client/controls/PageFrame.h"

TFrame8* Frame8 = nullptr;

TFrame8::TFrame8(vcl::TComponent* AOwner) : vcl::TFrame(AOwner) { SetUpPageFrame(this, "Frame8"); }

void TFrame8::Prepare() {
  if (Prepared) return;
  Prepared = true;
}
