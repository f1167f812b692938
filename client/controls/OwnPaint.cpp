/*
 * Makes colour-keyed bitmap copies: KeyedCopy copies a graphic and keys its transparency to the
 * top-left pixel, and CopyListImages does this for each list picture, emptying any bitmap it
 * cannot fill.
 */
#include "client/controls/OwnPaint.h"

namespace zorvpaint {

void KeyedCopy(const vcl::TGraphic* g, vcl::TBitmap& out) {
  if (!g || g->Empty()) {
    out.SetSize(0, 0);
    return;
  }
  out.SetTransparent(false);
  out.Assign(g);
  out.SetTransparentColor(out.Pixel(0, 0));
  out.SetTransparent(true);
}

void CopyListImages(const vcl::TCustomImageList* list, vcl::TBitmap* out, int count) {
  for (int i = 0; i < count; ++i) {
    vcl::TBitmap picture;
    if (list && i < list->Count() && list->GetBitmap(i, &picture))
      KeyedCopy(&picture, out[i]);
    else
      out[i].SetSize(0, 0);
  }
}

}  // namespace zorvpaint
