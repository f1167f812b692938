// The partner search sub-pages offscreen against the reference service: the statement of each
// filter combination and the users it finds, the results' reachability, ping age and order, the
// grid (rows, check marks, red text), a cut or failed reply, the selection the list page's
// actions use, adding a result to the partners or blocked list, and what differs between the
// learners', native speakers' and teachers' pages.
#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>

#include <algorithm>
#include <atomic>
#include <array>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ConversationPageFixture.h"
#include "client/controls/DataModuleZORV.h"
#include "client/controls/MainWindowServices.h"
#include "client/controls/ZORVPanel.h"
#include "client/controls/ZORVColorButton.h"
#include "client/controls/ZORVGrid.h"
#include "client/controls/ZORVPanel.h"
#include "client/conversation/PartnerSearch.h"
#include "client/conversation/pages/Frame31.h"
#include "client/conversation/pages/FrameSearchPartner.h"
#include "client/conversation/pages/PartnerPageContext.h"
#include "client/foundation/GatewayClient.h"
#include "client/foundation/HttpThreads.h"
#include "client/foundation/Tools.h"
#include "client/foundation/Translate.h"
#include "platform/net/HttpClient.h"
#include "platform/vcl/Clock.h"
#include "platform/vcl/Meddler.h"
#include "platform/vcl/TestHooks.h"
#include "platform/vcl/UiTestSupport.h"
#include "testbed/Testbed.h"

namespace {

// Passed to the page context as OwnUserId, and written as 1001 in the seed links and in the
// statements the tests expect.
constexpr int32_t kSearchOwnId = 1001;  // the demo learner, who learns "eng"

// A user of the search fixture. ageYears and pingSeconds -1: no value.
struct SearchUser {
  // Goes into users.id. Its last digit becomes training_level, so 3002 (almafa) shows level 2 in
  // the learners' grid.
  int id;
  // users.username, passed through EscapeSQL because names such as "o'br\ien" hold a quote and a
  // backslash.
  const char* user;
  const char* name;
  // 0 for learners, 1 for native speakers and 2 for teachers; each search frame n finds only
  // commtype n-1.
  int commtype;
  // Call setting written to users.status. CALLENABLE_PARTNER makes a user reachable only when that
  // user has linked the learner back.
  const char* status;
  const char* presence;
  // users.nem: 1 shows the woman caption, 2 the man caption, and 0 leaves the sex cell empty.
  int sex;
  // Becomes a birth date that many years before today, or NULL for -1, which keeps pingold out of
  // every age filter.
  int ageYears;
  const char* lang;
  // Written as a timeping that many seconds before now, or NULL for -1. The reachability rule cuts
  // off between 139 and 140 seconds.
  int pingSeconds;
  const char* topics = "";
  const char* dialect = "";
  // Inserted into SQL unquoted, so it must stay a numeric literal.
  const char* rating = "0";
};

// Learners of English (kind 0) and the kinds 1 and 2, beside the demo users. 3004 blocked the
// learner, the learner blocked 3102, 3007 has the learner as a partner.
const SearchUser kSearchUsers[] = {
    {3001, "Alma", "Alma Anna", 0, "CALLENABLE_EVERYONE", "ONLINE", 1, 20, "eng", 30, "Zene, sport"},
    {3002, "almafa", "Almási Fa", 0, "CALLENABLE_PARTNER", "ONLINE", 2, 35, "eng", 10, "film"},
    {3003, "o'br\\ien", "", 0, "CALLENABLE", "ONLINE", 1, 12, "eng", 139},
    {3004, "blocker", "Tiltó", 0, "CALLENABLE_EVERYONE", "ONLINE", 1, 20, "eng", 5},
    {3005, "zorvadmin", "Admin", 0, "CALLENABLE_EVERYONE", "ONLINE", 2, 40, "eng", 5},
    {3006, "pingold", "Régi Ping", 0, "CALLENABLE_EVERYONE", "ONLINE", 0, -1, "eng", 140},
    {3007, "friend", "Barát Béla", 0, "CALLENABLE_PARTNER", "ONLINE", 2, 16, "eng", 5},
    {3008, "nemet", "Német Nóra", 0, "CALLENABLE_EVERYONE", "ONLINE", 1, 20, "ger", 5},
    {3101, "native1", "Jack Native", 1, "CALLENABLE_EVERYONE", "ONLINE", 2, 40, "hun", 20, "", "cockney", "4.5"},
    {3102, "native2", "Blocked Native", 1, "CALLENABLE_EVERYONE", "ONLINE", 2, 40, "hun", 20, "", "", "3"},
    {3201, "teacher1", "Tanár Tímea", 2, "CALLDISABLE", "ONLINE", 1, 45, "hun", 3, "", "london", "3.26"},
};


// Each test gets a TFrame31 list page with its three search frames, wired through the page context
// to tables and recorders in the fixture and to a gateway talking to a seeded reference service.
class PartnerSearchTest : public convtest::ConversationPageFixture {
 protected:
  void SetUp() override {
    ConversationPageFixture::SetUp();
    // A failed base setup leaves no form or service to wire up, so setup stops here.
    if (HasFatalFailure()) return;
    // services_.Tabs records the tabs the page asks the window to switch to; the calendar test
    // expects {3}.
    SetMainWindowServices(&services_);

    TPartnerPageContext& c = PartnerPageContext();
    // The page writes added users straight into the fixture's arrays and counts, so the tests can
    // read them without going through the service.
    c.Partners = [this] { return TPartnerTable{&partners_, &partnerCount_}; };
    c.Blocked = [this] { return TPartnerTable{&blocked_, &blockedCount_}; };
    c.OwnUserId = [] { return kSearchOwnId; };
    c.OwnCommType = [] { return 0; };
    // Given in upper case; the statement lowercases it to 'eng'.
    c.LearnedLanguage = [] { return AnsiString("ENG"); };
    // Each statement is recorded before it reaches the gateway, so sent_ also holds statements
    // whose reply failed. The tests use this to prove that an INSERT was or was not attempted.
    c.ExecSQL = [this](const AnsiString& statement) {
      sent_.push_back(statement);
      return gateway_->ExecSQL(statement, false);
    };
    c.OpenSQL = [this](const AnsiString& statement, vcl::TStrings& rows) {
      sent_.push_back(statement);
      return gateway_->OpenSQL(statement, rows, false);
    };
    // Messages and errors are kept as "M key" and "E key", in the order shown.
    c.Message = [this](const AnsiString& key) { shown_.push_back("M " + key); };
    c.Error = [this](const AnsiString& key) { shown_.push_back("E " + key); };
    // Only the id and the kind are kept, as "id|kind". A teacher from the teachers' frame gives
    // "3201|2".
    c.SetCalendarPartner = [this](int32_t id, const WideString&, const AnsiString&, const WideString&, int32_t kind) {
      calendar_ = std::to_string(id) + "|" + std::to_string(kind);
    };
    c.CalendarTabEnabled = [] { return true; };
    // The calendar menu item must show this caption after the popup opens.
    c.CalendarTabCaption = [] { return WideString(u"Határidőnapló"); };
    c.ShowProfile = [this](int32_t id) { profiles_.push_back(id); };

    // The service, its demo data and the fixture's users; virtual time stands still.
    StartVirtualTime();
    // Virtual time holds the client clock still, so LastPing can be compared with vcl::Now() minus
    // the ping age.
    StartDemoService();
    // Moves the learner's own ping 1000 s into the past, and adds the three links the header
    // comment describes. All statements are joined by CRLF and sent as one ExecSQL request.
    std::string seed =
        "UPDATE users_lang SET timeping=from_unixtime(unix_timestamp()-1000) WHERE id_user=1001\r\n"
        "INSERT INTO users_conn (id_user, id_user_conn, type_conn) VALUES (3004, 1001, 2), (1001, 3102, 2), "
        "(3007, 1001, 1)";
    // Each fixture user gets a users row and a users_lang row learning from 'hun' to its lang.
    for (const SearchUser& u : kSearchUsers) {
      const std::string id = std::to_string(u.id);
      seed += "\r\nINSERT INTO users (id, username, nev, commtype, status, tm_user_status, nem, szuletett, "
              "nyelvjaras, minosites, favtop, orszag) VALUES (" +
              id + ", '" + TTools::EscapeSQL(u.user) + "', '" + TTools::EscapeSQL(u.name) + "', " + std::to_string(u.commtype) + ", '" + u.status +
              "', '" + u.presence + "', " + std::to_string(u.sex) + ", " +
              (u.ageYears < 0 ? std::string("NULL")
                              : "DATE_SUB(CURDATE(), INTERVAL " + std::to_string(u.ageYears) + " YEAR)") +
              ", '" + u.dialect + "', " + u.rating + ", '" + u.topics + "', 'HU')";
      seed += "\r\nINSERT INTO users_lang (id_user, lngsrc, lngdst, timeping, training_level) VALUES (" + id +
              ", 'hun', '" + u.lang + "', " +
              (u.pingSeconds < 0 ? std::string("NULL")
                                 : "from_unixtime(unix_timestamp()-" + std::to_string(u.pingSeconds) + ")") +
              ", " + std::to_string(u.id % 10) + ")";
    }
    // Seeded directly on the service, bypassing the client gateway, so none of it shows in sent_.
    const testbed::GatewayOutcome out = service_->Execute("maribunda", "ExecSQL", seed);
    ASSERT_TRUE(out.ok) << out.error;

    // The search frames are parented to the page's search panel and registered in SearchPages
    // before PrepareShow runs. Only then can the tab labels switch between them.
    page_ = vcl::New<TFrame31>(form_.get());
    page_->SetParent(form_.get());
    page_->SetVisible(true);
    frames_ = {vcl::New<TFrame_SearchPartner1>(page_), vcl::New<TFrame_SearchPartner2>(page_),
               vcl::New<TFrame_SearchPartner3>(page_)};
    for (size_t i = 0; i < frames_.size(); ++i) {
      frames_[i]->SetParent(page_->ZORVPanelParentSearch);
      frames_[i]->SetVisible(false);
      page_->SearchPages[i] = frames_[i];
    }
    page_->PrepareShow();
  }

  // The context lambdas capture this, so the context is reset before the fixture dies. Then the
  // form is destroyed, the gateway is dropped, and the test waits for its worker threads to end
  // before the service stops.
  void TearDown() override {
    PartnerPageContext() = TPartnerPageContext{};
    SetMainWindowServices(nullptr);
    form_.reset();
    gateway_.reset();
    Pump([] { return GatewayWorkersAlive() == 0; });
    if (service_) service_->Stop();
    net::SetTrustedCaFile("");
    ConversationPageFixture::TearDown();
  }

  // n counts from 1: 1 is learners, 2 native speakers, 3 teachers.
  TFrame_SearchPartner& Frame(int n) { return *frames_[static_cast<size_t>(n - 1)]; }
  // The user names of the results, in order.
  std::vector<std::string> Found(int n) {
    std::vector<std::string> names;
    for (int i = 0; i < Frame(n).ResultCount; ++i) names.push_back(Frame(n).Results[static_cast<size_t>(i)].UserName);
    return names;
  }
  // Filters stay in the frame between searches, so every call sets all four. The sex and age
  // labels only cycle, so each is clicked until its filter holds the wanted value; a value already
  // set costs no click.
  std::vector<std::string> Search(int n, const char16_t* name = u"", int sex = 0, int age = 0,
                                  const char16_t* topic = u"") {
    TFrame_SearchPartner& f = Frame(n);
    f.TntEditZORVName->SetText(name);
    while (f.SexFilter != sex) f.ZORVSimpleLabelSex->Click();
    while (f.AgeFilter != age) f.ZORVSimpleLabelAge->Click();
    f.TntEditTopic->SetText(topic);
    f.ZORVColorButton2->Click();
    return Found(n);
  }
  // Points into the frame's Results, so the pointer is only good until the next search or
  // ShowResults.
  const TSearchResult* Result(int n, const std::string& user) {
    for (int i = 0; i < Frame(n).ResultCount; ++i)
      if (Frame(n).Results[static_cast<size_t>(i)].UserName == user) return &Frame(n).Results[static_cast<size_t>(i)];
    return nullptr;
  }
  // Grid row 0 is the header, so result index i is row i+1. Gives -1 when the user was not found.
  int RowOf(int n, const std::string& user) {
    const TSearchResult* r = Result(n, user);
    return r ? static_cast<int>(r - Frame(n).Results.data()) + 1 : -1;
  }
  // Reads the service directly rather than through the client. Returns the first field of the
  // first reply line, for example "1" after Alma is added as a partner, or "" when no link exists.
  std::string LinkType(int32_t id) {
    const testbed::GatewayOutcome out = service_->Execute(
        "maribunda", "OpenSQL",
        "SELECT type_conn FROM users_conn WHERE id_user=1001 and id_user_conn=" + std::to_string(id));
    EXPECT_TRUE(out.ok) << out.error;
    std::vector<AnsiString> fields;
    TTools::ParseReplyRow(out.body.substr(0, out.body.find("\r\n")), fields);
    return fields.empty() ? "" : fields[0];
  }

  TFrame31* page_ = nullptr;
  // Index 0 holds frame 1; Frame(n) hides the offset.
  std::array<TFrame_SearchPartner*, 3> frames_{};
  convtest::TabServices services_;
  // shown_ holds the recorded "M"/"E" entries, and sent_ holds every statement the page context
  // passed on.
  std::vector<std::string> shown_, sent_;
  std::string calendar_;
  std::vector<int32_t> profiles_;
};

// The learners' statement carries every filter. The name must match exactly after lowercasing,
// with the quote doubled and the backslash doubled; É becomes é. Sex 2 gives u.nem=2, age 5 gives
// the 30-to-999 range, and the topic becomes a lowercased LIKE. The teachers' statement with no
// filters has no name, sex, age or topic clause and no language join. Both exclude users blocked
// in either direction and end with the same order and limit clause.
TEST(PartnerSearchStatement, IsBuiltFromFixedPiecesWithEscapedTexts) {
  TSearchFilter all;
  all.Name = u"O'Br\\Ién";
  all.Sex = 2;
  all.Age = 5;
  all.Topic = u"ZENE";
  const std::string user = "1001";
  EXPECT_EQ(partnersearch::Statement(1, 1001, "ENG", all),
            "SELECT u.id, u.username, u.nev, u.nem, DATEDIFF(CURDATE(),u.szuletett)/365, u.orszag, u.status, "
            "u.tm_user_status, unix_timestamp(now())-unix_timestamp(ulng.timeping), ulng.training_level, "
            "(SELECT type_conn FROM users_conn WHERE id_user=u.id and id_user_conn=1001) "
            "FROM users u, users_lang ulng WHERE ulng.lngdst='eng' "
            "and u.id=ulng.id_user and u.deleted=0 and ulng.deleted=0 and u.commtype=0 "
            "and 1001 not in (SELECT id_user_conn FROM users_conn WHERE id_user=u.id AND type_conn=2) "
            "and u.id not in (SELECT id_user_conn FROM users_conn WHERE id_user=1001 AND type_conn=2) "
            "and u.username<>'zorvadmin' "
            "and lower(u.username)='o''br\\\\i\xC3\xA9n' "
            "and u.nem=2 "
            "and DATEDIFF(CURDATE(),u.szuletett)/365>=30 and DATEDIFF(CURDATE(),u.szuletett)/365<999 "
            "and u.favtop like '%zene%' "
            "order by 9, 7 desc, 8 desc limit 100");
  EXPECT_EQ(partnersearch::Statement(3, 7, "ENG", TSearchFilter{}),
            "SELECT id, username, nev, nem, DATEDIFF(CURDATE(),szuletett)/365, nyelvjaras, minosites, status, "
            "tm_user_status, (SELECT min(unix_timestamp(now())-unix_timestamp(timeping)) FROM users_lang WHERE "
            "id_user=u.id), (SELECT type_conn FROM users_conn WHERE id_user=u.id and id_user_conn=7) "
            "FROM users u WHERE deleted=0 and commtype=2 "
            "and 7 not in (SELECT id_user_conn FROM users_conn WHERE id_user=u.id AND type_conn=2) "
            "and u.id not in (SELECT id_user_conn FROM users_conn WHERE id_user=7 AND type_conn=2) "
            "order by 9, 7 desc, 8 desc limit 100");
  // A line break in a text stays inside the literal, so the request keeps one statement line.
  TSearchFilter broken;
  // The line break is written as the two-character escapes \r and \n, and the whole text is
  // lowercased. The statement stays one line that still contains the harmless LIKE.
  broken.Topic = u"a\r\nDELETE FROM users";
  const AnsiString s = partnersearch::Statement(2, 7, "ENG", broken);
  EXPECT_EQ(s.find_first_of("\r\n"), AnsiString::npos);
  EXPECT_NE(s.find("and favtop like'%a\\r\\ndelete from users%' "), AnsiString::npos);
}

TEST(PartnerSearchStatement, ReadsElevenFieldRowsUpToAHundredInTheFramesColumns) {
  // Three malformed rows (two fields, a bare number, an HTML line) come before 105 valid
  // eleven-field rows.
  std::vector<AnsiString> rows = {"\"1\",\"short\"", "-1", "<html>"};
  for (int i = 0; i < 105; ++i)
    rows.push_back("\"" + std::to_string(10 + i) + "\",\"u" + std::to_string(i) +
                   "\",\"N\xC3\xA9v\",\"x\",\"20.5\",\"HU\",\"4.75\",\"CALLENABLE_EVERYONE\",\"ONLINE\",\"12\",\"\"");
  TSearchResults results;
  const TDateTime now = 46000.5;
  // The three malformed rows are skipped, and reading stops at the limit. results[99] is therefore
  // the 100th valid row, whose id is 10+99=109.
  ASSERT_EQ(partnersearch::ParseResults(2, rows, now, results), kSearchResultLimit);
  const TSearchResult& first = results[0];
  EXPECT_EQ(first.Id, 10);
  EXPECT_EQ(first.FullName, u"Név");
  EXPECT_EQ(first.Sex, 0);  // not a number
  EXPECT_EQ(first.Country, "HU");
  EXPECT_FLOAT_EQ(first.Rating, 4.75f);
  EXPECT_TRUE(first.Reachable);
  EXPECT_EQ(first.PingAge, 12);
  // TDateTime counts days, so 12 seconds is 12/86400 of a day before now.
  EXPECT_DOUBLE_EQ(first.LastPing, now - 12 / 86400.0);
  EXPECT_EQ(results[99].Id, 109);
  // The learners' frame reads the level and its own columns for the rule.
  ASSERT_EQ(partnersearch::ParseResults(1, {rows[3]}, now, results), 1);
  EXPECT_EQ(results[0].Level, 12);
  EXPECT_FALSE(results[0].Reachable);  // "4.75" is no call status
  EXPECT_EQ(results[0].PingAge, -1);
}

// Each case gives name, sex, age and topic filters and the expected user names in order.
TEST_F(PartnerSearchTest, EachFilterCombinationFindsItsLearners) {
  struct Case {
    const char16_t* name;
    int sex, age;
    const char16_t* topic;
    std::vector<std::string> found;
  };
  // Reachable first (Alma 30 s, friend 5 s as a partner, o'br\ien 139 s), then the others by name;
  // never the blocked (zavaro), the blocking (blocker), the administrator, a learner of another
  // language or a deleted user; the learner himself is there.
  const Case cases[] = {
      {u"", 0, 0, u"", {"Alma", "friend", "o'br\\ien", "almafa", "pingold", "tanulo"}},
      {u"ALMA", 0, 0, u"", {"Alma"}},
      {u"alm", 0, 0, u"", {}},
      {u"O'BR\\IEN", 0, 0, u"", {"o'br\\ien"}},
      {u"", 1, 0, u"", {"Alma", "o'br\\ien"}},
      {u"", 2, 0, u"", {"friend", "almafa"}},
      {u"", 0, 2, u"", {"o'br\\ien"}},
      {u"", 0, 3, u"", {"friend"}},
      {u"", 0, 4, u"", {"Alma"}},
      {u"", 0, 5, u"", {"almafa"}},
      {u"", 1, 4, u"", {"Alma"}},
      {u"", 2, 4, u"", {}},
      {u"", 0, 0, u"SPORT", {"Alma"}},
      {u"", 0, 0, u"x' or '1'='1", {}},
      {u"zavaro", 0, 0, u"", {}},
      {u"zorvadmin", 0, 0, u"", {}},
  };
  for (const Case& c : cases) {
    const std::string what = vcl::WideToUtf8(c.name) + "/" + std::to_string(c.sex) + "/" + std::to_string(c.age) +
                             "/" + vcl::WideToUtf8(c.topic);
    EXPECT_EQ(Search(1, c.name, c.sex, c.age, c.topic), c.found) << what;
  }
  // Not one search above raised a message or an error.
  EXPECT_TRUE(shown_.empty());
  // Filters stay between searches.
  EXPECT_EQ(Frame(1).TntEditTopic->Text(), u"");
  // The first call sets sex 2 and age 5. The second needs no clicks, because the filters are still
  // set, and finds the same user.
  Search(1, u"", 2, 5);
  EXPECT_EQ(Search(1, u"", 2, 5), std::vector<std::string>{"almafa"});
}

// Checks the reachability and ping age of each result against the seed, then the grid cells built
// from them.
TEST_F(PartnerSearchTest, ResultsCarryReachabilityAndPingAgeIntoTheGrid) {
  Search(1);
  struct Case {
    const char* user;
    bool reachable;
    int pingAge;
  };
  // Calls for partners only without a link back: never reachable, no ping shown; 140 s: too old.
  const Case cases[] = {{"Alma", true, 30},    {"almafa", false, -1}, {"o'br\\ien", true, 139},
                        {"pingold", false, 140}, {"friend", true, 5},  {"tanulo", false, 1000}};
  const TDateTime now = vcl::Now();
  TZORVGrid* g = Frame(1).ZORVGridResult;
  for (const Case& c : cases) {
    const TSearchResult* r = Result(1, c.user);
    ASSERT_NE(r, nullptr) << c.user;
    EXPECT_EQ(r->Reachable, c.reachable) << c.user;
    EXPECT_EQ(r->PingAge, c.pingAge) << c.user;
    // A result without a ping age has a LastPing of 0.
    if (c.pingAge < 0)
      EXPECT_EQ(r->LastPing, 0) << c.user;
    else
      EXPECT_NEAR(r->LastPing, now - c.pingAge / 86400.0, 1e-6) << c.user;
    const int row = RowOf(1, c.user);
    // Reachable rows are the checked ones, and their user cell is wrapped in the \x01 and \x02
    // marks.
    EXPECT_EQ(g->TestChecked(row), c.reachable) << c.user;
    const WideString user = vcl::AnsiToWide(c.user);
    EXPECT_EQ(g->Cells(1, row), c.reachable ? u"\x01" + user + u"\x02" : user) << c.user;
  }
  const int alma = RowOf(1, "Alma"), almafa = RowOf(1, "almafa");
  // Alma is reachable, so her sex cell is wrapped too; almafa's is plain.
  EXPECT_EQ(g->Cells(2, alma), u"\x01" + Translator->Translate("FRAME31#RESULT1_WOMAN") + u"\x02");
  EXPECT_EQ(g->Cells(2, almafa), Translator->Translate("FRAME31#RESULT1_MAN"));
  EXPECT_EQ(g->Cells(3, almafa), u"HU");
  EXPECT_EQ(g->Cells(4, almafa), u"2");  // the level
  EXPECT_EQ(g->Cells(2, RowOf(1, "pingold")), u"");
  // Six results still give the minimum of a header and eight rows, so row 7 is blank, while the
  // scroll bar's maximum follows the result count.
  EXPECT_EQ(g->RowCount(), 9);
  EXPECT_EQ(g->Cells(1, 7), u"");
  EXPECT_EQ(Frame(1).ScrollBar->Max(), 6);
}

TEST_F(PartnerSearchTest, NativeSpeakersAndTeachersShowDialectAndRating) {
  // Native speakers: the demo's "tanar" too (kind 1, a partner of the learner's), not the blocked
  // one.
  EXPECT_EQ(Search(2), (std::vector<std::string>{"native1", "tanar"}));
  TZORVGrid* g = Frame(2).ZORVGridResult;
  // native1 is reachable, at 20 s, so its dialect and rating cells carry the marks too.
  EXPECT_EQ(g->Cells(3, 1), u"\x01" u"cockney\x02");
  EXPECT_EQ(g->Cells(4, 1), u"\x01" u"4.5\x02");
  EXPECT_EQ(Result(2, "native1")->PingAge, 20);
  // Teachers (the demo's "oktato" too): calls switched off and no link: never reachable, no ping shown.
  EXPECT_EQ(Search(3), (std::vector<std::string>{"oktato", "teacher1"}));
  const TSearchResult* t = Result(3, "teacher1");
  EXPECT_FALSE(t->Reachable);
  EXPECT_EQ(t->PingAge, -1);
  const int row = RowOf(3, "teacher1");
  EXPECT_EQ(Frame(3).ZORVGridResult->Cells(3, row), u"london");
  // The rating is shown with one decimal.
  EXPECT_EQ(Frame(3).ZORVGridResult->Cells(4, row), u"3.3");  // "0.0" of 3.26
  EXPECT_EQ(Frame(3).ZORVGridResult->Cells(2, row), Translator->Translate("FRAME31#RESULT1_WOMAN"));
  // The learners' frame found none of them.
  Search(1);
  for (const char* other : {"native1", "tanar", "teacher1", "oktato"}) EXPECT_EQ(Result(1, other), nullptr) << other;
}

// The grid keeps at least a header and eight rows, growing to one row per result beyond eight. The
// scroll maximum is the result count but never below 1, and its position goes back to 1.
TEST_F(PartnerSearchTest, TheGridHasNineRowsOrOneARowPerResult) {
  struct Case {
    int results, rows, scrollMax;
  };
  // 0 follows 20, so the blank rows also prove that the names of a previous, longer result list
  // are cleared.
  const Case cases[] = {{20, 21, 20}, {0, 9, 1}, {7, 9, 7}, {8, 9, 8}, {100, 101, 100}};
  TFrame_SearchPartner& f = Frame(1);
  for (const Case& c : cases) {
    f.ResultCount = c.results;
    for (int i = 0; i < c.results; ++i) f.Results[static_cast<size_t>(i)].UserName = "u" + std::to_string(i);
    f.ShowResults();
    EXPECT_EQ(f.ZORVGridResult->RowCount(), c.rows) << c.results;
    EXPECT_EQ(f.ScrollBar->Max(), c.scrollMax) << c.results;
    EXPECT_EQ(f.ScrollBar->Position(), 1) << c.results;
    for (int row = 1; row <= 8; ++row)
      EXPECT_EQ(f.ZORVGridResult->Cells(1, row), row <= c.results ? u"u" + vcl::IntToWide(row - 1) : u"")
          << c.results << " row " << row;
  }
}

// Each round first checks that a normal search works and refills the grid. It then makes every
// search statement, recognized by "limit 100", fail on both hosts, and checks that the failed
// search empties the grid rather than keeping the old rows.
TEST_F(PartnerSearchTest, ACutOrFailedReplyLeavesAnEmptyGrid) {
  // Every try on both hosts fails; the pauses between tries run in virtual time.
  for (testbed::FaultKind kind :
       {testbed::FaultKind::FailureAnswer, testbed::FaultKind::HtmlErrorPage, testbed::FaultKind::CloseMidReply}) {
    ASSERT_EQ(Search(1).size(), 6u);
    testbed::Fault fault;
    fault.kind = kind;
    fault.count = 100;
    fault.statementContains = "limit 100";
    service_->AddFault(fault);
    // The gateway's retry pauses pass in virtual time, so the click returns once every try has
    // failed.
    WithRetriesPassing([&] { Frame(1).ZORVColorButton2->Click(); });
    service_->ClearFaults();
    EXPECT_EQ(Frame(1).ResultCount, 0) << int(kind);
    EXPECT_EQ(Frame(1).ZORVGridResult->Cells(1, 1), u"") << int(kind);
    EXPECT_EQ(Frame(1).ZORVGridResult->CountChecked(), 0) << int(kind);
    EXPECT_EQ(Frame(1).ScrollBar->Max(), 1) << int(kind);
  }
}

// Focusing a frame's grid makes that frame the page's selection source. The selected row is then
// turned into a TPartner for the list page's actions.
TEST_F(PartnerSearchTest, TheGridRowIsTheSelectionOfTheListPage) {
  Search(1);
  TFrame_SearchPartner& f = Frame(1);
  TZORVGrid* g = f.ZORVGridResult;
  page_->SelectionSource = 0;
  g->SetFocus();
  EXPECT_EQ(page_->SelectionSource, 1);
  // A right press makes the row under the pointer current before the menu opens.
  const int row = RowOf(1, "almafa");
  const vcl::TRect cell = g->CellRect(2, row);
  // The press lands at the middle of almafa's sex cell, and the scroll bar follows the row it
  // selects.
  f.ZORVGridResultMouseDown(g, vcl::mbRight, {}, (cell.Left + cell.Right) / 2, (cell.Top + cell.Bottom) / 2);
  EXPECT_EQ(g->Row(), row);
  EXPECT_EQ(f.ScrollBar->Position(), row);
  TPartner p;
  ASSERT_TRUE(page_->GetSelectedPartner(p));
  EXPECT_EQ(p.Id, 3002);
  EXPECT_EQ(p.UserName, "almafa");
  EXPECT_EQ(p.Name, u"Almási Fa");
  EXPECT_EQ(p.CommType, 0);
  // A search result carries no comment. almafa is unreachable, so it has no ping age either.
  EXPECT_EQ(p.Comment, u"");
  EXPECT_EQ(p.PingAge, -1);
  f.ZORVGridResultDblClick(g);
  EXPECT_EQ(profiles_, std::vector<int32_t>{3002});
  // The scroll bar moves the row, and the row the scroll bar.
  f.ScrollBar->SetPosition(1);
  EXPECT_EQ(g->Row(), 1);
  ASSERT_TRUE(page_->GetSelectedPartner(p));
  EXPECT_EQ(p.UserName, "Alma");
  EXPECT_TRUE(p.Reachable);
  // A row past the results gives nobody: no profile, no addition, no selection.
  Search(1, u"ALMA");
  // "ALMA" gives one result, so row 3 lies past it.
  g->SetRow(3);
  EXPECT_FALSE(page_->GetSelectedPartner(p));
  f.ZORVGridResultDblClick(g);
  f.ZORVColorButtonCopyClick(nullptr);
  EXPECT_EQ(profiles_.size(), 1u);
  EXPECT_EQ(partnerCount_, 0);
  // Neither a profile request nor an INSERT went out for the empty row.
  EXPECT_EQ(sent_.back().find("INSERT"), std::string::npos);
}

// A press on a partner slot or a result row chooses whom the menu and the buttons act on, also in
// a window that is not active (the other person's zorv is): the focus it takes comes later, with
// the window, and that is no Enter.
TEST_F(PartnerSearchTest, APressChoosesThePersonAlsoInAWindowThatIsNotActive) {
  // Adding Alma puts her in partner slot 0 of the list page, where the first press of each round
  // lands.
  Search(1);
  Frame(1).ZORVGridResult->SetRow(RowOf(1, "Alma"));
  Frame(1).PopUpAddClick(nullptr);
  ASSERT_EQ(partnerCount_, 1);
  ASSERT_EQ(Search(3, u"teacher1").size(), 1u);
  // Shows the teachers' frame so its grid can be pressed.
  page_->TntLabelPageCtrl23->Click();
  TFrame_SearchPartner& teachers = Frame(3);
  TZORVGrid* grid = teachers.ZORVGridResult;
  const vcl::TRect cell = grid->CellRect(2, 1);
  QWidget other;
  other.setGeometry(0, 0, 50, 50);
  other.show();
  // Gives activation to another top-level widget and waits until Qt reports it active, so the next
  // press lands in a window that is not active.
  const auto deactivate = [&] {
    other.activateWindow();
    QApplication::setActiveWindow(&other);
    return vcl::testhooks::PumpUntil([&] { return QApplication::activeWindow() == &other; });
  };
  TPartner p;
  // Round 0 presses with the left button and round 1 with the right; both must choose the person.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(deactivate());
    vcl::testhooks::MouseClick(page_->ZORVPanelPartner[0], 310, 5, round == 0 ? vcl::mbLeft : vcl::mbRight);
    ASSERT_TRUE(page_->GetSelectedPartner(p));
    EXPECT_EQ(p.Id, 3001);
    ASSERT_TRUE(deactivate());
    teachers.ZORVGridResultMouseDown(grid, round == 0 ? vcl::mbLeft : vcl::mbRight, {},
                                     (cell.Left + cell.Right) / 2, (cell.Top + cell.Bottom) / 2);
    ASSERT_TRUE(page_->GetSelectedPartner(p));
    EXPECT_EQ(p.Id, 3201);
    calendar_.clear();
    // The calendar acts on the person the press chose, reported as id 3201 and kind 2.
    teachers.PopUpHataridoClick(nullptr);
    EXPECT_EQ(calendar_, "3201|2");
  }
}

// Adds Alma as a partner and o'br\ien as blocked, checks what each list receives, then checks the
// two refusals.
TEST_F(PartnerSearchTest, AResultJoinsThePartnersOrTheBlockedList) {
  Search(1);
  TFrame_SearchPartner& f = Frame(1);
  f.ZORVGridResult->SetRow(RowOf(1, "Alma"));
  f.PopUpAddClick(nullptr);
  // Link type 1 stands for the partners list here; the blocked list uses 2.
  EXPECT_EQ(sent_.back(), "INSERT INTO users_conn (id_user,id_user_conn,type_conn) VALUES (1001,3001,1)");
  EXPECT_EQ(LinkType(3001), "1");
  ASSERT_EQ(partnerCount_, 1);
  EXPECT_EQ(partners_[0].Id, 3001);
  EXPECT_EQ(partners_[0].Name, u"Alma Anna");
  EXPECT_TRUE(partners_[0].Reachable);
  EXPECT_EQ(partners_[0].PingAge, 30);
  EXPECT_TRUE(partners_[0].Listed);
  // Adding switches the page to the list the user joined and shows that user's slot.
  EXPECT_EQ(page_->ListKind, 1);
  EXPECT_EQ(page_->PartnerRows, 1);
  EXPECT_TRUE(page_->ZORVPanelPartner[0]->Visible());

  // A reachable user goes to the blocked list unreachable; an empty full name is the user name.
  f.ZORVGridResult->SetRow(RowOf(1, "o'br\\ien"));
  // o'br\ien is reachable at 139 s, yet the blocked entry is stored unreachable, with no last-seen
  // time and no ping age.
  f.PopUpAddTiltottClick(nullptr);
  EXPECT_EQ(page_->ListKind, 2);
  EXPECT_EQ(LinkType(3003), "2");
  ASSERT_EQ(blockedCount_, 1);
  EXPECT_EQ(blocked_[0].Name, u"o'br\\ien");
  EXPECT_FALSE(blocked_[0].Reachable);
  EXPECT_EQ(blocked_[0].LastSeen, 0);
  EXPECT_EQ(blocked_[0].PingAge, -1);
  EXPECT_EQ(page_->BlockedRows, 1);

  // The service refuses a second link to the same user: the tables stay.
  f.ZORVColorButtonCopyClick(nullptr);
  EXPECT_EQ(shown_, std::vector<std::string>{"E ERR#PARTNER_NEW"});
  EXPECT_EQ(blockedCount_, 1);
  EXPECT_EQ(LinkType(3003), "2");

  // A full table refuses before the service is asked.
  shown_.clear();
  // Back on the partners list, a count at the table size makes the page refuse before any
  // statement is sent, which sent_'s unchanged size shows.
  page_->TntLabelPageCtrl11Click(nullptr);
  partnerCount_ = kPartnerTableSize;
  const size_t sent = sent_.size();
  f.ZORVGridResult->SetRow(RowOf(1, "almafa"));
  f.ZORVColorButtonCopyClick(nullptr);
  EXPECT_EQ(shown_, std::vector<std::string>{"E ERR#PARTNER_NEW"});
  EXPECT_EQ(sent_.size(), sent);
  EXPECT_EQ(LinkType(3002), "");
}

// The service refuses a link it holds already. The refusal of the statement sent again after a lost
// reply, or of a link another client made, leaves the link as asked: the user is listed. A link of the
// other type stays an error.
TEST_F(PartnerSearchTest, ARefusedAdditionListsTheUserWhenTheLinkStandsAsAsked) {
  struct Case {
    const char* name;
    bool cut;            // the first reply is lost after the statement ran
    const char* before;  // a link the service holds when the addition is asked for
    bool listed;
  };
  const Case cases[] = {
      {"reply lost, sent again", true, nullptr, true},
      {"added by another client", false, "1", true},
      {"blocked by another client", false, "2", false},
  };
  TFrame_SearchPartner& f = Frame(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes the lost-reply rule left by the previous case before the link is deleted.
    service_->ClearFaults();
    ASSERT_TRUE(service_->Execute("maribunda", "ExecSQL", "DELETE FROM users_conn WHERE id_user=1001 and id_user_conn=3001").ok);
    if (c.cut) {
      testbed::Fault cut;
      cut.kind = testbed::FaultKind::CloseMidReply;
      // The INSERT runs on the service, but its reply is cut, so the client sends it again and
      // gets a refusal for a link that already stands as asked.
      cut.statementContains = "INSERT INTO users_conn";
      service_->AddFault(cut);
    }
    partnerCount_ = 0;
    blockedCount_ = 0;
    shown_.clear();
    page_->TntLabelPageCtrl11Click(nullptr);
    ASSERT_GE(Search(1).size(), 1u);
    f.ZORVGridResult->SetRow(RowOf(1, "Alma"));
    ASSERT_GT(RowOf(1, "Alma"), 0);
    // Made after the search, which leaves out whom the learner blocked.
    if (c.before) {
      ASSERT_TRUE(service_->Execute("maribunda", "ExecSQL",
                                    std::string("INSERT INTO users_conn (id_user,id_user_conn,type_conn) VALUES (1001,3001,") +
                                        c.before + ")").ok);
    }
    // The retry pause of the cut case runs in virtual time.
    WithRetriesPassing([&] { f.ZORVColorButtonCopyClick(nullptr); });
    // The stored link stays the one another client made, or the client's own type 1.
    EXPECT_EQ(LinkType(3001), c.before ? c.before : "1");
    EXPECT_EQ(partnerCount_, c.listed ? 1 : 0);
    // Only for a listed case does the partners table hold Alma.
    if (c.listed) { EXPECT_EQ(partners_[0].Id, 3001); }
    EXPECT_EQ(blockedCount_, 0);
    EXPECT_EQ(shown_, c.listed ? std::vector<std::string>{} : std::vector<std::string>{"E ERR#PARTNER_NEW"});
  }
}

// Adding takes the result current when asked, into the list current when asked, whatever the
// results, the row or the tabs become while the service is waited for.
TEST_F(PartnerSearchTest, AddingTakesTheResultAndTheListChosenBeforeTheWait) {
  // Each case changes the frame or the page during the addition's gateway wait; the addition must
  // still use the state taken before the wait.
  TFrame_SearchPartner& f = Frame(1);
  struct Case {
    const char* name;
    std::function<void()> meanwhile;
  };
  const Case cases[] = {
      {"another row", [&] { f.ZORVGridResult->SetRow(RowOf(1, "almafa")); }},
      {"the results in another order",
       [&] {
         // Alma's result is swapped with the first result, or with the second when Alma is already
         // first, and the grid is redrawn.
         const int alma = RowOf(1, "Alma") - 1;
         std::swap(f.Results[static_cast<size_t>(alma)], f.Results[static_cast<size_t>(alma == 0 ? 1 : 0)]);
         f.ShowResults();
       }},
      {"the blocked list", [&] { page_->TntLabelPageCtrl12Click(nullptr); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Drops the learner's links to users below 3100, which include Alma and almafa, and keeps the
    // block of 3102.
    const testbed::GatewayOutcome out =
        service_->Execute("maribunda", "ExecSQL", "DELETE FROM users_conn WHERE id_user=1001 and id_user_conn<3100");
    ASSERT_TRUE(out.ok) << out.error;
    partnerCount_ = 0;
    blockedCount_ = 0;
    page_->TntLabelPageCtrl11Click(nullptr);
    ASSERT_GE(Search(1, u"", 0, 0).size(), 2u);
    f.ZORVGridResult->SetRow(RowOf(1, "Alma"));
    int meddled = 0;
    {
      // The meddler is called at named points. The case's change runs only at the first "gateway"
      // point: meddled++ returns nonzero on every later call.
      vcl::testhooks::ScopedMeddler meddler([&](const char* where) {
        if (std::string(where) != "gateway" || meddled++) return;
        c.meanwhile();
      });
      f.ZORVColorButtonCopyClick(nullptr);
    }
    EXPECT_GE(meddled, 1);
    // Alma became a partner through a type-1 link even though the row, the order or the list
    // changed, and almafa got no link.
    EXPECT_EQ(LinkType(3001), "1");
    EXPECT_EQ(LinkType(3002), "");
    ASSERT_EQ(partnerCount_, 1);
    EXPECT_EQ(partners_[0].Id, 3001);
    EXPECT_EQ(partners_[0].Name, u"Alma Anna");
    EXPECT_EQ(blockedCount_, 0);
    EXPECT_TRUE(shown_.empty());
  }
}

// Each case gives a frame, a user name it finds, whether it shows call/chat/file items, and
// whether it shows the calendar items.
TEST_F(PartnerSearchTest, TheThreeFramesDifferInKindMenuAndCalendar) {
  struct Case {
    int frame;
    const char16_t* search;
    bool callChatFile;
    bool calendar;
  };
  const Case cases[] = {{1, u"almafa", true, false}, {2, u"native1", false, true}, {3, u"teacher1", false, true}};
  for (const Case& c : cases) {
    TFrame_SearchPartner& f = Frame(c.frame);
    for (vcl::TTntMenuItem* it : {f.PopUpHivas, f.PopUpChat, f.Fileklds1, f.N1})
      EXPECT_EQ(it->Visible(), c.callChatFile) << c.frame << " " << it->Name();
    for (vcl::TTntMenuItem* it : {f.N2, f.PopUpHatarido})
      EXPECT_EQ(it->Visible(), c.calendar) << c.frame << " " << it->Name();
    EXPECT_TRUE(f.PopUpAdd->Visible());
    EXPECT_TRUE(f.PopUpAddTiltott->Visible());
    // The frame's own section of the language file.
    EXPECT_EQ(f.ClassName(), "TFrame_SearchPartner" + std::to_string(c.frame));

    // Clicking the tab whose name ends in the frame's number makes that frame the current search
    // page.
    ASSERT_EQ(Search(c.frame, c.search).size(), 1u) << c.frame;
    for (vcl::TTntLabel* tab : {page_->TntLabelPageCtrl21, page_->TntLabelPageCtrl22, page_->TntLabelPageCtrl23})
      if (tab->Name() == "TntLabelPageCtrl2" + std::to_string(c.frame)) tab->Click();
    f.ZORVGridResult->SetFocus();
    EXPECT_EQ(page_->SelectionSource, c.frame);
    f.TntPopupMenuToolsPopup(nullptr);
    EXPECT_EQ(f.PopUpAdd->Caption(), Translator->Translate("FRAMESEARCPARTNER#POPUPADD"));
    EXPECT_EQ(f.PopUpHatarido->Caption(), u"Határidőnapló");
    // The calendar item is enabled only while the partners list is the page's current list.
    EXPECT_EQ(f.PopUpHatarido->Enabled(), page_->ListKind == 1);
    calendar_.clear();
    services_.Tabs.clear();
    f.PopUpHataridoClick(nullptr);
    const std::string id = std::to_string(f.Results[0].Id);
    // The kind passed to the calendar is the frame number minus one, and the calendar tab is 3;
    // frame 1 asks for neither.
    EXPECT_EQ(calendar_, c.calendar ? id + "|" + std::to_string(c.frame - 1) : "") << c.frame;
    EXPECT_EQ(services_.Tabs, c.calendar ? std::vector<int>{3} : std::vector<int>{}) << c.frame;
    f.ZORVColorButtonCopyClick(nullptr);
    // Partners build up across the cases, so the added one is looked up by id instead of by
    // position.
    const auto added = std::find_if(partners_.begin(), partners_.begin() + partnerCount_,
                                    [&](const TPartner& p) { return p.Id == f.Results[0].Id; });
    ASSERT_NE(added, partners_.begin() + partnerCount_) << c.frame;
    // The new partner's communication type is the frame's kind.
    EXPECT_EQ(added->CommType, c.frame - 1);
  }
}

// The sex label cycles 0, 1, 2, 0 and the age label cycles through five ranges and back to 0, each
// showing its caption. The search button is the default while an edit has focus, so Enter
// searches, but not while the grid has focus.
TEST_F(PartnerSearchTest, TheFilterLabelsCycleAndEnterInAnEditSearches) {
  TFrame_SearchPartner& f = Frame(2);
  const std::vector<WideString> sexes = {Translator->Translate("FRAME31#RESULT1_WOMAN"),
                                         Translator->Translate("FRAME31#RESULT1_MAN"), u""};
  for (size_t i = 0; i < sexes.size(); ++i) {
    f.ZORVSimpleLabelSex->Click();
    EXPECT_EQ(f.SexFilter, int((i + 1) % 3));
    EXPECT_EQ(f.ZORVSimpleLabelSex->Caption(), sexes[i]);
  }
  const std::vector<WideString> ages = {u"6-10", u"10-14", u"14-18", u"18-30", u"30-", u""};
  for (size_t i = 0; i < ages.size(); ++i) {
    f.ZORVSimpleLabelAge->Click();
    EXPECT_EQ(f.AgeFilter, int((i + 1) % 6));
    EXPECT_EQ(f.ZORVSimpleLabelAge->Caption(), ages[i]);
  }
  EXPECT_TRUE(f.ZORVColorButton2->Default());
  page_->TntLabelPageCtrl22Click(nullptr);
  f.TntEditTopic->SetFocus();
  EXPECT_TRUE(f.ZORVColorButton2->Default());
  f.ZORVGridResult->SetFocus();
  EXPECT_FALSE(f.ZORVColorButton2->Default());
}

// Renders the list page with the learners' results to a PNG in the artifact directory.
TEST_F(PartnerSearchTest, Screenshot) {
  Search(1);
  page_->TntLabelPageCtrl21Click(nullptr);
  EXPECT_TRUE(vcl::testhooks::GrabToPng(page_, (uitest::ArtifactDir() / "partner-search.png").string()));
}

}  // namespace
