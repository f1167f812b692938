// TTools: dictionary entries drawn into a rich edit, and text measured in a font.
#include <memory>

#include "client/foundation/Tools.h"
#include "platform/vcl/ComCtrls.h"
#include "platform/vcl/StdCtrls.h"

namespace {

using vcl::TFontStyles;
using vcl::TTntRichEdit;

constexpr std::u16string_view kSeparator = u"------------------";

// The entry is written at the end of the control. A new line and a separator each end with a
// line break, so that what is appended next starts a line of its own.
class EntryWriter {
 public:
  // The writer never deletes the edit; it only keeps the pointer for its own lifetime, which in
  // RenderDictEntry is one call.
  explicit EntryWriter(TTntRichEdit* edit) : edit_(edit) {}

  // Empty text returns before the caret or style is touched, so an absent explanation or example
  // adds nothing. Otherwise the caret moves to the end, the style is set on the empty selection
  // there, and the inserted text takes that style. The default empty style writes plain text.
  void Append(const WideString& text, TFontStyles style = {}) {
    if (text.empty()) return;
    edit_->SetSelStart(edit_->GetTextLen());
    edit_->SelAttributes()->SetStyle(style);
    edit_->SetSelText(text);
  }
  void NewLine() { Append(u"\r\n"); }
  // An empty control also counts as being at a line start, and a text that already ends with a
  // line break gets no blank line before the separator.
  void Separator() {
    if (!AtLineStart()) NewLine();
    Append(WideString(kSeparator) + u"\r\n");
  }

 private:
  bool AtLineStart() const {
    const WideString& text = edit_->Text();
    return text.empty() || text.back() == u'\n';
  }
  TTntRichEdit* edit_;
};

// Both helpers index without a bounds check, so callers test the number of parts first, as
// WriteForms does for each layout.
bool Present(const std::vector<WideString>& parts, size_t i) { return !parts[i].empty(); }
// A flag is set only by the exact text "1"; "0", an empty part or anything else reads as unset.
bool Set(const std::vector<WideString>& parts, size_t i) { return parts[i] == u"1"; }

// "(a, b)", "(a)" or "(b)" for two flags, empty for none.
WideString FlagLine(bool first, bool second, const char16_t* a, const char16_t* b) {
  if (first && second) return WideString(u"(") + a + u", " + b + u")";
  if (first) return WideString(u"(") + a + u")";
  if (second) return WideString(u"(") + b + u")";
  return {};
}

// Parts of speech 1, 2, 3 and 11 share the verb layout of eight forms.
bool IsVerb(int partOfSpeech) {
  return partOfSpeech == 1 || partOfSpeech == 2 || partOfSpeech == 3 || partOfSpeech == 11;
}

// The layout depends on both the part of speech and the number of parts: eight for verbs, three
// for 4 and two for 5. Any other combination writes nothing, so a forms string of the wrong shape
// leaves only the heading. Verb parts 0 and 1 are plain forms, 2 to 5 are tense forms, and 6 and 7
// are flags.
void WriteForms(EntryWriter& out, int partOfSpeech, const std::vector<WideString>& parts) {
  const TFontStyles bold = TFontStyles() << vcl::fsBold;
  const TFontStyles label = TFontStyles() << vcl::fsBold << vcl::fsUnderline;
  if (IsVerb(partOfSpeech) && parts.size() == 8) {
    if (Present(parts, 0)) out.Append(u" " + parts[0]);
    if (Present(parts, 1)) out.Append(u", " + parts[1]);
    // Past tense and past participle, each with up to two forms.
    const struct {
      const char16_t* name;
      size_t first, second;
    } tenses[] = {{u"pt:", 2, 4}, {u"pp:", 3, 5}};
    for (const auto& t : tenses) {
      // Example: parts[2] "went" with parts[4] empty writes ", pt: went", with the label bold and
      // underlined and the form bold. When both are filled, the two forms are joined by a comma.
      const bool a = Present(parts, t.first), b = Present(parts, t.second);
      if (!a && !b) continue;
      out.Append(u", ");
      out.Append(t.name, label);
      if (a && b)
        out.Append(u" " + parts[t.first] + u", " + parts[t.second], bold);
      else
        out.Append(u" " + parts[a ? t.first : t.second], bold);
    }
    const WideString flags = FlagLine(Set(parts, 6), Set(parts, 7), u"Transitive", u"Intransitive");
    if (!flags.empty()) {
      // The flags go on a line of their own, after all the forms.
      out.NewLine();
      out.Append(flags);
    }
  } else if (partOfSpeech == 4 && parts.size() == 3) {
    if (Present(parts, 0)) out.Append(u" " + parts[0], bold);
    const WideString flags = FlagLine(Set(parts, 1), Set(parts, 2), u"Countable", u"Uncountable");
    if (!flags.empty()) {
      out.NewLine();
      out.Append(flags);
    }
  } else if (partOfSpeech == 5 && parts.size() == 2) {
    if (Present(parts, 0)) out.Append(u" " + parts[0], bold);
    if (Present(parts, 1)) out.Append(u", " + parts[1], bold);
  }
}

}  // namespace

// The control is cleared in every case, so a language other than "ENG" leaves it empty. Modes 1 to
// 4 write the heading, and modes 1 and 2 add the forms to it. Every mode except 4 then starts a
// new line, and the bold explanation follows. Modes 1 and 4 add the example; mode 3 adds it only
// when the word could be hidden in it.
void TTools::RenderDictEntry(std::string_view learnedLanguage, vcl::TTntRichEdit* edit, int mode,
                             int partOfSpeech, WideString word, const WideString& forms,
                             WideString explanation, WideString example) {
  edit->Lines()->Clear();
  if (learnedLanguage != "ENG") return;
  TrimLineEnds(explanation);
  TrimLineEnds(example);
  const TFontStyles bold = TFontStyles() << vcl::fsBold;
  EntryWriter out(edit);
  // wordList_ is a member that holds the trimmed forms and, in mode 3, the word as well;
  // MaskWordInExample reads all of them. Clearing it here keeps forms of an earlier entry from
  // being masked.
  wordList_.clear();
  if (mode >= 1 && mode <= 4) {
    edit->SelAttributes()->SetStyle({});
    // Part-of-speech numbers index PartOfSpeechNames from 1; numbers outside the range give no
    // name.
    if (partOfSpeech >= 1 && partOfSpeech <= kPartOfSpeechCount)
      out.Append(u"(" + PartOfSpeechNames[partOfSpeech - 1] + u")", bold);
    if (!forms.empty()) {
      SplitByHash(forms, wordList_);
      for (WideString& part : wordList_) TrimSpaces(part);
    }
    if (mode == 1 || mode == 2) WriteForms(out, partOfSpeech, wordList_);
  }

  if (mode != 4) {
    out.NewLine();
    // The separator appears only when an explanation follows it.
    if (!explanation.empty()) out.Separator();
  }
  out.Append(explanation, bold);

  if (mode == 1 || mode == 4) {
    out.NewLine();
    if (!example.empty()) out.Separator();
    out.Append(example);
  } else if (mode == 3) {
    // A leading "to " is dropped, so "to go" is searched for as "go", alongside the forms.
    if (word.starts_with(u"to ")) word.erase(0, 3);
    wordList_.push_back(word);
    // In mode 3 the example is shown only when at least one word or form was masked in it;
    // otherwise nothing follows the explanation.
    if (MaskWordInExample(example, wordList_)) {
      out.NewLine();
      out.Separator();
      out.Append(example);
    }
  }
  edit->Repaint();
}

// Renders the mode 1 heading alone into a hidden, temporary rich edit and returns its first line,
// which holds the part-of-speech name and the forms. The large width keeps that line from wrapping
// onto a second line that would be lost. The result is empty when nothing is rendered, for example
// for a language other than "ENG". The unique_ptr destroys the edit on return.
WideString TTools::RenderDictEntryText(std::string_view learnedLanguage, vcl::TWinControl* owner,
                                       int partOfSpeech, const WideString& forms) {
  auto edit = std::make_unique<TTntRichEdit>(owner);
  edit->SetVisible(false);
  edit->SetParent(owner);
  edit->SetWidth(2000);
  RenderDictEntry(learnedLanguage, edit.get(), 1, partOfSpeech, {}, forms, {}, {});
  return edit->Lines()->Count() > 0 ? edit->Lines()->Get(0) : WideString();
}

// A parentless label with auto-size and no word wrap takes the size of the text on one line. The
// font is copied onto the label and resized there, so the caller's font keeps its size. Height and
// width are read back only after the caption is set.
void TTools::MeasureText(const WideString& text, const vcl::TFont* font, int size, int& height,
                         int& width) {
  vcl::TLabel label(nullptr);
  label.Font()->Assign(font);
  label.Font()->SetSize(size);
  label.SetWordWrap(false);
  label.SetAutoSize(true);
  label.SetCaption(text);
  height = label.Height();
  width = label.Width();
}

void TTools::ClearRichEdit(vcl::TTntRichEdit* edit) {
  edit->Lines()->Clear();
  edit->Repaint();
}
