// The start wizard on the main window logged in as the demo learner: it appears after login, each
// choice leads to its main page after the help hint, a learner without lessons gets three choices
// and page 2 (whose choices drive the lesson menu on to composing or taking over), the "do not
// show again" box, and the press on the program menu picture.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "client/conversation/pages/Frame31.h"
#include "client/drills/pages/Frame1.h"
#include "client/foundation/IniFileZORV.h"
#include "client/lessons/pages/Frame4.h"
#include "client/lessons/pages/Frame4_2.h"
#include "client/lessons/pages/Frame4_3.h"
#include "client/lessons/pages/Frame5.h"
#include "client/shell/FrameWizard.h"
#include "client/shell/SettingsPages.h"
#include "client/shell/support/LoggedInFixture.h"
#include "platform/vcl/TestHooks.h"

namespace {

namespace fs = std::filesystem;
using shelltest::LoggedInTest;

class WizardTest : public LoggedInTest {
 protected:
  // A user's click on a choice: checked, then its handler.
  static void Choose(TZORVColorRadio* r) {
    r->SetChecked(true);
    r->Click();
  }
  void Shot(const char* name) {
    fs::create_directories(fs::path(ZORV_TEST_ARTIFACTS));
    EXPECT_TRUE(vcl::testhooks::GrabToPng(Form(), (fs::path(ZORV_TEST_ARTIFACTS) / name).string()));
  }
};

TEST_F(WizardTest, AppearsAfterLoginAndEachChoiceLeadsToItsPage) {
  ASSERT_TRUE(StartLoggedIn());
  TFormZORV* f = Form();
  ASSERT_TRUE(FrameWizard1->Visible());
  EXPECT_EQ(f->PageCaption->Caption(), f->TranslateKey("FRAMEWIZARD#HEADER"));
  // With lessons: four choices from top 105, aligned with each other.
  EXPECT_TRUE(FrameWizard1->ZORVColorRadio0->Visible());
  EXPECT_EQ(FrameWizard1->ZORVColorRadio0->Top(), 105);
  EXPECT_EQ(FrameWizard1->ZORVColorRadio3->Top(), 240);
  EXPECT_EQ(FrameWizard1->ZORVColorRadio0->Left(), FrameWizard1->ZORVColorRadio2->Left());
  EXPECT_LT(FrameWizard1->ZORVColorRadio0->Left(), 641 / 2);
  Shot("wizard-1.png");

  struct Choice {
    TZORVColorRadio* radio;
    vcl::TControl* page;
  };
  const std::vector<Choice> choices = {{FrameWizard1->ZORVColorRadio0, Frame4},
                                       {FrameWizard1->ZORVColorRadio1, Frame1},
                                       {FrameWizard1->ZORVColorRadio2, Frame5},
                                       {FrameWizard1->ZORVColorRadio3, Frame31}};
  int hints = 0;
  for (const Choice& c : choices) {
    SCOPED_TRACE(c.radio->Name());
    f->Varzslindtsa1Click(nullptr);
    ASSERT_TRUE(FrameWizard1->Visible());
    EXPECT_FALSE(c.radio->Checked());
    Choose(c.radio);
    EXPECT_TRUE(FrameWizard1->ZORVColorButtonNext->Enabled());
    FrameWizard1->ZORVColorButtonNext->Click();
    EXPECT_EQ(CountShown('M', "MSG#LOOKINFO"), ++hints);
    EXPECT_TRUE(c.page->Visible());
    EXPECT_FALSE(FrameWizard1->Visible());
  }

  // Cancel leaves the page; "do not show again" is written and mirrored on the settings page.
  f->StartWizard();
  FrameWizard1->CheckBoxRunWizard->SetChecked(true);
  EXPECT_TRUE(TIniFileZORV(f->TrainingIniFile).ReadBool("wizard", "disabled", false));
  EXPECT_FALSE(Frame81->CheckBoxRunWizard->Checked());
  FrameWizard1->ZORVColorButtonCancel->Click();
  EXPECT_FALSE(FrameWizard1->Visible());
}

TEST_F(WizardTest, WithoutLessonsThreeChoicesAndLearningGoesToThePageOfLessons) {
  ASSERT_TRUE(Service().Execute("maribunda", "ExecSQL", "DELETE FROM lecke WHERE id_users_lang=2001").ok);
  ASSERT_TRUE(StartLoggedIn());
  ASSERT_TRUE(FrameWizard1->Visible());
  EXPECT_FALSE(FrameWizard1->ZORVColorRadio0->Visible());
  EXPECT_EQ(FrameWizard1->ZORVColorRadio1->Top(), 125);
  EXPECT_EQ(FrameWizard1->ZORVColorRadio2->Top(), 170);
  EXPECT_EQ(FrameWizard1->ZORVColorRadio3->Top(), 215);

  Choose(FrameWizard1->ZORVColorRadio1);
  MarkLog();
  FrameWizard1->ZORVColorButtonNext->Click();
  EXPECT_EQ(CountShown('M', "MSG#WIZARD2"), 1);
  ASSERT_TRUE(FrameWizard2->Visible());
  EXPECT_FALSE(FrameWizard1->Visible());
  EXPECT_NE(LogSinceMark().find("LogAction: 11002"), std::string::npos);
  EXPECT_EQ(FrameWizard2->ZORVColorRadio1->Left(), FrameWizard2->ZORVColorRadio2->Left());
  Shot("wizard-2.png");

  // "< Vissza": page 1 again with its choices unchecked.
  FrameWizard2->ZORVColorButton2->Click();
  EXPECT_TRUE(FrameWizard1->Visible());
  EXPECT_FALSE(FrameWizard2->Visible());
  EXPECT_FALSE(FrameWizard1->ZORVColorRadio1->Checked());

  // Page 2's forward, after the hint, drives the lesson menu on to the chosen task's page.
  struct Path {
    TZORVColorRadio* choice;
    vcl::TControl* page;
    const char* header;
  };
  const Path paths[] = {{FrameWizard2->ZORVColorRadio1, Frame4_2, "FRAME42#HEADER_NEW"},
                        {FrameWizard2->ZORVColorRadio2, Frame4_3, "FRAME43#HEADER"}};
  int hints = 0;
  for (const Path& p : paths) {
    SCOPED_TRACE(p.header);
    if (!FrameWizard1->Visible()) {
      ASSERT_TRUE(Form()->LeaveCurrentFrame());
      Form()->StartWizard();
    }
    Choose(FrameWizard1->ZORVColorRadio1);
    FrameWizard1->ZORVColorButtonNext->Click();
    ASSERT_TRUE(FrameWizard2->Visible());
    Choose(p.choice);
    FrameWizard2->ZORVColorButtonNext->Click();
    EXPECT_EQ(CountShown('M', "MSG#LOOKINFO"), ++hints);
    EXPECT_TRUE(p.page->Visible());
    EXPECT_FALSE(Frame4->Visible());
    EXPECT_FALSE(FrameWizard2->Visible());
    EXPECT_EQ(Form()->PageCaption->Caption(), Translator->Translate(p.header));
  }
}

TEST_F(WizardTest, APressOnTheMenuPictureStartsTheWizardOnlyWhileTheHintIsShown) {
  ASSERT_TRUE(StartLoggedIn());
  TFormZORV* f = Form();
  FrameWizard1->ZORVColorButtonCancel->Click();
  ASSERT_FALSE(FrameWizard1->Visible());
  f->ShowClickHere();
  f->TimerClickHere.OnTimer()(&f->TimerClickHere);  // the 0.3 s hidden
  ASSERT_FALSE(f->TntLabelClickHere->Visible());
  f->ImageMenuZORV->OnMouseDown(f->ImageMenuZORV, vcl::mbLeft, vcl::TShiftState{}, 5, 5);
  EXPECT_TRUE(f->TntPopupMenuZORV->Showing());
  EXPECT_FALSE(FrameWizard1->Visible());
  EXPECT_TRUE(f->TimerClickHere.Enabled());

  f->TimerClickHere.OnTimer()(&f->TimerClickHere);  // shown again
  ASSERT_TRUE(f->TntLabelClickHere->Visible());
  f->ImageMenuZORV->OnMouseDown(f->ImageMenuZORV, vcl::mbLeft, vcl::TShiftState{}, 5, 5);
  EXPECT_TRUE(FrameWizard1->Visible());
  EXPECT_FALSE(f->TimerClickHere.Enabled());
  EXPECT_FALSE(f->TntLabelClickHere->Visible());
  EXPECT_FALSE(f->ImageClickHere->Visible());
}

}  // namespace
