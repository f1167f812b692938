#pragma once
// TForm_PanelOneSizeable: the empty sizeable host window that stays on top, into which the test
// runner page can be moved out of the main window and back. The entry point creates it hidden
// after the main window and frees it after the main window.
#include "platform/vcl/Forms.h"

class TForm_PanelOneSizeable : public vcl::TForm {
  VCL_CLASS(TForm_PanelOneSizeable)
 public:
  static constexpr int kMinClientWidth = 649, kMinClientHeight = 429;
  explicit TForm_PanelOneSizeable(vcl::TComponent* AOwner);
};

extern TForm_PanelOneSizeable* Form_PanelOneSizeable;
