#include "client/conversation/pages/Frame33.h"

#include "client/controls/PageFrame.h"

TFrame33* Frame33 = nullptr;

TFrame33::TFrame33(vcl::TComponent* AOwner) : vcl::TFrame(AOwner) {
  SetUpPageFrame(this, "Frame33");
}

bool TFrame33::PrepareShow() { return true; }

void TFrame33::OpenPartner(int userId, const WideString&, const AnsiString&, const WideString&, int) {
  PartnerId = userId;
}
