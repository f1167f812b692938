/*
 * Provides labels, edits, memos, buttons, check and radio boxes, list boxes, combo boxes and
 * scroll bars built on Qt widgets. Each windowed control creates its Hosted Qt widget in the
 * constructor, attaches it, connects the widget's signals to the control's events, then sets
 * colour, tab stop and default bounds. Text crosses the boundary with CR-LF line ends on the
 * control side and LF inside Qt. List and combo boxes keep their strings in TControlItems, which
 * calls the owner back after each change so it can rebuild its display. The filling_ and applying_
 * flags mark updates made by the code, so the Qt signals they raise do not fire OnChange.
 */
#include "platform/vcl/StdCtrls.h"

#include <QAbstractTextDocumentLayout>
#include <QCheckBox>
#include <QAbstractItemView>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextLayout>
#include <algorithm>

#include "platform/vcl/QtBridge.h"
#include "platform/vcl/QtHost.h"

namespace vcl {

namespace {

// Puts a CR before every LF, so "a\nb" becomes "a\r\nb". A CR that is already present is copied
// unchanged.
WideString ToCrLf(const QString& q) {
  WideString w = FromQString(q), out;
  out.reserve(w.size());
  for (char16_t c : w) {
    if (c == u'\n') out.push_back(u'\r');
    out.push_back(c);
  }
  return out;
}

// CR-LF pairs are replaced before lone CRs, so each pair gives one break, not two: "a\rb\r\nc"
// becomes "a\nb\nc".
QString FromCrLf(const WideString& w) {
  QString q = ToQString(w);
  q.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  q.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return q;
}

}  // namespace

// ---------------------------------------------------------------- labels

TCustomLabel::TCustomLabel(TComponent* AOwner) : TGraphicControl(AOwner) {
  SetBounds(0, 0, 65, 17);
  SetParentColor(true);
}

// Only repaints; the bounds are not recomputed here, even for an auto-sized label.
void TCustomLabel::SetAlignment(TAlignment a) {
  if (a == alignment_) return;
  alignment_ = a;
  Invalidate();
}

// Recomputes the bounds even when the value is unchanged. Switching AutoSize off keeps the current
// size, because AdjustBounds then returns at once.
void TCustomLabel::SetAutoSize(bool a) {
  autoSize_ = a;
  AdjustBounds();
}

void TCustomLabel::SetTransparent(bool t) {
  if (t == transparent_) return;
  transparent_ = t;
  Invalidate();
}

void TCustomLabel::SetWordWrap(bool w) {
  if (w == wordWrap_) return;
  wordWrap_ = w;
  AdjustBounds();
  Invalidate();
}

void TCustomLabel::SetLayout(TTextLayout l) {
  layout_ = l;
  Invalidate();
}

void TCustomLabel::SetShowAccelChar(bool s) {
  showAccelChar_ = s;
  AdjustBounds();
  Invalidate();
}

// Hidden accelerators add DT_NOPREFIX, so an '&' is drawn as it stands rather than underlining the
// next character.
unsigned TCustomLabel::DrawFlags() const {
  unsigned f = alignment_ == taCenter ? DT_CENTER : alignment_ == taRightJustify ? DT_RIGHT : DT_LEFT;
  if (wordWrap_) f |= DT_WORDBREAK;
  if (!showAccelChar_) f |= DT_NOPREFIX;
  return f;
}

// Measures the caption with DT_CALCRECT. A wrapped label keeps its client width, so only its
// height follows the text; an unwrapped one starts from an empty rect and takes the text's width
// and height. Centre and right flags are removed so the measured rect begins at the left. A
// right-justified unwrapped label keeps its right edge: with Left 10, Width 65 and text 40 wide, x
// becomes 35, so the right edge stays at 75.
void TCustomLabel::AdjustBounds() {
  if (!autoSize_) return;
  TCanvas* c = Canvas();
  c->Font()->Assign(Font());
  WideString text = Caption();
  // An empty caption still takes the height of a line.
  if (text.empty() || (showAccelChar_ && text == u"&")) text += u' ';
  TRect r = wordWrap_ ? ClientRect() : TRect(0, 0, 0, 0);
  c->DrawText(text, r, (DrawFlags() & ~(DT_CENTER | DT_RIGHT)) | DT_CALCRECT);
  int x = Left();
  if (alignment_ == taRightJustify && !wordWrap_) x += Width() - r.Right;
  SetBounds(x, Top(), r.Right, r.Bottom);
}

// The bounds follow the new caption before the base class is notified.
void TCustomLabel::TextChanged() {
  AdjustBounds();
  TGraphicControl::TextChanged();
}

// The size is measured after the base class has handled the new font.
void TCustomLabel::FontChanged() {
  TGraphicControl::FontChanged();
  AdjustBounds();
}

// An opaque label first fills its client area with its colour; the text is then drawn with a clear
// brush. A disabled label draws its text grey.
void TCustomLabel::Paint() {
  TCanvas* c = Canvas();
  if (!transparent_) {
    c->Brush()->SetColor(Color());
    c->FillRect(ClientRect());
  }
  c->Brush()->SetStyle(bsClear);
  c->Font()->Assign(Font());
  if (!Enabled()) c->Font()->SetColor(clGrayText);
  TRect r = ClientRect();
  if (layout_ != tlTop) {
    TRect calc = r;
    c->DrawText(Caption(), calc, DrawFlags() | DT_CALCRECT);
    // With a client 17 high and text 13 high, tlCenter moves the text down 2 pixels and tlBottom
    // moves it down 4. Text taller than the client gives a negative offset and moves up.
    int off = layout_ == tlCenter ? (r.Height() - calc.Height()) / 2 : r.Height() - calc.Height();
    r.Top += off;
  }
  c->DrawText(Caption(), r, DrawFlags());
}

// ---------------------------------------------------------------- edit

TCustomEdit::TCustomEdit(TComponent* AOwner) : TWinControl(AOwner) {
  auto* w = new Hosted<QLineEdit>(this);
  edit_ = w;
  AttachWidget(w, w);
  // QLineEdit emits textChanged for setText as well as for typing, so OnChange also runs when the
  // text is set through SetTextValue.
  QObject::connect(edit_, &QLineEdit::textChanged, [this] { Change(); });
  SetColor(clWindow);
  SetTabStop(true);
  SetBounds(0, 0, 121, 21);
}

// Refills cache_ on each call; the returned reference holds until the next GetText on the same
// control.
const WideString& TCustomEdit::GetText() const {
  cache_ = FromQString(edit_->text());
  return cache_;
}

void TCustomEdit::SetTextValue(const WideString& t) {
  // Equal text returns before setText, so neither OnChange nor TextChanged fires.
  if (t == GetText()) return;
  edit_->setText(ToQString(t));
  TextChanged();
}

void TCustomEdit::Change() {
  if (OnChange) OnChange(this);
}

void TCustomEdit::SetMaxLength(int n) {
  // A negative value is stored as 0. Zero means no limit of its own, and Qt gets 32767, its usual
  // maximum.
  maxLength_ = std::max(0, n);
  edit_->setMaxLength(maxLength_ > 0 ? maxLength_ : 32767);
}

void TCustomEdit::SetPasswordChar(char16_t c) {
  passwordChar_ = c;
  // A null character restores normal echo and removes the widget's style sheet. Any other
  // character becomes, through a style sheet, the masking character, given as its code.
  if (!c) {
    edit_->setEchoMode(QLineEdit::Normal);
    edit_->setStyleSheet(QString());
  } else {
    edit_->setEchoMode(QLineEdit::Password);
    edit_->setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: %1; }").arg(static_cast<int>(c)));
  }
}

void TCustomEdit::SetReadOnly(bool r) {
  readOnly_ = r;
  edit_->setReadOnly(r);
}

void TCustomEdit::SetBorderStyle(TBorderStyle b) {
  borderStyle_ = b;
  edit_->setFrame(b != bsNone);
}

int TCustomEdit::SelStart() const {
  // With a selection this is where it starts; without one it is the caret position.
  return edit_->hasSelectedText() ? edit_->selectionStart() : edit_->cursorPosition();
}

void TCustomEdit::SetSelStart(int s) {
  // The selection is dropped first, so SelLength becomes 0.
  edit_->deselect();
  edit_->setCursorPosition(s);
}

int TCustomEdit::SelLength() const { return edit_->selectedText().size(); }

void TCustomEdit::SetSelLength(int n) { edit_->setSelection(SelStart(), n); }

WideString TCustomEdit::SelText() const { return FromQString(edit_->selectedText()); }

// QLineEdit::insert replaces the selected text, or inserts at the caret when nothing is selected.
void TCustomEdit::SetSelText(const WideString& t) { edit_->insert(ToQString(t)); }

void TCustomEdit::SelectAll() { edit_->selectAll(); }

void TCustomEdit::ApplyColor() {
  TWinControl::ApplyColor();
}

// ---------------------------------------------------------------- memo

namespace {
constexpr int kMemoMargin = 1;  // the edit control's own margin inside its frame
}

TCustomMemo::TCustomMemo(TComponent* AOwner)
    : TWinControl(AOwner), lines_(std::make_unique<TMemoStrings>(this)) {
  // The memo takes plain text only and wraps at a fixed pixel width. Both scroll bars start off,
  // and Tab moves the focus instead of inserting a tab.
  auto* w = new ScrollHosted<QTextEdit>(this);
  edit_ = w;
  edit_->setAcceptRichText(false);
  edit_->document()->setDocumentMargin(kMemoMargin);
  edit_->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  edit_->setLineWrapMode(QTextEdit::FixedPixelWidth);
  edit_->setFrameShape(QFrame::Box);
  edit_->setFrameShadow(QFrame::Plain);
  edit_->setLineWidth(1);
  edit_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  edit_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  edit_->setTabChangesFocus(true);
  AttachWidget(w, w);
  QObject::connect(edit_, &QTextEdit::textChanged, [this] {
    // Edits made while changing_ is set do not reach OnChange.
    if (!changing_) Change();
  });
  SetColor(clWindow);
  SetTabStop(true);
  SetBounds(0, 0, 185, 89);
  // Runs after SetBounds, so the first wrap width matches the default 185-pixel width.
  Relayout();
}

TCustomMemo::~TCustomMemo() = default;

// A bsSingle border takes 1 pixel on each side, so width 185 wraps at 183. The result is never
// below 1.
int TCustomMemo::WrapWidth() const {
  const int border = borderStyle_ == bsSingle ? 1 : 0;
  return std::max(1, Width() - 2 * border);
}

void TCustomMemo::Relayout() {
  if (wordWrap_) {
    edit_->setLineWrapMode(QTextEdit::FixedPixelWidth);
    edit_->setLineWrapColumnOrWidth(WrapWidth());
  } else {
    edit_->setLineWrapMode(QTextEdit::NoWrap);
  }
}

// One entry per visible line. With word wrap, each paragraph gives one entry per laid-out line;
// without it, one per paragraph. Lengths leave out the paragraph separator. hard marks the last
// line of a paragraph that is followed by another paragraph.
std::vector<TCustomMemo::Line> TCustomMemo::DisplayLines() const {
  QTextDocument* doc = edit_->document();
  doc->documentLayout()->documentSize();  // lays the text out now, hidden or not
  std::vector<Line> out;
  for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
    const bool more = b.next().isValid();
    QTextLayout* lay = b.layout();
    const int n = wordWrap_ && lay ? lay->lineCount() : 0;
    // A paragraph with no laid-out lines, or any paragraph while wrapping is off, counts as one
    // line.
    if (n == 0) {
      out.push_back({b.position(), b.length() - 1, more});
      continue;
    }
    for (int i = 0; i < n; ++i) {
      QTextLine l = lay->lineAt(i);
      int len = l.textLength();
      // The last laid-out line is cut to end before the separator: in block "abc" (length 4) it
      // can be at most 3 long.
      if (i == n - 1) len = std::min(len, b.length() - 1 - l.textStart());
      out.push_back({b.position() + l.textStart(), len, i == n - 1 && more});
    }
  }
  return out;
}

const WideString& TCustomMemo::GetText() const {
  cache_ = ToCrLf(edit_->toPlainText());
  return cache_;
}

void TCustomMemo::SetTextValue(const WideString& t) {
  if (t == GetText()) return;
  edit_->setPlainText(FromCrLf(t));
  TextChanged();
}

void TCustomMemo::Change() {
  if (OnChange) OnChange(this);
}

// Enter is kept by the memo only while wantReturns_ is set.
bool TCustomMemo::WantsKey(uint16_t vk) const { return vk == VK_RETURN && wantReturns_; }

void TCustomMemo::SetWordWrap(bool w) {
  wordWrap_ = w;
  Relayout();
}

void TCustomMemo::SetReadOnly(bool r) {
  readOnly_ = r;
  edit_->setReadOnly(r);
}

void TCustomMemo::SetScrollBars(TScrollStyle s) {
  scrollBars_ = s;
  edit_->setVerticalScrollBarPolicy(s == ssVertical || s == ssBoth ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
  edit_->setHorizontalScrollBarPolicy(s == ssHorizontal || s == ssBoth ? Qt::ScrollBarAlwaysOn
                                                                       : Qt::ScrollBarAlwaysOff);
  // Scroll-bar changes are followed by a rewrap.
  Relayout();
}

void TCustomMemo::SetBorderStyle(TBorderStyle b) {
  borderStyle_ = b;
  edit_->setFrameShape(b == bsNone ? QFrame::NoFrame : QFrame::Box);
  // Changing the frame changes WrapWidth, so the text is rewrapped.
  Relayout();
}

void TCustomMemo::SetAlignment(TAlignment a) {
  alignment_ = a;
  QTextOption o = edit_->document()->defaultTextOption();
  o.setAlignment(a == taCenter ? Qt::AlignHCenter : a == taRightJustify ? Qt::AlignRight : Qt::AlignLeft);
  edit_->document()->setDefaultTextOption(o);
}

int TCustomMemo::SelStart() const { return edit_->textCursor().selectionStart(); }

void TCustomMemo::SetSelStart(int s) {
  QTextCursor c = edit_->textCursor();
  // characterCount counts a final paragraph separator, so for "abc" the caret is clamped to 0..3.
  c.setPosition(std::clamp(s, 0, edit_->document()->characterCount() - 1));
  edit_->setTextCursor(c);
}

TPoint TCustomMemo::CaretPos() const {
  // cursorRect is in viewport coordinates; mapping to the edit widget puts the frame offset into
  // the caret position.
  const QPoint p = edit_->viewport()->mapTo(edit_, edit_->cursorRect().topLeft());
  return TPoint(p.x(), p.y());
}

int TCustomMemo::SelLength() const {
  QTextCursor c = edit_->textCursor();
  return c.selectionEnd() - c.selectionStart();
}

void TCustomMemo::SetSelLength(int n) {
  QTextCursor c = edit_->textCursor();
  // The selection always restarts from its lower end and extends n characters, clamped to the
  // document; a negative n selects backwards.
  int start = c.selectionStart();
  c.setPosition(start);
  c.setPosition(std::clamp(start + n, 0, edit_->document()->characterCount() - 1), QTextCursor::KeepAnchor);
  edit_->setTextCursor(c);
}

void TCustomMemo::Resize() {
  // The text is rewrapped to the new width before the base class handles the resize.
  Relayout();
  TWinControl::Resize();
}

void TCustomMemo::FontChanged() {
  TWinControl::FontChanged();
  edit_->document()->setDefaultFont(Font()->ToQFont());
}

void TCustomMemo::ApplyColor() { TWinControl::ApplyColor(); }

int TMemoStrings::Count() const {
  auto lines = memo_->DisplayLines();
  int n = static_cast<int>(lines.size());
  // A last line that is empty is no line, as on the platform.
  if (n > 0 && lines.back().length == 0) --n;
  return n;
}

WideString TMemoStrings::Get(int index) const {
  auto lines = memo_->DisplayLines();
  CheckIndex(index, static_cast<int>(lines.size()));
  const auto& l = lines[static_cast<size_t>(index)];
  // Positions from DisplayLines index straight into toPlainText, as each paragraph separator takes
  // one position in both. A soft-wrapped line is returned without any break.
  QString all = memo_->edit_->toPlainText();
  return FromQString(all.mid(l.start, l.length));
}

void TMemoStrings::Put(int index, const WideString& s) {
  auto lines = memo_->DisplayLines();
  CheckIndex(index, static_cast<int>(lines.size()));
  const auto& l = lines[static_cast<size_t>(index)];
  QTextCursor c(memo_->edit_->document());
  c.setPosition(l.start);
  c.setPosition(l.start + l.length, QTextCursor::KeepAnchor);
  // Only the line's characters are replaced and its break stays; line breaks in s split it into
  // several lines.
  c.insertText(FromCrLf(s));
}

void TMemoStrings::InsertObject(int index, const WideString& s, TObject*) {
  auto lines = memo_->DisplayLines();
  QTextCursor c(memo_->edit_->document());
  const int n = static_cast<int>(lines.size());
  if (index < 0) return;
  // Before an existing line, s and an LF are inserted at the line's start. For "a" (one line, n
  // 1), Add reaches the next branch, which appends "\ns" to give "a\ns". For "a\n", Count is 1 but
  // n is 2, so Add inserts "s\n" at the empty last line, giving "a\ns\n". A negative index, or any
  // other index at or past n, changes nothing.
  if (index < n) {
    c.setPosition(lines[static_cast<size_t>(index)].start);
    c.insertText(FromCrLf(s) + QLatin1Char('\n'));
  } else if (index == n && n > 0 && lines.back().length > 0) {
    const auto& last = lines.back();
    c.setPosition(last.start + last.length);
    c.insertText(QLatin1Char('\n') + FromCrLf(s));
  }
}

void TMemoStrings::Delete(int index) {
  auto lines = memo_->DisplayLines();
  CheckIndex(index, static_cast<int>(lines.size()));
  const auto& l = lines[static_cast<size_t>(index)];
  QTextCursor c(memo_->edit_->document());
  c.setPosition(l.start);
  // A hard line also loses its break: Delete(0) on "a\nb" leaves "b". A soft-wrapped line or the
  // last line loses only its own characters.
  c.setPosition(l.start + l.length + (l.hard ? 1 : 0), QTextCursor::KeepAnchor);
  c.removeSelectedText();
}

void TMemoStrings::Clear() { memo_->edit_->clear(); }

// ---------------------------------------------------------------- buttons

QAbstractButton* TButtonControl::QtButton() const { return dynamic_cast<QAbstractButton*>(Widget()); }

void TButtonControl::SetOwnerDraw(bool on) {
  ownerDraw_ = on;
  Invalidate();
}

// Draws nothing; an owner-drawn button gets its look from an override.
void TButtonControl::DrawItem(TCanvas&, TOwnerDrawState) {}

// Builds the owner-draw state from the Qt button's pressed, focused, enabled and checked flags,
// plus default-button status. The flag tests are skipped when the widget is not a QAbstractButton.
void TButtonControl::PaintTo(TCanvas& canvas) {
  QAbstractButton* b = QtButton();
  TOwnerDrawState state;
  if (b && b->isDown()) state << odSelected;
  if (b && b->hasFocus()) state << odFocused;
  if (b && !b->isEnabled()) state << odDisabled;
  if (b && b->isChecked()) state << odChecked;
  if (IsDefaultButton()) state << odDefault;
  DrawItem(canvas, state);
}

TButton::TButton(TComponent* AOwner) : TButtonControl(AOwner) {
  auto* w = new Hosted<QPushButton>(this);
  // With autoDefault off, Qt does not make the button the default just because it has focus.
  w->setAutoDefault(false);
  AttachWidget(w, w);
  QObject::connect(w, &QPushButton::clicked, [this] { Click(); });
  SetTabStop(true);
  SetBounds(0, 0, 75, 25);
}

bool TButton::Pressed() const { return QtButton()->isDown(); }

void TButton::ApplyText() {
  if (auto* b = QtButton()) b->setText(ToQString(Caption()));
}

void TButton::Click() {
  // The parent form's modal result is set before the base Click runs.
  if (TCustomForm* f = GetParentForm(this)) f->SetModalResult(modalResult_);
  TButtonControl::Click();
}

TCustomCheckBox::TCustomCheckBox(TComponent* AOwner, bool radio) : TButtonControl(AOwner), radio_(radio) {
  QAbstractButton* b;
  if (radio) {
    auto* w = new Hosted<QRadioButton>(this);
    AttachWidget(w, w);
    b = w;
  } else {
    auto* w = new Hosted<QCheckBox>(this);
    AttachWidget(w, w);
    b = w;
  }
  // autoExclusive is off so Qt never unchecks sibling radio buttons by itself;
  // TRadioButton::SetChecked does that instead.
  b->setAutoExclusive(false);
  b->setCheckable(true);
  QObject::connect(b, &QAbstractButton::clicked, [this] {
    // Qt has already toggled the widget when clicked arrives. Toggle then applies the control's
    // own rule, and SyncQt writes state_ back over Qt's toggle.
    Toggle();
    SyncQt();
  });
  SetTabStop(true);
  SetBounds(0, 0, 97, 17);
}

void TCustomCheckBox::SyncQt() {
  QAbstractButton* b = QtButton();
  if (!b) return;
  // Signals are blocked while the state is written, so nothing re-enters the clicked handler; the
  // earlier blocking state is restored afterwards.
  const bool blocked = b->blockSignals(true);
  if (auto* cb = dynamic_cast<QCheckBox*>(b)) {
    // A check box is tristate only while it shows grayed, so a user click never lands on the
    // partial state by Qt's own cycle.
    cb->setTristate(state_ == cbGrayed);
    cb->setCheckState(state_ == cbChecked ? Qt::Checked : state_ == cbGrayed ? Qt::PartiallyChecked : Qt::Unchecked);
  } else {
    b->setChecked(state_ == cbChecked);
  }
  b->blockSignals(blocked);
  Invalidate();
}

void TCustomCheckBox::SetChecked(bool c) {
  // An unchanged value only resyncs the widget, which undoes a Qt toggle, and fires no Click.
  if (c == Checked()) {
    SyncQt();
    return;
  }
  state_ = c ? cbChecked : cbUnchecked;
  SyncQt();
  Click();
}

// A radio button can only be turned on by a click.
void TCustomCheckBox::Toggle() { SetChecked(radio_ ? true : !Checked()); }

void TCustomCheckBox::SetAlignment(TAlignment a) {
  alignment_ = a;
  // taLeftJustify puts the caption to the left of the box by mirroring the widget's layout
  // direction.
  if (QWidget* w = Widget()) w->setLayoutDirection(a == taLeftJustify ? Qt::RightToLeft : Qt::LeftToRight);
  Invalidate();
}

void TCustomCheckBox::ApplyText() {
  if (auto* b = QtButton()) b->setText(ToQString(Caption()));
}

void TCustomCheckBox::EnabledChanged() { TButtonControl::EnabledChanged(); }

void TCheckBox::SetState(TCheckBoxState s) {
  if (s == state_) {
    SyncQt();
    return;
  }
  state_ = s;
  SyncQt();
  Click();
}

void TCheckBox::Toggle() {
  switch (state_) {
    // The cycle is unchecked, grayed (only when AllowGrayed is set), checked, then unchecked
    // again.
    case cbUnchecked: SetState(allowGrayed_ ? cbGrayed : cbChecked); break;
    case cbChecked: SetState(cbUnchecked); break;
    case cbGrayed: SetState(cbChecked); break;
  }
}

void TRadioButton::SetChecked(bool c) {
  if (c == Checked()) {
    SyncQt();
    return;
  }
  state_ = c ? cbChecked : cbUnchecked;
  SyncQt();
  // Turning a radio button off fires no Click. Turning it on unchecks every other TRadioButton
  // with the same parent, and only then fires this button's Click.
  if (!c) return;
  if (TWinControl* p = Parent())
    for (int i = 0; i < p->ControlCount(); ++i)
      if (auto* r = dynamic_cast<TRadioButton*>(p->Controls(i)); r && r != this) r->SetChecked(false);
  Click();
}

// ---------------------------------------------------------------- item lists

WideString TControlItems::Get(int index) const {
  CheckIndex(index, Count());
  return items_[static_cast<size_t>(index)].text;
}

// Put notifies the owner, while PutObject does not, since objects are not displayed.
void TControlItems::Put(int index, const WideString& s) {
  CheckIndex(index, Count());
  items_[static_cast<size_t>(index)].text = s;
  if (changed_) changed_();
}

TObject* TControlItems::GetObject(int index) const {
  CheckIndex(index, Count());
  return items_[static_cast<size_t>(index)].obj;
}

void TControlItems::PutObject(int index, TObject* obj) {
  CheckIndex(index, Count());
  items_[static_cast<size_t>(index)].obj = obj;
}

void TControlItems::InsertObject(int index, const WideString& s, TObject* obj) {
  // Index Count appends, and indices outside 0..Count go to CheckIndex. The position is used as
  // given, even in a sorted list.
  if (index < 0 || index > Count()) CheckIndex(index, Count());
  items_.insert(items_.begin() + index, Item{s, obj});
  if (changed_) changed_();
}

int TControlItems::AddObject(const WideString& s, TObject* obj) {
  int at = Count();
  if (sorted_) {
    // upper_bound places a new string after any equal ones: adding "b" to "a","b","b","c" returns
    // 3.
    auto it = std::upper_bound(items_.begin(), items_.end(), s,
                               [this](const WideString& v, const Item& i) { return CompareStrings(v, i.text) < 0; });
    at = static_cast<int>(it - items_.begin());
  }
  items_.insert(items_.begin() + at, Item{s, obj});
  if (changed_) changed_();
  return at;
}

void TControlItems::Delete(int index) {
  CheckIndex(index, Count());
  items_.erase(items_.begin() + index);
  if (changed_) changed_();
}

void TControlItems::Clear() {
  items_.clear();
  if (changed_) changed_();
}

void TControlItems::SetSorted(bool s) {
  // Switching sorting off keeps the current order and notifies no one. Switching it on sorts
  // stably, so equal strings keep their relative order.
  sorted_ = s;
  if (!s) return;
  std::stable_sort(items_.begin(), items_.end(),
                   [this](const Item& a, const Item& b) { return CompareStrings(a.text, b.text) < 0; });
  if (changed_) changed_();
}

// ---------------------------------------------------------------- list box

TCustomListBox::TCustomListBox(TComponent* AOwner)
    : TWinControl(AOwner), items_(std::make_unique<TControlItems>([this] { ItemsChanged(); })) {
  auto* w = new HostWidget(this);
  // PaintTo fills the whole widget, so Qt need not clear it first. The child scroll bar stays
  // hidden until UpdateScrollBar finds more items than rows.
  w->setAttribute(Qt::WA_OpaquePaintEvent);
  AttachWidget(w, w);
  scroll_ = new QScrollBar(Qt::Vertical, w);
  scroll_->hide();
  QObject::connect(scroll_, &QScrollBar::valueChanged, [this](int v) {
    // Moving the scroll bar scrolls the list by setting topIndex_ directly.
    topIndex_ = v;
    Invalidate();
  });
  SetColor(clWindow);
  SetTabStop(true);
  // The item height is taken from the font before the first bounds are applied.
  StandardItemHeight();
  SetBounds(0, 0, 121, 97);
}

TCustomListBox::~TCustomListBox() = default;

void TCustomListBox::StandardItemHeight() {
  // Only lbStandard follows the font; owner-drawn lists keep the height given to SetItemHeight.
  if (style_ == lbStandard) itemHeight_ = TextLineBox(Font()->ToQFont()).Height();
}

TRect TCustomListBox::ItemArea() const {
  const int b = Border();
  // isVisibleTo counts the scroll bar as shown even while the list itself is hidden. Right and
  // Bottom never fall below the border width.
  const int sb = scroll_->isVisibleTo(Widget()) ? scroll_->sizeHint().width() : 0;
  return TRect(b, b, std::max(b, Width() - b - sb), std::max(b, Height() - b));
}

int TCustomListBox::VisibleCount() const {
  // Only whole rows count, and there is at least 1: an area 95 high with 16-pixel items shows 5.
  return std::max(1, ItemArea().Height() / std::max(1, itemHeight_));
}

void TCustomListBox::UpdateScrollBar() {
  const int count = Count();
  const int b = Border();
  // Rows are counted over the full height inside the border, whether or not the scroll bar is
  // shown.
  const int visible = std::max(1, (Height() - 2 * b) / std::max(1, itemHeight_));
  const bool need = count > visible;
  scroll_->setVisible(need);
  const int sbw = scroll_->sizeHint().width();
  scroll_->setGeometry(Width() - b - sbw, b, sbw, std::max(0, Height() - 2 * b));
  // Signals are blocked so that setValue does not run the valueChanged handler. With 20 items and
  // 5 rows the range is 0..15 and the page step 5.
  const bool blocked = scroll_->blockSignals(true);
  scroll_->setRange(0, std::max(0, count - visible));
  scroll_->setPageStep(visible);
  topIndex_ = std::clamp(topIndex_, 0, std::max(0, count - visible));
  scroll_->setValue(topIndex_);
  scroll_->blockSignals(blocked);
}

void TCustomListBox::ItemsChanged() {
  // The selection flags grow with false entries or shrink to the new count; a current item past
  // the end becomes -1.
  selected_.resize(static_cast<size_t>(Count()), false);
  if (itemIndex_ >= Count()) itemIndex_ = -1;
  UpdateScrollBar();
  Invalidate();
}

void TCustomListBox::SetItemIndex(int i) {
  if (i < 0 || i >= Count()) i = -1;
  itemIndex_ = i;
  // In single-select mode the selection becomes just i. In multi-select mode, -1 clears only the
  // current item and keeps the selection flags.
  if (!multiSelect_ || i >= 0) {
    std::fill(selected_.begin(), selected_.end(), false);
    if (i >= 0) selected_[static_cast<size_t>(i)] = true;
  }
  anchor_ = i;
  if (i >= 0) MakeVisible(i);
  Invalidate();
}

void TCustomListBox::SetItemHeight(int h) {
  // Ignored for lbStandard and for heights of 0 or less.
  if (h <= 0 || style_ == lbStandard) return;
  itemHeight_ = h;
  UpdateScrollBar();
  Invalidate();
}

void TCustomListBox::SetStyle(TListBoxStyle s) {
  style_ = s;
  StandardItemHeight();
  UpdateScrollBar();
  Invalidate();
}

void TCustomListBox::SetMultiSelect(bool m) {
  multiSelect_ = m;
  Invalidate();
}

bool TCustomListBox::Selected(int i) const {
  return i >= 0 && i < Count() && selected_[static_cast<size_t>(i)];
}

void TCustomListBox::SetSelected(int i, bool s) {
  if (i < 0 || i >= Count()) return;
  if (!multiSelect_) {
    // In single-select mode this sets the current item: deselecting the current item clears it,
    // deselecting any other item leaves it as it is.
    SetItemIndex(s ? i : (itemIndex_ == i ? -1 : itemIndex_));
    return;
  }
  selected_[static_cast<size_t>(i)] = s;
  Invalidate();
}

int TCustomListBox::SelCount() const {
  // -1 in single-select mode.
  if (!multiSelect_) return -1;
  return static_cast<int>(std::count(selected_.begin(), selected_.end(), true));
}

void TCustomListBox::ClearSelection() {
  std::fill(selected_.begin(), selected_.end(), false);
  if (!multiSelect_) itemIndex_ = -1;
  Invalidate();
}

void TCustomListBox::SetTopIndex(int t) {
  // With 20 items and 5 rows, SetTopIndex(18) gives 15.
  topIndex_ = std::clamp(t, 0, std::max(0, Count() - VisibleCount()));
  UpdateScrollBar();
  Invalidate();
}

void TCustomListBox::SetBorderStyle(TBorderStyle b) {
  borderStyle_ = b;
  UpdateScrollBar();
  Invalidate();
}

void TCustomListBox::MakeVisible(int i) {
  // Scrolls only when i is off screen: up so that i is the top row, or down so that it is the
  // bottom row. With top 0 and 5 rows, i = 7 gives top 3.
  if (i < topIndex_)
    SetTopIndex(i);
  else if (i >= topIndex_ + VisibleCount())
    SetTopIndex(i - VisibleCount() + 1);
}

TRect TCustomListBox::ItemRect(int index) const {
  TRect a = ItemArea();
  // Rows above topIndex_ get rectangles above the item area.
  return Bounds(a.Left, a.Top + (index - topIndex_) * itemHeight_, a.Width(), itemHeight_);
}

int TCustomListBox::ItemAtPos(TPoint p, bool existing) const {
  // -1 outside the client area. Inside it, a point over the border, the scroll bar or below the
  // last item gives -1 when existing is set and Count() otherwise.
  if (!ClientRect().Contains(p)) return -1;
  TRect a = ItemArea();
  if (p.y >= a.Top && p.x >= a.Left && p.x < a.Right) {
    int i = topIndex_ + (p.y - a.Top) / std::max(1, itemHeight_);
    if (i < Count()) return i;
  }
  return existing ? -1 : Count();
}

void TCustomListBox::PaintFrame(TCanvas& canvas) {
  if (!Border()) return;
  canvas.Brush()->SetColor(clBtnShadow);
  canvas.FrameRect(ClientRect());
}

void TCustomListBox::DrawItem(TCanvas& canvas, int index, TRect rect, TOwnerDrawState state) {
  // An owner-draw list with a handler leaves the whole item, background included, to OnDrawItem.
  if (style_ == lbOwnerDrawFixed && OnDrawItem) {
    OnDrawItem(this, index, rect, state);
    return;
  }
  const bool sel = state.Contains(odSelected);
  canvas.Brush()->SetColor(sel ? clHighlight : Color());
  canvas.FillRect(rect);
  canvas.Font()->Assign(Font());
  if (sel) canvas.Font()->SetColor(clHighlightText);
  // Transparent text keeps the highlight fill behind the item; opaque mode is restored for
  // whatever is drawn afterwards.
  canvas.SetBkMode(TRANSPARENT);
  TRect r = rect;
  r.Left += 2;
  canvas.DrawText(items_->Get(index), r, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
  canvas.SetBkMode(OPAQUE);
  if (state.Contains(odFocused)) canvas.DrawFocusRect(rect);
}

void TCustomListBox::PaintTo(TCanvas& canvas) {
  PaintFrame(canvas);
  TRect area = ItemArea();
  const TRect saved = canvas.ClipRect();
  // Clipping to the item area keeps a partly visible last row off the frame and scroll bar; the
  // earlier clip is restored at the end.
  canvas.IntersectClipRect(area);
  const bool focused = Focused();
  int bottom = area.Top;
  for (int i = topIndex_; i < Count(); ++i) {
    TRect r = ItemRect(i);
    if (r.Top >= area.Bottom) break;
    TOwnerDrawState st;
    if (Selected(i)) st << odSelected;
    if (i == itemIndex_ && focused) st << odFocused;
    if (!Enabled()) st << odDisabled;
    DrawItem(canvas, i, r, st);
    bottom = r.Bottom;
  }
  // The space below the last item is filled with the control's colour.
  if (bottom < area.Bottom) {
    canvas.Brush()->SetColor(Color());
    canvas.FillRect(TRect(area.Left, bottom, area.Right, area.Bottom));
  }
  canvas.ResetClipRect();
  canvas.SetClipRect(saved);
}

void TCustomListBox::MouseDown(TMouseButton b, TShiftState s, int x, int y) {
  if (b == mbLeft) {
    int i = ItemAtPos(TPoint(x, y), true);
    if (i >= 0) {
      // Ctrl toggles one item and moves the anchor to it. Shift selects the range from the anchor
      // to i and keeps the anchor. A plain click selects only i. Click fires for any item hit,
      // even when nothing changes.
      if (multiSelect_ && s.Contains(ssCtrl)) {
        selected_[static_cast<size_t>(i)] = !selected_[static_cast<size_t>(i)];
        itemIndex_ = i;
        anchor_ = i;
      } else if (multiSelect_ && s.Contains(ssShift) && anchor_ >= 0) {
        std::fill(selected_.begin(), selected_.end(), false);
        for (int k = std::min(anchor_, i); k <= std::max(anchor_, i); ++k) selected_[static_cast<size_t>(k)] = true;
        itemIndex_ = i;
      } else {
        SetItemIndex(i);
      }
      Invalidate();
      Click();
    }
  }
  TWinControl::MouseDown(b, s, x, y);
}

void TCustomListBox::KeyDown(uint16_t& key, TShiftState shift) {
  TWinControl::KeyDown(key, shift);
  // A key that the base class or a handler zeroed is not acted on.
  if (!key || Count() == 0) return;
  // With no current item (-1), Up and Down both go to item 0. With 5 rows, PageUp from item 3 goes
  // to 0 and PageDown goes to 7, capped at the last item. Click fires only when the item changes.
  int i = itemIndex_;
  switch (key) {
    case VK_UP: i = std::max(0, i - 1); break;
    case VK_DOWN: i = std::min(Count() - 1, i + 1); break;
    case VK_HOME: i = 0; break;
    case VK_END: i = Count() - 1; break;
    case VK_PRIOR: i = std::max(0, i - VisibleCount() + 1); break;
    case VK_NEXT: i = std::min(Count() - 1, std::max(0, i) + VisibleCount() - 1); break;
    default: return;
  }
  if (i == itemIndex_) return;
  SetItemIndex(i);
  Click();
}

void TCustomListBox::Resize() {
  UpdateScrollBar();
  TWinControl::Resize();
}

// ---------------------------------------------------------------- combo box

TCustomComboBox::TCustomComboBox(TComponent* AOwner)
    : TWinControl(AOwner), items_(std::make_unique<TControlItems>([this] { ItemsChanged(); })) {
  auto* w = new Hosted<QComboBox>(this);
  combo_ = w;
  // The box starts out editable. NoInsert keeps typed text from being added as an item.
  combo_->setEditable(true);
  combo_->setInsertPolicy(QComboBox::NoInsert);
  AttachWidget(w, w);
  // Qt emits activated only for a choice made by the user, which fires Click and then OnChange.
  QObject::connect(combo_, QOverload<int>::of(&QComboBox::activated), [this](int) {
    if (filling_) return;
    Click();
    if (OnChange) OnChange(this);
  });
  // textEdited comes only from typing. Qt creates a new line edit when the box becomes editable
  // again, so SetStyle connects the new one.
  auto hookEdit = [this] {
    if (QLineEdit* le = combo_->lineEdit())
      QObject::connect(le, &QLineEdit::textEdited, [this] {
        if (!filling_ && OnChange) OnChange(this);
      });
  };
  hookEdit();
  SetColor(clWindow);
  SetTabStop(true);
  SetBounds(0, 0, 145, 21);
}

TCustomComboBox::~TCustomComboBox() = default;

void TCustomComboBox::SetStyle(TComboBoxStyle s) {
  if (s == style_) return;
  style_ = s;
  filling_ = true;
  // The current index is saved and restored around the editability change; filling_ keeps the
  // signals raised on the way from firing events.
  int idx = combo_->currentIndex();
  combo_->setEditable(s == csDropDown);
  if (s == csDropDown) {
    combo_->setInsertPolicy(QComboBox::NoInsert);
    if (QLineEdit* le = combo_->lineEdit())
      QObject::connect(le, &QLineEdit::textEdited, [this] {
        if (!filling_ && OnChange) OnChange(this);
      });
  }
  combo_->setCurrentIndex(idx);
  filling_ = false;
}

void TCustomComboBox::ItemsChanged() {
  // Rebuilds the Qt list from the items. The index is kept while still in range; in csDropDown
  // with no item selected, the typed text is kept unless the list is now empty.
  filling_ = true;
  const int idx = combo_->currentIndex();
  const QString text = combo_->currentText();
  combo_->clear();
  for (int i = 0; i < items_->Count(); ++i) combo_->addItem(ToQString(items_->Get(i)));
  combo_->setCurrentIndex(idx < items_->Count() ? idx : -1);
  if (style_ == csDropDown && combo_->currentIndex() < 0) combo_->setEditText(items_->Count() ? text : QString());
  filling_ = false;
}

int TCustomComboBox::ItemIndex() const { return combo_->currentIndex(); }

void TCustomComboBox::SetItemIndex(int i) {
  filling_ = true;
  // An out-of-range index clears the selection and, for csDropDown, also the edit text.
  if (i < 0 || i >= items_->Count()) {
    combo_->setCurrentIndex(-1);
    if (style_ == csDropDown) combo_->setEditText(QString());
  } else {
    combo_->setCurrentIndex(i);
  }
  filling_ = false;
}

void TCustomComboBox::SetDropDownCount(int n) {
  dropDownCount_ = n;
  // The drop-down shows at least one row.
  combo_->setMaxVisibleItems(std::max(1, n));
}

void TCustomComboBox::Clear() {
  items_->Clear();
  SetItemIndex(-1);
}

bool TCustomComboBox::DroppedDown() const { return combo_->view() && combo_->view()->isVisible(); }

const WideString& TCustomComboBox::GetText() const {
  cache_ = FromQString(combo_->currentText());
  return cache_;
}

void TCustomComboBox::SetTextValue(const WideString& t) {
  filling_ = true;
  if (style_ == csDropDown) {
    // In csDropDown, the item is selected only when the one IndexOf finds equals t exactly;
    // otherwise t is shown as free text with no item selected. Other styles select IndexOf's
    // result, so text not in the list clears the selection. TextChanged fires in every case.
    const int i = items_->IndexOf(t);
    if (i >= 0 && items_->Get(i) == t)
      combo_->setCurrentIndex(i);
    else {
      combo_->setCurrentIndex(-1);
      combo_->setEditText(ToQString(t));
    }
  } else {
    combo_->setCurrentIndex(items_->IndexOf(t));
  }
  filling_ = false;
  TextChanged();
}

// ---------------------------------------------------------------- scroll bar

TScrollBar::TScrollBar(TComponent* AOwner) : TWinControl(AOwner) {
  auto* w = new Hosted<QScrollBar>(this, Qt::Horizontal);
  bar_ = w;
  AttachWidget(w, w);
  QObject::connect(bar_, &QScrollBar::valueChanged, [this](int v) {
    // Changes made by Apply, and values equal to position_, do not fire OnChange.
    if (applying_ || v == position_) return;
    position_ = v;
    if (OnChange) OnChange(this);
  });
  SetTabStop(true);
  SetBounds(0, 0, 121, 17);
  Apply();
}

void TScrollBar::SetKind(TScrollBarKind k) {
  if (k == kind_) return;
  kind_ = k;
  bar_->setOrientation(k == sbVertical ? Qt::Vertical : Qt::Horizontal);
  // Width and height are swapped, so a 121x17 horizontal bar becomes a 17x121 vertical one at the
  // same place.
  SetBounds(Left(), Top(), Height(), Width());
}

void TScrollBar::SetParams(int position, int min, int max) {
  // max is raised to min when below it and the position is clamped into the range. OnChange fires
  // after Apply, and only when the position changed.
  if (max < min) max = min;
  position = std::clamp(position, min, max);
  const bool changed = position != position_;
  min_ = min;
  max_ = max;
  position_ = position;
  Apply();
  if (changed && OnChange) OnChange(this);
}

void TScrollBar::SetSmallChange(int v) {
  smallChange_ = v;
  Apply();
}

void TScrollBar::SetLargeChange(int v) {
  largeChange_ = v;
  Apply();
}

void TScrollBar::SetPageSize(int v) {
  pageSize_ = std::max(0, v);
  Apply();
}

void TScrollBar::Apply() {
  applying_ = true;
  // Qt's range leaves out the page, so the top value is max minus (page - 1). With min 0, max 100
  // and page 10 Qt gets 0..91. A page size of 0 keeps 0..100, and the page step then falls back to
  // LargeChange.
  const int top = std::max(min_, max_ - std::max(0, pageSize_ - 1));
  bar_->setRange(min_, top);
  bar_->setSingleStep(smallChange_);
  bar_->setPageStep(pageSize_ > 0 ? pageSize_ : largeChange_);
  bar_->setValue(position_);
  applying_ = false;
}

}  // namespace vcl
