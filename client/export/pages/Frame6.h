#pragma once
// TFrame6: the export menu. One instance, created hidden at start-up into the page panel and reached
// through Frame6.
#include "client/controls/ZORVColorRadio.h"
#include "platform/vcl/Forms.h"

class TFrame6 : public vcl::TFrame {
  VCL_CLASS(TFrame6)
 public:
  explicit TFrame6(vcl::TComponent* AOwner);

  // Fills the export page's lesson grid; run before the page is laid out.
  void LoadLessons();

  // The MP3 export option, checked before the page is shown.
  TZORVColorRadio* ZORVColorRadio1 = nullptr;
};

extern TFrame6* Frame6;
