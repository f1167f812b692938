// The history page on the main window logged in as the demo learner: the two lists over
// "question.lst" and "history.lst" written through the stores, when they reload, the selection the
// menu acts on, the deletions, the dictionary look-up, and the contact actions against recording
// doubles of the conversation page and the voice binding.
#include <gtest/gtest.h>

#include <QImage>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "VoiceCommDouble.h"
#include "client/conversation/pages/Frame32.h"
#include "client/conversation/pages/FrameChat.h"
#include "client/drills/history/HistoryQTools.h"
#include "client/drills/history/HistoryTools.h"
#include "client/drills/pages/Frame7.h"
#include "client/drills/pages/Frame71.h"
#include "client/drills/pages/Frame72.h"
#include "client/lessons/pages/Frame5.h"
#include "client/shell/support/WordPagesFixture.h"
#include "platform/vcl/Dialogs.h"
#include "platform/vcl/TestHooks.h"
#include "platform/win/Shell.h"

namespace {

namespace fs = std::filesystem;
namespace hooks = vcl::testhooks;

constexpr int32_t kPartner = 1003;  // john, a partner of the demo learner
constexpr int32_t kStranger = 1002;  // tanar, not in the learner's partner table
constexpr TDateTime kDay = 46000;    // a whole day

// The conversation page as the history page reaches it: what was opened and clicked.
class TFrame32Double : public TFrame32 {
 public:
  using TFrame32::TFrame32;
  void OpenPartner(int32_t partnerId, const WideString& fullName, const AnsiString& userName,
                   const WideString& comment, int32_t kind, bool online, TDateTime, int32_t) override {
    TFrame32::OpenPartner(partnerId, fullName, userName, comment, kind, online, 0, 0);
    Opened.push_back(std::to_string(partnerId) + "|" + vcl::WideToUtf8(fullName) + "|" + userName + "|" +
                     vcl::WideToUtf8(comment) + "|" + std::to_string(kind) + "|" + std::to_string(online));
  }
  void ZORVColorButtonCallClick(vcl::TObject*) override { Clicks.push_back("call"); }
  void TntLabelPageCtrl12Click(vcl::TObject*) override {
    Clicks.push_back("chat archive");
    ChatArchiveDays = ArchivedDays;
  }
  void TntLabelPageCtrl13Click(vcl::TObject*) override { Clicks.push_back("call archive"); }

  std::vector<std::string> Opened, Clicks;
  std::vector<TDateTime> ArchivedDays;
};

class TChatArchiveDouble : public TFrame_Chat2 {
 public:
  using TFrame_Chat2::TFrame_Chat2;
  void ZORVGridDblClick(vcl::TObject*) override { OpenedRow = GridRow; }
  int OpenedRow = 0;
};

class HistoryPagesTest : public shelltest::WordPagesTest {
 protected:
  void SetUp() override {
    shelltest::WordPagesTest::SetUp();
    LogInAndRecord();
    voice_ = new TVoiceCommDouble;
    Form()->VoiceComm.reset(voice_);
    win::RecordShellRequests(true);
    win::ClearRecordedShellRequests();
  }
  void TearDown() override {
    win::RecordShellRequests(false);
    if (realFrame32_) Frame32 = realFrame32_;
    shelltest::WordPagesTest::TearDown();
  }

  THistoryQTools& Learning() { return *Form()->HistoryQTools; }
  THistoryTools& Conversation() { return *Form()->HistoryTools; }
  // The same files through stores of their own, which leave the window's stores' Changed alone.
  THistoryQTools OtherLearning() { return THistoryQTools(Learning().Folder); }
  THistoryTools OtherConversation() { return THistoryTools(Conversation().Folder); }

  void OpenPage() {
    ASSERT_TRUE(Form()->LeaveCurrentFrame());
    Form()->ZORVButtons[6]->Click();
    ASSERT_TRUE(Frame7->Visible());
  }
  static std::vector<std::u16string> Column(vcl::TTntListView* view, int subItem) {
    std::vector<std::u16string> texts;
    for (int i = 0; i < view->ItemCount(); ++i) texts.push_back(view->Item(i)->SubItems()->Get(subItem));
    return texts;
  }
  static void Select(vcl::TTntListView* view, std::initializer_list<int> rows) {
    view->ClearSelection();
    for (int r : rows) view->Item(r)->SetSelected(true);
  }
  // A point of the list over that item.
  static int RowY(vcl::TTntListView* view, int row) {
    for (int y = 0; y < view->Height(); ++y)
      if (view->GetItemAt(40, y) == view->Item(row)) return y;
    return -1;
  }
  // The conversation page replaced by its recording double, with an archive double.
  TFrame32Double* ConversationDouble() {
    realFrame32_ = Frame32;
    auto* page = vcl::New<TFrame32Double>(Form());
    page->SetParent(realFrame32_->Parent());
    page->SetVisible(false);
    auto* archive = vcl::New<TChatArchiveDouble>(page);
    page->FrameChatArchive = archive;
    archive_ = archive;
    Frame32 = page;
    return page;
  }
  void WriteConversation() {
    ASSERT_TRUE(Conversation().AddChat(kPartner, u"John Smith", "john", u"Hello there", kDay + 0.5));
    ASSERT_TRUE(Conversation().AddFileReceived(kStranger, u"Nagy Péter", "tanar",
                                               vcl::Utf8ToWide((tmp_.path() / "in" / "kep.jpg").string()),
                                               kDay + 0.6));
    ASSERT_TRUE(Conversation().AddIncomingCall(kStranger, u"Nagy Péter", "tanar", true, kDay + 0.7));
  }
  // The conversation tab of the page over the written conversation and its folder of received files.
  vcl::TTntListView* OpenConversationHistory() {
    fs::create_directories(tmp_.path() / "in");
    WriteConversation();
    OpenPage();
    Frame7->TntLabelPageCtrl12->Click();
    return Frame72->TntListView;
  }

  TVoiceCommDouble* voice_ = nullptr;
  TFrame32* realFrame32_ = nullptr;
  TChatArchiveDouble* archive_ = nullptr;
};

TEST_F(HistoryPagesTest, TheFirstOpeningShowsTheLearningTabLoaded) {
  ASSERT_TRUE(Learning().Append(1, 1, u"apple", kDay + 0.1));
  ASSERT_TRUE(Learning().Append(3, 0, u"pear", kDay + 0.2));
  ASSERT_TRUE(Conversation().AddChat(kPartner, u"John Smith", "john", u"Hi", kDay + 0.3));
  OpenPage();
  EXPECT_EQ(Frame7->CurrentPage, 1);
  EXPECT_TRUE(Frame71->Visible());
  EXPECT_FALSE(Frame72->Visible());
  EXPECT_EQ(Frame7->ZORVTab->TabIndex(), 0);
  // Newest first; each item carries its record, its picture the answer's state.
  vcl::TTntListView* view = Frame71->TntListView;
  EXPECT_EQ(Column(view, THistoryQTools::WSTR), (std::vector<std::u16string>{u"pear", u"apple"}));
  const auto* record = static_cast<const TQuestionRecord*>(view->Item(0)->Data());
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->Text, u"pear");
  EXPECT_EQ(view->Item(0)->ImageIndex(), 0);
  EXPECT_EQ(view->Item(1)->ImageIndex(), 1);
  EXPECT_EQ(Frame71->ImageList1->Count(), 2);
  EXPECT_EQ(Frame72->ImageList1->Count(), 6);
  // The conversation list is loaded too, ready for its tab.
  EXPECT_EQ(Frame72->TntListView->ItemCount(), 1);
  Grab(Form(), "history-learning.png");
}

TEST_F(HistoryPagesTest, AListReloadsOnlyWhenItsStoreChanged) {
  ASSERT_TRUE(Learning().Append(1, 1, u"one", kDay));
  ASSERT_TRUE(Conversation().AddChat(kPartner, u"John Smith", "john", u"Hi", kDay));
  OpenPage();
  struct Case {
    const char* name;
    std::function<void()> act;
    int learning, conversation;  // rows shown afterwards
  };
  const Case cases[] = {
      {"a drill answer, then the page again",
       [&] {
         ASSERT_TRUE(Learning().Append(1, 0, u"two", kDay + 0.1));
         OpenPage();
       },
       2, 1},
      {"the page again without a change (the file grew behind the store)",
       [&] {
         ASSERT_TRUE(OtherLearning().Append(1, 0, u"unseen", kDay + 0.2));
         OpenPage();
       },
       2, 1},
      {"the conversation tab after a chat",
       [&] {
         ASSERT_TRUE(Conversation().AddChat(kStranger, u"Nagy Péter", "tanar", u"Szia", kDay + 0.3));
         Frame7->TntLabelPageCtrl12->Click();
       },
       2, 2},
      {"back on the learning tab, its store unchanged",
       [&] {
         ASSERT_TRUE(OtherLearning().Append(1, 0, u"unseen too", kDay + 0.4));
         Frame7->TntLabelPageCtrl11->Click();
       },
       2, 2},
      {"the page again keeps the tab shown last",
       [&] {
         Frame7->TntLabelPageCtrl12->Click();
         OpenPage();
         EXPECT_EQ(Frame7->CurrentPage, 2);
         EXPECT_TRUE(Frame72->Visible());
         EXPECT_FALSE(Frame71->Visible());
       },
       2, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.act();
    EXPECT_EQ(Frame71->TntListView->ItemCount(), c.learning);
    EXPECT_EQ(Frame72->TntListView->ItemCount(), c.conversation);
  }
  Grab(Form(), "history-conversation.png");
}

TEST_F(HistoryPagesTest, TheRightButtonKeepsSeveralSelectedRowsAndDeleteWithoutRowsAsksNothing) {
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(Learning().Append(1, 1, u"w" + vcl::Utf8ToWide(std::to_string(i)), kDay + i));
  OpenPage();
  vcl::TTntListView* view = Frame71->TntListView;
  const int y2 = RowY(view, 2);
  ASSERT_GE(y2, 0);
  Select(view, {0, 1});
  Frame71->TntListViewMouseDown(view, vcl::mbRight, {}, 40, y2);
  EXPECT_EQ(view->SelCount(), 2);
  EXPECT_FALSE(view->Item(2)->Selected());
  Select(view, {0});
  Frame71->TntListViewMouseDown(view, vcl::mbRight, {}, 40, y2);
  EXPECT_EQ(view->SelCount(), 1);
  EXPECT_TRUE(view->Item(2)->Selected());

  view->ClearSelection();
  uint16_t key = VK_DELETE;
  Frame71->TntListViewKeyDown(view, key, {});
  EXPECT_EQ(CountShown('Q', "QST#HISTORY_DELETESELECTED"), 0);
  EXPECT_EQ(view->ItemCount(), 4);
}

TEST_F(HistoryPagesTest, BothDeletionsActThroughTheStoresAfterTheirQuestions) {
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(Learning().Append(1, 1, u"w" + vcl::Utf8ToWide(std::to_string(i)), kDay + i));
  WriteConversation();
  OpenPage();
  struct Page {
    const char* name;
    vcl::TTntListView* view;
    vcl::TTntMenuItem* deleteSelected;
    vcl::TTntMenuItem* deleteAll;
    int subItem;                                   // the column of the texts compared
    std::function<std::vector<std::u16string>()> file;  // the texts the file holds now
  };
  const Page pages[] = {
      {"learning", Frame71->TntListView, Frame71->DeleteSelected, Frame71->DeleteAll, THistoryQTools::WSTR,
       [this] {
         THistoryQTools::TRows rows;
         EXPECT_TRUE(OtherLearning().LoadList(rows));
         std::vector<std::u16string> texts;
         for (const auto& r : rows) texts.push_back(r.Value.Text);
         return texts;
       }},
      {"conversation", Frame72->TntListView, Frame72->DeleteSelected, Frame72->DeleteAll, THistoryTools::COMMENT,
       [this] {
         THistoryTools::TRows rows;
         EXPECT_TRUE(OtherConversation().LoadList(rows));
         std::vector<std::u16string> texts;
         for (const auto& r : rows) texts.push_back(r.Value.Text);
         return texts;
       }},
  };
  for (const Page& p : pages) {
    SCOPED_TRACE(p.name);
    std::vector<std::u16string> texts = Column(p.view, p.subItem);
    ASSERT_EQ(texts.size(), 3u);
    Select(p.view, {1});
    answerQuestion_ = [](const WideString&) { return 2; };
    p.deleteSelected->Click();
    EXPECT_EQ(p.file(), texts);
    answerQuestion_ = nullptr;
    p.deleteSelected->Click();
    texts.erase(texts.begin() + 1);
    EXPECT_EQ(p.file(), texts);
    EXPECT_EQ(Column(p.view, p.subItem), texts);

    answerQuestion_ = [](const WideString&) { return 2; };
    p.deleteAll->Click();
    EXPECT_EQ(p.file(), texts);
    answerQuestion_ = nullptr;
    p.deleteAll->Click();
    EXPECT_TRUE(p.file().empty());
    EXPECT_EQ(p.view->ItemCount(), 0);
  }
  EXPECT_EQ(CountShown('Q', "QST#HISTORY_DELETESELECTED"), 4);
  EXPECT_EQ(CountShown('Q', "QST#HISTORY_DELETE"), 4);
}

TEST_F(HistoryPagesTest, TheDictionaryItemSearchesTheRowsWord) {
  ASSERT_TRUE(Learning().Append(1, 1, u"apple", kDay));
  ASSERT_TRUE(Learning().Append(1, 1, u"pear", kDay + 1));
  OpenPage();
  Select(Frame71->TntListView, {1});
  Frame71->Szotar->Click();
  EXPECT_FALSE(Frame7->Visible());
  EXPECT_TRUE(Frame5->Visible());
  EXPECT_EQ(Frame5->TNTEditSearch->Text(), u"apple");
}

// ---- Contact actions ----

TEST_F(HistoryPagesTest, ChatOpensTheRowsUserAsTheConversationModeAllows) {
  WriteConversation();
  TFrame32Double* page = ConversationDouble();
  ASSERT_GE(Frame72->FindPartnerIndex(kPartner), 0);
  ASSERT_EQ(Frame72->FindPartnerIndex(kStranger), -1);
  const std::string partnerOpened = "1003|John Smith|john|Angol anyanyelvű partner|";
  // The partner's messages that waited since the login would go into the chat archive when its
  // conversation opens, and the history list would gain a row: this test is about the modes only.
  Form()->UnreadCount = 0;
  struct Case {
    const char* name;
    int32_t mode;
    int32_t shownUser;  // the user the conversation page shows
    int row;            // 0 the stranger's call, 2 the partner's chat
    bool opens;
    int32_t modeAfter;
  };
  const Case cases[] = {
      {"select, partner", TVoiceComm::MODE_SELECT, 0, 2, true, TVoiceComm::MODE_CHAT},
      {"select, another user", TVoiceComm::MODE_SELECT, 0, 0, true, TVoiceComm::MODE_CHAT},
      {"chat, partner", TVoiceComm::MODE_CHAT, kStranger, 2, true, TVoiceComm::MODE_CHAT},
      {"call with the same user", TVoiceComm::MODE_SPEAKING, kPartner, 2, true, TVoiceComm::MODE_SPEAKING},
      {"call with the same user, not a partner", TVoiceComm::MODE_CALLING, kStranger, 0, true,
       TVoiceComm::MODE_CALLING},
      {"call with another user", TVoiceComm::MODE_SPEAKING, kStranger, 2, false, TVoiceComm::MODE_SPEAKING},
      {"call with another user, not a partner", TVoiceComm::MODE_RINGING, kPartner, 0, false,
       TVoiceComm::MODE_RINGING},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OpenPage();
    Frame7->TntLabelPageCtrl12->Click();
    ASSERT_EQ(Frame72->TntListView->ItemCount(), 3);
    voice_->Mode = c.mode;
    page->PartnerId = c.shownUser;
    page->Opened.clear();
    Select(Frame72->TntListView, {c.row});
    Frame72->Chat->Click();
    EXPECT_EQ(voice_->Mode, c.modeAfter);
    EXPECT_EQ(Frame7->Visible(), !c.opens);
    ASSERT_EQ(page->Opened.size(), c.opens ? 1u : 0u);
    if (c.opens) {
      EXPECT_TRUE(page->Visible());
      const std::string expected =
          c.row == 2 ? partnerOpened : std::to_string(kStranger) + "|Nagy Péter|tanar||-1|0";
      EXPECT_EQ(page->Opened[0].substr(0, expected.size()), expected);
    }
  }
}

TEST_F(HistoryPagesTest, TheCallAndArchiveItemsOpenTheUserFirst) {
  WriteConversation();
  TFrame32Double* page = ConversationDouble();
  struct Case {
    const char* name;
    vcl::TTntMenuItem* item;
    std::vector<TDateTime> archived;
    std::vector<std::string> clicks;
    int openedRow;  // the chat archive row opened; 0 none
  };
  const Case cases[] = {
      {"call", Frame72->Call, {}, {"call"}, 0},
      {"call archive", Frame72->CallArchive, {}, {"call archive"}, 0},
      {"chat archive of an archived day", Frame72->ChatArchive, {kDay - 3, kDay, kDay + 1}, {"chat archive"}, 2},
      {"chat archive of a day not archived", Frame72->ChatArchive, {kDay - 3, kDay + 1}, {"chat archive"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OpenPage();
    Frame7->TntLabelPageCtrl12->Click();
    voice_->Mode = TVoiceComm::MODE_SELECT;
    page->Clicks.clear();
    page->ArchivedDays = c.archived;
    archive_->OpenedRow = 0;
    archive_->GridRow = 0;
    Select(Frame72->TntListView, {2});  // the partner's chat of kDay
    c.item->Click();
    EXPECT_EQ(page->Clicks, c.clicks);
    EXPECT_EQ(archive_->OpenedRow, c.openedRow);
    EXPECT_EQ(page->PartnerId, kPartner);
  }
}

// The open dialog's loop may reload the list under the menu (a call ended, the page was shown
// again) and another row may be chosen there: the file goes to the user of the row chosen first.
// Rows deleted before leave the list room, so the reload writes its rows where the old ones were:
// the chosen row's place then holds the record of another user.
TEST_F(HistoryPagesTest, AFileGoesToTheUserOfTheRowChosenBeforeTheDialog) {
  vcl::TTntListView* view = OpenConversationHistory();
  for (int i = 0; i < 3; ++i)
    ASSERT_TRUE(Conversation().AddIncomingCall(kStranger, u"Nagy Péter", "tanar", false, kDay + 0.71 + i * 0.01));
  Frame72->LoadList();
  ASSERT_EQ(view->ItemCount(), 6);
  Select(view, {0, 1, 2});  // the three calls just written
  Frame72->DeleteSelected->Click();
  ASSERT_EQ(view->ItemCount(), 3);  // call, received file, chat
  Select(view, {2});                // the chat with john
  hooks::QueueDialogAnswer([](vcl::TCommonDialog& d) {
    dynamic_cast<vcl::TTntOpenDialog&>(d).SetFileName(u"/tmp/lecke.txt");
    return true;
  });
  int meddled = 0;
  {
    hooks::ScopedMeddler meddler([&](const char* where) {
      if (std::string(where) != "dialog" || meddled++) return;
      ASSERT_TRUE(Conversation().AddIncomingCall(kStranger, u"Nagy Péter", "tanar", false, kDay + 0.8));
      Frame72->LoadList();
      ASSERT_EQ(view->ItemCount(), 4);
      Select(view, {0});
    });
    Frame72->FileSend->Click();
  }
  EXPECT_EQ(meddled, 1);
  EXPECT_EQ(voice_->Transfers, (std::vector<std::string>{"1003 john /tmp/lecke.txt John Smith"}));
}

TEST_F(HistoryPagesTest, FileItemsSendOpenAndExplore) {
  vcl::TTntListView* view = OpenConversationHistory();
  ASSERT_EQ(view->ItemCount(), 3);  // call, received file, chat

  // "File megnyitás" is enabled only on file rows; with no row the menu keeps its state.
  for (int row : {0, 1, 2}) {
    Select(view, {row});
    Frame72->TntPopupMenu1Popup(Frame72->TntPopupMenu1);
    EXPECT_EQ(Frame72->FileOpen->Enabled(), row == 1) << row;
  }
  view->ClearSelection();
  Frame72->TntPopupMenu1Popup(Frame72->TntPopupMenu1);
  EXPECT_FALSE(Frame72->FileOpen->Enabled());

  // The chosen file is offered to the row's user; the page stays.
  hooks::QueueDialogAnswer([](vcl::TCommonDialog& d) {
    dynamic_cast<vcl::TTntOpenDialog&>(d).SetFileName(u"/tmp/lecke.txt");
    return true;
  });
  Select(view, {0});
  Frame72->FileSend->Click();
  EXPECT_EQ(voice_->Transfers, (std::vector<std::string>{"1002 tanar /tmp/lecke.txt Nagy Péter"}));
  EXPECT_TRUE(Frame7->Visible());

  // A file that cannot be opened: its folder is explored. A double click in the comment column
  // opens the received file; on a chat row it does nothing; left of it, it chats.
  const int commentX = 22 + 150 + 220 + 10;
  struct Case {
    int row;
    int x;
    std::vector<std::string> verbs;
    bool leavesPage;
  };
  const Case cases[] = {{1, commentX, {"open", "explore"}, false},
                        {2, commentX, {}, false},
                        {1, 100, {}, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    Advance(1000);  // a chat opened answers waiting messages with a receipt, whose id takes a second of its own
    OpenPage();
    voice_->Mode = TVoiceComm::MODE_SELECT;
    win::ClearRecordedShellRequests();
    Select(view, {c.row});
    Frame72->TntListViewMouseMove(view, {}, c.x, 5);
    Frame72->TntListViewDblClick(view);
    std::vector<std::string> verbs;
    for (const auto& r : win::RecordedShellRequests()) verbs.push_back(r.verb);
    EXPECT_EQ(verbs, c.verbs);
    if (!c.verbs.empty()) {
      const auto requests = win::RecordedShellRequests();
      EXPECT_EQ(requests[1].file, (tmp_.path() / "in").string() + "/");
    }
    EXPECT_EQ(Frame7->Visible(), !c.leavesPage);
  }
  // An existing file is opened, nothing explored.
  std::ofstream(tmp_.path() / "in" / "kep.jpg") << "jpeg";
  OpenPage();
  win::ClearRecordedShellRequests();
  // The chat opened above recorded the partner's waiting messages: the file's row is found again.
  int fileRow = -1;
  for (int i = 0; i < view->ItemCount() && fileRow < 0; ++i)
    for (int k = 0; k < view->Item(i)->SubItems()->Count(); ++k)
      if (view->Item(i)->SubItems()->Get(k).find(u"kep.jpg") != std::u16string::npos) fileRow = i;
  ASSERT_GE(fileRow, 0);
  view->ClearSelection();
  view->Item(fileRow)->SetSelected(true);
  Frame72->TntPopupMenu1Popup(Frame72->TntPopupMenu1);  // the menu opens over the row
  Frame72->FileOpen->Click();
  ASSERT_EQ(win::RecordedShellRequests().size(), 1u);
  EXPECT_EQ(win::RecordedShellRequests()[0].verb, "open");
}

}  // namespace
