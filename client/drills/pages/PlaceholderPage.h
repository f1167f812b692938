#pragma once
// TPlaceholderPage: a learning page that holds no drill yet. It keeps the pattern of the learning
// pages (a start, a finish run when the learning area is left, "< Vissza" back to the launcher), so
// that the launcher and the main window treat it as any other; "Következő >" does nothing.
#include <cstdint>

#include "client/controls/ZORVColorButton.h"
#include "client/controls/ZORVPanel.h"
#include "platform/vcl/Forms.h"

class TPlaceholderPage : public vcl::TFrame {
 public:
  // leaveCode: what "< Vissza" logs before the launcher's show code.
  TPlaceholderPage(vcl::TComponent* AOwner, const char* name, int32_t leaveCode);

  // Nothing to register.
  void FinishQuestion() {}
  // "< Vissza": back to the launcher, as the main window would show it.
  void ZORVColorButton2Click(vcl::TObject* Sender);

  TZORVPanel* ZORVPanel1 = nullptr;
  TZORVColorButton* ZORVColorButton2 = nullptr;
  TZORVColorButton* ZORVColorButtonNext = nullptr;

 private:
  int32_t leaveCode_;
};
