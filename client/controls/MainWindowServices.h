#pragma once
// TMainWindowServices: what a page needs of the main window. The pages live in the window targets
// of their subsystems, below the shell; the main window implements this interface and registers
// itself, so that the shell links the page targets and never the reverse (as TDrillsContext and
// TScpCommHost do for the stores and the server-command binding).
//
// User-interface thread only.
#include "platform/vcl/Strings.h"

namespace vcl {
class TControl;
}

class TMainWindowServices {
 public:
  virtual ~TMainWindowServices() = default;

  // The action log (navigation codes: 10000 + page code shown, 20000 + page code hidden).
  virtual void LogAction(int code) = 0;
  // Lays out the common page header with the translated header key, makes it and the page
  // visible, updates the help link and records the show code.
  virtual void ShowPage(vcl::TControl* page, const AnsiString& headerKey, int showCode) = 0;
  // The help-video link of the visible page (after a page made itself visible).
  virtual void UpdateHelpLink() = 0;
  // Finishes and hides the visible page; false when the learner kept unsaved lesson edits.
  virtual bool LeaveCurrentFrame() = 0;
  // Opens conversation sub-page 1..4 (partners, conversation, calendar, drafts).
  virtual void SelectCommPage(int tab) = 0;
};

// The main window while it exists, else null.
TMainWindowServices* MainWindowServices();
void SetMainWindowServices(TMainWindowServices* services);
