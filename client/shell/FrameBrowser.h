#pragma once
// TFrameBrowser: the built-in browser page. There is no embedded web engine: an address goes to
// the system's browser and the page shows what was opened (without the query, which may carry a
// web password). One instance, created hidden at start-up into the browser panel and reached
// through FrameBrowser.
#include "platform/vcl/Forms.h"
#include "platform/vcl/ExtCtrls.h"
#include "platform/vcl/StdCtrls.h"

class TFrameBrowser : public vcl::TFrame {
  VCL_CLASS(TFrameBrowser)
 public:
  explicit TFrameBrowser(vcl::TComponent* AOwner);

  // Stands where the web view would: a panel with the note of what was opened.
  vcl::TPanel* CppWebBrowser = nullptr;
  vcl::TTntLabel* TntLabelOpened = nullptr;
  vcl::TLabel* LabelAddress = nullptr;  // an address: not translated

  // Hands the address to the system's browser ("about:blank" only blanks the page). False when
  // the shell refused it.
  bool Navigate(const AnsiString& address);
  // The address the page stands for ("about:blank" when it was blanked).
  AnsiString Address;
};

extern TFrameBrowser* FrameBrowser;
