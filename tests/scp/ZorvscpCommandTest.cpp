// libzorvscp.so through its exports, logged in to the test peer: every command and its reply,
// the upload, relayed server commands, replies the library must refuse, and its log.
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "scp/ZorvscpFixture.h"

namespace scptest {
namespace {

namespace pc = testbed::peercrypto;
using Fault = testbed::ScpPeer::Fault;

// Each test starts logged in. The login reply's text is kept as loginTicket_, and the Verify cases
// splice it into sealed replies as their ticket field.
class ZorvscpCommands : public ZorvscpTest {
 protected:
  void SetUp() override {
    ZorvscpTest::SetUp();
    // An ASSERT in SetUp ends the test before its body runs, so no case runs without a session.
    Result r = Login();
    ASSERT_EQ(r.code, 0) << r.text;
    loginTicket_ = r.text;
  }

  // Walks every recorded request in order and overwrites on each match, so the result comes from
  // the latest CMD with that number that carries the field. It is empty when none does, which
  // looks the same as a field sent empty, as with the empty upload's DATA.
  std::string LastCommandField(int command, const std::string& name) const {
    std::string value;
    for (const auto& q : peer_->Requests())
      if (q.word == "CMD" && q.command == command && q.fields.count(name)) value = q.fields.at(name);
    return value;
  }

  // The text a media command is expected to return: type, hex MD5, byte count and Base64 body,
  // joined by bars. For the 3 bytes "abc" that is "mp3|<32 hex digits>|3|YWJj".
  std::string MediaRecord(const std::string& type, const std::string& bytes) const {
    return type + "|" + pc::Hex(pc::Md5(bytes)) + "|" + std::to_string(bytes.size()) + "|" + pc::Base64Encode(bytes);
  }

  std::string loginTicket_;
};

// One command under test: its number as the peer records it, how to call the export, and the text
// expected back, taken from the peer's data.
struct RoundTrip {
  const char* name;
  int command;
  std::function<Result(Api&)> call;
  std::function<std::string(const PeerData&)> expected;
};

TEST_F(ZorvscpCommands, EveryCommandRoundTrips) {
  // The numeric character references stand for the bar, semicolon and colon that separate the
  // plain command text; the check on the ANSWER field below shows the service got this text
  // unchanged.
  const std::string answer = "<answer><testid>5</testid><text>it&#124;s &#59; fine&#58;</text></answer>";
  // This is 18 bytes, but SendDebugLog is given 14, so only "line one\r\nline" may leave; the MSG
  // check below holds the library to the length it was given.
  const std::string debugLog = "line one\r\nline two";
  // The two ticket commands succeed with a text buffer that is handed back but empty, so hasText
  // is true while text is "".
  const RoundTrip cases[] = {
      {"GetServerVersion", 10001, [](Api& a) { return a.Call(a.GetServerVersion); },
       [](const PeerData& d) { return d.version; }},
      {"SendDebugLog", 10002,
       [&](Api& a) { return a.Call(a.SendDebugLog, debugLog.c_str(), static_cast<int32_t>(debugLog.size() - 4)); },
       [](const PeerData&) { return std::string("OK"); }},
      {"GetTestList", 13002, [](Api& a) { return a.Call(a.GetTestList); },
       [](const PeerData& d) { return d.testList; }},
      {"GetTest", 13003, [](Api& a) { return a.Call(a.GetTest, 5); }, [](const PeerData& d) { return d.test5; }},
      {"SendAnswer", 13004,
       [&](Api& a) { return a.Call(a.SendAnswer, answer.c_str(), static_cast<int32_t>(answer.size())); },
       [](const PeerData&) { return std::string("OK"); }},
      {"GetBinaryData", 13005, [](Api& a) { return a.Call(a.GetBinaryData, "wordtest", 77); },
       [&](const PeerData& d) { return MediaRecord("mp3", d.sound); }},
      {"GetExercise", 13007, [](Api& a) { return a.Call(a.GetExercise, 9); },
       [](const PeerData& d) { return d.exercise9; }},
      {"GetRedoWrong", 13008, [](Api& a) { return a.Call(a.GetRedoWrong, 5); },
       [](const PeerData& d) { return d.redo5; }},
      {"GetBinaryDataByMediaID", 13013, [](Api& a) { return a.Call(a.GetBinaryDataByMediaID, 301); },
       [&](const PeerData& d) { return MediaRecord("img", d.picture); }},
      {"MergeUser", 13009,
       [this](Api& a) { return a.Call(a.MergeUser, data_.regTicket.c_str(), "new.portal.name", "pw"); },
       [](const PeerData&) { return std::string("OK"); }},
      {"AttachUser", 13010,
       [this](Api& a) { return a.Call(a.AttachUser, data_.portalUser.c_str(), data_.portalPassword.c_str()); },
       [](const PeerData&) { return std::string("OK"); }},
      {"GetNormalTicket", 13001, [](Api& a) { return a.Call(a.GetNormalTicket); },
       [](const PeerData&) { return std::string(); }},
      {"GetDataTicket", 13012, [](Api& a) { return a.Call(a.GetDataTicket); },
       [](const PeerData&) { return std::string(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Counting per command number catches both a command that was never sent and one that was sent
    // twice.
    int before = peer_->Count("CMD", c.command);
    Result r = c.call(api_);
    EXPECT_EQ(r.code, 0) << r.text;
    EXPECT_TRUE(r.hasText);
    EXPECT_EQ(r.text, c.expected(data_));
    EXPECT_EQ(peer_->Count("CMD", c.command), before + 1);
  }
  // The login ticket of the portal is a ticket of its own kind.
  Result portal = api_.Call(api_.GetLoginTicket);
  // The portal ticket's text is Base64; rfind with position 0 acts as a starts-with test on the
  // decoded form.
  ASSERT_EQ(portal.code, 0);
  std::string decoded;
  ASSERT_TRUE(pc::Base64Decode(portal.text, decoded));
  EXPECT_EQ(decoded.rfind("TOOLS-LOGIN|", 0), 0u);

  // Without a place for the text the request still goes and its code comes back.
  int before = peer_->Count("CMD", 13003);
  // Both result pointers are null, which Call cannot express because it always passes places; the
  // library must neither write through them nor skip the request.
  EXPECT_EQ(api_.GetTest(5, nullptr, nullptr), 0);
  EXPECT_EQ(peer_->Count("CMD", 13003), before + 1);

  // What the service received, field by field.
  EXPECT_EQ(LastCommandField(13004, "ANSWER"), answer);
  EXPECT_EQ(LastCommandField(10002, "MSG"), debugLog.substr(0, debugLog.size() - 4));
  // Numbers reach the service as decimal text.
  EXPECT_EQ(LastCommandField(13005, "TYPE"), "wordtest");
  EXPECT_EQ(LastCommandField(13005, "ID"), "77");
  EXPECT_EQ(LastCommandField(13009, "REGTICKET"), data_.regTicket);
  EXPECT_EQ(LastCommandField(13009, "MORBPWD"), "pw");
  // Both linking commands land in the peer's links file in call order, merge first and then
  // attach, one "user:portal name" line each.
  EXPECT_EQ(testsupport::ReadFileBytes(tmp_ / "peerstate" / "links.txt"),
            std::string(kUser) + ":new.portal.name\n" + kUser + ":" + data_.portalUser + "\n");
}

// Test id 0 is refused with 14003, yet the request is still sent, since its plain text is the last
// one the peer recorded.
TEST_F(ZorvscpCommands, PlainCommandTextHasNumberFieldsAndTime) {
  Result r = api_.Call(api_.GetTest, 0);
  EXPECT_EQ(r.code, 14003);
  EXPECT_EQ(r.text, "Invalid test ID provided!");
  std::string plain = peer_->Requests().back().plain;
  auto first = plain.find('|'), last = plain.rfind('|');
  EXPECT_EQ(plain.substr(0, first), "13003");
  // The 16 characters pin the field order and the name:value;name: layout, with the ticket after
  // the test id.
  EXPECT_EQ(plain.substr(first + 1, 16), "TESTID:0;TICKET:");
  // Exactly two bars: command number, fields and time are the only three parts.
  EXPECT_EQ(std::count(plain.begin(), plain.end(), '|'), 2);
  std::string time = plain.substr(last + 1);
  // The time is a run of at least 13 decimal digits and nothing else.
  EXPECT_GE(time.size(), 13u);
  EXPECT_EQ(time.find_first_not_of("0123456789"), std::string::npos);
}

// The service's own refusal codes and texts are passed through to the caller as they are.
TEST_F(ZorvscpCommands, ServiceRefusalsComeBackWithTheirTexts) {
  struct Refusal {
    const char* name;
    std::function<Result(Api&)> call;
    int32_t code;
    const char* text;
  };
  const Refusal cases[] = {
      {"unknown exercise", [](Api& a) { return a.Call(a.GetExercise, 404); }, 15011, "Invalid Exercise ID provided!"},
      {"no re-do part", [](Api& a) { return a.Call(a.GetRedoWrong, 6); }, 15012,
       "Requested redowrong for test, but it doesn't have one!"},
      {"wrong portal password", [this](Api& a) { return a.Call(a.AttachUser, data_.portalUser.c_str(), "nope"); },
       15015, "Invalid MORB password given!"},
      {"unknown regticket", [](Api& a) { return a.Call(a.MergeUser, "REG-0", "x", "y"); }, 15017,
       "Invalid MORB regticket given!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Result r = c.call(api_);
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.text, c.text);
  }
  // The peer answers GetTestList with status 0 and code 15001, and that code comes back with its
  // text.
  peer_->SetFault(Fault::kStatusZero, "13002", "15001");
  Result offline = api_.Call(api_.GetTestList);
  EXPECT_EQ(offline.code, 15001);
  EXPECT_EQ(offline.text, "User offline!");
}

// Replies that arrive but are unusable give 20009; a missing or cut-short reply gives 20007. In
// either case the caller still gets a text.
TEST_F(ZorvscpCommands, RepliesThatAreNoAnswerAreFailures) {
  struct Bad {
    const char* name;
    Fault fault;
    const char* value;
    int32_t code;
  };
  const Bad cases[] = {
      {"error page", Fault::kErrorPage, "", 20009},
      {"clear text after the login", Fault::kClearReply, "", 20009},
      {"empty body", Fault::kEmptyBody, "", 20009},
      {"odd status", Fault::kOddStatus, "2", 20009},
      {"code not a number", Fault::kStatusZero, "x15001", 20009},
      {"no reply", Fault::kNoReply, "", 20007},
      {"reply cut short", Fault::kCutReply, "", 20007},
  };
  const std::string answer = "<answer/>";
  // Every fault is tried over both plain and chunked transfer.
  for (bool chunked : {false, true}) {
    peer_->SetChunked(chunked);
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (chunked ? ", chunked" : ""));
      // Faults are cleared first so that only one is active per case.
      peer_->ClearFaults();
      peer_->SetFault(c.fault, "13004", c.value);
      Result r = api_.Call(api_.SendAnswer, answer.c_str(), static_cast<int32_t>(answer.size()));
      EXPECT_EQ(r.code, c.code);
      EXPECT_TRUE(r.hasText);
    }
  }
  // After every failure the session still works, so a bad reply does not spoil later commands.
  peer_->SetChunked(false);
  peer_->ClearFaults();
  EXPECT_EQ(api_.Call(api_.GetServerVersion).code, 0);
}

TEST_F(ZorvscpCommands, ChunkedAndDelayedRepliesAreRead) {
  peer_->SetChunked(true);
  Result list = api_.Call(api_.GetExercise, 9);
  EXPECT_EQ(list.code, 0);
  EXPECT_EQ(list.text, data_.exercise9);
  // The test list file is replaced on disk after login, and the next reply, over 50000 bytes and
  // chunked, carries the new content.
  PeerData big = data_;
  big.testList = "<tests>" + std::string(50000, 'x') + "</tests>";
  PeerData::Put(tmp_ / "peerdata" / "testlist.xml", big.testList);
  Result chunked = api_.Call(api_.GetTestList);
  EXPECT_EQ(chunked.code, 0);
  EXPECT_EQ(chunked.text, big.testList);

  peer_->SetChunked(false);
  // A reply held back by the peer is still waited for and read whole.
  peer_->SetFault(Fault::kDelay, "10001", "300");
  Result late = api_.Call(api_.GetServerVersion);
  EXPECT_EQ(late.code, 0);
  EXPECT_EQ(late.text, data_.version);
}

TEST_F(ZorvscpCommands, TicketRunOutLocallyIsRefusedWithoutSending) {
  // Tickets issued 400 s before now: the library sees them expired.
  api_.Shutdown();  // the keeper would log in again at once
  // Tickets are then stamped 400 s in the past; the ticket from the next call is already beyond
  // its lifetime.
  peer_->SetTicketTime(std::time(nullptr) - 400);
  api_.Call(api_.GetNormalTicket);
  size_t sent = peer_->Requests().size();
  char* p = nullptr;
  // The call is refused with 20008, leaves the text pointer null, and adds no request.
  EXPECT_EQ(api_.GetTestList(&p, nullptr), 20008);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(peer_->Requests().size(), sent);
}

// A PushMedia call is two requests: a data ticket (13012) and then the upload (13011) carrying
// that ticket. The file is stored under the comment plus ".mp3".
TEST_F(ZorvscpCommands, PushMediaUploadsUnderAFreshDataTicket) {
  std::string mp3 = data_.sound + std::string(20000, '\x55');
  PeerData::Put(tmp_ / "rec.mp3", mp3);
  Result r = api_.Call(api_.PushMedia, (tmp_ / "rec.mp3").c_str(), "felvetel");
  EXPECT_EQ(r.code, 0) << r.text;
  EXPECT_EQ(r.text, "OK");
  EXPECT_EQ(testsupport::ReadFileBytes(tmp_ / "peerstate" / "uploads" / "felvetel.mp3"), mp3);
  auto requests = peer_->Requests();
  ASSERT_GE(requests.size(), 2u);
  EXPECT_EQ(requests[requests.size() - 2].command, 13012);
  EXPECT_EQ(requests.back().command, 13011);
  std::string ticket;
  ASSERT_TRUE(pc::Base64Decode(requests.back().fields.at("TICKET"), ticket));
  EXPECT_EQ(ticket.rfind("DATA-TRANSF|", 0), 0u);
  // The local file is the caller's: the library leaves it where it was.
  EXPECT_TRUE(std::filesystem::exists(tmp_ / "rec.mp3"));

  // An empty file goes with an empty DATA; a comment ending in ".mp3" gets a second one.
  PeerData::Put(tmp_ / "empty.mp3", "");
  // The suffix is appended without checking, so the comment "x.mp3" is stored as "x.mp3.mp3".
  EXPECT_EQ(api_.Call(api_.PushMedia, (tmp_ / "empty.mp3").c_str(), "x.mp3").code, 0);
  EXPECT_EQ(LastCommandField(13011, "DATA"), "");
  EXPECT_EQ(LastCommandField(13011, "FILENAME"), "x.mp3.mp3");
}

// When the data ticket is refused, that code and its text return and no upload follows.
TEST_F(ZorvscpCommands, PushMediaFailuresSendNoUpload) {
  PeerData::Put(tmp_ / "rec.mp3", data_.sound);
  peer_->SetFault(Fault::kStatusZero, "13012", "10003");
  Result noTicket = api_.Call(api_.PushMedia, (tmp_ / "rec.mp3").c_str(), "a");
  EXPECT_EQ(noTicket.code, 10003);
  EXPECT_EQ(noTicket.text, "Invalid ticket: timed out!");
  peer_->ClearFaults();

  // A missing local file fails with 15021 before any upload. The count of zero also covers the
  // ticket failure above.
  Result missing = api_.Call(api_.PushMedia, (tmp_ / "nothing.mp3").c_str(), "a");
  EXPECT_EQ(missing.code, 15021);
  EXPECT_EQ(missing.text, "Saving Mediafile failed!");
  EXPECT_EQ(peer_->Count("CMD", 13011), 0);

  // Here the service itself refuses the upload: the request is sent once and its code comes back.
  peer_->SetFault(Fault::kStatusZero, "13011", "15021");
  Result refused = api_.Call(api_.PushMedia, (tmp_ / "rec.mp3").c_str(), "a");
  EXPECT_EQ(refused.code, 15021);
  EXPECT_EQ(peer_->Count("CMD", 13011), 1);
}

// A relayed command sealed under the session key comes back with a trailing NUL byte. Clear text,
// or a sealed message whose word is not the relay word, yields only the NUL.
TEST_F(ZorvscpCommands, RelayedCommandsOnlyUnderTheSessionKey) {
  Result ok = api_.Call(api_.Proc_CMD2ZORV, peer_->RelayedCommand("WAVESMITH|a|b").c_str());
  EXPECT_EQ(ok.code, 0);
  EXPECT_EQ(ok.text, std::string("WAVESMITH|a|b") + '\0');

  Result clear = api_.Call(api_.Proc_CMD2ZORV, "CMD2ZORV|x|WAVESMITH");
  EXPECT_EQ(clear.code, 0);
  EXPECT_EQ(clear.text, std::string(1, '\0'));

  Result other = api_.Call(api_.Proc_CMD2ZORV, Sealed("CHAT|x|hello").c_str());
  EXPECT_EQ(other.text, std::string(1, '\0'));

  // DecryptMessage opens any sealed text and returns it without a trailing NUL.
  Result plain = api_.Call(api_.DecryptMessage, Sealed("CHAT|x|hello").c_str());
  EXPECT_EQ(plain.code, 0);
  EXPECT_EQ(plain.text, "CHAT|x|hello");
}

// Verify reads a reply as the answer to the last command sent. After SendAnswer only field 4
// counts; after GetBinaryData everything after the ticket stays, bars included; after GetExercise
// the field is Base64-decoded.
TEST_F(ZorvscpCommands, VerifyReadsRepliesAsTheyCome) {
  const std::string t = loginTicket_;
  // Each reply is read against the command in flight.
  const std::string answer = "<a/>";
  ASSERT_EQ(api_.Call(api_.SendAnswer, answer.c_str(), 4).code, 0);
  Result field4 = api_.Call(api_.Verify, Sealed("CMD|1|" + t + "|OK|extra|more").c_str());
  EXPECT_EQ(field4.code, 0);
  EXPECT_EQ(field4.text, "OK");

  ASSERT_EQ(api_.Call(api_.GetBinaryData, "wordtest", 77).code, 0);
  Result rest = api_.Call(api_.Verify, Sealed("CMD|1|" + t + "|a|b||c").c_str());
  EXPECT_EQ(rest.text, "a|b||c");

  ASSERT_EQ(api_.Call(api_.GetExercise, 9).code, 0);
  // The length is given explicitly so the NUL bytes stay in the string.
  std::string zeros("\0A\0B", 4);
  Result decoded = api_.Call(api_.Verify, Sealed("CMD|1|" + t + "|" + pc::Base64Encode(zeros)).c_str());
  EXPECT_EQ(decoded.code, 0);
  EXPECT_EQ(decoded.text, zeros);

  // The marker between IV and ciphertext is skipped, not compared.
  std::string iv = pc::RandomBytes(16);
  // "XXXXX" is as long as the "[/IV]" marker that Sealed uses, so the library skips those 5 bytes
  // after the IV without comparing them and still decrypts.
  std::string odd = pc::Base64Encode(iv + "XXXXX" + pc::EncryptZeroPadded(peer_->LastSessionKey(), iv,
                                                                          "CMD|1|" + t + "|marker"));
  EXPECT_EQ(api_.Call(api_.GetServerVersion).code, 0);
  EXPECT_EQ(api_.Call(api_.Verify, odd.c_str()).text, "marker");

  struct Case {
    const char* name;
    std::string reply;
    int32_t code;
  };
  // Only a sealed refusal passes its code through. Clear text, malformed codes, a code too large
  // for its type, wrong words, trailing script output and input too short to decrypt all give
  // 20009.
  const Case cases[] = {
      {"refusal", Sealed("CMD|0|15001"), 15001},
      {"refusal in clear", "CMD|0|15001", 20009},
      {"code not a number", Sealed("CMD|0|abc"), 20009},
      {"code of twenty digits", Sealed("CMD|0|99999999999999999999"), 20009},
      {"odd status", Sealed("CMD|3|" + t + "|x"), 20009},
      {"empty", "", 20009},
      {"script error", Sealed("CMD|1|" + t + "|x") + "<b>//srv//www//htdocs/x.php</b>", 20009},
      {"unknown word", Sealed("NOPE|1|x"), 20009},
      {"relayed command as a reply", Sealed("CMD2ZORV|x|y"), 20009},
      {"too short to decrypt", pc::Base64Encode("short"), 20009},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(api_.Call(api_.Verify, c.reply.c_str()).code, c.code);
  }
  // Verify released the flag: the next command runs.
  EXPECT_EQ(api_.Call(api_.GetServerVersion).code, 0);
}

// These calls send passwords, tickets and keys, and the run ends with a HELLO whose HMAC fails, so
// ReInitialize returns 20010.
TEST_F(ZorvscpCommands, LogHoldsNoSecret) {
  PeerData::Put(tmp_ / "rec.mp3", data_.sound);
  EXPECT_EQ(api_.Call(api_.PushMedia, (tmp_ / "rec.mp3").c_str(), "c").code, 0);
  EXPECT_EQ(api_.Call(api_.GetLoginTicket).code, 0);
  EXPECT_EQ(api_.Call(api_.AttachUser, data_.portalUser.c_str(), data_.portalPassword.c_str()).code, 0);
  EXPECT_EQ(api_.Call(api_.MergeUser, data_.regTicket.c_str(), "someone", "merge-secret").code, 15014);
  EXPECT_EQ(api_.Call(api_.GetTest, 5).code, 0);
  api_.Call(api_.Proc_CMD2ZORV, peer_->RelayedCommand("X").c_str());
  peer_->SetFault(Fault::kBadHmac, "HELLO");
  EXPECT_EQ(api_.Call(api_.ReInitialize).code, 20010);

  std::string log = LogText();
  // The log must hold a known line before the absence checks mean anything.
  ASSERT_NE(log.find("GetTest() - finishes.."), std::string::npos);
  auto secrets = peer_->Secrets();
  // More than ten secrets must have been collected, so an empty list cannot pass.
  ASSERT_GT(secrets.size(), 10u);
  // Failures print the secret in hex, since it may hold binary bytes.
  for (const auto& s : secrets) EXPECT_EQ(log.find(s), std::string::npos) << "secret in the log: " << pc::Hex(s);
  EXPECT_EQ(log.find(data_.portalPassword), std::string::npos);
  EXPECT_EQ(log.find("merge-secret"), std::string::npos);
  EXPECT_EQ(log.find(data_.regTicket), std::string::npos);
  EXPECT_EQ(log.find(kPassword), std::string::npos);
}

}  // namespace
}  // namespace scptest
