// The calendar's free-time picker (its range rule, its items, its results and placement, the
// choices it keeps between showings) and the drafts page with its two draft panels (captions,
// disabled buttons, translation), offscreen.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "client/controls/DataModuleZORV.h"
#include "client/controls/ZORVColorButton.h"
#include "client/controls/ZORVComboBox.h"
#include "client/conversation/pages/Form_SetFreeTime.h"
#include "client/conversation/pages/Frame34.h"
#include "client/conversation/pages/FrameTopic.h"
#include "client/foundation/IniFileZORV.h"
#include "client/foundation/Translate.h"
#include "platform/vcl/ComCtrls.h"
#include "platform/vcl/TestHooks.h"
#include "platform/vcl/UiTestSupport.h"

namespace {

namespace hooks = vcl::testhooks;

// Both the translator's folder in SetUp and the English language file in the caption test are
// built from this path, so the tests expect ZORV_DATA_DIR to be set.
std::string DataDir() { return std::getenv("ZORV_DATA_DIR"); }

// Each test gets a fresh data module and a translator set to HUN. The free-time dialog is built
// lazily through Dialog(), and a test resets dialog_ whenever it needs one with nothing chosen.
class ConversationWindowsTest : public uitest::UiTest {
 protected:
  // The base fixture is set up first, then the globals the windows read. SetLanguage is asserted
  // so that a missing language file stops the test before any caption is compared.
  void SetUp() override {
    UiTest::SetUp();
    DataModuleZORV = vcl::New<TDataModuleZORV>(nullptr);
    Translator = new TTranslate(vcl::Utf8ToWide(DataDir() + "/zorv"));
    ASSERT_TRUE(Translator->SetLanguage("HUN"));
  }
  // Teardown runs in reverse order. The dialog goes first, while the data module and translator
  // that existed when it was built are still alive. Both globals are then set to null so that a
  // later test never sees a freed object.
  void TearDown() override {
    dialog_.reset();
    DataModuleZORV->Free();
    DataModuleZORV = nullptr;
    delete Translator;
    Translator = nullptr;
    UiTest::TearDown();
  }
  // The first call after a reset builds a new dialog whose lists have nothing selected. Later
  // calls reuse that dialog, which is how the tests check that a choice survives between showings.
  TForm_SetFreeTime& Dialog() {
    if (!dialog_) dialog_.reset(vcl::New<TForm_SetFreeTime>(nullptr));
    return *dialog_;
  }
  // A user's choice in one of the lists.
  void Choose(bool start, int index) {
    (start ? Dialog().ZORVComboBoxFrom : Dialog().ZORVComboBoxTo)->SetItemIndex(index);
  }
  // Owns the dialog that Dialog() built; it is null until the first call and after each reset.
  std::unique_ptr<TForm_SetFreeTime> dialog_;
};

// "hh:mm" of a number of half hours.
std::u16string Clock(int halfHours) {
  // Sixteen bytes hold any "hh:mm" used here plus the terminator.
  char text[16];
  // Each item is a half hour, so the hour is the half-hour count over two and an odd count adds
  // ":30". For example, 5 gives "02:30" and 48 gives "24:00".
  std::snprintf(text, sizeof text, "%02d:%s", halfHours / 2, halfHours % 2 ? "30" : "00");
  return vcl::Utf8ToWide(text);
}

// The two lists share one index per slot: slot i starts at Clock(i) and ends at Clock(i + 1).
TEST_F(ConversationWindowsTest, TheListsHoldTheHalfHoursOfADay) {
  vcl::TWideStrings* from = Dialog().ZORVComboBoxFrom->GetItems();
  vcl::TWideStrings* to = Dialog().ZORVComboBoxTo->GetItems();
  // These are asserts rather than expectations, so that the loop below never reads past a shorter
  // list.
  ASSERT_EQ(from->Count(), 48);
  ASSERT_EQ(to->Count(), 48);
  // Item i of both lists belongs to slot i: it starts at i half hours and ends one later.
  for (int i = 0; i < 48; ++i) {
    EXPECT_EQ(from->Get(i), Clock(i)) << i;
    EXPECT_EQ(to->Get(i), Clock(i + 1)) << i;
  }
  // The last end label is checked as written, because 24:00 is the only label past the start
  // list's range.
  EXPECT_EQ(to->Get(47), u"24:00");
  // A fresh dialog has no selection in either list, which matches the Set button starting disabled
  // in the range-rule test.
  EXPECT_EQ(Dialog().ZORVComboBoxFrom->GetItemIndex(), -1);
  EXPECT_EQ(Dialog().ZORVComboBoxTo->GetItemIndex(), -1);
  EXPECT_EQ(Dialog().ClientWidth(), 244);
  EXPECT_EQ(Dialog().ClientHeight(), 154);
}

// The start may not come after the end, and the Set button is on only once a start is chosen. For
// example, in {start 5, end 10, start 20}, the first start also sets end 5, end 10 keeps start 5,
// and start 20 drags the end to 20.
TEST_F(ConversationWindowsTest, TheRangeRuleKeepsTheEndNotBeforeTheStart) {
  struct Step {
    bool start;
    int index;
  };
  struct Case {
    const char* what;
    std::vector<Step> steps;
    int from, to;
    bool enabled;
  };
  const Case cases[] = {
      {"a start without an end takes the same slot's end", {{true, 20}}, 20, 20, true},
      {"an end alone leaves the start empty", {{false, 18}}, -1, 18, false},
      {"a start after an end completes the range", {{false, 18}, {true, 10}}, 10, 18, true},
      {"a later start moves the end along", {{true, 5}, {false, 10}, {true, 20}}, 20, 20, true},
      {"an earlier end moves the start back", {{true, 20}, {false, 18}}, 18, 18, true},
      {"the last slot of the day", {{true, 47}, {false, 47}}, 47, 47, true},
      {"the whole day", {{true, 0}, {false, 47}}, 0, 47, true},
      {"an end after the start keeps the start", {{true, 10}, {false, 30}}, 10, 30, true},
  };
  for (const Case& c : cases) {
    // Each case starts on a new dialog, so no selection from the previous case affects the rule.
    dialog_.reset();
    // Before any choice the Set button is off, whatever the case.
    EXPECT_FALSE(Dialog().ZORVColorButtonSet->Enabled()) << c.what;
    for (const Step& s : c.steps) Choose(s.start, s.index);
    EXPECT_EQ(Dialog().ZORVComboBoxFrom->GetItemIndex(), c.from) << c.what;
    EXPECT_EQ(Dialog().ZORVComboBoxTo->GetItemIndex(), c.to) << c.what;
    EXPECT_EQ(Dialog().ZORVColorButtonSet->Enabled(), c.enabled) << c.what;
    // What the lists show is what the indexes stand for.
    if (c.from >= 0) { EXPECT_EQ(Dialog().ZORVComboBoxFrom->GetText(), Clock(c.from)) << c.what; }
    if (c.to >= 0) { EXPECT_EQ(Dialog().ZORVComboBoxTo->GetText(), Clock(c.to + 1)) << c.what; }
  }
}

TEST_F(ConversationWindowsTest, OkGivesTheSlotsCancelGivesNoneAndTheChoiceStays) {
  // A work area of 786 by 500 at (100, 50), over which the dialog must be centred.
  const vcl::TRect area(100, 50, 100 + 786, 50 + 500);
  // Values that are not slot indexes, so the test can see that PickSlots writes both results.
  int first = -5, last = -5;
  // The queued answer runs while the dialog is shown modally: it chooses slots 20 to 22 and closes
  // the dialog through the Set button.
  hooks::QueueModalAnswer([&](vcl::TCustomForm&) {
    Choose(true, 20);
    Choose(false, 22);
    Dialog().ZORVColorButtonSet->Click();
  });
  // Set closes with OK, so PickSlots returns true and passes the two list indexes out as the first
  // and last slot.
  EXPECT_TRUE(Dialog().PickSlots(area, first, last));
  EXPECT_EQ(first, 20);
  EXPECT_EQ(last, 22);
  // Centred over the work area.
  EXPECT_EQ(Dialog().Left(), area.Left + (area.Width() - Dialog().Width()) / 2);
  EXPECT_EQ(Dialog().Top(), area.Top + (area.Height() - Dialog().Height()) / 2);

  // The next showing starts where the last ended; "Vissza" gives Cancel whatever the lists show.
  int shownFrom = -1, shownTo = -1;
  bool setEnabled = false;
  // The second showing records what the lists hold as it opens, then changes the start and
  // cancels.
  hooks::QueueModalAnswer([&](vcl::TCustomForm&) {
    shownFrom = Dialog().ZORVComboBoxFrom->GetItemIndex();
    shownTo = Dialog().ZORVComboBoxTo->GetItemIndex();
    setEnabled = Dialog().ZORVColorButtonSet->Enabled();
    Choose(true, 2);
    Dialog().ZORVColorButtonCancel->Click();
  });
  // Cancel makes PickSlots return false even though the lists hold a valid range.
  EXPECT_FALSE(Dialog().PickSlots(area, first, last));
  // The dialog opened with the previous OK's slots and Set already enabled, so the choice was
  // kept.
  EXPECT_EQ(shownFrom, 20);
  EXPECT_EQ(shownTo, 22);
  EXPECT_TRUE(setEnabled);

  // Escape is the cancel button.
  hooks::QueueModalKey(VK_ESCAPE);
  EXPECT_FALSE(Dialog().PickSlots(area, first, last));
  // Every queued answer and key was used, so each of the three calls really showed the dialog.
  EXPECT_TRUE(hooks::TakeUnansweredModals().empty());
  // A picture of the last showing is saved as a test artifact for visual checks.
  EXPECT_TRUE(hooks::GrabToPng(&Dialog(), (uitest::ArtifactDir() / "free-time-picker.png").string()));
}

// Every translated control of a window shows a text of the language file, never its own name
// (which the translator gives a control the file does not know).
void ExpectNoNamesShown(vcl::TComponent* owner) {
  // Walks every component the window owns; components that are not controls have no caption or
  // hint and are skipped.
  for (int i = 0; i < owner->ComponentCount(); ++i) {
    auto* c = dynamic_cast<vcl::TControl*>(owner->Components(i));
    if (!c) continue;
    // The caption and the hint are both checked, because the translator would fall back to the
    // name for either one.
    EXPECT_NE(vcl::WideToUtf8(c->Caption()), c->Name()) << owner->Name();
    EXPECT_NE(vcl::WideToUtf8(c->Hint()), c->Name()) << owner->Name();
  }
}

TEST_F(ConversationWindowsTest, DraftPanelsShowDisabledButtonsInTheLanguageChosen) {
  struct Expected {
    const char* section;
    const char* name;
    const char16_t* hungarian;
  };
  // Each entry gives the language file's section, the control's name in it and the text expected
  // under HUN.
  const Expected buttons[] = {
      {"Frame_Topic1", "ZORVColorButtonNext", u"Vázlat archiválása"},
      {"Frame_Topic1", "ZORVColorButton3", u"Vázlat átküldése"},
      {"Frame_Topic2", "ZORVColorButtonNext", u"Vázlat megnyitása"},
      {"Frame_Topic2", "ZORVColorButton3", u"Vázlat törlése"},
      {"Frame34", "TntLabelTitle", u"Vázlatok"},
      {"Form_SetFreeTime", "ZORVColorButtonSet", u"Beállítás"},
      {"Form_SetFreeTime", "ZORVColorButtonCancel", u"Vissza"},
  };
  // English captions come straight from ENG.ini, so the test compares with the file rather than
  // with copies of its text.
  TIniFileZORV english(vcl::Utf8ToWide(DataDir() + "/LNG/ENG.ini"), true);
  // The frames and the dialog are created after each SetLanguage call, so every window is built
  // under the language being checked.
  for (const char* language : {"HUN", "ENG"}) {
    ASSERT_TRUE(Translator->SetLanguage(language));
    std::unique_ptr<TFrame_Topic1> topic1(vcl::New<TFrame_Topic1>(nullptr));
    std::unique_ptr<TFrame_Topic2> topic2(vcl::New<TFrame_Topic2>(nullptr));
    std::unique_ptr<TFrame34> drafts(vcl::New<TFrame34>(nullptr));
    // The dialog from the previous language is dropped, so Dialog() below builds one under the
    // current language.
    dialog_.reset();
    vcl::TComponent* owners[] = {topic1.get(), topic2.get(), drafts.get(), &Dialog()};
    for (const Expected& e : buttons) {
      vcl::TComponent* owner = nullptr;
      for (vcl::TComponent* o : owners)
        if (o->ClassName().substr(1) == e.section) owner = o;
      // Fails if no window in owners matches the entry's section.
      ASSERT_NE(owner, nullptr) << e.section;
      auto* c = dynamic_cast<vcl::TControl*>(owner->FindComponent(e.name));
      ASSERT_NE(c, nullptr) << e.section << " " << e.name;
      // Under ENG the expected text is read from the key "<name>->Caption" in the entry's section;
      // for example, the key "ZORVColorButtonSet->Caption" in section "Form_SetFreeTime".
      const std::u16string want = std::string(language) == "HUN"
                                      ? std::u16string(e.hungarian)
                                      : vcl::Utf8ToWide(english.ReadString(e.section, std::string(e.name) + "->Caption", ""));
      // An empty expectation would match an empty caption, so a missing key in ENG.ini fails here.
      EXPECT_FALSE(want.empty()) << e.name;
      EXPECT_EQ(c->Caption(), want) << language << " " << e.section << " " << e.name;
    }
    for (vcl::TComponent* o : owners) ExpectNoNamesShown(o);
    // Drafts have no function: the four buttons stay off.
    for (TZORVColorButton* b : {topic1->ZORVColorButtonNext, topic1->ZORVColorButton3, topic2->ZORVColorButtonNext,
                                topic2->ZORVColorButton3}) {
      EXPECT_FALSE(b->Enabled()) << b->Name();
      // The buttons must have no click handler as well as being disabled, so enabling them later
      // would still do nothing.
      EXPECT_FALSE(static_cast<bool>(b->OnClick)) << b->Name();
    }
  }
  // The sizes are checked once, after the loop, on a frame built under ENG; the rich edit spans
  // the frame's full width.
  std::unique_ptr<TFrame_Topic1> topic1(vcl::New<TFrame_Topic1>(nullptr));
  EXPECT_EQ(topic1->Width(), 246);
  EXPECT_EQ(topic1->Height(), 186);
  EXPECT_EQ(topic1->TntRichEditTopic->Width(), 246);
  EXPECT_EQ(topic1->TntRichEditTopic->Height(), 152);
}

// Preparation happens on the first showing, not on construction: a new page is hidden and
// unprepared.
TEST_F(ConversationWindowsTest, TheDraftsPageIsPreparedByItsFirstShowing) {
  std::unique_ptr<TFrame34> drafts(vcl::New<TFrame34>(nullptr));
  EXPECT_FALSE(drafts->Prepared);
  EXPECT_FALSE(drafts->Visible());
  EXPECT_EQ(drafts->Width(), 641);
  EXPECT_EQ(drafts->Height(), 395);
  EXPECT_TRUE(drafts->TntLabelTitle->Font()->Style().Contains(vcl::fsBold));
  EXPECT_TRUE(drafts->PrepareShow());
  EXPECT_TRUE(drafts->Prepared);
  // A second PrepareShow still succeeds and leaves the page prepared, so the page may be shown
  // again.
  EXPECT_TRUE(drafts->PrepareShow());
  EXPECT_TRUE(drafts->Prepared);
}

}  // namespace
