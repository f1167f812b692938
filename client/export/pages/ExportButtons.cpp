/*
 * Builds the two foot buttons of an export page at fixed places, returns them through the
 * reference parameters and moves the given click handlers into them. The button pictures are
 * applied only when both the data module and its button list exist.
 */
#include "client/export/pages/ExportButtons.h"

#include <utility>

#include "client/controls/DataModuleZORV.h"
#include "client/controls/PageLayout.h"

void MakeExportButtons(vcl::TFrame* page, TZORVColorButton* selectFile, TZORVColorButton*& exportButton,
                       TZORVColorButton*& back, vcl::TNotifyEvent onExport, vcl::TNotifyEvent onBack) {
  exportButton = pagelayout::Make<TZORVColorButton>(page, page, "ZORVColorButtonExport", 500, 350, 120, 28);
  exportButton->SetCaption(u"Exportálás");
  exportButton->SetEnabled(false);
  exportButton->OnClick = std::move(onExport);
  back = pagelayout::Make<TZORVColorButton>(page, page, "ZORVColorButton2", 20, 350, 120, 28);
  back->SetCaption(u"< Vissza");
  back->OnClick = std::move(onBack);
  // selectFile is dereferenced here along with the two new buttons, so the caller must have made
  // it before this call.
  if (vcl::TImageList* images = DataModuleZORV ? DataModuleZORV->ImageListButton : nullptr)
    for (TZORVColorButton* b : {selectFile, exportButton, back}) b->SetImages(images);
}
