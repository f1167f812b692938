/*
 * Builds the wait frame in code and leaves it hidden: a lowered panel fills the frame and holds a
 * centred status label above the file-copy animation, and the translator is then applied to it.
 * Once it is built, SetStatus and ShowWait change it.
 */
#include "client/tests/FrameWait.h"

#include "client/foundation/Translate.h"

TFrameWait::TFrameWait(vcl::TComponent* AOwner) : vcl::TFrame(AOwner) {
  SetName("FrameWait");
  SetBounds(0, 0, 425, 87);
  SetColor(14348540);
  Font()->SetName("Tahoma");
  Font()->SetSize(8);
  SetVisible(false);

  PanelWait = new vcl::TPanel(this);
  PanelWait->SetName("PanelWait");
  PanelWait->SetParent(this);
  PanelWait->SetAlign(vcl::alClient);
  PanelWait->SetBevelOuter(vcl::bvLowered);
  PanelWait->SetColor(14348540);
  PanelWait->SetCaption(WideString());

  TntLabelWaitStatus = new vcl::TTntLabel(this);
  TntLabelWaitStatus->SetName("TntLabelWaitStatus");
  TntLabelWaitStatus->SetParent(PanelWait);
  TntLabelWaitStatus->SetAutoSize(false);
  TntLabelWaitStatus->SetAlignment(vcl::taCenter);
  TntLabelWaitStatus->SetBounds(8, 6, 407, 14);
  TntLabelWaitStatus->Font()->SetColor(2185852);
  TntLabelWaitStatus->SetCaption(u"Status");

  AnimateWait = new vcl::TAnimate(this);
  AnimateWait->SetName("AnimateWait");
  AnimateWait->SetParent(PanelWait);
  // The animation is centred in the frame's design width: (425 - 272) / 2 = 76 px from the left.
  AnimateWait->SetBounds((425 - 272) / 2, 22, 272, 60);
  AnimateWait->SetCommonAVI(vcl::aviCopyFiles);
  AnimateWait->SetActive(false);

  // Runs after every child exists, so the translation covers all of them.
  if (Translator) Translator->TranslateFrame(this);
}

void TFrameWait::SetStatus(const WideString& text) {
  TntLabelWaitStatus->SetCaption(text);
  // Repaints at once, because the user-interface thread is busy waiting and would otherwise leave
  // queued paint messages unhandled.
  TntLabelWaitStatus->Repaint();
}

void TFrameWait::ShowWait(bool on) {
  SetVisible(on);
  AnimateWait->SetActive(on);
  // The animation starts and stops with visibility. Only showing repaints, so the page is drawn
  // before the wait begins.
  if (on) Repaint();
}
