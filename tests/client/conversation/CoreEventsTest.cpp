// The core library's callback receivers with parameter lists built by hand: the parameter
// readers, the values each event leaves in the main window's fields and the message it posts, the
// playback states, and the chat receiver's decision (its answer to the sender, what it stores,
// the unread queue's limit, the delivery and read marks, the balloon and the database statement).
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "RecordingCoreEvents.h"
#include "client/conversation/ChatTools.h"
#include "client/conversation/CoreEvents.h"
#include "client/foundation/Tools.h"
#include "platform/vcl/Clock.h"
#include "support/CoreParams.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using convtest::RecordingCoreEvents;
using convtest::TestLoop;

using Params = testsupport::CoreParams;

// The chat receiver expects "data" in hex; the "no hex" case shows that the same text sent
// unencoded is refused.
std::string HexOfPayload(const std::string& bytes) { return TTools::BytesToHex(bytes.data(), static_cast<int>(bytes.size())); }

// The own user's id, which messages carry as "remoteid".
constexpr int32_t kOwnId = 1001;
// The only id in View.Partners.
constexpr int32_t kPartner = 2002;
// In neither the partner list nor the blocked list.
constexpr int32_t kStranger = 3003;
// The only id in View.Blocked.
constexpr int32_t kBlocked = 4004;

// Each test gets a chat store in a temporary CHAT folder and a recording receiver whose posted
// messages collect in loop_ until Pump. The view starts with calls allowed for everyone
// (CallEnable 1) and no conversation open.
class CoreEventsTest : public testsupport::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    // The CHAT folder must exist before the store is built, and its path is passed with a trailing
    // slash.
    fs::create_directories(tmp_.path() / "CHAT");
    store_ = std::make_unique<TChatTools>(vcl::Utf8ToWide((tmp_.path() / "CHAT").string() + "/"), "me", u"Me",
                                          static_cast<int32_t>(GetTickCount()), 1750000000);
    events_ = std::make_unique<RecordingCoreEvents>(loop_);
    // Store is a plain pointer into store_, which is why TearDown destroys events_ before store_.
    events_->Store = store_.get();
    events_->View.Partners = {kPartner};
    events_->View.Blocked = {kBlocked};
    events_->View.CallEnable = 1;
    events_->View.OwnUserId = kOwnId;
    // The receivers answer from the published view. Every change to View below is published,
    // except in the case that tests what happens when the partner changes without it.
    events_->PublishChatView();
  }
  void TearDown() override {
    events_.reset();
    store_.reset();
    TempDirTest::TearDown();
  }

  // The conversation with the user is on the live chat tab.
  // Nothing recorded yet: no statements, no live chat, no balloons, nothing unread.
  void ForgetRecorded() {
    // Clears only what earlier cases recorded; the view and the store's files are left as they
    // were.
    events_->Statements.clear();
    events_->LiveChat.clear();
    events_->Balloons.clear();
    events_->UnreadCount = 0;
  }
  // Shows the window with the user's conversation on tab 1, the live chat, which is the state in
  // which a partner's message is answered as shown.
  void OpenConversation(int32_t partner, bool windowActive) {
    TChatView& v = events_->View;
    v.WindowVisible = v.ConversationVisible = true;
    v.ConversationPartner = partner;
    v.ConversationTab = 1;
    v.WindowActive = windowActive;
    events_->PublishChatView();
  }

  // An incoming chat message as the core hands it over.
  static Params Message(int32_t sender, const std::string& localName, const std::string& payload, int32_t sum,
                        int32_t type = 0, std::optional<size_t> dataSize = std::nullopt) {
    // A type 0 message from sender to the own user. "datasize" defaults to the payload's length
    // but can be set apart from it to test how the receiver bounds the data.
    Params p;
    p.Int("type", type).Int("localid", sender).Str("localname", localName).Int("remoteid", kOwnId).Int("groupid", 0);
    p.Int("datasize", static_cast<intptr_t>(dataSize.value_or(payload.size()))).Int("sum", sum).Str("data", payload);
    return p;
  }
  // For example, Normal("hi") is the hex of "#NORMAL,77,0#hi"; the age fills the number after the
  // second comma.
  static std::string Normal(const std::string& text, int age = 0) {
    return HexOfPayload("#NORMAL,77," + std::to_string(age) + "#" + text);
  }

  // The virtual clock keeps vcl::Now() fixed between steps, so the Seen times can be compared
  // exactly with Now(), and the tests can advance it.
  vcl::ScopedVirtualClock clock_;
  TestLoop loop_;
  std::unique_ptr<TChatTools> store_;
  std::unique_ptr<RecordingCoreEvents> events_;
};

TEST_F(CoreEventsTest, ParameterReadersFindTheFirstExactNameOfTheirOwnType) {
  Params p;
  // Two entries share the name "id", and "count" is a negative integer, to test which entry and
  // which type each reader accepts.
  p.Int("id", 7).Int("id", 8).Str("text", "hello").Wide("wide", u"w").Int("count", -1);
  CoreParamList* list = p.List();
  struct Case {
    const char* name;
    std::optional<uint32_t> asInt;
    std::optional<std::string> asText;
  };
  // Each case gives what the integer reader and the text reader should find; nullopt means that
  // reader must fail.
  const Case cases[] = {
      {"id", 7u, std::nullopt},            // the first of two
      {"ID", std::nullopt, std::nullopt},  // case-sensitive
      {"i", std::nullopt, std::nullopt},   // whole names only
      {"text", std::nullopt, "hello"},     // a text is no integer
      {"wide", std::nullopt, std::nullopt},
      {"count", 0xFFFFFFFFu, std::nullopt},  // an integer is never read as a text pointer
      {"missing", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A sentinel: a reader that fails must leave its output as it was.
    uint32_t v = 12345;
    // The integer reader's result says whether it found a value, and it writes -1 as the unsigned
    // 0xFFFFFFFF.
    EXPECT_EQ(GetCoreParamInt(list, c.name, v), c.asInt.has_value());
    EXPECT_EQ(v, c.asInt.value_or(12345u));  // untouched when absent
    const char* text = "untouched";
    // The text reader accepts only narrow text, so "wide" is refused by both readers and "count"
    // by this one.
    EXPECT_EQ(GetCoreParamStr(list, c.name, text), c.asText.has_value());
    EXPECT_EQ(std::string(text), c.asText.value_or("untouched"));
  }
  // A lookup returns the list's first node for the first "id", and a null list gives null.
  EXPECT_EQ(FindCoreParam(list, "id"), list->first);
  EXPECT_EQ(FindCoreParam(nullptr, "id"), nullptr);
}

// Each receiver returns 0 and, once pumped, has posted exactly one message with the table's
// parameters. Any values it records are then read back through the Take functions or its fields.
TEST_F(CoreEventsTest, EventReceiversStoreTheirValuesAndPostTheirMessage) {
  struct Case {
    const char* name;
    CoreCallback receiver;
    std::function<void(Params&)> params;
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
    const char* log;
    std::function<void(TCoreEvents&)> check;
  };
  // What a TRANSFER message carries.
  auto transfer = [](TCoreEvents& e, int type, int id) { return e.TakeTransferEvent(type, id); };
  const Case cases[] = {
      {"ring", &CallbackRING, [](Params& p) { p.Int("remoteid", kPartner).Str("remoteuser", "bob#B\xC3\xA9la"); },
       TCoreEvents::kRing, 0, 0, "Callback-RING",
       [](TCoreEvents& e) {
         EXPECT_EQ(e.RingCallerId, kPartner);
         EXPECT_EQ(e.RingCallerName, "bob#B\xC3\xA9la");
       }},
      {"ring without its caller's text", &CallbackRING, [](Params& p) { p.Int("remoteid", kPartner); },
       TCoreEvents::kRing, 0, 0, "Callback-RING", [](TCoreEvents& e) { EXPECT_EQ(e.RingCallerName, ""); }},
      {"call connected", &CallbackINFO, [](Params& p) { p.Int("id", 3); }, TCoreEvents::kInfo, 3, 0, "Callback-INFO",
       nullptr},
      {"login accepted", &CallbackTELMAN, [](Params& p) { p.Int("id", 46).Str("text", "OK"); }, TCoreEvents::kTelman,
       46, 0, "Callback-TELMAN", [](TCoreEvents& e) { EXPECT_EQ(e.TakeTelmanText(46), "OK"); }},
      {"event with its text of the wrong type", &CallbackTELMAN, [](Params& p) { p.Int("id", 47).Int("text", 99); },
       TCoreEvents::kTelman, 47, 0, "Callback-TELMAN", [](TCoreEvents& e) { EXPECT_EQ(e.TakeTelmanText(47), ""); }},
      {"file offered", &CallbackTRANSFER,
       [](Params& p) {
         p.Int("type", 0).Int("id", 555).Int("senderid", kPartner).Str("sendername", "bob#Bob");
         p.Str("filename", "a.txt").Int("filesize", 1234);
       },
       TCoreEvents::kTransfer, 0, 555, "Callback-TRANSFER (Return 0)",
       [&](TCoreEvents& e) {
         const TTransferEvent t = transfer(e, 0, 555);
         EXPECT_EQ(t.SenderId, kPartner);
         EXPECT_EQ(t.SenderName, "bob#Bob");
         EXPECT_EQ(t.FileName, "a.txt");
         EXPECT_EQ(t.FileSize, 1234);
       }},
      {"transfer progress", &CallbackTRANSFER,
       [](Params& p) { p.Int("type", 6).Int("id", 9).Int("filesize", 100).Int("transferred", 40).Int("currspeed", 8); },
       TCoreEvents::kTransfer, 6, 9, "Callback-TRANSFER (Return 0)",
       [&](TCoreEvents& e) {
         const TTransferEvent t = transfer(e, 6, 9);
         EXPECT_EQ(t.FileSize, 100);
         EXPECT_EQ(t.Done, 40);
         EXPECT_EQ(t.Speed, 8);
         EXPECT_EQ(t.SenderId, 0);  // only an offer names a sender
       }},
      {"transfer error", &CallbackTRANSFER, [](Params& p) { p.Int("type", 7).Int("id", 9).Int("errnum", 26); },
       TCoreEvents::kTransfer, 7, 9, "Callback-TRANSFER (Return 0)",
       [&](TCoreEvents& e) { EXPECT_EQ(transfer(e, 7, 9).ErrNum, 26); }},
      {"receiver's result", &CallbackTRANSFER, [](Params& p) { p.Int("type", 8).Int("id", 9).Int("result", 1); },
       TCoreEvents::kTransfer, 8, 9, "Callback-TRANSFER (Return 0)",
       [&](TCoreEvents& e) { EXPECT_EQ(transfer(e, 8, 9).Result, 1); }},
      {"accepted: nothing stored", &CallbackTRANSFER,
       [](Params& p) { p.Int("type", 3).Int("id", 9).Int("errnum", 5).Int("filesize", 5); }, TCoreEvents::kTransfer,
       3, 9, "Callback-TRANSFER (Return 0)",
       [&](TCoreEvents& e) {
         const TTransferEvent t = transfer(e, 3, 9);
         EXPECT_EQ(t.ErrNum, 0);
         EXPECT_EQ(t.FileSize, 0);
       }},
      {"playback position", &CallbackPROGRESS, [](Params& p) { p.Int("progress", 2500); }, TCoreEvents::kPlayProgress,
       2500, 2500, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Only this case's messages are counted.
    loop_.messages.clear();
    Params p;
    c.params(p);
    EXPECT_EQ(c.receiver(p.List()), 0);
    loop_.Pump();
    ASSERT_EQ(loop_.messages.size(), 1u);
    EXPECT_EQ(loop_.messages[0].Msg, c.msg);
    EXPECT_EQ(loop_.messages[0].WParam, c.wParam);
    EXPECT_EQ(loop_.messages[0].LParam, c.lParam);
    if (c.log) { EXPECT_TRUE(events_->Logged(c.log)); }
    if (c.check) c.check(*events_);
  }
  EXPECT_FALSE(events_->Logged("Callback-PROGRESS"));
}

// Events that come faster than the loop turns: each message finds the values of its own event,
// whatever came after it; a message whose record was never queued finds none, and records of
// messages that never came are not handed to later ones.
TEST_F(CoreEventsTest, EachTelmanAndTransferMessageCarriesItsOwnEventsValues) {
  // Two offers and then a progress report for each id, all received before the loop turns once. A
  // record must therefore be kept per type and id, not in one shared slot.
  const struct {
    int type, id, size, done;
    const char* file;
  } transfers[] = {{0, 601, 3000, 0, "kep.png"}, {0, 602, 5000, 0, "b.txt"}, {6, 601, 3000, 1000, ""},
                   {6, 602, 5000, 4000, ""}};
  for (const auto& t : transfers) {
    Params p;
    p.Int("type", t.type).Int("id", t.id).Int("filesize", t.size).Int("transferred", t.done);
    // Only offers carry a sender; its id is the transfer id minus 600, so 601 gives sender 1.
    if (t.type == 0)
      p.Int("senderid", t.id - 600).Str("sendername", "user" + std::to_string(t.id)).Str("filename", t.file);
    CallbackTRANSFER(p.List());
  }
  // Both texts come under the same id, to check that they are handed out in arrival order.
  for (const char* text : {"<param>createlesson</param>", "<param>wavesmith</param>"}) {
    Params p;
    p.Int("id", CB_TELMAN_CMD2ZORV).Str("text", text);
    CallbackTELMAN(p.List());
  }
  loop_.Pump();
  ASSERT_EQ(loop_.Of(TCoreEvents::kTransfer).size(), 4u);
  // In the order of the messages, as the handlers take them.
  for (const TMessage& m : loop_.Of(TCoreEvents::kTransfer)) {
    // A TRANSFER message carries the event type in wParam and the transfer id in lParam.
    const int type = static_cast<int>(m.WParam), id = static_cast<int>(m.LParam);
    SCOPED_TRACE(std::to_string(type) + " " + std::to_string(id));
    const TTransferEvent e = events_->TakeTransferEvent(type, id);
    for (const auto& t : transfers) {
      if (t.type != type || t.id != id) continue;
      EXPECT_EQ(e.FileSize, t.size);
      EXPECT_EQ(e.Done, t.done);
      EXPECT_EQ(e.FileName, t.file);
      // The progress record for 601 has SenderId 0, even though the offer for 601 named sender 1.
      EXPECT_EQ(e.SenderId, t.type == 0 ? t.id - 600 : 0);
    }
  }
  const auto telman = loop_.Of(TCoreEvents::kTelman);
  ASSERT_EQ(telman.size(), 2u);
  // The first message of the id gets the first text and the second gets the second.
  EXPECT_EQ(events_->TakeTelmanText(static_cast<int32_t>(telman[0].WParam)), "<param>createlesson</param>");
  EXPECT_EQ(events_->TakeTelmanText(static_cast<int32_t>(telman[1].WParam)), "<param>wavesmith</param>");
  // Nothing is left for a message that brought no record.
  EXPECT_EQ(events_->TakeTelmanText(CB_TELMAN_CMD2ZORV), "");
  // Taking a transfer record a second time gives a record with Done 0.
  EXPECT_EQ(events_->TakeTransferEvent(6, 601).Done, 0);

  // A record whose message was lost is skipped by the next message of its kind.
  events_->PostTelman(CB_TELMAN_CMD2ZORV, "lost");
  events_->PostTelman(CB_TELMAN_PONG, "pong");
  events_->PostTelman(CB_TELMAN_CMD2ZORV, "kept");
  EXPECT_EQ(events_->TakeTelmanText(CB_TELMAN_PONG), "pong");
  EXPECT_EQ(events_->TakeTelmanText(CB_TELMAN_CMD2ZORV), "kept");
  EXPECT_EQ(events_->TakeTelmanText(CB_TELMAN_CMD2ZORV), "");
  // Drains the messages these posts queued.
  loop_.Pump();
}

// PLAYINFO's outcome depends on the event id, on whether the call archive is visible and on
// whether playback pages are shown; each case lists the messages posted and the calls the archive
// receives.
TEST_F(CoreEventsTest, PlaybackStatesReachTheCallArchiveAndTheWaitingPages) {
  struct Case {
    const char* name;
    int id;
    bool archive, pages;
    std::vector<UINT> posted;
    std::vector<std::string> archiveCalls;
    int errnum = -1;  // -1: none given
  };
  const Case cases[] = {
      {"finished, a recording page shown", 1, false, true, {TCoreEvents::kPlayFinished}, {}},
      // A start that failed ends that playback; a refused seek or side choice ends nothing.
      {"no such file, a recording page shown", 2, false, true, {TCoreEvents::kPlayFinished}, {}, CB_PLAY_ERR_SYSTEM},
      {"unusable file, a recording page shown", 2, false, true, {TCoreEvents::kPlayFinished}, {}, CB_PLAY_ERR_FORMAT},
      {"unusable file, nothing shown", 2, false, false, {}, {}, CB_PLAY_ERR_FORMAT},
      {"seek refused, a recording page shown", 2, false, true, {}, {}, CB_PLAY_ERR_NOTPLAYING},
      {"side choice refused, a recording page shown", 2, false, true, {}, {}, CB_PLAY_ERR_NOTAPPLICABLE},
      {"finished, nothing shown", 1, false, false, {}, {}},
      {"started, a recording page shown", 0, false, true, {}, {}},
      {"started, call archive shown", 0, true, false, {TCoreEvents::kPlayProgress}, {"playing 1"}},
      {"finished, both shown", 1, true, true, {TCoreEvents::kPlayProgress, TCoreEvents::kPlayFinished}, {"playing 0"}},
      {"recording opened, call archive shown", 4, true, false, {}, {"range 65000"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    loop_.messages.clear();
    events_->ArchiveCalls.clear();
    events_->ArchiveVisible = c.archive;
    events_->PlaybackPages = c.pages;
    Params p;
    // "sizeinmsec" is sent in every case but appears only when a recording is opened with the
    // archive visible, as "range 65000".
    p.Int("id", c.id).Int("sizeinmsec", 65000);
    // errnum is sent only where the case gives one.
    if (c.errnum >= 0) p.Int("errnum", c.errnum);
    EXPECT_EQ(CallbackPLAYINFO(p.List()), 0);
    EXPECT_TRUE(events_->Logged("Callback-PLAYINFO (" + std::to_string(c.id) + ")"));
    loop_.Pump();
    std::vector<UINT> posted;
    for (const TMessage& m : loop_.messages) posted.push_back(m.Msg);
    // For example, a finished playback with both visible posts a progress message and then a
    // finished message, and the archive gets "playing 0".
    EXPECT_EQ(posted, c.posted);
    EXPECT_EQ(events_->ArchiveCalls, c.archiveCalls);
  }
}

// The return code depends on the sender and on what is on screen. It is 11 when the sender's live
// chat is open, 13 when the message is stored, and 10 when the payload is refused. Each case also
// lists how many statements, unread entries, live chat lines, archive entries and balloons result.
TEST_F(CoreEventsTest, TheChatReceiverAnswersBySenderAvailabilityAndWhatIsOnScreen) {
  struct Case {
    const char* name;
    int32_t sender;
    int32_t callEnable;
    int32_t tab;  // 0: conversation not open
    bool active;
    std::string payload;
    int32_t code;
    size_t statements, unread, liveChat, archived, balloons;
  };
  const Case cases[] = {
      {"partner, live chat open, window active", kPartner, 1, 1, true, Normal("hi"), 11, 0, 0, 1, 1, 0},
      {"partner, live chat open, window inactive", kPartner, 1, 1, false, Normal("hi"), 11, 0, 0, 1, 1, 1},
      {"partner, chat archive tab", kPartner, 1, 2, true, Normal("hi"), 13, 1, 1, 0, 0, 1},
      {"partner, another page", kPartner, 1, 0, true, Normal("hi"), 13, 1, 1, 0, 0, 1},
      {"blocked user, calls for everyone", kBlocked, 1, 1, true, Normal("hi"), 13, 1, 0, 0, 0, 0},
      {"calls disabled", kPartner, 0, 1, true, Normal("hi"), 13, 1, 0, 0, 0, 0},
      {"partners only, a stranger", kStranger, 2, 1, true, Normal("hi"), 13, 1, 0, 0, 0, 0},
      {"partners only, a partner", kPartner, 2, 0, true, Normal("hi"), 13, 1, 1, 0, 0, 1},
      {"read notice, not on screen: queued like a message", kPartner, 1, 0, true, HexOfPayload("#READ,77,0#"), 13, 1, 1, 0, 0, 1},
      {"unknown kind", kPartner, 1, 1, true, HexOfPayload("#OTHER,77,0#hi"), 10, 0, 0, 0, 0, 0},
      {"no hex", kPartner, 1, 1, true, "#NORMAL,77,0#hi", 10, 0, 0, 0, 0, 0},
  };
  // Incremented per case, so each message has its own id and its own statement.
  int32_t sum = 500;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ForgetRecorded();
    events_->View.CallEnable = c.callEnable;
    OpenConversation(c.sender, c.active);
    // Tab 0 means the conversation page is not shown at all.
    events_->View.ConversationVisible = c.tab != 0;
    events_->View.ConversationTab = c.tab;
    events_->PublishChatView();
    // The archive is loaded for the sender, so its growth counts only the entries this message
    // adds.
    store_->SetPartner(c.sender);
    store_->LoadArchive();
    const size_t archivedBefore = store_->Archive.size();

    Params p = Message(c.sender, "bob#Bob", c.payload, ++sum);
    EXPECT_EQ(CallbackCHAT(p.List()), c.code);
    loop_.Pump();
    EXPECT_EQ(events_->Statements.size(), c.statements);
    EXPECT_EQ(events_->UnreadCount, static_cast<int>(c.unread));
    EXPECT_EQ(events_->LiveChat.size(), c.liveChat);
    EXPECT_EQ(events_->Balloons.size(), c.balloons);
    store_->LoadArchive();
    EXPECT_EQ(store_->Archive.size() - archivedBefore, c.archived);
    if (c.statements) {
      // The statement carries the message id, the sender, the own id and the payload exactly as
      // received, still in hex.
      EXPECT_EQ(events_->Statements[0], TCoreEvents::StoreMessageStatement(sum, c.sender, kOwnId, c.payload));
    }
    if (c.unread) {
      const TUnreadMessage& m = events_->UnreadMessages[0];
      EXPECT_EQ(m.SenderId, c.sender);
      EXPECT_EQ(m.MessageId, sum);
      // "bob#Bob" is split at '#': the text before it is the login and the text after it is the
      // name.
      EXPECT_EQ(m.SenderLogin, "bob");
      EXPECT_EQ(m.SenderName, u"Bob");
      EXPECT_EQ(m.RawText, c.payload);
      ASSERT_EQ(events_->Balloons.size(), 1u);
      // A balloon for an unread message carries that entry's index, 0 here. A balloon with no
      // unread entry, which a shown message in an inactive window gets, carries -1.
      EXPECT_EQ(events_->Balloons[0].second, 0);  // the entry it announces
      EXPECT_EQ(events_->StatusRefreshes > 0, true);
    } else if (c.balloons) {
      EXPECT_EQ(events_->Balloons[0].second, -1);
    }
    if (c.liveChat) {
      EXPECT_EQ(events_->LiveChat[0], std::to_string(c.sender) + " hi");
      // Shown messages get their smiley pictures.
      ASSERT_EQ(loop_.Of(TCoreEvents::kRefreshSmileys).size(), 1u);
      // A shown message posts exactly one smiley refresh, with wParam 2.
      EXPECT_EQ(loop_.Of(TCoreEvents::kRefreshSmileys)[0].WParam, 2u);
      // The received message is archived with Direction 1 and with its "sum" as MsgId.
      EXPECT_EQ(store_->Archive.back().Direction, 1);
      EXPECT_EQ(store_->Archive.back().MsgId, sum);
    }
    loop_.messages.clear();
  }
  EXPECT_TRUE(events_->Logged("Callback-CHAT (Return CRV_RECEIVED)"));
  EXPECT_TRUE(events_->Logged("Callback-CHAT (Return CRV_STORED)"));
  EXPECT_TRUE(events_->Logged("Callback-CHAT (Return CRV_ERROR)"));
  // Any type but a message or a response is refused.
  Params odd = Message(kPartner, "bob", Normal("x"), 1, 5);
  EXPECT_EQ(CallbackCHAT(odd.List()), 10);
}

// A message answered as shown goes into its sender's live chat, however the page moves on before
// its work reaches the window: another partner opened first takes it into the chat it was answered
// for, another tab or page leaves that chat its sender's. One that comes once another partner was
// opened is answered as stored and waits in the unread list. None is drawn into another's chat.
TEST_F(CoreEventsTest, AMessageAnsweredAsShownReachesItsSendersChatWhateverThePageDoesMeanwhile) {
  using Step = std::function<void(RecordingCoreEvents&)>;
  // A step for cases with nothing before or after the receiver.
  const Step nothing = [](RecordingCoreEvents&) {};
  // What the conversation page does when it opens another partner.
  const Step openOther = [](RecordingCoreEvents& e) {
    // The page leaves the live chat and publishes the new partner, in the order in which opening
    // another partner does it.
    e.LeaveLiveChat();
    e.View.ConversationPartner = kStranger;
    e.PublishChatView();
  };
  struct Case {
    const char* name;
    Step before, after;  // around the receiver
    int32_t code;
    bool drawn, archived;
  };
  const Case cases[] = {
      {"still shown", nothing, nothing, 11, true, true},
      {"another partner opened after the answer", nothing, openOther, 11, true, true},
      {"another partner opened before the message", openOther, nothing, 13, false, false},
      {"the archive tab chosen after the answer", nothing,
       [](RecordingCoreEvents& e) {
         e.View.ConversationTab = 2;
         e.PublishChatView();
       },
       11, true, true},
      {"the page left after the answer", nothing,
       [](RecordingCoreEvents& e) {
         e.View.ConversationVisible = false;
         e.PublishChatView();
       },
       11, true, true},
      // Only the page's opening changes the partner; should anything else, the chat is not his.
      {"the chat given to another unannounced", nothing,
       [](RecordingCoreEvents& e) { e.View.ConversationPartner = kStranger; }, 11, false, true},
  };
  int32_t sum = 700;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ForgetRecorded();
    OpenConversation(kPartner, true);
    store_->SetPartner(kPartner);
    store_->LoadArchive();
    const size_t archivedBefore = store_->Archive.size();

    // Steps run before the receiver, then after its answer but before Pump, where the window's
    // share of the work is done.
    c.before(*events_);
    Params p = Message(kPartner, "bob#Bob", Normal("hi"), ++sum);
    EXPECT_EQ(CallbackCHAT(p.List()), c.code);
    c.after(*events_);
    loop_.Pump();
    // The partner is set again because the checks below read kPartner's archive whatever the steps
    // chose.
    store_->SetPartner(kPartner);
    store_->LoadArchive();
    EXPECT_EQ(events_->LiveChat, c.drawn ? std::vector<std::string>{std::to_string(kPartner) + " hi"}
                                         : std::vector<std::string>{});
    EXPECT_EQ(store_->Archive.size() - archivedBefore, c.archived ? 1u : 0u);
    if (c.archived && store_->Archive.size() > archivedBefore) {
      EXPECT_EQ(store_->Archive.back().MsgId, sum);
      EXPECT_EQ(store_->Archive.back().Direction, 1);
      // A message answered as shown is archived as already read.
      EXPECT_GT(store_->Archive.back().Seen, 0.0);  // read
    }
    // Shown messages leave no statement and no unread entry, and because the window is active they
    // show no balloon.
    if (c.code == 11) {
      EXPECT_EQ(events_->UnreadCount, 0);
      EXPECT_TRUE(events_->Statements.empty());
      EXPECT_TRUE(events_->Balloons.empty());  // the window is active
      continue;
    }
    // A message that arrives after another partner was opened is stored and queued as unread, with
    // a balloon for entry 0.
    EXPECT_EQ(events_->Statements,
              std::vector<AnsiString>{TCoreEvents::StoreMessageStatement(sum, kPartner, kOwnId, Normal("hi"))});
    EXPECT_EQ(events_->UnreadCount, 1);
    EXPECT_EQ(events_->UnreadMessages[0].SenderId, kPartner);
    EXPECT_EQ(events_->UnreadMessages[0].MessageId, sum);
    EXPECT_EQ(events_->UnreadMessages[0].RawText, Normal("hi"));
    EXPECT_EQ(events_->Balloons.size(), 1u);
    if (!events_->Balloons.empty()) {
      EXPECT_EQ(events_->Balloons[0].second, 0);
    }
  }
}

// The core's thread answers while the window's thread switches between the sender and another
// partner: every message ends either answered as shown and in the sender's chat, or answered as
// stored and in the unread list, and each exactly once.
TEST_F(CoreEventsTest, AnswersAndWhereMessagesEndAgreeWhileThePageSwitchesPartners) {
  // Sixty messages are enough for the page to switch partners many times while the receiver is
  // answering.
  constexpr int kMessages = 60;
  // The core thread alone writes codes, and the main thread reads it only after join.
  std::vector<int32_t> codes(kMessages, 0);
  std::atomic<int> answered{0};
  std::thread core([&] {
    for (int i = 0; i < kMessages; ++i) {
      Params p = Message(kPartner, "bob#Bob", Normal("m" + std::to_string(i)), 2000 + i);
      codes[static_cast<size_t>(i)] = CallbackCHAT(p.List());
      ++answered;
    }
  });
  // Even rounds open the sender's conversation and odd rounds switch to the stranger. Each round
  // pumps, so the window's work runs between answers until all have come.
  for (int round = 0; answered.load() < kMessages; ++round) {
    if (round % 2 == 0) {
      OpenConversation(kPartner, true);
    } else {
      events_->LeaveLiveChat();
      events_->View.ConversationPartner = kStranger;
      events_->PublishChatView();
    }
    loop_.Pump();
    std::this_thread::yield();
  }
  // After join, one last Pump delivers the work of the final answers.
  core.join();
  loop_.Pump();

  std::map<int32_t, int> drawn, unread;
  for (const std::string& line : events_->LiveChat) {
    // Every drawn line must be the sender's. The number after " m" is turned back into its id; for
    // example, "2002 m7" gives 2007.
    ASSERT_EQ(line.rfind(std::to_string(kPartner) + " m", 0), 0u) << line;
    ++drawn[2000 + std::stoi(line.substr(line.find(" m") + 2))];
  }
  for (int i = 0; i < events_->UnreadCount; ++i) ++unread[events_->UnreadMessages[static_cast<size_t>(i)].MessageId];
  for (int i = 0; i < kMessages; ++i) {
    SCOPED_TRACE(i);
    const int32_t id = 2000 + i;
    const int32_t code = codes[static_cast<size_t>(i)];
    // Each message must end exactly once, in the place its answer promised: drawn for 11, unread
    // for 13.
    ASSERT_TRUE(code == 11 || code == 13) << code;
    EXPECT_EQ(drawn[id], code == 11 ? 1 : 0);
    EXPECT_EQ(unread[id], code == 13 ? 1 : 0);
  }
}

TEST_F(CoreEventsTest, TheUnreadQueueTakesAHundredMessagesAndTheNextIsOnlyStored) {
  // None is delivered before all came: the limit holds between the receiver and the window.
  for (int i = 0; i < kUnreadMessageLimit + 1; ++i) {
    Params p = Message(kPartner, "bob#Bob", Normal("m" + std::to_string(i)), 1000 + i);
    EXPECT_EQ(CallbackCHAT(p.List()), 13);
  }
  loop_.Pump();
  // Only limit messages are queued, with the last of them at index limit - 1, while every message
  // gets a statement.
  EXPECT_EQ(events_->UnreadCount, kUnreadMessageLimit);
  EXPECT_EQ(events_->UnreadLast, kUnreadMessageLimit - 1);
  EXPECT_EQ(events_->Statements.size(), static_cast<size_t>(kUnreadMessageLimit + 1));
  // Only queued messages get a balloon.
  EXPECT_EQ(events_->Balloons.size(), static_cast<size_t>(kUnreadMessageLimit));
  EXPECT_EQ(events_->UnreadMessages[kUnreadMessageLimit - 1].MessageId, 1000 + kUnreadMessageLimit - 1);
  // The queue filled by the login counts too.
  events_->PublishChatView();
  Params late = Message(kPartner, "bob#Bob", Normal("late"), 5000);
  // The late message is still stored, with a new statement, but gets no balloon.
  EXPECT_EQ(CallbackCHAT(late.List()), 13);
  loop_.Pump();
  EXPECT_EQ(events_->Balloons.size(), static_cast<size_t>(kUnreadMessageLimit));
  EXPECT_EQ(events_->Statements.size(), static_cast<size_t>(kUnreadMessageLimit + 2));
}

TEST_F(CoreEventsTest, DeliveryResponsesMarkTheSentMessage) {
  struct Case {
    int32_t response;
    std::optional<double> seen;  // unset: the time of the response
    bool refreshed;
  };
  // Response 11 sets Seen to the response time and 13 leaves it 0; 10 and 0 set it to 1.0. Every
  // response except 13 refreshes the queue.
  const Case cases[] = {{11, std::nullopt, true}, {13, 0.0, false}, {10, 1.0, true}, {0, 1.0, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.response);
    clock_->Advance(2000);  // a new message id
    // Queues an outgoing message; its id is then read from the queue's last entry.
    ASSERT_TRUE(store_->Enqueue(kPartner, TChatTools::kNormal, u"hello"));
    const int32_t id = store_->Queue.back().MsgId;
    const int refreshes = events_->QueueRefreshes;
    Params p;
    // A type 1 event is the partner's response, matched to the sent message through "sum".
    p.Int("type", 1).Int("localid", kOwnId).Int("remoteid", kPartner).Int("sum", id).Int("response", c.response);
    p.Str("localname", "me#Me");
    EXPECT_EQ(CallbackCHAT(p.List()), 0);
    EXPECT_TRUE(events_->Logged("Callback-CHAT (0)"));
    loop_.Pump();
    // Every response, whatever its code, takes the message off the queue.
    EXPECT_TRUE(store_->Queue.empty());  // delivered: off the queue
    store_->SetPartner(kPartner);
    ASSERT_TRUE(store_->LoadArchive());
    const TChatArc& sent = store_->Archive.back();
    ASSERT_EQ(sent.MsgId, id);
    // Every response marks the sent message as delivered.
    EXPECT_GT(sent.Delivered, 0.0);
    EXPECT_DOUBLE_EQ(sent.Seen, c.seen.value_or(vcl::Now()));
    EXPECT_EQ(events_->QueueRefreshes - refreshes, c.refreshed ? 1 : 0);
  }
}

// A read notice from the partner of the open live chat is answered with 11. It marks every message
// sent to that partner as read and refreshes the queue once, and it stores and queues nothing.
TEST_F(CoreEventsTest, AReadNoticeInTheOpenConversationMarksEverySentMessageRead) {
  for (int i = 0; i < 2; ++i) {
    clock_->Advance(2000);
    ASSERT_TRUE(store_->Enqueue(kPartner, TChatTools::kNormal, u"m"));
  }
  OpenConversation(kPartner, true);
  Params p = Message(kPartner, "bob#Bob", HexOfPayload("#READ,0,0#"), 9);
  EXPECT_EQ(CallbackCHAT(p.List()), 11);
  loop_.Pump();
  store_->SetPartner(kPartner);
  ASSERT_TRUE(store_->LoadArchive());
  ASSERT_EQ(store_->Archive.size(), 2u);
  // Both archived messages are read at the notice's time, the fixed virtual Now().
  for (const TChatArc& a : store_->Archive) EXPECT_DOUBLE_EQ(a.Seen, vcl::Now());
  EXPECT_EQ(events_->QueueRefreshes, 1);
  EXPECT_TRUE(events_->Statements.empty());
  EXPECT_EQ(events_->UnreadCount, 0);
}

// The balloon shows "name: 'text'". The name is the part after '#', or the whole local name when
// there is no '#' or nothing follows it. The unread entry keeps the full text.
TEST_F(CoreEventsTest, TheBalloonNamesTheSenderAndTheQueueKeepsTheTokens) {
  struct Case {
    const char* localName;
    std::string text;
    std::u16string balloon;
  };
  const std::string forty(40, 'x');
  const Case cases[] = {
      {"bob#B\xC3\xA9la", "hi", u"B\u00e9la: 'hi'"},
      {"bob", "hi", u"bob: 'hi'"},  // without "#": the whole text is the nick
      {"bob#", "hi", u"bob: 'hi'"},
      {"bob#Bob", forty, u"Bob: '" + std::u16string(32, u'x') + u"'"},
      {"bob#Bob", "a:::3:::b", u"Bob: 'ab'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.localName);
    events_->Balloons.clear();
    events_->UnreadCount = 0;
    Params p = Message(kPartner, c.localName, Normal(c.text), 1);
    EXPECT_EQ(CallbackCHAT(p.List()), 13);
    loop_.Pump();
    ASSERT_EQ(events_->Balloons.size(), 1u);
    EXPECT_EQ(events_->Balloons[0].first, c.balloon);
    EXPECT_EQ(events_->UnreadMessages[0].Text, vcl::Utf8ToWide(c.text));
  }
}

TEST_F(CoreEventsTest, ThePayloadGoesIntoTheStatementOnlyAsAnEscapedLiteral) {
  // The statement inserts the message into folder 2 only if no row has the same message id, sender
  // and recipient, so the same message delivered twice is stored once.
  EXPECT_EQ(TCoreEvents::StoreMessageStatement(7, kPartner, kOwnId, "ab"),
            "INSERT INTO messages (`message_id`,`from`,`to`,`message`,`folder`) SELECT 7,2002,1001,'ab',2 FROM DUAL "
            "WHERE NOT EXISTS (SELECT id FROM messages WHERE `message_id`=7 and `from`=2002 and `to`=1001)\r\n");
  // A payload that is no hex is refused before anything is stored; stored payloads are escaped.
  const std::string hostile = "'),(1,2,3,'x',2);DROP TABLE users;-- \\";
  const AnsiString statement = TCoreEvents::StoreMessageStatement(7, kPartner, kOwnId, hostile);
  // One literal from the first quote to the closing "',2 FROM": every quote inside it is doubled.
  const size_t open = statement.find('\'');
  const size_t close = statement.rfind("',2 FROM DUAL");
  ASSERT_LT(open, close);
  const AnsiString body = statement.substr(open + 1, close - open - 1);
  for (size_t i = 0; i < body.size(); ++i) {
    // Every quote inside the literal must come as a doubled pair; i skips the second quote. For
    // example, a'b must appear as a''b.
    if (body[i] != '\'') continue;
    ASSERT_LT(i + 1, body.size());
    EXPECT_EQ(body[i + 1], '\'');
    ++i;
  }
  // "datasize" bounds the payload, and never reads past the text.
  events_->View.CallEnable = 0;
  events_->PublishChatView();
  // A datasize of 4096, larger than the data, is refused with 10 and stores nothing.
  Params p = Message(kStranger, "eve", Normal("hi") + "zz", 3, 0, 4096);
  EXPECT_EQ(CallbackCHAT(p.List()), 10);
  // With datasize equal to the length of Normal("hi"), the trailing "zz" is ignored, so the one
  // statement holds only Normal("hi").
  Params q = Message(kStranger, "eve", Normal("hi") + "zz", 3, 0, Normal("hi").size());
  EXPECT_EQ(CallbackCHAT(q.List()), 13);
  loop_.Pump();
  ASSERT_EQ(events_->Statements.size(), 1u);
  EXPECT_EQ(events_->Statements[0], TCoreEvents::StoreMessageStatement(3, kStranger, kOwnId, Normal("hi")));
}

TEST_F(CoreEventsTest, ADetachedWindowIsReachedByNoReceiver) {
  // Once detached, receivers still return 0 but post nothing and record nothing.
  events_->DetachCoreEvents();
  Params p;
  p.Int("remoteid", kPartner);
  EXPECT_EQ(CallbackRING(p.List()), 0);
  Params chat = Message(kPartner, "bob", Normal("hi"), 1);
  EXPECT_EQ(CallbackCHAT(chat.List()), 0);
  loop_.Pump();
  EXPECT_TRUE(loop_.messages.empty());
  // The RING left the caller id at its initial 0.
  EXPECT_EQ(events_->RingCallerId, 0);
}

}  // namespace
