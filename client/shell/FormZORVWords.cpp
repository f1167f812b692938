// The main window's English word list and the three word dialogs of the lesson composer.
#include "client/lessons/dialogs/Form_ModifySynonym.h"
#include "client/lessons/dialogs/Form_ModifyWord.h"
#include "client/lessons/dialogs/Form_NewWord.h"
#include "client/shell/FormZORV.h"
#include "client/shell/SettingsPages.h"

// Loads the spell checker's English word list from the program's data folder, and creates and
// frees the lesson composer's three word dialogs, which the main form owns. Before any dialog is
// created, CreateWordDialogs fills the shared word-dialog context with callbacks into this form.
// FreeWordDialogs frees each dialog that exists and then resets that context. ShowDictionaryLinks
// shows the dictionary links of the new-word and modify-word dialogs only when the target language
// is English.
void TFormZORV::LoadWordList() { SpellChecker.LoadWordList(DataFolderOfProgram() + u"SPL/zorv.eng"); }

void TFormZORV::CreateWordDialogs() {
  TWordDialogsContext& context = WordDialogsContext();
  context.SpellChecker = [this] { return &SpellChecker; };
  // If Frame81 has not been created yet, spelling counts as off.
  context.SpellingOn = [] { return Frame81 && Frame81->ZORVColorCheckSpelling->Checked(); };
  context.Question = [this](const AnsiString& key, int defaultButton) {
    // Without MsgTools, the question returns 2 and no box is shown.
    return MsgTools ? MsgTools->Question(key, defaultButton) : 2;
  };
  context.OpenFreeDictionary = [this](const WideString& word) { OpenFreeDictionary(word); };
  context.OpenLongmanDictionary = [this](const WideString& word) { OpenLongmanDictionary(word); };
  Form_NewWord = vcl::New<TForm_NewWord>(this);
  Form_ModifyWord = vcl::New<TForm_ModifyWord>(this);
  Form_ModifySynonym = vcl::New<TForm_ModifySynonym>(this);
}

void TFormZORV::FreeWordDialogs() {
  // The pointer is taken by reference so the member is nulled, so a second FreeWordDialogs call
  // skips dialogs that are already freed.
  auto free = [](auto*& form) {
    if (!form) return;
    form->Free();
    form = nullptr;
  };
  free(Form_NewWord);
  free(Form_ModifyWord);
  free(Form_ModifySynonym);
  // The context goes back to a default value, which drops the callbacks that capture this form.
  WordDialogsContext() = TWordDialogsContext();
}

void TFormZORV::ShowDictionaryLinks() {
  const bool english = TargetLanguage == "ENG";
  // Only two dialogs carry the links. The casts give the braced list one common element type, and
  // any dialog not yet created is skipped.
  for (TWordDialog* dialog : {static_cast<TWordDialog*>(Form_NewWord), static_cast<TWordDialog*>(Form_ModifyWord)}) {
    if (!dialog) continue;
    dialog->ZORVSimpleLabel1->SetVisible(english);
    dialog->ZORVSimpleLabel2->SetVisible(english);
  }
}
