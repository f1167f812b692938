#pragma once
// The two draft panels of the conversation page: TFrame_Topic1 (a text box above "Vázlat
// archiválása" and "Vázlat átküldése") and TFrame_Topic2 ("Vázlat megnyitása", "Vázlat törlése").
// Drafts are neither stored nor sent: every button stays disabled and has no handler. One
// instance each, created hidden by the main window, reached through Frame_Topic1 and Frame_Topic2.
#include "platform/vcl/ComCtrls.h"
#include "platform/vcl/Forms.h"

class TZORVColorButton;

class TFrame_Topic1 : public vcl::TFrame {
  VCL_CLASS(TFrame_Topic1)
 public:
  explicit TFrame_Topic1(vcl::TComponent* AOwner);
  vcl::TTntRichEdit* TntRichEditTopic = nullptr;
  TZORVColorButton* ZORVColorButtonNext = nullptr;
  TZORVColorButton* ZORVColorButton3 = nullptr;
};

class TFrame_Topic2 : public vcl::TFrame {
  VCL_CLASS(TFrame_Topic2)
 public:
  explicit TFrame_Topic2(vcl::TComponent* AOwner);
  TZORVColorButton* ZORVColorButtonNext = nullptr;
  TZORVColorButton* ZORVColorButton3 = nullptr;
};

extern TFrame_Topic1* Frame_Topic1;
extern TFrame_Topic2* Frame_Topic2;
