/*
 * Builds the placeholder page under its name with leave code 20016, then translates its captions.
 */
#include "client/drills/pages/Frame1_6.h"

#include "client/foundation/Translate.h"

TFrame1_6* Frame1_6 = nullptr;

TFrame1_6::TFrame1_6(vcl::TComponent* AOwner) : TPlaceholderPage(AOwner, "Frame1_6", 20016) {
  if (Translator) Translator->TranslateFrame(this);
}
