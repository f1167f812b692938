/*
 * Gives page frames their shared look. SetUpPageFrame names, sizes, colours and hides a frame,
 * MakePageTabs adds a tab control of 143-pixel tabs, MakeTabLabel adds a bold centred caption with
 * a hand cursor, and MakeSubPagePanel adds a borderless panel.
 */
#include "client/controls/PageFrame.h"

#include "client/controls/ZORVPanel.h"
#include "platform/vcl/StdCtrls.h"

void SetUpPageFrame(vcl::TFrame* frame, const char* name) {
  frame->SetName(name);
  frame->SetBounds(0, 0, kPageFrameWidth, kPageFrameHeight);
  frame->SetColor(kPageFrameColor);
  frame->Font()->SetName("Tahoma");
  frame->Font()->SetHeight(-11);
  // The frame starts hidden, so the caller has to show it.
  frame->SetVisible(false);
}

TZORVTab* MakePageTabs(vcl::TFrame* frame, int tabCount) {
  auto* tab = vcl::New<TZORVTab>(frame);
  tab->SetName("ZORVTab");
  tab->SetParent(frame);
  tab->SetBounds(8, 12, 623, 373);
  tab->SetTabCount(tabCount);
  tab->SetTabWidth1(143);
  tab->SetTabWidth2(143);
  // Tabs 1 and 2 always get a width; tabs 3 and 4 get one only when tabCount exceeds 2 or 3.
  if (tabCount > 2) tab->SetTabWidth3(143);
  if (tabCount > 3) tab->SetTabWidth4(143);
  tab->SetColor(kPageFrameColor);
  tab->SetColorBorder(7976923);
  return tab;
}

vcl::TTntLabel* MakeTabLabel(vcl::TFrame* frame, const char* name, int left, const char16_t* caption) {
  auto* l = vcl::New<vcl::TTntLabel>(frame);
  l->SetName(name);
  l->SetParent(frame);
  l->SetAutoSize(false);
  l->SetBounds(left, 20, 135, 16);
  l->SetAlignment(vcl::taCenter);
  l->SetCursor(vcl::crHandPoint);
  l->SetTransparent(true);
  l->SetCaption(caption);
  l->Font()->SetName("Tahoma");
  l->Font()->SetHeight(-13);
  l->Font()->SetStyle({vcl::fsBold});
  l->Font()->SetColor(15359);
  return l;
}

TZORVPanel* MakeSubPagePanel(vcl::TFrame* frame) {
  auto* panel = vcl::New<TZORVPanel>(frame);
  panel->SetName("ZORVPanelParent");
  panel->SetParent(frame);
  // The tab control spans x 8 to 631 and y 12 to 385; this panel spans x 11 to 628 and y 42 to
  // 382, so it sits 3 pixels inside the tab control's sides and bottom.
  panel->SetBounds(11, 42, 617, 340);
  panel->SetBevelOuter(vcl::bvNone);
  panel->SetBevelInner(vcl::bvNone);
  panel->SetColor(kSubPagePanelColor);
  panel->SetCaption(u"");
  return panel;
}
