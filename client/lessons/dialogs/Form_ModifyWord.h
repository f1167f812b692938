#pragma once
// TForm_ModifyWord: the dialog of a word's correction in the lesson composer, "Módosít" (modal
// result 1), "Töröl" (5) or "Vissza" (2). Made hidden at start-up and reached through Form_ModifyWord.
#include "client/lessons/dialogs/WordDialog.h"

class TForm_ModifyWord : public TWordDialog {
  VCL_CLASS(TForm_ModifyWord)
 public:
  explicit TForm_ModifyWord(vcl::TComponent* AOwner);
  TZORVColorButton* ZORVColorButtonDelete;
  TZORVColorButton* ZORVColorButtonModify;
  // Only the own-language text is needed; commas as in TForm_NewWord.
  void ZORVColorButtonModifyClick(vcl::TObject* Sender);

 protected:
  vcl::TWinControl* StartField() override { return TntRichEditDST; }
};

extern TForm_ModifyWord* Form_ModifyWord;
