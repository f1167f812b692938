/*
 * Builds the placeholder page under its name with leave code 20019, then translates its captions.
 */
#include "client/drills/pages/Frame1_9.h"

#include "client/foundation/Translate.h"

TFrame1_9* Frame1_9 = nullptr;

TFrame1_9::TFrame1_9(vcl::TComponent* AOwner) : TPlaceholderPage(AOwner, "Frame1_9", 20019) {
  if (Translator) Translator->TranslateFrame(this);
}
