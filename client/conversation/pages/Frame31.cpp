#include "client/conversation/pages/Frame31.h"

#include "client/controls/PageFrame.h"

TFrame31* Frame31 = nullptr;

TFrame31::TFrame31(vcl::TComponent* AOwner) : vcl::TFrame(AOwner) {
  SetUpPageFrame(this, "Frame31");
  ListBoxScroll = new vcl::TTntListBox(this);
  ListBoxScroll->SetName("ListBoxScroll");
  ListBoxScroll->SetParent(this);
  ListBoxScroll->SetBounds(12, 40, 300, 340);
  ListBoxTiltottScroll = new vcl::TTntListBox(this);
  ListBoxTiltottScroll->SetName("ListBoxTiltottScroll");
  ListBoxTiltottScroll->SetParent(this);
  ListBoxTiltottScroll->SetBounds(12, 40, 300, 340);
  ListBoxTiltottScroll->SetVisible(false);
}

bool TFrame31::PrepareShow() { return true; }
