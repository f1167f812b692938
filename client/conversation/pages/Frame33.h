#pragma once
// TFrame33: the calendar. One instance, created hidden at start-up into the page panel and reached
// through Frame33.
#include "platform/vcl/Forms.h"

class TFrame33 : public vcl::TFrame {
  VCL_CLASS(TFrame33)
 public:
  explicit TFrame33(vcl::TComponent* AOwner);

  // Run before any conversation sub-page is shown.
  bool PrepareShow();

  // Shows that person's free time and appointments.
  void OpenPartner(int userId, const WideString& fullName, const AnsiString& userName, const WideString& comment,
                   int commType);

  int PartnerId = 0;
};

extern TFrame33* Frame33;
