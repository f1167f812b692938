// The partner list page on the main window logged in as the demo learner: the tables the login
// loaded on its slots, the partner poll's refresh message, a deletion through the window's own
// gateway, the profile page, the search sub-pages on the window's gateway, and the free-time
// picker and draft panels the window makes, and the calendar of the learner and of a teacher
// through the window's gateway in the learner's zone.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "client/controls/ZORVColorButton.h"
#include "client/controls/ZORVGrid.h"
#include "client/controls/ZORVPanel.h"
#include "client/conversation/pages/Form_SetFreeTime.h"
#include "client/conversation/pages/Frame31.h"
#include "client/conversation/pages/Frame33.h"
#include "client/conversation/pages/FrameSearchPartner.h"
#include "client/conversation/pages/FrameTopic.h"
#include "client/foundation/Tools.h"
#include "client/shell/FrameBrowser.h"
#include "client/shell/support/LoggedInFixture.h"
#include "platform/vcl/ComCtrls.h"
#include "platform/vcl/TestHooks.h"
#include "platform/win/Shell.h"

namespace {

using shelltest::LoggedInTest;

class PartnerPageShellTest : public LoggedInTest {
 protected:
  void SetUp() override {
    LoggedInTest::SetUp();
    win::RecordShellRequests(true);
    win::ClearRecordedShellRequests();
  }
  void TearDown() override {
    win::RecordShellRequests(false);
    LoggedInTest::TearDown();
  }
  std::vector<std::u16string> Slots() {
    std::vector<std::u16string> names;
    for (int i = 0; i < TFrame31::kSlots; ++i)
      if (Frame31->ZORVPanelPartner[size_t(i)]->Visible())
        names.push_back(Frame31->ZORVSimpleLabelUserName[size_t(i)]->Caption());
    return names;
  }
  // The links of the demo learner on the service, "id:type" each.
  std::vector<std::string> Links() {
    std::vector<std::string> links;
    for (const auto& row : ServiceRows("SELECT id_user_conn, type_conn FROM users_conn WHERE id_user=1001 "
                                       "ORDER BY id_user_conn"))
      links.push_back(row.at(0) + ":" + row.at(1));
    return links;
  }
};

TEST_F(PartnerPageShellTest, TheLoggedInLearnersPartnersAreListedRefreshedAndDeleted) {
  // John is logged in to the communication manager (as it records it) and pinged lately in the
  // demo data; Emma is neither.
  Service().SetUserPresence(1003, true);
  ASSERT_TRUE(StartLoggedIn());
  TFormZORV* f = Form();
  ASSERT_TRUE(f->LeaveCurrentFrame());
  f->SelectCommPage(1);
  ASSERT_TRUE(Frame31->Visible());
  EXPECT_TRUE(Frame31->Prepared);
  // So John is online, Emma is not.
  EXPECT_EQ(Slots(), (std::vector<std::u16string>{u"John Smith (john)", u"Emma O'Brien (emma)"}));
  EXPECT_EQ(Frame31->ZORVSimpleLabelComment[0]->Caption(), u"Angol anyanyelvű partner");
  Frame31->TntLabelPageCtrl12Click(nullptr);
  EXPECT_EQ(Slots(), std::vector<std::u16string>{u"Zavaró Zoltán (zavaro)"});
  Frame31->TntLabelPageCtrl11Click(nullptr);

  // The partner poll changed the tables: its message re-sorts the list.
  f->Partners[0].Reachable = false;
  f->Partners[0].PingAge = -1;
  f->Partners[1].Reachable = true;
  PostMessage(f->Handle(), zorvmsg::PartnersUpdated, 0, 0);
  ASSERT_TRUE(Pump([&] { return f->Partners[0].Id == 1004; }, 20000));
  EXPECT_EQ(Slots(), (std::vector<std::u16string>{u"Emma O'Brien (emma)", u"John Smith (john)"}));

  // The profile of the selected partner on the browser page.
  Frame31->SlotClick(1);
  Frame31->SlotDblClick(1);
  ASSERT_NE(FrameBrowser, nullptr);
  EXPECT_NE(FrameBrowser->Address.find("/adatlap.php?user=1004"), std::string::npos) << FrameBrowser->Address;
  f->HideFrameBrowser();

  // Deleting John through the window's gateway, answered Yes.
  ASSERT_TRUE(f->LeaveCurrentFrame());
  f->SelectCommPage(1);
  Frame31->SlotClick(2);
  Frame31->ZORVColorButtonDeleteClick(nullptr);
  EXPECT_EQ(CountShown('Q', "QST#PARTNER_DELETE"), 1);
  EXPECT_EQ(CountShown('M', "MSG#PARTNER_DELETE"), 1);
  EXPECT_EQ(f->PartnerCount, 1);
  EXPECT_EQ(Links(), (std::vector<std::string>{"1004:1", "1005:2"}));
  EXPECT_EQ(Slots(), std::vector<std::u16string>{u"Emma O'Brien (emma)"});
}

TEST_F(PartnerPageShellTest, TheSearchPagesSearchAndAddThroughTheWindow) {
  ASSERT_TRUE(StartLoggedIn());
  TFormZORV* f = Form();
  ASSERT_TRUE(f->LeaveCurrentFrame());
  f->SelectCommPage(1);
  const std::array<TPartnerSearchPage*, 3> made = {Frame_SearchPartner1, Frame_SearchPartner2, Frame_SearchPartner3};
  EXPECT_EQ(Frame31->SearchPages, made);
  EXPECT_TRUE(Frame_SearchPartner1->Visible());
  EXPECT_EQ(Frame_SearchPartner1->Parent(), Frame31->ZORVPanelParentSearch);
  EXPECT_EQ(Frame_SearchPartner1->ZORVGridResult->Cells(1, 0), f->TranslateKey("FRAME31#RESULT1_HEADER1"));
  // Learners of English: only the learner himself, as he blocked the other one.
  Frame_SearchPartner1->ZORVColorButton2->Click();
  ASSERT_EQ(Frame_SearchPartner1->ResultCount, 1);
  EXPECT_EQ(Frame_SearchPartner1->Results[0].UserName, "tanulo");
  // The native speaker found is added to the partners.
  Frame31->TntLabelPageCtrl22Click(nullptr);
  Frame_SearchPartner2->ZORVColorButton2->Click();
  ASSERT_EQ(Frame_SearchPartner2->ResultCount, 1);
  EXPECT_EQ(Frame_SearchPartner2->Results[0].UserName, "tanar");
  Frame_SearchPartner2->ZORVGridResult->SetRow(1);
  Frame_SearchPartner2->ZORVColorButtonCopyClick(nullptr);
  EXPECT_EQ(Links(), (std::vector<std::string>{"1002:1", "1003:1", "1004:1", "1005:2"}));
  EXPECT_EQ(f->PartnerCount, 3);
  Close();
  EXPECT_EQ(Frame_SearchPartner1, nullptr);
  EXPECT_EQ(Frame_SearchPartner3, nullptr);
}

TEST_F(PartnerPageShellTest, TheCalendarShowsTheLearnersBookingsAndTheTeachersSlots) {
  ASSERT_TRUE(StartLoggedIn());
  TFormZORV* f = Form();
  ASSERT_TRUE(f->LeaveCurrentFrame());
  auto count = [&](const std::string& where) {
    return std::stoi(ServiceRows("SELECT count(*) FROM scheduler WHERE " + where).at(0).at(0));
  };
  // The calendar tab: the learner's own bookings with the teacher.
  f->SelectCommPage(3);
  ASSERT_TRUE(Frame33->Visible());
  EXPECT_EQ(Frame33->OwnerId, 1001);
  EXPECT_EQ(Frame33->Mode, TFrame33::kModeLearnerOwn);
  ASSERT_GT(count("id_user_aspirant=1001"), 0);
  EXPECT_EQ(Frame33->SlotCount, count("id_user_aspirant=1001"));
  for (int i = 0; i < Frame33->SlotCount; ++i) {
    EXPECT_EQ(Frame33->Slots[size_t(i)].UserName, "tanar");
    EXPECT_EQ(Frame33->Slots[size_t(i)].Kind, 1);
  }
  // The teacher's calendar from the partner list: every slot, the learner's own among them.
  ASSERT_TRUE(f->LeaveCurrentFrame());
  f->SelectCommPage(1);
  Frame31->TntLabelPageCtrl22Click(nullptr);
  Frame_SearchPartner2->ZORVColorButton2->Click();
  ASSERT_EQ(Frame_SearchPartner2->ResultCount, 1);
  Frame_SearchPartner2->ZORVGridResult->SetRow(1);
  Frame31->SelectionSource = 2;
  Frame31->OpenPartnerCalendar();
  EXPECT_TRUE(Frame33->Visible());
  EXPECT_EQ(Frame33->OwnerId, 1002);
  EXPECT_EQ(Frame33->Mode, TFrame33::kModeLearnerTeacher);
  EXPECT_EQ(Frame33->SlotCount, count("id_user_target=1002"));
  EXPECT_TRUE(f->FlgOwnCalendar);
}

TEST_F(PartnerPageShellTest, TheWindowMakesThePickerAndTheDraftPanels) {
  ASSERT_TRUE(StartLoggedIn());
  ASSERT_NE(Form_SetFreeTime, nullptr);
  ASSERT_NE(Frame_Topic1, nullptr);
  ASSERT_NE(Frame_Topic2, nullptr);
  EXPECT_FALSE(Form_SetFreeTime->Visible());
  EXPECT_FALSE(Form_SetFreeTime->ZORVColorButtonSet->Enabled());
  // The window writes the picker's note in the current language.
  EXPECT_EQ(Form_SetFreeTime->TntMemoSetFreeTimeMsg->Text(), Form()->TranslateKey("FORMSETFREETIME#COMMENT"));
  Close();
  EXPECT_EQ(Form_SetFreeTime, nullptr);
  EXPECT_EQ(Frame_Topic1, nullptr);
}

}  // namespace
