#pragma once
// TForm_ModifySynonym: the dialog that corrects the own-language synonyms of a word, over its
// present texts; "Módosít" (modal result 1) or "Vissza" (2). No spelling help and no links.
// Made hidden at start-up and reached through Form_ModifySynonym.
#include "client/lessons/dialogs/WordDialog.h"

class TForm_ModifySynonym : public vcl::TForm {
  VCL_CLASS(TForm_ModifySynonym)
 public:
  explicit TForm_ModifySynonym(vcl::TComponent* AOwner);
  TZORVSimpleLabel* ZORVSimpleLabelDSTORI;
  TZORVSimpleLabel* ZORVSimpleLabelSRCORI;
  vcl::TTntLabel* TntLabelDSTORI;
  vcl::TTntLabel* TntLabelSRCORI;
  TZORVSimpleLabel* ZORVSimpleLabelSRC;
  TZORVEdit* ZORVEditSRC2;
  vcl::TTntEdit* TNTEditSRC;
  TZORVColorButton* ZORVColorButtonCancel;
  TZORVColorButton* ZORVColorButtonModify;
  void FormShow(vcl::TObject* Sender);
  // No emptiness test; commas as in TForm_NewWord.
  void ZORVColorButtonModifyClick(vcl::TObject* Sender);
};

extern TForm_ModifySynonym* Form_ModifySynonym;
