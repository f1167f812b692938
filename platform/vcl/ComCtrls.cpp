/*
 * Wraps Qt widgets as controls: a progress bar over QProgressBar, a rich edit over QTextEdit, a
 * list view over QTreeView with its own table model, a tree view over QTreeWidget, and a page
 * control made of a QTabBar and tab-sheet children. Each control keeps its own state (positions,
 * items, nodes, pages) and pushes changes into the Qt widget, while Qt signals flow back through
 * callbacks guarded by flags such as silent_, syncing_ and updating_. The list view can hold back
 * rows added between BeginUpdate and EndUpdate, showing only a prefix of its items to Qt until the
 * outermost EndUpdate. Rich-edit pictures carry a token number in their resource name, so plain
 * text with tokens and saved HTML can be rebuilt from them.
 */
#include "platform/vcl/ComCtrls.h"

#include <QAbstractTableModel>
#include <QAbstractTextDocumentLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPixmap>
#include <QProgressBar>
#include <QRegularExpression>
#include <QTabBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextImageFormat>
#include <QTreeView>
#include <QTreeWidget>
#include <algorithm>
#include <map>

#include "platform/vcl/FlagScope.h"
#include "platform/vcl/QtBridge.h"
#include "platform/vcl/QtHost.h"

namespace vcl {

// ---------------------------------------------------------------- progress bar

TProgressBar::TProgressBar(TComponent* AOwner) : TWinControl(AOwner) {
  auto* w = new Hosted<QProgressBar>(this);
  bar_ = w;
  // No percentage or other text is drawn on the bar.
  bar_->setTextVisible(false);
  AttachWidget(w, w);
  SetBounds(0, 0, 150, 16);
  // Pushes the initial range and position into the new widget.
  Apply();
}

void TProgressBar::Apply() {
  // The upper bound is never below the lower one: with min 10 and max 5 the widget gets the
  // single-value range 10..10.
  bar_->setRange(min_, std::max(min_, max_));
  bar_->setValue(position_);
}

void TProgressBar::SetMin(int v) {
  min_ = v;
  // Keeps the position inside the new range, e.g. min 0, max 100 and position 80, then SetMax(50)
  // moves the position to 50.
  position_ = std::clamp(position_, min_, std::max(min_, max_));
  Apply();
}

void TProgressBar::SetMax(int v) {
  max_ = v;
  position_ = std::clamp(position_, min_, std::max(min_, max_));
  Apply();
}

void TProgressBar::SetPosition(int v) {
  // Uses the same bounds as Apply, so with an inverted pair (min 10, max 5) any value becomes 10.
  position_ = std::clamp(v, min_, std::max(min_, max_));
  Apply();
}

// ---------------------------------------------------------------- rich edit

namespace {

// Image names made by InsertPicture have the form scheme, token, ':' and a variant number; TokenOf
// reads the token back out of such a name.
const QString kTokenScheme = QStringLiteral("zorv-token:");

// Pictures of tokens, by their resource name, so that saved content loads anywhere.
std::map<QString, QImage>& TokenPictures() {
  // One map for every rich edit in the process, filled by InsertPicture and never emptied here;
  // LoadRichText adds its images back as document resources.
  static std::map<QString, QImage> m;
  return m;
}

// Returns -1 for text and for images not named with the token scheme; for a name such as scheme +
// "12:3" it takes "12:3", keeps the part before the colon and returns 12.
int TokenOf(const QTextCharFormat& f) {
  if (!f.isImageFormat()) return -1;
  QString name = f.toImageFormat().name();
  if (!name.startsWith(kTokenScheme)) return -1;
  return name.mid(kTokenScheme.size()).section(QLatin1Char(':'), 0, 0).toInt();
}

// CR LF must be replaced before lone CR; the other order would turn each CR LF into two breaks.
// Example: "a\r\nb\rc" becomes "a\nb\nc".
QString FromCrLfText(const WideString& w) {
  QString q = ToQString(w);
  q.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  q.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return q;
}

// Conversions at 96 pixels per inch, rounded half up by doubling both sides and adding half the
// divisor. Example: 10 pt gives (1920+72)/144 = 13 px, and 13 px gives (1872+96)/192 = 10 pt.
int PixelsOfPoints(int points) { return (points * 96 * 2 + 72) / (72 * 2); }
int PointsOfPixels(int px) { return (px * 72 * 2 + 96) / (96 * 2); }

}  // namespace

// For the default attributes, only the document's default font is reported. For the selection, a
// cursor's format is that of the character before it, so the cursor is put one past the selection
// start to read the first selected character; without a selection the format for the next typed
// text is used.
QTextCharFormat AttributesFormat(QTextEdit* e, bool selection) {
  if (!selection) {
    QTextCharFormat f;
    f.setFont(e->document()->defaultFont());
    return f;
  }
  QTextCursor c = e->textCursor();
  if (c.hasSelection()) {
    QTextCursor first(e->document());
    first.setPosition(c.selectionStart() + 1);
    return first.charFormat();
  }
  return e->currentCharFormat();
}

// Only properties present in f change anything. Defaults go into the document's default font, and
// a colour goes into the palette's text colour because the default font holds none. For the
// selection, f is merged into the selected text if there is some, and always into the current
// format so that typing continues with it.
void MergeAttributes(QTextEdit* e, bool selection, const QTextCharFormat& f) {
  if (!selection) {
    QFont font = e->document()->defaultFont();
    if (f.hasProperty(QTextFormat::FontPixelSize)) font.setPixelSize(f.intProperty(QTextFormat::FontPixelSize));
    if (f.hasProperty(QTextFormat::FontFamily)) font.setFamily(f.fontFamily());
    // Only weights at or above QFont::Bold count as bold; a demi-bold weight clears bold.
    if (f.hasProperty(QTextFormat::FontWeight)) font.setBold(f.fontWeight() >= QFont::Bold);
    if (f.hasProperty(QTextFormat::FontItalic)) font.setItalic(f.fontItalic());
    if (f.hasProperty(QTextFormat::FontUnderline)) font.setUnderline(f.fontUnderline());
    e->document()->setDefaultFont(font);
    if (f.hasProperty(QTextFormat::ForegroundBrush)) {
      QPalette p = e->palette();
      p.setColor(QPalette::Text, f.foreground().color());
      e->setPalette(p);
    }
    return;
  }
  QTextCursor c = e->textCursor();
  if (c.hasSelection()) c.mergeCharFormat(f);
  e->mergeCurrentCharFormat(f);
}

TColor TTextAttributes::Color() const {
  QTextCharFormat f = AttributesFormat(edit_->edit_, selection_);
  // Text without an explicit colour reports the control font's colour.
  if (!f.hasProperty(QTextFormat::ForegroundBrush)) return edit_->Font()->Color();
  QColor c = f.foreground().color();
  return RGB(c.red(), c.green(), c.blue());
}

void TTextAttributes::SetColor(TColor c) {
  QTextCharFormat f;
  f.setForeground(ToQColor(c));
  MergeAttributes(edit_->edit_, selection_, f);
}

int TTextAttributes::Height() const {
  QTextCharFormat f = AttributesFormat(edit_->edit_, selection_);
  int px = f.font().pixelSize();
  // A format with a pixel size gives its negation (13 px gives -13); a font sized in points has no
  // pixel size, and then the control font's Height is returned.
  return px > 0 ? -px : edit_->Font()->Height();
}

void TTextAttributes::SetHeight(int pixels) {
  QTextCharFormat f;
  // The pixel size is stored positive whatever the sign of the argument.
  f.setProperty(QTextFormat::FontPixelSize, std::abs(pixels));
  MergeAttributes(edit_->edit_, selection_, f);
}

// SetSize(10) stores 13 px through SetHeight(-13); Size then reads -(-13) = 13 px and returns 10
// pt.
int TTextAttributes::Size() const { return PointsOfPixels(-Height()); }
void TTextAttributes::SetSize(int points) { SetHeight(-PixelsOfPoints(points)); }

AnsiString TTextAttributes::Name() const {
  return QStringToAnsi(AttributesFormat(edit_->edit_, selection_).font().family());
}

void TTextAttributes::SetName(const AnsiString& n) {
  EnsureFonts();
  QTextCharFormat f;
  f.setFontFamily(AnsiToQString(n));
  MergeAttributes(edit_->edit_, selection_, f);
}

TFontStyles TTextAttributes::Style() const {
  QFont font = AttributesFormat(edit_->edit_, selection_).font();
  TFontStyles s;
  if (font.bold()) s << fsBold;
  if (font.italic()) s << fsItalic;
  if (font.underline()) s << fsUnderline;
  if (font.strikeOut()) s << fsStrikeOut;
  return s;
}

// All four style properties are set, true or false, so a style missing from s is removed rather
// than left unchanged.
void TTextAttributes::SetStyle(TFontStyles s) {
  QTextCharFormat f;
  f.setFontWeight(s.Contains(fsBold) ? QFont::Bold : QFont::Normal);
  f.setFontItalic(s.Contains(fsItalic));
  f.setFontUnderline(s.Contains(fsUnderline));
  f.setFontStrikeOut(s.Contains(fsStrikeOut));
  MergeAttributes(edit_->edit_, selection_, f);
}

// A null font changes nothing; otherwise four separate merges: name, height, style and colour.
void TTextAttributes::Assign(const TFont* font) {
  if (!font) return;
  SetName(font->Name());
  SetHeight(font->Height());
  SetStyle(font->Style());
  SetColor(font->Color());
}

// A document has at least one block, and a trailing empty block (length 1, only its separator) is
// not a line: "a\nb\n" has three blocks and counts two, and an empty document counts zero.
int TRichEditStrings::Count() const {
  QTextDocument* d = edit_->edit_->document();
  int n = d->blockCount();
  if (n > 0 && d->lastBlock().length() <= 1) --n;
  return n;
}

WideString TRichEditStrings::Get(int index) const {
  CheckIndex(index, Count());
  return FromQString(edit_->edit_->document()->findBlockByNumber(index).text());
}

// The object argument is not stored. Inserting before an existing line puts the text and a break
// at the start of that line's block, so the new text takes that index; text with CR LF in it adds
// several lines.
void TRichEditStrings::InsertObject(int index, const WideString& s, TObject*) {
  QTextDocument* d = edit_->edit_->document();
  QTextCursor c(d);
  if (index < Count()) {
    c.setPosition(d->findBlockByNumber(index).position());
    c.insertText(FromCrLfText(s) + QLatin1Char('\n'));
  } else {
    // At or past the end, a break is added only when the last block has text, so the empty
    // trailing block is filled rather than left as an empty line: "a" plus "b" and "a\n" plus "b"
    // both give "a\nb".
    c.movePosition(QTextCursor::End);
    if (d->lastBlock().length() > 1) c.insertText(QStringLiteral("\n"));
    c.insertText(FromCrLfText(s));
  }
}

// BlockUnderCursor selects the block together with the separator before it, so for index > 0 the
// preceding break is removed along with the line.
void TRichEditStrings::Delete(int index) {
  CheckIndex(index, Count());
  QTextBlock b = edit_->edit_->document()->findBlockByNumber(index);
  QTextCursor c(b);
  c.select(QTextCursor::BlockUnderCursor);
  // The first line has no separator before it, so the selection instead runs from its start over
  // its text and the following separator, stopping before the document's final separator. Example:
  // "a\nb" loses positions 0..2 and keeps "b"; a lone "a" loses only position 0..1.
  if (index == 0) {
    c.setPosition(b.position());
    c.setPosition(std::min(b.position() + b.length(), edit_->edit_->document()->characterCount() - 1),
                  QTextCursor::KeepAnchor);
  }
  c.removeSelectedText();
}

// Goes through the control's Clear, which also resets the format for the next typed text.
void TRichEditStrings::Clear() { edit_->Clear(); }

TCustomRichEdit::TCustomRichEdit(TComponent* AOwner)
    : TWinControl(AOwner),
      lines_(std::make_unique<TRichEditStrings>(this)),
      selAttributes_(this, true),
      defAttributes_(this, false) {
  auto* w = new ScrollHosted<QTextEdit>(this);
  edit_ = w;
  // Pasted or dropped rich content is taken as plain text.
  edit_->setAcceptRichText(false);
  // Tab moves the focus instead of inserting a tab character.
  edit_->setTabChangesFocus(true);
  edit_->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  edit_->document()->setDocumentMargin(1);
  AttachWidget(w, w);
  // The three signals reach the handlers only while silent_ is false; the destructor sets it. A
  // single caret move may emit both cursorPositionChanged and selectionChanged, so
  // OnSelectionChange can run twice for it.
  QObject::connect(edit_, &QTextEdit::textChanged, [this] {
    if (!silent_ && OnChange) OnChange(this);
  });
  QObject::connect(edit_, &QTextEdit::cursorPositionChanged, [this] {
    if (!silent_ && OnSelectionChange) OnSelectionChange(this);
  });
  QObject::connect(edit_, &QTextEdit::selectionChanged, [this] {
    if (!silent_ && OnSelectionChange) OnSelectionChange(this);
  });
  SetColor(clWindow);
  SetTabStop(true);
  SetBounds(0, 0, 185, 89);
}

// From here on, signals from the edit no longer reach OnChange or OnSelectionChange.
TCustomRichEdit::~TCustomRichEdit() { silent_ = true; }

// Only the left-button-down message is handled here. Its LParam holds x in the low and y in the
// high 16 bits, each signed: 0x0020000A gives x 10, y 32, and 0xFFFF gives -1. The point is
// relative to the edit and is mapped into the viewport before the caret is placed there.
void TCustomRichEdit::DefaultHandler(TMessage& message) {
  if (message.Msg != WM_LBUTTONDOWN) return TWinControl::DefaultHandler(message);
  const int x = static_cast<int16_t>(message.LParam & 0xFFFF);
  const int y = static_cast<int16_t>((message.LParam >> 16) & 0xFFFF);
  const QPoint inViewport = edit_->viewport()->mapFrom(edit_, QPoint(x, y));
  edit_->setTextCursor(edit_->cursorForPosition(inViewport));
}

// The document's LF breaks become CR LF. The result lives in cache_ so that a reference can be
// returned; it stays valid only until the next call.
const WideString& TCustomRichEdit::GetText() const {
  QString q = edit_->toPlainText();
  q.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
  cache_ = FromQString(q);
  return cache_;
}

// Text is normalised to LF before it goes into the document, then the control's text-change
// handling runs.
void TCustomRichEdit::SetTextValue(const WideString& t) {
  edit_->setPlainText(FromCrLfText(t));
  TextChanged();
}

// The Return key is asked for only when wantReturns_ is set.
bool TCustomRichEdit::WantsKey(uint16_t vk) const { return vk == VK_RETURN && wantReturns_; }

void TCustomRichEdit::KeyPress(char16_t& key) {
  TWinControl::KeyPress(key);
  // Runs after the base handler; a CR that is not wanted is turned into 0.
  if (key == u'\r' && !wantReturns_) key = 0;
}

void TCustomRichEdit::FontChanged() {
  TWinControl::FontChanged();
  // The document's default font follows the control's font.
  edit_->document()->setDefaultFont(Font()->ToQFont());
}

// Positions are document positions, where each line break counts as one character, unlike the CR
// LF pairs returned by GetText.
int TCustomRichEdit::SelStart() const { return edit_->textCursor().selectionStart(); }

void TCustomRichEdit::SetSelStart(int s) {
  QTextCursor c = edit_->textCursor();
  // Clamped to 0..GetTextLen; the caret ends there with no selection.
  c.setPosition(std::clamp(s, 0, GetTextLen()));
  edit_->setTextCursor(c);
}

int TCustomRichEdit::SelLength() const {
  QTextCursor c = edit_->textCursor();
  return c.selectionEnd() - c.selectionStart();
}

// The selection is re-anchored at its current start and extended by n, clamped; a negative n
// selects backwards: start 5 and n -3 select 2..5 with the caret at 2.
void TCustomRichEdit::SetSelLength(int n) {
  QTextCursor c = edit_->textCursor();
  const int start = c.selectionStart();
  c.setPosition(start);
  c.setPosition(std::clamp(start + n, 0, GetTextLen()), QTextCursor::KeepAnchor);
  edit_->setTextCursor(c);
}

WideString TCustomRichEdit::SelText() const {
  QString s = edit_->textCursor().selectedText();
  // Qt's selectedText uses U+2029 for paragraph breaks and U+2028 for line breaks; both become CR
  // LF.
  s.replace(QChar(QChar::ParagraphSeparator), QStringLiteral("\r\n"));
  s.replace(QChar(QChar::LineSeparator), QStringLiteral("\r\n"));
  return FromQString(s);
}

// insertText replaces any selected text, then the moved cursor is put back into the edit.
void TCustomRichEdit::SetSelText(const WideString& t) {
  QTextCursor c = edit_->textCursor();
  QTextCharFormat f = edit_->currentCharFormat();
  if (f.isImageFormat()) f = QTextCharFormat();  // text after a picture is text
  c.insertText(FromCrLfText(t), f);
  edit_->setTextCursor(c);
}

void TCustomRichEdit::SelectAll() { edit_->selectAll(); }

// characterCount includes the final paragraph separator, hence the -1; an empty document gives 0.
int TCustomRichEdit::GetTextLen() const { return edit_->document()->characterCount() - 1; }

void TCustomRichEdit::Clear() {
  edit_->clear();
  // Resets the format for the next typed text so that it does not keep the last formatting or a
  // picture's format.
  edit_->setCurrentCharFormat(QTextCharFormat());
}

void TCustomRichEdit::ScrollToCaret() { edit_->ensureCursorVisible(); }

// Searches the plain text, whose line breaks count one character each, from start on; a match
// counts only when it ends by start + length. Example: in "cat catalog" with "cat" and whole-word,
// start 0 returns 0; start 1 finds 4, where 'a' follows, skips it and returns -1.
int TCustomRichEdit::FindText(const WideString& text, int start, int length, TSearchTypes options) const {
  if (text.empty()) return -1;
  const QString all = edit_->document()->toPlainText();
  const QString what = ToQString(text);
  const int end = std::min(all.size(), start + std::max(0, length));
  // Case is ignored unless stMatchCase is given.
  const Qt::CaseSensitivity cs = options.Contains(stMatchCase) ? Qt::CaseSensitive : Qt::CaseInsensitive;
  for (int at = all.indexOf(what, std::max(0, start), cs); at >= 0 && at + what.size() <= end;
       at = all.indexOf(what, at + 1, cs)) {
    if (options.Contains(stWholeWord)) {
      const bool before = at == 0 || !all[at - 1].isLetterOrNumber();
      const bool after = at + what.size() >= all.size() || !all[at + what.size()].isLetterOrNumber();
      if (!before || !after) continue;
    }
    return at;
  }
  return -1;
}

void TCustomRichEdit::SetReadOnly(bool r) {
  readOnly_ = r;
  edit_->setReadOnly(r);
  // While read-only, text can still be selected by mouse and keyboard; clearing read-only restores
  // full editing.
  edit_->setTextInteractionFlags(r ? Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard
                                   : Qt::TextEditorInteraction);
}

void TCustomRichEdit::SetWordWrap(bool w) {
  wordWrap_ = w;
  edit_->setLineWrapMode(w ? QTextEdit::WidgetWidth : QTextEdit::NoWrap);
}

void TCustomRichEdit::SetScrollBars(TScrollStyle s) {
  scrollBars_ = s;
  // ssNone turns both scroll bars off; the others show the chosen bars as needed.
  edit_->setVerticalScrollBarPolicy(s == ssVertical || s == ssBoth ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
  edit_->setHorizontalScrollBarPolicy(s == ssHorizontal || s == ssBoth ? Qt::ScrollBarAsNeeded
                                                                       : Qt::ScrollBarAlwaysOff);
}

void TCustomRichEdit::SetBorderStyle(TBorderStyle b) {
  borderStyle_ = b;
  edit_->setFrameShape(b == bsNone ? QFrame::NoFrame : QFrame::StyledPanel);
}

// Nothing happens for a null or empty bitmap.
void TCustomRichEdit::InsertPicture(const TBitmap* picture, int token) {
  if (!picture || picture->Empty()) return;
  // One name per distinct picture of a token, so that showing a smiley again adds nothing.
  QString name;
  // Tries variants 0, 1, ... of the token: a free name is registered with this image and used; a
  // taken name is used only when its image equals this one. Example: token 7 with picture A takes
  // variant 0, a different picture B then takes variant 1, and A again reuses variant 0 with no
  // new entry.
  for (int variant = 0; name.isEmpty(); ++variant) {
    const QString candidate = kTokenScheme + QString::number(token) + QLatin1Char(':') + QString::number(variant);
    auto it = TokenPictures().find(candidate);
    if (it == TokenPictures().end()) TokenPictures()[candidate] = picture->Image();
    if (it == TokenPictures().end() || it->second == picture->Image()) name = candidate;
  }
  // The image is added to this document under the name so that the image format can find it.
  edit_->document()->addResource(QTextDocument::ImageResource, QUrl(name), picture->Image());
  QTextImageFormat f;
  f.setName(name);
  f.setWidth(picture->Width());
  f.setHeight(picture->Height());
  f.setVerticalAlignment(QTextCharFormat::AlignBottom);
  // After insertImage the format for typing would be the picture's, so the earlier format is
  // restored, or a plain one if that too was a picture, and typing continues as text.
  const QTextCharFormat before = edit_->currentCharFormat();
  QTextCursor c = edit_->textCursor();
  c.insertImage(f);
  edit_->setTextCursor(c);
  edit_->setCurrentCharFormat(before.isImageFormat() ? QTextCharFormat() : before);
}

// Blocks are joined by CR LF. Adjacent pictures with the same format can share one fragment, one
// character each, so tokenText is called once per character of a token fragment.
WideString TCustomRichEdit::TextWithTokens(const std::function<WideString(int token)>& tokenText) const {
  WideString out;
  QTextDocument* d = edit_->document();
  for (QTextBlock b = d->begin(); b.isValid(); b = b.next()) {
    if (b != d->begin()) out += u"\r\n";
    for (auto it = b.begin(); !it.atEnd(); ++it) {
      QTextFragment frag = it.fragment();
      if (!frag.isValid()) continue;
      const int token = TokenOf(frag.charFormat());
      if (token >= 0) {
        for (int i = 0; i < frag.length(); ++i) out += tokenText(token);
      } else {
        // A line break inside a paragraph (Shift+Enter) leaves the edit as any other: CR LF.
        QString text = frag.text();
        text.replace(QChar(QChar::LineSeparator), QStringLiteral("\r\n"));
        out += FromQString(text);
      }
    }
  }
  return out;
}

// The HTML is written as UTF-8 by toStdString.
std::string TCustomRichEdit::SaveRichText() const { return edit_->document()->toHtml().toStdString(); }

void TCustomRichEdit::LoadRichText(const std::string& content) {
  const QString html = QString::fromStdString(content);
  QTextDocument* d = edit_->document();
  // Before the HTML is parsed, every token picture registered in this process whose name appears
  // in it is added as a resource, so those pictures load into this edit as well.
  for (const auto& [name, image] : TokenPictures())
    if (html.contains(name)) d->addResource(QTextDocument::ImageResource, QUrl(name), image);
  edit_->setHtml(html);
}

void TCustomRichEdit::CopyToClipboard() { edit_->copy(); }

// An out-of-range line gives no runs. Pictures are skipped; a fragment without colour or pixel
// size takes the control font's, and sizes are converted to points. Fragments whose style, colour
// and size equal the previous run are appended to it, so two fragments differing only in another
// property become one run.
std::vector<TCustomRichEdit::TRun> TCustomRichEdit::LineRuns(int line) const {
  std::vector<TRun> runs;
  if (line < 0 || line >= lines_->Count()) return runs;
  const QTextBlock block = edit_->document()->findBlockByNumber(line);
  for (auto it = block.begin(); !it.atEnd(); ++it) {
    const QTextFragment fragment = it.fragment();
    const QTextCharFormat f = fragment.charFormat();
    if (!fragment.isValid() || f.isImageFormat()) continue;
    TRun run;
    run.Text = FromQString(fragment.text());
    if (f.fontWeight() >= QFont::Bold) run.Style << fsBold;
    if (f.fontItalic()) run.Style << fsItalic;
    if (f.fontUnderline()) run.Style << fsUnderline;
    if (f.fontStrikeOut()) run.Style << fsStrikeOut;
    if (f.hasProperty(QTextFormat::ForegroundBrush)) {
      const QColor c = f.foreground().color();
      run.Color = RGB(c.red(), c.green(), c.blue());
    } else {
      run.Color = Font()->Color();
    }
    const int px = f.hasProperty(QTextFormat::FontPixelSize) ? f.intProperty(QTextFormat::FontPixelSize)
                                                               : std::abs(Font()->Height());
    run.Size = PointsOfPixels(px);
    if (!runs.empty() && runs.back().Style == run.Style && runs.back().Color == run.Color &&
        runs.back().Size == run.Size)
      runs.back().Text += run.Text;
    else
      runs.push_back(std::move(run));
  }
  return runs;
}

// ---------------------------------------------------------------- list view

void TListColumn::SetCaption(const WideString& c) {
  caption_ = c;
  // Each setter pushes the change into the view only when the column belongs to one.
  if (view_) view_->ApplyColumn(index_);
}

void TListColumn::SetWidth(int w) {
  width_ = w;
  if (view_) view_->ApplyColumn(index_);
}

void TListColumn::SetAlignment(TAlignment a) {
  alignment_ = a;
  if (view_) view_->ApplyColumn(index_);
}

struct TCustomListView::IconCache {
  std::map<int, QIcon> icons;
  // Icons are built on first request per image index and kept, including a null icon when the list
  // has no bitmap for the index; the map is emptied when the image list changes or goes away.
  QIcon For(TCustomImageList* list, int index) {
    if (index < 0 || !list) return QIcon();
    auto it = icons.find(index);
    if (it != icons.end()) return it->second;
    QIcon icon;
    TBitmap bmp;
    if (list->GetBitmap(index, &bmp)) icon = QIcon(QPixmap::fromImage(bmp.Image()));
    icons.emplace(index, icon);
    return icon;
  }
};

// The items as a table: a row per shown item, a column per list column. Nothing is copied; the
// view asks for the rows it paints.
class TCustomListView::Model : public QAbstractTableModel {
 public:
  // A flat table read straight from the view's items.
  explicit Model(TCustomListView* view) : view_(view) {}

  // Rows come from shown_, not from the item count, so items held back during an update are
  // invisible to Qt until ShowPending.
  int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : view_->shown_; }
  int columnCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : view_->ColumnCount(); }

  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid() || index.row() >= view_->shown_) return {};
    TListItem* item = view_->items_[static_cast<size_t>(index.row())].get();
    const int column = index.column();
    if (role == Qt::DisplayRole) {
      if (column == 0) return ToQString(item->Caption());
      const TListSubItems& sub = item->subItems_;
      // Column n shows sub-item n-1; a missing sub-item shows as an empty string.
      if (column - 1 >= sub.Count()) return QString();
      const std::u16string_view text = sub.View(column - 1);
      return QString::fromUtf16(text.data(), static_cast<int>(text.size()));
    }
    // Only the first column shows an icon, taken from the small image list.
    if (role == Qt::DecorationRole && column == 0) return view_->icons_->For(view_->smallImages_, item->ImageIndex());
    return {};
  }

  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    if (orientation != Qt::Horizontal || section < 0 || section >= view_->ColumnCount()) return {};
    const TListColumn* c = view_->Column(section);
    if (role == Qt::DisplayRole) return ToQString(c->Caption());
    if (role == Qt::TextAlignmentRole) {
      const Qt::Alignment a = c->Alignment() == taRightJustify ? Qt::AlignRight
                              : c->Alignment() == taCenter     ? Qt::AlignHCenter
                                                               : Qt::AlignLeft;
      return static_cast<int>(a | Qt::AlignVCenter);
    }
    return {};
  }

  Qt::ItemFlags flags(const QModelIndex& index) const override {
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
  }

  // Skips an empty range and a view without columns, where index(last, -1) would not be a valid
  // index.
  void RowsChanged(int first, int last) {
    if (first > last || view_->ColumnCount() == 0) return;
    emit dataChanged(index(first, 0), index(last, view_->ColumnCount() - 1));
  }
  void ColumnChanged(int i) { emit headerDataChanged(Qt::Horizontal, i, i); }

  using QAbstractTableModel::beginInsertColumns;
  using QAbstractTableModel::beginInsertRows;
  using QAbstractTableModel::beginRemoveRows;
  using QAbstractTableModel::beginResetModel;
  using QAbstractTableModel::endInsertColumns;
  using QAbstractTableModel::endInsertRows;
  using QAbstractTableModel::endRemoveRows;
  using QAbstractTableModel::endResetModel;

 private:
  TCustomListView* view_;
};

WideString TListSubItems::Get(int index) const { return WideString(View(index)); }

// The sub-item texts are packed into one buffer; ends_[k] is where the k-th text ends, and it
// starts at Begin(k).
std::u16string_view TListSubItems::View(int index) const {
  CheckIndex(index, Count());
  const size_t begin = Begin(index);
  return std::u16string_view(text_).substr(begin, ends_[static_cast<size_t>(index)] - begin);
}

void TListSubItems::Put(int index, const WideString& s) {
  CheckIndex(index, Count());
  const size_t begin = Begin(index);
  const size_t length = ends_[static_cast<size_t>(index)] - begin;
  text_.replace(begin, length, s);
  const auto delta = static_cast<int64_t>(s.size()) - static_cast<int64_t>(length);
  // Ends from index on move by delta, which may be negative and is computed in 64 bits. Example:
  // ends {3,7,10}, Put(1, "xy") over a 4-character text gives delta -2 and ends {3,5,8}.
  for (size_t k = static_cast<size_t>(index); k < ends_.size(); ++k) ends_[k] = static_cast<uint32_t>(ends_[k] + delta);
  if (changed_) changed_();
}

TObject* TListSubItems::GetObject(int index) const {
  CheckIndex(index, Count());
  // objects_ is allocated only once a non-null object is stored; while it is empty every object is
  // null.
  return objects_.empty() ? nullptr : objects_[static_cast<size_t>(index)];
}

void TListSubItems::PutObject(int index, TObject* obj) {
  CheckIndex(index, Count());
  if (objects_.empty()) {
    // Storing null while no objects are kept changes nothing.
    if (!obj) return;
    objects_.resize(ends_.size(), nullptr);
  }
  objects_[static_cast<size_t>(index)] = obj;
}

void TListSubItems::InsertObject(int index, const WideString& s, TObject* obj) {
  // index may equal Count, which appends.
  if (index < 0 || index > Count()) CheckIndex(index, Count());
  const size_t begin = Begin(index);
  text_.insert(begin, s);
  for (size_t k = static_cast<size_t>(index); k < ends_.size(); ++k)
    ends_[k] = static_cast<uint32_t>(ends_[k] + s.size());
  // Example: ends {3,7} and "ab" inserted at 1: the text goes in at 3, the later end becomes 9 and
  // the new end 5 is inserted, giving {3,5,9}.
  ends_.insert(ends_.begin() + index, static_cast<uint32_t>(begin + s.size()));
  // The first non-null object creates a null entry for each existing text before the new one is
  // inserted.
  if (obj && objects_.empty()) objects_.resize(ends_.size() - 1, nullptr);
  if (!objects_.empty()) objects_.insert(objects_.begin() + index, obj);
  if (changed_) changed_();
}

void TListSubItems::Delete(int index) {
  CheckIndex(index, Count());
  const size_t begin = Begin(index);
  const size_t length = ends_[static_cast<size_t>(index)] - begin;
  // The later ends move down by the removed length after this entry is erased.
  text_.erase(begin, length);
  ends_.erase(ends_.begin() + index);
  for (size_t k = static_cast<size_t>(index); k < ends_.size(); ++k)
    ends_[k] = static_cast<uint32_t>(ends_[k] - length);
  if (!objects_.empty()) objects_.erase(objects_.begin() + index);
  if (changed_) changed_();
}

void TListSubItems::Clear() {
  text_.clear();
  ends_.clear();
  objects_.clear();
  if (changed_) changed_();
}

void TListSubItems::SetCapacity(int n) {
  if (n <= 0) return;
  ends_.reserve(static_cast<size_t>(n));
  // A guess at the texts' length, so that a row of short column texts takes one block.
  text_.reserve(static_cast<size_t>(n) * 16);
}

// Any change to the sub-items refreshes this item's row through the view.
TListItem::TListItem(TCustomListView* view)
    : view_(view), subItems_([this] { view_->ItemChanged(this); }) {}

void TListItem::SetCaption(const WideString& c) {
  caption_ = c;
  view_->ItemChanged(this);
}

void TListItem::SetImageIndex(int i) {
  imageIndex_ = i;
  view_->ItemChanged(this);
}

bool TListItem::Selected() const { return selected_; }

// Goes through the view, which applies single-selection and keeps Qt's selection in step.
void TListItem::SetSelected(bool s) { view_->SelectItem(this, s); }

int TListItem::Index() const { return index_; }

// The view destroys this item; it must not be used after the call.
void TListItem::Delete() { view_->DeleteItem(index_); }

TCustomListView::TCustomListView(TComponent* AOwner)
    : TWinControl(AOwner), icons_(std::make_unique<IconCache>()) {
  auto* w = new ScrollHosted<QTreeView>(this);
  tree_ = w;
  // The model is parented to the tree but deleted explicitly by the destructor after it is
  // detached.
  model_ = new Model(this);
  model_->setParent(tree_);
  tree_->setModel(model_);
  tree_->setRootIsDecorated(false);
  tree_->setItemsExpandable(false);
  tree_->setUniformRowHeights(true);
  tree_->setSelectionBehavior(QAbstractItemView::SelectRows);
  tree_->setSelectionMode(QAbstractItemView::SingleSelection);
  tree_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  AttachWidget(w, w);
  // Copies selection changes made in the widget into the items' flags, then reports them. Changes
  // made by this code run with syncing_ set and are ignored here; rows at or past shown_ are
  // skipped.
  QObject::connect(tree_->selectionModel(), &QItemSelectionModel::selectionChanged,
                   [this](const QItemSelection& selected, const QItemSelection& deselected) {
                     if (syncing_) return;
                     auto mark = [this](const QItemSelection& ranges, bool on) {
                       for (const QItemSelectionRange& r : ranges)
                         for (int row = r.top(); row <= r.bottom() && row < shown_; ++row)
                           items_[static_cast<size_t>(row)]->selected_ = on;
                     };
                     mark(deselected, false);
                     mark(selected, true);
                     NotifySelection();
                   });
  SetColor(clWindow);
  SetTabStop(true);
  SetBounds(0, 0, 250, 150);
}

// Handlers are silenced and the selection connection dropped before the model goes, so tearing it
// down calls back into nothing.
TCustomListView::~TCustomListView() {
  silent_ = true;
  syncing_ = true;
  QObject::disconnect(tree_->selectionModel(), nullptr, nullptr, nullptr);
  // The widget outlives the items: it must not ask a model over them any more.
  tree_->setModel(nullptr);
  delete model_;
  if (smallImages_) smallImages_->RemoveFreeNotification(this);
}

void TCustomListView::Notification(TComponent* AComponent, TOperation Operation) {
  TWinControl::Notification(AComponent, Operation);
  // When the image list is destroyed, its pointer and every cached icon are dropped.
  if (Operation == opRemove && AComponent == smallImages_) {
    smallImages_ = nullptr;
    icons_->icons.clear();
  }
}

TListColumn* TCustomListView::AddColumn() {
  auto c = std::make_unique<TListColumn>();
  c->view_ = this;
  c->index_ = ColumnCount();
  {
    // syncing_ is held while Qt learns of the new column, so selection signals during the change
    // are ignored.
    TFlagScope sync(syncing_);
    model_->beginInsertColumns(QModelIndex(), ColumnCount(), ColumnCount());
    columns_.push_back(std::move(c));
    model_->endInsertColumns();
  }
  // Applies the new column's caption, width and visibility.
  ApplyColumn(ColumnCount() - 1);
  return columns_.back().get();
}

void TCustomListView::ApplyColumn(int i) {
  const TListColumn* c = Column(i);
  model_->ColumnChanged(i);
  // A width of zero or less hides the column rather than sizing it.
  tree_->setColumnHidden(i, c->width_ <= 0);
  if (c->width_ > 0) tree_->setColumnWidth(i, c->width_);
}

void TCustomListView::Renumber(size_t from) {
  // Keeps each item's index_ equal to its position from `from` on.
  for (size_t k = from; k < items_.size(); ++k) items_[k]->index_ = static_cast<int>(k);
}

void TCustomListView::ItemChanged(const TListItem* item) {
  // Rows not yet shown are read fresh when they appear, so nothing is sent for them.
  if (item->index_ >= shown_) return;  // read when it is shown
  // During an update only a flag is set; ShowPending then refreshes all shown rows at once.
  if (updating_ > 0) {
    changedWhileUpdating_ = true;
    return;
  }
  model_->RowsChanged(item->index_, item->index_);
}

TListItem* TCustomListView::AddItem() { return InsertItem(ItemCount()); }

void TCustomListView::BeginUpdate() { ++updating_; }

void TCustomListView::EndUpdate() {
  // Updates nest; an unbalanced EndUpdate does nothing, and only the outermost one shows the
  // held-back rows.
  if (updating_ == 0 || --updating_ > 0) return;
  ShowPending();
}

void TCustomListView::ShowPending() {
  const int count = ItemCount();
  if (shown_ < count) {
    TFlagScope sync(syncing_);
    const int from = shown_;
    // When nothing was shown yet, a model reset announces all rows at once; otherwise the
    // held-back tail is inserted as one range.
    if (from == 0) {
      model_->beginResetModel();
      shown_ = count;
      model_->endResetModel();
    } else {
      model_->beginInsertRows(QModelIndex(), from, count - 1);
      shown_ = count;
      model_->endInsertRows();
    }
    // Selection flags set on held-back items reach the widget only now.
    ApplySelection(from);
  }
  if (changedWhileUpdating_) {
    changedWhileUpdating_ = false;
    // With shown_ 0 the range is empty and RowsChanged sends nothing.
    model_->RowsChanged(0, shown_ - 1);
  }
}

// Turns runs of selected rows from `from` on into ranges: rows 2, 3, 4 and 7 give 2..4 and 7..7,
// and the current index is set to 7, the last selected row, without changing the selection.
void TCustomListView::ApplySelection(int from) {
  TFlagScope sync(syncing_);
  QItemSelection selection;
  int last = -1;
  for (int row = from; row < shown_;) {
    if (!items_[static_cast<size_t>(row)]->selected_) {
      ++row;
      continue;
    }
    const int first = row;
    while (row < shown_ && items_[static_cast<size_t>(row)]->selected_) ++row;
    selection.select(model_->index(first, 0), model_->index(row - 1, 0));
    last = row - 1;
  }
  if (last < 0) return;
  QItemSelectionModel* sm = tree_->selectionModel();
  sm->select(selection, QItemSelectionModel::Select | QItemSelectionModel::Rows);
  sm->setCurrentIndex(model_->index(last, 0), QItemSelectionModel::NoUpdate);
}

// Reports every selected item with true; deselected items are not reported.
void TCustomListView::NotifySelection() {
  if (silent_ || !OnSelectItem) return;
  for (auto& item : items_)
    if (item->selected_) OnSelectItem(this, item.get(), true);
}

void TCustomListView::SelectItem(TListItem* item, bool s) {
  // Selecting without multi-select first clears every other item's flag.
  const bool single = s && !multiSelect_;
  if (single)
    for (auto& other : items_) other->selected_ = false;
  item->selected_ = s;
  const int row = item->index_;
  // Only shown rows are mirrored into Qt at once; for held-back rows the flag is applied later by
  // ApplySelection.
  if (row < shown_) {
    TFlagScope sync(syncing_);
    QItemSelectionModel* sm = tree_->selectionModel();
    if (single) sm->clearSelection();
    const QModelIndex at = model_->index(row, 0);
    sm->select(at, (s ? QItemSelectionModel::Select : QItemSelectionModel::Deselect) | QItemSelectionModel::Rows);
    if (s) sm->setCurrentIndex(at, QItemSelectionModel::NoUpdate);
  }
  NotifySelection();
}

TListItem* TCustomListView::InsertItem(int index) {
  index = std::clamp(index, 0, ItemCount());
  std::unique_ptr<TListItem> item(new TListItem(this));
  TListItem* p = item.get();
  // While the list is being filled, an item at or after the held-back ones is held back too.
  const bool show = updating_ == 0 || index < shown_;
  TFlagScope sync(syncing_);
  if (show) model_->beginInsertRows(QModelIndex(), index, index);
  items_.insert(items_.begin() + index, std::move(item));
  Renumber(static_cast<size_t>(index));
  if (show) {
    ++shown_;
    model_->endInsertRows();
  }
  return p;
}

void TCustomListView::DeleteItem(int i) {
  if (i < 0 || i >= ItemCount()) return;
  // Removal of a selected row changes Qt's selection; silent_ keeps that from reaching
  // OnSelectItem.
  TFlagScope quiet(silent_);
  TFlagScope sync(syncing_);
  const bool shown = i < shown_;
  if (shown) model_->beginRemoveRows(QModelIndex(), i, i);
  // The removed item lives on in gone until the function returns, after endRemoveRows, so it still
  // exists while Qt processes the removal.
  std::unique_ptr<TListItem> gone = std::move(items_[static_cast<size_t>(i)]);
  items_.erase(items_.begin() + i);
  Renumber(static_cast<size_t>(i));
  if (shown) {
    --shown_;
    model_->endRemoveRows();
  }
}

void TCustomListView::ClearItems() {
  TFlagScope quiet(silent_);
  TFlagScope sync(syncing_);
  // One reset drops every row, the held-back ones and any pending refresh.
  model_->beginResetModel();
  items_.clear();
  shown_ = 0;
  changedWhileUpdating_ = false;
  model_->endResetModel();
}

TListItem* TCustomListView::Selected() const {
  // The first selected item in list order, or null.
  for (auto& i : items_)
    if (i->selected_) return i.get();
  return nullptr;
}

TListItem* TCustomListView::GetItemAt(int x, int y) const {
  // x and y are relative to the tree widget and are mapped into its viewport.
  const QModelIndex at = tree_->indexAt(tree_->viewport()->mapFrom(tree_, QPoint(x, y)));
  if (!at.isValid() || at.row() >= shown_) return nullptr;
  return items_[static_cast<size_t>(at.row())].get();
}

int TCustomListView::SelCount() const {
  int n = 0;
  // Each selected flag adds 1.
  for (auto& i : items_) n += i->selected_;
  return n;
}

int TCustomListView::ItemIndex() const {
  TListItem* s = Selected();
  return s ? s->Index() : -1;
}

void TCustomListView::SetItemIndex(int i) {
  // An index out of range leaves nothing selected. OnSelectItem may run twice: once after clearing
  // and once after selecting.
  ClearSelection();
  if (i >= 0 && i < ItemCount()) Item(i)->SetSelected(true);
}

void TCustomListView::ClearSelection() {
  for (auto& i : items_) i->selected_ = false;
  {
    TFlagScope sync(syncing_);
    tree_->selectionModel()->clearSelection();
  }
  NotifySelection();
}

void TCustomListView::SetShowColumnHeaders(bool s) {
  showColumnHeaders_ = s;
  tree_->setHeaderHidden(!s);
}

void TCustomListView::SetMultiSelect(bool m) {
  multiSelect_ = m;
  tree_->setSelectionMode(m ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
}

void TCustomListView::SetGridLines(bool g) {
  gridLines_ = g;
  // Grid lines are drawn as light borders by a style sheet; off removes the sheet.
  tree_->setStyleSheet(g ? QStringLiteral("QTreeView::item { border-bottom: 1px solid #c0c0c0; border-right: 1px solid "
                                          "#c0c0c0; }")
                         : QString());
}

void TCustomListView::SetSmallImages(TCustomImageList* l) {
  // Moves the free-notification registration to the new list and drops icons of the old one.
  if (smallImages_) smallImages_->RemoveFreeNotification(this);
  smallImages_ = l;
  if (l) l->FreeNotification(this);
  icons_->icons.clear();
  // Icons are repainted on all shown rows, or later when an update is in progress.
  if (updating_ > 0)
    changedWhileUpdating_ = true;
  else
    model_->RowsChanged(0, shown_ - 1);
}

// A stable sort: items that compare equal keep their order.
void TCustomListView::CustomSort(const std::function<int(TListItem*, TListItem*)>& compare) {
  // The selection stays with the items; held-back items are sorted in and shown.
  {
    TFlagScope sync(syncing_);
    model_->beginResetModel();
    std::stable_sort(items_.begin(), items_.end(),
                     [&](const std::unique_ptr<TListItem>& a, const std::unique_ptr<TListItem>& b) {
                       return compare(a.get(), b.get()) < 0;
                     });
    Renumber(0);
    // The reset makes every item shown, even in the middle of an update.
    shown_ = ItemCount();
    changedWhileUpdating_ = false;
    model_->endResetModel();
  }
  // The reset emptied Qt's selection; it is rebuilt from the items' flags.
  ApplySelection(0);
}

void TCustomListView::AlphaSort() {
  if (OnCompare) {
    CustomSort([this](TListItem* a, TListItem* b) {
      int r = 0;
      // OnCompare returns its result through r, which starts at 0.
      OnCompare(this, a, b, 0, r);
      return r;
    });
  } else {
    // Without OnCompare, captions are compared lower-cased, by code units.
    CustomSort([](TListItem* a, TListItem* b) { return WideLowerCase(a->Caption()).compare(WideLowerCase(b->Caption())); });
  }
}

// ---------------------------------------------------------------- tree view

void TTreeNode::SetText(const WideString& t) {
  text_ = t;
  // row_ is the node's Qt item; a node without one keeps only its text.
  if (row_) row_->setText(0, ToQString(t));
}

// A node without a row counts as collapsed and unselected.
bool TTreeNode::Expanded() const { return row_ && row_->isExpanded(); }
void TTreeNode::SetExpanded(bool e) {
  if (row_) row_->setExpanded(e);
}
bool TTreeNode::Selected() const { return row_ && row_->isSelected(); }
void TTreeNode::SetSelected(bool s) {
  // Selecting makes the node the tree's current item; deselecting only clears the row's selection.
  if (s)
    tree_->SetSelected(this);
  else if (row_)
    row_->setSelected(false);
}

// The tree destroys this node and its children; none of them may be used after the call.
void TTreeNode::Delete() { tree_->RemoveNode(this); }

TCustomTreeView::TCustomTreeView(TComponent* AOwner) : TWinControl(AOwner) {
  auto* w = new ScrollHosted<QTreeWidget>(this);
  tree_ = w;
  tree_->setHeaderHidden(true);
  tree_->setColumnCount(1);
  tree_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  AttachWidget(w, w);
  // The handler gets the node of the new current item, or null when there is none.
  QObject::connect(tree_, &QTreeWidget::currentItemChanged, [this](QTreeWidgetItem* cur, QTreeWidgetItem*) {
    if (OnChange) OnChange(this, FindNode(cur));
  });
  SetColor(clWindow);
  SetTabStop(true);
  SetBounds(0, 0, 121, 97);
}

TCustomTreeView::~TCustomTreeView() {
  // Disconnecting first keeps rows removed during destruction from calling OnChange.
  QObject::disconnect(tree_, nullptr, nullptr, nullptr);
  OnChange = nullptr;
}

TTreeNode* TCustomTreeView::FindNode(QTreeWidgetItem* row) const {
  // Each row holds a pointer to its node in its user-role data, set by AddChild.
  return row ? static_cast<TTreeNode*>(row->data(0, Qt::UserRole).value<void*>()) : nullptr;
}

TTreeNode* TCustomTreeView::AddChild(TTreeNode* parent, const WideString& text, void* data) {
  auto node = std::make_unique<TTreeNode>();
  node->tree_ = this;
  node->parent_ = parent;
  node->text_ = text;
  node->data_ = data;
  auto& siblings = parent ? parent->children_ : roots_;
  size_t at = siblings.size();
  // With text sorting, the node goes after the last sibling whose lower-cased text is not greater,
  // so equal texts keep insertion order: siblings "apple" and "Cherry" place "banana" at 1.
  // Otherwise it goes last.
  if (sortType_ == stText || sortType_ == stBoth) {
    const WideString key = WideLowerCase(text);
    at = 0;
    while (at < siblings.size() && WideLowerCase(siblings[at]->text_) <= key) ++at;
  }
  node->row_ = new QTreeWidgetItem(QStringList(ToQString(text)));
  node->row_->setData(0, Qt::UserRole, QVariant::fromValue<void*>(node.get()));
  // The same index is used for the Qt row and for the sibling list.
  if (parent)
    parent->row_->insertChild(static_cast<int>(at), node->row_);
  else
    tree_->insertTopLevelItem(static_cast<int>(at), node->row_);
  TTreeNode* p = node.get();
  siblings.insert(siblings.begin() + static_cast<long>(at), std::move(node));
  return p;
}

void TCustomTreeView::RemoveNode(TTreeNode* n) {
  auto& siblings = n->parent_ ? n->parent_->children_ : roots_;
  // Deleting the Qt item removes it and the rows of its children from the widget.
  delete n->row_;  // with the rows of its children
  auto it = std::find_if(siblings.begin(), siblings.end(), [n](const auto& p) { return p.get() == n; });
  // Erasing the owning pointer destroys the node and its children.
  if (it != siblings.end()) siblings.erase(it);
}

void TCustomTreeView::Clear() {
  // The widget's rows are cleared before the nodes that own them.
  tree_->clear();
  roots_.clear();
}

TTreeNode* TCustomTreeView::Selected() const { return FindNode(tree_->currentItem()); }

void TCustomTreeView::SetSelected(TTreeNode* n) { tree_->setCurrentItem(n ? n->row_ : nullptr); }

void TCustomTreeView::SetSortType(TSortType s) {
  sortType_ = s;
  // Sorts the rows already in the widget by their text, ascending.
  if (s == stText || s == stBoth) tree_->sortItems(0, Qt::AscendingOrder);
}

// ---------------------------------------------------------------- page control

TTabSheet::TTabSheet(TComponent* AOwner) : TWinControl(AOwner) {
  auto* w = new HostWidget(this);
  // The page paints its own background; it stays hidden until it is the active page.
  w->setAutoFillBackground(true);
  AttachWidget(w, w);
  SetVisible(false);
}

TTabSheet::~TTabSheet() {
  // A page destroyed while in a control leaves it, and the control picks another active page.
  if (pageControl_) pageControl_->RemovePage(this);
}

void TTabSheet::SetPageControl(TPageControl* p) {
  if (p == pageControl_) return;
  if (pageControl_) pageControl_->RemovePage(this);
  pageControl_ = p;
  // Re-parents the page to the new control (or to none) before it joins that control's pages.
  SetParent(p);
  if (p) p->InsertPage(this);
}

void TTabSheet::SetTabVisible(bool v) {
  tabVisible_ = v;
  if (pageControl_) pageControl_->UpdateTabs();
}

int TTabSheet::PageIndex() const {
  if (!pageControl_) return -1;
  // A linear search among the control's pages; -1 when the page has no control.
  for (int i = 0; i < pageControl_->PageCount(); ++i)
    if (pageControl_->Pages(i) == this) return i;
  return -1;
}

void TTabSheet::TextChanged() {
  TWinControl::TextChanged();
  // A caption change rebuilds the tab bar.
  if (pageControl_) pageControl_->UpdateTabs();
}

TPageControl::TPageControl(TComponent* AOwner) : TWinControl(AOwner) {
  auto* w = new HostWidget(this);
  AttachWidget(w, w);
  // The tab bar sits at the top; ClientHeight and ClientOffset leave room for it.
  tabs_ = new QTabBar(w);
  tabs_->setExpanding(false);
  tabs_->setDrawBase(true);
  QObject::connect(tabs_, &QTabBar::currentChanged, [this](int tab) {
    // UpdateTabs sets updating_ while it rebuilds the bar, so the signals that causes are ignored.
    if (updating_ || tab < 0) return;
    int n = 0;
    // Tab numbers count only pages with a visible tab: with A visible, B hidden and C visible, tab
    // 1 is C.
    for (TTabSheet* p : pages_)
      if (p->TabVisible() && n++ == tab) {
        SetActivePage(p);
        if (OnChange) OnChange(this);
        return;
      }
  });
  SetTabStop(true);
  SetBounds(0, 0, 289, 193);
}

TPageControl::~TPageControl() {
  // Pages are detached so that their later destruction does not call back into this control.
  updating_ = true;
  for (TTabSheet* p : pages_) p->pageControl_ = nullptr;
}

int TPageControl::ClientHeight() const { return std::max(0, Height() - tabs_->sizeHint().height()); }

TPoint TPageControl::ClientOffset() const { return TPoint(0, tabs_->sizeHint().height()); }

void TPageControl::Resize() {
  // The bar keeps the control's full width and its own preferred height.
  tabs_->setGeometry(0, 0, Width(), tabs_->sizeHint().height());
  TWinControl::Resize();
}

void TPageControl::InsertPage(TTabSheet* p) {
  pages_.push_back(p);
  p->SetAlign(alClient);
  // The first page added becomes the active one.
  if (!active_) SetActivePage(p);
  UpdateTabs();
}

void TPageControl::RemovePage(TTabSheet* p) {
  pages_.erase(std::remove(pages_.begin(), pages_.end(), p), pages_.end());
  if (active_ == p) {
    // When the active page leaves, the first remaining page becomes active, or none if it was the
    // last.
    active_ = nullptr;
    if (!pages_.empty()) SetActivePage(pages_.front());
  }
  UpdateTabs();
}

void TPageControl::UpdateTabs() {
  updating_ = true;
  while (tabs_->count() > 0) tabs_->removeTab(0);
  int current = -1, n = 0;
  for (TTabSheet* p : pages_) {
    if (!p->TabVisible()) continue;
    tabs_->addTab(ToQString(p->Caption()));
    if (p == active_) current = n;
    ++n;
  }
  tabs_->setCurrentIndex(current);
  tabs_->setGeometry(0, 0, Width(), tabs_->sizeHint().height());
  updating_ = false;
}

void TPageControl::SetActivePage(TTabSheet* p) {
  // A page of another control is ignored; null hides every page.
  if (p && p->pageControl_ != this) return;
  active_ = p;
  // Only the active page is visible. OnChange is not called here, only when a tab is clicked.
  for (TTabSheet* s : pages_) s->SetVisible(s == p);
  UpdateTabs();
}

int TPageControl::ActivePageIndex() const { return active_ ? active_->PageIndex() : -1; }

void TPageControl::SetActivePageIndex(int i) {
  // An index out of range makes no page active and hides them all.
  SetActivePage(i >= 0 && i < PageCount() ? pages_[static_cast<size_t>(i)] : nullptr);
}

}  // namespace vcl
