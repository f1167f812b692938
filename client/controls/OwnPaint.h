#pragma once
// Small drawing helpers shared by the own controls.
#include "platform/vcl/Graphics.h"
#include "platform/vcl/ImageList.h"

namespace zorvpaint {

// out becomes a copy of g whose transparent colour is the colour of its top-left pixel
// (fixed-colour transparency, not a mask); an empty g empties out.
void KeyedCopy(const vcl::TGraphic* g, vcl::TBitmap& out);

// Copies pictures 0 .. count - 1 of a list into out[0 .. count - 1], each keyed by its top-left
// pixel; pictures the list does not have (or no list) leave their bitmap empty.
void CopyListImages(const vcl::TCustomImageList* list, vcl::TBitmap* out, int count);

// The colours the own controls share.
constexpr vcl::TColor kDarkGrey = 0x3B3B3B;

}  // namespace zorvpaint
