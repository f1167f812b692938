#pragma once
// Builders the conversation page, its chat frames and their windows share.
#include "client/controls/DataModuleZORV.h"
#include "client/controls/PageFrame.h"
#include "client/controls/PageLayout.h"
#include "client/controls/ZORVColorButton.h"
#include "client/foundation/Translate.h"
#include "platform/vcl/Menus.h"

namespace chatparts {

inline void SetFont(vcl::TFont* font, int height, vcl::TColor color) {
  font->SetName("Tahoma");
  font->SetHeight(height);
  font->SetColor(color);
}

// A colour button of the page style, on a background colour.
inline TZORVColorButton* Button(vcl::TComponent* owner, vcl::TWinControl* parent, const char* name,
                                const char16_t* caption, int left, int top, int width, vcl::TColor background) {
  auto* b = pagelayout::Make<TZORVColorButton>(owner, parent, name, left, top, width, 25);
  b->SetCaption(caption);
  b->SetBkgndColor(background);
  SetFont(b->Font(), -12, vcl::clWhite);
  b->Font()->SetStyle({vcl::fsBold});
  if (DataModuleZORV) b->SetImages(DataModuleZORV->ImageListButton);
  return b;
}

inline WideString Text(const AnsiString& key) { return Translator ? Translator->Translate(key) : vcl::AnsiToWide(key); }

// A menu item under its component name (none for a separator), which the translator keys captions by.
inline vcl::TTntMenuItem* MenuItem(vcl::TComponent* owner, vcl::TMenuItem* parent, const char* name,
                                   const WideString& caption, vcl::TNotifyEvent onClick = nullptr) {
  auto* item = vcl::New<vcl::TTntMenuItem>(owner);
  if (name) item->SetName(name);
  item->SetCaption(caption);
  item->OnClick = std::move(onClick);
  parent->Add(item);
  return item;
}

inline vcl::TTntMenuItem* MenuItem(vcl::TComponent* owner, vcl::TPopupMenu* menu, const char* name,
                                   const WideString& caption, vcl::TNotifyEvent onClick = nullptr) {
  return MenuItem(owner, menu->Items(), name, caption, std::move(onClick));
}

}  // namespace chatparts
