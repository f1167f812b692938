// The runner's question kinds: how each grammar input type and each word-test type is shown and
// which control collects its answer. Every layout value comes from TTools::MeasureText in the
// fonts the page uses, so that what the learner sees follows the font and not a table of widths.
#include <algorithm>
#include <cmath>

#include "client/tests/pages/Frame2_1.h"
#include "client/tests/pages/TestPagesContext.h"
#include "platform/vcl/Forms.h"

namespace {

constexpr int kStaticTop = 25, kAnswerTop = 174, kSimpleEditTop = 210, kMixupTop = 25, kItemPanelX = 244;
constexpr vcl::TColor kQuestionColor = 3881787, kChoiceHintColor = 8421504, kFreeHintColor = 6316128;
constexpr int kLargestFont = 18, kSmallestFont = 7;

// Ends every line with "\r\n" and then trims the spaces. Turning each "\n" into "\r\n" makes an
// existing "\r\n" into "\r\r\n", and the second replacement folds that back, so "a\r\nb" and
// "a\nb" both end as "a\r\nb".
void Normalise(WideString& text) {
  TTools::ReplaceAll(text, u"\n", u"\r\n");
  TTools::ReplaceAll(text, u"\r\r", u"\r");
  TTools::TrimSpaces(text);
}

// Moves the caret to the end and sets the selection's attributes before inserting, so only the
// appended run takes this style and colour. Empty text is skipped, so it changes nothing.
void Append(vcl::TTntRichEdit* edit, const WideString& text, vcl::TFontStyles style, vcl::TColor color) {
  if (text.empty()) return;
  edit->SetSelStart(edit->GetTextLen());
  edit->SelAttributes()->SetStyle(style);
  edit->SelAttributes()->SetColor(color);
  edit->SetSelText(text);
}

// The placeholder for a masked part of the given length.
size_t PlaceholderIndex(size_t length) {
  // Maps the masked part's length onto the six placeholders from shortest to longest. A part of 10
  // characters gets index 1, the second placeholder; a part of 40 or more gets index 5.
  if (length <= 7) return 0;
  if (length <= 11) return 1;
  if (length <= 15) return 2;
  if (length <= 23) return 3;
  if (length <= 31) return 4;
  return 5;
}

// The memo keeps a line break as one position where the text has "\r\n".
int DocumentPosition(const WideString& text, size_t index) {
  // Counts the characters before the given index, leaving out the "\r" of each "\r\n" pair. In
  // "ab\r\ncd", index 4 (the "c") gives position 3.
  int pos = 0;
  for (size_t i = 0; i < index; ++i)
    if (!(text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')) ++pos;
  return pos;
}

}  // namespace

int TFrame2_1::EffectiveUiType(const TExerciseGrammar& g) {
  // Type 4 shows as 2. Type 0 shows as 3 when none of its entries has Value 1 (a masked part). Any
  // other value is returned unchanged.
  if (g.UserInputType == 4) return 2;
  if (g.UserInputType == 0 &&
      std::none_of(g.Questions.begin(), g.Questions.end(), [](const TExerciseEntry& q) { return q.Value == 1; }))
    return 3;
  return g.UserInputType;
}

void TFrame2_1::ShowItem(const TExercise& item) {
  TTestPagesContext& ctx = TestPagesContext();
  // Clears what the previous item left behind: gap boxes, word labels, the word list, the
  // click-here hint and the rich edit.
  HideGapsAndWords();
  Words.clear();
  // The record hint belongs to a speaking item alone; the media step starts it again for one.
  TimerClickHere.SetEnabled(false);
  TntLabelClickHere->SetVisible(false);
  ImageClickHere->SetVisible(false);
  TTools::ClearRichEdit(TntRichEditStaticMultiline);
  // The tops and the memo height are restored on every item because stretchUp moves an answer
  // panel up and makes it taller, and the next item would otherwise keep that layout.
  ZORVPanelStaticMultiline->SetTop(kStaticTop);
  ZORVPanelMultimasked->SetTop(kAnswerTop);
  ZORVPanelMultiEdit->SetTop(kAnswerTop);
  ZORVPanelChoose->SetTop(kAnswerTop);
  ZORVPanelSimpleEdit->SetTop(kSimpleEditTop);
  ZORVPanelMixup->SetTop(kMixupTop);
  ScrollBoxMultimasked->SetTop(4);
  TntMemoMultiEdit->SetTop(4);
  TntMemoMultiEdit->SetHeight(ZORVPanelMultiEdit->Height() - 8);

  if (const TExerciseGrammar* g = item.Grammar()) {
    int h = 0, w = 0;
    TTools::MeasureText(g->Comment, TntEditComment->Font(), TntEditComment->Font()->Size(), h, w);
    // A comment narrower than 386 pixels fits the box at the item panel's x. A wider one gets the
    // 595-pixel box starting at 34.
    if (w < 386)
      TntEditComment->SetBounds(kItemPanelX, 10, 385, TntEditComment->Height());
    else
      TntEditComment->SetBounds(34, 10, 595, TntEditComment->Height());
    TntEditComment->SetText(g->Comment);
    TntEditComment->SetVisible(true);
    ShowItemMedia(item);

    // Stretches an answer panel (with what it holds) up to the static panel's top.
    auto stretchUp = [this](TZORVPanel* panel, std::initializer_list<vcl::TControl*> inner) {
      // The growth is the gap between the two tops. A panel at 174 under a static panel at 25
      // moves to 25 and gains 149 pixels, and so does each inner control.
      const int grow = panel->Top() - ZORVPanelStaticMultiline->Top();
      panel->SetBounds(panel->Left(), ZORVPanelStaticMultiline->Top(), panel->Width(), panel->Height() + grow);
      for (vcl::TControl* c : inner) c->SetHeight(c->Height() + grow);
    };
    const vcl::TFontStyles bold{vcl::fsBold}, italic{vcl::fsItalic};
    WideString text;
    switch (EffectiveUiType(*g)) {
      case 0: {
        for (const TExerciseEntry& q : g->Questions)
          text += q.Value == 1 ? u" " + Placeholders[PlaceholderIndex(q.Text.size())] + u" " : q.Text;
        Normalise(text);
        // In this case the static panel shows only when there is a hint. Without one, the masked
        // panel takes its place through stretchUp.
        if (!g->Hint.empty()) {
          Append(TntRichEditStaticMultiline, g->Hint, italic, kChoiceHintColor);
          ZORVPanelStaticMultiline->SetVisible(true);
        }
        ZORVPanelMultimasked->SetVisible(true);
        if (!ZORVPanelStaticMultiline->Visible())
          stretchUp(ZORVPanelMultimasked, {ScrollBoxMultimasked, TntMemoMultiMasked});
        TntMemoMultiMasked->SetText(text);
        // The line height is 1.2 times the font's pixel height, rounded. A font Height of -13
        // gives trunc(15.6 + 0.5) = 16, and a 10-line text then needs 160 pixels.
        const int lineHeight = static_cast<int>(std::trunc(-TntMemoMultiMasked->Font()->Height() * 1.2 + 0.5));
        const int needed = TntMemoMultiMasked->Lines()->Count() * lineHeight;
        if (TntMemoMultiMasked->Height() < needed)
          TntMemoMultiMasked->SetBounds(TntMemoMultiMasked->Left(), TntMemoMultiMasked->Top(),
                                        TntMemoMultiMasked->Width() - 18, needed);
        // Runs after the memo has its text and final size, so the caret positions it reads match
        // what is on screen.
        PlaceGapEdits(text);
        if (GapEdits[0]->Visible() && GapEdits[0]->CanFocus()) GapEdits[0]->SetFocus();
        break;
      }
      case 1: {
        // Every masked part shows as the same fixed run of dots. The learner picks one of up to
        // four answers, and the labels past the answer count are hidden.
        for (const TExerciseEntry& q : g->Questions) text += q.Value == 1 ? WideString(u" ........ ") : q.Text;
        Normalise(text);
        Append(TntRichEditStaticMultiline, text, bold, kQuestionColor);
        if (!g->Hint.empty()) {
          Append(TntRichEditStaticMultiline, u" ", {}, kQuestionColor);
          Append(TntRichEditStaticMultiline, g->Hint, italic, kChoiceHintColor);
        }
        ZORVPanelStaticMultiline->SetVisible(true);
        for (size_t i = 0; i < 4; ++i) {
          const bool shown = i < g->Answers.size();
          TntLabelAnswer[i]->SetCaption(shown ? g->Answers[i].Text : WideString());
          TntLabelAnswer[i]->SetVisible(shown);
          LabelAnswerPoint[i]->SetVisible(shown);
        }
        ZORVPanelChoose->SetVisible(true);
        if (ZORVColorButtonNext->CanFocus()) ZORVColorButtonNext->SetFocus();
        break;
      }
      case 2:
      case 3: {
        // Types 2 and 3 both show the text without its masked parts. Only type 3 gets the
        // free-text memo here; type 2 places no input control in this method.
        for (const TExerciseEntry& q : g->Questions)
          if (q.Value != 1) text += q.Text;
        Normalise(text);
        Append(TntRichEditStaticMultiline, text, bold, kQuestionColor);
        if (!g->Hint.empty()) {
          Append(TntRichEditStaticMultiline, u" (", italic, kFreeHintColor);
          Append(TntRichEditStaticMultiline, g->Hint, italic, kFreeHintColor);
          Append(TntRichEditStaticMultiline, u")", italic, kFreeHintColor);
        }
        // The static panel is shown only if it has something in it; otherwise the memo panel is
        // stretched up into its place.
        if (!text.empty() || !g->Hint.empty()) ZORVPanelStaticMultiline->SetVisible(true);
        if (EffectiveUiType(*g) == 3) {
          // The record buttons and the click-here hint are the media part's (ShowItemMedia).
          TntMemoMultiEdit->Clear();
          // Cleared so that the previous item's answer cannot be sent for this one.
          AnswerText.clear();
          ZORVPanelMultiEdit->SetVisible(true);
          if (!ZORVPanelStaticMultiline->Visible()) stretchUp(ZORVPanelMultiEdit, {TntMemoMultiEdit});
          if (TntMemoMultiEdit->CanFocus()) TntMemoMultiEdit->SetFocus();
        }
        break;
      }
      case 5: {
        for (const TExerciseEntry& q : g->Questions)
          if (q.Value != 1) text += q.Text;
        Normalise(text);
        ZORVPanelMixup->SetVisible(true);
        // When the comment already asks for the word order, the help caption replaces the comment
        // line. Otherwise the help label goes 4 pixels under the mixup panel.
        if (g->Comment.find(u"Write down the words in") != WideString::npos) {
          TntEditComment->SetText(TntLabelMixupHelp->Caption());
        } else {
          TntLabelMixupHelp->SetLeft(kItemPanelX);
          TntLabelMixupHelp->SetTop(ZORVPanelMixup->Top() + ZORVPanelMixup->Height() + 4);
          TntLabelMixupHelp->SetVisible(true);
        }
        // The words start in the text's order, and LayoutWords sets AnswerText from that order at
        // once.
        TTools::SplitBySpace(text, Words);
        LayoutWords();
        break;
      }
      default:
        break;
    }
    // Grammar items end here; the code below handles word tests only.
    return;
  }

  const TExerciseWordTest* w = item.WordTest();
  if (!w) return;
  // Without a LearnedLanguage callback the entry is rendered with an empty language.
  const AnsiString language = ctx.LearnedLanguage ? ctx.LearnedLanguage() : AnsiString();
  tools_.RenderDictEntry(language, TntRichEditStaticMultiline, 4, 0, WideString(), WideString(), w->Definition,
                         w->Example);
  ShowItemMedia(item);
  // Types 1 and 4 take a typed answer over a hint mask, and only type 1 shows the question lines.
  // Types 2, 3 and 5 choose among shuffled texts; type 2 shows the question lines, and type 3
  // hides the static panel.
  switch (w->Type) {
    case 1:
    case 4: {
      if (w->Type == 1) ShowQuestionLines(w->Question);
      WideString mask;
      tools_.MakeHintMask(w->Answer, mask, Settings.KeepFirstLetters);
      ZORVSimpleLabel2->SetCaption(mask);
      TntEdit->SetText(WideString());
      RefitEdit();
      ZORVPanelStaticMultiline->SetVisible(true);
      ZORVPanelSimpleEdit->SetVisible(true);
      if (TntEdit->CanFocus()) TntEdit->SetFocus();
      break;
    }
    case 2:
    case 3:
    case 5:
      if (w->Type == 2) ShowQuestionLines(w->Question);
      FillChoices(*w);
      ZORVPanelStaticMultiline->SetVisible(w->Type != 3);
      ZORVPanelChoose->SetVisible(true);
      if (ZORVColorButtonNext->CanFocus()) ZORVColorButtonNext->SetFocus();
      break;
    default:
      break;
  }
}

void TFrame2_1::PlaceGapEdits(const WideString& text) {
  // Each placeholder's measured width is cut by one pixel so its edit covers the dots and no more.
  std::array<int, 6> widths{}, heights{};
  for (size_t i = 0; i < Placeholders.size(); ++i) {
    TTools::MeasureText(Placeholders[i], TntMemoMultiMasked->Font(), TntMemoMultiMasked->Font()->Size(), heights[i],
                        widths[i]);
    --widths[i];
  }
  // Remembers the focused control and puts the focus back at the end, because setting the memo's
  // selection while placing the boxes could otherwise leave the focus elsewhere.
  vcl::TWinControl* focused = vcl::Screen ? vcl::Screen->ActiveControl() : nullptr;
  flgPlacingGaps_ = true;
  TntMemoMultiMasked->SetText(text);
  int next = 0;
  for (size_t pos = 0; pos < text.size() && next < kGapEdits;) {
    bool matched = false;
    // Tries the longest placeholder first. Shorter placeholders are prefixes of longer ones, so an
    // 18-stop run would otherwise match the 12-stop one and leave 6 stray stops.
    for (size_t p = Placeholders.size(); p-- > 0;) {
      const WideString& ph = Placeholders[p];
      if (text.compare(pos, ph.size(), ph) != 0) continue;
      // The string index is turned into the memo's position so the caret lands on the run's first
      // stop; the edit is put at the caret plus one pixel.
      TntMemoMultiMasked->SetSelStart(DocumentPosition(text, pos));
      const vcl::TPoint caret = TntMemoMultiMasked->CaretPos();
      PlaceGapEdit(next++, TntMemoMultiMasked->Left() + caret.x + 1, TntMemoMultiMasked->Top() + caret.y,
                   widths[p], heights[p]);
      pos += ph.size();
      matched = true;
      break;
    }
    if (!matched) ++pos;
  }
  if (focused && focused->CanFocus()) focused->SetFocus();
  flgPlacingGaps_ = false;
}

void TFrame2_1::PlaceGapEdit(int index, int x, int y, int width, int height) {
  // Each edit is emptied, recoloured and brought in front of the memo it covers.
  vcl::TEdit* e = GapEdits[static_cast<size_t>(index)];
  e->SetText(WideString());
  e->SetColor(6798844);
  e->SetBounds(x, y, width, height);
  e->SetVisible(true);
  e->BringToFront();
}

void TFrame2_1::LayoutWords() {
  // Labels flow left to right with an 8-pixel margin and gap, in rows 16 pixels apart. With a
  // panel 300 wide, x at 250 and a label 50 wide, 308 > 300, so the label starts a new row at x 8.
  // Words past kWordLabels get no label but still join AnswerText.
  for (vcl::TLabel* l : WordLabels) l->SetVisible(false);
  int x = 8, y = 8;
  const size_t shown = std::min(Words.size(), static_cast<size_t>(kWordLabels));
  for (size_t i = 0; i < shown; ++i) {
    vcl::TLabel* l = WordLabels[i];
    l->SetCaption(Words[i]);
    if (ZORVPanelMixupWhite->Width() < l->Width() + x + 8) {
      x = 8;
      y += 16;
    }
    l->SetLeft(x);
    l->SetTop(y);
    l->SetVisible(true);
    x += l->Width() + 8;
  }
  WideString joined;
  for (size_t i = 0; i < Words.size(); ++i) joined += (i ? u" " : u"") + Words[i];
  AnswerText = joined;
}

void TFrame2_1::ZORVPanelMixupWhiteDragDrop(vcl::TObject*, vcl::TObject* Source, int X, int Y) {
  const auto dragged = std::find(WordLabels.begin(), WordLabels.end(), Source);
  if (dragged == WordLabels.end()) return;
  const int a = static_cast<int>(dragged - WordLabels.begin());
  if (a >= static_cast<int>(Words.size())) return;
  // Snaps Y to the top of a row: Y = 30 gives trunc(1.375) = 1 and a row top of 24.
  const int rowTop = static_cast<int>(std::trunc((Y - 8) / 16.0)) * 16 + 8;
  int first = -1, target = -1;
  for (int i = 0; i < kWordLabels; ++i) {
    const vcl::TLabel* l = WordLabels[static_cast<size_t>(i)];
    if (!l->Visible() || l->Top() != rowTop) continue;
    if (first < 0) first = i;
    // The target is the slot after the last label in that row whose left edge lies before X. When
    // no left edge lies before X, the first label of the row is used. A drop on an empty row does
    // nothing.
    if (l->Left() < X) target = i + 1;
  }
  if (first < 0) return;
  if (target < 0) target = first;
  // Moving a word forward shifts the later words back by one when it is erased. Moving index 1 to
  // target 4 inserts at 3, which is before the word that was at 4.
  const int to = a < target ? target - 1 : target;
  WideString word = Words[static_cast<size_t>(a)];
  Words.erase(Words.begin() + a);
  Words.insert(Words.begin() + std::min(to, static_cast<int>(Words.size())), std::move(word));
  LayoutWords();
}

void TFrame2_1::ShowQuestionLines(const WideString& question) {
  WideString text = question;
  // Commas split the question like semicolons, and at most five lines are kept.
  TTools::ReplaceAll(text, u",", u";");
  std::vector<WideString> parts;
  TTools::SplitBySemicolon(text, parts);
  if (parts.size() > ZORVSimpleLabelDst.size()) parts.resize(ZORVSimpleLabelDst.size());
  const int n = static_cast<int>(parts.size());
  const vcl::TFont* font = ZORVSimpleLabelDst[0]->Font();
  std::vector<int> widths(parts.size());
  int size = kLargestFont, h = 0;
  auto measure = [&] {
    int widest = 0;
    for (size_t i = 0; i < parts.size(); ++i) {
      TTools::MeasureText(parts[i], font, size, h, widths[i]);
      widest = std::max(widest, widths[i]);
    }
    return widest;
  };
  int widest = measure();
  // The font shrinks one point at a time, never below 7, until the widest line is at most 169
  // pixels and the block is at most 91 high. The block is n * (h + 1) - 1, for example 62 for
  // three lines of 20.
  while (size > kSmallestFont && (widest > 169 || n * (h + 1) - 1 > 91)) {
    --size;
    widest = measure();
  }
  const int block = n * (h + 1) - 1;
  int top = ImageClickPlace->Top() + (ImageClickPlace->Height() - block) / 2;
  bool wideEnd = false;
  // When the last line, or one of the last two in a block of four or five, is wider than 56, the
  // block's bottom is held at 271.
  if (n == 2 || n == 3) wideEnd = widths[static_cast<size_t>(n - 1)] > 56;
  if (n == 4 || n == 5) wideEnd = widths[static_cast<size_t>(n - 1)] > 56 || widths[static_cast<size_t>(n - 2)] > 56;
  if (wideEnd && top + block > 271) top = 271 - block;
  for (size_t i = 0; i < ZORVSimpleLabelDst.size(); ++i) {
    TZORVSimpleLabel* l = ZORVSimpleLabelDst[i];
    if (static_cast<int>(i) >= n) {
      l->SetVisible(false);
      continue;
    }
    l->Font()->SetSize(size);
    l->SetCaption(parts[i]);
    l->SetBounds(l->Left(), top + static_cast<int>(i) * (h + 1), l->Width(), h);
    l->SetVisible(true);
  }
}

void TFrame2_1::FillChoices(const TExerciseWordTest& w) {
  TTestPagesContext& ctx = TestPagesContext();
  std::vector<WideString> texts;
  // Only the non-empty texts take part. Each of the four labels takes a random remaining text, and
  // the random value is clamped into 0..n-1; without a Random callback the texts keep their order.
  for (const WideString* t : {&w.Answer, &w.Fake1, &w.Fake2, &w.Fake3})
    if (!t->empty()) texts.push_back(*t);
  for (size_t i = 0; i < 4; ++i) {
    const bool shown = !texts.empty();
    if (shown) {
      const int32_t n = static_cast<int32_t>(texts.size());
      const int32_t pick = std::clamp(ctx.Random ? ctx.Random(n) : 0, 0, n - 1);
      TntLabelAnswer[i]->SetCaption(texts[static_cast<size_t>(pick)]);
      texts.erase(texts.begin() + pick);
    } else {
      TntLabelAnswer[i]->SetCaption(WideString());
    }
    TntLabelAnswer[i]->SetVisible(shown);
    LabelAnswerPoint[i]->SetVisible(shown);
  }
}

void TFrame2_1::RefitEdit() {
  const WideString text = TntEdit->Text();
  int size = kLargestFont, h = 0, w = 0;
  TTools::MeasureText(text, TntEdit->Font(), size, h, w);
  while (size > kSmallestFont && w > 333) TTools::MeasureText(text, TntEdit->Font(), --size, h, w);
  TntEdit->SetLeft(188 - w / 2);
  TntEdit->Font()->SetSize(size);
  TntEdit->SetWidth(370 - (370 - w) / 2);
  // The typed text is the item's answer.
  AnswerText = text;
}
