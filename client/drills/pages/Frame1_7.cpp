/*
 * Builds the placeholder page under its name with leave code 20017, then translates its captions.
 */
#include "client/drills/pages/Frame1_7.h"

#include "client/foundation/Translate.h"

TFrame1_7* Frame1_7 = nullptr;

TFrame1_7::TFrame1_7(vcl::TComponent* AOwner) : TPlaceholderPage(AOwner, "Frame1_7", 20017) {
  if (Translator) Translator->TranslateFrame(this);
}
