// The appointment calendar offscreen against the reference service, in the zone Europe/Budapest on
// a fixed clock (Tuesday 2026-03-10 10:15 local): the month grid and its navigation, slots in
// their start days, the three modes with their menus and colours, creating and deleting free
// time, booking against the balance (money in thousandths, the cost counted by the service over
// the slots the batch got), refused batches, rows the client cannot read, the clock warning, and
// calls and chats from a booking through the partner search; pictures of the month and a day.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "client/controls/MainWindowServices.h"
#include "ConversationPageFixture.h"
#include "VoiceCommDouble.h"
#include "client/conversation/pages/CalendarPageContext.h"
#include "client/conversation/pages/ConversationPageContext.h"
#include "client/conversation/pages/Form_SetFreeTime.h"
#include "client/conversation/pages/Frame31.h"
#include "client/conversation/pages/Frame32.h"
#include "client/conversation/pages/Frame33.h"
#include "client/conversation/pages/FrameSearchPartner.h"
#include "client/conversation/pages/PartnerPageContext.h"
#include "client/controls/ZORVComboBox.h"
#include "client/controls/ZORVColorButton.h"
#include "client/controls/ZORVPanel.h"
#include "client/foundation/GatewayClient.h"
#include "client/foundation/HttpThreads.h"
#include "client/foundation/Tools.h"
#include "client/foundation/Translate.h"
#include "platform/net/HttpClient.h"
#include "platform/vcl/Clock.h"
#include "platform/vcl/Graphics.h"
#include "platform/vcl/TestHooks.h"
#include "platform/vcl/UiTestSupport.h"
#include "testbed/Testbed.h"

namespace calendartest {
namespace {

namespace hooks = vcl::testhooks;

// Learner 1001 owns users_lang row 2001, which Balance reads. The teacher's prices live in
// users_workers row 1002, the id the tests' UPDATEs use.
constexpr int32_t kLearner = 1001, kLearnerLang = 2001, kTeacher = 1002, kOtherLearner = 1003;
// The same zone feeds both the process TZ and every CONVERT_TZ the tests write. Local times on the
// client and in the service's conversions therefore agree.
constexpr const char* kZone = "Europe/Budapest";

std::string U8(const WideString& w) { return vcl::WideToUtf8(w); }

// The conversation page as the partner page opens it.
class TFrame32Opened : public TFrame32 {
 public:
  using TFrame32::TFrame32;
  // Records the call as "id|userName|kind" instead of opening a page. The tests compare against
  // strings such as "1002|tanar|1".
  void OpenPartner(int32_t id, const WideString&, const AnsiString& userName, const WideString&, int32_t kind, bool,
                   TDateTime, int32_t) override {
    Opened.push_back(std::to_string(id) + "|" + userName + "|" + std::to_string(kind));
  }
  std::vector<std::string> Opened;
};


// Fixture that sets up a calendar page (TFrame33) wired to the demo service. It also sets the
// partner frames and the free-time form the page reaches through globals.
class CalendarPageTest : public convtest::ConversationPageFixture {
 protected:
  void SetUp() override {
    ConversationPageFixture::SetUp();
    // When the base setup already failed, the rest is skipped. TearDown still runs.
    if (HasFatalFailure()) return;
    const char* tz = std::getenv("TZ");
    // The old TZ is kept so TearDown can restore it or unset it.
    oldTz_ = tz ? std::optional<std::string>(tz) : std::nullopt;
    // TZ must be set, and tzset called, before the clock starts. EncodeDate plus LocalToUtc read
    // the fixed moment as Budapest local time, i.e. 10:15 local.
    setenv("TZ", kZone, 1);
    tzset();
    // StartVirtualTime takes milliseconds, hence the factor of 1000 on the Unix seconds.
    StartVirtualTime(vcl::DateTimeToUnix(vcl::LocalToUtc(vcl::EncodeDate(2026, 3, 10) + vcl::EncodeTime(10, 15, 0))) *
                     1000);

    StartDemoService();
    gateway_->FlgLessonsEditable = true;  // logged in and synchronised
    // Each test starts with an empty scheduler table, so slot ids and counts come only from the
    // test's own Slot calls.
    Run("DELETE FROM scheduler");

    // services_ records tab switches in Tabs, which the call and chat tests inspect.
    SetMainWindowServices(&services_);
    AsLearner();

    // Each context hook reads the fixture fields when called. AsLearner, AsTeacher, clockDiff_ and
    // answer_ can therefore change what the page sees without rewiring.
    TCalendarPageContext& c = CalendarPageContext();
    c.UserId = [this] { return userId_; };
    c.UserLangId = [this] { return userLang_; };
    c.CommType = [this] { return userKind_; };
    c.UserName = [this] { return userName_; };
    c.UserFullName = [] { return WideString(u"Ön"); };
    c.TimeZoneMySql = [] { return AnsiString(kZone); };
    // The difference is in days: 16.0 / 1440 is 16 minutes.
    c.TimeZoneDiff = [this] { return clockDiff_; };
    c.OpenSQL = [this](const AnsiString& statement, vcl::TStrings& rows, bool needConnected) {
      return gateway_->OpenSQL(statement, rows, needConnected);
    };
    c.ExecSQL = [this](const AnsiString& statement, bool needConnected) {
      return gateway_->ExecSQL(statement, needConnected);
    };
    c.Error = [this](const AnsiString& key) { shown_.push_back("E " + key); };
    c.Message = [this](const AnsiString& key) { shown_.push_back("M " + key); };
    // Records the key with its default button, then calls Meddle("question"). That lets a
    // ScopedMeddler act while the question is open. The return value is answer_: 1 lets the action
    // go on, and 2 makes it send nothing.
    c.Question = [this](const AnsiString& key, int defaultButton) {
      shown_.push_back("Q " + key + " " + std::to_string(defaultButton));
      vcl::testhooks::Meddle("question");
      return answer_;
    };
    c.Log = [this](const AnsiString& line) { log_.push_back(line); };
    ConversationPageContext().WorkPlaceRect = [] { return vcl::TRect(0, 0, 800, 600); };

    TPartnerPageContext& p = PartnerPageContext();
    p.OwnUserId = [this] { return userId_; };
    p.OwnCommType = [this] { return userKind_; };
    p.LearnedLanguage = [] { return AnsiString("ENG"); };
    // The partner page's reads always pass needConnected = false.
    p.OpenSQL = [this](const AnsiString& statement, vcl::TStrings& rows) {
      return gateway_->OpenSQL(statement, rows, false);
    };
    p.Message = [this](const AnsiString& key) { shown_.push_back("M " + key); };
    p.Error = [this](const AnsiString& key) { shown_.push_back("E " + key); };

    // The recording subclass replaces the global Frame32, so partner opens are captured in Opened.
    conversation_ = vcl::New<TFrame32Opened>(form_.get());
    Frame32 = conversation_;
    partners_ = vcl::New<TFrame31>(form_.get());
    partners_->SetParent(form_.get());
    Frame31 = partners_;
    std::array<TFrame_SearchPartner*, 3> search = {vcl::New<TFrame_SearchPartner1>(partners_),
                                                   vcl::New<TFrame_SearchPartner2>(partners_),
                                                   vcl::New<TFrame_SearchPartner3>(partners_)};
    // Each search frame is hidden inside ZORVPanelParentSearch and registered by index. A search
    // page number p in the tests is SearchPages[p − 1].
    for (size_t i = 0; i < search.size(); ++i) {
      search[i]->SetParent(partners_->ZORVPanelParentSearch);
      search[i]->SetVisible(false);
      partners_->SearchPages[i] = search[i];
    }
    partners_->PrepareShow();
    partners_->SetVisible(false);
    Form_SetFreeTime = vcl::New<TForm_SetFreeTime>(form_.get());

    // The calendar page is created last, once Frame31, Frame32 and Form_SetFreeTime are in place.
    page_ = vcl::New<TFrame33>(form_.get());
    page_->SetParent(form_.get());
    page_->SetVisible(true);
    page_->PrepareShow();
  }

  void TearDown() override {
    // The contexts are reset first, because their lambdas capture this and would otherwise outlive
    // the fixture.
    CalendarPageContext() = TCalendarPageContext{};
    PartnerPageContext() = TPartnerPageContext{};
    ConversationPageContext() = TConversationPageContext{};
    SetMainWindowServices(nullptr);
    // The globals point at children of form_, so they are cleared before form_ is destroyed.
    Frame31 = nullptr;
    Frame32 = nullptr;
    Form_SetFreeTime = nullptr;
    form_.reset();
    gateway_.reset();
    // The loop turns until every gateway worker has ended, before the service stops.
    Pump([] { return GatewayWorkersAlive() == 0; });
    // The service before the virtual clock goes.
    if (service_) service_->Stop();
    net::SetTrustedCaFile("");
    // TZ is restored, and tzset is called again so the C library rereads it.
    if (oldTz_)
      setenv("TZ", oldTz_->c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
    ConversationPageFixture::TearDown();
  }

  // Kind 0 is a learner and kind 1 a teacher. The page's mode depends on this kind and on whose
  // calendar is opened.
  void AsLearner() {
    userId_ = kLearner;
    userLang_ = kLearnerLang;
    userKind_ = 0;
    userName_ = "tanulo";
  }
  void AsTeacher() {
    userId_ = kTeacher;
    userLang_ = 2002;
    userKind_ = 1;
    userName_ = "tanar";
  }
  // Opens the teacher's calendar as kind 1, whoever the current user is.
  void OpenTeacher() { page_->OpenPartner(kTeacher, u"Nagy Péter", "tanar", u"", 1); }
  // Opens the current user's own calendar.
  void OpenOwn() { page_->OpenPartner(userId_, u"Ön", userName_, u"", userKind_); }

  // Runs directly on the service rather than through the client. Several statements can go in one
  // call, separated by "\r\n".
  std::string Run(const std::string& statements) {
    const testbed::GatewayOutcome out = service_->Execute("maribunda", "ExecSQL", statements);
    EXPECT_TRUE(out.ok) << out.error << " in " << statements;
    return out.body;
  }
  // The rows of one statement, each as its fields joined by "|".
  std::vector<std::string> Rows(const std::string& statement) {
    const testbed::GatewayOutcome out = service_->Execute("maribunda", "OpenSQL", statement);
    EXPECT_TRUE(out.ok) << out.error;
    std::vector<std::string> rows;
    size_t at = 0;
    // The body is split on CRLF. When the last row has no CRLF, end is the body size and at passes
    // it by 2, which ends the loop. An empty body gives no rows.
    while (at < out.body.size()) {
      size_t end = out.body.find("\r\n", at);
      if (end == std::string::npos) end = out.body.size();
      std::vector<AnsiString> fields;
      TTools::ParseReplyRow(std::string_view(out.body).substr(at, end - at), fields);
      std::string row;
      // Fields are joined with "|" and no separator before the first, e.g. "1|0|2026…".
      for (size_t i = 0; i < fields.size(); ++i) row += (i ? "|" : "") + fields[i];
      rows.push_back(row);
      at = end + 2;
    }
    return rows;
  }
  // A slot of the teacher at local times "2026-03-10 11:00:00"; its id.
  int32_t Slot(const std::string& start, const std::string& end, int32_t aspirant = 0) {
    Run("INSERT INTO scheduler (id_user_target, id_user_aspirant, time_start, time_end) VALUES (" +
        std::to_string(kTeacher) + ", " + std::to_string(aspirant) + ", CONVERT_TZ('" + start + "','" + kZone +
        "','UTC'), CONVERT_TZ('" + end + "','" + kZone + "','UTC'))");
    return std::stoi(Rows("SELECT max(id) FROM scheduler").at(0));
  }
  // A free slot reads "0".
  std::string Aspirant(int32_t slot) { return Rows("SELECT id_user_aspirant FROM scheduler WHERE id=" + std::to_string(slot)).at(0); }
  // The balance is parsed and formatted again, so a stored "20" is compared as "20.000".
  std::string Balance() {
    int64_t t = 0;
    const std::string text = Rows("SELECT balance FROM users_lang WHERE id=2001").at(0);
    EXPECT_TRUE(calendarmoney::Parse(text, t)) << text;
    return calendarmoney::Format(t);
  }
  int CellOf(TDateTime day) {
    // Linear scan of the grid's cell dates. It returns −1 when the day is not shown in the current
    // month grid.
    for (int i = 0; i < TFrame33::kCells; ++i)
      if (page_->CellDates[static_cast<size_t>(i)] == day) return i;
    return -1;
  }
  std::vector<std::string> CellTexts(TDateTime day) {
    std::vector<std::string> texts;
    const int i = CellOf(day);
    if (i < 0) return texts;
    vcl::TTntListBox* lb = page_->TntListBox[static_cast<size_t>(i)];
    for (int k = 0; k < lb->Count(); ++k) texts.push_back(U8(lb->Items()->Strings(k)));
    return texts;
  }
  // The day view of that day, with the items of these start times ("hh:nn") selected.
  void SelectInDay(TDateTime day, const std::vector<std::string>& starts) {
    const int i = CellOf(day);
    ASSERT_GE(i, 0);
    page_->TntListBoxEnter(page_->TntListBox[static_cast<size_t>(i)]);
    vcl::TTntListBox* lb = page_->TntListBoxDay;
    lb->ClearSelection();
    for (int k = 0; k < lb->Count(); ++k)
      for (const std::string& s : starts)
        if (U8(lb->Items()->Strings(k)).rfind(s, 0) == 0) lb->SetSelected(k, true);
  }
  // The statements the client sent, without the gateway's own probe.
  std::vector<testbed::StatementRecord> Sent() {
    std::vector<testbed::StatementRecord> sent;
    for (const testbed::StatementRecord& r : service_->Statements())
      if (r.text != "SELECT '!'") sent.push_back(r);
    return sent;
  }
  std::vector<std::string> ExecStatements() {
    std::vector<std::string> texts;
    for (const testbed::StatementRecord& r : Sent())
      if (r.cmd == "ExecSQL") texts.push_back(r.text);
    return texts;
  }
  // Keeps messages and errors only and leaves the "Q " questions out.
  std::vector<std::string> Errors() {
    std::vector<std::string> e;
    for (const std::string& s : shown_)
      if (s.rfind("E ", 0) == 0 || s.rfind("M ", 0) == 0) e.push_back(s);
    return e;
  }

  TDateTime Day(int y, int m, int d) { return vcl::EncodeDate(y, m, d); }

  // How many requests carried a batch with this statement and were committed.
  int CommittedRuns(const std::string& contains) {
    std::vector<uint64_t> requests;
    for (const testbed::StatementRecord& r : service_->Statements())
      if (r.cmd == "ExecSQL" && r.committed && r.text.find(contains) != std::string::npos &&
          std::find(requests.begin(), requests.end(), r.request) == requests.end())
        requests.push_back(r.request);
    return static_cast<int>(requests.size());
  }
  // The picker indexes count half hours from 00:00, and To names the last half hour. For example,
  // 20 and 22 mean 10:00 until 11:30.
  void PickFreeTime(int from, int to) {
    hooks::QueueModalAnswer([from, to](vcl::TCustomForm&) {
      Form_SetFreeTime->ZORVComboBoxFrom->SetItemIndex(from);
      Form_SetFreeTime->ZORVComboBoxTo->SetItemIndex(to);
      Form_SetFreeTime->ZORVColorButtonSet->Click();
    });
  }

  std::optional<std::string> oldTz_;
  TFrame33* page_ = nullptr;
  TFrame31* partners_ = nullptr;
  TFrame32Opened* conversation_ = nullptr;
  convtest::TabServices services_;
  int32_t userId_ = 0, userLang_ = 0, userKind_ = 0;
  AnsiString userName_;
  double clockDiff_ = 0;
  // 1 is the answer that lets an action go on.
  int answer_ = 1;
  std::vector<std::string> shown_, log_;
};

// Parse works in thousandths. A fourth decimal is rounded: 0.0005 gives 1 and 0.0004 gives 0. A
// decimal comma, a lone "-", text and a 20-digit number are refused.
TEST(CalendarMoney, ReadsDecimalTextIntoThousandthsAndWritesThreeDecimals) {
  struct Case {
    const char* text;
    bool ok;
    int64_t value;
    const char* shown;
  };
  const Case cases[] = {
      {"10", true, 10000, "10.000"},      {"10.000", true, 10000, "10.000"}, {"12.5", true, 12500, "12.500"},
      {"7.5000", true, 7500, "7.500"},    {"0.0005", true, 1, "0.001"},      {"0.0004", true, 0, "0.000"},
      {"-0.25", true, -250, "-0.250"},    {".5", true, 500, "0.500"},        {"", false, 0, ""},
      {"1,5", false, 0, ""},              {"abc", false, 0, ""},             {"-", false, 0, ""},
      {"99999999999999999999", false, 0, ""},
  };
  for (const Case& c : cases) {
    // −7 is a start value the valid cases never produce, so a parse that writes nothing is caught.
    int64_t v = -7;
    EXPECT_EQ(calendarmoney::Parse(c.text, v), c.ok) << c.text;
    if (!c.ok) continue;
    EXPECT_EQ(v, c.value) << c.text;
    EXPECT_EQ(calendarmoney::Format(v), c.shown) << c.text;
  }
}

// Cell i must hold firstCell + i. Cells outside the viewed month take kOtherMonthColor on both the
// list and the day number.
TEST_F(CalendarPageTest, TheGridStartsOnTheMondayOnOrBeforeTheFirstAndGreysTheOtherMonths) {
  struct Case {
    TDateTime view;
    TDateTime firstCell;
    TDateTime firstOfMonth;
  };
  // June 2026 begins on a Monday, March 2026 on a Sunday, February 2026 on a Sunday too.
  const Case cases[] = {
      {Day(2026, 6, 15), Day(2026, 6, 1), Day(2026, 6, 1)},
      {Day(2026, 3, 10), Day(2026, 2, 23), Day(2026, 3, 1)},
      {Day(2026, 2, 28), Day(2026, 1, 26), Day(2026, 2, 1)},
  };
  for (const Case& c : cases) {
    page_->ViewDate = c.view;
    page_->BuildMonthGrid();
    EXPECT_EQ(page_->CellDates[0], c.firstCell);
    for (int i = 0; i < TFrame33::kCells; ++i) {
      const TDateTime day = page_->CellDates[static_cast<size_t>(i)];
      EXPECT_EQ(day, c.firstCell + i);
      int y, m, d, vy, vm, vd;
      vcl::DecodeDate(day, y, m, d);
      vcl::DecodeDate(c.view, vy, vm, vd);
      const vcl::TColor expected = m == vm ? vcl::clWindow : TFrame33::kOtherMonthColor;
      EXPECT_EQ(page_->TntListBox[static_cast<size_t>(i)]->Color(), expected) << i;
      EXPECT_EQ(page_->StaticTextDay[static_cast<size_t>(i)]->Color(), expected) << i;
      EXPECT_EQ(U8(page_->StaticTextDay[static_cast<size_t>(i)]->Caption()), std::to_string(d));
    }
    // In the March case the first falls on a Sunday, so the grid starts six days earlier and the
    // first lands in cell 6.
    EXPECT_EQ(page_->CellDates[static_cast<size_t>(c.firstOfMonth - c.firstCell)], c.firstOfMonth);
  }
}

// From the last day of a month, Next lands on the 1st rather than overflowing into the month
// after. Both directions cross the year boundary.
TEST_F(CalendarPageTest, MonthButtonsMoveToTheFirstOfTheNextOrPreviousMonth) {
  struct Case {
    TDateTime from;
    bool next;
    TDateTime to;
    const char16_t* header;
  };
  const Case cases[] = {
      {Day(2026, 1, 31), true, Day(2026, 2, 1), u"2026 február"},
      {Day(2026, 3, 31), true, Day(2026, 4, 1), u"2026 április"},
      {Day(2026, 12, 31), true, Day(2027, 1, 1), u"2027 január"},
      {Day(2026, 3, 1), false, Day(2026, 2, 1), u"2026 február"},
      {Day(2026, 3, 15), false, Day(2026, 2, 1), u"2026 február"},
      {Day(2026, 3, 31), false, Day(2026, 2, 1), u"2026 február"},
      {Day(2026, 1, 10), false, Day(2025, 12, 1), u"2025 december"},
  };
  for (const Case& c : cases) {
    page_->ViewDate = c.from;
    (c.next ? page_->ZORVColorButtonNextMonth : page_->ZORVColorButtonPrevMonth)->Click();
    EXPECT_EQ(page_->ViewDate, c.to);
    EXPECT_EQ(page_->ZORVSimpleLabelMonth->Caption(), c.header);
    // The 1st always lies in the grid's first week, cells 0 to 6.
    EXPECT_EQ(CellOf(c.to) >= 0 && CellOf(c.to) < 7, true);
  }
}

// The 23:30 slot ends at midnight and is listed only under its start day. A slot in the next month
// appears in that month's cell at the end of the grid.
TEST_F(CalendarPageTest, SlotsFillTheirStartDaysInTimeOrderAndTheStatementIsTheModesOwn) {
  const int32_t late = Slot("2026-03-12 23:30:00", "2026-03-13 00:00:00");
  Slot("2026-03-12 09:00:00", "2026-03-12 09:30:00", kOtherLearner);
  Slot("2026-03-12 09:30:00", "2026-03-12 10:00:00", kLearner);
  Slot("2026-04-02 08:00:00", "2026-04-02 08:30:00");  // a neighbouring month's cell
  service_->ClearStatements();
  OpenTeacher();
  // A learner opening a teacher's calendar gives kModeLearnerTeacher.
  EXPECT_EQ(page_->Mode, TFrame33::kModeLearnerTeacher);
  EXPECT_EQ(CellTexts(Day(2026, 3, 12)), (std::vector<std::string>{"09:00-09:30", "09:30-10:00", "23:30-00:00"}));
  EXPECT_TRUE(CellTexts(Day(2026, 3, 13)).empty());
  EXPECT_EQ(CellTexts(Day(2026, 4, 2)), std::vector<std::string>{"08:00-08:30"});
  ASSERT_EQ(page_->SlotCount, 4);
  // Slots are kept in start order, so index 1 is the 09:30 slot booked by kLearner.
  const TCalendarSlot& own = page_->Slots[1];
  EXPECT_EQ(own.PartnerId, kLearner);
  EXPECT_EQ(own.UserName, "tanulo");
  EXPECT_EQ(own.FullName, u"Kovács Anna");
  EXPECT_EQ(page_->Slots[2].Id, late);
  const auto statements = Sent();
  // The whole load is this single statement, which also reads each aspirant's commtype.
  ASSERT_EQ(statements.size(), 1u);
  EXPECT_EQ(statements[0].text,
            "SELECT id,id_user_aspirant,(select username from users where id=s.id_user_aspirant),(select nev from "
            "users where id=s.id_user_aspirant),CONVERT_TZ(time_start,'UTC','Europe/Budapest'),CONVERT_TZ(time_end,"
            "'UTC','Europe/Budapest'),(select commtype from users where id=s.id_user_aspirant) FROM scheduler s WHERE "
            "id_user_target=1002 ORDER BY time_start");
  EXPECT_EQ(U8(page_->ZORVSimpleLabelUserName->Caption()), "Nagy Péter");
  EXPECT_TRUE(Errors().empty());
}

TEST_F(CalendarPageTest, ModesGiveTheirStatementsMenusAndColours) {
  Slot("2026-03-11 09:00:00", "2026-03-11 09:30:00");
  Slot("2026-03-11 09:30:00", "2026-03-11 10:00:00", kLearner);
  Slot("2026-03-11 10:00:00", "2026-03-11 10:30:00", kOtherLearner);
  struct Case {
    bool teacherUser;
    int32_t owner, ownerKind;
    int mode;
    vcl::TPopupMenu* TFrame33::*menu;
    const char* statementStart;  // empty: nothing is read
    std::vector<vcl::TColor> colours;
    std::vector<bool> named;
  };
  const Case cases[] = {
      {false, kLearner, 0, TFrame33::kModeLearnerOwn, nullptr,
       "SELECT s.id, s.id_user_target, u.username, u.nev, CONVERT_TZ(s.time_start,'UTC','Europe/Budapest'), "
       "CONVERT_TZ(s.time_end,'UTC','Europe/Budapest'), u.commtype FROM scheduler s, users u WHERE "
       "s.id_user_aspirant=1001 and s.id_user_target=u.id ORDER BY s.time_start",
       {vcl::clGreen}, {true}},
      {false, kTeacher, 1, TFrame33::kModeLearnerTeacher, nullptr, "SELECT id,id_user_aspirant,",
       {vcl::clBlack, vcl::clGreen, vcl::clGray}, {true, true, false}},
      {true, kTeacher, 1, TFrame33::kModeTeacherOwn, nullptr,
       "SELECT id,id_user_aspirant,(select username from users where id=s.id_user_aspirant),(select nev from users "
       "where id=s.id_user_aspirant),CONVERT_TZ(time_start,'UTC','Europe/Budapest'),CONVERT_TZ(time_end,'UTC',"
       "'Europe/Budapest') FROM scheduler s WHERE id_user_target=1002 ORDER BY time_start",
       {vcl::clBlack, vcl::clRed, vcl::clRed}, {true, true, true}},
      // A learner's calendar opened by another learner, and a teacher on someone else's.
      {false, kOtherLearner, 0, TFrame33::kModeNone, nullptr, "", {}, {}},
      {true, kLearner, 0, TFrame33::kModeNone, nullptr, "", {}, {}},
  };
  // Indexed by mode, so kModeNone maps to no popup menu.
  vcl::TPopupMenu* const menus[4] = {nullptr, page_->TntPopupMenuStudentSeeOwn, page_->TntPopupMenuStudentSeeTeacher,
                                     page_->TntPopupMenuTeacherSeeOwn};
  for (const Case& c : cases) {
    if (c.teacherUser) AsTeacher(); else AsLearner();
    service_->ClearStatements();
    page_->OpenPartner(c.owner, u"X", "x", u"", c.ownerKind);
    EXPECT_EQ(page_->Mode, c.mode) << c.owner;
    EXPECT_EQ(page_->TntListBoxDay->PopupMenu(), menus[c.mode]) << c.owner;
    const auto statements = Sent();
    // An empty statementStart means the page reads nothing and keeps no slots.
    if (!*c.statementStart) {
      EXPECT_TRUE(statements.empty());
      EXPECT_EQ(page_->SlotCount, 0);
      continue;
    }
    ASSERT_EQ(statements.size(), 1u);
    EXPECT_EQ(statements[0].text.rfind(c.statementStart, 0), 0u) << statements[0].text;
    ASSERT_EQ(page_->SlotCount, static_cast<int>(c.colours.size()));
    // In a learner's view of a teacher, a free slot is black, the own booking green and another
    // learner's booking gray without a name. In the teacher's own view, free is black and booked
    // is red.
    for (size_t i = 0; i < c.colours.size(); ++i) {
      bool named = false;
      EXPECT_EQ(page_->SlotColor(page_->Slots[i], named), c.colours[i]) << c.owner << " " << i;
      EXPECT_EQ(named, c.named[i]) << c.owner << " " << i;
    }
  }
  // The menus in order, separators included.
  auto captions = [](vcl::TPopupMenu* m) {
    std::string s;
    for (int i = 0; i < m->Items()->Count(); ++i) s += U8(m->Items()->Items(i)->Caption()) + ";";
    return s;
  };
  // "-" is a separator item.
  EXPECT_EQ(captions(page_->TntPopupMenuStudentSeeOwn), "Foglalás törlése;-;Hívás;Chat;");
  EXPECT_EQ(captions(page_->TntPopupMenuStudentSeeTeacher), "Foglalás;Foglalás törlése;-;Hívás;Chat;");
  EXPECT_EQ(captions(page_->TntPopupMenuTeacherSeeOwn), "Időpont felvétele;Időpont törlése;-;Foglalás törlése;-;Hívás;Chat;");
}

TEST_F(CalendarPageTest, UnreadableRowsAreSkippedAndAWrongClockIsNamedButTheCalendarShows) {
  Slot("2026-03-11 09:00:00", "2026-03-11 09:30:00");
  Slot("2026-03-11 09:30:00", "2026-03-11 10:00:00");
  Slot("2026-03-11 10:00:00", "2026-03-11 10:30:00");
  // The service does not know the zone for the second row (its time comes back empty), and a
  // third row loses a field.
  testbed::Fault zone;
  zone.kind = testbed::FaultKind::RewriteRow;
  zone.statementContains = "FROM scheduler";
  zone.row = 1;
  zone.field = 4;
  zone.text = "";
  service_->AddFault(zone);
  // A 16-minute clock difference raises ERR#SYNC_TIMEZONE, yet the calendar still fills.
  clockDiff_ = 16.0 / 1440;
  OpenTeacher();
  EXPECT_EQ(CellTexts(Day(2026, 3, 11)), (std::vector<std::string>{"09:00-09:30", "10:00-10:30"}));
  EXPECT_EQ(Errors(), std::vector<std::string>{"E ERR#SYNC_TIMEZONE"});
  EXPECT_FALSE(log_.empty());
  // Fifteen minutes are still fine.
  shown_.clear();
  // At 15 minutes there is no warning, so only a larger difference is named.
  clockDiff_ = 15.0 / 1440;
  OpenTeacher();
  EXPECT_TRUE(Errors().empty());
  EXPECT_EQ(CellTexts(Day(2026, 3, 11)).size(), 3u);
}

TEST_F(CalendarPageTest, RowsOfAnotherFieldCountAndRowsPastTenThousandAreLeftOut) {
  // A reply as the gateway hands it over: a short row, then more rows than the calendar holds.
  const int extra = 5;
  // The first row has six fields against the others' seven. Its Id 1 is not kept, since Slots[0]
  // holds Id 100.
  CalendarPageContext().OpenSQL = [&](const AnsiString&, vcl::TStrings& rows, bool) {
    rows.Clear();
    rows.Add("\"1\",\"0\",\"\",\"\",\"2026-03-11 09:00:00\",\"2026-03-11 09:30:00\"");
    for (int i = 0; i < TFrame33::kMaxSlots + extra; ++i)
      rows.Add("\"" + std::to_string(100 + i) + "\",\"0\",\"\",\"\",\"2026-03-11 10:00:00\",\"2026-03-11 10:30:00\",\"\"");
    return true;
  };
  OpenTeacher();
  // Only the first kMaxSlots of the seven-field rows are kept, and a single log line is written
  // for the whole load.
  ASSERT_EQ(page_->SlotCount, TFrame33::kMaxSlots);
  EXPECT_EQ(page_->Slots[0].Id, 100);
  EXPECT_EQ(page_->Slots[TFrame33::kMaxSlots - 1].Id, 100 + TFrame33::kMaxSlots - 1);
  EXPECT_EQ(CellTexts(Day(2026, 3, 11)).size(), static_cast<size_t>(TFrame33::kMaxSlots));
  EXPECT_EQ(log_.size(), 1u);
}

// At 10:15, 10:00 until 11:30 covers the half hours at 10:00, 10:30 and 11:00. The 10:00 one has
// begun and is left out. When 10:30 already exists, only 11:00 is sent.
TEST_F(CalendarPageTest, CreatingFreeTimeSendsTheHalfHoursStillAheadThatDoNotExist) {
  struct Case {
    bool existing;
    std::vector<std::string> inserted;  // local starts
  };
  const Case cases[] = {{false, {"2026-3-10 10:30:0", "2026-3-10 11:0:0"}}, {true, {"2026-3-10 11:0:0"}}};
  AsTeacher();
  for (const Case& c : cases) {
    Run("DELETE FROM scheduler");
    if (c.existing) Slot("2026-03-10 10:30:00", "2026-03-10 11:00:00");
    OpenOwn();
    SelectInDay(Day(2026, 3, 10), {});
    service_->ClearStatements();
    hooks::QueueModalAnswer([&](vcl::TCustomForm&) {
      Form_SetFreeTime->ZORVComboBoxFrom->SetItemIndex(20);  // 10:00
      Form_SetFreeTime->ZORVComboBoxTo->SetItemIndex(22);    // until 11:30
      Form_SetFreeTime->ZORVColorButtonSet->Click();
    });
    // The click opens the free-time form modally. The queued answer fills it and presses Set.
    page_->CreateFreeTime->Click();
    std::string expected;
    for (const std::string& start : c.inserted) {
      // The client sends local starts unpadded, as in the cases. The service converts them to UTC,
      // and each end is the start plus 1,800 s.
      const std::string utcStart = "CONVERT_TZ('" + start + "','Europe/Budapest','UTC')";
      const std::string utcEnd = "DATE_ADD(" + utcStart + ", INTERVAL 1800 SECOND)";
      // NOT EXISTS keeps a half hour that is already there from being inserted twice. IS NOT NULL
      // drops a local time the zone cannot convert.
      expected += "INSERT INTO scheduler (id_user_target, time_start, time_end) SELECT 1002, " + utcStart + ", " +
                  utcEnd + " FROM DUAL WHERE NOT EXISTS (SELECT id FROM scheduler WHERE id_user_target=1002 and " +
                  "time_start=" + utcStart + ") and " + utcStart + " IS NOT NULL|";
    }
    std::string sent;
    for (const std::string& s : ExecStatements()) sent += s + "|";
    EXPECT_EQ(sent, expected);
    // Stored in UTC (an hour behind in March), and shown again after the reload.
    EXPECT_EQ(Rows("SELECT time_start FROM scheduler ORDER BY time_start"),
              (std::vector<std::string>{"2026-03-10 09:30:00", "2026-03-10 10:00:00"}));
    EXPECT_EQ(CellTexts(Day(2026, 3, 10)), (std::vector<std::string>{"10:30-11:00", "11:00-11:30"}));
    EXPECT_EQ(page_->TntListBoxDay->Count(), 2);
  }
  // 10:00 had begun at 10:15: each time the teacher is told it was left out.
  EXPECT_EQ(Errors(), std::vector<std::string>(std::size(cases), "M MSG#SCHEDULER_SETFREETIME_BEGUN"));
}

// The load waits for the gateway with the loop turning, and the slot list is empty until its reply
// is read: free time created meanwhile would not see the half hours that exist.
TEST_F(CalendarPageTest, FreeTimeAskedForWhileTheSlotsLoadCreatesNoSecondSlot) {
  // The first load's read is wrapped. While that read waits, free time is asked for from inside
  // it, with the list still empty.
  AsTeacher();
  Slot("2026-03-10 10:30:00", "2026-03-10 11:00:00");
  OpenOwn();
  SelectInDay(Day(2026, 3, 10), {});
  const auto open = CalendarPageContext().OpenSQL;
  bool clicked = false;
  CalendarPageContext().OpenSQL = [&](const AnsiString& statement, vcl::TStrings& rows, bool needConnected) {
    if (!clicked) {
      clicked = true;
      hooks::QueueModalAnswer([&](vcl::TCustomForm&) {
        Form_SetFreeTime->ZORVComboBoxFrom->SetItemIndex(20);  // 10:00
        Form_SetFreeTime->ZORVComboBoxTo->SetItemIndex(21);    // until 11:00
        Form_SetFreeTime->ZORVColorButtonSet->Click();
      });
      page_->CreateFreeTime->Click();
    }
    return open(statement, rows, needConnected);
  };
  OpenOwn();
  CalendarPageContext().OpenSQL = open;
  // Drops the queued answer if the click did not use it, so it cannot answer a later dialog.
  hooks::ClearModalAnswers();
  EXPECT_TRUE(clicked);
  // 09:30 UTC is 10:30 local, the half hour that already existed. It must still be there exactly
  // once.
  EXPECT_EQ(Rows("SELECT count(*) FROM scheduler WHERE time_start='2026-03-10 09:30:00'").at(0), "1");
  EXPECT_EQ(CellTexts(Day(2026, 3, 10)), (std::vector<std::string>{"10:30-11:00"}));
}

// The calendar opened again while a load waits (the calendar tab clicked meanwhile): the later
// load fills the list, and the earlier reply, read afterwards, neither adds to it nor replaces it.
TEST_F(CalendarPageTest, ALoadThatWaitedWhileTheCalendarWasOpenedAgainLeavesTheListToTheLaterOne) {
  Slot("2026-03-10 11:00:00", "2026-03-10 11:30:00");
  Slot("2026-03-10 12:00:00", "2026-03-10 12:30:00", kLearner);
  const auto open = CalendarPageContext().OpenSQL;
  bool reopened = false;
  // The first read of OpenTeacher reopens the page as the learner's own calendar before its own
  // reply is read.
  CalendarPageContext().OpenSQL = [&](const AnsiString& statement, vcl::TStrings& rows, bool needConnected) {
    if (!reopened) {
      reopened = true;
      OpenOwn();
    }
    return open(statement, rows, needConnected);
  };
  OpenTeacher();
  CalendarPageContext().OpenSQL = open;
  EXPECT_TRUE(reopened);
  EXPECT_EQ(page_->Mode, TFrame33::kModeLearnerOwn);
  // Only the learner's 12:00 booking remains from the later load. The teacher's free 11:00 slot
  // from the earlier reply is absent.
  EXPECT_EQ(page_->SlotCount, 1);
  EXPECT_EQ(CellTexts(Day(2026, 3, 10)), (std::vector<std::string>{"12:00-12:30"}));
}

// A slot a learner booked stays, also one booked since the calendar was read, and the teacher is
// told why; deleting only free slots, or answering No, says nothing more.
TEST_F(CalendarPageTest, DeletingKeepsBookedSlotsAndSaysWhy) {
  struct Case {
    std::vector<std::string> chosen;
    bool bookedMeanwhile;  // 10:00 taken by a learner after the load
    int answer;
    std::vector<std::string> left;  // starts
    std::vector<std::string> shown;
  };
  // The question's default button is 2.
  const std::string question = "Q QST#SCHEDULER_DELFREETIME 2", why = "M MSG#SCHEDULER_DELFREETIME_RESERVED";
  const Case cases[] = {
      {{"09:00", "09:30"}, false, 1, {"09:30", "10:00"}, {question, why}},
      {{"09:30"}, false, 1, {"09:00", "09:30", "10:00"}, {question, why}},
      {{"09:00", "10:00"}, true, 1, {"09:30", "10:00"}, {question, why}},
      {{"09:00", "10:00"}, false, 1, {"09:30"}, {question}},
      {{"09:00"}, false, 2, {"09:00", "09:30", "10:00"}, {question}},
  };
  AsTeacher();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chosen.size() == 1 ? c.chosen[0] : c.chosen[0] + "," + c.chosen[1]);
    Run("DELETE FROM scheduler");
    const int32_t free1 = Slot("2026-03-11 09:00:00", "2026-03-11 09:30:00");
    const int32_t booked = Slot("2026-03-11 09:30:00", "2026-03-11 10:00:00", kLearner);
    const int32_t free2 = Slot("2026-03-11 10:00:00", "2026-03-11 10:30:00");
    OpenOwn();
    SelectInDay(Day(2026, 3, 11), c.chosen);
    // Another learner books the 10:00 slot after the page has read it.
    if (c.bookedMeanwhile) Run("UPDATE scheduler SET id_user_aspirant=1003 WHERE id=" + std::to_string(free2));
    service_->ClearStatements();
    shown_.clear();
    answer_ = c.answer;
    page_->DeleteCreatedFreeTime->Click();
    EXPECT_EQ(shown_, c.shown);
    std::vector<std::string> left;
    for (const std::string& start : CellTexts(Day(2026, 3, 11))) left.push_back(start.substr(0, 5));
    EXPECT_EQ(left, c.left);
    EXPECT_EQ(Rows("SELECT count(*) FROM scheduler").at(0), std::to_string(c.left.size()));
    if (c.answer == 2) {
      EXPECT_TRUE(ExecStatements().empty());
    }
    // The booked slot is sent too: the service keeps it, whatever the client believed.
    if (c.chosen == std::vector<std::string>{"09:00", "09:30"}) {
      EXPECT_EQ(ExecStatements(),
                (std::vector<std::string>{"DELETE FROM scheduler WHERE id_user_aspirant=0 and id=" + std::to_string(free1),
                                          "DELETE FROM scheduler WHERE id_user_aspirant=0 and id=" +
                                              std::to_string(booked)}));
    }
  }
}

// One slot costs the 25-minute price, and n slots cost n times half the 50-minute price. For
// example, three slots at 4.000 cost 6.000, and 20 − 6 leaves 14.000. A balance exactly equal to
// the price is enough, and a balance 0.001 short books nothing.
TEST_F(CalendarPageTest, BookingPaysThePriceOfTheSlotsTheLearnerGot) {
  struct Case {
    const char* balance;
    const char* price25;
    const char* price50;
    std::vector<std::string> selected;  // starts on 2026-03-10
    std::vector<std::string> bookedByLearner;
    const char* left;
    std::vector<std::string> errors;
  };
  // Free slots at 11:00, 11:30, 12:00 and 12:30, one that ended at 10:00, and another learner's at 13:00.
  const Case cases[] = {
      {"20.000", "2.500", "4.000", {"11:00"}, {"11:00"}, "17.500", {}},
      {"20.000", "2.500", "4.000", {"11:00", "11:30", "12:00"}, {"11:00", "11:30", "12:00"}, "14.000", {}},
      {"10.000", "10", "20", {"11:00"}, {"11:00"}, "0.000", {}},
      {"9.999", "10", "20", {"11:00"}, {}, "9.999", {"E ERR#SCHEDULER_NOTMONEY"}},
      // The ended slot and the other learner's neither count nor are booked.
      {"20.000", "2.500", "4.000", {"09:30", "13:00", "11:00", "11:30"}, {"11:00", "11:30"}, "16.000", {}},
      {"20.000", "2.500", "4.000", {"09:30", "13:00"}, {}, "20.000", {}},
  };
  for (const Case& c : cases) {
    Run("DELETE FROM scheduler");
    // Both updates go in one Run. The backticks are needed because these column names begin with
    // digits.
    Run(std::string("UPDATE users_lang SET balance=") + c.balance + " WHERE id=2001\r\n" +
        "UPDATE users_workers SET `25min`=" + c.price25 + ", `50min`=" + c.price50 + " WHERE id_users_lang=1002");
    Slot("2026-03-10 09:30:00", "2026-03-10 10:00:00");
    for (const char* t : {"11:00", "11:30", "12:00", "12:30"}) {
      const int h = std::stoi(std::string(t).substr(0, 2)), m = std::stoi(std::string(t).substr(3));
      char start[32], end[32];
      std::snprintf(start, sizeof start, "2026-03-10 %02d:%02d:00", h, m);
      // A start on the half hour ends at the next full hour, and a full hour ends at :30. For
      // example, 11:30 ends at 12:00.
      std::snprintf(end, sizeof end, "2026-03-10 %02d:%02d:00", m ? h + 1 : h, m ? 0 : 30);
      Slot(start, end);
    }
    Slot("2026-03-10 13:00:00", "2026-03-10 13:30:00", kOtherLearner);
    shown_.clear();
    OpenTeacher();
    SelectInDay(Day(2026, 3, 10), c.selected);
    page_->ReserveFreeTime->Click();
    std::vector<std::string> booked;
    for (const std::string& row :
         Rows("SELECT CONVERT_TZ(time_start,'UTC','Europe/Budapest') FROM scheduler WHERE id_user_aspirant=1001 "
              "ORDER BY time_start"))
      booked.push_back(row.substr(11, 5));
    const std::string what = std::string(c.balance) + " " + std::to_string(c.selected.size());
    EXPECT_EQ(booked, c.bookedByLearner) << what;
    EXPECT_EQ(Balance(), c.left) << what;
    EXPECT_EQ(Errors(), c.errors) << what;
  }
}

TEST_F(CalendarPageTest, BookingSendsTheReadAndTheBatchAndAfterwardsShowsTheOwnBookings) {
  const int32_t a = Slot("2026-03-10 11:00:00", "2026-03-10 11:30:00");
  const int32_t b = Slot("2026-03-10 11:30:00", "2026-03-10 12:00:00");
  OpenTeacher();
  SelectInDay(Day(2026, 3, 10), {"11:00", "11:30"});
  service_->ClearStatements();
  page_->ReserveFreeTime->Click();
  std::vector<std::string> texts;
  for (const testbed::StatementRecord& r : Sent()) texts.push_back(r.cmd + " " + r.text);
  // The service counts the cost only over the ids still free. For two free slots that is 2 × 4.000
  // / 2 = 4.000.
  const std::string cost = "(SELECT CASE WHEN count(*)=1 THEN 2.500 ELSE count(*)*4.000/2 END FROM scheduler WHERE "
                           "id_user_aspirant=0 and id in (" + std::to_string(a) + "," + std::to_string(b) + "))";
  ASSERT_GE(texts.size(), 6u);
  // Order: balance and prices are read, the cost is taken off, each slot is booked only while the
  // balance stays non-negative, and the cost is given back if the balance went below zero.
  EXPECT_EQ(std::vector<std::string>(texts.begin(), texts.begin() + 6),
            (std::vector<std::string>{
                "OpenSQL SELECT balance FROM users_lang WHERE id=2001",
                "OpenSQL SELECT 25min, 50min FROM users_workers WHERE id_users_lang=1002",
                "ExecSQL UPDATE users_lang SET balance=balance-" + cost + " WHERE id=2001",
                "ExecSQL UPDATE scheduler SET id_user_aspirant=1001 WHERE id_user_aspirant=0 and id=" + std::to_string(a) +
                    " and (SELECT balance FROM users_lang WHERE id=2001)>=0",
                "ExecSQL UPDATE scheduler SET id_user_aspirant=1001 WHERE id_user_aspirant=0 and id=" + std::to_string(b) +
                    " and (SELECT balance FROM users_lang WHERE id=2001)>=0",
                "ExecSQL UPDATE users_lang SET balance=balance+" + cost + " WHERE id=2001 and balance<0"}));
  EXPECT_EQ(Balance(), "16.000");
  // Only the confirmation question is shown, with default button 2.
  EXPECT_EQ(shown_, std::vector<std::string>{"Q QST#SCHEDULER_RESERVEFREETIME 2"});
  EXPECT_EQ(U8(page_->TntListBoxDay->Hint()), "tanar");
  // Reloaded: both are the learner's now (green), also in the own calendar.
  for (int i = 0; i < page_->SlotCount; ++i) EXPECT_EQ(page_->Slots[static_cast<size_t>(i)].PartnerId, kLearner);
  OpenOwn();
  EXPECT_EQ(page_->Mode, TFrame33::kModeLearnerOwn);
  EXPECT_EQ(CellTexts(Day(2026, 3, 10)), (std::vector<std::string>{"11:00-11:30", "11:30-12:00"}));
}

// The slot taken after the load fails the guard on id_user_aspirant=0, so the service counts one
// slot. That slot is charged the 25-minute price of 3.000, leaving 17.000 from 20.
TEST_F(CalendarPageTest, ASlotTakenSinceTheLoadIsNeitherBookedNorPaid) {
  const int32_t taken = Slot("2026-03-10 11:00:00", "2026-03-10 11:30:00");
  const int32_t kept = Slot("2026-03-10 11:30:00", "2026-03-10 12:00:00");
  Run("UPDATE users_workers SET `25min`=3.000, `50min`=5.000 WHERE id_users_lang=1002");
  OpenTeacher();
  SelectInDay(Day(2026, 3, 10), {"11:00", "11:30"});
  Run("UPDATE scheduler SET id_user_aspirant=1003 WHERE id=" + std::to_string(taken));
  page_->ReserveFreeTime->Click();
  EXPECT_EQ(Aspirant(taken), "1003");
  EXPECT_EQ(Aspirant(kept), "1001");
  // One slot got: the 25-minute price, not two half 50-minute lessons.
  EXPECT_EQ(Balance(), "17.000");
  EXPECT_TRUE(Errors().empty());
}

// The reply of a write batch is cut after the service committed it, so the gateway worker sends
// it again (once, or on every try until it gives up): the batch's effect stays that of one run.
TEST_F(CalendarPageTest, ABatchSentAgainAfterACutReplyChangesNothingMore) {
  struct Case {
    const char* what;
    int cuts;  // replies cut in a row
    const char* contains;
    std::vector<std::string> errors;
  };
  // With one cut, the retry succeeds and no error is shown. With 100 cuts, every try fails and the
  // error appears, yet the first committed run still stands.
  const Case cases[] = {
      {"booking two", 1, "UPDATE users_lang", {}},
      {"booking one", 100, "UPDATE users_lang", {"E ERR#SCHEDULER_RESERVEFREETIME"}},
      {"free time", 1, "INSERT INTO scheduler", {}},
      {"free time", 100, "INSERT INTO scheduler", {"E ERR#SCHEDULER_SETFREETIME"}},
      {"deleting", 1, "DELETE FROM scheduler", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.what) + " " + std::to_string(c.cuts));
    // Every case starts at balance 20 with prices of 2.500 and 4.000.
    Run("DELETE FROM scheduler\r\nUPDATE users_lang SET balance=20 WHERE id=2001\r\n"
        "UPDATE users_workers SET `25min`=2.500, `50min`=4.000 WHERE id_users_lang=1002");
    const int32_t a = Slot("2026-03-10 11:00:00", "2026-03-10 11:30:00");
    const int32_t b = Slot("2026-03-10 11:30:00", "2026-03-10 12:00:00");
    const bool booking = std::string(c.contains) == "UPDATE users_lang";
    if (booking) {
      AsLearner();
      OpenTeacher();
    } else {
      AsTeacher();
      OpenOwn();
    }
    // Two slots are chosen for a single cut and one slot for repeated cuts, so the balances
    // differ: 16.000 and 17.500.
    SelectInDay(Day(2026, 3, 10), c.cuts == 1 ? std::vector<std::string>{"11:00", "11:30"} : std::vector<std::string>{"11:00"});
    testbed::Fault cut;
    cut.kind = testbed::FaultKind::CloseMidReply;
    cut.count = c.cuts;
    cut.statementContains = c.contains;
    service_->AddFault(cut);
    service_->ClearStatements();
    shown_.clear();
    WithRetriesPassing([&] {
      if (std::string(c.contains) == "INSERT INTO scheduler") {
        // Indexes 24 and 25 give 12:00 until 13:00, which is two half hours.
        PickFreeTime(24, 25);  // 12:00 until 13:00
        page_->CreateFreeTime->Click();
      } else if (booking) {
        page_->ReserveFreeTime->Click();
      } else {
        page_->DeleteCreatedFreeTime->Click();
      }
    });
    service_->ClearFaults();
    EXPECT_GE(CommittedRuns(c.contains), 2) << "the batch was not sent again";
    EXPECT_EQ(Errors(), c.errors);
    if (booking) {
      // Two half hours at half the 50-minute price each, or one at the 25-minute price: paid once.
      EXPECT_EQ(Balance(), c.cuts == 1 ? "16.000" : "17.500");
      EXPECT_EQ(Aspirant(a), "1001");
      EXPECT_EQ(Aspirant(b), c.cuts == 1 ? "1001" : "0");
    } else if (std::string(c.contains) == "INSERT INTO scheduler") {
      // 11:00 UTC and later is local 12:00 and later: two rows only, not four.
      EXPECT_EQ(Rows("SELECT time_start FROM scheduler WHERE time_start>='2026-03-10 11:00:00' ORDER BY time_start"),
                (std::vector<std::string>{"2026-03-10 11:00:00", "2026-03-10 11:30:00"}));
    } else {
      EXPECT_EQ(Rows("SELECT id FROM scheduler ORDER BY id"), std::vector<std::string>{});
    }
  }
}

// Money is held in 64 bits of thousandths; the service's columns hold at most 9999999.999. A price
// or balance beyond that (or a negative price) is no reply the booking reads: nothing is written.
TEST_F(CalendarPageTest, PricesAndBalancesTheColumnsCannotHoldBookNothing) {
  struct Case {
    const char* statement;  // whose row is served otherwise
    int field;
    const char* text;
    std::vector<std::string> selected;
  };
  // Each case rewrites one field of the price or balance reply to a value the page must refuse.
  // Field 1 is the 50-minute price, which two chosen slots use.
  const Case cases[] = {
      {"SELECT 25min", 0, "4611686018427388", {"11:00"}},
      {"SELECT 25min", 1, "4611686018427388", {"11:00", "11:30"}},
      {"SELECT balance", 0, "4611686018427388", {"11:00"}},
      {"SELECT 25min", 0, "10000000", {"11:00"}},
      {"SELECT balance", 0, "-10000000", {"11:00"}},
      {"SELECT 25min", 0, "-2.500", {"11:00"}},
  };
  Slot("2026-03-10 11:00:00", "2026-03-10 11:30:00");
  Slot("2026-03-10 11:30:00", "2026-03-10 12:00:00");
  OpenTeacher();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.statement) + " " + c.text);
    SelectInDay(Day(2026, 3, 10), c.selected);
    testbed::Fault rewrite;
    rewrite.kind = testbed::FaultKind::RewriteRow;
    rewrite.statementContains = c.statement;
    rewrite.field = c.field;
    rewrite.text = c.text;
    service_->AddFault(rewrite);
    service_->ClearStatements();
    shown_.clear();
    page_->ReserveFreeTime->Click();
    service_->ClearFaults();
    EXPECT_TRUE(ExecStatements().empty());
    EXPECT_EQ(Rows("SELECT count(*) FROM scheduler WHERE id_user_aspirant<>0").at(0), "0");
    EXPECT_EQ(Balance(), "20.000");
  }
  // The largest price the column holds is read, and is more than the balance.
  SelectInDay(Day(2026, 3, 10), {"11:00"});
  Run("UPDATE users_workers SET `25min`=9999999.999 WHERE id_users_lang=1002");
  shown_.clear();
  page_->ReserveFreeTime->Click();
  EXPECT_EQ(Errors(), std::vector<std::string>{"E ERR#SCHEDULER_NOTMONEY"});
}

// Budapest's clocks go from 02:00 to 03:00 on 2026-03-29 and from 03:00 back to 02:00 on
// 2026-10-25. Free time is every real half hour that starts at a chosen local time: none at a time
// the clocks skip, two at a time they show twice; each lasts 1,800 s in UTC, whatever the clocks
// show at its end, and the rows are the same on both backends.
TEST_F(CalendarPageTest, FreeTimeOverAChangeOfClocksIsRealHalfHours) {
  // On the spring day, 01:00 until 04:00 gives four UTC half hours, and the 01:30 one ends at
  // 03:00 local. On the autumn day the same span gives eight, with 02:00–03:00 shown twice.
  struct Case {
    TDateTime day;
    int from, to;                          // the picker's indexes
    std::vector<std::string> stored;       // UTC
    std::vector<std::string> cell;         // local
  };
  const Case cases[] = {
      {Day(2026, 3, 29), 2, 7,  // 01:00 until 04:00
       {"2026-03-29 00:00:00|2026-03-29 00:30:00", "2026-03-29 00:30:00|2026-03-29 01:00:00",
        "2026-03-29 01:00:00|2026-03-29 01:30:00", "2026-03-29 01:30:00|2026-03-29 02:00:00"},
       {"01:00-01:30", "01:30-03:00", "03:00-03:30", "03:30-04:00"}},
      {Day(2026, 3, 29), 4, 5,  // 02:00 until 03:00: no such time
       {},
       {}},
      {Day(2026, 10, 25), 2, 7,  // 01:00 until 04:00: four hours
       {"2026-10-24 23:00:00|2026-10-24 23:30:00", "2026-10-24 23:30:00|2026-10-25 00:00:00",
        "2026-10-25 00:00:00|2026-10-25 00:30:00", "2026-10-25 00:30:00|2026-10-25 01:00:00",
        "2026-10-25 01:00:00|2026-10-25 01:30:00", "2026-10-25 01:30:00|2026-10-25 02:00:00",
        "2026-10-25 02:00:00|2026-10-25 02:30:00", "2026-10-25 02:30:00|2026-10-25 03:00:00"},
       {"01:00-01:30", "01:30-02:00", "02:00-02:30", "02:30-02:00", "02:00-02:30", "02:30-03:00", "03:00-03:30",
        "03:30-04:00"}},
      {Day(2026, 10, 25), 4, 4,  // 02:00 until 02:30, shown twice
       {"2026-10-25 00:00:00|2026-10-25 00:30:00", "2026-10-25 01:00:00|2026-10-25 01:30:00"},
       {"02:00-02:30", "02:00-02:30"}},
  };
  AsTeacher();
  for (const Case& c : cases) {
    SCOPED_TRACE(vcl::DateToStr(c.day) + " " + std::to_string(c.from) + "-" + std::to_string(c.to));
    Run("DELETE FROM scheduler");
    // Returns to the month view the previous case left in day view, before the grid is rebuilt for
    // the case's day.
    page_->PanelHeaderMonthClick(nullptr);
    page_->ViewDate = c.day;
    page_->BuildMonthGrid();
    OpenOwn();
    SelectInDay(c.day, {});
    // Twice: the second adds nothing, also where both half hours of a time look alike.
    for (int run = 0; run < 2; ++run) {
      PickFreeTime(c.from, c.to);
      page_->CreateFreeTime->Click();
    }
    EXPECT_TRUE(Errors().empty());
    EXPECT_EQ(Rows("SELECT time_start, time_end FROM scheduler ORDER BY time_start"), c.stored);
    EXPECT_EQ(CellTexts(c.day), c.cell);
  }
}

// A half hour that has begun (it is 10:15) is left out, and the teacher is told so, also when the
// others were added; with none left no batch goes (the service would refuse an empty one), and the
// calendar is read again all the same.
TEST_F(CalendarPageTest, FreeTimeWhoseHalfHourHasBegunIsLeftOutAndTheTeacherIsTold) {
  struct Case {
    const char* what;
    int from, to;                      // the picker's indexes
    std::vector<std::string> stored;  // UTC, an hour behind
    bool told;
  };
  // Picker indexes are half hours from 00:00: 16 is 08:00 and 20 is 10:00. At 10:15 the 10:00 half
  // hour has begun.
  const Case cases[] = {
      {"wholly past", 16, 17, {}, true},                                           // 08:00 until 09:00
      {"the half hour under way", 20, 20, {}, true},                               // 10:00 until 10:30
      {"one under way, one ahead", 20, 21, {"2026-03-10 09:30:00"}, true},         // 10:00 until 11:00
      {"all ahead", 21, 22, {"2026-03-10 09:30:00", "2026-03-10 10:00:00"}, false}  // 10:30 until 11:30
  };
  AsTeacher();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Run("DELETE FROM scheduler");
    OpenOwn();
    SelectInDay(Day(2026, 3, 10), {});
    // Inserted after the page has read the day, so only the reload after the action can show it.
    Slot("2026-03-10 15:00:00", "2026-03-10 15:30:00");  // made elsewhere meanwhile
    service_->ClearStatements();
    shown_.clear();
    PickFreeTime(c.from, c.to);
    page_->CreateFreeTime->Click();
    // One INSERT per half hour still ahead. With none, nothing at all is executed.
    EXPECT_EQ(ExecStatements().size(), c.stored.size());
    std::vector<std::string> stored = c.stored;
    // 15:00 local is stored as 14:00 UTC.
    stored.push_back("2026-03-10 14:00:00");  // the one made elsewhere
    EXPECT_EQ(Rows("SELECT time_start FROM scheduler ORDER BY time_start"), stored);
    EXPECT_EQ(CellTexts(Day(2026, 3, 10)).size(), stored.size()) << "the calendar read again";
    EXPECT_EQ(Errors(), c.told ? std::vector<std::string>{"M MSG#SCHEDULER_SETFREETIME_BEGUN"}
                               : std::vector<std::string>{});
  }
}

TEST_F(CalendarPageTest, AnActionStartedWhileAnotherWaitsDoesNothing) {
  const int32_t a = Slot("2026-03-10 11:00:00", "2026-03-10 11:30:00");
  OpenTeacher();
  SelectInDay(Day(2026, 3, 10), {"11:00"});
  // A second click on the menu while the question is open.
  bool again = true;
  // While the question is open, the booking and a chat are clicked again. Both must be ignored:
  // one question, one booking at 2.500 leaving 17.500, and no tab switch.
  CalendarPageContext().Question = [&](const AnsiString& key, int) {
    shown_.push_back("Q " + key);
    if (again) {
      again = false;
      page_->ReserveFreeTime->Click();
      page_->Chat2->Click();
    }
    return 1;
  };
  page_->ReserveFreeTime->Click();
  EXPECT_EQ(shown_, std::vector<std::string>{"Q QST#SCHEDULER_RESERVEFREETIME"});
  EXPECT_EQ(Aspirant(a), "1001");
  EXPECT_EQ(Balance(), "17.500");
  EXPECT_TRUE(services_.Tabs.empty());

  // The calendar shows someone else once the question is answered: nothing is booked.
  const int32_t b = Slot("2026-03-10 12:00:00", "2026-03-10 12:30:00");
  OpenTeacher();
  SelectInDay(Day(2026, 3, 10), {"12:00"});
  // The question reopens the page as the learner's own calendar. The booking started on the
  // teacher's calendar then writes nothing.
  CalendarPageContext().Question = [&](const AnsiString&, int) {
    OpenOwn();
    return 1;
  };
  service_->ClearStatements();
  page_->ReserveFreeTime->Click();
  EXPECT_EQ(Aspirant(b), "0");
  EXPECT_TRUE(ExecStatements().empty());
}

// The slots deleted or booked are those chosen when the action started, whatever the day list
// shows after the question or during the balance's read.
TEST_F(CalendarPageTest, DeletingAndBookingTakeTheSlotsChosenBeforeTheWait) {
  struct Case {
    const char* name;
    bool teacher;
    const char* wait;  // where the other slot gets chosen
  };
  const Case cases[] = {
      {"delete, another slot chosen during the question", true, "question"},
      {"book, another slot chosen during the question", false, "question"},
      {"book, another slot chosen while the balance is read", false, "gateway"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Run("DELETE FROM scheduler");
    if (c.teacher)
      AsTeacher();
    else
      AsLearner();
    const int32_t chosen = Slot("2026-03-10 11:00:00", "2026-03-10 11:30:00");
    const int32_t other = Slot("2026-03-10 11:30:00", "2026-03-10 12:00:00");
    if (c.teacher)
      OpenOwn();
    else
      OpenTeacher();
    SelectInDay(Day(2026, 3, 10), {"11:00"});
    int meddled = 0;
    {
      vcl::testhooks::ScopedMeddler meddler([&](const char* where) {
        // Acts only at the chosen wait, and only the first time (meddled++). It changes the
        // selection to the 11:30 slot.
        if (std::string(where) != c.wait || meddled++) return;
        SelectInDay(Day(2026, 3, 10), {"11:30"});
      });
      (c.teacher ? page_->DeleteCreatedFreeTime : page_->ReserveFreeTime)->Click();
    }
    EXPECT_GE(meddled, 1);
    if (c.teacher) {
      EXPECT_EQ(Rows("SELECT id FROM scheduler ORDER BY id"), std::vector<std::string>{std::to_string(other)});
    } else {
      EXPECT_EQ(Aspirant(chosen), "1001");
      EXPECT_EQ(Aspirant(other), "0");
    }
  }
}

TEST_F(CalendarPageTest, ARefusedBatchShowsItsErrorAndChangesNothing) {
  struct Case {
    bool teacher;
    const char* contains;
    const char* error;
  };
  const Case cases[] = {
      {false, "UPDATE scheduler", "E ERR#SCHEDULER_RESERVEFREETIME"},
      {true, "DELETE FROM scheduler", "E ERR#SCHEDULER_DELFREETIME"},
      {true, "INSERT INTO scheduler", "E ERR#SCHEDULER_SETFREETIME"},
  };
  for (const Case& c : cases) {
    Run("DELETE FROM scheduler");
    const int32_t id = Slot("2026-03-10 11:00:00", "2026-03-10 11:30:00");
    if (c.teacher) {
      AsTeacher();
      OpenOwn();
    } else {
      AsLearner();
      OpenTeacher();
    }
    SelectInDay(Day(2026, 3, 10), {"11:00"});
    // The rows before the action, to show that a refused batch changed none of them.
    const std::vector<std::string> before = Rows("SELECT id, id_user_aspirant, time_start FROM scheduler");
    testbed::Fault refuse;
    refuse.kind = testbed::FaultKind::FailureAnswer;
    refuse.statementContains = c.contains;
    service_->AddFault(refuse);
    shown_.clear();
    if (c.teacher && std::string(c.contains).rfind("INSERT", 0) == 0) {
      hooks::QueueModalAnswer([&](vcl::TCustomForm&) {
        // Indexes 30 and 31 give 15:00 until 16:00.
        Form_SetFreeTime->ZORVComboBoxFrom->SetItemIndex(30);
        Form_SetFreeTime->ZORVComboBoxTo->SetItemIndex(31);
        Form_SetFreeTime->ZORVColorButtonSet->Click();
      });
      page_->CreateFreeTime->Click();
    } else if (c.teacher) {
      page_->DeleteCreatedFreeTime->Click();
    } else {
      page_->ReserveFreeTime->Click();
    }
    EXPECT_EQ(Errors(), std::vector<std::string>{c.error});
    EXPECT_EQ(Rows("SELECT id, id_user_aspirant, time_start FROM scheduler"), before) << c.error;
    EXPECT_EQ(Balance(), "20.000");
    EXPECT_EQ(page_->SlotCount, 1);
    // The page still lists the one slot with its old id after the refusal.
    EXPECT_EQ(page_->Slots[0].Id, id);
    service_->ClearFaults();
  }
}

// A call or chat from a booking goes to the user the booking names, wherever the search page's
// row stands once the search's wait is over.
TEST_F(CalendarPageTest, CallsAndChatsFromABookingTakeTheUserNamedWhateverTheRowBecomes) {
  Slot("2026-03-11 09:00:00", "2026-03-11 09:30:00", kLearner);
  struct Case {
    bool teacher;
    const char* item;
    int searchPage;
    std::string opened;
  };
  const Case cases[] = {
      {false, "Chat1", 2, "1002|tanar|1"},
      {true, "Chat3", 1, "1001|tanulo|0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item);
    if (c.teacher) AsTeacher(); else AsLearner();
    OpenOwn();
    SelectInDay(Day(2026, 3, 11), {"09:00"});
    conversation_->Opened.clear();
    // Search pages are counted from 1 in the cases and stored from 0.
    auto* search = dynamic_cast<TFrame_SearchPartner*>(partners_->SearchPages[static_cast<size_t>(c.searchPage - 1)]);
    ASSERT_NE(search, nullptr);
    auto* item = dynamic_cast<vcl::TMenuItem*>(page_->FindComponent(c.item));
    ASSERT_NE(item, nullptr);
    int meddled = 0;
    {
      vcl::testhooks::ScopedMeddler meddler([&](const char* where) {
        if (std::string(where) != "gateway" || meddled++) return;
        // While the search waits for the gateway, its result grid moves to row 3. The opened
        // partner must still be the one the booking names.
        search->ZORVGridResult->SetRow(3);
      });
      item->Click();
    }
    EXPECT_GE(meddled, 1);
    EXPECT_EQ(conversation_->Opened, std::vector<std::string>{c.opened});
  }
}

TEST_F(CalendarPageTest, CallsAndChatsFromABookingGoThroughThePartnerSearch) {
  Slot("2026-03-11 09:00:00", "2026-03-11 09:30:00", kLearner);
  // The chat button alone refuses a learner the native speaker...
  partners_->SelectionSource = 2;
  partners_->TntLabelPageCtrl22Click(partners_->TntLabelPageCtrl22);
  auto* natives = dynamic_cast<TFrame_SearchPartner*>(partners_->SearchPages[1]);
  natives->TntEditZORVName->SetText(u"tanar");
  natives->ZORVColorButton2Click(natives->ZORVColorButton2);
  ASSERT_EQ(natives->ResultCount, 1);
  natives->PopUpChatClick(natives->PopUpChat);
  EXPECT_EQ(Errors(), std::vector<std::string>{"M MSG#COMMFROMDIARY"});
  EXPECT_TRUE(conversation_->Opened.empty());

  struct Case {
    bool teacher;
    bool ownCalendar;
    const char* item;  // the menu item's name
    int searchPage;
    std::string opened;
    std::vector<std::string> shown;
  };
  // Chat items open the booking's partner. Call items ("Hvs") show MSG#DISABLEDVOICE in this
  // setup. Either way the page switches to tab 1 and the search page of the partner's kind.
  const Case cases[] = {
      {false, true, "Chat1", 2, "1002|tanar|1", {}},
      {false, false, "Chat2", 2, "1002|tanar|1", {}},
      {true, true, "Chat3", 1, "1001|tanulo|0", {}},
      {false, true, "Hvs1", 2, "", {"M MSG#DISABLEDVOICE"}},
      {true, true, "Hvs3", 1, "", {"M MSG#DISABLEDVOICE"}},
  };
  for (const Case& c : cases) {
    if (c.teacher) AsTeacher(); else AsLearner();
    if (c.ownCalendar) OpenOwn(); else OpenTeacher();
    SelectInDay(Day(2026, 3, 11), {"09:00"});
    shown_.clear();
    conversation_->Opened.clear();
    services_.Tabs.clear();
    auto* item = dynamic_cast<vcl::TMenuItem*>(page_->FindComponent(c.item));
    ASSERT_NE(item, nullptr) << c.item;
    item->Click();
    const std::string what = c.item;
    EXPECT_EQ(conversation_->Opened, c.opened.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.opened})
        << what;
    EXPECT_EQ(Errors(), c.shown) << what;
    EXPECT_EQ(partners_->SearchPage, c.searchPage) << what;
    EXPECT_EQ(partners_->SelectionSource, c.searchPage) << what;
    // The calendar flag on the partner page is cleared again after the action.
    EXPECT_FALSE(partners_->FromCalendar) << what;
    ASSERT_FALSE(services_.Tabs.empty()) << what;
    EXPECT_EQ(services_.Tabs.front(), 1) << what;
  }
  // A free slot and another learner's booking name nobody.
  Run("UPDATE scheduler SET id_user_aspirant=1003");
  Slot("2026-03-11 09:30:00", "2026-03-11 10:00:00");
  AsLearner();
  OpenTeacher();
  SelectInDay(Day(2026, 3, 11), {"09:00", "09:30"});
  services_.Tabs.clear();
  page_->Chat2Click(nullptr);
  EXPECT_TRUE(services_.Tabs.empty());
}

// During a call the calendar reaches only the call's own partner, on the call's page as it is, from
// the learner's and the teacher's menus; nobody is searched for, the mode stays, and a person with
// two chosen slots is reached, or refused, once.
TEST_F(CalendarPageTest, DuringACallTheCalendarReachesOnlyTheCallsPartner) {
  Slot("2026-03-11 09:00:00", "2026-03-11 09:30:00", kLearner);
  Slot("2026-03-11 09:30:00", "2026-03-11 10:00:00", kLearner);
  TVoiceCommDouble voice;
  // With a call object present, reaching the partner depends on the call's partner and mode.
  PartnerPageContext().VoiceComm = [&voice] { return &voice; };
  const std::vector<std::string> refused{"E ERR#SELECTCHATPARTNER"};
  struct Case {
    bool teacher;
    bool ownCalendar;
    const char* item;
    int32_t mode;
    int32_t callsPartner;
    bool reached;
  };
  const Case cases[] = {
      {false, true, "Chat1", TVoiceComm::MODE_SPEAKING, kTeacher, true},
      {false, true, "Hvs1", TVoiceComm::MODE_CALLING, kOtherLearner, false},
      {false, false, "Chat2", TVoiceComm::MODE_RINGING, kOtherLearner, false},
      {false, false, "Hvs2", TVoiceComm::MODE_WAITING, kTeacher, true},
      {true, true, "Chat3", TVoiceComm::MODE_CALLING, kLearner, true},
      {true, true, "Chat3", TVoiceComm::MODE_SPEAKING, kOtherLearner, false},
      {true, true, "Hvs3", TVoiceComm::MODE_RINGING, kLearner, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.item) + " in mode " + std::to_string(c.mode) + " with " + std::to_string(c.callsPartner));
    if (c.teacher) AsTeacher(); else AsLearner();
    if (c.ownCalendar) OpenOwn(); else OpenTeacher();
    SelectInDay(Day(2026, 3, 11), {"09:00", "09:30"});
    shown_.clear();
    conversation_->Opened.clear();
    // The call's partner is what the booking's partner is compared with. An equal one is reached
    // on tab 2, and any other is refused.
    conversation_->PartnerId = c.callsPartner;
    services_.Tabs.clear();
    service_->ClearStatements();
    voice.Modes.clear();
    voice.Mode = c.mode;
    auto* item = dynamic_cast<vcl::TMenuItem*>(page_->FindComponent(c.item));
    ASSERT_NE(item, nullptr);
    item->Click();
    // Both chosen slots name the same learner, so the partner is reached, or refused, only once.
    EXPECT_EQ(services_.Tabs, c.reached ? std::vector<int>{2} : std::vector<int>{});
    EXPECT_EQ(Errors(), c.reached ? std::vector<std::string>{} : refused);
    EXPECT_TRUE(conversation_->Opened.empty());
    // No search and no read take place, and the call's mode is left as it was.
    EXPECT_TRUE(Sent().empty());
    EXPECT_TRUE(voice.Modes.empty());
    EXPECT_EQ(voice.Mode, c.mode);
  }
}

TEST_F(CalendarPageTest, ARightPressSelectsTheItemUnderThePointerFirst) {
  Slot("2026-03-11 09:00:00", "2026-03-11 09:30:00");
  Slot("2026-03-11 09:30:00", "2026-03-11 10:00:00");
  Slot("2026-03-11 10:00:00", "2026-03-11 10:30:00");
  OpenTeacher();
  SelectInDay(Day(2026, 3, 11), {"09:00"});
  vcl::TTntListBox* day = page_->TntListBoxDay;
  ASSERT_EQ(day->Count(), 3);
  ASSERT_FALSE(day->Focused());
  const vcl::TRect third = day->ItemRect(2);
  // Clicks 5 px in and 2 px down inside the third item's rectangle. On an unfocused list this
  // selects that item alone and moves the focus to the list.
  page_->TntListBoxDayMouseDown(day, vcl::mbRight, {}, third.Left + 5, third.Top + 2);
  EXPECT_EQ(day->ItemIndex(), 2);
  EXPECT_FALSE(day->Selected(0));
  EXPECT_TRUE(day->Selected(2));
  EXPECT_TRUE(Pump([&] { return day->Focused(); }));
  // With the focus the list's own handling decides: a right press changes nothing.
  const vcl::TRect first = day->ItemRect(0);
  // Now that the list has the focus, a right press on the first item leaves ItemIndex at 2.
  page_->TntListBoxDayMouseDown(day, vcl::mbRight, {}, first.Left + 5, first.Top + 2);
  EXPECT_EQ(day->ItemIndex(), 2);
  // The menu the day list opens is the mode's.
  EXPECT_EQ(day->PopupMenu(), page_->TntPopupMenuStudentSeeTeacher);
}

TEST_F(CalendarPageTest, PicturesOfTheMonthAndOfADay) {
  Slot("2026-03-11 09:00:00", "2026-03-11 09:30:00");
  Slot("2026-03-11 09:30:00", "2026-03-11 10:00:00", kLearner);
  Slot("2026-03-11 10:00:00", "2026-03-11 10:30:00", kOtherLearner);
  Slot("2026-03-11 10:30:00", "2026-03-11 11:00:00");
  Slot("2026-03-13 16:00:00", "2026-03-13 16:30:00");
  Slot("2026-03-20 08:00:00", "2026-03-20 08:30:00", kLearner);
  OpenTeacher();
  const auto folder = uitest::ArtifactDir() / "conversation";
  std::filesystem::create_directories(folder);
  // Six rows, each under the one before with its splitter between them.
  for (size_t r = 1; r < page_->PanelLine.size(); ++r)
    EXPECT_EQ(page_->PanelLine[r]->Top(), page_->Splitter[r - 1]->Top() + page_->Splitter[r - 1]->Height());
  EXPECT_TRUE(hooks::GrabToPng(page_, (folder / "calendar-month.png").string()));
  SelectInDay(Day(2026, 3, 11), {"09:00"});
  page_->TntListBoxDay->SetFocus();
  Pump([&] { return page_->TntListBoxDay->Focused(); });
  // In the day view the month panel is hidden, Next Month is disabled, and the header adds the day
  // number.
  EXPECT_TRUE(page_->ZORVPanelDay->Visible());
  EXPECT_FALSE(page_->PanelMonth->Visible());
  EXPECT_FALSE(page_->ZORVColorButtonNextMonth->Enabled());
  EXPECT_EQ(page_->ZORVSimpleLabelMonth->Caption(), u"2026 március 11");
  EXPECT_TRUE(hooks::GrabToPng(page_, (folder / "calendar-day.png").string()));
  // Back to the month.
  page_->PanelHeaderMonth->Click();
  // Returning to the month clears the selected cell to −1 and brings back the month header.
  EXPECT_EQ(page_->SelectedCell, -1);
  EXPECT_TRUE(page_->PanelMonth->Visible());
  EXPECT_TRUE(page_->ZORVColorButtonNextMonth->Enabled());
  EXPECT_EQ(page_->ZORVSimpleLabelMonth->Caption(), u"2026 március");
}

}  // namespace
}  // namespace calendartest
