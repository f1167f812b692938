#pragma once
// TFrameBrowser: the built-in browser page. There is no embedded web engine: an address goes to
// the system's browser and the page shows what was opened. One instance, created hidden at
// start-up into the browser panel and reached through FrameBrowser.
#include "platform/vcl/Forms.h"

class TFrameBrowser : public vcl::TFrame {
  VCL_CLASS(TFrameBrowser)
 public:
  explicit TFrameBrowser(vcl::TComponent* AOwner);

  // The address the page stands for ("about:blank" when it was blanked).
  void Navigate(const AnsiString& address) { Address = address; }
  AnsiString Address;
};

extern TFrameBrowser* FrameBrowser;
