// Pictures for a person to look at: a page of the own controls in each of their states, and each
// kind of message window, written as PNG files under the build tree (test-artifacts/controls).
#include <QAbstractButton>

#include "DialogTestSupport.h"
#include "client/controls/FormZORVLogo.h"
#include "client/controls/FrameProgress.h"
#include "client/controls/ZORVButton.h"
#include "client/controls/ZORVColorRadio.h"
#include "client/controls/ZORVComboBox.h"
#include "client/controls/ZORVGrid.h"
#include "client/controls/ZORVPanel.h"

using namespace ctltest;
namespace hooks = vcl::testhooks;

namespace {

class Showcase : public ProgramTest {
 protected:
  // Joins the file name onto the artifact folder. The resulting path string is what GrabToPng
  // writes to.
  std::string Png(const char* name) { return (uitest::ArtifactDir() / name).string(); }
  template <class T>
  T* Put(TWinControl* parent, int l, int t, int w, int h) {
    T* c = New<T>(page_);
    c->SetParent(parent);
    c->SetBounds(l, t, w, h);
    return c;
  }
  TTntLabel* Title(int l, int t, const char* text) {
    // The caption is 200×14, bold and transparent, so the page colour shows behind it.
    auto* label = Put<TTntLabel>(page_, l, t, 200, 14);
    label->Font()->SetStyle(TFontStyles{fsBold});
    label->Font()->SetColor(0x3B3B3B);
    label->SetTransparent(true);
    label->SetCaption(Utf8ToWide(text));
    return label;
  }
  // Sets the pressed look directly on the underlying Qt button without clicking it, so no click
  // handler runs. The control's Widget() must be a QAbstractButton.
  static void Down(TControl* button) { static_cast<QAbstractButton*>(button->Widget())->setDown(true); }
  // Stays nullptr until a test sets it. The message-window test never sets it and never calls Put.
  TForm* page_ = nullptr;
};

// ASSERT_TRUE inside this void helper returns only from the helper. A failed load is reported with
// the file name, and the test goes on drawing the button without that picture.
void LoadPicture(TPicture* p, const char* file) { ASSERT_TRUE(p->LoadFromFile(ProgramImageFile(file))) << file; }

TEST_F(Showcase, APageOfOwnControlsInEveryState) {
  // The unique_ptr owns the page. Each control made by Put is owned by the page, so all of them go
  // when this pointer is released at the end of the test.
  std::unique_ptr<TForm> page(New<TForm>(nullptr));
  page_ = page.get();
  page->SetBorderStyle(bsSingle);
  page->SetCaption(u"ZORV");
  page->SetClientWidth(900);
  page->SetClientHeight(700);
  // The same colour value is passed to SetBkgndColor of the buttons and marks below, wherever an
  // image list gives none.
  page->SetColor(0xDAF0FC);
  page->Font()->SetName("Tahoma");
  // In VCL a negative font height gives the character height in pixels without the internal
  // leading.
  page->Font()->SetHeight(-11);
  // Every image list used below is taken from the program's global data module.
  TDataModuleZORV* dm = DataModuleZORV;

  // Navigation buttons: off, on, disabled; caption-bar buttons: normal, under the mouse.
  Title(10, 8, "TZORVButton: ki, be, tiltott");
  // The loop index picks the state: index 0 is off, index 1 is on (SetOnOff), and index 2 is
  // disabled.
  const char16_t* navCaptions[] = {u"Tanulás", u"Teszt", u"Szótár"};
  for (int i = 0; i < 3; ++i) {
    // The buttons sit at x = 10, 135 and 260. A width of 117 leaves an 8 px gap between
    // neighbours.
    auto* b = Put<TZORVButton>(page_, 10 + i * 125, 26, 117, 57);
    LoadPicture(b->PictureOn(), "NavButtonOn.png");
    LoadPicture(b->PictureOff(), "NavButtonOff.png");
    LoadPicture(b->PictureDisabled(), "NavButtonDisabled.png");
    b->SetBkgndColor(0xDAF0FC);
    b->SetCaption(navCaptions[i]);
    b->Font()->SetStyle(TFontStyles{fsBold});
    b->Font()->SetHeight(-13);
    b->Font()->SetColor(0x3B3B3B);
    b->SetOnOff(i == 1);
    b->SetEnabled(i != 2);
  }
  Title(400, 8, "TZORVSystemButton");
  // Four system buttons come out of two names times two hover states. They sit at x = 400, 422,
  // 444 and 466.
  int x = 400;
  for (const char* name : {"SysMinimize", "SysHide"})
    for (bool hover : {false, true}) {
      auto* s = Put<TZORVSystemButton>(page_, x, 30, 13, 13);
      // The picture name is the button name plus a suffix, e.g. "SysMinimize" gives
      // "SysMinimizeE.png" and "SysMinimizeD.png".
      LoadPicture(s->PictureE(), (std::string(name) + "E.png").c_str());
      LoadPicture(s->PictureD(), (std::string(name) + "D.png").c_str());
      s->SetBkgndColor(0xDAF0FC);
      // The simulated mouse entry gives the second button of each pair its under-the-mouse look.
      if (hover) SendEnter(s);
      x += 22;
    }

  // Colour buttons: normal, focused, pressed, disabled.
  Title(10, 92, "TZORVColorButton: alap, fókusz, lenyomva, tiltott");
  // This button is remembered so it can receive the focus after the page is shown, for its own
  // picture.
  TZORVColorButton* focused = nullptr;
  for (int i = 0; i < 4; ++i) {
    auto* b = Put<TZORVColorButton>(page_, 10 + i * 125, 110, 115, 25);
    b->SetImages(dm->ImageListButton);
    b->SetBkgndColor(0xDAF0FC);
    b->SetCaption(i == 3 ? u"Vissza" : u"Rendben");
    b->Font()->SetStyle(TFontStyles{fsBold});
    b->Font()->SetHeight(-12);
    b->Font()->SetColor(clWhite);
    if (i == 1) focused = b;
    if (i == 2) Down(b);
    // Only index 3 is disabled, and it also gets the other caption.
    b->SetEnabled(i != 3);
  }

  // Picture buttons of the special lists, each normal, pressed and disabled.
  Title(10, 144, "Kis gombok: alap, lenyomva, tiltott");
  // Fourteen image lists are listed here. Each one gets three buttons the size of its pictures.
  TImageList* specials[] = {dm->ImageListAddWordButton, dm->ImageListCopyRightButton, dm->ImageListCopyLeftButton,
                            dm->ImageListDeleteWordButton, dm->ImageListUpButton, dm->ImageListDownButton,
                            dm->ImageListRetryButton, dm->ImageListUpDownButton, dm->ImageListPrevMonthButton,
                            dm->ImageListNextMonthButton, dm->ImageListMediaRecord, dm->ImageListMediaPlay,
                            dm->ImageListMediaStop, dm->ImageListCombo};
  x = 10;
  int y = 162;
  for (TImageList* list : specials) {
    // The wrap is tested only before a list starts, so a list's three buttons always share a row.
    // The next row starts 32 px lower at x = 10.
    if (x > 800) {
      x = 10;
      y += 32;
    }
    for (int state = 0; state < 3; ++state) {
      auto* b = Put<TZORVColorButton>(page_, x, y, list->Width(), list->Height());
      b->SetImages(list);
      // A list whose background is clNone falls back to the page colour.
      b->SetBkgndColor(list->BkColor() == clNone ? 0xDAF0FC : list->BkColor());
      if (state == 1) Down(b);
      b->SetEnabled(state != 2);
      // Each button is followed by a 3 px gap, and each list by a further 12 px.
      x += list->Width() + 3;
    }
    x += 12;
  }
  // The picture strips go 34 px under the top of the last button row.
  y += 34;
  // Remaining playbacks and pause/resume pictures.
  for (int i = 0; i < 6; ++i) {
    // Six strips of 21×5 px, one per image index 0–5, are spaced 26 px apart.
    auto* img = Put<TImage>(page_, 10 + i * 26, y, 21, 5);
    TBitmap b;
    dm->ImageListMaxSoundPlay->GetBitmap(i, &b);
    img->Picture()->SetGraphic(&b);
  }
  for (int i = 0; i < 2; ++i) {
    // The two 15×15 pictures start 5 px above the strips' top.
    auto* img = Put<TImage>(page_, 180 + i * 20, y - 5, 15, 15);
    TBitmap b;
    dm->ImageListPlayPause->GetBitmap(i, &b);
    img->Picture()->SetGraphic(&b);
  }

  // Radio buttons and check boxes in their four states, and left-justified.
  y += 20;
  Title(10, y, "TZORVColorRadio / TZORVColorCheck");
  y += 18;
  const char16_t* markCaptions[] = {u"Alap", u"Kijelölve", u"Tiltott", u"Tiltott, kijelölve"};
  TImageList* markLists[] = {dm->ImageListRadio, dm->ImageListCheck, dm->ImageListCheckSpc};
  // Row 0 holds radios from ImageListRadio. Rows 1 and 2 hold checks from ImageListCheck and
  // ImageListCheckSpc.
  for (int row = 0; row < 3; ++row) {
    auto* group = Put<TZORVPanel>(page_, 10, y + row * 24, 600, 22);
    group->SetBevelOuter(bvNone);
    for (int i = 0; i < 4; ++i) {
      if (row == 0 && i == 3) continue;  // below, on a parent of its own
      TButtonControl* mark;
      if (row == 0) {
        auto* r = Put<TZORVColorRadio>(group, 4 + i * 120, 2, 115, 19);
        r->SetImages(markLists[row]);
        r->SetBkgndColor(0xDAF0FC);
        r->SetCaption(markCaptions[i]);
        // Only i == 1 meets both conditions, so only the second radio is checked.
        r->SetChecked(i % 2 == 1 && i == 1);
        mark = r;
      } else {
        auto* c = Put<TZORVColorCheck>(group, 4 + i * 120, 2, 115, 19);
        c->SetImages(markLists[row]);
        c->SetBkgndColor(0xDAF0FC);
        c->SetCaption(markCaptions[i]);
        // Checks at i = 1 and i = 3 are checked, matching the captions for checked and for
        // disabled-checked.
        c->SetChecked(i % 2 == 1);
        mark = c;
      }
      // Columns 0 and 1 stay enabled and 2 and 3 are disabled. Together with the checked pattern
      // this gives the four caption states.
      mark->SetEnabled(i < 2);
    }
    if (row == 0) {
      // A disabled checked radio needs its own parent, or checking it unchecks the other.
      auto* solo = Put<TZORVPanel>(group, 364, 2, 115, 19);
      solo->SetBevelOuter(bvNone);
      auto* r = Put<TZORVColorRadio>(solo, 0, 0, 115, 19);
      r->SetImages(dm->ImageListRadio);
      r->SetBkgndColor(0xDAF0FC);
      r->SetCaption(markCaptions[3]);
      r->SetChecked(true);
      r->SetEnabled(false);
    }
    // Every row ends with a checked, left-justified check at x = 484, placed on the row's panel.
    auto* left = Put<TZORVColorCheck>(group, 484, 2, 110, 19);
    left->SetImages(markLists[row]);
    left->SetBkgndColor(0xDAF0FC);
    left->SetAlignment(taLeftJustify);
    left->SetCaption(u"Balra");
    left->SetChecked(true);
  }

  // Edit fields and combo boxes.
  y += 80;
  Title(10, y, "TZORVEdit: szöveg, jelszó, csak olvasható; TZORVComboBox: zárva, nyitva");
  y += 18;
  auto* edit = Put<TZORVEdit>(page_, 10, y, 121, 21);
  edit->SetText(u"tanulo");
  auto* pwd = Put<TZORVEdit>(page_, 140, y, 121, 21);
  // The text is drawn with '*' for each character.
  pwd->SetPasswordChar('*');
  pwd->SetText(u"titok123");
  auto* ro = Put<TZORVEdit>(page_, 270, y, 121, 21);
  ro->SetText(u"csak olvasható");
  ro->SetReadOnly(true);
  auto* combo = Put<TZORVComboBox>(page_, 400, y, 145, 21);
  combo->SetImages(dm->ImageListCombo);
  for (const char16_t* s : {u"Magyar", u"English", u"Deutsch"}) combo->GetItems()->Add(s);
  // Index 0 shows "Magyar" in the closed box.
  combo->SetItemIndex(0);
  // This box is dropped down after the page is shown, so the whole-page picture includes its open
  // list.
  auto* open = Put<TZORVComboBox>(page_, 560, y, 145, 21);
  open->SetImages(dm->ImageListCombo);
  for (const char16_t* s : {u"(GMT+01:00) Budapest", u"(GMT+00:00) London", u"(GMT+02:00) Athén",
                            u"(GMT-05:00) New York"})
    open->GetItems()->Add(s);
  open->SetItemIndex(1);

  // The grid: header picture, check column, selected rows, the current row, coloured text.
  y += 32;
  Title(10, y, "TZORVGrid");
  auto* grid = Put<TZORVGrid>(page_, 10, y + 18, 420, 130);
  LoadPicture(grid->PictureHeader(), "GridHeader.png");
  grid->SetColCount(3);
  grid->SetRowCount(6);
  grid->SetDefaultRowHeight(20);
  grid->SetColWidths(0, 24);
  grid->SetColWidths(1, 200);
  grid->SetColWidths(2, 150);
  // goRowSelect makes the current row (set to 4 below) highlighted as a whole.
  grid->SetOptions(TGridOptions{goFixedVertLine, goFixedHorzLine, goVertLine, goHorzLine, goRowSelect});
  grid->SetCheckImages(dm->ImageListCheck);
  // The check column uses the check image list, and rows 1 and 3 are checked below.
  grid->SetCheckable(true);
  grid->SetCells(1, 0, u"Angol");
  grid->SetCells(2, 0, u"Magyar");
  grid->SetCells(1, 1, u"apple");
  grid->SetCells(2, 1, u"alma");
  // Control characters \x0001–\x0004 are embedded in the cell texts, and row 5 has \x0001 with no
  // \x0002 after it. Splitting the literal ends each hex escape explicitly, since an escape
  // otherwise takes every hex digit that follows.
  grid->SetCells(1, 2, u"to \x0001" u"run\x0002 away");
  grid->SetCells(2, 2, u"elfut");
  grid->SetCells(1, 3, u"the \x0003" u"house\x0004");
  grid->SetCells(2, 3, u"a ház");
  grid->SetCells(1, 4, u"book");
  grid->SetCells(2, 4, u"könyv");
  grid->SetCells(1, 5, u"plain \x0001" u"without end");
  grid->SetCheckedRow(1, true);
  grid->SetCheckedRow(3, true);
  grid->SetSelectedRow(2, true);
  grid->SetRow(4);

  // Panels, a separator, a simple label and the tab strip.
  Title(450, y, "TZORVPanel, TZORVSimpleLabel, TZORVTab");
  auto* raised = Put<TZORVPanel>(page_, 450, y + 18, 120, 50);
  raised->SetBevelWidth(2);
  auto* lowered = Put<TZORVPanel>(page_, 580, y + 18, 120, 50);
  lowered->SetBevelOuter(bvLowered);
  // A panel 2 px high with a lowered bevel is drawn as a separator line.
  auto* line = Put<TZORVPanel>(page_, 450, y + 76, 349, 2);
  line->SetBevelOuter(bvLowered);
  auto* simple = Put<TZORVSimpleLabel>(page_, 720, y + 30, 100, 14);
  simple->SetTransparent(true);
  simple->SetCaption(u"12:34:56");
  auto* tab = Put<TZORVTab>(page_, 450, y + 86, 420, 70);
  tab->SetTabCount(3);
  tab->SetTabWidth1(102);
  tab->SetTabWidth2(102);
  tab->SetTabWidth3(102);
  tab->SetTabIndex(1);

  // The progress page at 45 percent.
  y += 160;
  Title(10, y, "TFrameProgress");
  auto* progress = New<TFrameProgress>(page_);
  progress->SetParent(page_);
  progress->SetBounds(10, y + 18, 425, 69);
  // The percent passed here is shown by ZORVSimpleLabelPercent, which the test checks below as
  // "45%".
  progress->SetProgress(u"Szótár letöltése", u"Az adatok feldolgozása...", 45);

  // The page is shown before the combo's button is clicked. The DroppedDown assertion confirms the
  // list is open before the first grab.
  page->Show();
  open->Button()->Click();
  ASSERT_TRUE(open->DroppedDown());
  ASSERT_TRUE(hooks::GrabToPng(page.get(), Png("controls-showcase.png")));
  // Focused controls, one at a time: the colour button's dotted frame, the edit's caret, the
  // read-only combo box's focus frame, the grid's current row underlined.
  focused->SetFocus();
  ASSERT_TRUE(hooks::GrabToPng(focused, Png("colorbutton-focused.png")));
  // The edit field with its caret, and the read-only combo box with its focus frame.
  edit->SetFocus();
  // VK_END moves the caret to the end of the text before the grab.
  hooks::PressKey(edit, VK_END);
  ASSERT_TRUE(hooks::GrabToPng(edit, Png("edit-focused.png")));
  // The combo box's edit part gets the focus, not the combo itself.
  combo->Edit()->SetFocus();
  ASSERT_TRUE(hooks::GrabToPng(combo, Png("combo-focused.png")));
  grid->SetFocus();
  ASSERT_TRUE(hooks::GrabToPng(grid, Png("grid-focused.png")));
  // The frame turns the percent given to SetProgress into the label's caption.
  EXPECT_EQ(progress->ZORVSimpleLabelPercent->Caption(), u"45%");
  ASSERT_TRUE(hooks::GrabToPng(progress, Png("progress.png")));
}

TEST_F(Showcase, EachKindOfMessageWindow) {
  // Every message window gets the same 800×600 area through OnGetRect, so the pictures come out
  // the same size.
  const TRect area(0, 0, 800, 600);
  msg_->OnGetRect = [&](TRect& r) { r = area; };
  bool grabbed = false;
  auto grabThen = [&](const char* file, const char* button) {
    // The returned answer runs when the modal window appears. It grabs the window, then clicks the
    // named button, which closes the window and lets the message call return.
    return [this, &grabbed, file, button](TCustomForm& f) {
      grabbed = hooks::GrabToPng(&f, Png(file));
      dynamic_cast<TControl*>(hooks::FindComponentDeep(&f, button))->Click();
    };
  };
  // The answer is matched to the window by its form class name. Because Message blocks until the
  // window closes, grabbed can be checked right after.
  hooks::QueueModalAnswer(grabThen("dialog-message.png", "ZORVColorButton"), "TForm_Message");
  msg_->Message("MSG#BASEUPDATE_OK");
  EXPECT_TRUE(grabbed);
  // The flag is cleared between windows so each EXPECT_TRUE sees only its own grab.
  grabbed = false;
  hooks::QueueModalAnswer(
      [&](TCustomForm& f) {
        // The icon's hint shows the detail.
        grabbed = hooks::GrabToPng(&f, Png("dialog-error.png"));
        dynamic_cast<TControl*>(hooks::FindComponentDeep(&f, "ZORVColorButton"))->Click();
      },
      "TForm_Message_Error");
  msg_->Error("ERR#DISKFREESPACE", "ENOSPC: /home/tanulo/.local/share/zorv");
  EXPECT_TRUE(grabbed);
  grabbed = false;
  hooks::QueueModalAnswer(grabThen("dialog-question.png", "ZORVColorButtonYes"), "TForm_Question");
  msg_->Question("QST#SYNC_NOLOGIN", 1);
  EXPECT_TRUE(grabbed);
  grabbed = false;
  hooks::QueueModalAnswer(grabThen("dialog-question-timer.png", "ZORVColorButtonNo"), "TForm_QuestionTimer");
  msg_->TimedQuestion("QST#SYNC_NOVER", 2, 10000);
  EXPECT_TRUE(grabbed);
  // No modal answer is queued here: the call returns with the window up, and the window is grabbed
  // through its global form pointer.
  msg_->TimedMessage("MSG#BASEUPDATE_OK", 15000);
  EXPECT_TRUE(hooks::GrabToPng(Form_MessageTimer, Png("dialog-message-timer.png")));
  msg_->TimedError("ERR#DISKFREESPACE", 15000);
  EXPECT_TRUE(hooks::GrabToPng(Form_MessageTimer_Error, Png("dialog-error-timer.png")));
  // The splash form is owned by the unique_ptr and freed at the end of the test.
  std::unique_ptr<TFormZORVLogo> logo(New<TFormZORVLogo>(nullptr));
  logo->Show();
  EXPECT_TRUE(hooks::GrabToPng(logo.get(), Png("splash.png")));
}

}  // namespace
