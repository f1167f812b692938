/*
 * Builds the placeholder page under its name with leave code 20018, then translates its captions.
 */
#include "client/drills/pages/Frame1_8.h"

#include "client/foundation/Translate.h"

TFrame1_8* Frame1_8 = nullptr;

TFrame1_8::TFrame1_8(vcl::TComponent* AOwner) : TPlaceholderPage(AOwner, "Frame1_8", 20018) {
  if (Translator) Translator->TranslateFrame(this);
}
