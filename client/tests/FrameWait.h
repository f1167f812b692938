#pragma once
// TFrameWait: the panel shown over the work area while the user-interface thread waits for a long
// server-command step (a test's workers, leftover answers, a media upload): a status text and the
// file-copy animation, which runs exactly while the page is visible.
#include "client/tests/Animate.h"
#include "platform/vcl/ExtCtrls.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/StdCtrls.h"

class TFrameWait : public vcl::TFrame {
  VCL_CLASS(TFrameWait)

 public:
  explicit TFrameWait(vcl::TComponent* AOwner);

  void SetStatus(const WideString& text);
  void ShowWait(bool on);

  vcl::TPanel* PanelWait = nullptr;
  vcl::TTntLabel* TntLabelWaitStatus = nullptr;
  vcl::TAnimate* AnimateWait = nullptr;
};
