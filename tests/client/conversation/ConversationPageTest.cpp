// The conversation page offscreen over a chat store in the test's folder, in virtual time: opening
// a partner (today's messages, the pending list, the waiting received messages moved into the
// archive and answered by one receipt, the header and the recent partners), the chat archive's day
// list with its comments, search marks and keep flag, the day view's marks and the find window,
// the comment window, withdrawing a pending message, the call archive's list, the call and
// hang-up buttons with the missed-call notice and the ring-back timer; a picture of the page.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ConversationPageFixture.h"
#include "VoiceCommDouble.h"
#include "client/controls/DataModuleZORV.h"
#include "client/controls/MainWindowServices.h"
#include "client/controls/ZORVColorButton.h"
#include "client/controls/ZORVPanel.h"
#include "client/controls/ZORVGrid.h"
#include "client/conversation/ChatTools.h"
#include "client/conversation/Partner.h"
#include "client/conversation/pages/ChatWindows.h"
#include "client/conversation/pages/ConversationPageContext.h"
#include "client/conversation/pages/Frame32.h"
#include "client/conversation/pages/FrameChat.h"
#include "client/conversation/pages/FramePictureContainer.h"
#include "client/conversation/pages/PartnerPageContext.h"
#include "client/foundation/GatewayClient.h"
#include "client/foundation/HttpThreads.h"
#include "client/foundation/IniFileZORV.h"
#include "client/foundation/Tools.h"
#include "platform/vcl/Dialogs.h"
#include "client/foundation/Translate.h"
#include "platform/vcl/Clock.h"
#include "platform/vcl/TestHooks.h"
#include "platform/vcl/UiTestSupport.h"
#include "platform/net/HttpClient.h"
#include "support/DataFileBytes.h"
#include "testbed/Testbed.h"

namespace convpagetest {
namespace {

namespace fs = std::filesystem;
namespace hooks = vcl::testhooks;

constexpr int32_t kOwnId = 1001, kEva = 42, kPeter = 77;
constexpr vcl::TColor kFoundColor = 8388736;

std::string U8(const WideString& w) { return vcl::WideToUtf8(w); }
WideString W(const std::string& s) { return vcl::Utf8ToWide(s); }

int32_t ConversationServiceTime() {
  static int32_t next = 1600000000;
  return next += 100000;
}

class ConversationPageTest : public convtest::ConversationPageFixture {
 protected:
  void SetUp() override {
    ConversationPageFixture::SetUp();
    if (HasFatalFailure()) return;
    StartVirtualTime();
    fs::create_directories(tmp_.path() / "CHAT");
    fs::create_directories(tmp_.path() / "VOICE");
    chat_ = std::make_unique<TChatTools>(W((tmp_.path() / "CHAT").string() + "/"), "anna01", u"Kiss Anna",
                                         static_cast<int32_t>(GetTickCount()), ConversationServiceTime());
    FramePictureContainer = vcl::New<TFramePictureContainer>(form_.get());

    TPartnerPageContext& p = PartnerPageContext();
    p.OwnUserId = [] { return kOwnId; };
    p.VoiceComm = [this] { return &voice_; };
    p.Question = [this](const AnsiString& key, int defaultButton) {
      shown_.push_back("Q " + key + " " + std::to_string(defaultButton));
      hooks::Meddle("question");
      return answer_;
    };
    TConversationPageContext& c = ConversationPageContext();
    c.ChatStore = [this] { return chat_.get(); };
    c.SetCurrentPartner = [this](int32_t id, bool online, TDateTime, int32_t age) {
      current_ = std::to_string(id) + "|" + std::to_string(online) + "|" + std::to_string(age);
    };
    c.TakeWaiting = [this](int32_t id) {
      std::vector<TUnreadMessage> taken, kept;
      for (TUnreadMessage& m : waiting_) (m.SenderId == id ? taken : kept).push_back(m);
      waiting_ = kept;
      return taken;
    };
    c.ExecSQLAsync = [this](const AnsiString& statement) { statements_.push_back(statement); };
    c.PlayCallSound = [this] { ++rings_; };
    c.ShowPageFrameControls = [this](bool visible) { shown_.push_back(visible ? "controls on" : "controls off"); };
    c.VoiceFolder = [this] { return W((tmp_.path() / "VOICE").string() + "/"); };

    page_ = vcl::New<TFrame32>(form_.get());
    Frame32 = page_;
    page_->SetParent(form_.get());
    page_->SetVisible(true);
    page_->PrepareShow();
  }

  void TearDown() override {
    PartnerPageContext() = TPartnerPageContext{};
    ConversationPageContext() = TConversationPageContext{};
    Frame32 = nullptr;
    FramePictureContainer = nullptr;
    form_.reset();
    chat_.reset();
    ConversationPageFixture::TearDown();
  }

  // Messages of distinct seconds, so the tests read the day and time they expect.
  void NextSecond() { (*clock_)->Advance(1000); }
  TDateTime Today() { return std::trunc(vcl::Now()); }
  void OpenEva(int32_t pingAge = 30) { page_->OpenPartner(kEva, u"Kiss Éva", "eva", u"tanár", 2, true, 0, pingAge); }
  TUnreadMessage Waiting(int32_t sender, int32_t msgId, const AnsiString& kind, const WideString& text) {
    TUnreadMessage m;
    m.SenderId = sender;
    m.MessageId = msgId;
    m.Received = vcl::Now() - 0.01;
    m.Text = text;
    m.RawText = TVoiceComm::ChatPayload(msgId, kind, 60, text);
    return m;
  }
  std::string LiveText() { return U8(Frame_Chat1->TntRichEditMsgList->Text()); }
  std::vector<std::string> QueuedKinds(int32_t partner) {
    std::vector<std::string> kinds;
    for (const TChatQueue& q : chat_->Queue)
      if (q.Partner == partner) kinds.push_back(q.Kind);
    return kinds;
  }
  // Own messages to Eva on three days, the second with a comment.
  void ThreeArchiveDays() {
    const TDateTime base = Today() - 10;
    const char* texts[] = {"Alma a fa alatt, alma", "körte", "ALMAfa"};
    for (int i = 0; i < 3; ++i) {
      ASSERT_TRUE(chat_->AddOutgoing(chat_->NewMessageId(), kEva, base + i + 0.5, W(texts[i])));
      NextSecond();
    }
    chat_->SetDayComment(kEva, u"a körtés nap", base + 1);
  }
  // A fresh store with Éva's three days and one of Péter's on her second day's date; Éva's day
  // list open with her second day chosen.
  void ChooseEvasSecondDayBesidePetersDay() {
    chat_.reset();
    fs::remove_all(tmp_.path() / "CHAT");
    fs::create_directories(tmp_.path() / "CHAT");
    chat_ = std::make_unique<TChatTools>(W((tmp_.path() / "CHAT").string() + "/"), "anna01", u"Kiss Anna",
                                         static_cast<int32_t>(GetTickCount()), ConversationServiceTime());
    ThreeArchiveDays();
    // Péter has a day on the chosen date too.
    ASSERT_TRUE(chat_->AddOutgoing(chat_->NewMessageId(), kPeter, Today() - 9 + 0.5, u"Péter napja"));
    NextSecond();
    OpenEva();
    page_->TntLabelPageCtrl12Click(nullptr);
    Frame_Chat2->SetGridRow(2);
  }
  // Péter's one day, untouched; then Éva's days and their texts as the store lists them.
  void ListDaysAfterwards(std::vector<TDateTime>& evaDays, std::vector<std::string>& evaTexts) {
    std::vector<WideString> texts;
    chat_->ListDays(kPeter, 10, evaDays, texts);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(U8(texts[0]), "Péter napja");
    chat_->ListDays(kEva, 10, evaDays, texts);
    evaTexts.clear();
    for (const WideString& t : texts) evaTexts.push_back(U8(t));
  }
  void OpenPeter() { page_->OpenPartner(kPeter, u"Nagy Péter", "peter", u"", 1, true, 0, 30); }
  // One of Éva's days deleted behind the page, and her day list rebuilt.
  void RebuildEvasListWithout(double offset) {
    chat_->DeleteDay(kEva, Today() - 10 + offset);
    page_->TntLabelPageCtrl12Click(nullptr);
  }
  // The runs of the day view drawn bold purple.
  std::vector<std::string> MarkedRuns() {
    std::vector<std::string> marked;
    vcl::TTntRichEdit* e = Frame_Chat2->TntRichEditMsgListArchive;
    for (int line = 0; line < e->Lines()->Count(); ++line)
      for (const auto& run : e->LineRuns(line))
        if (run.Color == kFoundColor && run.Style.Contains(vcl::fsBold)) marked.push_back(U8(run.Text));
    return marked;
  }

  std::unique_ptr<TChatTools> chat_;
  TFrame32* page_ = nullptr;
  TVoiceCommDouble voice_;
  std::vector<TUnreadMessage> waiting_;
  std::vector<AnsiString> statements_;
  std::vector<std::string> shown_;
  std::string current_;
  int answer_ = 2;
  std::atomic<int> rings_{0};
};

// The English language file held exclusively by another process for two seconds (as a program
// writing it would) while a page test starts: the fixture reads it before virtual time.
class ConversationPageBesideAHeldLanguageFile : public ConversationPageTest {
 protected:
  static constexpr auto kHeld = std::chrono::seconds(2);

  void SetUp() override {
    // The language files of a folder of the test's own: the hold keeps no other test program waiting.
    const std::string shared = std::getenv("ZORV_DATA_DIR");
    data_ = uitest::ArtifactDir() / ("held-language-" + std::to_string(getpid()));
    fs::create_directories(data_ / "LNG");
    for (const char* name : {"ENG.ini", "HUN.ini"}) fs::copy_file(shared + "/LNG/" + name, data_ / "LNG" / name);
    LeaveOneHungarianCaptionEmpty();
    sharedData_ = shared;
    setenv("ZORV_DATA_DIR", data_.c_str(), 1);
    english_ = (data_ / "LNG" / "ENG.ini").string();
    int taken[2];
    ASSERT_EQ(pipe(taken), 0);
    holder_ = fork();
    ASSERT_GE(holder_, 0);
    if (holder_ == 0) {
      const int fd = open(english_.c_str(), O_RDONLY | O_CLOEXEC);
      const bool locked = fd >= 0 && flock(fd, LOCK_EX) == 0;
      (void)!write(taken[1], locked ? "1" : "0", 1);
      const timespec hold{static_cast<time_t>(kHeld.count()), 0};
      nanosleep(&hold, nullptr);
      _exit(locked ? 0 : 1);
    }
    close(taken[1]);
    char state = 0;
    const bool held = read(taken[0], &state, 1) == 1 && state == '1';
    close(taken[0]);
    ASSERT_TRUE(held);
    const auto start = std::chrono::steady_clock::now();
    ConversationPageTest::SetUp();
    setUpTook_ = std::chrono::steady_clock::now() - start;
  }
  void TearDown() override {
    ConversationPageTest::TearDown();
    if (holder_ > 0) waitpid(holder_, nullptr, 0);
    if (!sharedData_.empty()) setenv("ZORV_DATA_DIR", sharedData_.c_str(), 1);
    std::error_code ec;
    fs::remove_all(data_, ec);
  }
  // The language files carry every caption in both languages; the copy's Hungarian file loses the
  // value of the first English caption, so that the translator must take it from the English file.
  void LeaveOneHungarianCaptionEmpty() {
    const auto lines = [](const fs::path& file) {
      std::ifstream in(file, std::ios::binary);
      std::vector<std::string> all;
      for (std::string line; std::getline(in, line);) all.push_back(line);
      return all;
    };
    std::string section, key;
    for (const std::string& line : lines(data_ / "LNG" / "ENG.ini")) {
      if (!line.empty() && line.front() == '[') section = line;
      const size_t caption = line.find("->Caption=");
      if (section.size() > 2 && caption != std::string::npos && line.size() > caption + 11) {
        key = line.substr(0, caption + 10);
        break;
      }
    }
    ASSERT_FALSE(key.empty());
    std::vector<std::string> hungarian = lines(data_ / "LNG" / "HUN.ini");
    std::string current;
    bool emptied = false;
    for (std::string& line : hungarian) {
      if (!line.empty() && line.front() == '[') current = line;
      if (!emptied && current == section && line.rfind(key, 0) == 0) {
        line = key + "\r";
        emptied = true;
      }
    }
    ASSERT_TRUE(emptied) << section << " " << key;
    std::ofstream out(data_ / "LNG" / "HUN.ini", std::ios::binary | std::ios::trunc);
    for (const std::string& line : hungarian) out << line << '\n';
  }
  int HolderExitCode() {
    int status = 0;
    const pid_t reaped = waitpid(holder_, &status, 0);
    holder_ = -1;
    return reaped > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  fs::path data_;
  std::string sharedData_, english_;
  pid_t holder_ = -1;
  std::chrono::steady_clock::duration setUpTook_{};
};

TEST_F(ConversationPageBesideAHeldLanguageFile, StartsOnceTheFileIsFreeWithTheEnglishTextsRead) {
  EXPECT_EQ(HolderExitCode(), 0);
  // The fixture waited for the file in real time, then went on in virtual time.
  EXPECT_LT(setUpTook_, std::chrono::seconds(60));
  EXPECT_EQ(&vcl::GetClock(), &**clock_);
  // A caption the Hungarian file leaves empty comes from the English one the translator read.
  TIniFileZORV english(W(english_), true);
  TIniFileZORV hungarian(W((data_ / "LNG" / "HUN.ini").string()), true);
  std::ifstream text(english_);
  std::string line, section, control;
  AnsiString fallback;
  while (fallback.empty() && std::getline(text, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() > 2 && line.front() == '[' && line.back() == ']') {
      section = line.substr(1, line.size() - 2);
      continue;
    }
    const size_t caption = line.find("->Caption=");
    if (section.empty() || caption == std::string::npos) continue;
    control = line.substr(0, caption);
    if (hungarian.ReadString(section, control + "->Caption", "").empty())
      fallback = english.ReadString(section, control + "->Caption", "");
  }
  ASSERT_FALSE(fallback.empty());
  EXPECT_EQ(Translator->GetCaption(section, control), W(fallback));
  // The page works in virtual time as in every other test.
  OpenEva();
  EXPECT_EQ(current_, std::to_string(kEva) + "|1|30");
}

TEST_F(ConversationPageTest, OpeningAPartnerShowsTodayThePendingListAndAnswersTheWaitingMessagesOnce) {
  ASSERT_TRUE(chat_->Enqueue(kEva, TChatTools::kNormal, u"reggeli üzenet"));
  NextSecond();
  const int32_t yesterdays = chat_->NewMessageId();
  ASSERT_TRUE(chat_->AddOutgoing(yesterdays, kEva, Today() - 1 + 0.5, u"tegnapi üzenet"));
  ASSERT_TRUE(chat_->MarkRead(yesterdays, kEva, Today() - 1 + 0.6));
  (*clock_)->Advance(20000);
  waiting_ = {Waiting(kEva, 501, "NORMAL", u"Szia Anna"), Waiting(kPeter, 502, "NORMAL", u"Péter írt"),
              Waiting(kEva, 503, "NORMAL", u"második")};

  OpenEva();

  const std::string live = LiveText();
  for (const char* shown : {"reggeli üzenet", "Szia Anna", "második"})
    EXPECT_NE(live.find(shown), std::string::npos) << shown;
  for (const char* hidden : {"tegnapi üzenet", "Péter írt"}) EXPECT_EQ(live.find(hidden), std::string::npos) << hidden;
  ASSERT_EQ(Frame_Chat1->TntListViewMsgListQueue->ItemCount(), 1);
  EXPECT_NE(U8(Frame_Chat1->TntListViewMsgListQueue->Item(0)->Caption()).find("reggeli üzenet"), std::string::npos);
  ASSERT_EQ(waiting_.size(), 1u);
  EXPECT_EQ(waiting_[0].SenderId, kPeter);
  EXPECT_EQ(QueuedKinds(kEva), (std::vector<std::string>{"NORMAL", "READ"}));
  int received = 0;
  for (const TChatArc& r : chat_->Archive) received += r.Direction == 1;
  EXPECT_EQ(received, 2);
  ASSERT_EQ(statements_.size(), 1u);
  EXPECT_EQ(statements_[0],
            "UPDATE messages SET read_time=Now() WHERE `from`=42 and `to`=1001 and read_time is NULL");
  EXPECT_EQ(current_, "42|1|30");
  // The caret ends after the last message.
  EXPECT_EQ(Frame_Chat1->TntRichEditMsgList->SelStart(), Frame_Chat1->TntRichEditMsgList->GetTextLen());

  // Nothing waiting: no further receipt.
  NextSecond();
  OpenEva();
  EXPECT_EQ(QueuedKinds(kEva), (std::vector<std::string>{"NORMAL", "READ"}));
}

TEST_F(ConversationPageTest, AWaitingReceiptMarksTheOwnMessagesReadAndIsNotAnswered) {
  ASSERT_TRUE(chat_->Enqueue(kEva, TChatTools::kNormal, u"olvasd el"));
  (*clock_)->Advance(20000);
  waiting_ = {Waiting(kEva, 600, "READ", u"")};
  page_->TimerMsgListQueue.SetEnabled(true);
  OpenEva();
  EXPECT_EQ(Frame_Chat1->TntListViewMsgListQueue->ItemCount(), 0);
  EXPECT_EQ(QueuedKinds(kEva), (std::vector<std::string>{"NORMAL"}));
  EXPECT_TRUE(waiting_.empty());
}

TEST_F(ConversationPageTest, TheHeaderFollowsThePingAgeAndTheNames) {
  struct Case {
    const char16_t* fullName;
    const char* userName;
    int32_t pingAge;
    const char* caption;
    bool bold;
  } cases[] = {
      {u"Kiss Éva", "eva", 140, "Kiss Éva (eva)", true},
      {u"Kiss Éva", "eva", 141, "Kiss Éva (eva)", false},
      {u"Kiss Éva", "eva", -1, "Kiss Éva (eva)", false},
      {u"eva", "eva", 0, "eva", true},
  };
  for (const Case& c : cases) {
    page_->OpenPartner(kEva, c.fullName, c.userName, u"megjegyzés", 0, false, 0, c.pingAge);
    EXPECT_EQ(U8(page_->ZORVSimpleLabelUserName->Caption()), c.caption);
    EXPECT_EQ(page_->ZORVSimpleLabelUserName->Font()->Style().Contains(vcl::fsBold), c.bold) << c.pingAge;
    EXPECT_EQ(U8(page_->ZORVSimpleLabelComment->Caption()), "megjegyzés");
  }
}

TEST_F(ConversationPageTest, RecentPartnersKeepEightMostRecentFirst) {
  for (int32_t id = 1; id <= 9; ++id) page_->OpenPartner(id, u"Név", "nev" + std::to_string(id), u"", 0, false, 0, -1);
  ASSERT_EQ(page_->RecentPartners.size(), 8u);
  EXPECT_EQ(page_->RecentPartners.front().Id, 9);
  EXPECT_EQ(page_->RecentPartners.back().Id, 2);
  page_->OpenPartner(5, u"Név", "nev5", u"", 0, false, 0, -1);
  ASSERT_EQ(page_->RecentPartners.size(), 8u);
  std::vector<int32_t> ids;
  for (const TRecentPartner& r : page_->RecentPartners) ids.push_back(r.Id);
  EXPECT_EQ(ids, (std::vector<int32_t>{5, 9, 8, 7, 6, 4, 3, 2}));
}

TEST_F(ConversationPageTest, AnotherPartnerEmptiesTheWriteBoxAndSelectsTheFirstTabs) {
  OpenEva();
  page_->TntRichEditWrite->SetText(u"félig megírt");
  page_->TntLabelPageCtrl13Click(nullptr);
  OpenEva();
  EXPECT_EQ(U8(page_->TntRichEditWrite->Text()), "félig megírt");
  EXPECT_EQ(page_->ChatTab, 3);
  page_->OpenPartner(kPeter, u"Nagy Péter", "peter", u"", 0, false, 0, -1);
  EXPECT_EQ(U8(page_->TntRichEditWrite->Text()), "");
  EXPECT_EQ(page_->ChatTab, 1);
  EXPECT_EQ(page_->DraftTab, 1);
  EXPECT_TRUE(Frame_Chat1->Visible());
  EXPECT_FALSE(Frame_Chat2->Visible());
  EXPECT_TRUE(page_->ZORVPanelA3->Visible());
}

TEST_F(ConversationPageTest, TheArchiveListsTheDaysWithTheirCommentsAndTheSearchMarksThem) {
  ThreeArchiveDays();
  OpenEva();
  page_->TntLabelPageCtrl12Click(nullptr);
  ASSERT_EQ(page_->ChatArchiveDays.size(), 3u);
  TZORVGrid* grid = Frame_Chat2->ZORVGrid;
  EXPECT_EQ(grid->RowCount(), 15);
  EXPECT_EQ(U8(grid->Cells(1, 2)), "a körtés nap");
  EXPECT_EQ(U8(grid->Cells(0, 1)), vcl::DateToStr(page_->ChatArchiveDays[0]));
  EXPECT_FALSE(page_->ZORVPanelA3->Visible());

  // Capitals find the lower-case text; the found days are wrapped for the grid's purple.
  Frame_Chat2->TNTEditSearch->SetText(u"ALMA");
  Frame_Chat2->ZORVColorButtonSearchClick(nullptr);
  EXPECT_EQ(page_->ChatArchiveFound, (std::vector<bool>{true, false, true}));
  EXPECT_TRUE(page_->ChatArchiveKeep);
  EXPECT_EQ(grid->Cells(1, 1).front(), u'\x03');
  EXPECT_EQ(grid->Cells(1, 1).back(), u'\x04');
  EXPECT_EQ(U8(grid->Cells(1, 2)), "a körtés nap");
  // The kept list survives the tab; a changed search text lets it go.
  page_->TntLabelPageCtrl12Click(nullptr);
  EXPECT_EQ(grid->Cells(0, 3).front(), u'\x03');
  Frame_Chat2->TNTEditSearch->SetText(u"ALMAf");
  EXPECT_FALSE(page_->ChatArchiveKeep);
  page_->TntLabelPageCtrl12Click(nullptr);
  EXPECT_EQ(page_->ChatArchiveFound, (std::vector<bool>{false, false, false}));
  EXPECT_NE(grid->Cells(0, 3).front(), u'\x03');
}

// Damaged chat files as the archive page meets them: the days and the day view hold the whole
// records read and the comments of whole lines, and the store's read error is shown once.
TEST_F(ConversationPageTest, ADamagedArchiveShowsTheWholeRecordsReadAndTheReadError) {
  using testsupport::Double;
  using testsupport::Int32;
  using testsupport::WideField;
  const TDateTime base = Today() - 10;
  const auto record = [&](int32_t id, int day, const std::string& text) {
    return Int32(id) + Int32(-1) + Double(base + day + 0.5 + id / 1000.0) + Double(0) + Double(0) + WideField(text);
  };
  const std::string alpha = record(1, 0, "alpha"), bravo = record(2, 1, "bravo"), charlie = record(3, 1, "charlie"),
                    delta = record(4, 1, "delta"), echo = record(5, 2, "echo");
  const std::string tooLong = Int32(6) + Int32(-1) + Double(base + 1.6) + Double(0) + Double(0) + Int32(20000) + "xyz";
  const auto comment = [&](int day, const std::string& text) {
    return "[" + vcl::DateToStr(base + day) + "]\r\ncomment=" + text + "\r\n";
  };
  const std::string whole = alpha + bravo + charlie + delta + echo;
  struct Case {
    const char* name;
    std::string archive, comments;
    std::vector<std::string> days;
    std::vector<std::string> secondDay;  // the records the view of the second day shows
    bool error;
  };
  const Case cases[] = {
      {"whole files", whole, comment(2, "harmadik nap"), {"alpha", "bravo", "harmadik nap"},
       {"bravo", "charlie", "delta"}, false},
      {"the last record cut", alpha + bravo + charlie + delta.substr(0, 30), "", {"alpha", "bravo"},
       {"bravo", "charlie"}, true},
      {"a record in the middle too long", alpha + bravo + tooLong + delta + echo, "", {"alpha", "bravo"}, {"bravo"},
       true},
      {"a file shorter than a record", alpha.substr(0, 10), "", {}, {}, true},
      {"a comment cut in the middle", whole,
       comment(1, "második nap") + comment(2, "harmadik nap").substr(0, 30), {"alpha", "második nap", "echo"},
       {"bravo", "charlie", "delta"}, true},
      {"a zero byte in the comments", whole, comment(1, "második nap") + std::string(1, '\0') + comment(2, "harmadik"),
       {"alpha", "második nap", "echo"}, {"bravo", "charlie", "delta"}, true},
      {"an empty line in the comments", whole, comment(1, "második nap") + "\r\n" + comment(2, "harmadik"),
       {"alpha", "második nap", "echo"}, {"bravo", "charlie", "delta"}, true},
      {"a lone line end inside a comment", whole, comment(1, "második\rnap") + comment(2, "harmadik nap"),
       {"alpha", "bravo", "harmadik nap"}, {"bravo", "charlie", "delta"}, true},
      // The cut comment belongs to the section the reader puts it in: one whose line has blanks
      // around it, or a lone CR after it.
      {"a cut comment after a section with blanks", whole,
       comment(1, "második nap") + " [" + vcl::DateToStr(base + 2) + "] \r\ncomment=harmad",
       {"alpha", "második nap", "echo"}, {"bravo", "charlie", "delta"}, true},
      {"a cut comment after a section with a lone CR", whole,
       comment(1, "második nap") + "[" + vcl::DateToStr(base + 2) + "]\rx\r\ncomment=harmad",
       {"alpha", "második nap", "echo"}, {"bravo", "charlie", "delta"}, true},
  };
  std::vector<std::string> errors;
  PartnerPageContext().Error = [&](const AnsiString& key) { errors.push_back(key); };
  const fs::path chat = tmp_.path() / "CHAT";
  const std::vector<std::string> every = {"alpha", "bravo", "charlie", "delta", "echo"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh store, as after a login, over the files of the case.
    page_->OpenPartner(kPeter, u"Nagy Péter", "peter", u"", 0, true, 0, 30);
    chat_.reset();
    fs::remove(chat / "0000000042.ini");
    testsupport::WriteFileBytes(chat / "0000000042.cht", c.archive);
    if (!c.comments.empty()) testsupport::WriteFileBytes(chat / "0000000042.ini", c.comments);
    chat_ = std::make_unique<TChatTools>(W(chat.string() + "/"), "anna01", u"Kiss Anna",
                                         static_cast<int32_t>(GetTickCount()), ConversationServiceTime());
    errors.clear();
    Frame_Chat2->TntRichEditMsgListArchive->Clear();
    OpenEva();
    page_->TntLabelPageCtrl12Click(nullptr);
    std::vector<std::string> days;
    for (size_t i = 0; i < page_->ChatArchiveDays.size(); ++i)
      days.push_back(U8(Frame_Chat2->ZORVGrid->Cells(1, static_cast<int>(i) + 1)));
    EXPECT_EQ(days, c.days);
    EXPECT_EQ(errors, c.error ? std::vector<std::string>{"ERR#TOOLSIO_READ"} : std::vector<std::string>{});

    Frame_Chat2->SetGridRow(2);
    Frame_Chat2->ZORVGridDblClick(nullptr);
    const std::string view = U8(Frame_Chat2->TntRichEditMsgListArchive->Text());
    std::vector<std::string> shown;
    for (const std::string& text : every)
      if (view.find(text) != std::string::npos) shown.push_back(text);
    EXPECT_EQ(shown, c.secondDay);
    EXPECT_EQ(errors.size(), c.error ? 1u : 0u) << "the error is shown once";
    page_->TntLabelPageCtrl12Click(nullptr);
  }
}

TEST_F(ConversationPageTest, OpeningAFoundDayMarksEveryOccurrenceAndTheFindWindowWalksThem) {
  ThreeArchiveDays();
  OpenEva();
  page_->TntLabelPageCtrl12Click(nullptr);
  Frame_Chat2->TNTEditSearch->SetText(u"ALMA");
  Frame_Chat2->ZORVColorButtonSearchClick(nullptr);

  // The header row and the empty rows below the days open nothing.
  for (int row : {0, 4, 14}) {
    Frame_Chat2->SetGridRow(row);
    Frame_Chat2->ZORVGridDblClick(nullptr);
    EXPECT_FALSE(Frame_Chat2->TntRichEditMsgListArchive->Visible()) << row;
  }
  Frame_Chat2->SetGridRow(1);
  Frame_Chat2->ZORVGridDblClick(nullptr);
  vcl::TTntRichEdit* view = Frame_Chat2->TntRichEditMsgListArchive;
  ASSERT_TRUE(view->Visible());
  EXPECT_FALSE(Frame_Chat2->ZORVGrid->Visible());
  ASSERT_TRUE(Form_Search->Visible());
  EXPECT_EQ(U8(Form_Search->TNTEditSearch->Text()), "ALMA");
  EXPECT_FALSE(Form_Search->NewSearch);
  EXPECT_EQ(MarkedRuns(), (std::vector<std::string>{"Alma", "alma"}));

  const WideString text = view->Text();
  const int first = view->FindText(u"alma", 0, view->GetTextLen(), {});
  const int second = view->FindText(u"alma", first + 1, view->GetTextLen() - first - 1, {});
  ASSERT_GT(second, first);
  EXPECT_EQ(view->SelStart(), first);
  Form_Search->ZORVColorButtonFindNextClick(nullptr);
  EXPECT_EQ(view->SelStart(), second);
  Form_Search->ZORVColorButtonFindNextClick(nullptr);
  EXPECT_EQ(view->SelStart(), first) << "wraps to the first";

  // Typed text starts a new search; hiding the window empties it.
  Form_Search->TNTEditSearch->SetText(u"fa");
  EXPECT_TRUE(Form_Search->NewSearch);
  Form_Search->ZORVColorButtonFindNextClick(nullptr);
  EXPECT_EQ(MarkedRuns(), (std::vector<std::string>{"fa"}));
  EXPECT_FALSE(Form_Search->NewSearch);
  page_->TntLabelPageCtrl12Click(nullptr);
  EXPECT_FALSE(Form_Search->Visible());
  EXPECT_EQ(U8(Form_Search->TNTEditSearch->Text()), "");
  EXPECT_TRUE(Form_Search->NewSearch);
  EXPECT_TRUE(Frame_Chat2->ZORVGrid->Visible());
}

TEST_F(ConversationPageTest, DeletingADayAsksWithNoAsDefaultAndOnYesRebuildsTheList) {
  ThreeArchiveDays();
  OpenEva();
  page_->TntLabelPageCtrl12Click(nullptr);
  Frame_Chat2->TNTEditSearch->SetText(u"alma");
  Frame_Chat2->ZORVColorButtonSearchClick(nullptr);
  Frame_Chat2->SetGridRow(2);
  answer_ = 2;
  Frame_Chat2->MenuDeleteClick(nullptr);
  EXPECT_EQ(page_->ChatArchiveDays.size(), 3u);
  EXPECT_TRUE(page_->ChatArchiveKeep);
  answer_ = 1;
  Frame_Chat2->MenuDeleteClick(nullptr);
  EXPECT_EQ(shown_, (std::vector<std::string>{"Q QST#CHAT_DELETE 2", "Q QST#CHAT_DELETE 2"}));
  ASSERT_EQ(page_->ChatArchiveDays.size(), 2u);
  EXPECT_FALSE(page_->ChatArchiveKeep);
  EXPECT_EQ(U8(Frame_Chat2->ZORVGrid->Cells(1, 2)), "ALMAfa");
}

// Yes to the delete question deletes the day asked about, of the partner asked about, or nothing,
// whatever the question's loop opened or rebuilt meanwhile.
TEST_F(ConversationPageTest, ADeletedDayIsTheOneAskedAboutWhateverOpensWhileTheQuestionIsOpen) {
  struct Case {
    const char* name;
    std::function<void()> meanwhile;
    std::vector<std::string> eva;  // Éva's days afterwards
  };
  const Case cases[] = {
      {"nothing", [] {}, {"Alma a fa alatt, alma", "ALMAfa"}},
      {"another partner opened", [this] { OpenPeter(); }, {"Alma a fa alatt, alma", "a körtés nap", "ALMAfa"}},
      {"another partner, then the same again",
       [&] {
         OpenPeter();
         OpenEva();
         page_->TntLabelPageCtrl12Click(nullptr);
       },
       {"Alma a fa alatt, alma", "ALMAfa"}},
      {"the list rebuilt without an earlier day", [this] { RebuildEvasListWithout(0); }, {"ALMAfa"}},
      {"the list rebuilt without the chosen day",
       [this] { RebuildEvasListWithout(1); },
       {"Alma a fa alatt, alma", "ALMAfa"}},
      {"the list rebuilt shorter than the chosen row",
       [&] {
         chat_->DeleteDay(kEva, Today() - 10 + 2);
         RebuildEvasListWithout(1);
       },
       {"Alma a fa alatt, alma"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(ChooseEvasSecondDayBesidePetersDay());
    answer_ = 1;
    {
      hooks::ScopedMeddler meddler([&](const char*) { c.meanwhile(); });
      Frame_Chat2->MenuDeleteClick(nullptr);
    }
    std::vector<TDateTime> days;
    std::vector<std::string> eva;
    ASSERT_NO_FATAL_FAILURE(ListDaysAfterwards(days, eva));
    EXPECT_EQ(eva, c.eva);
  }
}

TEST_F(ConversationPageTest, TheCommentWindowStoresOnOkAndChangesNothingOnCancel) {
  ThreeArchiveDays();
  OpenEva();
  page_->TntLabelPageCtrl12Click(nullptr);
  Frame_Chat2->SetGridRow(1);
  hooks::QueueModalAnswer([](vcl::TCustomForm& f) {
    auto& comment = dynamic_cast<TForm_Comment&>(f);
    EXPECT_EQ(U8(comment.TntRichEditComment->Text()), "Alma a fa alatt, alma");
    comment.TntRichEditComment->SetText(u"gyümölcsös nap");
    comment.SetModalResult(vcl::mrCancel);
  });
  Frame_Chat2->MenuCommentClick(nullptr);
  EXPECT_EQ(U8(Frame_Chat2->ZORVGrid->Cells(1, 1)), "Alma a fa alatt, alma");
  hooks::QueueModalAnswer([](vcl::TCustomForm& f) {
    dynamic_cast<TForm_Comment&>(f).TntRichEditComment->SetText(u"gyümölcsös nap");
    f.SetModalResult(vcl::mrOk);
  });
  Frame_Chat2->MenuCommentClick(nullptr);
  EXPECT_EQ(U8(Frame_Chat2->ZORVGrid->Cells(1, 1)), "gyümölcsös nap");
  EXPECT_EQ(shown_, (std::vector<std::string>{"controls off", "controls on", "controls off", "controls on"}));
  // Stored: a fresh list reads it back.
  std::vector<TDateTime> days;
  std::vector<WideString> texts;
  chat_->ListDays(kEva, 10, days, texts);
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_EQ(U8(texts[0]), "gyümölcsös nap");
  EXPECT_FALSE(Form_Comment->Visible());
}

// The comment window's loop runs the balloon, the inbox and an answered call, which open a partner
// (another one, or the same one with her waiting messages); the day list may be rebuilt meanwhile.
// The comment goes to the day chosen, of the partner chosen, or nowhere.
TEST_F(ConversationPageTest, ACommentGoesToTheChosenDayWhateverOpensWhileTheCommentWindowRuns) {
  struct Case {
    const char* name;
    std::function<void()> meanwhile;
    std::vector<std::string> eva;  // Éva's day texts afterwards, as the store lists them
  };
  const Case cases[] = {
      {"another partner opened", [this] { OpenPeter(); }, {"Alma a fa alatt, alma", "a körtés nap", "ALMAfa"}},
      {"the same partner opened with her waiting message",
       [this] {
         waiting_ = {Waiting(kEva, 801, "NORMAL", u"Szia Anna")};
         OpenEva();
       },
       {"Alma a fa alatt, alma", "szilvás nap", "ALMAfa", "Szia Anna"}},
      {"another partner, then the same again",
       [&] {
         OpenPeter();
         OpenEva();
       },
       {"Alma a fa alatt, alma", "szilvás nap", "ALMAfa"}},
      {"the list rebuilt without an earlier day", [this] { RebuildEvasListWithout(0); }, {"szilvás nap", "ALMAfa"}},
      {"the list rebuilt without the chosen day",
       [this] { RebuildEvasListWithout(1); },
       {"Alma a fa alatt, alma", "ALMAfa"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(ChooseEvasSecondDayBesidePetersDay());
    hooks::QueueModalAnswer([&](vcl::TCustomForm& f) {
      c.meanwhile();
      dynamic_cast<TForm_Comment&>(f).TntRichEditComment->SetText(u"szilvás nap");
      f.SetModalResult(vcl::mrOk);
    });
    Frame_Chat2->MenuCommentClick(nullptr);
    EXPECT_FALSE(Form_Comment->Visible());

    std::vector<TDateTime> days;
    std::vector<std::string> eva;
    // The page's list and grid say what the store holds for each of their days.
    ASSERT_NO_FATAL_FAILURE(ListDaysAfterwards(days, eva));
    EXPECT_EQ(eva, c.eva);
    if (page_->PartnerId != kEva || page_->ChatTab != 2) continue;
    for (size_t k = 0; k < page_->ChatArchiveDays.size(); ++k) {
      const auto at = std::find(days.begin(), days.end(), page_->ChatArchiveDays[k]);
      ASSERT_NE(at, days.end());
      const std::string stored = eva[static_cast<size_t>(at - days.begin())];
      EXPECT_EQ(U8(page_->ChatArchiveTexts[k]), stored) << "day " << k;
      EXPECT_EQ(U8(Frame_Chat2->ZORVGrid->Cells(1, static_cast<int>(k) + 1)), stored) << "row " << k + 1;
    }
  }
}

TEST_F(ConversationPageTest, WithdrawingAPendingMessageDropsItFromQueueAndListAndKeepsItWithdrawn) {
  ASSERT_TRUE(chat_->Enqueue(kEva, TChatTools::kNormal, u"mégsem"));
  (*clock_)->Advance(20000);
  page_->TimerMsgListQueue.SetEnabled(true);
  OpenEva();
  vcl::TTntListView* list = Frame_Chat1->TntListViewMsgListQueue;
  ASSERT_EQ(list->ItemCount(), 1);
  Frame_Chat1->PopUpMsgDeleteClick(nullptr);
  EXPECT_EQ(list->ItemCount(), 1) << "nothing selected";
  list->SetItemIndex(0);
  Frame_Chat1->PopUpMsgDeleteClick(nullptr);
  EXPECT_EQ(list->ItemCount(), 0);
  EXPECT_TRUE(QueuedKinds(kEva).empty());
  chat_->SetPartner(0);
  chat_->SetPartner(kEva);
  ASSERT_EQ(chat_->Archive.size(), 1u);
  EXPECT_EQ(chat_->Archive[0].Seen, 2);
}

TEST_F(ConversationPageTest, WithdrawingARowWithoutAPositiveIdChangesNoRecord) {
  ASSERT_TRUE(chat_->Enqueue(kEva, TChatTools::kNormal, u"marad"));
  NextSecond();
  ASSERT_TRUE(chat_->Enqueue(kEva, TChatTools::kNormal, u"ez is"));
  OpenEva();
  vcl::TTntListView* list = Frame_Chat1->TntListViewMsgListQueue;
  for (const char16_t* id : {u"x", u"0", u"-3", u""}) {
    SCOPED_TRACE(U8(id));
    vcl::TListItem* row = list->AddItem();
    row->SetCaption(u"egy sor");
    row->SubItems()->Add(id);
    row->SubItems()->Add(u"0");
    list->SetItemIndex(list->ItemCount() - 1);
    Frame_Chat1->PopUpMsgDeleteClick(nullptr);
    EXPECT_EQ(QueuedKinds(kEva), (std::vector<std::string>{TChatTools::kNormal, TChatTools::kNormal}));
    chat_->SetPartner(0);
    chat_->SetPartner(kEva);
    ASSERT_EQ(chat_->Archive.size(), 2u);
    for (const auto& record : chat_->Archive) EXPECT_EQ(record.Seen, 0);
  }
}

TEST_F(ConversationPageTest, TheCallArchiveListsThePartnersRecordingsInDateOrderWithComments) {
  const fs::path voice = tmp_.path() / "VOICE";
  for (const char* name : {"20260301_101500_eva.zoa", "20250102_080000_EVA.zoa", "20250101_090000_peter.zoa",
                           "20250103_090000_eva.txt"})
    std::ofstream(voice / name) << "x";
  {
    TIniFileZORV ini(W((voice / "voice.ini").string()));
    ini.WriteWideString("20260301_101500_eva.zoa", "comment", u"első óra");
  }
  OpenEva();
  page_->TntLabelPageCtrl13Click(nullptr);
  ASSERT_EQ(page_->CallRecordings.size(), 2u);
  EXPECT_EQ(fs::path(U8(page_->CallRecordings[0].Path)).filename(), "20250102_080000_EVA.zoa");
  EXPECT_EQ(fs::path(U8(page_->CallRecordings[1].Path)).filename(), "20260301_101500_eva.zoa");
  EXPECT_EQ(U8(page_->CallRecordings[1].Comment), "első óra");
  EXPECT_EQ(U8(page_->CallRecordings[0].Comment), "");
}

TEST_F(ConversationPageTest, HangingUpLeavesAMissedCallNoticeOnlyAfterMoreThanFiveSecondsOfCalling) {
  struct Case {
    int32_t mode;
    int callingMs;
    bool notice;
  } cases[] = {{TVoiceComm::MODE_CALLING, 5000, false},
               {TVoiceComm::MODE_CALLING, 6000, true},
               {TVoiceComm::MODE_SPEAKING, 10000, false},
               {TVoiceComm::MODE_CHAT, 10000, false}};
  OpenEva();
  for (const Case& c : cases) {
    chat_->Queue.clear();
    voice_.Mode = c.mode;
    voice_.CallStart = vcl::GetClock().WallMs() / 1000;
    (*clock_)->Advance(static_cast<uint64_t>(c.callingMs));
    voice_.Modes.clear();
    page_->ZORVColorButtonHangUpClick(nullptr);
    EXPECT_EQ(QueuedKinds(kEva).size(), c.notice ? 1u : 0u) << c.mode << " " << c.callingMs;
    if (c.notice) {
      EXPECT_EQ(U8(chat_->Queue.back().Text), TChatTools::kCallNotice);
    }
    EXPECT_EQ(voice_.Modes, (std::vector<int32_t>{TVoiceComm::MODE_CHAT}));
  }
}

TEST_F(ConversationPageTest, AFailedCallKeepsTheModeAndTheRingBackPlaysEveryTwoSeconds) {
  OpenEva();
  voice_.Mode = TVoiceComm::MODE_CHAT;
  page_->ZORVColorButtonCallClick(nullptr);  // no core library: the call is refused
  EXPECT_TRUE(voice_.Modes.empty());
  page_->TimerCall.SetEnabled(true);
  for (int i = 0; i < 3; ++i) {
    (*clock_)->Advance(2000);
    app_->ProcessMessages();
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while ((rings_ <= i || page_->CallSoundPlaying()) && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  page_->TimerCall.SetEnabled(false);
  EXPECT_EQ(rings_, 3);
}

TEST_F(ConversationPageTest, AddingThePartnerMovesItBetweenTheTablesOnceAndAFailedStatementChangesNothing) {
  std::vector<TPartner> partners(kPartnerTableSize), blocked(kPartnerTableSize);
  int partnerCount = 1, blockedCount = 2;
  partners[0].Id = kPeter;
  blocked[0].Id = kEva;
  blocked[1].Id = 99;
  std::vector<AnsiString> sent;
  bool accept = true;
  TPartnerPageContext& p = PartnerPageContext();
  p.Partners = [&] { return TPartnerTable{&partners, &partnerCount}; };
  p.Blocked = [&] { return TPartnerTable{&blocked, &blockedCount}; };
  p.ExecSQL = [&](const AnsiString& statement) {
    sent.push_back(statement);
    return accept;
  };
  p.Error = [this](const AnsiString& key) { shown_.push_back("E " + key); };
  p.CurrentPartnerReachable = [] { return true; };
  p.CurrentPartnerPingAge = [] { return 12; };
  OpenEva();

  accept = false;
  page_->PopUpAddPartnerClick(nullptr);
  EXPECT_EQ(shown_, std::vector<std::string>{"E ERR#PARTNER_NEW"});
  EXPECT_EQ(blockedCount, 2);
  EXPECT_EQ(partnerCount, 1);

  accept = true;
  for (int round = 0; round < 2; ++round) page_->PopUpAddPartnerClick(nullptr);
  EXPECT_EQ(sent.back(), "INSERT INTO users_conn (id_user,id_user_conn,type_conn) VALUES (1001,42,1) "
                         "ON DUPLICATE KEY UPDATE type_conn=VALUES(type_conn)");
  ASSERT_EQ(blockedCount, 1);
  EXPECT_EQ(blocked[0].Id, 99);
  ASSERT_EQ(partnerCount, 2);
  EXPECT_EQ(partners[1].Id, kEva);
  EXPECT_EQ(U8(partners[1].Name), "Kiss Éva");
  EXPECT_EQ(partners[1].CommType, 2);
  EXPECT_TRUE(partners[1].Reachable);
  EXPECT_EQ(partners[1].PingAge, 12);

  page_->PopUpAddPartnerTiltottClick(nullptr);
  EXPECT_EQ(sent.back(), "INSERT INTO users_conn (id_user,id_user_conn,type_conn) VALUES (1001,42,2) "
                         "ON DUPLICATE KEY UPDATE type_conn=VALUES(type_conn)");
  EXPECT_EQ(partnerCount, 1);
  ASSERT_EQ(blockedCount, 2);
  EXPECT_EQ(blocked[1].Id, kEva);
  EXPECT_FALSE(blocked[1].Reachable);
  EXPECT_EQ(blocked[1].PingAge, -1);
}

// A partner opened from the unread list is of unknown kind: "Határidőnapló" stays disabled until
// "add to partners" has read his kind from the service; then the calendar gets it.
TEST_F(ConversationPageTest, AddingAPartnerOfUnknownKindTakesTheServicesKindForTheCalendar) {
  std::vector<TPartner> partners(kPartnerTableSize), blocked(kPartnerTableSize);
  int partnerCount = 0, blockedCount = 0;
  std::vector<std::string> sent, calendar;
  TPartnerPageContext& p = PartnerPageContext();
  p.Partners = [&] { return TPartnerTable{&partners, &partnerCount}; };
  p.Blocked = [&] { return TPartnerTable{&blocked, &blockedCount}; };
  p.ExecSQL = [&](const AnsiString& statement) {
    sent.push_back(statement);
    return true;
  };
  const int32_t serviceKind = 2;
  p.OpenSQL = [&](const AnsiString& statement, vcl::TStrings& rows) {
    sent.push_back(statement);
    if (statement == "SELECT commtype FROM users WHERE id=" + std::to_string(kEva))
      rows.Add("\"" + std::to_string(serviceKind) + "\"");
    return true;
  };
  p.SetCalendarPartner = [&](int32_t id, const WideString&, const AnsiString& userName, const WideString&, int32_t kind) {
    calendar.push_back(std::to_string(id) + "|" + userName + "|" + std::to_string(kind));
  };
  page_->OpenPartner(kEva, u"Kiss Éva", "eva", u"", -1, true, 0, 30);
  // The right press on the partner panel decides the item.
  auto rightPress = [&] {
    ASSERT_TRUE(page_->ZORVPanelPartner1->OnContextPopup);
    bool handled = false;
    page_->ZORVPanelPartner1->OnContextPopup(page_->ZORVPanelPartner1, vcl::TPoint(10, 10), handled);
    EXPECT_FALSE(handled);  // the menu still shows
  };
  page_->PopUpHatarido->SetEnabled(true);
  rightPress();
  EXPECT_FALSE(page_->PopUpHatarido->Enabled());

  page_->PopUpAddPartnerClick(nullptr);
  EXPECT_EQ(page_->PartnerKind, serviceKind);
  ASSERT_EQ(partnerCount, 1);
  EXPECT_EQ(partners[0].CommType, serviceKind);
  EXPECT_EQ(page_->RecentPartners[0].Kind, serviceKind);
  rightPress();
  EXPECT_TRUE(page_->PopUpHatarido->Enabled());
  page_->PopUpHataridoClick(nullptr);
  EXPECT_EQ(calendar, std::vector<std::string>{std::to_string(kEva) + "|eva|" + std::to_string(serviceKind)});

  // A partner of known kind is not asked for again.
  sent.clear();
  OpenEva();
  page_->PopUpAddPartnerClick(nullptr);
  EXPECT_EQ(sent.size(), 1u);
}

// The file goes to the partner shown when the file was asked for, or to no one when the dialog's
// loop opened another partner.
TEST_F(ConversationPageTest, AFileIsOfferedOnlyToThePartnerShownWhenItWasChosen) {
  auto* open = vcl::New<vcl::TTntOpenDialog>(form_.get());
  PartnerPageContext().OpenDialog = [open] { return open; };
  const std::string file = (tmp_.path() / "lecke.txt").string();
  struct Case {
    const char* name;
    std::function<void()> meanwhile;
    std::vector<std::string> offered;
  };
  const Case cases[] = {
      {"nothing", [] {}, {std::to_string(kEva) + " eva " + file + " Kiss Éva"}},
      {"another partner opened", [this] { page_->OpenPartner(kPeter, u"Nagy Péter", "peter", u"", 1, true, 0, 30); }, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    voice_.Transfers.clear();
    OpenEva();
    hooks::QueueDialogAnswer([&](vcl::TCommonDialog& d) {
      dynamic_cast<vcl::TOpenDialog&>(d).SetFileName(W(file));
      return true;
    });
    hooks::ScopedMeddler meddler([&](const char*) { c.meanwhile(); });
    page_->FileTransfer32Click(nullptr);
    EXPECT_EQ(voice_.Transfers, c.offered);
  }
}

// The statement's wait runs the window's messages; another partner opened there changes neither the
// statement nor the tables: the chosen partner moves, the one opened stays where she was.
TEST_F(ConversationPageTest, AddingMovesThePartnerChosenWhateverOpensDuringTheStatement) {
  constexpr int32_t kBlockedUser = 1005;  // a blocked user of the demo learner
  StartDemoService();
  blockedCount_ = 2;
  blocked_[0].Id = kPeter;
  blocked_[1].Id = kBlockedUser;
  partnerCount_ = 0;
  TPartnerPageContext& p = PartnerPageContext();
  p.Partners = [this] { return TPartnerTable{&partners_, &partnerCount_}; };
  p.Blocked = [this] { return TPartnerTable{&blocked_, &blockedCount_}; };
  p.ExecSQL = [this](const AnsiString& statement) { return gateway_->ExecSQL(statement, false); };
  p.Error = [this](const AnsiString& key) { shown_.push_back("E " + key); };
  page_->OpenPartner(kBlockedUser, u"Zavaró Zoltán", "zavaro", u"", 0, false, 0, -1);
  int meddled = 0;
  {
    hooks::ScopedMeddler meddler([&](const char* where) {
      if (std::string(where) != "gateway") return;
      ++meddled;
      page_->OpenPartner(kPeter, u"Nagy Péter", "peter", u"", 2, true, 0, 30);
    });
    page_->PopUpAddPartnerClick(nullptr);
  }
  EXPECT_EQ(meddled, 1);
  EXPECT_TRUE(shown_.empty());
  ASSERT_EQ(blockedCount_, 1);
  EXPECT_EQ(blocked_[0].Id, kPeter);
  ASSERT_EQ(partnerCount_, 1);
  EXPECT_EQ(partners_[0].Id, kBlockedUser);
  EXPECT_EQ(U8(partners_[0].Name), "Zavaró Zoltán");
  EXPECT_EQ(partners_[0].UserName, "zavaro");
  const testbed::GatewayOutcome out =
      service_->Execute("maribunda", "OpenSQL",
                        "SELECT id_user_conn, type_conn FROM users_conn WHERE id_user=1001 and id_user_conn in (" +
                            std::to_string(kBlockedUser) + "," + std::to_string(kPeter) + ")");
  ASSERT_TRUE(out.ok) << out.error;
  // One link, the chosen user's, now a partner's.
  const size_t end = out.body.find("\r\n");
  ASSERT_NE(end, std::string::npos) << out.body;
  EXPECT_EQ(out.body.find("\r\n", end + 2), std::string::npos) << out.body;
  std::vector<AnsiString> fields;
  TTools::ParseReplyRow(out.body.substr(0, end), fields);
  EXPECT_EQ(fields, (std::vector<AnsiString>{std::to_string(kBlockedUser), "1"})) << out.body;
  gateway_.reset();
  Pump([] { return GatewayWorkersAlive() == 0; });
  service_->Stop();
  net::SetTrustedCaFile("");
}

// Without a chat store the waiting messages stay in the inbox for a later opening.
TEST_F(ConversationPageTest, WithoutAChatStoreTheWaitingMessagesStayWaiting) {
  waiting_ = {Waiting(kEva, 901, "NORMAL", u"Szia Anna")};
  ConversationPageContext().ChatStore = [] { return static_cast<TChatTools*>(nullptr); };
  OpenEva();
  ASSERT_EQ(waiting_.size(), 1u);
  ConversationPageContext().ChatStore = [this] { return chat_.get(); };
  OpenEva();
  EXPECT_TRUE(waiting_.empty());
  EXPECT_NE(LiveText().find("Szia Anna"), std::string::npos) << LiveText();
}

TEST_F(ConversationPageTest, TheModeSetsTheCallButtonsTheRingBackAndTheTabsAndWaitingLeavesThemAsTheyWere) {
  voice_.Host.ShowMode = [this](int32_t mode) { page_->ShowMode(mode); };
  // The main window's partner and conversation tabs, as the page asks for them.
  std::vector<std::pair<bool, bool>> tabs;
  ConversationPageContext().EnableModeTabs = [&](bool partners, bool conversation) {
    tabs.emplace_back(partners, conversation);
  };
  struct Case {
    int32_t mode;
    bool call, hangUp, ringBack, partnerTab, conversationTab;
  };
  const Case cases[] = {
      {TVoiceComm::MODE_CHAT, true, false, false, true, true},
      {TVoiceComm::MODE_CALLING, false, true, true, false, true},
      {TVoiceComm::MODE_RINGING, false, true, false, false, true},
      {TVoiceComm::MODE_SPEAKING, false, true, false, false, true},
      {TVoiceComm::MODE_SELECT, false, false, false, true, false},
      {TVoiceComm::MODE_CALLING, false, true, true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    tabs.clear();
    // Waiting after each mode leaves what that mode set and asks the window for nothing.
    for (const int32_t mode : {c.mode, int32_t(TVoiceComm::MODE_WAITING)}) {
      voice_.SetMode(mode);
      EXPECT_EQ(page_->ZORVColorButtonCall->Enabled(), c.call);
      EXPECT_EQ(page_->ZORVColorButtonHangUp->Enabled(), c.hangUp);
      EXPECT_EQ(page_->TimerCall.Enabled(), c.ringBack);
      EXPECT_EQ(tabs, (std::vector<std::pair<bool, bool>>{{c.partnerTab, c.conversationTab}}));
    }
  }
  voice_.SetMode(TVoiceComm::MODE_CHAT);
}

TEST_F(ConversationPageTest, TheRingBackPlaysOnAThreadOfItsOwnOneToneAtATime) {
  std::mutex m;
  std::condition_variable cv;
  bool release = false;
  std::atomic<int> tones{0};
  std::atomic<bool> playing{false};
  ConversationPageContext().PlayCallSound = [&] {
    playing = true;
    ++tones;
    std::unique_lock<std::mutex> l(m);
    cv.wait_for(l, std::chrono::seconds(20), [&] { return release; });
    playing = false;
  };
  auto releaseTone = [&] {
    {
      std::lock_guard<std::mutex> g(m);
      release = true;
    }
    cv.notify_all();
  };
  auto tick = [&](uint64_t ms) {
    (*clock_)->Advance(ms);
    app_->ProcessMessages();
  };
  auto waitFor = [](const std::function<bool()>& cond) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!cond() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return cond();
  };

  page_->TimerCall.SetEnabled(true);
  tick(2000);
  ASSERT_TRUE(waitFor([&] { return playing.load(); }));
  // Another timer of the window fires while the tone sounds; a ring-back tick then starts no second tone.
  bool otherFiredWhilePlaying = false;
  vcl::TTimer other;
  other.SetInterval(100);
  other.SetOnTimer([&](vcl::TObject*) {
    otherFiredWhilePlaying = playing;
    other.SetEnabled(false);
  });
  other.SetEnabled(true);
  tick(100);
  EXPECT_TRUE(otherFiredWhilePlaying);
  tick(2000);
  EXPECT_EQ(tones, 1);
  releaseTone();
  ASSERT_TRUE(waitFor([&] { return !playing.load(); }));
  tick(2000);
  EXPECT_TRUE(waitFor([&] { return tones == 2 && !playing; }));
  page_->TimerCall.SetEnabled(false);
}

TEST_F(ConversationPageTest, AddingKeepsTheLinksCommentAndAFailedOrFullAddChangesNothing) {
  constexpr int32_t kBlockedUser = 1005;  // a blocked user of the demo learner, with a comment
  testbed::Options o;
  o.dir = tmp_.path() / "testbed";
  o.seed = testbed::Seed::Demo;
  testbed::Testbed service(o);
  service.Start();
  net::SetTrustedCaFile(service.CaFile().string());
  auto gateway = std::make_unique<TGatewayClient>();
  gateway->DbHost1 = gateway->BinHost1 = service.HttpAddress();
  gateway->DbProtocol1 = gateway->BinProtocol1 = "http";
  gateway->DbHost2 = gateway->BinHost2 = service.HttpsAddress();
  gateway->DbProtocol2 = gateway->BinProtocol2 = "https";
  auto link = [&] {
    const testbed::GatewayOutcome out = service.Execute(
        "maribunda", "OpenSQL",
        "SELECT type_conn, comment FROM users_conn WHERE id_user=1001 and id_user_conn=" + std::to_string(kBlockedUser));
    EXPECT_TRUE(out.ok) << out.error;
    return out.body;
  };
  auto sentToService = [&] {
    int n = 0;
    for (const auto& st : service.Statements()) n += st.text.find("users_conn (id_user,id_user_conn") != std::string::npos;
    return n;
  };
  const std::string before = link();
  ASSERT_NE(before.find("Zavar az órákon"), std::string::npos) << before;

  struct Case {
    const char* what;
    bool fail;
    bool full;
    bool added;
    bool cut = false;  // the first reply cut after the service stored the link: sent again
  };
  const Case cases[] = {{"refused by the service", true, false, false},
                        {"the partner table full", false, true, false},
                        {"added", false, false, true},
                        {"added, the first reply cut", false, false, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    blockedCount_ = 1;
    blocked_[0] = TPartner{};
    blocked_[0].Id = kBlockedUser;
    partnerCount_ = c.full ? kPartnerTableSize : 0;
    for (int i = 0; i < partnerCount_; ++i) partners_[size_t(i)].Id = 5000 + i;
    shown_.clear();
    TPartnerPageContext& p = PartnerPageContext();
    p.Partners = [this] { return TPartnerTable{&partners_, &partnerCount_}; };
    p.Blocked = [this] { return TPartnerTable{&blocked_, &blockedCount_}; };
    p.ExecSQL = [&](const AnsiString& statement) { return gateway->ExecSQL(statement, false); };
    p.Error = [this](const AnsiString& key) { shown_.push_back("E " + key); };
    service.ClearFaults();
    if (c.fail) {
      testbed::Fault f;
      f.kind = testbed::FaultKind::FailureAnswer;
      f.statementContains = "users_conn";
      service.AddFault(f);
    }
    if (c.cut) {
      testbed::Fault f;
      f.kind = testbed::FaultKind::CloseMidReply;
      f.statementContains = "users_conn";
      service.AddFault(f);
      // The link is blocked again, as before the first case.
      ASSERT_TRUE(service.Execute("maribunda", "ExecSQL",
                                  "UPDATE users_conn SET type_conn=2 WHERE id_user=1001 and id_user_conn=" +
                                      std::to_string(kBlockedUser)).ok);
    }
    const int sentBefore = sentToService();
    page_->OpenPartner(kBlockedUser, u"Zavaró Zoltán", "zavaro", u"", 0, false, 0, -1);
    // The worker's pause before it sends again passes in virtual time.
    WithRetriesPassing([&] { page_->PopUpAddPartnerClick(nullptr); });
    if (c.cut) { EXPECT_EQ(sentToService() - sentBefore, 2) << "the statement was not sent again"; }

    // (A refused statement is not served, so the service records it only when it ran.)
    if (!c.fail) { EXPECT_EQ(sentToService() == sentBefore, c.full); }
    EXPECT_EQ(shown_, c.added ? std::vector<std::string>{} : std::vector<std::string>{"E ERR#PARTNER_NEW"});
    EXPECT_EQ(blockedCount_, c.added ? 0 : 1);
    EXPECT_EQ(partnerCount_, c.full ? kPartnerTableSize : c.added ? 1 : 0);
    const std::string now = link();
    if (c.added) {
      std::vector<AnsiString> fields;
      TTools::ParseReplyRow(now.substr(0, now.find("\r\n")), fields);
      ASSERT_EQ(fields.size(), 2u) << now;
      EXPECT_EQ(fields[0], "1");
      EXPECT_NE(now.find("Zavar az órákon"), std::string::npos) << now;
    } else {
      EXPECT_EQ(now, before);
    }
  }
  gateway.reset();
  Pump([] { return GatewayWorkersAlive() == 0; });
  service.Stop();
  net::SetTrustedCaFile("");
}

TEST_F(ConversationPageTest, TheUnreadListClosesWithOkOnADoubleClick) {
  auto* dialog = vcl::New<TForm_ChatMsgList>(form_.get());
  ASSERT_EQ(dialog->TntListView->ColumnCount(), 3);
  EXPECT_EQ(U8(dialog->TntListView->Column(2)->Caption()), "Üzenet");
  hooks::QueueModalAnswer([](vcl::TCustomForm& f) { dynamic_cast<TForm_ChatMsgList&>(f).TntListViewDblClick(nullptr); });
  EXPECT_EQ(dialog->ShowModal(), vcl::mrOk);
  dialog->Free();
}

TEST_F(ConversationPageTest, PictureOfThePage) {
  ASSERT_TRUE(chat_->Enqueue(kEva, TChatTools::kNormal, u"Szia! Ráérsz ma este? :::2:::"));
  (*clock_)->Advance(20000);
  waiting_ = {Waiting(kEva, 700, "NORMAL", u"Igen, hétkor hívlak.")};
  OpenEva();
  app_->ProcessMessages();
  const fs::path dir = uitest::ArtifactDir() / "conversation";
  fs::create_directories(dir);
  EXPECT_TRUE(hooks::GrabToPng(page_, (dir / "conversation-page.png").string()));
}

// Pictures of the archive and its windows, for a person to look at.
TEST_F(ConversationPageTest, PicturesOfTheArchiveAndItsWindows) {
  ThreeArchiveDays();
  OpenEva();
  const fs::path dir = uitest::ArtifactDir() / "conversation";
  fs::create_directories(dir);
  page_->TntLabelPageCtrl12Click(nullptr);
  Frame_Chat2->TNTEditSearch->SetText(u"ALMA");
  Frame_Chat2->ZORVColorButtonSearchClick(nullptr);
  app_->ProcessMessages();
  EXPECT_TRUE(hooks::GrabToPng(page_, (dir / "chat2-days.png").string()));

  Frame_Chat2->SetGridRow(1);
  Frame_Chat2->ZORVGridDblClick(nullptr);
  app_->ProcessMessages();
  EXPECT_FALSE(MarkedRuns().empty());
  EXPECT_TRUE(hooks::GrabToPng(page_, (dir / "chat2-day-found.png").string()));
  ASSERT_TRUE(Form_Search->Visible());
  EXPECT_TRUE(hooks::GrabToPng(Form_Search, (dir / "search-window.png").string()));

  Form_Comment->TntRichEditComment->SetText(u"Almás beszélgetés");
  Form_Comment->Show();
  app_->ProcessMessages();
  EXPECT_TRUE(hooks::GrabToPng(Form_Comment, (dir / "comment-window.png").string()));
  Form_Comment->Hide();

  std::unique_ptr<TForm_ChatMsgList> list(vcl::New<TForm_ChatMsgList>(nullptr));
  const char16_t* rows[][3] = {{u"2026.12.15. 18:02:11", u"Kiss Éva", u"Ráérsz ma este?"},
                               {u"2026.12.15. 18:05:40", u"peter77", u"Hívj fel, ha hazaértél!"}};
  for (const auto& r : rows) {
    vcl::TListItem* item = list->TntListView->AddItem();
    item->SetCaption(r[0]);
    item->SubItems()->Add(r[1]);
    item->SubItems()->Add(r[2]);
  }
  list->Show();
  app_->ProcessMessages();
  EXPECT_TRUE(hooks::GrabToPng(list.get(), (dir / "chatmsglist.png").string()));
}

}  // namespace
}  // namespace convpagetest
