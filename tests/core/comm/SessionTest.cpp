// The manager session against the scripted peer: login, the exact bytes of every outbound line,
// and every inbound line in the states its row names and in a state it does not.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "core/CoreHelpers.h"
#include "core/comm/CommFixture.h"

namespace commtest {
namespace {

using qzcore::TelManner2;

TEST_F(CommTest, LoginOkIsRaisedBeforeTheSessionIsMadeAndAWrongSessionIsRefused) {
  struct Case {
    int32_t session;
    int event;
    bool loggedIn;
  };
  for (const Case c : {Case{kSession, CB_TELMAN_LOGINOK, true}, Case{kSession + 5, CB_TELMAN_LOGINNOTOK, false}}) {
    Events::Get().Clear();
    auto s = Open(kUser, c.session);
    // Open returns with the login already answered, so exactly one event, LOGINOK or LOGINNOTOK,
    // is expected, and the first line the peer saw is LOGIN with the own id, the session number
    // and a trailing 0.
    const auto events = Events::Get().All();  // taken before any wait: raised during construction
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].Int("id"), c.event);
    EXPECT_EQ(s->LoggedIn(), c.loggedIn);
    EXPECT_EQ(peer_.Lines().at(0), "LOGIN, " + std::to_string(kUser) + ", " + std::to_string(c.session) + ", 0");
  }
}

// The peer is stopped before the session is built, so the session connects to a port where nothing
// listens.
TEST_F(CommTest, AManagerThatIsNotThereLeavesASessionThatIsNotLoggedIn) {
  // The port is read while the peer still runs; after Stop the session is pointed at this now-dead
  // port.
  const uint16_t port = peer_.Port();
  peer_.Stop();
  auto s = std::make_unique<TelManner2>("127.0.0.1", port, kUser, kSession, "anna", "00", u"/x");
  EXPECT_FALSE(s->LoggedIn());
  EXPECT_EQ(s->cmdCall(kPartner, "bob", "t"), 0);  // sends fail quietly
  // Unlike a refused login, a failed connection raises no event at all, not even LOGINNOTOK.
  EXPECT_TRUE(Events::Get().All().empty());
}

// --- outbound lines ---

}  // namespace
}  // namespace commtest

namespace qzcore {
// Runs the session's state operations as the session does: under its lock.
class TelManner2StateProbe {
 public:
  // Each probe takes mu_ around the call and the read of state_, so the returned value is the one
  // just written and no other thread can change it in between.
  static int32_t Set(TelManner2& s, int32_t v) {
    std::lock_guard<std::mutex> g(s.mu_);
    s.SetState(v);
    return s.state_;
  }
  static int32_t Clear(TelManner2& s, int32_t bits) {
    std::lock_guard<std::mutex> g(s.mu_);
    s.ClearState(bits);
    return s.state_;
  }
  // IsState is read under the same lock, so the probe sees the state as it was after the last Set
  // or Clear.
  static bool Is(TelManner2& s, int32_t bits) {
    std::lock_guard<std::mutex> g(s.mu_);
    return s.IsState(bits);
  }
};
}  // namespace qzcore

namespace commtest {
namespace {

// SetState clears the group of its value first (bits 0-7, 8-9 or 10-12) and keeps the others;
// ClearState clears just the bits given; IsState holds when any bit given is set.
TEST_F(CommTest, TheStateOperationsKeepTheirBitGroups) {
  using Probe = qzcore::TelManner2StateProbe;
  // Worked trace: from 0x220, setting 0x400 clears group 10-12 (empty) and gives 0x620; 0x800 is
  // in the same group, so 0x400 goes and 0xA20 results; 0x4000 is outside every group and is
  // simply added, giving 0x5220 from 0x1220.
  Connect();
  struct Step {
    char op;  // 's' SetState, 'c' ClearState
    int32_t value;
    int32_t state;  // after the step
  };
  const Step steps[] = {
      {'s', 0x20, 0x20},      {'s', 0x100, 0x120},  {'s', 0x200, 0x220},   {'s', 0x400, 0x620},
      {'s', 0x800, 0xA20},    {'s', 0x1000, 0x1220}, {'s', 0x4000, 0x5220}, {'s', 0x40, 0x5240},
      {'c', 0x4040, 0x1200},  {'c', 0x1, 0x1200},   {'s', 0x300, 0x1300},  {'c', 0x1300, 0},
  };
  for (const Step& st : steps) {
    SCOPED_TRACE(std::string(1, st.op) + " " + std::to_string(st.value));
    // GetState gives the value before the step, which must appear as "Old state" in the log, in
    // upper-case hex with no prefix.
    const int32_t before = session_->GetState();
    // The log length before the step bounds the search, so only lines this step wrote can match.
    const size_t logged = LogText().size();
    const int32_t after = st.op == 's' ? Probe::Set(*session_, st.value) : Probe::Clear(*session_, st.value);
    EXPECT_EQ(after, st.state);
    char lines[64];
    std::snprintf(lines, sizeof lines, "Old state: %X", static_cast<unsigned>(before));
    EXPECT_NE(LogText().find(lines, logged), std::string::npos);
    std::snprintf(lines, sizeof lines, "New state: %X", static_cast<unsigned>(st.state));
    EXPECT_NE(LogText().find(lines, logged), std::string::npos);
  }
  // The clear at the end left state 0, so setting 0x10 gives exactly 0x10: any bit of 0x11
  // matches, while neither bit of 0x21 does.
  Probe::Set(*session_, 0x10);
  EXPECT_TRUE(Probe::Is(*session_, 0x10 | 0x1));
  EXPECT_FALSE(Probe::Is(*session_, 0x1 | 0x20));
}

// Adds files in the fixture's temporary folder and a ready file offer from the partner, for the
// file-command rows.
class OutboundTest : public CommTest {
 public:
  // The content repeats the letters a to z, so a size fully fixes the bytes; they are returned so
  // the expected line can carry their Md5.
  std::string File(const std::string& name, size_t size) {
    std::string bytes;
    for (size_t i = 0; i < size; ++i) bytes += static_cast<char>('a' + i % 26);
    testsupport::WriteFileBytes(tmp_ / name, bytes);
    return bytes;
  }
  // The session's file commands take UTF-16 paths, so the temporary path is converted from its
  // UTF-8 form.
  std::u16string Path(const std::string& name) { return vcl::Utf8ToWide((tmp_ / name).string()); }
  // An incoming offer of id 4242 and size 600, which the accept, resume, deny, stop and store rows
  // then answer.
  void Offer() { Feed("FILE_SEND, 2002, \"bob#b\", 1001, 600, \"f, 1.txt\", ABCDEF, 4242, 0"); }
};

TEST_F(OutboundTest, EveryCommandLineHasItsExactBytes) {
  struct Row {
    const char* word;
    std::function<std::string(OutboundTest&)> act;  // returns the expected line
  };
  const std::vector<Row> rows = {
      {"CALL",
       [](OutboundTest& t) {
         // Double quotes inside the text turn into single quotes in the line, while commas and
         // colons stay; the own id comes before the quoted text and the partner id after it.
         EXPECT_EQ(t.session_->cmdCall(kPartner, "bob", "anna#say \"hi\", ok: 1"), 0);
         return std::string("CALL, 1001, \"anna#say 'hi', ok: 1\", 2002, 0");
       }},
      {"CALL_STOP",
       [](OutboundTest& t) {
         t.session_->cmdCall(kPartner, "bob", "x");
         t.session_.reset();  // an unanswered call is stopped
         return std::string("CALL_STOP, 1001, 0");
       }},
      {"RESULT",
       [](OutboundTest& t) {
         t.Feed("CALLING, 2002, \"bob#b\"");
         // ReplyCall with 1 sends ACCEPT, and with 0 (next row) REFUSE, both only while a CALLING
         // line is ringing.
         EXPECT_EQ(t.session_->ReplyCall(kPartner, 1), 0);
         return std::string("RESULT, ACCEPT, 0");
       }},
      {"RESULT",
       [](OutboundTest& t) {
         t.Feed("CALLING, 2002, \"bob#b\"");
         EXPECT_EQ(t.session_->ReplyCall(kPartner, 0), 0);
         return std::string("RESULT, REFUSE, 0");
       }},
      {"CHAT_MESSAGE",
       [](OutboundTest& t) {
         // Worked numbers: the fifth argument 200 goes out as 4294967240, that is 200 - 256 = -56
         // read as an unsigned 32-bit value; 10 is the length of the hex data string.
         EXPECT_EQ(t.session_->SendChat("Anna \"A\", x:y", kPartner, 5, "48656C6C6F", 200, 77), 0);
         return std::string("CHAT_MESSAGE, 1001, \"Anna 'A', x:y\", 2002, 5, 4294967240, 10, 48656C6C6F, 77");
       }},
      {"CHAT_MESSAGE",
       [](OutboundTest& t) {
         // The same rule keeps 65 unchanged, turns the sum -1 into 4294967295, and gives empty
         // data a length of 0 and an empty field.
         t.session_->SendChat("a", kPartner, 0, "", 65, -1);
         return std::string("CHAT_MESSAGE, 1001, \"a\", 2002, 0, 65, 0, , 4294967295");
       }},
      {"CHAT_RESPONSE",
       [](OutboundTest& t) {
         // The chat callback's result, 11 here, becomes the response value that the session sends
         // back on its own, ids in the order of the incoming message.
         Events::Get().SetChatResult(11);
         t.peer_.Send("CHAT_MESSAGE, 2002, \"bob\", 1001, 5, 0, 4, 4142, 77");
         return std::string("CHAT_RESPONSE, 2002, 1001, 5, 11, 77");
       }},
      {"FILE_SEND",
       [](OutboundTest& t) {
         // A name with a comma and spaces is sent quoted as is, together with the size, the Md5 of
         // the bytes and the id cmdFileSend returned.
         const std::string bytes = t.File("f, 1 a.txt", 600);
         const uint32_t id = t.session_->cmdFileSend(kUser, "anna \"A\"", kPartner, t.Path("f, 1 a.txt").c_str());
         EXPECT_GE(id, 2u);
         return "FILE_SEND, 1001, \"anna 'A'\", 2002, 600, \"f, 1 a.txt\", " + Md5(bytes) + ", " + std::to_string(id) +
                ", 0";
       }},
      {"FILE_ACCEPT",
       [](OutboundTest& t) {
         t.Offer();
         EXPECT_EQ(t.session_->cmdFileAccept(4242, t.Path("new.txt").c_str()), 0);
         return std::string("FILE_ACCEPT, 2002, 1001, 4242, 600, 0");
       }},
      {"FILE_RESUME",
       [](OutboundTest& t) {
         // An existing 100-byte target turns the accept into FILE_RESUME, carrying that size as
         // the offset and the Md5 of the bytes already there.
         t.Offer();
         const std::string bytes = t.File("part.txt", 100);
         EXPECT_EQ(t.session_->cmdFileAccept(4242, t.Path("part.txt").c_str()), 0);
         return "FILE_RESUME, 2002, 4242, 100, " + Md5(bytes) + ", 0";
       }},
      {"FILE_DENY",
       [](OutboundTest& t) {
         t.Offer();
         EXPECT_EQ(t.session_->cmdFileDeny(4242), 0);
         EXPECT_FALSE(t.session_->Transfer(4242));  // the refused offer's slot is given back
         return std::string("FILE_DENY, 2002, 4242");
       }},
      {"FILE_DENY",
       [](OutboundTest& t) {
         // For an id with no known offer the partner field is 0.
         t.session_->cmdFileDeny(99);
         return std::string("FILE_DENY, 0, 99");
       }},
      {"FILE_STOP",
       [](OutboundTest& t) {
         t.Offer();
         EXPECT_EQ(t.session_->cmdFileStop(4242), 0);
         EXPECT_FALSE(t.session_->Transfer(4242));
         return std::string("FILE_STOP, 2002, 1001, 4242, 0");
       }},
      {"FILE_STORE",
       [](OutboundTest& t) {
         t.Offer();
         EXPECT_EQ(t.session_->cmdFileStore(4242), 0);
         return std::string("FILE_STORE, 2002, 4242, 600, 0");
       }},
      {"FILE_RECEIVE",
       [](OutboundTest& t) {
         // SendCommand is called directly with kFileReceive, so the layout of this line is checked
         // without a transfer behind it.
         t.session_->SendCommand(TelManner2::kFileReceive, kPartner, 4242, "OK", 0);
         return std::string("FILE_RECEIVE, 2002, 4242, OK, 0");
       }},
  };
  // Each row gets a fresh connection and ends with the session destroyed; a row that already reset
  // it leaves an empty pointer, so the reset is a no-op.
  for (const Row& row : rows) {
    Connect();
    const std::string expected = row.act(*this);
    std::string line;
    // Matching by the word and its comma skips lines the row sent first, such as the CALL before
    // CALL_STOP.
    ASSERT_TRUE(peer_.WaitForLineStarting(std::string(row.word) + ",", kBoundMs, &line)) << row.word;
    EXPECT_EQ(line, expected);
    session_.reset();
  }
}

// None of these calls may put a line on the wire; the return codes differ: 2 for stop or store of
// an unknown id, 1 for echo suppression without a call and for a second call, 0 elsewhere.
TEST_F(OutboundTest, OperationsOnUnknownFilesAndInTheWrongStateSendNothing) {
  Connect();
  EXPECT_EQ(session_->cmdFileStop(5), 2);
  EXPECT_EQ(session_->cmdFileStore(5), 2);
  EXPECT_EQ(session_->cmdFileAccept(5, u"/x"), 0);
  EXPECT_EQ(session_->ReplyCall(kPartner, 1), 0);  // no call rings: ignored, nothing sent
  EXPECT_EQ(session_->ReplyCall(0, 1), 0);
  EXPECT_EQ(session_->SetEchoSuppression(1), 1);
  EXPECT_EQ(session_->cmdFileSend(kUser, "a", kPartner, Path("missing.txt").c_str()), 0u);
  File("bad?.txt", 3);
  // A name containing '?' is refused like a missing file, with id 0.
  EXPECT_EQ(session_->cmdFileSend(kUser, "a", kPartner, Path("bad?.txt").c_str()), 0u);
  session_->cmdCall(kPartner, "bob", "x");
  EXPECT_EQ(session_->cmdCall(kPartner, "bob", "again"), 1);
  Feed("DURR");
  // A chat line sent last marks the end: whatever the session sent before it has arrived by then.
  EXPECT_EQ(session_->SendChat("a", kPartner, 0, "end", 1, 0), 0);
  ASSERT_TRUE(peer_.WaitForLineStarting("CHAT_MESSAGE", kBoundMs));
  const auto lines = peer_.Lines();
  // Only the first CALL and the closing chat arrived; the refused second call, the file commands
  // and the reply to DURR sent nothing.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "CALL, 1001, \"x\", 2002, 0");
}

TEST_F(OutboundTest, ALineTooLongForTheBufferIsNotSentAndTheChatReportsIt) {
  Connect();
  // 4200 bytes of data do not fit and give 1 with nothing sent; 4100 bytes still fit.
  EXPECT_EQ(session_->SendChat("a", kPartner, 0, std::string(4200, 'A').c_str(), 1, 0), 1);
  EXPECT_EQ(session_->SendChat("a", kPartner, 0, std::string(4100, 'A').c_str(), 1, 0), 0);
  std::string line;
  ASSERT_TRUE(peer_.WaitForLineStarting("CHAT_MESSAGE", kBoundMs, &line));
  // The expected length is the line with empty data plus the 4100 data bytes, the declared size
  // already reading 4100.
  EXPECT_EQ(line.size(), std::string("CHAT_MESSAGE, 1001, \"a\", 2002, 0, 1, 4100, , 0").size() + 4100);
  EXPECT_EQ(peer_.Lines().size(), 1u);
  EXPECT_NE(LogText().find("does not fit"), std::string::npos);
}

// --- inbound lines ---

enum class Start { Idle, Calling, Accepted, ConnectingAsCaller, Talking, Ringing, Answered };

// Reaches each start state through the real protocol, then clears events and recorded lines so a
// row sees only what its own line causes.
class InboundTest : public CommTest {
 protected:
  void Reach(Start s) {
    // The refusal left over from an earlier row is reset first; only ConnectingAsCaller sets it,
    // so the call cannot start and the session is left waiting.
    fakes_.refuseCallsOf = 0;
    Connect();
    auto call = [&] {
      ASSERT_EQ(session_->cmdCall(kPartner, "bob", "anna#1"), 0);
      NextLine("CALL,");
    };
    const std::string mode = "OK, MODE, V, GATEWAY_IP, 10.1.2.3, GATEWAY_PORT, 4000, SESSION_ID, 55";
    switch (s) {
      case Start::Idle:
        break;
      case Start::Calling:
        call();
        break;
      case Start::Accepted:
        call();
        Feed("RESULT, ACCEPT");
        break;
      case Start::ConnectingAsCaller:
        fakes_.refuseCallsOf = kUser;
        call();
        Feed("RESULT, ACCEPT");
        Feed(mode);
        break;
      case Start::Talking:
        call();
        Feed("RESULT, ACCEPT");
        Feed(mode);
        break;
      case Start::Ringing:
        Feed("CALLING, 2002, \"bob#b\"");
        break;
      case Start::Answered:
        Feed("CALLING, 2002, \"bob#b\"");
        ASSERT_EQ(session_->ReplyCall(kPartner, 1), 0);
        break;
    }
    Events::Get().Clear();
    peer_.ClearLines();
  }
};

// Reduces an event to the short text used in the rows: callers' id and name for a ring, the type
// for chat and transfer, the id and text for everything else.
std::string Describe(const Event& e) {
  switch (e.slot) {
    case CB_RING:
      return "ring " + e.p.at("remoteid") + " " + e.p.at("remoteuser");
    case CB_CHAT:
      return "chat " + e.p.at("type");
    case CB_TRANSFER:
      return "transfer " + e.p.at("type");
    default:
      return "telman " + e.p.at("id") + " " + e.p.at("text");
  }
}

// Each row starts from its Reach state, feeds one line and checks the events, the state and the
// calls ended; a Calling row that changes nothing ends at 2, a Ringing one at 32, a Talking one at
// 16.
TEST_F(InboundTest, EveryLineInTheStatesItsRowNamesAndInAStateItDoesNot) {
  const std::string mode = "OK, MODE, V, GATEWAY_IP, 10.1.2.3, GATEWAY_PORT, 4000, SESSION_ID, 55";
  struct Row {
    Start start;
    std::string line;
    std::vector<std::string> events;
    int32_t state;
    int callsEnded;  // fake calls destroyed by the line
  };
  // Lines with missing or extra fields are ignored, as the FILE_SEND rows show: only the count of
  // nine fields raises a transfer event.
  const std::vector<Row> rows = {
      {Start::Accepted, "OK, MODE, L, GATEWAY_IP, 10.1.2.3, GATEWAY_PORT, 4000, SESSION_ID, 55", {}, 4, 0},
      {Start::Answered, "OK, MODE, L", {}, 64, 0},
      {Start::Accepted, mode, {}, 16, 0},
      {Start::Answered, mode, {}, 16, 0},
      {Start::Idle, mode, {}, 1, 0},
      {Start::Accepted, "OK, MODE, V, GATEWAY, 1, GATEWAY_PORT, 2, SESSION_ID, 3", {}, 4, 0},
      {Start::Calling, "OK, REJECTED", {"telman 32 The chosen partner has rejected the call."}, 1, 0},
      {Start::Idle, "OK, REJECTED", {}, 1, 0},
      {Start::Idle, "SORRY", {"telman 81 The last operation has stopped with error."}, 1, 0},
      {Start::Talking, "INCOMPLETE", {"telman 48 Incomplete message sent to the manager."}, 16, 0},
      {Start::Idle, "DURR", {"telman 44 Durr message received from TelMan."}, 1, 0},
      {Start::Calling, "SHUTDOWN", {"telman 42 Shutdown message received."}, 2, 0},
      {Start::Idle, "CALLING, 2002, \"bob#b, c: d\"", {"ring 2002 bob#b, c: d"}, 32, 0},
      {Start::Talking, "CALLING, 2002, \"bob#b\"", {}, 16, 0},
      {Start::Idle, "CALLING, 2002", {}, 1, 0},
      {Start::Ringing, "CALL_STOP, 2002", {"telman 38 Call stopped"}, 1, 0},
      {Start::Talking, "CALL_STOP, 2002", {"telman 37 Conversation ended."}, 1, 1},
      {Start::Answered, "CALL_STOP, 2002", {"telman 37 Conversation ended."}, 1, 0},
      {Start::ConnectingAsCaller, "CALL_STOP, 2002", {}, 8, 0},
      {Start::Idle, "CALL_STOP, 2002", {}, 1, 0},
      {Start::Talking, "RESULT, TIMEOUT", {"telman 39 The other user has timed out."}, 1, 1},
      {Start::Calling, "RESULT, TIMEOUT", {}, 2, 0},
      {Start::Calling, "RESULT, REFUSE", {"telman 32 The other user has refused the call."}, 1, 0},
      {Start::Calling, "RESULT, ACCEPT", {"telman 31 The other user has accepted the call."}, 4, 0},
      {Start::Idle, "RESULT, ACCEPT", {}, 1, 0},
      {Start::Calling, "RESULT, OFFLINE", {"telman 36 The other user is offline."}, 1, 0},
      {Start::Calling, "RESULT, BUSY", {"telman 34 The other user is busy right now."}, 1, 0},
      {Start::Calling, "RESULT, OWN_BUSY", {"telman 35 I'm busy right now."}, 1, 0},
      {Start::Ringing, "RESULT, BUSY", {}, 32, 0},
      {Start::Talking, "RESULT, INT_ERROR", {"telman 33 Internal Error."}, 16, 0},
      {Start::Calling, "RESULT, WHATEVER", {}, 2, 0},
      {Start::Idle, "LOGIN, NOT_OK", {"telman 47 Failed to log in to TelMan."}, 1, 0},
      {Start::Idle, "LOGIN, OK", {"telman 46 Logged in to TelMan successfully."}, 1, 0},
      {Start::Talking, "CALL_END", {"telman 37 Conversation ended."}, 1, 1},
      {Start::Calling, "CALL_END", {}, 2, 0},
      {Start::Idle, "CHAT_RESPONSE, 1001, 2002, 5, 11, 77", {"chat 1"}, 1, 0},
      {Start::Idle, "CHAT_RESPONSE, 1001, 2002, 5, 11", {}, 1, 0},
      {Start::Idle, "CHAT_MESSAGE, 2002, \"bob\", 1001, 5, 0, 4, 4142", {}, 1, 0},
      {Start::Idle, "FILE_SEND, 2002, \"bob\", 1001, 600, \"f.txt\", ABC, 4242", {}, 1, 0},
      {Start::Idle, "FILE_SEND, 2002, \"bob\", 1001, 600, \"f.txt\", ABC, 4242, 0", {"transfer 0"}, 1, 0},
      {Start::Idle, "FILE_SEND, 2002, \"bob\", 1001, 600, \"f.txt\", ABC, 4242, 0, 1", {}, 1, 0},
      {Start::Idle, "FILE_STORE, 1, 2, 3, 4", {}, 1, 0},
      {Start::Idle, "FILE_END, 77, SUCCESS, 0, 0", {"transfer 4"}, 1, 0},
      {Start::Idle, "FILE_END, 77, ERROR, 3, 0", {"transfer 5"}, 1, 0},
      {Start::Idle, "FILE_END, 77, MAYBE, 3, 0", {}, 1, 0},
      {Start::Idle, "HELLO, 1", {}, 1, 0},
      {Start::Idle, " , ,", {}, 1, 0},
  };
  for (const Row& row : rows) {
    Reach(row.start);
    // Only calls ended by this row's line are counted, not those ended by earlier rows.
    const int endedBefore = fakes_.CallsEnded();
    Feed(row.line);
    std::vector<std::string> got;
    for (const auto& e : Fed()) got.push_back(Describe(e));
    EXPECT_EQ(got, row.events) << row.line;
    EXPECT_EQ(session_->GetState(), row.state) << row.line;
    EXPECT_EQ(fakes_.CallsEnded() - endedBefore, row.callsEnded) << row.line;
    session_.reset();
  }
  // The two log texts are written by some rows of the table; the state is logged in hex, so 10
  // matches the 16 the Talking rows keep.
  EXPECT_NE(LogText().find("TelManner2::ProcessReply() - Invalid command!"), std::string::npos);
  EXPECT_NE(LogText().find("TelManner2::ProcessReply() - Invalid state: 10"), std::string::npos);
}

// Gateway address, port and call session id come from the line; sample rate and data folder come
// from the session's own settings.
TEST_F(InboundTest, TheModeLineStartsTheCallWithTheGatewayOfTheLine) {
  Reach(Start::Accepted);
  Feed("OK, MODE, V, GATEWAY_IP, 10.1.2.3, GATEWAY_PORT, 4000, SESSION_ID, 55");
  ASSERT_EQ(fakes_.CallsMade(), 1);
  const qzcore::CallSetup& c = fakes_.calls[0];
  EXPECT_EQ(c.gatewayIp, "10.1.2.3");
  EXPECT_EQ(c.gatewayPort, 4000);
  EXPECT_EQ(c.callSessionId, 55);
  EXPECT_EQ(c.partnerId, kPartner);
  EXPECT_EQ(c.partnerName, "bob");
  EXPECT_EQ(c.ownId, kUser);
  EXPECT_EQ(c.ownNick, "anna");
  EXPECT_EQ(c.sampleRate, 16000);
  EXPECT_EQ(c.dataFolder, u"/nonexistent/rec");
  // With a running call, echo suppression returns 0 and reaches the fake, where without one it
  // returned 1.
  EXPECT_EQ(session_->SetEchoSuppression(0x101), 0);
  EXPECT_TRUE(fakes_.echo.load());
  session_.reset();  // a running call ends with the session, without CALL_STOP
  EXPECT_EQ(fakes_.CallsEnded(), 1);
  for (const auto& l : peer_.Lines()) EXPECT_NE(l.rfind("CALL_STOP", 0), 0u) << l;
}

TEST_F(InboundTest, ARingCarriesTheCallersTextAndTheNameBeforeItsHashIsThePartner) {
  Reach(Start::Ringing);
  Feed("CALL_STOP, 3003");  // another caller's stop still ends the ringing (the manager decides)
  Event e;
  ASSERT_TRUE(Events::Get().WaitTelman(CB_TELMAN_CALL_STOPPED, &e));
  EXPECT_EQ(e.Int("remoteid"), 3003);
  // A late reply to the ring that ended is ignored: the next caller's ring goes on, and its own
  // answer still counts.
  Feed("CALLING, 2002, \"bob#b\"");
  peer_.ClearLines();
  // The stale reply to 3003 leaves the state at 32, still ringing, and only writes the log line.
  EXPECT_EQ(session_->ReplyCall(3003, 1), 0);
  EXPECT_EQ(session_->GetState(), 32);
  EXPECT_NE(LogText().find("Inkonzisztens hivasi allapot. remoteid: 3003, PartnerID():2002"), std::string::npos);
  ASSERT_EQ(session_->ReplyCall(2002, 1), 0);
  EXPECT_EQ(NextLine("RESULT"), "RESULT, ACCEPT, 0");
  // A second answer to the ring that was answered is ignored too.
  EXPECT_EQ(session_->ReplyCall(2002, 0), 0);
  // 64 is the answered state; the refusal sent after it changed nothing.
  EXPECT_EQ(session_->GetState(), 64);
}

TEST_F(InboundTest, TheChatResponseByteIsTheCallbacksResult) {
  struct Case {
    bool callback;
    int32_t result;
    std::string response;
  };
  // The response carries what the callback returned, 13 or 10, and 0 when no chat callback is
  // installed.
  for (const Case& c : {Case{true, 13, "13"}, Case{true, 10, "10"}, Case{false, 13, "0"}}) {
    Connect();
    Events::Get().SetChatResult(c.result);
    // Removing the chat callback makes the session answer with 0 and raise no chat event.
    if (!c.callback) qzcore::AddCallback(CB_CHAT, nullptr);
    peer_.Send("CHAT_MESSAGE, 2002, \"bob, b\", 1001, 5, 1, 4, 4142, 77");
    EXPECT_EQ(NextLine("CHAT_RESPONSE"), "CHAT_RESPONSE, 2002, 1001, 5, " + c.response + ", 77");
    if (c.callback) {
      Event e;
      // The event carries the fields of the incoming line: the sender as localid with its name,
      // comma included, and the group, size, data and sum unchanged.
      ASSERT_TRUE(Events::Get().WaitFor([](const Event& x) { return x.slot == CB_CHAT; }, &e));
      EXPECT_EQ(e.Int("type"), 0);
      EXPECT_EQ(e.Int("localid"), 2002);
      EXPECT_EQ(e.p["localname"], "bob, b");
      EXPECT_EQ(e.Int("remoteid"), 1001);
      EXPECT_EQ(e.Int("groupid"), 5);
      EXPECT_EQ(e.Int("datasize"), 4);
      EXPECT_EQ(e.p["data"], "4142");
      EXPECT_EQ(e.Int("sum"), 77);
    }
    // Install is called before the next case so the recording callbacks, including the chat one
    // removed above, are in place again.
    Events::Get().Install();
    session_.reset();
  }
}

}  // namespace
}  // namespace commtest
