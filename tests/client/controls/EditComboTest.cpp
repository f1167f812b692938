// The own edit field and the combo box built on it.
#include "ControlTestSupport.h"
#include "client/controls/ZORVComboBox.h"
#include "client/controls/ZORVPanel.h"

using namespace ctltest;
namespace hooks = vcl::testhooks;

namespace {

// Fixture whose Edit helper counts every field's OnChange events in one shared changes_; the
// Combos fixture below adds to the same counter.
class EditCombo : public ControlTest {
 protected:
  // Every field lands at (10, 10), w wide and 21 high, so a test that needs a second field moves
  // it with SetTop to keep the two apart.
  TZORVEdit* Edit(int w = 121) {
    auto* e = Add<TZORVEdit>(form_.get(), 10, 10, w, 21);
    e->OnChange = [this](TObject*) { ++changes_; };
    return e;
  }
  // Sends one key press per character, turning lower-case letters into their upper-case key codes:
  // 'a' (97) goes out as 65. Anything below 'a', such as a digit, is sent unchanged, so "abc"
  // gives three presses of 65, 66 and 67.
  void Type(TWinControl* target, const char* keys) {
    for (const char* k = keys; *k; ++k) hooks::PressKey(target, static_cast<uint16_t>(*k >= 'a' ? *k - 32 : *k));
  }
  int changes_ = 0;
};

TEST_F(EditCombo, TypingEditsAtTheCaret) {
  auto* e = Edit();
  e->SetFocus();
  Type(e, "abc");
  EXPECT_EQ(e->Text(), u"abc");
  // Each typed character fires its own change event, so three letters make three events.
  EXPECT_EQ(changes_, 3);
  hooks::PressKey(e, VK_HOME);
  Type(e, "x");
  EXPECT_EQ(e->Text(), u"xabc");
  // Home puts the caret at 0, and the typed "x" leaves it at 1, just after the new letter.
  EXPECT_EQ(e->CaretPos(), 1);
  hooks::PressKey(e, VK_RIGHT);
  // Right moves the caret past 'a' to 2, and Backspace then removes that 'a' and steps back to 1.
  hooks::PressKey(e, VK_BACK);
  EXPECT_EQ(e->Text(), u"xbc");
  EXPECT_EQ(e->CaretPos(), 1);
  // Delete removes the character after the caret ('b') and leaves the caret where it was.
  hooks::PressKey(e, VK_DELETE);
  EXPECT_EQ(e->Text(), u"xc");
  EXPECT_EQ(e->CaretPos(), 1);

  // Nothing to remove: no change, no event.
  changes_ = 0;
  // Backspace at position 0 and Delete at the end each have nothing to remove.
  hooks::PressKey(e, VK_HOME);
  hooks::PressKey(e, VK_BACK);
  hooks::PressKey(e, VK_END);
  hooks::PressKey(e, VK_DELETE);
  EXPECT_EQ(e->Text(), u"xc");
  EXPECT_EQ(changes_, 0);
  e->SetText(u"xc");
  EXPECT_EQ(changes_, 0) << "the same text fires nothing";
  e->SetText(u"uj");
  EXPECT_EQ(changes_, 1);
  // SetText with new text puts the caret back at the start.
  EXPECT_EQ(e->CaretPos(), 0);
}

TEST_F(EditCombo, TabLeavesTheFieldAndNeverReachesTheText) {
  auto* e = Edit();
  auto* next = Edit();
  next->SetTop(40);
  e->SetFocus();
  // The second field, 30 pixels lower, takes the focus, and no tab character is added to the first
  // field.
  hooks::PressKey(e, VK_TAB);
  EXPECT_EQ(e->Text(), u"");
  EXPECT_TRUE(next->Focused());
}

TEST_F(EditCombo, LongTextScrollsSoThatTheCaretStaysInside) {
  auto* e = Edit();
  e->SetColorBkgnd(clWhite);
  e->SetColorFrame(clWhite);
  e->Font()->SetStyle(TFontStyles{fsBold});
  e->Font()->SetColor(clBlack);
  // Twenty-four bold capitals are wider than the 121-pixel field, so the view has to scroll to
  // show the end.
  e->SetText(u"HHHHHHHHHHHHHHHHHHHHHHHH");
  // Finds the columns with dark ink inside rows 3 to 17 across the whole field width; white
  // background and frame keep only the text dark.
  auto ink = [&] { return InkColumns(Grab(e), TRect(0, 3, 121, 18), Dark); };
  Extent start = ink();
  EXPECT_GE(start.first, 5);
  EXPECT_LE(start.first, 6) << "the text starts 5 pixels from the left";
  e->SetFocus();
  hooks::PressKey(e, VK_END);
  Extent end = ink();
  // The caret (one pixel, inverting) sits at width - 5; the last letter ends just before it.
  EXPECT_LE(end.last, 121 - 5);
  // The last inked column must lie between 113 and 116, just left of the caret.
  EXPECT_GE(end.last, 121 - 8);
  hooks::PressKey(e, VK_HOME);
  start = ink();
  EXPECT_GE(start.first, 5);
  EXPECT_LE(start.first, 6);
}

TEST_F(EditCombo, PasswordCharacterStandsForEachCharacter) {
  auto* secret = Edit();
  secret->SetPasswordChar('*');
  secret->SetText(u"abcdefgh");
  auto* plain = Edit();
  plain->SetTop(40);
  plain->SetText(u"********");
  // Both fields have the same size and style, so their grabs match only if the hidden text paints
  // exactly like eight real asterisks.
  EXPECT_EQ(Grab(secret), Grab(plain));
  // The caret is measured on the asterisks too.
  secret->SetFocus();
  hooks::PressKey(secret, VK_END);
  EXPECT_EQ(secret->CaretPos(), 8);
  const QImage secretWithCaret = Grab(secret);
  plain->SetFocus();
  hooks::PressKey(plain, VK_END);
  EXPECT_EQ(secretWithCaret, Grab(plain)) << "the caret after the eighth asterisk in both";
}

TEST_F(EditCombo, ReadOnlyFieldWithoutAListIgnoresEveryKeyAndShowsNoCaret) {
  auto* e = Edit();
  e->SetText(u"abc");
  e->SetReadOnly(true);
  const QImage before = Grab(e);
  e->SetFocus();
  changes_ = 0;
  Type(e, "xy");
  hooks::PressKey(e, VK_BACK);
  // Without a list, Down changes nothing in a read-only field either.
  hooks::PressKey(e, VK_DOWN);
  EXPECT_EQ(e->Text(), u"abc");
  EXPECT_EQ(changes_, 0);
  EXPECT_EQ(Grab(e), before) << "no caret in a read-only field";
}

TEST_F(EditCombo, ClickFocusesButLeavesTheCaret) {
  auto* e = Edit();
  e->SetText(u"abcdef");
  auto* other = Edit();
  other->SetTop(40);
  other->SetFocus();
  // The click lands 40 pixels into the text, yet the caret stays at 0 while the focus moves.
  hooks::MouseClick(e, 40, 10);
  EXPECT_TRUE(e->Focused());
  EXPECT_EQ(e->CaretPos(), 0);
}

// Combo fixture whose OnChange also records which object sent the event, so tests can check that
// it is the combo itself.
class Combos : public EditCombo {
 protected:
  TZORVComboBox* Combo(TWinControl* parent, int l, int t) {
    auto* c = Add<TZORVComboBox>(parent, l, t, 145, 21);
    c->OnChange = [this](TObject* s) {
      ++changes_;
      sender_ = s;
    };
    return c;
  }
  TObject* sender_ = nullptr;
};

// The field is 124 wide and the button starts at 120, so the two overlap by 4 pixels. The list
// stays hidden until it is opened.
TEST_F(Combos, ChildrenAreLaidOutAlongTheCombo) {
  auto* c = Combo(form_.get(), 10, 10);
  EXPECT_EQ(c->Width(), 145);
  EXPECT_EQ(c->Height(), 21);
  EXPECT_EQ(c->Edit()->BoundsRect(), TRect(0, 0, 124, 21));
  EXPECT_EQ(c->Button()->BoundsRect(), TRect(120, 0, 145, 21));
  EXPECT_FALSE(c->List()->Visible());
}

TEST_F(Combos, OpenListIsAsHighAsItsRowsUpToTheDropDownCount) {
  auto* c = Combo(form_.get(), 10, 10);
  for (int items : {20, 3, 0}) {
    c->GetItems()->Clear();
    for (int i = 0; i < items; ++i) c->GetItems()->Add(u"tétel " + IntToWide(i));
    c->Button()->Click();
    ASSERT_TRUE(c->DroppedDown());
    // The expected rows are 8 for 20 items, 3 for 3 items and 1 for an empty list, which keeps one
    // row. The height adds 2 for the border, so 3 rows of height h give 3h + 2.
    const int rows = items == 0 ? 1 : std::min(items, 8);
    EXPECT_EQ(c->List()->Height(), rows * c->List()->ItemHeight() + 2) << items << " items";
    c->Button()->Click();
    EXPECT_FALSE(c->DroppedDown());
    EXPECT_TRUE(c->Edit()->Focused()) << "closing by the button puts the focus into the field";
  }
}

TEST_F(Combos, OpenListSitsOnTheWindowJustBelowTheFieldEvenInsideNestedPanels) {
  auto* outer = Add<TZORVPanel>(form_.get(), 30, 40, 400, 300);
  auto* inner = Add<TZORVPanel>(outer, 25, 35, 300, 200);
  auto* c = Combo(inner, 12, 17);
  c->GetItems()->Add(u"a");
  c->Button()->Click();
  ASSERT_TRUE(c->DroppedDown());
  EXPECT_EQ(c->List()->Parent(), form_.get());
  // The list's origin must sit 5 pixels right of and 22 pixels below the combo's client origin,
  // whatever panels lie between them and the window.
  const TPoint expected = c->ClientToScreen(TPoint(5, 22));
  EXPECT_EQ(c->List()->ClientToScreen(TPoint(0, 0)), expected);
  // The list is 137 pixels wide: the combo's 145 less 8.
  EXPECT_EQ(c->List()->Width(), 145 - 8);
  // The last control in the window's list is the list, so nothing else lies over it.
  EXPECT_EQ(form_->Controls(form_->ControlCount() - 1), c->List()) << "on top of every control of the window";
}

TEST_F(Combos, MouseOverTheListHighlightsAndLeavingReturnsToTheSavedChoice) {
  auto* c = Combo(form_.get(), 10, 10);
  auto* other = Edit();
  other->SetTop(200);
  for (const char16_t* s : {u"alma", u"barack", u"citrom", u"dinnye"}) c->GetItems()->Add(s);
  c->SetItemIndex(1);
  EXPECT_EQ(c->Text(), u"barack");
  c->Button()->Click();
  TZORVListBox* list = c->List();
  ASSERT_TRUE(list->Focused());
  const TRect third = list->ItemRect(3);
  // A mouse move with no button held, sent straight to the list's widget, is enough to highlight
  // item 3.
  QMouseEvent move(QEvent::MouseMove, QPointF(20, third.Top + 2), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(list->Widget(), &move);
  EXPECT_EQ(list->ItemIndex(), 3);
  // Moving the focus to another field closes the list, and the highlighted item is dropped in
  // favour of index 1.
  other->SetFocus();
  EXPECT_FALSE(c->DroppedDown());
  EXPECT_EQ(c->GetItemIndex(), 1) << "the choice from before the list opened";
  EXPECT_EQ(c->Text(), u"barack");
}

TEST_F(Combos, ChoosingWithTheMouseSetsTheTextAndCloses) {
  auto* c = Combo(form_.get(), 10, 10);
  for (const char16_t* s : {u"alma", u"barack", u"citrom"}) c->GetItems()->Add(s);
  c->Button()->Click();
  TZORVListBox* list = c->List();
  const TRect r = list->ItemRect(2);
  hooks::MouseClick(list, 20, r.Top + 2);
  EXPECT_FALSE(c->DroppedDown());
  EXPECT_EQ(c->Text(), u"citrom");
  EXPECT_EQ(c->GetItemIndex(), 2);
  EXPECT_TRUE(c->Edit()->Focused());
  EXPECT_EQ(sender_, c) << "the combo box reports the change as itself";
}

TEST_F(Combos, ItemIndexMinusOneEmptiesTheText) {
  auto* c = Combo(form_.get(), 10, 10);
  c->GetItems()->Add(u"alma");
  c->SetItemIndex(0);
  changes_ = 0;
  c->SetItemIndex(-1);
  EXPECT_EQ(c->Text(), u"");
  EXPECT_EQ(changes_, 1);
  // An index of 7 is out of range and clears the selection; no event fires because the text is
  // already empty.
  c->SetItemIndex(7);
  EXPECT_EQ(c->GetItemIndex(), -1) << "out of range: no selection";
  EXPECT_EQ(changes_, 1) << "the text was already empty";
}

TEST_F(Combos, NotEditableIgnoresTypingButStepsWithTheArrows) {
  auto* c = Combo(form_.get(), 10, 10);
  for (const char16_t* s : {u"a", u"b", u"c"}) c->GetItems()->Add(s);
  c->Edit()->SetFocus();
  Type(c->Edit(), "xyz");
  EXPECT_EQ(c->Text(), u"");
  EXPECT_EQ(changes_, 0);
  // From no selection, Down gives "a" and a second Down gives "b". Up returns to "a", and Up on
  // the first item stays on "a" without an event; expectedChanges counts only the steps whose text
  // changes.
  const std::vector<std::pair<uint16_t, const char16_t*>> steps = {
      {VK_DOWN, u"a"}, {VK_DOWN, u"b"}, {VK_UP, u"a"}, {VK_UP, u"a"}};
  int expectedChanges = 0;
  for (auto [key, text] : steps) {
    const WideString before = c->Text();
    hooks::PressKey(c->Edit(), key);
    EXPECT_EQ(c->Text(), text);
    if (before != text) ++expectedChanges;
    EXPECT_EQ(changes_, expectedChanges);
  }
  // Editable: typing goes into the field.
  c->SetStyleEditable(true);
  Type(c->Edit(), "q");
  // "q" lands before "a", so the caret is at 0 after the arrow steps.
  EXPECT_EQ(c->Text(), u"qa");
}

}  // namespace
