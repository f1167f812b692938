/*
 * Exercises the vcl control layer built on Qt through gtest. Each test builds controls on the
 * fixture's form with Add or New, drives them from code and through simulated input
 * (hooks::MouseClick, hooks::PressKey, or raw QMouseEvents delivered with
 * QApplication::sendEvent), and then checks two sides: the vcl properties and events, and the
 * state of the underlying Qt widget or model. The helpers QtChecked, TextBands, Shown and Held
 * read that Qt side back so it can be compared with what the vcl objects report. The dialog test
 * turns modal interception off and must turn it back on afterwards, because later dialogs rely on
 * queued answers.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFontDialog>
#include <QFontMetrics>
#include <QImage>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPixmap>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QTimer>
#include <QWidget>

#include <set>
#include <string>
#include <vector>

#include "UiTestSupport.h"
#include "platform/vcl/Clipbrd.h"
#include "platform/vcl/Clock.h"
#include "platform/vcl/ComCtrls.h"
#include "platform/vcl/Dialogs.h"
#include "platform/vcl/ExtCtrls.h"
#include "platform/vcl/Grids.h"
#include "platform/vcl/Menus.h"
#include "platform/vcl/QtBridge.h"
#include "platform/vcl/StdCtrls.h"
#include "platform/vcl/TrayIcon.h"
#include "platform/win/System.h"

using namespace vcl;
namespace hooks = vcl::testhooks;

namespace {

// An empty fixture: the form, the application object and the Add, New and Pump helpers the tests
// use come through uitest::FormTest.
class Controls : public uitest::FormTest {};

// Reads the check state straight from the Qt widget so it can be compared with the vcl Checked
// property. The static_cast is unchecked, so only pass a control whose widget is a
// QAbstractButton, such as a check box or radio button.
bool QtChecked(TControl* c) { return static_cast<QAbstractButton*>(c->Widget())->isChecked(); }

TEST_F(Controls, CheckedFromCodeClicksOnceOnAChangeOnly) {
  auto* cb = Add<TTntCheckBox>(form_.get(), 10, 10, 120, 17);
  int clicks = 0;
  cb->OnClick = [&](TObject* s) {
    EXPECT_EQ(s, cb);
    ++clicks;
  };
  // A change made from code fires OnClick only when the state really changes: true gives 1 click,
  // true again stays at 1, and false gives 2.
  cb->SetChecked(true);
  EXPECT_EQ(clicks, 1);
  cb->SetChecked(true);
  EXPECT_EQ(clicks, 1) << "no change, no click";
  cb->SetChecked(false);
  EXPECT_EQ(clicks, 2);
  EXPECT_FALSE(QtChecked(cb));
  // The user's click toggles and clicks once.
  hooks::MouseClick(cb, 5, 8);
  // The click must change the vcl flag and the Qt widget alike, and fire one OnClick (the third).
  EXPECT_TRUE(cb->Checked());
  EXPECT_TRUE(QtChecked(cb));
  EXPECT_EQ(clicks, 3);

  // Radio buttons: checking one unchecks its siblings on the same parent, which do not click.
  auto* groupA = Add<TPanel>(form_.get(), 10, 40, 200, 100);
  auto* groupB = Add<TPanel>(form_.get(), 220, 40, 200, 100);
  TTntRadioButton* r[4];
  int rc[4] = {0, 0, 0, 0};
  for (int i = 0; i < 4; ++i) {
    // i % 3 stacks the first three buttons on groupA at y 5, 25 and 45; r[3] lands alone on groupB
    // at y 5.
    r[i] = Add<TTntRadioButton>(i < 3 ? groupA : groupB, 5, 5 + 20 * (i % 3), 150, 17);
    // rc is captured by reference and i by value, so each button counts into its own slot.
    r[i]->OnClick = [&rc, i](TObject*) { ++rc[i]; };
  }
  r[3]->SetChecked(true);
  // Checking r[1] right after r[0] unchecks r[0] without a click from r[0], so rc[0] stays at 1
  // from its own checking.
  r[0]->SetChecked(true);
  r[1]->SetChecked(true);
  EXPECT_FALSE(r[0]->Checked());
  EXPECT_FALSE(QtChecked(r[0]));
  EXPECT_TRUE(r[1]->Checked());
  EXPECT_TRUE(r[3]->Checked()) << "another parent, another group";
  EXPECT_EQ(rc[0], 1);
  EXPECT_EQ(rc[1], 1);
  r[1]->SetChecked(true);
  EXPECT_EQ(rc[1], 1);
  // Unchecking from code is no click either.
  r[1]->SetChecked(false);
  EXPECT_EQ(rc[1], 1) << "a radio button clicks only when it becomes checked";
  // The user's click on a checked radio button changes nothing.
  hooks::MouseClick(r[2], 5, 8);
  EXPECT_TRUE(r[2]->Checked());
  EXPECT_EQ(rc[2], 1);
  hooks::MouseClick(r[2], 5, 8);
  EXPECT_TRUE(r[2]->Checked());
  EXPECT_TRUE(QtChecked(r[2]));
  EXPECT_EQ(rc[2], 1);
}

TEST_F(Controls, GridRowFromCodeClicksAndCellsMapToTheMouse) {
  auto* g = Add<TTntStringGrid>(form_.get(), 10, 10, 300, 104);
  g->SetColCount(3);
  g->SetRowCount(20);
  g->SetFixedCols(0);
  g->SetFixedRows(1);
  g->SetDefaultRowHeight(20);
  g->SetColWidths(0, 24);
  // A column of width 0 takes no room on screen, and the coordinates below depend on it.
  g->SetColWidths(1, 0);  // hidden
  g->SetColWidths(2, 100);
  g->SetOptions(g->Options() << goRowSelect);
  int clicks = 0;
  g->OnClick = [&](TObject*) { ++clicks; };
  // Header 20 + line, then rows of 20 + line: 104 pixels hold 4 whole data rows.
  EXPECT_EQ(g->VisibleRowCount(), 4);
  g->SetRow(3);
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(g->Row(), 3);
  // With 4 visible rows, making row 12 current scrolls until it is the bottom row: TopRow 9 shows
  // rows 9 to 12.
  g->SetRow(12);
  EXPECT_EQ(clicks, 2);
  EXPECT_EQ(g->TopRow(), 12 - 4 + 1) << "the current row is scrolled into view";
  // A row past RowCount is ignored: Row keeps 12 and there is no click.
  g->SetRow(99);  // no such row
  EXPECT_EQ(g->Row(), 12);
  EXPECT_EQ(clicks, 2);
  // Scrolls back so that data row 1 sits under the header; the MouseToCell, CellRect and click
  // positions below assume this.
  g->SetTopRow(1);
  // The hidden column takes no room: x 30 is in column 2.
  int col, row;
  // Row: y 50 lies 29 pixels below the 21-pixel header band, and 29 / 21 = 1 row down from TopRow
  // 1, so row 2.
  g->MouseToCell(30, 50, col, row);
  EXPECT_EQ(col, 2);
  EXPECT_EQ(row, 1 + (50 - 21) / 21);
  // Column 2 ends at x 126 (see CellRect below), so x 200 is in no column.
  g->MouseToCell(200, 50, col, row);
  EXPECT_EQ(col, -1) << "right of the last column";
  TRect cell = g->CellRect(2, 2);
  // Left 26 = 24 for column 0, plus a line, plus the empty column 1 and its line. Top 42 = header
  // band 21 plus row 1's band 21. Right 126 = 26 + 100, and bottom 62 = 42 + 20.
  EXPECT_EQ(cell, TRect(26, 42, 126, 62));
  // A click on a row makes it current and clicks; so does a key.
  hooks::MouseClick(g, 50, 70);
  EXPECT_EQ(g->Row(), 3);
  EXPECT_EQ(clicks, 3);
  g->SetFocus();
  hooks::PressKey(g, VK_DOWN);
  EXPECT_EQ(g->Row(), 4);
  EXPECT_EQ(clicks, 4);
  // The user widens a column by its boundary in the header row.
  g->SetOptions(g->Options() << goColSizing);
  QWidget* gw = g->Widget();
  // Builds a mouse event in the grid widget's own coordinates. A move carries NoButton as the
  // button that changed, a press or release carries LeftButton, and held lists what is still down.
  // sendEvent delivers it at once, so the grid has handled it before the next line runs.
  auto mouse = [&](QEvent::Type t, QPoint p, Qt::MouseButtons held) {
    QMouseEvent e(t, p, gw->mapToGlobal(p), t == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, held,
                  Qt::NoModifier);
    QApplication::sendEvent(gw, &e);
  };
  const int rowBefore = g->Row();
  // x 126 is the right boundary of column 2 in the header row (y 10 < 20). Dragging it to 150
  // widens the column by 24: 100 + 24 = 124.
  mouse(QEvent::MouseButtonPress, QPoint(126, 10), Qt::LeftButton);
  mouse(QEvent::MouseMove, QPoint(150, 10), Qt::LeftButton);
  mouse(QEvent::MouseButtonRelease, QPoint(150, 10), Qt::NoButton);
  EXPECT_EQ(g->ColWidths(2), 124);
  EXPECT_EQ(g->Row(), rowBefore) << "sizing is no cell choice";
  g->SetCells(2, 4, u"ház");
  EXPECT_EQ(g->Cells(2, 4), u"ház");
  // A cell never set reads as an empty string.
  EXPECT_EQ(g->Cells(0, 4), u"");
}

// Rows of the image that hold dark pixels, grouped into bands separated by empty rows.
int TextBands(const QImage& img) {
  // A pixel counts as ink when its gray level is below 128. A band is counted only where an inked
  // row follows a row with no ink, so an image with no dark pixels gives 0.
  int bands = 0;
  bool in = false;
  for (int y = 0; y < img.height(); ++y) {
    bool ink = false;
    // The inner loop stops at the first ink pixel in the row.
    for (int x = 0; x < img.width() && !ink; ++x) ink = qGray(img.pixel(x, y)) < 128;
    if (ink && !in) ++bands;
    in = ink;
  }
  return bands;
}

TEST_F(Controls, MemoCountsTheLinesItShowsAfterWordWrap) {
  auto* memo = Add<TTntMemo>(form_.get(), 10, 10, 457, 400);
  // Without a border or frame, the grabbed image below holds only text on the white background.
  memo->SetBorderStyle(bsNone);
  memo->SetReadOnly(true);
  memo->Font()->SetName("Tahoma");
  memo->Font()->SetHeight(-12);
  memo->Font()->SetStyle(TFontStyles() << fsBold);
  memo->Font()->SetColor(clBlack);
  memo->SetColor(clWhite);
  const WideString text = vcl::Utf8ToWide(
      "A szinkronizálás nem sikerült, mert a kiszolgáló nem válaszolt időben; kérjük, próbálja meg "
      "újra néhány perc múlva, vagy ellenőrizze a hálózati kapcsolatot és a tűzfal beállításait.\r\n"
      "Második bekezdés egy nagyonhosszúszóvalamelyiknemférelegysorbanígyakaraktereknélkelltörni"
      "akkorisha nincs benne szóköz egyáltalán.");
  memo->SetText(text);
  // Lines() counts the lines the memo shows after wrapping, not the paragraphs of the text. The
  // long text and the word with no spaces need at least 4 lines in this width.
  const int n = memo->Lines()->Count();
  ASSERT_GE(n, 4);
  QFontMetrics fm(memo->Font()->ToQFont());
  const int width = memo->WrapWidth();
  // The offset of the hard break in the text. When the joined lines reach exactly this length, the
  // next line starts after an explicit break. A short line there is expected, so the greedy check
  // is skipped.
  const size_t hardBreak = text.find(u"\r\n");
  WideString joined;
  for (int i = 0; i < n; ++i) {
    WideString line = memo->Lines()->Get(i);
    // Trimmed so that a space left at a wrap point does not count toward the width.
    QString q = ToQString(line).trimmed();
    EXPECT_LE(fm.horizontalAdvance(q), width) << i;
    joined += line;
    if (i + 1 < n && joined.size() != hardBreak) {
      // Greedy: the next line's first word would not have fitted here.
      QString next = ToQString(memo->Lines()->Get(i + 1));
      // For a line with no spaces, section returns the whole line, and that must not fit either.
      QString word = next.section(QLatin1Char(' '), 0, 0);
      if (!q.isEmpty() && !word.isEmpty()) {
        // The check against width - 4 leaves a few pixels of slack for rounding between the memo's
        // layout and QFontMetrics.
        EXPECT_GT(fm.horizontalAdvance(ToQString(line) + word), width - 4) << i;
      }
    }
  }
  // Nothing lost but the line break.
  WideString flat = text;
  // The wrapped lines hold no break characters, so only the CR LF pair is taken out for the
  // comparison.
  flat.erase(flat.find(u"\r\n"), 2);
  EXPECT_EQ(joined, flat);
  // What it shows: one band of text per line (letters of x-height only, so that the bands
  // stay apart).
  WideString low;
  for (int i = 0; i < 40; ++i) low += u"macaron essence ";
  // The final "x" adds a short last line, so that band is counted too.
  memo->SetText(low + u"\r\nx");
  const int lowLines = memo->Lines()->Count();
  EXPECT_GE(lowLines, 4);
  // grab renders the widget off screen. Black bold text on white gives one band per shown line, as
  // long as the lines do not touch.
  QImage shot = memo->Widget()->grab().toImage();
  EXPECT_EQ(TextBands(shot), lowLines);

  // Explicit breaks; a last empty line is no line; lines added keep their order.
  memo->SetText(u"egy\r\nkettő\r\n");
  EXPECT_EQ(memo->Lines()->Count(), 2);
  memo->Lines()->Add(u"három");
  EXPECT_EQ(memo->Lines()->Count(), 3);
  EXPECT_EQ(memo->Lines()->Get(2), u"három");
  memo->Lines()->Delete(0);
  // After the edits, every line of Text ends in CR LF, the last one included.
  EXPECT_EQ(memo->Text(), u"kettő\r\nhárom\r\n");
  memo->Lines()->Clear();
  EXPECT_EQ(memo->Lines()->Count(), 0);
}

TEST_F(Controls, LabelSizesItselfToItsText) {
  auto* l = Add<TTntLabel>(form_.get(), 100, 10, 65, 17);
  l->Font()->SetHeight(-11);
  l->SetCaption(u"Kattintson ide");
  QFontMetrics fm(l->Font()->ToQFont());
  // With automatic size, the width follows the caption's advance in the label's font and replaces
  // the 65 given at creation.
  EXPECT_EQ(l->Width(), fm.horizontalAdvance(QStringLiteral("Kattintson ide")));
  // As high as a line of its font on a canvas, accents over capitals included.
  TBitmap probe;
  probe.Canvas()->Font()->Assign(l->Font());
  EXPECT_EQ(l->Height(), probe.Canvas()->TextHeight(u"Á"));
  EXPECT_GE(l->Height(), fm.height());
  EXPECT_EQ(l->Left(), 100);
  // Right-aligned, it keeps its right edge.
  const int right = l->Left() + l->Width();
  l->SetAlignment(taRightJustify);
  // A shorter caption shrinks the width and moves Left, so that Left + Width stays the same.
  l->SetCaption(u"45%");
  EXPECT_EQ(l->Left() + l->Width(), right);
  // Without automatic size it keeps its rectangle.
  l->SetAutoSize(false);
  l->SetBounds(10, 10, 300, 14);
  l->SetCaption(u"x");
  EXPECT_EQ(l->Width(), 300);
}

TEST_F(Controls, AlignedControlsShareTheParentInOrder) {
  auto* host = Add<TPanel>(form_.get(), 0, 0, 400, 300);
  host->SetBevelOuter(bvNone);
  auto* top = Add<TPanel>(host, 0, 0, 10, 30);
  auto* bottom = Add<TPanel>(host, 0, 0, 10, 20);
  auto* left = Add<TPanel>(host, 0, 0, 50, 10);
  auto* client = Add<TPanel>(host, 0, 0, 10, 10);
  // Alignment is set in reverse creation order, yet the layout below places top first, then
  // bottom, then left, and gives the rest to client.
  client->SetAlign(alClient);
  left->SetAlign(alLeft);
  bottom->SetAlign(alBottom);
  top->SetAlign(alTop);
  // top takes the full width and its own height of 30. bottom takes the last 20 of 300. left takes
  // its width of 50 between them, and client gets x 50 to 400, y 30 to 280.
  EXPECT_EQ(top->BoundsRect(), TRect(0, 0, 400, 30));
  EXPECT_EQ(bottom->BoundsRect(), TRect(0, 280, 400, 300));
  EXPECT_EQ(left->BoundsRect(), TRect(0, 30, 50, 280));
  EXPECT_EQ(client->BoundsRect(), TRect(50, 30, 400, 280));
  // Resizing the host lays the aligned children out again, so client reaches the new right edge at
  // 500.
  host->SetWidth(500);
  EXPECT_EQ(client->BoundsRect(), TRect(50, 30, 500, 280));
  bottom->Hide();
  // A hidden aligned control gives up its room: client now reaches the bottom at 300.
  EXPECT_EQ(client->BoundsRect(), TRect(50, 30, 500, 300));
}

TEST_F(Controls, DisablingAPanelDisablesWhatIsOnIt) {
  auto* panel = Add<TPanel>(form_.get(), 0, 0, 200, 100);
  auto* button = Add<TTntButton>(panel, 10, 10, 75, 25);
  int clicks = 0;
  button->OnClick = [&](TObject*) { ++clicks; };
  // Disabling a parent QWidget disables its children in Qt, so the button's widget is off and
  // takes no click, while the button's own Enabled flag keeps true.
  panel->SetEnabled(false);
  EXPECT_TRUE(button->Enabled()) << "its own flag stays";
  EXPECT_FALSE(button->Widget()->isEnabled());
  EXPECT_FALSE(button->CanFocus());
  hooks::MouseClick(button, 5, 5);
  EXPECT_EQ(clicks, 0);
  panel->SetEnabled(true);
  hooks::MouseClick(button, 5, 5);
  EXPECT_EQ(clicks, 1);
}

TEST_F(Controls, KeysArriveAsVirtualKeysAndCharacters) {
  auto* edit = Add<TTntEdit>(form_.get(), 10, 10, 150, 21);
  std::vector<uint16_t> downs;
  int changes = 0;
  // OnKeyDown sees virtual key codes, and setting key to 0 stops the key there. downs records the
  // key before that, so VK_DELETE still appears in the list.
  edit->OnKeyDown = [&](TObject*, uint16_t& key, TShiftState) {
    downs.push_back(key);
    if (key == VK_DELETE) key = 0;  // swallowed
  };
  // OnKeyPress sees the character, not the key: the letter keys arrive lower case because no Shift
  // is held. Replacing ch changes what is typed, and 0 drops it.
  edit->OnKeyPress = [&](TObject*, char16_t& ch) {
    if (ch == u'x') ch = u'y';  // replaced
    if (ch == u'q') ch = 0;     // dropped
  };
  edit->OnChange = [&](TObject*) { ++changes; };
  edit->SetFocus();
  for (int k : {int('A'), int('X'), int('Q'), VK_BACK, VK_HOME, VK_END, VK_LEFT, VK_UP, VK_RIGHT, VK_DOWN, VK_PRIOR,
                VK_NEXT, VK_DELETE, VK_ESCAPE})
    hooks::PressKey(edit, static_cast<uint16_t>(k));
  // The codes after the letters are the standard Windows virtual key values of Back, Home, End,
  // the arrows, Prior, Next, Delete and Escape, in the order pressed.
  EXPECT_EQ(downs, (std::vector<uint16_t>{'A', 'X', 'Q', 8, 36, 35, 37, 38, 39, 40, 33, 34, 46, 27}));
  EXPECT_EQ(edit->Text(), u"a") << "a, y, then backspace took the y";
  edit->SetText(u"jelszó");
  // Four changes: "a" typed, "y" typed, Backspace, and SetText. Q was dropped, Delete was
  // swallowed, and the movement keys and Escape change no text.
  EXPECT_EQ(changes, 4);
  edit->SetText(u"jelszó");
  EXPECT_EQ(changes, 4) << "the same text is no change";
  edit->SetPasswordChar(u'*');
  EXPECT_EQ(static_cast<QLineEdit*>(edit->Widget())->displayText(), QStringLiteral("******"));
  // With a maximum of 8 and the caret at the end of the 6 characters, only 2 of the 5 Z presses
  // fit.
  edit->SetMaxLength(8);
  edit->SetSelStart(6);
  for (int i = 0; i < 5; ++i) hooks::PressKey(edit, 'Z');
  EXPECT_EQ(edit->Text().size(), 8u);
  // The window sees keys first when it asks to.
  std::vector<uint16_t> preview;
  form_->SetKeyPreview(true);
  // With KeyPreview set, the form's OnKeyDown runs before the edit's. F1 is zeroed there, so it
  // never reaches the edit, while Home reaches both.
  form_->OnKeyDown = [&](TObject*, uint16_t& key, TShiftState) {
    preview.push_back(key);
    if (key == VK_F1) key = 0;
  };
  downs.clear();
  hooks::PressKey(edit, VK_F1);
  hooks::PressKey(edit, VK_HOME);
  EXPECT_EQ(preview, (std::vector<uint16_t>{uint16_t{VK_F1}, uint16_t{VK_HOME}}));
  EXPECT_EQ(downs, (std::vector<uint16_t>{uint16_t{VK_HOME}}));
}

// What X11 gives: Ctrl+Space is the key Space with the character 0, Shift+Enter the key Return with
// CR, both with their modifier held; the edit makes the line break of Shift+Enter a line separator.
TEST_F(Controls, KeysFromX11ArriveAsWindowsGivesThem) {
  auto* re = Add<TTntRichEdit>(form_.get(), 10, 10, 200, 60);
  struct Press {
    char16_t key;
    bool ctrl, shift;
    bool operator==(const Press&) const = default;
  };
  std::vector<Press> presses;
  re->OnKeyPress = [&](TObject*, char16_t& key) {
    // The high bit 0x8000 of GetKeyState means the key is down, as on Windows; the handler samples
    // it while the key event is running.
    presses.push_back({key, (GetKeyState(VK_CONTROL) & 0x8000) != 0, (GetKeyState(VK_SHIFT) & 0x8000) != 0});
  };
  re->SetFocus();
  hooks::PressKey(re, 'E');
  // The handler must see the character as a space with Ctrl held.
  hooks::PressKey(re, VK_SPACE, TShiftState{ssCtrl});
  // Shift+Enter must come through as CR with Shift held.
  hooks::PressKey(re, VK_RETURN, TShiftState{ssShift});
  hooks::PressKey(re, 'B');
  EXPECT_EQ(presses, (std::vector<Press>{{u'e', false, false}, {u' ', true, false}, {u'\r', false, true},
                                         {u'b', false, false}}));
  EXPECT_EQ(GetKeyState(VK_CONTROL) | GetKeyState(VK_SHIFT), 0) << "held only while its key event runs";
  // A line break leaves the edit as CR LF, whichever kind the edit holds.
  const WideString expected = u"e\r\nb";
  EXPECT_EQ(re->Text(), expected);
  // A token mapper that returns empty strings leaves the plain text unchanged, line break
  // included.
  EXPECT_EQ(re->TextWithTokens([](int) { return WideString(); }), expected);
  re->SelectAll();
  EXPECT_EQ(re->SelText(), expected);
}

TEST_F(Controls, ListBoxItemsRowsAndOwnerDrawing) {
  auto* lb = Add<TTntListBox>(form_.get(), 10, 10, 150, 98);
  lb->SetStyle(lbOwnerDrawFixed);
  lb->SetItemHeight(16);
  // Adds the 26 items "a" to "z".
  for (char c = 'a'; c <= 'z'; ++c) lb->Items()->Add(WideString(1, static_cast<char16_t>(c)));
  // A one-pixel border, then six rows of 16 pixels.
  EXPECT_EQ(lb->ItemAtPos(TPoint(5, 1 + 16 * 2 + 3), true), 2);
  lb->SetTopIndex(5);
  EXPECT_EQ(lb->TopIndex(), 5);
  // With TopIndex 5, the same row shows item 5 + 2 = 7.
  EXPECT_EQ(lb->ItemAtPos(TPoint(5, 1 + 16 * 2 + 3), true), 7);
  // Row 2 starts at 1 + 2 * 16 = 33 and ends 16 further at 49.
  EXPECT_EQ(lb->ItemRect(7), TRect(1, 33, lb->ItemRect(7).Right, 49));
  // Height 98 holds the border and 6 rows of 16, so TopIndex is clamped to 26 - 6 = 20 to keep the
  // last row at the bottom.
  lb->SetTopIndex(100);
  EXPECT_EQ(lb->TopIndex(), 26 - 6) << "the last rows fill the list";
  std::vector<int> drawn;
  lb->OnDrawItem = [&](TObject*, int index, TRect r, TOwnerDrawState) {
    drawn.push_back(index);
    lb->Canvas()->Brush()->SetColor(clYellow);
    lb->Canvas()->FillRect(r);
  };
  // grab paints the list, which calls OnDrawItem once for each visible row: items 20 to 25.
  lb->Widget()->grab();
  ASSERT_FALSE(drawn.empty());
  EXPECT_EQ(drawn.front(), 20);
  EXPECT_EQ(drawn.back(), 25);

  lb->Items()->Clear();
  lb->Items()->Add(u"egy");
  lb->Items()->Add(u"kettő");
  // With two items, y 90 lies below the last one. When exact matching is off, the result is the
  // item count, 2; when it is on, the result is -1.
  EXPECT_EQ(lb->ItemAtPos(TPoint(5, 90), false), 2) << "below the last item: the count";
  EXPECT_EQ(lb->ItemAtPos(TPoint(5, 90), true), -1);
  int clicks = 0;
  lb->OnClick = [&](TObject*) { ++clicks; };
  lb->SetItemIndex(1);
  EXPECT_EQ(clicks, 0) << "from code, no click";
  // y 5 is in the first row, so item 0. Unlike SetItemIndex from code, the user's click fires
  // OnClick.
  hooks::MouseClick(lb, 10, 1 + 4);
  EXPECT_EQ(lb->ItemIndex(), 0);
  EXPECT_EQ(clicks, 1);
  lb->SetMultiSelect(true);
  lb->Items()->Add(u"három");
  // In multi-select mode, SetItemIndex selects item 0 and SetSelected adds item 2, so SelCount is
  // 2.
  lb->SetItemIndex(0);
  lb->SetSelected(2, true);
  EXPECT_EQ(lb->SelCount(), 2);
  EXPECT_TRUE(lb->Selected(2));
}

TEST_F(Controls, ComboBoxChoiceAndNoChoice) {
  auto* cb = Add<TTntComboBox>(form_.get(), 10, 10, 145, 21);
  cb->SetStyle(csDropDownList);
  for (const char16_t* s : {u"HUN - Hungarian", u"ENG - British English", u"GER - German"}) cb->Items()->Add(s);
  // The object slot holds the integer 7 cast to a pointer. It is only read back and compared
  // below, never dereferenced.
  cb->Items()->SetObjects(2, reinterpret_cast<TObject*>(intptr_t{7}));
  int changes = 0;
  cb->OnChange = [&](TObject*) { ++changes; };
  EXPECT_EQ(cb->ItemIndex(), -1);
  EXPECT_EQ(cb->Text(), u"");
  // Choosing from code changes the text but fires no OnChange.
  cb->SetItemIndex(1);
  EXPECT_EQ(cb->Text(), u"ENG - British English");
  EXPECT_EQ(changes, 0);
  cb->SetItemIndex(-1);
  EXPECT_EQ(cb->Text(), u"");
  // Setting text that equals an item selects that item, index 2, and its object comes with it.
  cb->SetText(u"GER - German");
  EXPECT_EQ(cb->ItemIndex(), 2);
  EXPECT_EQ(reinterpret_cast<intptr_t>(cb->Items()->Objects(cb->ItemIndex())), 7);
  // The user's choice runs OnChange.
  cb->SetFocus();
  // Up from item 2 is a user choice: index 1 and one OnChange.
  hooks::PressKey(cb, VK_UP);
  EXPECT_EQ(cb->ItemIndex(), 1);
  EXPECT_EQ(changes, 1);
  // Sorted lists place new items by their text.
  auto* sorted = Add<TComboBox>(form_.get(), 10, 40, 145, 21);
  sorted->SetSorted(true);
  for (const char16_t* s : {u"b", u"C", u"a"}) sorted->Items()->Add(s);
  // "C" sorts after "b" although 'C' < 'a' in code units, so the sorted list orders its text
  // without regard to letter case.
  EXPECT_EQ(sorted->Items()->Get(0), u"a");
  EXPECT_EQ(sorted->Items()->Get(2), u"C");
}

TEST_F(Controls, ScrollBarAndProgressBarKeepTheirRange) {
  auto* sb = Add<TTntScrollBar>(form_.get(), 10, 10, 17, 150);
  sb->SetKind(sbVertical);
  sb->SetParams(1, 1, 1);
  sb->SetLargeChange(7);
  std::vector<int> seen;
  // Logs the position each time OnChange fires; the log shows it fires only when Position actually
  // changes.
  sb->OnChange = [&](TObject*) { seen.push_back(sb->Position()); };
  // Raising the maximum leaves the position at 1, so nothing is logged.
  sb->SetMax(40);
  EXPECT_TRUE(seen.empty());
  sb->SetPosition(25);
  sb->SetPosition(25);
  // 400 is clamped to the maximum of 40, and lowering the maximum to 30 then pulls the position
  // down with it, which is a change too.
  sb->SetPosition(400);
  sb->SetMax(30);
  EXPECT_EQ(seen, (std::vector<int>{25, 40, 30}));
  auto* pb = Add<TProgressBar>(form_.get(), 40, 10, 405, 19);
  // Position is clamped to 0..100: 145 gives 100 and -3 gives 0, and a step of 45 from 0 gives 45.
  pb->SetPosition(145);
  EXPECT_EQ(pb->Position(), 100);
  pb->SetPosition(-3);
  EXPECT_EQ(pb->Position(), 0);
  pb->StepBy(45);
  EXPECT_EQ(pb->Position(), 45);
}

TEST_F(Controls, PopupMenusOpenOnRightClickAndRunTheirItems) {
  auto* panel = Add<TPanel>(form_.get(), 0, 0, 200, 100);
  auto* label = Add<TTntLabel>(panel, 10, 10, 50, 14);
  auto* menu = New<TTntPopupMenu>(form_.get());
  int popups = 0;
  menu->OnPopup = [&](TObject*) { ++popups; };
  std::vector<std::string> ran;
  // Makes a menu item owned by the form and appends it to the popup. A non-zero group turns it
  // into a radio item of that group. name is a string literal, so capturing the pointer by value
  // keeps it valid for OnClick.
  auto item = [&](const char* name, const char16_t* caption, int group = 0) {
    auto* i = New<TTntMenuItem>(form_.get());
    i->SetName(name);
    i->SetCaption(caption);
    if (group) {
      i->SetRadioItem(true);
      i->SetGroupIndex(group);
    }
    i->OnClick = [&ran, name](TObject*) { ran.push_back(name); };
    menu->Items()->Add(i);
    return i;
  };
  item("Restore", u"ZORV megnyitása");
  // A caption of "-" makes a separator; IsLine confirms it after the deletion below.
  item("N1", u"-");
  auto* all = item("IncomingCallEnabled", u"Elérhető (mindenki)", 1);
  auto* partners = item("IncomingCallEnabledPartner", u"Elérhető (partnerek)", 1);
  auto* find = item("FindStr", u"Keresés");
  find->SetShortCut(ShortCut('F', TShiftState{ssCtrl}));
  all->SetChecked(true);
  // Both items share group 1, so checking partners unchecks all.
  partners->SetChecked(true);
  EXPECT_FALSE(all->Checked()) << "one radio group";
  panel->SetPopupMenu(menu);
  // A right click on the label, which has no menu, opens its parent's.
  hooks::MouseClick(label, 3, 3, mbRight);
  EXPECT_EQ(popups, 1);
  EXPECT_TRUE(menu->Showing());
  // PopupComponent is the panel whose menu opened, not the label that was clicked.
  EXPECT_EQ(menu->PopupComponent(), panel);
  // The handled flag of the context event keeps the menu shut.
  label->OnContextPopup = [](TObject*, TPoint, bool& handled) { handled = true; };
  hooks::MouseClick(label, 3, 3, mbRight);
  EXPECT_EQ(popups, 1);
  // Short cuts work where the menu belongs.
  auto* edit = Add<TTntEdit>(panel, 10, 40, 100, 21);
  edit->SetFocus();
  // Ctrl+F pressed in an edit on the panel runs the FindStr item, whose short cut it matches; no
  // other item runs.
  hooks::PressKey(edit, 'F', TShiftState{ssCtrl});
  EXPECT_EQ(ran, (std::vector<std::string>{"FindStr"}));
  // Items made at run time, and taken away.
  menu->Items()->Delete(0);
  EXPECT_EQ(menu->Items()->Count(), 4);
  EXPECT_TRUE(menu->Items()->Items(0)->IsLine());
}

TEST_F(Controls, DragAndDropInsideTheProgram) {
  auto* source = Add<TTntListBox>(form_.get(), 10, 10, 100, 100);
  auto* target = Add<TTntListBox>(form_.get(), 200, 10, 100, 100);
  auto* refuser = Add<TPanel>(form_.get(), 400, 10, 100, 100);
  // BeginDrag(false) leaves the drag pending: it starts only once the mouse has moved far enough,
  // as the click without movement below shows.
  source->OnMouseDown = [&](TObject*, TMouseButton, TShiftState, int, int) { source->BeginDrag(false); };
  std::vector<std::string> log;
  target->OnDragOver = [&](TObject*, TObject* src, int, int, TDragState, bool& accept) { accept = src == source; };
  refuser->OnDragOver = [&](TObject*, TObject*, int, int, TDragState, bool& accept) { accept = false; };
  target->OnDragDrop = [&](TObject*, TObject* src, int x, int y) {
    log.push_back("drop " + std::to_string(src == source) + " " + std::to_string(x) + "," + std::to_string(y));
  };
  source->OnEndDrag = [&](TObject*, TObject* t, int, int) { log.push_back(t == target ? "end on target" : "end nowhere"); };

  QWidget* w = source->Widget();
  // Every event goes to the source widget, which holds the mouse while the button is down. The
  // point is given relative to at and converted through global coordinates, so the layer can work
  // out which control is under the mouse.
  auto send = [&](QEvent::Type type, QWidget* at, QPoint p, Qt::MouseButtons held) {
    QPoint global = at->mapToGlobal(p);
    QMouseEvent e(type, w->mapFromGlobal(global), global, type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                  held, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
  };
  // A click without moving is no drop, but the drag still ends.
  send(QEvent::MouseButtonPress, w, QPoint(5, 5), Qt::LeftButton);
  send(QEvent::MouseButtonRelease, w, QPoint(5, 5), Qt::NoButton);
  EXPECT_EQ(log, (std::vector<std::string>{"end nowhere"}));
  log.clear();
  // Dragged onto the target, past the threshold.
  send(QEvent::MouseButtonPress, w, QPoint(5, 5), Qt::LeftButton);
  // A move of 15 pixels is past the threshold, so dragging starts.
  send(QEvent::MouseMove, w, QPoint(20, 5), Qt::LeftButton);
  EXPECT_TRUE(source->Dragging());
  send(QEvent::MouseMove, target->Widget(), QPoint(30, 40), Qt::LeftButton);
  send(QEvent::MouseButtonRelease, target->Widget(), QPoint(30, 40), Qt::NoButton);
  // The drop reports the point in the target's own coordinates (30, 40), and OnEndDrag names the
  // target.
  EXPECT_EQ(log, (std::vector<std::string>{"drop 1 30,40", "end on target"}));
  log.clear();
  // Onto a control that refuses.
  send(QEvent::MouseButtonPress, w, QPoint(5, 5), Qt::LeftButton);
  // The refuser sets accept to false, so there is no drop and OnEndDrag reports no target.
  send(QEvent::MouseMove, refuser->Widget(), QPoint(30, 40), Qt::LeftButton);
  send(QEvent::MouseButtonRelease, refuser->Widget(), QPoint(30, 40), Qt::NoButton);
  EXPECT_EQ(log, (std::vector<std::string>{"end nowhere"}));
  EXPECT_FALSE(source->Dragging());
}

TEST_F(Controls, RichEditRunsSelectionFindAndPictures) {
  auto* re = Add<TTntRichEdit>(form_.get(), 10, 10, 362, 188);
  re->SetReadOnly(true);
  int selChanges = 0;
  re->OnSelectionChange = [&](TObject*) { ++selChanges; };
  // Puts the caret at the end, sets the attributes for the text about to be typed, then inserts
  // the text with them, so each call adds one formatted run.
  auto append = [&](const char16_t* text, TColor color, int size, TFontStyles style) {
    re->SetSelStart(re->GetTextLen());
    re->SelAttributes()->SetColor(color);
    re->SelAttributes()->SetSize(size);
    re->SelAttributes()->SetStyle(style);
    re->SetSelText(text);
  };
  append(u"Anna", 9273882, 8, TFontStyles{fsBold});
  append(u" [2024.01.02.]\r\n", 9273882, 7, TFontStyles());
  append(u"12:00:00 ", 734169, 7, TFontStyles{fsItalic, fsUnderline});
  append(u"Szia!", 3881787, 8, TFontStyles());
  EXPECT_EQ(re->Text(), u"Anna [2024.01.02.]\r\n12:00:00 Szia!");
  // The lengths are 4, 14 and 9 for the first three runs and 5 for the last, with the break adding
  // 1, for 33 in all.
  EXPECT_EQ(re->GetTextLen(), 4 + 14 + 1 + 9 + 5) << "a line break is one character";
  EXPECT_EQ(re->Lines()->Count(), 2);
  EXPECT_GT(selChanges, 0);
  // Each run kept its format.
  struct Probe { int at; TColor color; int size; bool bold, italic; } probes[] = {
      {0, 9273882, 8, true, false}, {6, 9273882, 7, false, false}, {20, 734169, 7, false, true},
      {29, 3881787, 8, false, false}};
  // With the break counted as one character, the runs occupy 0-3, 4-17, 19-27 and 28-32, so the
  // offsets 0, 6, 20 and 29 each fall inside a different run.
  for (auto p : probes) {
    re->SetSelStart(p.at);
    re->SetSelLength(1);
    EXPECT_EQ(re->SelAttributes()->Color(), p.color) << p.at;
    EXPECT_EQ(re->SelAttributes()->Size(), p.size) << p.at;
    EXPECT_EQ(re->SelAttributes()->Style().Contains(fsBold), p.bold) << p.at;
    EXPECT_EQ(re->SelAttributes()->Style().Contains(fsItalic), p.italic) << p.at;
  }
  re->SetSelStart(19);
  re->SetSelLength(8);
  EXPECT_EQ(re->SelText(), u"12:00:00");
  // Find, with and without letter case.
  EXPECT_EQ(re->FindText(u"szia", 0, re->GetTextLen(), TSearchTypes()), 28);
  EXPECT_EQ(re->FindText(u"szia", 0, re->GetTextLen(), TSearchTypes{stMatchCase}), -1);
  EXPECT_EQ(re->FindText(u"Szia", 29, re->GetTextLen(), TSearchTypes()), -1);

  // Pictures stand for tokens and survive a copy into another rich edit.
  TBitmap smile;
  smile.SetSize(12, 12);
  re->Clear();
  re->SetSelStart(0);
  // The second argument is the token number. Each picture counts as one character, so the length
  // is 1 + 2 + 1 = 4.
  re->InsertPicture(&smile, 0);
  re->SetSelText(u"hi");
  re->InsertPicture(&smile, 3);
  auto token = [](int n) { return u":::" + vcl::IntToWide(n) + u":::"; };
  EXPECT_EQ(re->TextWithTokens(token), u":::0:::hi:::3:::");
  EXPECT_EQ(re->GetTextLen(), 4);
  auto* copy = Add<TTntRichEdit>(form_.get(), 10, 210, 362, 100);
  // A save and load round trip keeps the pictures and the token numbers.
  copy->LoadRichText(re->SaveRichText());
  EXPECT_EQ(copy->TextWithTokens(token), u":::0:::hi:::3:::");
  // A picture shown again is kept once; another picture of the same token keeps its own pixels.
  TBitmap other;
  other.SetSize(12, 12);
  other.Canvas()->Brush()->SetColor(clRed);
  other.Canvas()->FillRect(TRect(0, 0, 12, 12));
  re->InsertPicture(&smile, 0);
  re->InsertPicture(&other, 0);
  // The smile, already shown under token 0, is kept under one name, and the red picture under
  // token 0 gets a second name. The pattern collects the distinct names for token 0 in the saved
  // HTML, which gives 2.
  const QString html = QString::fromStdString(re->SaveRichText());
  QSet<QString> names;
  for (auto it = QRegularExpression(QStringLiteral("zorv-token:0:\\d+")).globalMatch(html); it.hasNext();)
    names.insert(it.next().captured());
  EXPECT_EQ(names.size(), 2);
  copy->LoadRichText(re->SaveRichText());
  QImage shown = copy->Widget()->grab().toImage();
  bool red = false;
  for (int y = 0; y < shown.height() && !red; ++y)
    for (int x = 0; x < shown.width() && !red; ++x) red = shown.pixelColor(x, y) == QColor(255, 0, 0);
  EXPECT_TRUE(red);
}

TEST_F(Controls, ListViewColumnsItemsAndSorting) {
  auto* lv = Add<TTntListView>(form_.get(), 2, 2, 362, 120);
  lv->SetShowColumnHeaders(false);
  lv->SetRowSelect(true);
  // The Id and FlgDel columns have width 0, so only the message column is seen.
  for (auto [caption, width] : {std::pair{u"Message", 343}, {u"Id", 0}, {u"FlgDel", 0}}) {
    TListColumn* c = lv->AddColumn();
    c->SetCaption(caption);
    c->SetWidth(width);
  }
  for (int id : {30, 10, 20}) {
    TListItem* it = lv->AddItem();
    it->SetCaption(u"üzenet " + vcl::IntToWide(id));
    it->SubItems()->Add(vcl::IntToWide(id));
    it->SubItems()->Add(u"0");
  }
  EXPECT_EQ(lv->ItemCount(), 3);
  EXPECT_EQ(lv->Item(1)->SubItems()->Get(0), u"10");
  lv->Item(2)->SetSelected(true);
  EXPECT_EQ(lv->ItemIndex(), 2);
  // The comparator returns the difference of the numeric Id sub-items, so the items come out as
  // 10, 20, 30.
  lv->CustomSort([](TListItem* a, TListItem* b) {
    return static_cast<int>(vcl::StrToIntDef(vcl::WideToAnsi(a->SubItems()->Get(0)), 0) -
                            vcl::StrToIntDef(vcl::WideToAnsi(b->SubItems()->Get(0)), 0));
  });
  EXPECT_EQ(lv->Item(0)->Caption(), u"üzenet 10");
  EXPECT_EQ(lv->Item(2)->Caption(), u"üzenet 30");
  // Item 20 was selected at index 2 and is now at index 1, and it is still the one selected.
  EXPECT_EQ(lv->Selected()->Caption(), u"üzenet 20") << "the selection moves with its item";
  // Deleting the selected item leaves no selection.
  lv->Item(1)->Delete();
  EXPECT_EQ(lv->ItemCount(), 2);
  EXPECT_EQ(lv->Selected(), nullptr);
}

// Items added between BeginUpdate and EndUpdate reach the view once, with their texts, pictures
// and selection; an item inserted meanwhile, a clear and a free with items still held back are safe.
TEST_F(Controls, ListViewFilledInOneUpdate) {
  auto* lv = Add<TTntListView>(form_.get(), 2, 2, 362, 120);
  lv->SetMultiSelect(true);
  for (int c = 0; c < 3; ++c) lv->AddColumn()->SetWidth(100);
  lv->BeginUpdate();
  for (int i = 0; i < 4; ++i) {
    TListItem* it = lv->AddItem();
    it->SetCaption(u"sor " + vcl::IntToWide(i));
    it->SubItems()->Add(vcl::IntToWide(i));
    it->SubItems()->Add(vcl::IntToWide(i * 10));
    // Items 1 and 3 are selected. ItemCount and SelCount already count the held-back items before
    // EndUpdate.
    if (i % 2 == 1) it->SetSelected(true);
  }
  EXPECT_EQ(lv->ItemCount(), 4);
  EXPECT_EQ(lv->SelCount(), 2);
  lv->InsertItem(0)->SetCaption(u"elöl");  // the held-back items go first
  lv->EndUpdate();
  ASSERT_EQ(lv->ItemCount(), 5);
  EXPECT_EQ(lv->Item(0)->Caption(), u"elöl");
  // Item 4 is the old item 3, whose second sub item is 3 * 10 = 30.
  EXPECT_EQ(lv->Item(4)->SubItems()->Get(1), u"30");
  EXPECT_EQ(lv->SelCount(), 2);
  // The old item 1 moved to index 2 because of the insertion at 0, and it is still selected.
  EXPECT_TRUE(lv->Item(2)->Selected());
  // y 200 is below the last row, so no item is there.
  EXPECT_EQ(lv->GetItemAt(5, 200), nullptr);
  lv->BeginUpdate();
  lv->AddItem()->SetCaption(u"eldobva");
  // Clearing during an update drops the held-back item as well, so EndUpdate adds nothing.
  lv->ClearItems();
  lv->EndUpdate();
  EXPECT_EQ(lv->ItemCount(), 0);
  lv->BeginUpdate();
  lv->AddItem()->SetCaption(u"a listával megy");
}

using Rows = std::vector<std::string>;

// A list's rows as the view reads them through its model ("caption|sub item"), "*" in front of
// the rows the view has selected.
Rows Shown(TCustomListView* lv) {
  // Assumes the control's widget is a QAbstractItemView, and reads the rows through its model and
  // selection model rather than through the vcl items.
  auto* view = static_cast<QAbstractItemView*>(lv->Widget());
  const QAbstractItemModel* m = view->model();
  Rows rows;
  for (int r = 0; r < m->rowCount(); ++r) {
    std::string row = view->selectionModel()->isRowSelected(r, QModelIndex()) ? "*" : "";
    for (int c = 0; c < m->columnCount(); ++c)
      row += (c ? "|" : "") + m->index(r, c).data().toString().toStdString();
    rows.push_back(row);
  }
  return rows;
}

// The same rows as the items hold them.
Rows Held(TCustomListView* lv) {
  Rows rows;
  for (int i = 0; i < lv->ItemCount(); ++i) {
    TListItem* it = lv->Item(i);
    EXPECT_EQ(it->Index(), i);
    std::string row = (it->Selected() ? "*" : "") + WideToUtf8(it->Caption());
    // Column c shows sub item c - 1. A missing sub item gives an empty text, so an item without
    // sub items reads as "caption|".
    for (int c = 1; c < lv->ColumnCount(); ++c)
      row += "|" + (c - 1 < it->SubItems()->Count() ? WideToUtf8(it->SubItems()->Get(c - 1)) : std::string());
    rows.push_back(row);
  }
  return rows;
}

// The view reads the items on demand: changes, deletions and insertions after the fill show, and
// the selection goes both ways between the items and the view (code, mouse, keyboard).
TEST_F(Controls, ListViewShowsItemChangesAndKeepsTheSelectionInStep) {
  auto* lv = Add<TTntListView>(form_.get(), 2, 2, 362, 200);
  lv->SetMultiSelect(true);
  for (int c = 0; c < 2; ++c) lv->AddColumn()->SetWidth(100);
  lv->BeginUpdate();
  for (std::u16string caption : {u"a", u"b", u"c", u"d"}) {
    TListItem* it = lv->AddItem();
    it->SetCaption(caption);
    it->SubItems()->Add(u"x" + caption);
  }
  lv->Item(1)->SetSelected(true);
  lv->Item(3)->SetSelected(true);
  // The model reports no rows while the update is open.
  EXPECT_EQ(Shown(lv), Rows{}) << "nothing reaches the view before EndUpdate";
  lv->EndUpdate();
  EXPECT_EQ(Shown(lv), (Rows{"a|xa", "*b|xb", "c|xc", "*d|xd"}));

  // A changed item is repainted: the view hears of its row.
  std::set<int> repainted;
  // Records every row the model reports as changed, which is what makes the view repaint those
  // rows.
  QObject::connect(static_cast<QAbstractItemView*>(lv->Widget())->model(), &QAbstractItemModel::dataChanged,
                   [&](const QModelIndex& from, const QModelIndex& to) {
                     for (int r = from.row(); r <= to.row(); ++r) repainted.insert(r);
                   });
  lv->Item(2)->SetCaption(u"C");
  lv->Item(2)->SubItems()->Put(0, u"xC");
  // Two edits to item 2 notify only row 2.
  EXPECT_EQ(repainted, std::set<int>{2});
  lv->Item(1)->Delete();
  lv->InsertItem(0)->SetCaption(u"új");
  // b is gone and the new item with no sub item is at the top, while d keeps its selection.
  EXPECT_EQ(Shown(lv), (Rows{"új|", "a|xa", "C|xC", "*d|xd"}));
  EXPECT_EQ(Held(lv), Shown(lv));

  auto* view = static_cast<QAbstractItemView*>(lv->Widget());
  // The centre of row 1 in viewport coordinates, mapped to the view's coordinates, which is where
  // MouseClick expects them.
  const QPoint rowA = view->viewport()->mapTo(view, view->visualRect(view->model()->index(1, 0)).center());
  hooks::MouseClick(lv, rowA.x(), rowA.y());
  // A plain click selects only the clicked row and clears d.
  EXPECT_EQ(Held(lv), (Rows{"új|", "*a|xa", "C|xC", "d|xd"}));
  EXPECT_EQ(lv->GetItemAt(rowA.x(), rowA.y()), lv->Item(1));
  // Down moves the single selection from a to C.
  hooks::PressKey(lv, VK_DOWN);
  EXPECT_EQ(Held(lv), (Rows{"új|", "a|xa", "*C|xC", "d|xd"}));
  EXPECT_EQ(Shown(lv), Held(lv));

  lv->Item(2)->SetSelected(false);
  lv->Item(3)->SetSelected(true);
  EXPECT_EQ(Shown(lv), (Rows{"új|", "a|xa", "C|xC", "*d|xd"}));
  // Selecting d from code makes it the current item as well.
  EXPECT_EQ(lv->ItemIndex(), 3);
  lv->ClearSelection();
  EXPECT_EQ(Shown(lv), Held(lv));
  EXPECT_EQ(lv->SelCount(), 0);
}

// An item's sub-items share one buffer: every edit keeps the other texts and objects where they
// were, as an ordinary string list does with the same edits.
TEST_F(Controls, ListItemSubItemsEditLikeAStringList) {
  auto* lv = Add<TTntListView>(form_.get(), 2, 2, 362, 120);
  TWideStrings* sub = lv->AddItem()->SubItems();
  TWideStringList expected;
  TObject marker;
  // Each step is applied through the same TWideStrings calls to the sub items and to an ordinary
  // string list. After each step the texts and objects must match index by index; &step - steps is
  // the step number in the failure message.
  enum Op { Add, Insert, Put, Delete, PutObject };
  const struct {
    Op op;
    int index;
    std::u16string text;
  } steps[] = {
      {Add, 0, u"első"}, {Add, 0, u""}, {Add, 0, u"harmadik szöveg"}, {Insert, 1, u"közbe"},
      {Put, 0, u"hosszabb első szöveg"}, {Put, 2, u"x"}, {PutObject, 3, u""}, {Delete, 1, u""},
      {Insert, 0, u"elöl"}, {Put, 3, u""}, {Delete, 2, u""}, {Add, 0, u"végén"},
  };
  for (const auto& step : steps) {
    for (TWideStrings* list : {sub, static_cast<TWideStrings*>(&expected)}) {
      switch (step.op) {
        case Add: list->Add(step.text); break;
        case Insert: list->Insert(step.index, step.text); break;
        case Put: list->Put(step.index, step.text); break;
        case Delete: list->Delete(step.index); break;
        case PutObject: list->PutObject(step.index, &marker); break;
      }
    }
    ASSERT_EQ(sub->Count(), expected.Count());
    for (int i = 0; i < expected.Count(); ++i) {
      EXPECT_EQ(sub->Get(i), expected.Get(i)) << "step " << (&step - steps) << ", text " << i;
      EXPECT_EQ(sub->GetObject(i), expected.GetObject(i)) << "step " << (&step - steps) << ", text " << i;
    }
  }
  sub->Clear();
  EXPECT_EQ(sub->Count(), 0);
}

TEST_F(Controls, TabFollowsTheTabOrderAndSkipsWhatIsNoTabStop) {
  auto* panel = Add<TPanel>(form_.get(), 0, 0, 300, 200);
  auto* a = Add<TTntEdit>(panel, 10, 10, 100, 21);
  auto* b = Add<TTntEdit>(panel, 10, 40, 100, 21);
  auto* c = Add<TTntEdit>(panel, 10, 70, 100, 21);
  auto* skip = Add<TTntButton>(panel, 10, 100, 75, 25);
  skip->SetTabStop(false);
  // Giving c order 0 and then a order 1 pushes b to 2.
  c->SetTabOrder(0);
  a->SetTabOrder(1);
  std::vector<TControl*> entered;
  // e is captured by value, so each handler records its own edit.
  for (TTntEdit* e : {a, b, c}) e->OnEnter = [&entered, e](TObject*) { entered.push_back(e); };
  EXPECT_EQ(c->TabOrder(), 0);
  EXPECT_EQ(a->TabOrder(), 1);
  EXPECT_EQ(b->TabOrder(), 2);
  c->SetFocus();
  // Tab goes from c to a to b, following the tab order rather than the creation order.
  hooks::PressKey(c, VK_TAB);
  EXPECT_TRUE(a->Focused());
  hooks::PressKey(a, VK_TAB);
  EXPECT_TRUE(b->Focused());
  EXPECT_EQ(entered, (std::vector<TControl*>{c, a, b}));
  // Screen->ActiveControl follows the focus to b.
  EXPECT_EQ(Screen->ActiveControl(), b);
}

TEST_F(Controls, CursorsOfControlsAndTheScreen) {
  auto* l = Add<TTntLabel>(form_.get(), 10, 10, 100, 14);
  l->SetCursor(crHandPoint);
  EXPECT_EQ(l->Widget()->cursor().shape(), Qt::PointingHandCursor);
  TBitmap sortShape;
  sortShape.SetSize(16, 16);
  // Registers a 16 by 16 bitmap as cursor number 1 with hot spot (8, 8); setting that number on a
  // control gives it a bitmap cursor.
  Screen->SetCustomCursor(1, &sortShape, 8, 8);
  l->SetCursor(1);
  EXPECT_EQ(l->Widget()->cursor().shape(), Qt::BitmapCursor);
  EXPECT_EQ(l->Widget()->cursor().hotSpot(), QPoint(8, 8));
  l->SetCursor(crDefault);
  // crDefault unsets the widget's own cursor, so Qt falls back to the parent's.
  EXPECT_FALSE(l->Widget()->testAttribute(Qt::WA_SetCursor));
  // The screen cursor is a Qt override cursor, and crDefault removes it altogether.
  Screen->SetCursor(crHourGlass);
  ASSERT_NE(QApplication::overrideCursor(), nullptr);
  EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
  Screen->SetCursor(crDefault);
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(Controls, TreeViewSortsByText) {
  auto* tv = Add<TTreeView>(form_.get(), 2, 2, 200, 200);
  tv->SetSortType(stText);
  auto* b = tv->AddChild(nullptr, u"béka");
  tv->AddChild(nullptr, u"alma");
  tv->AddChild(nullptr, u"Cica");
  tv->AddChild(b, u"zöld");
  tv->AddChild(b, u"kicsi");
  // "béka" sorts between "alma" and "Cica", so the accented letter and the capital do not upset
  // the text order.
  EXPECT_EQ(tv->TopItem(0)->Text(), u"alma");
  EXPECT_EQ(tv->TopItem(1)->Text(), u"béka");
  EXPECT_EQ(tv->TopItem(2)->Text(), u"Cica");
  EXPECT_EQ(b->Item(0)->Text(), u"kicsi");
  TTreeNode* changed = nullptr;
  tv->OnChange = [&](TObject*, TTreeNode* n) { changed = n; };
  // Selecting from code fires OnChange with the new node.
  tv->SetSelected(b->Item(1));
  EXPECT_EQ(changed, b->Item(1));
  // Deleting b takes its children with it and leaves 2 top nodes.
  b->Delete();
  EXPECT_EQ(tv->TopCount(), 2);
}

TEST_F(Controls, TrayBalloonTimesOutAndAnswersClicks) {
  // The virtual clock only moves when the test advances it, so the balloon's timeout is exact.
  vcl::ScopedVirtualClock clock;
  TCoolTrayIcon tray(nullptr);
  tray.SetHint(u"ZORV");
  // Without a visible icon, no balloon is shown and the call returns false.
  EXPECT_FALSE(tray.ShowBalloonHint(u"ZORV", u"Új üzenet", bitInfo, 10)) << "no icon, no balloon";
  tray.SetIconVisible(true);
  int clicks = 0, doubles = 0;
  tray.OnBalloonHintClick = [&](TObject*) { ++clicks; };
  tray.OnDblClick = [&](TObject*) { ++doubles; };
  ASSERT_TRUE(tray.ShowBalloonHint(u"ZORV", u"Új üzenet", bitInfo, 10));
  EXPECT_TRUE(tray.BalloonVisible());
  // After 9999 the balloon is still shown, and one more unit hides it, so the timeout of 10
  // corresponds to 10000 clock units.
  clock->Advance(9999);
  app_->ProcessMessages();
  EXPECT_TRUE(tray.BalloonVisible());
  clock->Advance(1);
  // The hiding is checked with Pump, and ASSERT_TRUE fails the test if Pump reports the condition
  // never held.
  ASSERT_TRUE(Pump([&] { return !tray.BalloonVisible(); }));
  tray.BalloonClicked();
  EXPECT_EQ(clicks, 0) << "a balloon that is gone takes no click";
  tray.ShowBalloonHint(u"ZORV", u"Hívás", bitInfo, 10);
  tray.BalloonClicked();
  EXPECT_EQ(clicks, 1);
  tray.IconDoubleClicked();
  EXPECT_EQ(doubles, 1);
  // A disabled tray icon ignores double clicks.
  tray.SetEnabled(false);
  tray.IconDoubleClicked();
  EXPECT_EQ(doubles, 1);
}

TEST_F(Controls, DialogsAnswerFromTheQueueAndClipboardKeepsUnicode) {
  auto* open = New<TTntOpenDialog>(form_.get());
  open->SetFilter(u"All files (*.*)|*.*");
  // The queued callback plays the user for the next dialog: it sets the answer, and its return
  // value becomes the result of Execute.
  hooks::QueueDialogAnswer([](TCommonDialog& d) {
    static_cast<TOpenDialog&>(d).SetFileName(u"/tmp/lecke.zor");
    return true;
  });
  ASSERT_TRUE(open->Execute());
  EXPECT_EQ(open->FileName(), u"/tmp/lecke.zor");
  // With nothing queued, Execute returns false and the dialog is recorded as unanswered, which
  // TakeUnansweredModals returns.
  EXPECT_FALSE(open->Execute()) << "nothing queued: cancelled";
  EXPECT_EQ(hooks::TakeUnansweredModals(), (std::vector<AnsiString>{"TTntOpenDialog (no answer)"}));
  auto* fonts = New<TFontDialog>(form_.get());
  hooks::QueueDialogAnswer([](TCommonDialog& d) {
    static_cast<TFontDialog&>(d).Font()->SetName("Arial");
    return true;
  });
  ASSERT_TRUE(fonts->Execute());
  EXPECT_EQ(fonts->Font()->Name(), "Arial");
  // Apply hands over the choice so far while the dialog stays open; only a dialog with the
  // button has it.
  std::vector<AnsiString> applied;
  fonts->OnApply = [&](TObject* sender, HWND) {
    EXPECT_EQ(sender, fonts);
    applied.push_back(fonts->Font()->Name());
  };
  // Sets a font, presses Apply, then cancels. Execute returns false, so only OnApply can carry the
  // choice out.
  auto applyThenCancel = [](TCommonDialog& d) {
    auto& f = static_cast<TFontDialog&>(d);
    f.Font()->SetName("Courier New");
    f.ApplyClick();
    return false;
  };
  hooks::QueueDialogAnswer(applyThenCancel);
  // Without fdApplyButton, the Apply press reaches no OnApply.
  EXPECT_FALSE(fonts->Execute());
  EXPECT_TRUE(applied.empty());
  fonts->SetOptions(TFontDialogOptions{fdApplyButton});
  hooks::QueueDialogAnswer(applyThenCancel);
  EXPECT_FALSE(fonts->Execute());
  // With the button, OnApply sees the font chosen so far, although the dialog was cancelled.
  EXPECT_EQ(applied, (std::vector<AnsiString>{"Courier New"}));
  // The real dialog: its Apply button hands over the font shown, the dialog stays up until closed.
  applied.clear();
  // Interception is turned off, so Execute opens the real QFontDialog. The zero-delay timer fires
  // inside its modal loop and acts on the active modal widget.
  hooks::SetInterceptModals(false);
  bool stillOpen = false;
  QTimer::singleShot(0, [&] {
    QWidget* modal = QApplication::activeModalWidget();
    auto* dialog = qobject_cast<QFontDialog*>(modal);
    auto* box = dialog ? dialog->findChild<QDialogButtonBox*>() : nullptr;
    // Only when the real dialog and its Apply button are found is the font set and Apply clicked.
    // stillOpen records whether the dialog stayed visible after Apply.
    if (QPushButton* apply = box ? box->button(QDialogButtonBox::Apply) : nullptr) {
      dialog->setCurrentFont(QFont("Tahoma"));
      apply->click();
      stillOpen = dialog->isVisible();
    }
    // Closed on every path, so a fault fails the test instead of hanging it.
    if (modal) modal->close();
  });
  EXPECT_FALSE(fonts->Execute());
  // Turned back on so that later dialogs take queued answers again.
  hooks::SetInterceptModals(true);
  EXPECT_EQ(applied, (std::vector<AnsiString>{"Tahoma"}));
  EXPECT_TRUE(stillOpen);

  const WideString text = vcl::Utf8ToWide("Árvíztűrő tükörfúrógép – 日本");
  // Text with accented letters and non-Latin characters must come back from the clipboard
  // unchanged.
  Clipboard()->SetAsText(text);
  EXPECT_TRUE(Clipboard()->HasText());
  EXPECT_EQ(Clipboard()->AsText(), text);
}

}  // namespace
