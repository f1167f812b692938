/*
 * Builds the shared look of the lesson composer's word dialogs and the spelling behaviour of
 * TWordDialog. The worddialogs helpers make a borderless hidden form and its labels, framed edits
 * and buttons at given bounds, and the dialog constructors call them in turn. Everything outside
 * the dialogs (the question box, the spelling switch, the spell checker, the dictionary openers)
 * comes through the one TWordDialogsContext as optional callbacks, each tested before use, so a
 * dialog still works when none is set. The DST rich edit is re-marked for unknown words through a
 * hidden twin, and its right-click menu offers the checker's suggestions for the word under the
 * caret.
 */
#include "client/lessons/dialogs/WordDialog.h"

#include "client/controls/DataModuleZORV.h"
#include "client/foundation/Translate.h"

using namespace vcl;

// A function-local static: it is made on the first call and shared by every dialog, and its
// callbacks stay empty until other code sets them.
TWordDialogsContext& WordDialogsContext() {
  static TWordDialogsContext context;
  return context;
}

namespace worddialogs {

namespace {
void Tahoma(TFont* font, int height, TColor color) {
  font->SetName("Tahoma");
  font->SetHeight(height);
  font->SetColor(color);
}
}  // namespace

// The form is left hidden and borderless; the client size is set rather than the outer size, so
// callers' control positions are measured from the client area.
void SetUpForm(TCustomForm* form, int clientWidth, int clientHeight) {
  form->SetBorderStyle(bsNone);
  form->SetPosition(poDesigned);
  form->SetColor(kFormColor);
  Tahoma(form->Font(), -11, kTextColor);
  form->SetClientWidth(clientWidth);
  form->SetClientHeight(clientHeight);
  form->SetVisible(false);
}

TZORVSimpleLabel* AddLabel(TCustomForm* form, const char* name, int left, int top) {
  auto* l = New<TZORVSimpleLabel>(form);
  l->SetName(name);
  l->SetParent(form);
  l->SetLeft(left);
  l->SetTop(top);
  l->SetCaption(WideString());
  l->SetTransparent(true);
  Tahoma(l->Font(), -11, kTextColor);
  l->Font()->SetStyle({fsBold});
  return l;
}

// Only a white box, disabled so it never takes focus or input; callers place the 16-pixel
// borderless edit from AddEdit inside it, e.g. frame at x 40, y 36 and edit at x 44, y 39,
// fieldWidth − 8 wide.
TZORVEdit* AddFrame(TCustomForm* form, const char* name, int left, int top, int width) {
  auto* e = New<TZORVEdit>(form);
  e->SetName(name);
  e->SetParent(form);
  e->SetBounds(left, top, width, 21);
  e->SetEnabled(false);
  e->SetColorBkgnd(clWhite);
  return e;
}

TTntEdit* AddEdit(TCustomForm* form, const char* name, int left, int top, int width) {
  auto* e = New<TTntEdit>(form);
  e->SetName(name);
  e->SetParent(form);
  e->SetBounds(left, top, width, 16);
  e->SetBorderStyle(bsNone);
  e->SetText(WideString());
  Tahoma(e->Font(), -11, kTextColor);
  return e;
}

// A 105×25 button that ends a modal showing with the given result; it gets its images only while
// DataModuleZORV exists.
TZORVColorButton* AddButton(TCustomForm* form, const char* name, const char16_t* caption, int left, int top,
                            TModalResult result) {
  auto* b = New<TZORVColorButton>(form);
  b->SetName(name);
  b->SetParent(form);
  b->SetBounds(left, top, 105, 25);
  b->SetCaption(caption);
  b->SetModalResult(result);
  b->SetBkgndColor(kFormColor);
  Tahoma(b->Font(), -12, clWhite);
  b->Font()->SetStyle({fsBold});
  if (DataModuleZORV) b->SetImages(DataModuleZORV->ImageListButton);
  return b;
}

// Text without a comma is left alone. Otherwise, only an answer of 1 changes anything: "a, b"
// becomes "a; b" and the modal result goes back to mrNone, so the dialog stays open on the changed
// text. Any other answer, or a missing Question callback, keeps both the text and the modal
// result.
void AskAboutCommas(TCustomForm* form, TTntEdit* edit) {
  WideString text = edit->Text();
  if (text.find(u',') == WideString::npos) return;
  const auto& ask = WordDialogsContext().Question;
  if (!ask || ask("QST#SZINONIMA", 2) != 1) return;
  std::replace(text.begin(), text.end(), u',', u';');
  edit->SetText(text);
  form->SetModalResult(mrNone);
}

}  // namespace worddialogs

// Rows are placed by fixed offsets: the DST row's frame is at y 8 with its rich edit at x 44, y 11
// inside it, and the SRC row's frame is at y 36 with its edit at y 39.
TWordDialog::TWordDialog(TComponent* AOwner, int clientWidth, int clientHeight, int fieldWidth) : TForm(AOwner) {
  using namespace worddialogs;
  SetUpForm(this, clientWidth, clientHeight);

  ZORVSimpleLabelDST = AddLabel(this, "ZORVSimpleLabelDST", 8, 13);
  ZORVSimpleLabelSRC = AddLabel(this, "ZORVSimpleLabelSRC", 8, 41);
  ZORVEditDST2 = AddFrame(this, "ZORVEditDST2", 40, 8, fieldWidth);
  ZORVEditSRC2 = AddFrame(this, "ZORVEditSRC2", 40, 36, fieldWidth);

  // One line, no breaks and no wrapping; the hidden twin only carries the marking.
  auto richEdit = [this, fieldWidth](const char* name) {
    auto* r = New<TTntRichEdit>(this);
    r->SetName(name);
    r->SetParent(this);
    r->SetBounds(44, 11, fieldWidth - 8, 16);
    r->SetBorderStyle(bsNone);
    r->SetScrollBars(ssNone);
    r->SetWordWrap(false);
    r->SetWantReturns(false);
    r->SetHideSelection(true);
    Tahoma(r->Font(), -11, kTextColor);
    return r;
  };
  // The twin has the same bounds and font as the visible field but is never shown and never tabbed
  // to; it only takes the marking.
  TntRichEditTmpDST = richEdit("TntRichEditTmpDST");
  TntRichEditTmpDST->SetVisible(false);
  TntRichEditTmpDST->SetTabStop(false);
  TntRichEditDST = richEdit("TntRichEditDST");
  TNTEditSRC = AddEdit(this, "TNTEditSRC", 44, 39, fieldWidth - 8);

  auto link = [this](const char* name, int left, const char16_t* caption, const char16_t* hint) {
    TZORVSimpleLabel* l = AddLabel(this, name, left, 62);
    l->SetCaption(caption);
    l->SetHint(hint);
    l->SetShowHint(true);
    l->Font()->SetColor(clNavy);
    l->Font()->SetStyle({fsUnderline});
    l->SetCursor(crHandPoint);
    return l;
  };
  ZORVSimpleLabel1 =
      link("ZORVSimpleLabel1", 40, u"The Free Dictionary", u"Ugrás a 'The Free Dictionary' online szótárra");
  ZORVSimpleLabel2 = link("ZORVSimpleLabel2", 160, u"Longman", u"Ugrás a 'Longman' online szótárra");

  TntPopupMenuWrite = New<TTntPopupMenu>(this);
  TntPopupMenuWrite->SetName("TntPopupMenuWrite");
  for (int i = 0; i < kSuggestionCount; ++i) {
    auto* item = New<TTntMenuItem>(this);
    item->SetName("SuggestedStr" + IntToStr(i + 1));
    item->OnClick = [this](TObject* s) { SuggestedStrClick(s); };
    TntPopupMenuWrite->Items()->Add(item);
    SuggestedStr[i] = item;
  }
  TntRichEditDST->SetPopupMenu(TntPopupMenuWrite);

  // The button sits 34 pixels above the client's bottom, which leaves 9 pixels under its 25-pixel
  // height.
  ZORVColorButtonCancel = AddButton(this, "ZORVColorButtonCancel", u"Vissza", 0, clientHeight - 34, mrCancel);
  ZORVColorButtonCancel->SetCancel(true);

  OnShow = [this](TObject* s) { FormShow(s); };
  // Typing and caret moves both lead to marking; lastMarked_ lets only a change of text do the
  // work.
  TntRichEditDST->OnChange = [this](TObject* s) { TntRichEditDSTSelectionChange(s); };
  TntRichEditDST->OnSelectionChange = [this](TObject* s) { TntRichEditDSTSelectionChange(s); };
  TntRichEditDST->OnContextPopup = [this](TObject* s, TPoint p, bool& h) { TntRichEditDSTContextPopup(s, p, h); };
  TntRichEditDST->OnMouseDown = [this](TObject* s, TMouseButton b, TShiftState sh, int x, int y) {
    TntRichEditDSTMouseDown(s, b, sh, x, y);
  };
  ZORVSimpleLabel1->OnClick = [this](TObject* s) { ZORVSimpleLabel1Click(s); };
  ZORVSimpleLabel2->OnClick = [this](TObject* s) { ZORVSimpleLabel2Click(s); };
}

// The start field is chosen by the subclass, and focus is only set when the field can take it.
// Marking then runs once, so text already present is checked.
void TWordDialog::FormShow(TObject*) {
  if (TWinControl* field = StartField(); field && field->CanFocus()) field->SetFocus();
  TntRichEditDSTSelectionChange(TntRichEditDST);
}

void TWordDialog::TntRichEditDSTSelectionChange(TObject*) {
  const TWordDialogsContext& context = WordDialogsContext();
  // When spelling is off or there is no checker, nothing happens and lastMarked_ keeps its old
  // value.
  if (!context.SpellingOn || !context.SpellingOn()) return;
  TSpellChecker* list = context.SpellChecker ? context.SpellChecker() : nullptr;
  if (!list) return;
  const WideString text = TntRichEditDST->Text();
  if (text == lastMarked_) return;
  lastMarked_ = text;
  // Marked in the hidden twin, so the field never shows the marking's own selection steps; the
  // copy back changes the field, which the remembered text keeps from marking again.
  const int start = TntRichEditDST->SelStart(), length = TntRichEditDST->SelLength();
  TntRichEditTmpDST->LoadRichText(TntRichEditDST->SaveRichText());
  list->MarkUnknownWords(TntRichEditTmpDST);
  TntRichEditDST->LoadRichText(TntRichEditTmpDST->SaveRichText());
  TntRichEditDST->SetSelStart(start);
  TntRichEditDST->SetSelLength(length);
}

// Setting Handled stops the menu, both when spelling is off and when the checker finds no
// suggestions.
void TWordDialog::TntRichEditDSTContextPopup(TObject*, TPoint, bool& Handled) {
  const TWordDialogsContext& context = WordDialogsContext();
  TSpellChecker* list = context.SpellChecker ? context.SpellChecker() : nullptr;
  if (!context.SpellingOn || !context.SpellingOn() || !list) {
    Handled = true;
    return;
  }
  // The hourglass covers the suggestion lookup, and the cursor shown before it is put back
  // afterwards.
  const TCursor before = Screen->Cursor();
  Screen->SetCursor(crHourGlass);
  WideString word = list->GetWordAtCaret(TntRichEditDST);
  Tools.TrimSpaces(word);
  TWideStringList suggestions;
  list->GetSuggestions(word, &suggestions);
  Screen->SetCursor(before);
  if (suggestions.Count() == 0) {
    Handled = true;
    return;
  }
  // Items past the suggestion count get an empty caption, and suggestions beyond kSuggestionCount
  // are dropped: 3 suggestions fill items 1 to 3 and blank the rest.
  for (int i = 0; i < worddialogs::kSuggestionCount; ++i)
    SuggestedStr[i]->SetCaption(i < suggestions.Count() ? suggestions.Strings(i) : WideString());
}

// The chosen caption replaces the word at the caret, which the right-click already moved to the
// clicked word.
void TWordDialog::SuggestedStrClick(TObject* Sender) {
  auto* item = dynamic_cast<TMenuItem*>(Sender);
  TSpellChecker* list = WordDialogsContext().SpellChecker ? WordDialogsContext().SpellChecker() : nullptr;
  if (!item || !list) return;
  list->ReplaceWordAtCaret(TntRichEditDST, item->Caption());
}

// The right click is replayed as a left-button press at the same client point, which moves the
// caret.
void TWordDialog::TntRichEditDSTMouseDown(TObject*, TMouseButton Button, TShiftState, int X, int Y) {
  // The caret goes to the clicked word before the menu asks for the word at the caret.
  if (Button == mbRight) TntRichEditDST->Perform(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(X, Y));
}

// The DST field's text goes to the dictionary opener if one is set. Clicking Cancel then closes
// the dialog with mrCancel. The second link does the same.
void TWordDialog::ZORVSimpleLabel1Click(TObject*) {
  if (WordDialogsContext().OpenFreeDictionary) WordDialogsContext().OpenFreeDictionary(TntRichEditDST->Text());
  ZORVColorButtonCancel->Click();
}

void TWordDialog::ZORVSimpleLabel2Click(TObject*) {
  if (WordDialogsContext().OpenLongmanDictionary) WordDialogsContext().OpenLongmanDictionary(TntRichEditDST->Text());
  ZORVColorButtonCancel->Click();
}
