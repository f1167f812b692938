// The three word dialogs' own parts: their buttons, sizes and acceptance checks.
#include "client/foundation/Translate.h"
#include "client/lessons/dialogs/Form_ModifySynonym.h"
#include "client/lessons/dialogs/Form_ModifyWord.h"
#include "client/lessons/dialogs/Form_NewWord.h"

using namespace vcl;
using namespace worddialogs;

// The three dialog pointers start null; nothing in this file creates the dialogs or assigns them.
TForm_NewWord* Form_NewWord = nullptr;
TForm_ModifyWord* Form_ModifyWord = nullptr;
TForm_ModifySynonym* Form_ModifySynonym = nullptr;

// The base builds the shared controls on a 358 by 118 client area with 310-pixel text frames. This
// dialog moves Back to 128 and adds only the accept button to its right.
TForm_NewWord::TForm_NewWord(TComponent* AOwner) : TWordDialog(AOwner, 358, 118, 310) {
  ZORVColorButtonCancel->SetLeft(128);
  // The accept button closes with mrOk (1, accept), but its click handler can set the form's modal
  // result back so the dialog stays open.
  ZORVColorButtonOk = AddButton(this, "ZORVColorButtonOk", u"Felvesz", 245, 84, mrOk);
  ZORVColorButtonOk->SetDefault(true);
  ZORVColorButtonOk->OnClick = [this](TObject* s) { ZORVColorButtonOkClick(s); };
  if (Translator) Translator->TranslateForm(this);
}

void TForm_NewWord::ZORVColorButtonOkClick(TObject*) {
  // Accepting needs both texts: an empty own-language or learned-language field sets mrNone, which
  // keeps the dialog open. The comma question is still asked afterwards. On Yes it also leaves the
  // result at 0; on No an empty field still blocks.
  if (TNTEditSRC->Text().empty()) SetModalResult(mrNone);
  if (TntRichEditDST->Text().empty()) SetModalResult(mrNone);
  AskAboutCommas(this, TNTEditSRC);
}

// The client area is 387 by 117 with 339-pixel frames; Back moves to 40 to make room for Delete
// and Modify beside it.
TForm_ModifyWord::TForm_ModifyWord(TComponent* AOwner) : TWordDialog(AOwner, 387, 117, 339) {
  ZORVColorButtonCancel->SetLeft(40);
  // Delete closes with mrIgnore, the 5 the composer reads as delete. It has no click handler, so
  // no check runs before it closes.
  ZORVColorButtonDelete = AddButton(this, "ZORVColorButtonDelete", u"Töröl", 157, 83, mrIgnore);
  ZORVColorButtonModify = AddButton(this, "ZORVColorButtonModify", u"Módosít", 274, 83, mrOk);
  ZORVColorButtonModify->SetDefault(true);
  ZORVColorButtonModify->OnClick = [this](TObject* s) { ZORVColorButtonModifyClick(s); };
  if (Translator) Translator->TranslateForm(this);
}

// Only the own-language text must be filled here; unlike the new-word dialog, the learned-language
// edit is not checked.
void TForm_ModifyWord::ZORVColorButtonModifyClick(TObject*) {
  if (TNTEditSRC->Text().empty()) SetModalResult(mrNone);
  AskAboutCommas(this, TNTEditSRC);
}

// This dialog is not a TWordDialog. It builds its own controls: two label pairs at tops 10 and 32
// above one own-language edit, then Back and Modify.
TForm_ModifySynonym::TForm_ModifySynonym(TComponent* AOwner) : TForm(AOwner) {
  SetUpForm(this, 358, 140);
  ZORVSimpleLabelDSTORI = AddLabel(this, "ZORVSimpleLabelDSTORI", 8, 10);
  ZORVSimpleLabelSRCORI = AddLabel(this, "ZORVSimpleLabelSRCORI", 8, 32);
  // The lambda makes a fixed-size, transparent, initially empty caption, 306 pixels wide, beside a
  // label at the given top.
  auto text = [this](const char* name, int top) {
    auto* l = New<TTntLabel>(this);
    l->SetName(name);
    l->SetParent(this);
    l->SetAutoSize(false);
    l->SetBounds(44, top, 306, 14);
    l->SetTransparent(true);
    l->SetCaption(WideString());
    l->Font()->SetColor(kTextColor);
    return l;
  };
  TntLabelDSTORI = text("TntLabelDSTORI", 10);
  TntLabelSRCORI = text("TntLabelSRCORI", 32);
  ZORVSimpleLabelSRC = AddLabel(this, "ZORVSimpleLabelSRC", 8, 63);
  ZORVEditSRC2 = AddFrame(this, "ZORVEditSRC2", 40, 58, 310);
  TNTEditSRC = AddEdit(this, "TNTEditSRC", 44, 61, 302);
  ZORVColorButtonCancel = AddButton(this, "ZORVColorButtonCancel", u"Vissza", 128, 106, mrCancel);
  ZORVColorButtonCancel->SetCancel(true);
  ZORVColorButtonModify = AddButton(this, "ZORVColorButtonModify", u"Módosít", 245, 106, mrOk);
  ZORVColorButtonModify->SetDefault(true);
  ZORVColorButtonModify->OnClick = [this](TObject* s) { ZORVColorButtonModifyClick(s); };
  // Each showing puts the focus in the edit, when the edit can take it.
  OnShow = [this](TObject* s) { FormShow(s); };
  if (Translator) Translator->TranslateForm(this);
}

void TForm_ModifySynonym::FormShow(TObject*) {
  if (TNTEditSRC->CanFocus()) TNTEditSRC->SetFocus();
}

// No emptiness check runs here, only the comma question, so an empty text is accepted.
void TForm_ModifySynonym::ZORVColorButtonModifyClick(TObject*) { AskAboutCommas(this, TNTEditSRC); }
