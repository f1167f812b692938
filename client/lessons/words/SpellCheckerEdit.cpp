// The rich-edit operations of the word list: marking, caret tests, the word at the caret.
#include "client/lessons/words/SpellChecker.h"

#include "platform/vcl/ComCtrls.h"

namespace {

constexpr vcl::TColor kWrittenTextColor = 0x3B3B3B;
constexpr vcl::TColor kUnknownColor = vcl::clRed;

// The control's text with one character per line break, so that indexes are caret positions.
WideString PlainText(vcl::TTntRichEdit* edit) {
  WideString text = edit->Text();
  size_t at = 0;
  while ((at = text.find(u"\r\n", at)) != WideString::npos) text.erase(at + 1, 1), ++at;
  return text;
}

}  // namespace

void TSpellChecker::MarkUnknownWords(vcl::TTntRichEdit* edit) {
  // Clears all earlier marking first: the whole text goes back to the written colour without
  // underline.
  edit->SelectAll();
  edit->SelAttributes()->SetColor(kWrittenTextColor);
  edit->SelAttributes()->SetStyle(edit->SelAttributes()->Style() >> vcl::fsUnderline);
  const WideString text = PlainText(edit);
  size_t start = 0;
  // The loop runs one past the end, so that a last word with no separator after it is still
  // checked.
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && !IsSeparator(text[i])) continue;
    if (i > start && !IsKnownWord(text.substr(start, i - start))) {
      edit->SetSelStart(static_cast<int>(start));
      edit->SetSelLength(static_cast<int>(i - start));
      edit->SelAttributes()->SetColor(kUnknownColor);
      edit->SelAttributes()->SetStyle(edit->SelAttributes()->Style() << vcl::fsUnderline);
    }
    start = i + 1;
  }
}

bool TSpellChecker::HasSelection(vcl::TTntRichEdit* edit) { return edit->SelLength() > 0; }

bool TSpellChecker::IsCaretInsideWord(vcl::TTntRichEdit* edit) {
  const WideString text = PlainText(edit);
  const size_t p = static_cast<size_t>(edit->SelStart());
  // The caret is inside a word only when neither the character at the caret nor the one before it
  // is a separator; the caret at the start or at the end never is.
  if (p == 0 || p >= text.size()) return false;
  if (IsSeparator(text[p])) return false;
  return !IsSeparator(text[p - 1]);
}

WideString TSpellChecker::GetWordAtCaret(vcl::TTntRichEdit* edit) {
  // A selection is returned as it is, separators included.
  if (edit->SelLength() > 0) return edit->SelText();
  const WideString text = PlainText(edit);
  // The caret is clamped, moved forward to the end of the word, then back to its start; a caret
  // just after a word gives that word.
  size_t e = std::min(static_cast<size_t>(edit->SelStart()), text.size());
  while (e < text.size() && !IsSeparator(text[e])) ++e;
  size_t s = e;
  while (s > 0 && !IsSeparator(text[s - 1])) --s;
  return text.substr(s, e - s);
}

void TSpellChecker::ReplaceWordAtCaret(vcl::TTntRichEdit* edit, const WideString& replacement) {
  const WideString text = PlainText(edit);
  // The same span as GetWordAtCaret; with separators on both sides of the caret, the span is empty
  // and the replacement is inserted at the caret.
  const size_t p = std::min(static_cast<size_t>(edit->SelStart()), text.size());
  size_t e = p;
  while (e < text.size() && !IsSeparator(text[e])) ++e;
  size_t s = p;
  while (s > 0 && !IsSeparator(text[s - 1])) --s;
  edit->SetSelStart(static_cast<int>(s));
  edit->SetSelLength(static_cast<int>(e - s));
  edit->SetSelText(replacement);
}
