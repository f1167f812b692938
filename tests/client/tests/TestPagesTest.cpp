// The test list page and the test runner against the server-command test peer: the list and its
// errors, the row check and the start, the results page, and the runner's header, end, time-out,
// unanswered rule and undocking (virtual time). The pages reach the "main window" through a
// context this fixture fills and records.
#include <gtest/gtest.h>

#include <cctype>
#include <deque>
#include <fstream>
#include <sstream>

#include "TestPagesFixture.h"
#include "support/LeakCheck.h"
#include "client/controls/DataModuleZORV.h"
#include "client/foundation/Translate.h"
#include "client/tests/FrameWait.h"
#include "client/tests/PanelOneSizeable.h"
#include "client/tests/pages/Frame2.h"
#include "client/tests/pages/Frame2_1.h"
#include "client/tests/pages/TestPagesContext.h"
#include "platform/vcl/Application.h"
#include "platform/vcl/Clock.h"
#include "platform/vcl/ExtCtrls.h"
#include "platform/vcl/TestHooks.h"
#include "platform/win/Shell.h"

namespace scpcommtest {
namespace {

// ---- The list ----

TEST_F(TestPagesTest, TheListShowsEachNamedTestWithItsIdOrTheMemo) {
  // One list document and the rows it must give, each as the shown name and the shown id.
  struct Case {
    const char* xml;
    std::vector<std::pair<std::string, int>> rows;
  };
  // The second case expects only A and B: the rows end at the test without a name, so D after it
  // is not listed either; an id that is not a number shows as 0, and an empty list shows the memo
  // instead of the grid.
  const Case cases[] = {
      {"<tests><test><id>3</id><name>Első</name></test><test><id>12</id><name>Második</name></test></tests>",
       {{"Első", 3}, {"Második", 12}}},
      {"<tests><test><id>1</id><name>A</name></test><test><id>2</id><name>B</name></test>"
       "<test><id>3</id></test><test><id>4</id><name>D</name></test></tests>",
       {{"A", 1}, {"B", 2}}},
      {"<tests><test><id>x7</id><name>Betűs</name></test></tests>", {{"Betűs", 0}}},
      {"<tests></tests>", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.xml);
    ServeList(c.xml);
    Frame2->Init();
    TZORVGrid* g = Frame2->ZORVGrid1;
    EXPECT_TRUE(errors.empty());
    // The memo shows exactly when there are no rows, and the grid and its scroll bar exactly when
    // there are.
    EXPECT_EQ(Frame2->TntMemoGridMsg->Visible(), c.rows.empty());
    EXPECT_EQ(g->Visible(), !c.rows.empty());
    EXPECT_EQ(Frame2->TntScrollBar->Visible(), !c.rows.empty());
    // Init leaves nothing checked, so the start stays disabled in every case.
    EXPECT_FALSE(Frame2->ZORVColorButtonTeszt->Enabled());
    if (c.rows.empty()) continue;
    // One more than the rows, since row 0 holds the column captions.
    ASSERT_EQ(g->RowCount(), static_cast<int>(c.rows.size()) + 1);
    EXPECT_EQ(Utf8(g->Cells(1, 0)), Utf8(Translator->Translate("FRAMETEST#HEADER1")));
    for (size_t i = 0; i < c.rows.size(); ++i) {
      EXPECT_EQ(Utf8(g->Cells(1, static_cast<int>(i) + 1)), c.rows[i].first);
      EXPECT_EQ(Utf8(g->Cells(2, static_cast<int>(i) + 1)), std::to_string(c.rows[i].second));
    }
    EXPECT_EQ(Frame2->TntScrollBar->Max(), static_cast<int>(c.rows.size()));
  }
}

TEST_F(TestPagesTest, AnswersLeftFromAnEarlierRunGoOutBeforeTheListIsFetched) {
  const std::vector<AnsiString> left = {TAnswerQueue::MakeRecord(u"wordtest", 2, 100, 5, u"egy"),
                                        TAnswerQueue::MakeRecord(u"xmlex", 1, 7, 5, u"ketto")};
  // The queue file is written before Init, as a previous run would have left it.
  scptest::PeerData::Put(tmp_.path() / "user" / TAnswerQueue::kFileName, AnswerFileBytes(left));
  Frame2->Init();
  std::vector<std::string> order;
  for (const auto& r : peer_->Requests())
    if (r.command != 0) order.push_back(r.command == 13004 ? r.fields.at("ANSWER") : std::to_string(r.command));
  EXPECT_EQ(order, (std::vector<std::string>{left[0], left[1], "13002"}));
  // One wait page for the whole resend: shown once with that key and hidden once.
  EXPECT_EQ(waits, (std::vector<AnsiString>{"FRAMEWAIT#ENDSENDANSWER", "-"}));
  EXPECT_EQ(Frame2->Tests().size(), 1u);
}

TEST_F(TestPagesTest, ARefusedListShowsItsErrorWithTheLibrarysTextAndAnEmptyPage) {
  const std::pair<const char*, const char*> cases[] = {{"14002", "ERR#TESZT_GETTESTLIST_ZORVMORB"},
                                                       {"15008", "ERR#TESZT_GETTESTLIST"}};
  for (const auto& [code, key] : cases) {
    SCOPED_TRACE(code);
    // The fixture's vectors accumulate across Init calls, so each case starts them empty.
    errors.clear();
    details.clear();
    peer_->ClearFaults();
    peer_->SetFault(testbed::ScpPeer::Fault::kStatusZero, "13002", code);
    Frame2->Init();
    ASSERT_EQ(errors, std::vector<AnsiString>{key});
    // The detail is the library's text, and it must not be empty.
    EXPECT_FALSE(details[0].empty());
    EXPECT_TRUE(Frame2->TntMemoGridMsg->Visible());
    EXPECT_TRUE(Frame2->Tests().empty());
  }
}

// Three rows; clicks alternate between the two data columns, x 10 and x 100.
TEST_F(TestPagesTest, APressInEitherDataColumnChecksThatRowAloneAndEnablesTheStart) {
  ServeList("<tests><test><id>1</id><name>A</name></test><test><id>2</id><name>B</name></test>"
            "<test><id>3</id><name>C</name></test></tests>");
  Frame2->Init();
  TZORVGrid* g = Frame2->ZORVGrid1;
  ClickRow(0, 100);  // the header checks nothing
  EXPECT_EQ(g->CountChecked(), 0);
  EXPECT_FALSE(Frame2->ZORVColorButtonTeszt->Enabled());
  // Each click checks only its row, clearing any earlier check, and the scroll bar follows to that
  // row.
  for (const auto& [row, x] : {std::pair{2, 10}, std::pair{3, 100}, std::pair{1, 10}}) {
    SCOPED_TRACE(row);
    ClickRow(row, x);
    EXPECT_EQ(g->CountChecked(), 1);
    EXPECT_TRUE(g->TestChecked(row));
    EXPECT_TRUE(Frame2->ZORVColorButtonTeszt->Enabled());
    EXPECT_EQ(Frame2->TntScrollBar->Position(), row);
  }
  // The scroll bar moves the current row.
  Frame2->TntScrollBar->SetPosition(3);
  EXPECT_EQ(g->Row(), 3);
  fs::create_directories(Artifacts());
  EXPECT_TRUE(hooks::GrabToPng(Frame2, (Artifacts() / "tests-list-checked.png").string()));
}

// Same document for every case; only the status the peer returns on 13008 changes.
TEST_F(TestPagesTest, TheStartGoesOnWithoutARedoPartOnlyFor15012And15013) {
  ServeTest(5, TestDocument(5, {0, 0}));
  const std::pair<const char*, bool> cases[] = {{"15013", true}, {"15012", true}, {"14003", false}};
  for (const auto& [code, starts] : cases) {
    SCOPED_TRACE(code);
    errors.clear();
    actions.clear();
    // Puts the pages back as before a start: the runner stopped and hidden, the list shown.
    Frame2_1->StopTest();
    Frame2_1->SetVisible(false);
    Frame2->SetVisible(true);
    peer_->ClearFaults();
    peer_->SetFault(testbed::ScpPeer::Fault::kStatusZero, "13008", code);
    StartTest5();
    EXPECT_EQ(Frame2_1->Visible(), starts);
    EXPECT_EQ(Frame2->Visible(), !starts);
    if (starts) {
      EXPECT_TRUE(errors.empty());
      // A successful start logs exactly one action, 10021, and the runner opens on the first item.
      EXPECT_EQ(actions, std::vector<int32_t>{10021});
      EXPECT_EQ(Frame2_1->GetItems().size(), 2u);
      EXPECT_EQ(Frame2_1->CurrentIndex(), 0);
    } else {
      EXPECT_EQ(errors, std::vector<AnsiString>{"ERR#TESZT_GETTESTWRONG"});
      EXPECT_TRUE(actions.empty());
    }
  }
}

TEST_F(TestPagesTest, AMainPartThatCannotBeFetchedOrReadKeepsTheList) {
  // Truncated XML that cannot be parsed; the refused fetch below must give the same error key.
  ServeTest(5, "<test><id>5</id><item>");  // cut off
  StartTest5();
  EXPECT_EQ(errors, std::vector<AnsiString>{"ERR#TESZT_GETTEST"});
  EXPECT_FALSE(Frame2_1->Visible());
  errors.clear();
  // Even with a well-formed document a refused fetch keeps the runner hidden.
  peer_->SetFault(testbed::ScpPeer::Fault::kStatusZero, "13003", "14003");
  StartTest5();
  EXPECT_EQ(errors, std::vector<AnsiString>{"ERR#TESZT_GETTEST"});
  EXPECT_FALSE(Frame2_1->Visible());
}

TEST_F(TestPagesTest, TheResultsPageOpensInTheSystemBrowserWithTheTicket) {
  // Shell requests are recorded instead of opening a browser, and cleared so only this click is
  // seen.
  win::RecordShellRequests(true);
  win::ClearRecordedShellRequests();
  Frame2->Image1Click(nullptr);
  const auto requests = win::RecordedShellRequests();
  win::RecordShellRequests(false);
  ASSERT_EQ(requests.size(), 1u);
  const std::string prefix = std::string("http://portal.test/") + TFrame2::kResultsPath;
  ASSERT_EQ(requests[0].file.rfind(prefix, 0), 0u) << requests[0].file;
  // Everything after the portal base and the results path must be a ticket the peer handed out.
  const std::string ticket = requests[0].file.substr(prefix.size());
  const auto secrets = peer_->Secrets();
  EXPECT_NE(std::find(secrets.begin(), secrets.end(), ticket), secrets.end()) << ticket;
}

// The value of a query as a web server reads it: "+" a space, "%XX" a byte.
std::string QueryValue(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      out += ' ';
    } else if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
               std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

TEST_F(TestPagesTest, TheResultsPageCarriesEveryBase64CharacterOfTheTicket) {
  const std::string prefix = std::string("http://portal.test/") + TFrame2::kResultsPath;
  // Tickets with "+", "/", "=" and a literal "%2B" are used, so the link must escape "+" and "%",
  // or QueryValue would turn them into a space or into another character.
  for (const std::string ticket : {"ab+cd/ef==", "+/+/", "QUJD", "a%2Bb"}) {
    peer_->SetWebTicket(ticket);
    win::RecordShellRequests(true);
    win::ClearRecordedShellRequests();
    Frame2->Image1Click(nullptr);
    const auto requests = win::RecordedShellRequests();
    win::RecordShellRequests(false);
    ASSERT_EQ(requests.size(), 1u) << ticket;
    ASSERT_EQ(requests[0].file.rfind(prefix, 0), 0u) << requests[0].file;
    const std::string value = requests[0].file.substr(prefix.size());
    // Nothing of the ticket may start another field or parameter.
    EXPECT_EQ(value.find_first_of("&=#?"), std::string::npos) << value;
    // Decoding the link's value must give back the exact ticket.
    EXPECT_EQ(QueryValue(value), ticket) << value;
  }
}

// ---- The runner ----

TEST_F(TestPagesTest, TheHeaderCountsEveryItemAlsoTheSkippedOnes) {
  // Seven items, the second already done; the header counts all seven.
  ServeTest(5, TestDocument(5, {0, 1, 0, 0, 0, 0, 0}));
  peer_->SetFault(testbed::ScpPeer::Fault::kStatusZero, "13008", "15013");
  StartTest5();
  const std::string head = Utf8(Translator->Translate("FRAME21#HEADER")) + ": Teszt egy";
  EXPECT_EQ(Header(), head + " (1/7)");
  Frame2_1->AnswerText = u"valasz";
  Frame2_1->ZORVColorButtonNextClick(nullptr);
  // The done item at index 1 is skipped, so after the first answer the runner is at index 2 and
  // shows 3/7.
  EXPECT_EQ(Header(), head + " (3/7)");
  EXPECT_EQ(Frame2_1->CurrentIndex(), 2);
}

TEST_F(TestPagesTest, ATestWhoseItemsAreAllDoneEndsAtOnce) {
  // Every done value is non-zero, so there is no item left to show.
  ServeTest(5, TestDocument(5, {1, 2, 1}));
  peer_->SetFault(testbed::ScpPeer::Fault::kStatusZero, "13008", "15013");
  StartTest5();
  EXPECT_EQ(messages, std::vector<AnsiString>{"MSG#TESZT_END"});
  EXPECT_FALSE(Frame2_1->ZORVColorButtonNext->Enabled());
  // With no current item the header carries no count.
  EXPECT_EQ(Header(), Utf8(Translator->Translate("FRAME21#HEADER")) + ": Teszt egy");
}

TEST_F(TestPagesTest, ALimitOfZeroEndsOnTheFirstTick) {
  VirtualTime clock;
  // Zero in both duration fields still starts the timer, which ends the test on its first tick.
  ServeTest(5, TestDocument(5, {0, 0}, "<meta><duration>0</duration><testmeta><duration>0</duration></testmeta></meta>"));
  peer_->SetFault(testbed::ScpPeer::Fault::kStatusZero, "13008", "15013");
  StartTest5();
  ASSERT_TRUE(Frame2_1->TimerTeszt.Enabled());
  EXPECT_TRUE(messages.empty());
  clock->Advance(1000);
  // The tick is handled through the message loop, so the test pumps until the message appears.
  ASSERT_TRUE(hooks::PumpUntil([&] { return !messages.empty(); }));
  EXPECT_EQ(messages, std::vector<AnsiString>{"MSG#TESZT_TIMEOUT"});
  EXPECT_EQ(Utf8(timeLabel_->Caption()), "00:00:00");
  // The time-out returns to the list exactly once.
  EXPECT_EQ(listShown, 1);
  EXPECT_FALSE(Frame2_1->TimerTeszt.Enabled());
}

TEST_F(TestPagesTest, ATestWithoutLimitRunsNoTimer) {
  ServeTest(5, TestDocument(5, {0, 0}));
  peer_->SetFault(testbed::ScpPeer::Fault::kStatusZero, "13008", "15013");
  StartTest5();
  // No duration in the document gives -1 remaining and no running timer.
  EXPECT_EQ(Frame2_1->GetRemainingSeconds(), -1);
  EXPECT_FALSE(Frame2_1->TimerTeszt.Enabled());
}

TEST_F(TestPagesTest, TheTimeLimitCountsDownBySeconds) {
  VirtualTime clock;
  // Three seconds: the label reads 00:00:02 after one tick and 00:00:01 after two, and the third
  // tick times out.
  ServeTest(5, TestDocument(5, {0}, "<meta><testmeta><duration>3</duration></testmeta></meta>"));
  peer_->SetFault(testbed::ScpPeer::Fault::kStatusZero, "13008", "15013");
  StartTest5();
  EXPECT_EQ(Frame2_1->GetRemainingSeconds(), 3);
  for (int left : {2, 1}) {
    clock->Advance(1000);
    ASSERT_TRUE(hooks::PumpUntil([&] { return Frame2_1->GetRemainingSeconds() == left; }));
    EXPECT_EQ(Utf8(timeLabel_->Caption()), "00:00:0" + std::to_string(left));
    EXPECT_TRUE(messages.empty());
  }
  clock->Advance(1000);
  ASSERT_TRUE(hooks::PumpUntil([&] { return !messages.empty(); }));
  EXPECT_EQ(messages, std::vector<AnsiString>{"MSG#TESZT_TIMEOUT"});
}

// The question about an empty answer runs a modal loop, in which the time limit's tick may come:
// before the learner answers it, or after. The service meanwhile is slow or drops the answers.
TEST_F(TestPagesTest, TheTimeLimitTickAndTheEmptyAnswerQuestionInEitherOrder) {
  using Fault = testbed::ScpPeer::Fault;
  // One ordering of the tick and the question, the learner's reply and the fault on the answer
  // command.
  struct Case {
    const char* name;
    int limit;            // seconds
    bool tickInQuestion;  // the tick comes while the question is open, else after the answer
    int answer;           // 1 Yes, 2 No
    Fault answersFault;   // on the service's answer command
    bool timesOut;
    // A Yes to the time-out while the question is open sends nothing, as the first three cases
    // expect; a Yes with time left, or before the tick, keeps a NULL answer.
    bool answerQueued;    // "NULL" for the first item
  } cases[] = {
      {"time runs out in the question, Yes", 1, true, 1, Fault::kDelay, true, false},
      {"time runs out in the question, Yes, answers dropped", 1, true, 1, Fault::kNoReply, true, false},
      {"time runs out in the question, No", 1, true, 2, Fault::kDelay, true, false},
      {"a tick with time left in the question, Yes", 5, true, 1, Fault::kNoReply, false, true},
      {"Yes, then the time runs out", 1, false, 1, Fault::kDelay, true, true},
      {"Yes, then the time runs out, answers dropped", 1, false, 1, Fault::kNoReply, true, true},
  };
  VirtualTime clock;
  const fs::path queueFile = tmp_.path() / "user" / "answer.lst";
  const fs::path delivered = tmp_.path() / "peerstate" / "answers.txt";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Frame2_1->StopTest();
    Frame2_1->SetVisible(false);
    Frame2->SetVisible(true);
    fs::remove(queueFile);
    fs::remove(delivered);
    messages.clear();
    questions.clear();
    peer_->ClearFaults();
    peer_->SetFault(Fault::kStatusZero, "13008", "15013");
    // A 300 ms hold for kDelay; kNoReply takes no argument.
    peer_->SetFault(c.answersFault, "13004", c.answersFault == Fault::kDelay ? "300" : "");
    ServeTest(5, TestDocument(5, {0, 0},
                              "<meta><testmeta><duration>" + std::to_string(c.limit) + "</duration></testmeta></meta>"));
    StartTest5();
    ASSERT_TRUE(Frame2_1->Visible());
    ASSERT_EQ(Frame2_1->CurrentIndex(), 0);

    // Moves one second and pumps until the remaining time changes or a message arrives.
    auto tick = [&] {
      const int before = Frame2_1->GetRemainingSeconds();
      clock->Advance(1000);
      EXPECT_TRUE(hooks::PumpUntil([&] { return Frame2_1->GetRemainingSeconds() != before || !messages.empty(); }));
    };
    // Replaces the fixture's question: no meddler and no answers queue; it may tick while the
    // question is open and then gives the case's reply.
    TestPagesContext().Question = [&](const AnsiString& key, int) {
      questions.push_back(key);
      if (c.tickInQuestion) tick();
      return c.answer;
    };
    // An empty answer on the first item is what brings up the question.
    Frame2_1->AnswerText.clear();
    Frame2_1->ZORVColorButtonNextClick(nullptr);
    // For these cases the tick comes only after the question has been answered.
    if (!c.tickInQuestion) tick();

    EXPECT_EQ(questions, std::vector<AnsiString>{"QST#TESZT_NOANSWER"});
    EXPECT_EQ(messages == std::vector<AnsiString>{"MSG#TESZT_TIMEOUT"}, c.timesOut);
    EXPECT_EQ(Frame2_1->Visible(), !c.timesOut);
    if (!c.timesOut) {
      // Yes moves on to the second item and No keeps the first.
      EXPECT_EQ(Frame2_1->CurrentIndex(), c.answer == 1 ? 1 : 0);
    }
    // Queued means kept in the queue file or already with the service.
    Frame2_1->StopTest();
    // Both files are read after the stop; a missing file reads as empty.
    const std::string kept = testsupport::ReadFileBytes(queueFile) + testsupport::ReadFileBytes(delivered);
    EXPECT_EQ(kept.find("NULL") != std::string::npos, c.answerQueued) << kept;
  }
}

TEST_F(TestPagesTest, UnansweredItemsAskFirst) {
  // Four unanswered items, so the runner can still move on after each answer that passes.
  ServeTest(5, TestDocument(5, {0, 0, 0, 0}));
  peer_->SetFault(testbed::ScpPeer::Fault::kStatusZero, "13008", "15013");
  StartTest5();
  const std::u16string sep = TFrame2_1::kSeparator;
  struct Case {
    std::u16string answer;
    bool asks;
  };
  // The answer's parts are joined by the separator; any empty part asks, as do a leading or
  // trailing separator, and only "a", separator, "b" goes on without a question.
  const Case cases[] = {{u"", true}, {u"a" + sep + sep + u"c", true}, {sep + u"b", true}, {u"a" + sep, true},
                        {u"a" + sep + u"b", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf8(c.answer));
    questions.clear();
    const int before = Frame2_1->CurrentIndex();
    Frame2_1->AnswerText = c.answer;
    answers = {2};  // No: the item stays
    Frame2_1->ZORVColorButtonNextClick(nullptr);
    EXPECT_EQ(questions.size(), c.asks ? 1u : 0u);
    if (c.asks) {
      EXPECT_EQ(questions[0], "QST#TESZT_NOANSWER");
      EXPECT_EQ(Frame2_1->CurrentIndex(), before);
      // A No leaves the typed text as it was.
      EXPECT_EQ(Frame2_1->AnswerText, c.answer);
    } else {
      EXPECT_EQ(Frame2_1->CurrentIndex(), before + 1);
    }
    answers.clear();
  }
}

TEST_F(TestPagesTest, AnswersReachThePeerInItemOrderAndAConfirmedEmptyOneAsNull) {
  // Four items, the third done: the three answers go out for ids 100, 101 and 103.
  ServeTest(5, TestDocument(5, {0, 0, 1, 0}));
  peer_->SetFault(testbed::ScpPeer::Fault::kStatusZero, "13008", "15013");
  StartTest5();
  Frame2_1->AnswerText = u"egy";
  Frame2_1->ZORVColorButtonNextClick(nullptr);
  answers = {2};  // No: the empty answer stays on show
  Frame2_1->ZORVColorButtonNextClick(nullptr);
  EXPECT_EQ(Frame2_1->CurrentIndex(), 1);
  answers = {1};  // Yes
  Frame2_1->ZORVColorButtonNextClick(nullptr);
  EXPECT_EQ(questions, (std::vector<AnsiString>{"QST#TESZT_NOANSWER", "QST#TESZT_NOANSWER"}));
  // The reserved characters must arrive escaped as XML inside the answer.
  Frame2_1->AnswerText = vcl::Utf8ToWide("<négy> & öt");
  Frame2_1->ZORVColorButtonNextClick(nullptr);
  EXPECT_EQ(messages, std::vector<AnsiString>{"MSG#TESZT_END"});
  // After the last item the end message comes and the list is shown once.
  EXPECT_EQ(listShown, 1);

  std::vector<std::string> sent;
  for (const auto& r : peer_->Requests())
    if (r.command == 13004) sent.push_back(r.fields.at("ANSWER"));
  ASSERT_EQ(sent.size(), 3u);
  const std::pair<const char*, const char*> expected[] = {
      {"<data>egy</data>", "<ex_id>100</ex_id>"},
      {"<data>NULL</data>", "<ex_id>101</ex_id>"},
      {"<data>&lt;négy&gt; &amp; öt</data>", "<ex_id>103</ex_id>"}};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_NE(sent[i].find(expected[i].first), std::string::npos) << sent[i];
    EXPECT_NE(sent[i].find(expected[i].second), std::string::npos) << sent[i];
    EXPECT_NE(sent[i].find("<type>wordtest</type>"), std::string::npos) << sent[i];
    EXPECT_NE(sent[i].find("<test_id>5</test_id>"), std::string::npos) << sent[i];
  }
}

TEST_F(TestPagesTest, LeavingThePageStopsTheWorkersBehindTheWaitPage) {
  ServeTest(5, TestDocument(5, {0, 0, 0}));
  peer_->SetFault(testbed::ScpPeer::Fault::kStatusZero, "13008", "15013");
  StartTest5();
  ASSERT_TRUE(Frame2_1->Answers->SenderRunning());
  ASSERT_NE(Frame2_1->MediaCache, nullptr);
  ASSERT_NE(Frame2_1->MediaDownloader, nullptr);
  // Each answer held at the peer a while: the stop comes while the first is on its way.
  peer_->SetFault(testbed::ScpPeer::Fault::kDelay, "13004", "300");
  for (const char16_t* a : {u"egy", u"ketto"}) {
    Frame2_1->AnswerText = a;
    Frame2_1->ZORVColorButtonNextClick(nullptr);
  }
  ASSERT_TRUE(peer_->WaitFor("CMD", 13004, 1, 20000));
  waits.clear();
  int sentWhenHidden = -1;
  TestPagesContext().HideWait = [&] {
    waits.push_back("-");
    sentWhenHidden = peer_->Count("CMD", 13004);
  };
  TestPagesContext().LeaveCurrentFrame();
  // Leaving waits first for the media loader, then for the answer sender, and then hides the wait
  // page.
  EXPECT_EQ(waits, (std::vector<AnsiString>{"FRAMEWAIT#ENDLOADBINDATA", "FRAMEWAIT#ENDSENDANSWER", "-"}));
  // By the time the wait page hides, both answers have reached the peer.
  EXPECT_EQ(sentWhenHidden, 2);
  EXPECT_FALSE(Frame2_1->Answers->SenderRunning());
  EXPECT_EQ(Frame2_1->MediaCache, nullptr);
  EXPECT_EQ(Frame2_1->MediaDownloader, nullptr);
  EXPECT_TRUE(Frame2_1->GetItems().empty());
  // The cache's lock went with it.
  TBinaryTools cache((tmp_.path() / "media").u16string(), "scpdata", 0x01020304u);
  // A new handle on the same folder, name and version can lock, so the stopped runner released its
  // lock.
  EXPECT_TRUE(cache.Lock());
}

TEST_F(TestPagesTest, KeysChooseOnTheChoicePanelAndEnterGoesOn) {
  ServeTest(5, TestDocument(5, {0, 0, 0}));
  peer_->SetFault(testbed::ScpPeer::Fault::kStatusZero, "13008", "15013");
  StartTest5();
  const char16_t* captions[] = {u"alma", u"körte", u"szilva", u"barack"};
  for (int i = 0; i < 4; ++i) {
    // Four captions are set by hand, so the keys have labels to choose from.
    Frame2_1->TntLabelAnswer[static_cast<size_t>(i)]->SetCaption(captions[i]);
    Frame2_1->TntLabelAnswer[static_cast<size_t>(i)]->SetVisible(true);
  }
  // Letters mean nothing while the choice panel is hidden.
  Frame2_1->ZORVPanelChoose->SetVisible(false);
  Frame2_1->ZORVColorButtonNext->SetFocus();
  // With the panel hidden a letter leaves the answer empty.
  hooks::PressKey(Frame2_1->ZORVColorButtonNext, 'C');
  EXPECT_TRUE(Frame2_1->AnswerText.empty());

  Frame2_1->ZORVPanelChoose->SetVisible(true);
  struct Case {
    vcl::TWinControl* on;
    uint16_t key;
    vcl::TShiftState shift;
    int chosen;
  };
  // Letters A to D choose by position: C gives index 2, B with Shift index 1 even on the rich
  // edit, and D index 3.
  const Case cases[] = {{Frame2_1->ZORVColorButtonNext, 'C', {}, 2},
                        {Frame2_1->TntRichEditStaticMultiline, 'B', {vcl::ssShift}, 1},
                        {Frame2_1->ZORVColorButtonNext, 'D', {}, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chosen);
    c.on->SetFocus();
    hooks::PressKey(c.on, c.key, c.shift);
    EXPECT_EQ(Frame2_1->AnswerText, captions[c.chosen]);
    // Only the chosen label's result image shows.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(Frame2_1->ImageResult[static_cast<size_t>(i)]->Visible(), i == c.chosen);
  }
  Frame2_1->ZORVPanelChoose->SetVisible(false);

  // The masked text only shows: its focus goes on to Next.
  Frame2_1->ZORVPanelStaticMultiline->SetVisible(true);
  Frame2_1->ZORVPanelMultimasked->SetVisible(true);
  Frame2_1->TntRichEditStaticMultiline->SetFocus();
  app_->ProcessMessages();
  // Precondition: focus is on the rich edit and not yet on Next.
  ASSERT_FALSE(Frame2_1->ZORVColorButtonNext->Focused());
  Frame2_1->TntMemoMultiMasked->SetFocus();
  app_->ProcessMessages();
  EXPECT_TRUE(Frame2_1->ZORVColorButtonNext->Focused());
  Frame2_1->ZORVPanelMultimasked->SetVisible(false);

  // Enter in the one-line edit clicks Next.
  Frame2_1->ZORVPanelSimpleEdit->SetVisible(true);
  Frame2_1->TntEdit->SetFocus();
  Frame2_1->TntEdit->SetText(u"valasz");
  // Typing sets the answer text with no further step.
  EXPECT_EQ(Frame2_1->AnswerText, u"valasz");
  hooks::PressKey(Frame2_1->TntEdit, VK_RETURN);
  EXPECT_EQ(Frame2_1->CurrentIndex(), 1);
  // Enter moved on to the second item and cleared the answer for it.
  EXPECT_TRUE(Frame2_1->AnswerText.empty());
}

TEST_F(TestPagesTest, UndockingTwiceReturnsThePageToTheMainWindow) {
  ServeTest(5, TestDocument(5, {0, 0, 0}));
  peer_->SetFault(testbed::ScpPeer::Fault::kStatusZero, "13008", "15013");
  StartTest5();
  // The first click moves the runner onto the sizeable window with the header as its caption, the
  // second back into the page panel.
  Frame2_1->Button1->Click();
  app_->ProcessMessages();
  EXPECT_EQ(Frame2_1->Parent(), Form_PanelOneSizeable);
  EXPECT_TRUE(Form_PanelOneSizeable->Visible());
  EXPECT_EQ(Utf8(Form_PanelOneSizeable->Caption()), Header());
  EXPECT_TRUE(hooks::GrabToPng(Form_PanelOneSizeable, (Artifacts() / "tests-runner-undocked.png").string()));
  Frame2_1->Button1->Click();
  app_->ProcessMessages();
  EXPECT_EQ(Frame2_1->Parent(), pagePanel_);
  EXPECT_FALSE(Form_PanelOneSizeable->Visible());
}

TEST_F(TestPagesTest, Pictures) {
  // Two named tests for the screenshot of a filled list, then an empty one for the memo.
  ServeList(R"(<?xml version="1.0" encoding="UTF-8"?>
<tests>
  <test><id>1</id><name>Szavak: utazás</name></test>
  <test><id>2</id><name>Nyelvtan: Present Simple</name></test>
</tests>)");
  Frame2->Init();
  ASSERT_EQ(Frame2->Tests().size(), 2u);
  EXPECT_TRUE(hooks::GrabToPng(Frame2, (Artifacts() / "tests-list.png").string()));
  ServeList("<tests></tests>");
  Frame2->Init();
  EXPECT_TRUE(hooks::GrabToPng(Frame2, (Artifacts() / "tests-list-empty.png").string()));

  VirtualTime clock;
  // Six hundred seconds: after one tick 599 remain, which the label shows as 00:09:59.
  ServeTest(5, TestDocument(5, {0, 0, 0}, "<meta><testmeta><duration>600</duration></testmeta></meta>"));
  peer_->SetFault(testbed::ScpPeer::Fault::kStatusZero, "13008", "15013");
  StartTest5();
  clock->Advance(1000);
  ASSERT_TRUE(hooks::PumpUntil([&] { return Frame2_1->GetRemainingSeconds() == 599; }));
  EXPECT_EQ(Utf8(timeLabel_->Caption()), "00:09:59");
  EXPECT_TRUE(hooks::GrabToPng(form_, (Artifacts() / "tests-runner.png").string()));
}

// The server-command library is loaded by a test here.
const bool g_leakCheck = testsupport::CheckLeaksAfterAllTests();

}  // namespace
}  // namespace scpcommtest
