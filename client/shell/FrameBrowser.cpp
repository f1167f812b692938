/*
 * Defines the browser page's global instance and sets the page up as a standard page frame.
 */
#include "client/shell/FrameBrowser.h"

#include "client/controls/PageFrame.h"

TFrameBrowser* FrameBrowser = nullptr;

TFrameBrowser::TFrameBrowser(vcl::TComponent* AOwner) : vcl::TFrame(AOwner) { SetUpPageFrame(this, "FrameBrowser"); }
