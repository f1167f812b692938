/*
 * Builds the controls of the settings pages. Each helper has pagelayout make the control with the
 * given owner, parent, name and place, then sets the colours and images these pages share. Check,
 * Radio and Combo take their image lists from DataModuleZORV only when that module exists;
 * otherwise the controls keep their defaults. Input returns the edit that takes the typing and
 * hands back its frame through the reference, so the caller keeps both.
 */
#pragma once
// Builders of the controls the settings pages are laid out with: each names the control, lays it
// into its parent and gives it the look of these pages.
#include "client/controls/DataModuleZORV.h"
#include "client/controls/PageLayout.h"
#include "client/controls/ZORVColorButton.h"
#include "client/controls/ZORVColorRadio.h"
#include "client/controls/ZORVComboBox.h"
#include "client/controls/ZORVEdit.h"
#include "client/controls/ZORVPanel.h"
#include "platform/vcl/StdCtrls.h"

namespace settingsui {

// The panel colour is also the background of checks, radios, buttons and whole sub-pages. The text
// colour goes to labels and boxes, and the frame colour outlines inputs.
inline constexpr vcl::TColor kPanelColor = 11391721;
inline constexpr vcl::TColor kTextColor = 3881787;
inline constexpr vcl::TColor kFrameColor = 7976923;

using pagelayout::Place;

inline TZORVPanel* Panel(vcl::TComponent* owner, vcl::TWinControl* parent, const char* name, int left, int top,
                         int width, int height) {
  auto* p = pagelayout::Make<TZORVPanel>(owner, parent, name, left, top, width, height);
  // With no bevel and an empty caption, the panel shows only as a coloured area.
  p->SetBevelOuter(vcl::bvNone);
  p->SetColor(kPanelColor);
  p->SetCaption(WideString());
  return p;
}

// A template, so a caller can ask for another label class; each one gets the pages' text colour.
template <class Label = vcl::TTntLabel>
Label* MakeLabel(vcl::TComponent* owner, vcl::TWinControl* parent, const char* name, int left, int top,
                 const char16_t* caption) {
  auto* l = pagelayout::MakeLabel<Label>(owner, parent, name, left, top, caption);
  l->Font()->SetColor(kTextColor);
  return l;
}

// An own simple label of fixed size on white (the values the pages show).
inline TZORVSimpleLabel* Value(vcl::TComponent* owner, vcl::TWinControl* parent, const char* name, int left,
                               int top, int width) {
  auto* l = pagelayout::Make<TZORVSimpleLabel>(owner, parent, name, left, top, width, 16);
  // Auto-size is off so the label keeps the given width and a height of 16. It is not transparent,
  // so the white background shows behind the text.
  l->SetAutoSize(false);
  l->SetTransparent(false);
  l->SetColor(vcl::clWhite);
  l->SetCaption(WideString());
  l->Font()->SetColor(kTextColor);
  return l;
}

inline TZORVColorCheck* Check(vcl::TComponent* owner, vcl::TWinControl* parent, const char* name, int left,
                              int top, int width, const char16_t* caption, bool checked = false) {
  auto* c = pagelayout::Make<TZORVColorCheck>(owner, parent, name, left, top, width, 21);
  c->SetAlignment(vcl::taLeftJustify);
  c->SetCaption(caption);
  c->SetBkgndColor(kPanelColor);
  c->Font()->SetColor(kTextColor);
  if (DataModuleZORV) c->SetImages(DataModuleZORV->ImageListCheck);
  c->SetChecked(checked);
  return c;
}

inline TZORVColorRadio* Radio(vcl::TComponent* owner, vcl::TWinControl* parent, const char* name, int left,
                              int top, int width, const char16_t* caption) {
  auto* r = pagelayout::Make<TZORVColorRadio>(owner, parent, name, left, top, width, 21);
  r->SetCaption(caption);
  r->SetBkgndColor(kPanelColor);
  r->Font()->SetColor(kTextColor);
  if (DataModuleZORV) r->SetImages(DataModuleZORV->ImageListRadio);
  return r;
}

inline TZORVColorButton* Button(vcl::TComponent* owner, vcl::TWinControl* parent, const char* name, int left,
                                int top, int width, const char16_t* caption) {
  auto* b = pagelayout::Make<TZORVColorButton>(owner, parent, name, left, top, width, 25);
  b->SetCaption(caption);
  StyleColorButton(b, kPanelColor);
  return b;
}

inline TZORVComboBox* Combo(vcl::TComponent* owner, vcl::TWinControl* parent, const char* name, int left, int top,
                            int width) {
  auto* c = pagelayout::Make<TZORVComboBox>(owner, parent, name, left, top, width, 21);
  if (DataModuleZORV) c->SetImages(DataModuleZORV->ImageListCombo);
  return c;
}

// A framed input: the disabled own edit draws the frame, the plain edit inside takes the typing.
inline vcl::TTntEdit* Input(vcl::TComponent* owner, vcl::TWinControl* parent, const char* frameName,
                            TZORVEdit*& frame, const char* name, int left, int top, int width) {
  frame = pagelayout::Make<TZORVEdit>(owner, parent, frameName, left, top, width, 21);
  // Disabled, so this edit takes no typing; it only draws the coloured frame and the white field
  // behind the inner edit.
  frame->SetEnabled(false);
  frame->SetColorFrame(kFrameColor);
  frame->SetColorBkgnd(vcl::clWhite);
  // The inner edit sits 4 pixels in from the frame's edges. For a width of 170 it is 162 wide, and
  // at 16 high from top + 4 it ends at top + 20, inside the 21-high frame.
  auto* e = pagelayout::Make<vcl::TTntEdit>(owner, parent, name, left + 4, top + 4, width - 8, 16);
  e->SetBorderStyle(vcl::bsNone);
  e->SetText(WideString());
  return e;
}

}  // namespace settingsui
