// The partner list page offscreen over partner tables of the test's own: its order, the selection
// kept across a re-sort, the name filter and the counts, the two list tabs, the slots, the person
// chosen by each selection source and what the chat, call, file and calendar actions do with it,
// and deleting and moving partners through the gateway client against the reference service.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ConversationPageFixture.h"
#include "VoiceCommDouble.h"
#include "client/controls/DataModuleZORV.h"
#include "client/controls/MainWindowServices.h"
#include "client/controls/ZORVColorButton.h"
#include "client/controls/ZORVGrid.h"
#include "client/controls/ZORVPanel.h"
#include "client/conversation/pages/Frame31.h"
#include "client/conversation/pages/Frame32.h"
#include "client/conversation/pages/FramePictureContainer.h"
#include "client/conversation/pages/PartnerPageContext.h"
#include "client/foundation/GatewayClient.h"
#include "client/foundation/HttpThreads.h"
#include "client/foundation/Tools.h"
#include "client/foundation/Translate.h"
#include "platform/net/HttpClient.h"
#include "platform/vcl/Clock.h"
#include "platform/vcl/Dialogs.h"
#include "platform/vcl/TestHooks.h"
#include "platform/vcl/UiTestSupport.h"
#include "testbed/Testbed.h"

namespace {

namespace hooks = vcl::testhooks;

// Own user id the page context reports. LinkType and every expected statement below spell 1001
// out, so all of them must change together with this value. A partner row with this id stands for
// the learner himself: chatting with it and sending it a file both do nothing.
constexpr int32_t kOwnId = 1001;  // the demo learner of the reference service
// Last-seen time that Person gives every partner with a ping age of 0 or more. The slot label is
// checked against DateTimeToStr of it, and the recorded chat opening against std::to_string of it,
// so both sides format it the same way.
constexpr TDateTime kSeenDay = 46000.5;

// The conversation page as the partner page reaches it: what it was asked to open, and the
// header controls that follow the presence of its partner.
class TFrame32Recorder : public TFrame32 {
 public:
  // Points UserNameLabel at the base's user-name label, so the header test can read its font style
  // through a plain label pointer.
  explicit TFrame32Recorder(vcl::TComponent* owner) : TFrame32(owner) { UserNameLabel = ZORVSimpleLabelUserName; }
  // Records the request instead of opening a conversation. The eight values are joined with "|" in
  // call order. std::to_string prints the bool as 0 or 1 and the time in its fixed six-decimal
  // form, which is why expected strings build the time with std::to_string too.
  void OpenPartner(int32_t id, const WideString& fullName, const AnsiString& userName, const WideString& comment,
                   int32_t kind, bool online, TDateTime lastTime, int32_t pingAge) override {
    Opened.push_back(std::to_string(id) + "|" + vcl::WideToUtf8(fullName) + "|" + userName + "|" +
                     vcl::WideToUtf8(comment) + "|" + std::to_string(kind) + "|" + std::to_string(online) + "|" +
                     std::to_string(lastTime) + "|" + std::to_string(pingAge));
  }
  // One entry per opening; tests check its size to see whether a chat action opened anything at
  // all.
  std::vector<std::string> Opened;
  vcl::TTntLabel* UserNameLabel = nullptr;
};

// A search page with one current result (or none).
class TSearchPageDouble : public TPartnerSearchPage {
 public:
  using TPartnerSearchPage::TPartnerSearchPage;
  // Leaves out untouched and reports no result while Result is empty. Otherwise it copies the
  // whole record, comment included, so clearing the comment or setting the kind in the selected
  // person is left to the page.
  bool CurrentResult(TPartner& out) const override {
    if (!Result) return false;
    out = *Result;
    return true;
  }
  // Set per test to the single row the search page would offer; reset() makes the page find
  // nothing.
  std::optional<TPartner> Result;
};

// Main-window services that only record the communication tab asked for; the other calls do
// nothing.
class Services : public TMainWindowServices {
 public:
  void LogAction(int) override {}
  void ShowPage(vcl::TControl*, const AnsiString&, int) override {}
  void UpdateHelpLink() override {}
  // Always lets the current page go, so no action on the partner page is stopped at that step.
  bool LeaveCurrentFrame() override { return true; }
  // The tab is recorded before OnSelect runs, so a callback can look at state at the very moment
  // of the switch; the calendar test reads the "for self" flag that way.
  void SelectCommPage(int tab) override {
    Tabs.push_back(tab);
    if (OnSelect) OnSelect(tab);
  }
  std::vector<int> Tabs;
  // Empty by default; SelectCommPage checks it before calling.
  std::function<void(int)> OnSelect;
};

// Builds a listed partner row. With pingAge 60 it gets LastSeen kSeenDay; with -1 it has never
// been seen and gets 0. Kind 0 and an empty comment are the defaults.
TPartner Person(int32_t id, const char* user, const char16_t* name, bool reachable, int32_t pingAge,
                int32_t kind = 0, const char16_t* comment = u"") {
  TPartner p;
  p.Id = id;
  p.UserName = user;
  p.Name = name;
  p.Comment = comment;
  p.CommType = kind;
  p.Reachable = reachable;
  p.PingAge = pingAge;
  p.LastSeen = pingAge >= 0 ? kSeenDay : 0;
  p.Listed = true;
  return p;
}

// Ties the page's context callbacks to the fixture's own tables and recorders, so each test sets
// data through fields and reads back what the page asked for, in order.
class PartnerListPageTest : public convtest::ConversationPageFixture {
 protected:
  void SetUp() override {
    ConversationPageFixture::SetUp();
    // A fatal failure in the base setup leaves the window and translator unusable, so nothing
    // global is wired then.
    if (HasFatalFailure()) return;
    // The picture container and the recorder are owned by form_. TearDown nulls both globals
    // before form_.reset() frees the objects they point to.
    FramePictureContainer = vcl::New<TFramePictureContainer>(form_.get());
    conversation_ = vcl::New<TFrame32Recorder>(form_.get());
    Frame32 = conversation_;
    // Points at a member. TearDown clears it again before the fixture and services_ are destroyed.
    SetMainWindowServices(&services_);

    // Every callback below captures this. TearDown replaces the context with an empty one first,
    // so no later call can reach a destroyed fixture.
    TPartnerPageContext& c = PartnerPageContext();
    // The tables are pointers to the fixture's arrays and counts, so Fill, direct edits of
    // partners_ and the page's own sorting, deleting and moving all act on the same storage.
    c.Partners = [this] { return TPartnerTable{&partners_, &partnerCount_}; };
    c.Blocked = [this] { return TPartnerTable{&blocked_, &blockedCount_}; };
    c.OwnUserId = [] { return kOwnId; };
    c.OwnCommType = [this] { return ownKind_; };
    // Records every statement before anything else, so a failed statement still shows up in sent_.
    // With a gateway from UseService the statement goes there. Without one, the meddler runs where
    // the gateway's wait would run messages, and the result is false, so the page sees the
    // statement fail.
    c.ExecSQL = [this](const AnsiString& statement) {
      sent_.push_back(statement);
      if (gateway_) return gateway_->ExecSQL(statement, false);
      hooks::Meddle("gateway");  // as the gateway's wait would
      return false;
    };
    // Messages and errors go into one list with an M or E prefix, so tests see their kind and
    // their order together with the questions.
    c.Message = [this](const AnsiString& key) { shown_.push_back("M " + key); };
    c.Error = [this](const AnsiString& key) { shown_.push_back("E " + key); };
    // Records the key and the default button, lets a meddler act while the question would be open,
    // then returns answer_. In these tests 1 goes on and 2 declines.
    c.Question = [this](const AnsiString& key, int defaultButton) {
      shown_.push_back("Q " + key + " " + std::to_string(defaultButton));
      hooks::Meddle("question");
      return answer_;
    };
    c.VoiceComm = [this] { return &voice_; };
    c.OpenDialog = [this] { return openDialog_; };
    // The comment argument is not recorded; the calendar check compares only id, name, user and
    // kind.
    c.SetCalendarPartner = [this](int32_t id, const WideString& name, const AnsiString& user, const WideString&,
                                  int32_t kind) {
      calendar_ = std::to_string(id) + "|" + vcl::WideToUtf8(name) + "|" + user + "|" + std::to_string(kind);
    };
    c.SetCalendarForSelf = [this](bool forSelf) { calendarForSelf_ = forSelf; };
    c.CalendarTabEnabled = [] { return true; };
    // The calendar menu item is expected to show exactly this caption.
    c.CalendarTabCaption = [] { return WideString(u"Határidőnapló"); };
    c.ShowProfile = [this](int32_t id) { profiles_.push_back(id); };
    // Both header values are read at each refresh; the header test changes them between refreshes.
    c.CurrentPartnerReachable = [this] { return currentReachable_; };
    c.CurrentPartnerPingAge = [this] { return currentPingAge_; };
    openDialog_ = vcl::New<vcl::TTntOpenDialog>(form_.get());
  }

  // Teardown runs in reverse order of setup. The page context and services go first, so nothing
  // calls back into the fixture. The globals are nulled before form_ frees their objects. Only
  // then are the gateway workers and the service stopped.
  void TearDown() override {
    PartnerPageContext() = TPartnerPageContext{};
    SetMainWindowServices(nullptr);
    Frame32 = nullptr;
    FramePictureContainer = nullptr;
    form_.reset();
    if (gateway_) {
      // Dropping the client alone does not end its worker threads, so messages are pumped until
      // none is alive before the service they talk to stops.
      gateway_.reset();
      Pump([] { return GatewayWorkersAlive() == 0; });
    }
    if (service_) service_->Stop();
    net::SetTrustedCaFile("");
    ConversationPageFixture::TearDown();
  }

  // Counts are set first, then the rows are copied to the front of the fixed arrays. Rows past the
  // new count keep old contents, but nothing reads them, since Ids and the page stop at the
  // counts.
  void Fill(std::vector<TPartner> partners, std::vector<TPartner> blocked = {}) {
    partnerCount_ = static_cast<int>(partners.size());
    blockedCount_ = static_cast<int>(blocked.size());
    std::copy(partners.begin(), partners.end(), partners_.begin());
    std::copy(blocked.begin(), blocked.end(), blocked_.begin());
  }
  // The page made, placed and shown for the first time.
  TFrame31& Page() {
    // Made once per test and prepared for its first showing. Tests that need a page before that
    // showing, or with search pages plugged in first, create page_ themselves.
    if (!page_) {
      page_ = vcl::New<TFrame31>(form_.get());
      page_->SetParent(form_.get());
      page_->SetVisible(true);
      page_->PrepareShow();
    }
    return *page_;
  }
  std::vector<int32_t> Ids(bool blockedTable = false) const {
    const auto& rows = blockedTable ? blocked_ : partners_;
    std::vector<int32_t> ids;
    // Only the first partnerCount_ or blockedCount_ rows count; the arrays are longer.
    for (int i = 0; i < (blockedTable ? blockedCount_ : partnerCount_); ++i) ids.push_back(rows[size_t(i)].Id);
    return ids;
  }
  // What slot k (1..5) shows, "" when hidden.
  std::u16string Slot(int k) {
    // Slot 1 maps to panel index 0; a hidden panel reads as an empty string.
    const size_t i = size_t(k - 1);
    return Page().ZORVPanelPartner[i]->Visible() ? Page().ZORVSimpleLabelUserName[i]->Caption() : u"";
  }

  // The reference service with its demo data and a gateway client to it; virtual time stands
  // still, so the service's clock reads one instant.
  void UseService() {
    // Virtual time starts before the service, so the service's clock is frozen from its first
    // reading on.
    StartVirtualTime();
    StartDemoService();
  }
  // type_conn of the demo learner's link to that user, "" when there is none.
  std::string LinkType(int32_t id) {
    // Asks the service directly, without the page or the gateway client. Only the first reply line
    // is parsed, so when there is no row the field list stays empty and the result is "".
    const testbed::GatewayOutcome out = service_->Execute(
        "maribunda", "OpenSQL",
        "SELECT type_conn FROM users_conn WHERE id_user=1001 and id_user_conn=" + std::to_string(id));
    EXPECT_TRUE(out.ok) << out.error;
    std::vector<AnsiString> fields;
    TTools::ParseReplyRow(out.body.substr(0, out.body.find("\r\n")), fields);
    return fields.empty() ? "" : fields[0];
  }
  // The statements the service ran for this test, in order.
  std::vector<std::string> ServiceStatements() {
    std::vector<std::string> texts;
    for (const auto& s : service_->Statements())
      if (s.cmd == "ExecSQL") texts.push_back(s.text + (s.committed ? "" : " [not committed]"));
    return texts;
  }

  TFrame31* page_ = nullptr;
  TFrame32Recorder* conversation_ = nullptr;
  Services services_;
  TVoiceCommDouble voice_;
  vcl::TTntOpenDialog* openDialog_ = nullptr;
  // Kind of the own user. With 0 the chat test expects search results of sources 2 and 3 to be
  // refused unless FromCalendar is set; with 1 or 2 they open.
  int32_t ownKind_ = 0;
  // Answer returned to every question; 1 goes on and 2 declines.
  int answer_ = 1;
  std::vector<std::string> shown_, sent_;
  std::string calendar_;
  bool calendarForSelf_ = true;
  std::vector<int32_t> profiles_;
  bool currentReachable_ = false;
  // -1 as a ping age means never seen; Person gives such rows LastSeen 0.
  int32_t currentPingAge_ = -1;
};

// Online rows come first, ordered by name: ids 4 and 1. Then rows seen within 140 s, by full name:
// 6 (0 s), 7 (140 s) and 3 (100 s). Then the rest by display name: 2 (200 s) before 5, whose
// display name is only its user name. Row 2 comes late even though its full name sorts first: the
// group decides before the name does.
TEST_F(PartnerListPageTest, PartnersSortOnlineThenSeenLatelyThenByName) {
  Fill({Person(1, "zeta", u"Zeta Zoltán", true, 10), Person(2, "old", u"Aba Ádám", false, 200),
        Person(3, "lately", u"Zöld Zita", false, 100), Person(4, "alpha", u"Alfa Anna", true, 5),
        Person(5, "bela", u"", false, -1), Person(6, "also", u"Bors Béla", false, 0),
        Person(7, "csaba", u"Cser Csaba", false, 140)},
       {Person(20, "z", u"Zavaró Zoltán", false, -1), Person(21, "a", u"Andor András", false, -1)});
  Page();
  // Online by name; then seen within 140 s by full name; then the rest by display name (an empty
  // full name shows the user name alone).
  EXPECT_EQ(Ids(), (std::vector<int32_t>{4, 1, 6, 7, 3, 2, 5}));
  Page().SortBlocked();
  // Only an explicit SortBlocked orders the blocked table in this check; it is ordered by full
  // name.
  EXPECT_EQ(Ids(true), (std::vector<int32_t>{21, 20}));
  // Slots show full name and user name, bold when seen lately, the online picture and label.
  EXPECT_EQ(Slot(1), u"Alfa Anna (alpha)");
  EXPECT_TRUE(Page().ZORVSimpleLabelUserName[0]->Font()->Style().Contains(vcl::fsBold));
  EXPECT_TRUE(Page().TntLabelAktiv[0]->Visible());
  EXPECT_TRUE(Page().ImageAktiv[0]->Picture()->Graphic()->Image() ==
              FramePictureContainer->ImageActiveON->Picture()->Graphic()->Image());
  EXPECT_EQ(Page().ZORVSimpleLabelLastAktivTime[0]->Caption(), vcl::AnsiToWide(vcl::DateTimeToStr(kSeenDay)));
  EXPECT_FALSE(Page().TntLabelAktiv[2]->Visible());
  EXPECT_TRUE(Page().ImageAktiv[2]->Picture()->Graphic()->Image() ==
              FramePictureContainer->ImageInactive->Picture()->Graphic()->Image());
  // Slot 4 at top row 0 is id 7, seen exactly 140 s ago, so the 140 s bound counts as seen lately.
  EXPECT_TRUE(Page().ZORVSimpleLabelUserName[3]->Font()->Style().Contains(vcl::fsBold));  // 140 s
  Page().ListBoxScroll->SetTopIndex(2);
  // With the top row at 2, slot 4 shows row 5, which is id 2. At 200 s it is not bold.
  Page().DrawPartners();
  EXPECT_EQ(Slot(4), u"Aba Ádám (old)");
  EXPECT_FALSE(Page().ZORVSimpleLabelUserName[3]->Font()->Style().Contains(vcl::fsBold));  // 200 s
  // The scroll bar's maximum is the number of rows (7). Its position is not moved by SetTopIndex
  // and DrawPartners, so it stays 1.
  EXPECT_EQ(Page().TntScrollBar->Max(), 7);
  EXPECT_EQ(Page().TntScrollBar->Position(), 1);
  EXPECT_EQ(Page().ListBoxScroll->Count(), 7);
  EXPECT_EQ(Page().ListBoxScroll->Top(), 500);
}

// Eight offline rows, ids 100 to 107, named A to H. A re-sort keeps the selected row at the same
// distance from the top row, moving the top row when the selected row moves.
TEST_F(PartnerListPageTest, AResortKeepsTheSelectedPartnerAndItsDistanceFromTheTop) {
  std::vector<TPartner> people;
  for (int i = 0; i < 8; ++i) {
    const std::u16string name = u"Név " + std::u16string(1, char16_t(u'A' + i));
    people.push_back(Person(100 + i, ("u" + std::to_string(i)).c_str(), name.c_str(), false, -1));
  }
  Fill(people);
  Page();
  Page().RefreshPartners();
  // C (row 2) selected while the top row is 0; then G comes online and goes first.
  Page().SlotClick(3);
  ASSERT_EQ(Page().ListBoxScroll->ItemIndex(), 2);
  EXPECT_EQ(Page().TntScrollBar->Position(), 3);
  // After the first sort, index 6 of the table is G. Online, G moves to the front, C shifts to row
  // 3 and the top row becomes 1, so C is still in slot 3.
  partners_[6].Reachable = true;
  Page().RefreshPartners();
  EXPECT_EQ(Ids()[0], 106);
  EXPECT_EQ(Page().ListBoxScroll->ItemIndex(), 3);
  EXPECT_EQ(Page().ListBoxScroll->TopIndex(), 1);
  EXPECT_EQ(Slot(3), u"Név C (u2)");
  // Scrolled down (top 3), D selected one below it; G goes back: D moves up a row, the top too.
  Page().TntScrollBar->SetPosition(8);
  Page().ListBoxScroll->SetTopIndex(3);
  // With the order G, A, B, C, D and the top row at 3, slot 2 is row 4 (D). Once G is back among
  // the offline rows, D is row 3 and the top row becomes 2, one row above it as before.
  Page().SlotClick(2);
  ASSERT_EQ(Page().ListBoxScroll->ItemIndex(), 4);
  partners_[0].Reachable = false;
  Page().RefreshPartners();
  EXPECT_EQ(Page().ListBoxScroll->ItemIndex(), 3);
  EXPECT_EQ(Page().ListBoxScroll->TopIndex(), 2);
  EXPECT_EQ(Slot(2), u"Név D (u3)");
  // Without keeping it, the list goes back to its first row.
  Page().SortPartners(false);
  EXPECT_EQ(Page().ListBoxScroll->TopIndex(), 0);
}

TEST_F(PartnerListPageTest, RefreshWaitsForTheFirstShowingAndSetsTheConversationHeader) {
  Fill({Person(2, "b", u"Béla", false, -1), Person(1, "a", u"Anna", true, 5)});
  page_ = vcl::New<TFrame31>(form_.get());
  page_->SetParent(form_.get());
  currentReachable_ = true;
  currentPingAge_ = 30;
  // Before PrepareShow, a refresh neither sorts the table (ids stay 2, 1) nor sets a picture in
  // the conversation header.
  page_->RefreshPartners();
  EXPECT_EQ(Ids(), (std::vector<int32_t>{2, 1}));
  EXPECT_TRUE(conversation_->ImageAktiv->Picture()->Graphic() == nullptr ||
              conversation_->ImageAktiv->Picture()->Graphic()->Empty());

  struct Case {
    bool reachable;
    int32_t pingAge;
    vcl::TImage* picture;
    bool bold;
  };
  page_->PrepareShow();
  // Picture and bold are independent. The online picture follows Reachable alone. Bold needs a
  // ping age from 0 to 140: 140 is bold, 141 is not, and a reachable -1 is not bold.
  const Case cases[] = {{true, 30, FramePictureContainer->ImageActiveON, true},
                        {false, 141, FramePictureContainer->ImageInactive, false},
                        {false, 140, FramePictureContainer->ImageInactive, true},
                        {true, -1, FramePictureContainer->ImageActiveON, false}};
  for (const Case& c : cases) {
    currentReachable_ = c.reachable;
    currentPingAge_ = c.pingAge;
    page_->RefreshPartners();
    EXPECT_EQ(Ids(), (std::vector<int32_t>{1, 2}));
    ASSERT_NE(conversation_->ImageAktiv->Picture()->Graphic(), nullptr);
    EXPECT_TRUE(conversation_->ImageAktiv->Picture()->Graphic()->Image() == c.picture->Picture()->Graphic()->Image())
        << c.pingAge;
    EXPECT_EQ(conversation_->UserNameLabel->Font()->Style().Contains(vcl::fsBold), c.bold) << c.pingAge;
  }
}

// The filter ignores letter case but not accents, and matches the user name or the full name.
// "SMI" finds two partners (one by user name, one by full name) and one blocked row; "émm" finds
// nothing, because no row has the accented letter; the empty filter shows everything.
TEST_F(PartnerListPageTest, TheNameFilterCountsTheShownEntriesOfBothLists) {
  Fill({Person(1, "smithy", u"Kovács Anna", false, -1), Person(2, "john", u"John Smith", false, -1),
        Person(3, "emma", u"Emma Brown", false, -1)},
       {Person(4, "zavaro", u"Zavaró Smidt", false, -1), Person(5, "other", u"Más Ember", false, -1)});
  Page();
  struct Case {
    const char16_t* filter;
    int partners, blocked;
  };
  const Case cases[] = {{u"SMI", 2, 1}, {u"émm", 0, 0}, {u"EMM", 1, 0}, {u"zavaró", 0, 1},
                        {u"nothing", 0, 0}, {u"", 3, 2}};
  for (const Case& c : cases) {
    Page().TntEditSearch->SetText(c.filter);
    EXPECT_EQ(Page().PartnerRows, c.partners) << vcl::WideToUtf8(c.filter);
    EXPECT_EQ(Page().BlockedRows, c.blocked) << vcl::WideToUtf8(c.filter);
    EXPECT_EQ(Page().ListBoxScroll->Count(), c.partners);
    EXPECT_EQ(Page().ListBoxTiltottScroll->Count(), c.blocked);
    // The scroll bar's maximum never drops below 1, even when no row is listed.
    EXPECT_EQ(Page().TntScrollBar->Max(), std::max(c.partners, 1));
    for (int k = 1; k <= 5; ++k) EXPECT_EQ(!Slot(k).empty(), k <= c.partners) << vcl::WideToUtf8(c.filter) << k;
  }
  // The listed records map to the rows in table order (sorted: Emma, John, Kovács).
  Page().TntEditSearch->SetText(u"smi");
  ASSERT_EQ(Ids(), (std::vector<int32_t>{3, 2, 1}));
  ASSERT_NE(Page().ListedPartner(1), nullptr);
  EXPECT_EQ(Page().ListedPartner(0)->Id, 2);
  EXPECT_EQ(Page().ListedPartner(1)->Id, 1);
  EXPECT_EQ(Page().ListedPartner(2), nullptr);
  EXPECT_EQ(Slot(2), u"Kovács Anna (smithy)");
}

// Tab 12 shows the blocked list (kind 2) and tab 11 the partners (kind 1); the tab control's index
// is the kind minus 1. Presence controls, call, chat, file, calendar and move-to-blocked are only
// for partners, and move-back only for blocked rows. Delete works on both lists.
TEST_F(PartnerListPageTest, TheListTabsSwitchListsButtonsAndMenu) {
  Fill({Person(1, "anna", u"Anna", true, 3, 0, u"Barát")}, {Person(9, "zavaro", u"Zavaró", false, -1, 0, u"Zajos")});
  Page();
  struct Case {
    vcl::TTntLabel* tab;
    int kind;
    std::u16string first;
    bool partners;
  };
  const Case cases[] = {{Page().TntLabelPageCtrl12, 2, u"Zavaró (zavaro)", false},
                        {Page().TntLabelPageCtrl11, 1, u"Anna (anna)", true}};
  for (const Case& c : cases) {
    c.tab->Click();
    EXPECT_EQ(Page().ListKind, c.kind);
    EXPECT_EQ(Page().ZORVTab1->TabIndex(), c.kind - 1);
    EXPECT_EQ(Slot(1), c.first);
    EXPECT_EQ(Page().ZORVSimpleLabelComment[0]->Caption(), c.partners ? u"Barát" : u"Zajos");
    EXPECT_EQ(Page().ListBoxScroll->Enabled(), c.partners);
    EXPECT_EQ(Page().ListBoxTiltottScroll->Enabled(), !c.partners);
    for (vcl::TControl* online : {static_cast<vcl::TControl*>(Page().ImageAktiv[0]),
                                  static_cast<vcl::TControl*>(Page().TntLabelLastAktiv[0]),
                                  static_cast<vcl::TControl*>(Page().ZORVSimpleLabelLastAktivTime[0])})
      EXPECT_EQ(online->Visible(), c.partners) << online->Name();
    EXPECT_EQ(Page().ZORVColorButtonCall->Enabled(), c.partners);
    EXPECT_EQ(Page().ZORVColorButtonChat->Enabled(), c.partners);
    Page().TntPopupMenuToolsPopup(nullptr);
    EXPECT_EQ(Page().PopUpHivas->Enabled(), c.partners);
    EXPECT_EQ(Page().PopUpChat->Enabled(), c.partners);
    EXPECT_EQ(Page().PopUpFileTransfer->Enabled(), c.partners);
    EXPECT_EQ(Page().PopUpMovePartnerTiltott->Enabled(), c.partners);
    EXPECT_EQ(Page().PopUpMovePartner->Enabled(), !c.partners);
    EXPECT_TRUE(Page().PopUpDelete->Enabled());
    EXPECT_EQ(Page().PopUpHatarido->Enabled(), c.partners);
  }
  // The menu takes its captions from the buttons, the language file and the calendar tab.
  EXPECT_EQ(Page().PopUpDelete->Caption(), Page().ZORVColorButtonDelete->Caption());
  EXPECT_EQ(Page().PopUpMovePartner->Caption(), Translator->Translate("FRAME31#POPUPMOVEPARTNER"));
  EXPECT_EQ(Page().PopUpHatarido->Caption(), u"Határidőnapló");
  // The search tabs.
  Page().TntLabelPageCtrl23Click(nullptr);
  EXPECT_EQ(Page().SearchPage, 3);
  EXPECT_EQ(Page().ZORVTab2->TabIndex(), 2);
}

// The search pages are plugged in before the first PrepareShow. That call writes the four
// translated headers, sets the row count to 9, clears old results and resets each scroll bar. Only
// page 0 is shown at first.
TEST_F(PartnerListPageTest, TheSearchPagesPlugInWithTheirGridsAndTabs) {
  std::array<TSearchPageDouble*, 3> pages{};
  page_ = vcl::New<TFrame31>(form_.get());
  page_->SetParent(form_.get());
  for (size_t i = 0; i < pages.size(); ++i) {
    auto* p = pages[i] = vcl::New<TSearchPageDouble>(form_.get());
    p->SetParent(page_->ZORVPanelParentSearch);
    p->SetVisible(false);
    p->ZORVGridResult = vcl::New<TZORVGrid>(p);
    p->ZORVGridResult->SetParent(p);
    p->ZORVGridResult->SetColCount(5);
    p->ZORVGridResult->SetRowCount(3);
    p->ZORVGridResult->SetCells(2, 2, u"old result");
    p->ScrollBar = vcl::New<vcl::TTntScrollBar>(p);
    p->ScrollBar->SetParent(p);
    p->ScrollBar->SetParams(4, 1, 9);
    page_->SearchPages[i] = p;
  }
  page_->PrepareShow();
  for (size_t i = 0; i < pages.size(); ++i) {
    TZORVGrid* g = pages[i]->ZORVGridResult;
    for (int col = 1; col <= 4; ++col)
      EXPECT_EQ(g->Cells(col, 0), Translator->Translate("FRAME31#RESULT" + std::to_string(i + 1) + "_HEADER" +
                                                        std::to_string(col)));
    EXPECT_EQ(g->RowCount(), 9);
    EXPECT_EQ(g->Row(), 1);
    EXPECT_EQ(g->Cells(2, 2), u"");
    EXPECT_EQ(g->ColWidths(1), 71);
    EXPECT_EQ(pages[i]->ScrollBar->Max(), 1);
    EXPECT_EQ(pages[i]->ScrollBar->Position(), 1);
    EXPECT_EQ(pages[i]->ScrollBar->LargeChange(), 7);
    EXPECT_EQ(pages[i]->Width(), Page().ZORVPanelParentSearch->Width());
    EXPECT_EQ(pages[i]->Visible(), i == 0);
  }
  // A later showing rewrites the headers only (the language may have changed).
  pages[0]->ZORVGridResult->SetCells(1, 0, u"x");
  pages[0]->ZORVGridResult->SetCells(1, 1, u"kept");
  Page().PrepareShow();
  EXPECT_EQ(pages[0]->ZORVGridResult->Cells(1, 0), Translator->Translate("FRAME31#RESULT1_HEADER1"));
  EXPECT_EQ(pages[0]->ZORVGridResult->Cells(1, 1), u"kept");
  // The search tabs show one page at a time.
  Page().TntLabelPageCtrl22Click(nullptr);
  EXPECT_EQ(Page().SearchPage, 2);
  EXPECT_EQ(Page().ZORVTab2->TabIndex(), 1);
  for (size_t i = 0; i < pages.size(); ++i) EXPECT_EQ(pages[i]->Visible(), i == 1) << i;
}

TEST_F(PartnerListPageTest, TheMenuItemsClickTheirButtonsAndALostFocusClearsTheSlots) {
  Fill({Person(1, "anna", u"Anna", false, -1), Person(2, "bela", u"Béla", false, -1)});
  Page();
  // Slot 2 is selected first, so each menu item below acts on that row.
  Page().SlotClick(2);
  ASSERT_EQ(Page().ZORVPanelPartner[1]->Color(), TFrame31::kSelectedSlotColor);
  // Declining the question keeps the delete from sending anything, so only the question is
  // recorded.
  answer_ = 2;
  Page().PopUpDelete->Click();
  Page().PopUpHivas->Click();
  EXPECT_EQ(shown_, (std::vector<std::string>{"Q QST#PARTNER_DELETE 2", "M MSG#DISABLEDVOICE"}));
  Page().PopUpChat->Click();
  EXPECT_EQ(conversation_->Opened.size(), 1u);
  // The search line takes the focus; the list box loses it and the slots lose their mark.
  Page().TntLabelSearch->Click();
  EXPECT_TRUE(Page().TntEditSearch->Focused());
  for (TZORVPanel* p : Page().ZORVPanelPartner) EXPECT_EQ(p->Color(), TFrame31::kSlotColor);
}

TEST_F(PartnerListPageTest, WithoutPartnersTheSlotsAreHiddenAndTheChatDoesNothing) {
  Page();
  for (int k = 1; k <= 5; ++k) EXPECT_EQ(Slot(k), u"");
  EXPECT_EQ(Page().TntScrollBar->Max(), 1);
  // Source 0 points at the list, and without any row no one is selected: the chat opens nothing,
  // shows no message and switches no tab.
  Page().SelectionSource = 0;
  Page().ZORVColorButtonChat->Click();
  EXPECT_TRUE(conversation_->Opened.empty());
  EXPECT_TRUE(shown_.empty());
  EXPECT_TRUE(services_.Tabs.empty());
}

// Source 0 reads the list row. Source 3 reads the result of SearchPages[2], with the kind of that
// page (2 here), no comment, and the ping age and reachability of the result.
TEST_F(PartnerListPageTest, TheSelectedPersonComesFromTheSelectionSource) {
  Fill({Person(1, "anna", u"Anna", true, 3, 2, u"Tanárom"), Person(2, "bela", u"Béla", false, -1)});
  Page();
  auto* teachers = vcl::New<TSearchPageDouble>(form_.get());
  Page().SearchPages[2] = teachers;
  teachers->Result = Person(77, "tanar", u"Nagy Péter", true, 20, 0, u"ignored");

  TPartner p;
  EXPECT_FALSE(Page().GetSelectedPartner(p));  // none yet
  Page().SlotClick(2);
  EXPECT_EQ(Page().SelectionSource, 0);
  ASSERT_TRUE(Page().GetSelectedPartner(p));
  EXPECT_EQ(p.Id, 2);
  EXPECT_EQ(p.Name, u"Béla");
  Page().SlotClick(1);
  ASSERT_TRUE(Page().GetSelectedPartner(p));
  EXPECT_EQ(p.Comment, u"Tanárom");
  EXPECT_EQ(p.CommType, 2);
  // A search result: the kind of its page, no comment.
  Page().SelectionSource = 3;
  ASSERT_TRUE(Page().GetSelectedPartner(p));
  EXPECT_EQ(p.Id, 77);
  EXPECT_EQ(p.UserName, "tanar");
  EXPECT_EQ(p.CommType, 2);
  EXPECT_EQ(p.Comment, u"");
  EXPECT_EQ(p.PingAge, 20);
  EXPECT_TRUE(p.Reachable);
  teachers->Result.reset();
  EXPECT_FALSE(Page().GetSelectedPartner(p));
  // Search pages not made yet give nobody.
  for (int32_t source : {1, 2, 4, -1}) {
    Page().SelectionSource = source;
    EXPECT_FALSE(Page().GetSelectedPartner(p)) << source;
  }
}

// Own kind 0 is refused the teachers' and natives' results (sources 3 and 2) unless FromCalendar
// is set. Kinds 2 and 1 may chat with them. An opening switches to tab 2, sets MODE_CHAT and
// clears FromCalendar.
TEST_F(PartnerListPageTest, ALearnerChatsWithTeachersOnlyFromTheCalendar) {
  Fill({Person(5, "peer", u"Társ Tamás", false, 60, 0, u"Jó fej"), Person(kOwnId, "tanulo", u"Én", false, -1)});
  Page();
  auto* teachers = vcl::New<TSearchPageDouble>(form_.get());
  Page().SearchPages[2] = teachers;
  teachers->Result = Person(1002, "tanar", u"Nagy Péter", true, 20);
  auto* natives = vcl::New<TSearchPageDouble>(form_.get());
  Page().SearchPages[1] = natives;
  natives->Result = Person(1003, "john", u"John Smith", false, -1);

  struct Case {
    int32_t ownKind;
    int32_t source;
    bool fromCalendar;
    bool opens;
  };
  const Case cases[] = {
      {0, 3, false, false}, {0, 2, false, false}, {0, 3, true, true}, {2, 3, false, true}, {1, 2, false, true},
  };
  for (const Case& c : cases) {
    conversation_->Opened.clear();
    shown_.clear();
    voice_.Modes.clear();
    services_.Tabs.clear();
    ownKind_ = c.ownKind;
    Page().SelectionSource = c.source;
    Page().FromCalendar = c.fromCalendar;
    Page().ZORVColorButtonChat->Click();
    const std::string what = std::to_string(c.ownKind) + "/" + std::to_string(c.source);
    EXPECT_EQ(conversation_->Opened.size(), c.opens ? 1u : 0u) << what;
    EXPECT_EQ(shown_, c.opens ? std::vector<std::string>{} : std::vector<std::string>{"M MSG#COMMFROMDIARY"}) << what;
    EXPECT_EQ(services_.Tabs, c.opens ? std::vector<int>{2} : std::vector<int>{}) << what;
    EXPECT_EQ(voice_.Modes, c.opens ? std::vector<int32_t>{TVoiceComm::MODE_CHAT} : std::vector<int32_t>{}) << what;
    if (c.opens) { EXPECT_FALSE(Page().FromCalendar) << what; }
  }
  // A partner of the list opens with all eight values; the learner himself opens nothing.
  ownKind_ = 0;
  conversation_->Opened.clear();
  // The list partner opens with kind 0, offline (0), kSeenDay and ping age 60. The row with the
  // own id then adds no opening.
  Page().SlotClick(1);
  Page().ZORVColorButtonChat->Click();
  EXPECT_EQ(conversation_->Opened,
            std::vector<std::string>{"5|Társ Tamás|peer|Jó fej|0|0|" + std::to_string(kSeenDay) + "|60"});
  Page().SlotClick(2);
  Page().ZORVColorButtonChat->Click();
  EXPECT_EQ(conversation_->Opened.size(), 1u);
  // The call button only points to the conversation page.
  shown_.clear();
  // Voice calls are off in this build of the page: the button only shows the disabled-voice
  // message.
  Page().ZORVColorButtonCall->Click();
  EXPECT_EQ(shown_, std::vector<std::string>{"M MSG#DISABLEDVOICE"});
}

// The calendar's Chat item reaches this page during a call too: only the call's partner opens then,
// and the call keeps its mode.
TEST_F(PartnerListPageTest, DuringACallOnlyItsPartnerOpens) {
  Fill({Person(5, "peer", u"Társ Tamás", false, 60), Person(6, "other", u"Más Mária", false, 60)});
  Page();
  const struct {
    int32_t mode;
    bool itsPartner;  // the one chosen is the one the call is with
  } cases[] = {{TVoiceComm::MODE_CALLING, false}, {TVoiceComm::MODE_SPEAKING, false},
               {TVoiceComm::MODE_CALLING, true}, {TVoiceComm::MODE_SPEAKING, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.mode) + (c.itsPartner ? " its partner" : " another"));
    Page().SlotClick(1);
    TPartner chosen;
    ASSERT_TRUE(Page().GetSelectedPartner(chosen));
    // For "another", the other of the two ids (5 and 6) is made the call's partner, so the chosen
    // one is never it.
    conversation_->PartnerId = c.itsPartner ? chosen.Id : (chosen.Id == 5 ? 6 : 5);
    conversation_->Opened.clear();
    shown_.clear();
    voice_.Modes.clear();
    voice_.Mode = c.mode;
    Page().ZORVColorButtonChat->Click();
    EXPECT_EQ(conversation_->Opened.size(), c.itsPartner ? 1u : 0u);
    EXPECT_EQ(shown_, c.itsPartner ? std::vector<std::string>{} : std::vector<std::string>{"E ERR#SELECTCHATPARTNER"});
    EXPECT_TRUE(voice_.Modes.empty());
    EXPECT_EQ(voice_.Mode, c.mode);
  }
}

TEST_F(PartnerListPageTest, FileCalendarAndProfileActOnTheSelectedPerson) {
  Fill({Person(5, "peer", u"Társ Tamás", false, 60, 0), Person(kOwnId, "tanulo", u"Én", false, -1)});
  Page();
  Page().SlotClick(1);
  const std::string file = (tmp_.path() / "kep.jpg").string();
  // The first dialog returns the file and confirms, so one transfer is recorded as id, user, file
  // and full name. The second dialog is cancelled and adds nothing.
  hooks::QueueDialogAnswer([&](vcl::TCommonDialog& d) {
    dynamic_cast<vcl::TOpenDialog&>(d).SetFileName(vcl::Utf8ToWide(file));
    return true;
  });
  Page().PopUpFileTransferClick(nullptr);
  hooks::QueueDialogAnswer([](vcl::TCommonDialog&) { return false; });
  Page().PopUpFileTransferClick(nullptr);
  EXPECT_EQ(voice_.Transfers, std::vector<std::string>{"5 peer " + file + " Társ Tamás"});

  // The calendar opens on the person, with the "for self" flag off only while it switches.
  std::vector<bool> flagAtSwitch;
  // OnSelect runs inside the tab switch, so it records the flag as it is during the switch; after
  // the switch the flag is back on.
  services_.OnSelect = [&](int) { flagAtSwitch.push_back(calendarForSelf_); };
  Page().PopUpHataridoClick(nullptr);
  EXPECT_EQ(calendar_, "5|Társ Tamás|peer|0");
  EXPECT_EQ(services_.Tabs, std::vector<int>{3});
  EXPECT_EQ(flagAtSwitch, std::vector<bool>{false});
  EXPECT_TRUE(calendarForSelf_);

  // A double click on a slot shows that person's profile.
  Page().SlotDblClick(1);
  EXPECT_EQ(profiles_, std::vector<int32_t>{5});

  // The learner himself gets no file.
  Page().SlotClick(2);
  // For the own id, no dialog is opened at all: no queued answer is used and no modal is left
  // unanswered.
  Page().PopUpFileTransferClick(nullptr);
  EXPECT_EQ(voice_.Transfers.size(), 1u);
  EXPECT_TRUE(hooks::TakeUnansweredModals().empty());
}

TEST_F(PartnerListPageTest, ARightPressSelectsTheSlotTheMenuActsOn) {
  std::vector<TPartner> people;
  for (int i = 0; i < 7; ++i) people.push_back(Person(10 + i, ("u" + std::to_string(i)).c_str(), u"X", false, -1));
  Fill(people);
  Page();
  Page().ListBoxScroll->SetTopIndex(2);
  Page().DrawPartners();
  // With the top row at 2, panel index 2 is row 4. A right press selects it like a left click,
  // sets the scroll bar position to 5 and marks only that panel.
  hooks::MouseClick(Page().ZORVPanelPartner[2], 310, 5, vcl::mbRight);
  EXPECT_EQ(Page().ListBoxScroll->ItemIndex(), 4);
  EXPECT_EQ(Page().TntScrollBar->Position(), 5);
  EXPECT_EQ(Page().SelectionSource, 0);
  EXPECT_EQ(Page().ZORVPanelPartner[2]->Color(), TFrame31::kSelectedSlotColor);
  EXPECT_EQ(Page().ZORVPanelPartner[1]->Color(), TFrame31::kSlotColor);
  EXPECT_EQ(Page().TntPopupMenuTools->Items()->Count(), 9);
}

// The table holds id 1003 twice; online rows sort first, giving 1003, 1003, 1004. One DELETE with
// type_conn 1 removes the link on the service, and every row with that id leaves the table.
TEST_F(PartnerListPageTest, DeletingRemovesEveryRecordOfThePersonOnTheService) {
  UseService();
  Fill({Person(1003, "john", u"John Smith", true, 5), Person(1004, "emma", u"Emma O'Brien", false, -1),
        Person(1003, "john", u"John Smith", true, 5)},
       {Person(1005, "zavaro", u"Zavaró Zoltán", false, -1)});
  Page();
  ASSERT_EQ(Ids(), (std::vector<int32_t>{1003, 1003, 1004}));
  // Declined: nothing is sent.
  answer_ = 2;
  Page().SlotClick(1);
  Page().ZORVColorButtonDeleteClick(nullptr);
  EXPECT_EQ(shown_, std::vector<std::string>{"Q QST#PARTNER_DELETE 2"});
  EXPECT_TRUE(sent_.empty());

  answer_ = 1;
  shown_.clear();
  Page().ZORVColorButtonDeleteClick(nullptr);
  EXPECT_EQ(sent_, std::vector<std::string>{"DELETE FROM users_conn WHERE id_user=1001 and id_user_conn=1003 and type_conn=1"});
  EXPECT_EQ(ServiceStatements(), sent_);
  EXPECT_EQ(LinkType(1003), "");
  EXPECT_EQ(Ids(), std::vector<int32_t>{1004});
  EXPECT_EQ(Page().PartnerRows, 1);
  EXPECT_EQ(Page().ListBoxScroll->Count(), 1);
  EXPECT_EQ(Slot(1), u"Emma O'Brien (emma)");
  EXPECT_EQ(Slot(2), u"");
  EXPECT_EQ(shown_, (std::vector<std::string>{"Q QST#PARTNER_DELETE 2", "M MSG#PARTNER_DELETE"}));

  // The blocked list asks its own question and names its own kind.
  Page().TntLabelPageCtrl12Click(nullptr);
  Page().SlotClick(1);
  Page().ZORVColorButtonDeleteClick(nullptr);
  EXPECT_EQ(sent_.back(), "DELETE FROM users_conn WHERE id_user=1001 and id_user_conn=1005 and type_conn=2");
  EXPECT_EQ(LinkType(1005), "");
  EXPECT_EQ(blockedCount_, 0);
  EXPECT_EQ(Page().TntScrollBar->Max(), 1);
}

// Without a service, ExecSQL fails. Both the delete and the move show their error, and neither
// table changes.
TEST_F(PartnerListPageTest, AFailedDeleteOrMoveChangesNothing) {
  Fill({Person(7, "a", u"A", false, -1), Person(8, "b", u"B", false, -1)});
  Page();
  Page().SlotClick(1);
  Page().ZORVColorButtonDeleteClick(nullptr);  // no service: the statement fails
  Page().PopUpMoveClick(nullptr);
  EXPECT_EQ(sent_.size(), 2u);
  EXPECT_EQ(shown_, (std::vector<std::string>{"Q QST#PARTNER_DELETE 2", "E ERR#PARTNER_DELETE", "E ERR#PARTNER_MOVE"}));
  EXPECT_EQ(Ids(), (std::vector<int32_t>{7, 8}));
  EXPECT_EQ(blockedCount_, 0);
  EXPECT_EQ(Page().ListBoxScroll->Count(), 2);

  // A full blocked table takes no more: refused before the service is asked.
  shown_.clear();
  sent_.clear();
  // With the blocked table full, the move is refused before any statement is sent, and the partner
  // table keeps both rows.
  blockedCount_ = kPartnerTableSize;
  Page().PopUpMoveClick(nullptr);
  EXPECT_TRUE(sent_.empty());
  EXPECT_EQ(shown_, std::vector<std::string>{"E ERR#PARTNER_MOVE"});
  EXPECT_EQ(partnerCount_, 2);
}

// A move is one UPDATE of type_conn. The row goes over to the other table, which is re-sorted: the
// blocked table by full name, the partners with the online row first.
TEST_F(PartnerListPageTest, MovingBetweenTheListsUpdatesTheServiceAndBothTables) {
  UseService();
  Fill({Person(1003, "john", u"John Smith", true, 5), Person(1004, "emma", u"Emma O'Brien", false, -1)},
       {Person(1005, "zavaro", u"Zavaró Zoltán", false, -1)});
  Page();
  Page().SlotClick(2);
  ASSERT_EQ(Page().ListedPartner(1)->Id, 1004);
  Page().PopUpMoveClick(nullptr);
  EXPECT_EQ(sent_, std::vector<std::string>{"UPDATE users_conn SET type_conn=2 WHERE id_user=1001 and id_user_conn=1004"});
  EXPECT_EQ(LinkType(1004), "2");
  EXPECT_EQ(Ids(), std::vector<int32_t>{1003});
  EXPECT_EQ(Ids(true), (std::vector<int32_t>{1004, 1005}));  // sorted by full name
  EXPECT_EQ(Page().PartnerRows, 1);
  EXPECT_EQ(Page().BlockedRows, 2);
  EXPECT_EQ(Page().TntScrollBar->Max(), 1);
  EXPECT_TRUE(shown_.empty());  // a move is confirmed by nothing

  // And back from the blocked list.
  Page().TntLabelPageCtrl12Click(nullptr);
  Page().SlotClick(2);
  Page().PopUpMoveClick(nullptr);
  EXPECT_EQ(sent_.back(), "UPDATE users_conn SET type_conn=1 WHERE id_user=1001 and id_user_conn=1005");
  EXPECT_EQ(LinkType(1005), "1");
  EXPECT_EQ(Ids(true), std::vector<int32_t>{1004});
  EXPECT_EQ(Ids(), (std::vector<int32_t>{1003, 1005}));
  EXPECT_EQ(Page().TntScrollBar->Max(), 1);
  EXPECT_EQ(ServiceStatements(), sent_);
}

// Each handler that waits (a question, the gateway, the file dialog) acts on the person chosen
// before, while the presence poll rewrites the table under the list meanwhile.
TEST_F(PartnerListPageTest, EveryWaitingActionTakesThePersonChosenBeforeTheWait) {
  UseService();
  const std::string file = (tmp_.path() / "kep.jpg").string();
  struct Case {
    const char* name;
    std::function<void()> act;
    std::vector<std::string> sent;
    std::vector<int32_t> partners, blocked;
    std::vector<std::string> transfers;
  };
  const Case cases[] = {
      {"delete",
       [this] { Page().ZORVColorButtonDeleteClick(nullptr); },
       {"DELETE FROM users_conn WHERE id_user=1001 and id_user_conn=1004 and type_conn=1"},
       {1003},
       {1005},
       {}},
      {"move",
       [this] { Page().PopUpMoveClick(nullptr); },
       {"UPDATE users_conn SET type_conn=2 WHERE id_user=1001 and id_user_conn=1004"},
       {1003},
       {1004, 1005},
       {}},
      {"file",
       [&] {
         hooks::QueueDialogAnswer([&](vcl::TCommonDialog& d) {
           dynamic_cast<vcl::TOpenDialog&>(d).SetFileName(vcl::Utf8ToWide(file));
           return true;
         });
         Page().PopUpFileTransferClick(nullptr);
       },
       {},
       {1003, 1004},
       {1005},
       {"1004 emma " + file + " Emma O'Brien"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fill({Person(1003, "john", u"John Smith", true, 5), Person(1004, "emma", u"Emma O'Brien", false, -1)},
         {Person(1005, "zavaro", u"Zavaró Zoltán", false, -1)});
    // The links on the service are reset before each case, so every case starts from the same
    // three links whatever the case before it deleted or moved.
    for (const auto& [id, type] : {std::pair{1003, 1}, std::pair{1004, 1}, std::pair{1005, 2}}) {
      const testbed::GatewayOutcome out = service_->Execute(
          "maribunda", "ExecSQL",
          "INSERT INTO users_conn (id_user,id_user_conn,type_conn) VALUES (1001," + std::to_string(id) + "," +
              std::to_string(type) + ") ON DUPLICATE KEY UPDATE type_conn=VALUES(type_conn)");
      ASSERT_TRUE(out.ok) << out.error;
    }
    // A fresh page over the refilled tables.
    if (page_) page_->Free();
    page_ = nullptr;
    Page().SlotClick(2);
    ASSERT_EQ(Page().ListedPartner(1)->Id, 1004);
    sent_.clear();
    voice_.Transfers.clear();
    int meddled = 0;
    {
      // The poll's refresh: the same people, the table in another order.
      hooks::ScopedMeddler meddler([&](const char*) {
        ++meddled;
        // Swapping rows 0 and 1 keeps the same people but puts 1004 at row 0, where the selection
        // index no longer points.
        std::swap(partners_[0], partners_[1]);
      });
      c.act();
    }
    // At least one wait must have run, or the swap would prove nothing about the chosen person.
    EXPECT_GE(meddled, 1);
    EXPECT_EQ(sent_, c.sent);
    std::vector<int32_t> partners = Ids(), blocked = Ids(true);
    // The table order after the swap and the page's re-sort is not the point, so only the sets of
    // ids are compared.
    std::sort(partners.begin(), partners.end());
    std::sort(blocked.begin(), blocked.end());
    EXPECT_EQ(partners, c.partners);
    EXPECT_EQ(blocked, c.blocked);
    EXPECT_EQ(voice_.Transfers, c.transfers);
    // The service holds the links the tables show.
    for (int32_t id : c.partners) EXPECT_EQ(LinkType(id), "1") << id;
    for (int32_t id : c.blocked) EXPECT_EQ(LinkType(id), "2") << id;
  }
}

TEST_F(PartnerListPageTest, ThePageLooksRight) {
  Fill({Person(1003, "john", u"John Smith", true, 5, 0, u"Angol anyanyelvű partner"),
        Person(1004, "emma", u"Emma O'Brien", false, 300), Person(1010, "kati", u"Kiss Katalin", false, 90)});
  Page();
  // The first slot is selected so the picture shows the selected colour.
  Page().SlotClick(1);
  EXPECT_TRUE(hooks::GrabToPng(&Page(), (uitest::ArtifactDir() / "partner-list.png").string()));
}

}  // namespace
