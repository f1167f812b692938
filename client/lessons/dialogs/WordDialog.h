#pragma once
// What the two word dialogs (TForm_NewWord, TForm_ModifyWord) share: the learned-language rich
// edit with its spelling marks through a hidden twin, the suggestion menu, the right click that
// moves the caret first, the own-language edit and the two dictionary links; and what all three
// dialogs need of the main window (TWordDialogsContext).
//
// The dialogs only collect and check text; the lesson composer fills them, shows them modally,
// and reads the modal result (1 accept, 2 back, 5 delete) and the texts.
#include <functional>

#include "client/controls/ZORVColorButton.h"
#include "client/controls/ZORVEdit.h"
#include "client/controls/ZORVPanel.h"
#include "client/foundation/Tools.h"
#include "client/lessons/words/SpellChecker.h"
#include "platform/vcl/ComCtrls.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/Menus.h"
#include "platform/vcl/StdCtrls.h"

// What the word dialogs need of the main window, read at every use. Unset members: no word list,
// spelling off, every question answered No, the links do nothing.
struct TWordDialogsContext {
  std::function<TSpellChecker*()> SpellChecker;
  // The settings page's spelling option.
  std::function<bool()> SpellingOn;
  // TMsgTools::Question: 1 Yes, 2 No.
  std::function<int(const AnsiString& key, int defaultButton)> Question;
  std::function<void(const WideString& word)> OpenFreeDictionary;
  std::function<void(const WideString& word)> OpenLongmanDictionary;
};
TWordDialogsContext& WordDialogsContext();

// The dialogs' common look.
namespace worddialogs {
constexpr vcl::TColor kFormColor = 14348540;
constexpr vcl::TColor kTextColor = 3881787;  // 0x3B3B3B
constexpr int kSuggestionCount = 8;

// The question of a comma in the own-language text: on Yes the commas become semicolons and the
// dialog stays open (modal result 0); any other answer leaves the modal result as it is.
void AskAboutCommas(vcl::TCustomForm* form, vcl::TTntEdit* edit);

// Builders of the design's controls, parent form first.
TZORVSimpleLabel* AddLabel(vcl::TCustomForm* form, const char* name, int left, int top);
TZORVEdit* AddFrame(vcl::TCustomForm* form, const char* name, int left, int top, int width);
vcl::TTntEdit* AddEdit(vcl::TCustomForm* form, const char* name, int left, int top, int width);
TZORVColorButton* AddButton(vcl::TCustomForm* form, const char* name, const char16_t* caption, int left, int top,
                            vcl::TModalResult result);
void SetUpForm(vcl::TCustomForm* form, int clientWidth, int clientHeight);
}  // namespace worddialogs

class TWordDialog : public vcl::TForm {
  VCL_CLASS(TWordDialog)
 public:
  TZORVSimpleLabel* ZORVSimpleLabelDST;
  TZORVSimpleLabel* ZORVSimpleLabelSRC;
  TZORVEdit* ZORVEditDST2;
  TZORVEdit* ZORVEditSRC2;
  vcl::TTntRichEdit* TntRichEditDST;
  vcl::TTntRichEdit* TntRichEditTmpDST;
  vcl::TTntEdit* TNTEditSRC;
  TZORVSimpleLabel* ZORVSimpleLabel1;
  TZORVSimpleLabel* ZORVSimpleLabel2;
  TZORVColorButton* ZORVColorButtonCancel;
  vcl::TTntPopupMenu* TntPopupMenuWrite;
  vcl::TTntMenuItem* SuggestedStr[worddialogs::kSuggestionCount];

  void FormShow(vcl::TObject* Sender);
  void TntRichEditDSTSelectionChange(vcl::TObject* Sender);
  void TntRichEditDSTContextPopup(vcl::TObject* Sender, vcl::TPoint MousePos, bool& Handled);
  void SuggestedStrClick(vcl::TObject* Sender);
  void TntRichEditDSTMouseDown(vcl::TObject* Sender, vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y);
  void ZORVSimpleLabel1Click(vcl::TObject* Sender);
  void ZORVSimpleLabel2Click(vcl::TObject* Sender);

 protected:
  // fieldWidth: the width of the two text fields' frames.
  TWordDialog(vcl::TComponent* AOwner, int clientWidth, int clientHeight, int fieldWidth);
  // The field that has the focus when the dialog shows.
  virtual vcl::TWinControl* StartField() = 0;
  TTools Tools;

 private:
  // The learned-language text marked last; kept across showings.
  WideString lastMarked_;
};
