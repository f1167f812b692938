#pragma once
// TForm_NewWord: the dialog of a new word in the lesson composer, "Felvesz" (modal result 1) or
// "Vissza" (2). Made hidden at start-up and reached through Form_NewWord.
#include "client/lessons/dialogs/WordDialog.h"

class TForm_NewWord : public TWordDialog {
  VCL_CLASS(TForm_NewWord)
 public:
  explicit TForm_NewWord(vcl::TComponent* AOwner);
  TZORVColorButton* ZORVColorButtonOk;
  // Both fields are needed; a comma in the own-language text asks whether it is a synonym list.
  void ZORVColorButtonOkClick(vcl::TObject* Sender);

 protected:
  vcl::TWinControl* StartField() override { return TNTEditSRC; }
};

extern TForm_NewWord* Form_NewWord;
