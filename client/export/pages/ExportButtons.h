#pragma once
// The foot of both export pages: "Exportálás" on the right, disabled until there is something to
// export, and "< Vissza" on the left; they and the page's "..." button take the button pictures.
#include "client/controls/ZORVColorButton.h"
#include "platform/vcl/Forms.h"

void MakeExportButtons(vcl::TFrame* page, TZORVColorButton* selectFile, TZORVColorButton*& exportButton,
                       TZORVColorButton*& back, vcl::TNotifyEvent onExport, vcl::TNotifyEvent onBack);
