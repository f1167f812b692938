#include "client/lessons/pages/Frame5.h"

#include "client/controls/PageFrame.h"

TFrame5* Frame5 = nullptr;

TFrame5::TFrame5(vcl::TComponent* AOwner) : vcl::TFrame(AOwner) {
  SetUpPageFrame(this, "Frame5");
  TNTEditSearch = new vcl::TTntEdit(this);
  TNTEditSearch->SetName("TNTEditSearch");
  TNTEditSearch->SetParent(this);
  TNTEditSearch->SetBounds(12, 12, 300, 21);
}

void TFrame5::Init() {}
