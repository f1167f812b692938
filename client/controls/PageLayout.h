#pragma once
// Builders the pages are laid out with in code: each control is named (translation and tests find
// it by name), owned by the page and placed into its parent.
#include "platform/vcl/Controls.h"
#include "platform/vcl/StdCtrls.h"

namespace pagelayout {

inline void Place(vcl::TControl* c, vcl::TWinControl* parent, const char* name, int left, int top, int width,
                  int height) {
  c->SetName(name);
  c->SetParent(parent);
  c->SetBounds(left, top, width, height);
}

template <class T>
T* Make(vcl::TComponent* owner, vcl::TWinControl* parent, const char* name, int left, int top, int width,
        int height) {
  T* c = vcl::New<T>(owner);
  Place(c, parent, name, left, top, width, height);
  return c;
}

// A label that sizes itself to its caption.
template <class Label = vcl::TTntLabel>
Label* MakeLabel(vcl::TComponent* owner, vcl::TWinControl* parent, const char* name, int left, int top,
                 const WideString& caption) {
  auto* l = vcl::New<Label>(owner);
  l->SetName(name);
  l->SetParent(parent);
  l->SetLeft(left);
  l->SetTop(top);
  l->SetCaption(caption);
  return l;
}

// A one-line label of fixed size, transparent on the page colour: a section title, or the caption
// beside a control.
inline vcl::TTntLabel* Title(vcl::TComponent* owner, vcl::TWinControl* parent, const char* name, int left, int top,
                             int width, const WideString& caption) {
  auto* l = Make<vcl::TTntLabel>(owner, parent, name, left, top, width, 16);
  l->SetTransparent(true);
  l->SetCaption(caption);
  return l;
}

}  // namespace pagelayout
