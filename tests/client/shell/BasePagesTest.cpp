// The base-data and time-zone pages on the main window logged in as the demo learner: what their
// statements carry to the service, what the other pages show afterwards, the blinking start hint
// after the first setting of the level, and the time-zone page's outcomes.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "client/foundation/Tools.h"
#include "client/shell/FrameBase.h"
#include "client/shell/SettingsPages.h"
#include "client/shell/support/LoggedInFixture.h"
#include "platform/vcl/TestHooks.h"

namespace {

namespace fs = std::filesystem;
using shelltest::LoggedInTest;

class BasePagesTest : public LoggedInTest {
 protected:
  // Runs a query through the service and parses only the first row of the reply. A failed call is
  // recorded as a test failure, but the body is still parsed.
  std::vector<AnsiString> Row(const std::string& query) {
    const auto r = Service().Execute("maribunda", "OpenSQL", query);
    EXPECT_TRUE(r.ok) << r.error;
    std::string body = r.body;
    // Cuts at the first CR or LF, so only the first row reaches ParseReplyRow.
    if (auto nl = body.find_first_of("\r\n"); nl != std::string::npos) body.resize(nl);
    std::vector<AnsiString> fields;
    TTools::ParseReplyRow(body, fields);
    return fields;
  }
  // The statements since the last ClearStatements that contain a text.
  std::vector<std::string> Sent(const std::string& part) {
    std::vector<std::string> found;
    for (const auto& s : Service().Statements())
      if (s.text.find(part) != std::string::npos) found.push_back(s.text);
    return found;
  }
  // The place-button panel is disabled while one of these pages is open and enabled again when it
  // closes.
  bool MenuEnabled() { return Form()->PanelButtonPlace->Enabled(); }
};

TEST_F(BasePagesTest, BaseDataReachTheServiceIntactAndANewLevelResetsTheStatus) {
  ASSERT_TRUE(StartLoggedIn());
  TFormZORV* f = Form();
  const std::string id = std::to_string(f->UserLangId);
  const int level = f->TrainingLevel;
  ASSERT_GE(level, 0);

  // From the settings page: the same level again, with quotes in every text.
  Service().ClearStatements();
  // False opens the page from the settings; the later call with true is the first setup, which
  // alone resets the status columns.
  f->ShowFrameBase(false);
  EXPECT_TRUE(FrameBase->Visible());
  EXPECT_FALSE(MenuEnabled());
  EXPECT_EQ(FrameBase->ZORVComboBoxLevel->GetItemIndex(), level);
  // Six levels, so the index runs from 0 to 5.
  EXPECT_EQ(FrameBase->ZORVComboBoxLevel->GetItems()->Count(), 6);
  FrameBase->ZORVComboBoxBook->SetText(u"O'Brien: English 'File'");
  FrameBase->TNTEditSchool->SetText(u"Szent István' Gimnázium");
  FrameBase->TNTEditCourse->SetText(u"B2'");
  FrameBase->TNTEditTeacher->SetText(u"D'Artagnan");
  fs::create_directories(fs::path(ZORV_TEST_ARTIFACTS));
  EXPECT_TRUE(vcl::testhooks::GrabToPng(f, (fs::path(ZORV_TEST_ARTIFACTS) / "base-page.png").string()));
  FrameBase->ZORVColorButtonSetBase->Click();
  ASSERT_EQ(Sent("UPDATE users_lang").size(), 1u);
  // The level is unchanged, so topic_status must not be in the statement.
  EXPECT_EQ(Sent("UPDATE users_lang")[0].find("topic_status"), std::string::npos);
  EXPECT_EQ(CountShown('M', "MSG#BASEUPDATE_OK"), 1);
  EXPECT_FALSE(FrameBase->Visible());
  EXPECT_TRUE(MenuEnabled());
  EXPECT_FALSE(f->TntLabelClickHere->Visible());
  const auto stored = Row("SELECT training_book, training_school, training_course, training_teacher FROM users_lang "
                          "WHERE id=" + id);
  ASSERT_EQ(stored.size(), 4u);
  EXPECT_EQ(vcl::Utf8ToWide(stored[0]), u"O'Brien: English 'File'");
  EXPECT_EQ(vcl::Utf8ToWide(stored[1]), u"Szent István' Gimnázium");
  EXPECT_EQ(vcl::Utf8ToWide(stored[2]), u"B2'");
  EXPECT_EQ(vcl::Utf8ToWide(stored[3]), u"D'Artagnan");
  EXPECT_EQ(Frame82->TntLabelSavedBook->Caption(), u"O'Brien: English 'File'");
  EXPECT_EQ(Frame82->TntLabelSavedTeacher->Caption(), u"D'Artagnan");

  // First setup with another level: the status columns start again, then the start hint blinks.
  ASSERT_TRUE(Service().Execute("maribunda", "ExecSQL", "UPDATE users_lang SET topic_status=7 WHERE id=" + id).ok);
  Service().ClearStatements();
  // Picks a different level and stays within 0 to 5: 5 gives 4, any other level gives level + 1.
  const int other = level == 5 ? 4 : level + 1;
  f->ShowFrameBase(true);
  EXPECT_EQ(FrameBase->ZORVComboBoxBook->GetText(), u"O'Brien: English 'File'");
  FrameBase->ZORVComboBoxLevel->SetItemIndex(other);
  FrameBase->ZORVColorButtonSetBase->Click();
  ASSERT_EQ(Sent("UPDATE users_lang").size(), 1u);
  EXPECT_NE(Sent("UPDATE users_lang")[0].find("topic_status=0, grammar_status=0, "), std::string::npos);
  EXPECT_EQ(f->TrainingLevel, other);
  EXPECT_EQ(Row("SELECT training_level, topic_status FROM users_lang WHERE id=" + id),
            (std::vector<AnsiString>{std::to_string(other), "0"}));
  EXPECT_EQ(Frame82->TntLabelSavedLevel->Caption(), f->TranslateKey("FRAME8#LEVEL" + std::to_string(other)));
  EXPECT_FALSE(f->PoolsReady);
  // 1 s shown, 0.3 s hidden, in turn.
  EXPECT_TRUE(f->TntLabelClickHere->Visible());
  EXPECT_TRUE(f->ImageClickHere->Visible());
  EXPECT_TRUE(f->TimerClickHere.Enabled());
  // Each tick flips the hint: it starts visible, the first tick hides it for 300 ms, the next
  // shows it for 1000 ms, and so on.
  for (bool shown : {false, true, false}) {
    f->TimerClickHere.OnTimer()(&f->TimerClickHere);
    EXPECT_EQ(f->TntLabelClickHere->Visible(), shown);
    EXPECT_EQ(f->ImageClickHere->Visible(), shown);
    EXPECT_EQ(f->TimerClickHere.Interval(), shown ? 1000u : 300u);
    EXPECT_TRUE(f->TimerClickHere.Enabled());
  }

  // A refused update keeps the page and its input.
  testbed::Fault fault;
  // A large count keeps the fault firing through the whole click.
  fault.count = 1000;
  fault.statementContains = "UPDATE users_lang";
  Service().AddFault(fault);
  f->ShowFrameBase(false);
  FrameBase->TNTEditCourse->SetText(u"C1");
  FrameBase->ZORVColorButtonSetBase->Click();
  // Cleared straight after the click so that the Row queries below are not refused.
  Service().ClearFaults();
  EXPECT_EQ(CountShown('E', "ERR#BASEUPDATE"), 1);
  EXPECT_TRUE(FrameBase->Visible());
  EXPECT_EQ(FrameBase->TNTEditCourse->Text(), u"C1");
  // The saved caption still holds the value from the accepted update.
  EXPECT_EQ(Frame82->TntLabelSavedCourse->Caption(), u"B2'");
}

TEST_F(BasePagesTest, TimeZonePageStoresTheZoneAndReportsEachOutcome) {
  ASSERT_TRUE(StartLoggedIn());
  TFormZORV* f = Form();
  const std::string uid = std::to_string(f->UserId);
  TZORVComboBox* zones = FrameTimeZone->ZORVComboBoxTimeZone;
  // Selects the item starting with prefix (rfind at 0 is a starts-with test); if several match,
  // the last one wins.
  auto select = [&](const WideString& prefix) {
    for (int i = 0; i < zones->GetItems()->Count(); ++i)
      if (zones->GetItems()->Strings(i).rfind(prefix, 0) == 0) zones->SetItemIndex(i);
  };

  // "Vissza": no statement, the menu back.
  Service().ClearStatements();
  f->ShowFrameTimeZone();
  EXPECT_FALSE(MenuEnabled());
  EXPECT_GE(zones->GetItems()->Count(), 4);
  fs::create_directories(fs::path(ZORV_TEST_ARTIFACTS));
  EXPECT_TRUE(vcl::testhooks::GrabToPng(f, (fs::path(ZORV_TEST_ARTIFACTS) / "timezone-page.png").string()));
  FrameTimeZone->ZORVColorButtonCancel->Click();
  EXPECT_TRUE(Sent("UPDATE users").empty());
  EXPECT_FALSE(FrameTimeZone->Visible());
  EXPECT_TRUE(MenuEnabled());

  struct Outcome {
    const char* name;
    char kind;
    const char* key;
    bool stored, applied;
  };
  for (const Outcome& o : {Outcome{"set", 'M', "MSG#TIMEZONEPDATE_SET", true, true},
                           Outcome{"no translation row", 'M', "MSG#TIMEZONEPDATE_OK", true, false},
                           Outcome{"refused", 'E', "ERR#TIMEZONEPDATE", false, false}}) {
    SCOPED_TRACE(o.name);
    const int before = f->TimeZoneId;
    const std::string storedBefore = Row("SELECT timezone FROM users WHERE id=" + uid).at(0);
    f->ShowFrameTimeZone();
    // 4 is the id the Tokyo item stores, as the applied case checks through TimeZoneId.
    int zone = 4;
    if (std::string(o.name) == "no translation row") {
      zone = 999;
      // The item's object carries the zone id, here 999, for which no translation row exists; the
      // id is stored, but the window's zone is not changed.
      zones->GetItems()->AddObject(u"(GMT+13:00) Nowhere", reinterpret_cast<vcl::TObject*>(intptr_t{999}));
      select(u"(GMT+13:00) Nowhere");
    } else {
      select(u"(GMT+09:00) Tokyo");
    }
    ASSERT_GE(zones->GetItemIndex(), 0);
    if (!o.stored) {
      testbed::Fault fault;
      fault.count = 1000;
      fault.statementContains = "UPDATE users SET timezone";
      Service().AddFault(fault);
    }
    FrameTimeZone->ZORVColorButtonSetTimeZone->Click();
    Service().ClearFaults();
    EXPECT_EQ(CountShown(o.kind, o.key), 1);
    EXPECT_FALSE(FrameTimeZone->Visible());
    EXPECT_TRUE(MenuEnabled());
    // A refused update must leave the stored zone as it was before the click.
    EXPECT_EQ(Row("SELECT timezone FROM users WHERE id=" + uid).at(0), o.stored ? std::to_string(zone) : storedBefore);
    if (o.applied) {
      EXPECT_EQ(f->TimeZoneId, 4);
      EXPECT_EQ(f->TimeZoneMySql, "Asia/Tokyo");
      EXPECT_EQ(f->TimeZoneMs, "Tokyo Standard Time");
      EXPECT_EQ(Frame81->ZORVSimpleLabelTimeZone->Caption(), u"(GMT+09:00) Tokyo Standard Time");
    } else {
      EXPECT_EQ(f->TimeZoneId, before);
    }
  }
}

}  // namespace
