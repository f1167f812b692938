// The transfer table: offers both ways, resume checks, unknown ids, a full table, and the
// transfers the relay line starts and the lines that end them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/CoreHelpers.h"
#include "core/Md5.h"
#include "core/comm/CommFixture.h"

namespace commtest {
namespace {

class TransfersTest : public CommTest {
 protected:
  std::u16string MakeFile(const std::string& name, size_t size) {
    bytes_.clear();
    for (size_t i = 0; i < size; ++i) bytes_ += static_cast<char>(i * 13 + 1);
    testsupport::WriteFileBytes(tmp_ / name, bytes_);
    return vcl::Utf8ToWide((tmp_ / name).string());
  }
  std::string bytes_;
};

TEST_F(TransfersTest, AResumeIsAgreedOnlyForAProperPartWhoseDigestMatches) {
  const size_t kSize = 600;
  struct Case {
    const char* name;
    std::string resumeToken;
    std::string digestOf;  // the bytes whose digest the receiver names (filled in below)
    std::string answer;
    int32_t resume;
    int32_t state;
  };
  MakeFile("doc.bin", kSize);
  const std::string whole = bytes_;
  for (const Case& c : {Case{"matching part", "100", whole.substr(0, 100), "OK", 100, 1},
                        Case{"different part", "100", "something else", "ERROR", 0, 2},
                        // A size of 0 or less, or the whole file, with the offer's digest: nothing to resume.
                        Case{"negative", "-5", whole, "ERROR", 0, 2},
                        Case{"zero", "0", whole, "ERROR", 0, 2},
                        Case{"the whole file", std::to_string(kSize), whole, "ERROR", 0, 2},
                        Case{"beyond the file", std::to_string(kSize + 100), whole, "ERROR", 0, 2}}) {
    SCOPED_TRACE(c.name);
    Connect();
    const uint32_t id = session_->cmdFileSend(kUser, "anna", kPartner, MakeFile("doc.bin", kSize).c_str());
    ASSERT_GE(id, 2u);
    peer_.Send("FILE_RESUME, 1001, " + std::to_string(id) + ", " + c.resumeToken + ", " + Md5(c.digestOf) + ", 0");
    EXPECT_EQ(NextLine("FILE_RERPLY"), "FILE_RERPLY, 2002, " + c.answer + ", " + std::to_string(id) + ", 600, 0");
    // Agreed or not, the receiver took the offer: the host hears it as accepted.
    Event accepted;
    EXPECT_TRUE(Events::Get().WaitFor([](const Event& e) { return e.slot == CB_TRANSFER && e.Has("senderid"); },
                                      &accepted));
    EXPECT_EQ(accepted.Int("type"), CB_FILE_ACCEPT);
    EXPECT_EQ(accepted.Int("id"), static_cast<int>(id));
    auto slot = session_->Transfer(id);
    ASSERT_TRUE(slot);
    EXPECT_EQ(slot->resumeSize, c.resume);
    EXPECT_EQ(slot->state, c.state);
    EXPECT_EQ(slot->senderFlag, 1);
    EXPECT_EQ(slot->hash, Md5(bytes_));
    session_.reset();
  }
}

TEST_F(TransfersTest, EveryFileLineForAnUnknownIdRaisesTheNoTransferError) {
  const std::vector<std::string> lines = {
      "FILE_ACCEPT, 2002, 31337, 0, 0",
      "FILE_ACCEPT, 2002, 1001, 31337, 600, 0",
      "FILE_RESUME, 2002, 31337, 10, ABC, 0",
      "FILE_RERPLY, 2002, OK, 31337, 600, 0",
      "FILE_RECEIVE, 2002, 31337, OK, 0",
      "FILE_STOP, 2002, 1001, 31337, 0",
      "FILE_DATA, 0, 31337, 127.0.0.1, 9, 0",
      "FILE_DATA, 31337, 127.0.0.1, 9, 0",
  };
  Connect();
  for (const std::string& line : lines) {
    Feed(line);
    const auto events = Fed();
    ASSERT_EQ(events.size(), 1u) << line;
    EXPECT_EQ(events[0].slot, CB_TRANSFER);
    EXPECT_EQ(events[0].Int("type"), CB_FILE_ERROR) << line;
    EXPECT_EQ(events[0].Int("id"), 31337) << line;
    EXPECT_EQ(events[0].Int("errnum"), 25) << line;
  }
  EXPECT_TRUE(peer_.Lines().empty());  // no answer to any of them, FILE_RERPLY included
}

TEST_F(TransfersTest, AnOfferMakesAReceiverSlotThatTheRelayLineStartsAndTheEndFrees) {
  Connect();
  Feed("FILE_SEND, 2002, \"bob#b\", 1001, 600, \"a, b: c.txt\", ABCDEF, 4242, 0");
  auto events = Fed();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].Int("type"), CB_FILE_SEND);
  EXPECT_EQ(events[0].Int("senderid"), 2002);
  EXPECT_EQ(events[0].p["sendername"], "bob#b");
  EXPECT_EQ(events[0].Int("receiverid"), 1001);
  EXPECT_EQ(events[0].Int("filesize"), 600);
  EXPECT_EQ(events[0].p["filename"], "a, b: c.txt");
  EXPECT_EQ(events[0].p["hash"], "ABCDEF");
  EXPECT_EQ(events[0].Int("id"), 4242);
  auto slot = session_->Transfer(4242);
  ASSERT_TRUE(slot);
  EXPECT_EQ(slot->senderFlag, 0);
  EXPECT_EQ(slot->fileName, "a, b: c.txt");
  EXPECT_TRUE(slot->path.empty());

  ASSERT_EQ(session_->cmdFileAccept(4242, MakeFile("none-yet", 0).c_str()), 0);
  NextLine("FILE_ACCEPT");
  Feed("FILE_DATA, 0, 4242, 10.9.8.7, 6000, 0");
  ASSERT_EQ(fakes_.transfers.size(), 1u);
  EXPECT_EQ(fakes_.transfers[0].relayHost, "10.9.8.7");
  EXPECT_EQ(fakes_.transfers[0].relayPort, 6000);
  EXPECT_EQ(fakes_.transfers[0].fileId, 4242u);
  EXPECT_EQ(session_->Transfer(4242)->relayPort, 6000);

  Feed("FILE_END, 4242, SUCCESS, 0, 0");
  EXPECT_FALSE(session_->Transfer(4242));
  EXPECT_EQ(fakes_.transfersEnded, 1);
}

TEST_F(TransfersTest, TheSendersSlotFollowsTheReceiversAnswers) {
  struct Case {
    std::string line;  // %ID% is the file id
    int type;
    bool slotKept;
  };
  const std::vector<Case> cases = {
      {"FILE_ACCEPT, 1001, %ID%, 0, 0", CB_FILE_ACCEPT, true},
      {"FILE_ACCEPT, 1001, 2002, %ID%, 600, 0", CB_FILE_ACCEPT, true},
      {"FILE_DENY, 1001, %ID%, 0", CB_FILE_USER_DENY, false},
      {"FILE_RECEIVE, 1001, %ID%, OK, 0", CB_FILE_RECEIVED, false},
      {"FILE_STOP, 2002, 1001, %ID%, 0", CB_FILE_STOPPED, false},
      {"FILE_END, %ID%, SUCCESS, 0, 0", CB_FILE_END_SUCCESS, true},  // a sender's slot stays
  };
  Connect();
  const std::u16string path = MakeFile("s.bin", 600);
  for (const Case& c : cases) {
    const uint32_t id = session_->cmdFileSend(kUser, "anna", kPartner, path.c_str());
    std::string line = c.line;
    line.replace(line.find("%ID%"), 4, std::to_string(id));
    Feed(line);
    const auto events = Fed();
    ASSERT_EQ(events.size(), 1u) << line;
    EXPECT_EQ(events[0].Int("type"), c.type) << line;
    EXPECT_EQ(events[0].Int("id"), static_cast<int>(id)) << line;
    EXPECT_EQ(session_->Transfer(id).has_value(), c.slotKept) << line;
  }
  // FILE_RECEIVE carries the receiver's result; FILE_RERPLY sets the size and drops a refused resume.
  const uint32_t id = session_->cmdFileSend(kUser, "anna", kPartner, path.c_str());
  Feed("FILE_RERPLY, 2002, ERROR, " + std::to_string(id) + ", 555, 0");
  EXPECT_EQ(session_->Transfer(id)->fileSize, 555);
  EXPECT_EQ(session_->Transfer(id)->resumeSize, 0);
  Feed("FILE_RECEIVE, 1001, " + std::to_string(id) + ", ERROR, 0");
  EXPECT_EQ(Fed().at(0).Int("result"), 0);
}

TEST_F(TransfersTest, AFullTableStillSendsTheOfferButRefusesAPartnersOffer) {
  Connect();
  const std::u16string path = MakeFile("s.bin", 10);
  std::vector<uint32_t> ids;
  for (int i = 0; i < qzcore::TelManner2::kTransferSlots; ++i)
    ids.push_back(session_->cmdFileSend(kUser, "anna", kPartner, path.c_str()));
  EXPECT_EQ(session_->TransferCount(), 50);
  const uint32_t extra = session_->cmdFileSend(kUser, "anna", kPartner, path.c_str());
  EXPECT_GE(extra, 2u);
  for (uint32_t id : ids) EXPECT_NE(id, extra);
  EXPECT_EQ(NextLine("FILE_SEND, 1001, \"anna\", 2002, 10, \"s.bin\", " + Md5(bytes_) + ", " + std::to_string(extra)),
            "FILE_SEND, 1001, \"anna\", 2002, 10, \"s.bin\", " + Md5(bytes_) + ", " + std::to_string(extra) + ", 0");
  EXPECT_EQ(session_->TransferCount(), 50);
  EXPECT_FALSE(session_->Transfer(extra));
  Feed("FILE_ACCEPT, 1001, " + std::to_string(extra) + ", 0, 0");
  EXPECT_EQ(Fed().at(0).Int("errnum"), 25);
  // An offer from the partner that no slot could carry is refused to its sender, not announced.
  Feed("FILE_SEND, 2002, \"bob\", 1001, 1, \"x\", A, 99, 0");
  EXPECT_TRUE(Fed().empty());
  EXPECT_EQ(NextLine("FILE_DENY"), "FILE_DENY, 2002, 99");
  EXPECT_FALSE(session_->Transfer(99));
}

// An offer's id is read one way for its slot and its event. An id that is no 32-bit number, is 0,
// or is already in the table (another sender's offer, one of the own transfers) gets no slot and
// no event: its sender hears no at once, and the slots it would have hit stay as they were.
TEST_F(TransfersTest, AnOfferWhoseIdIsNoNumberZeroOrTakenIsRefusedAndNotAnnounced) {
  Connect();
  Feed("FILE_SEND, 2002, \"bob\", 1001, 600, \"f\", A, 4242, 0");
  ASSERT_EQ(Fed().size(), 1u);
  const uint32_t own = session_->cmdFileSend(kUser, "anna", kPartner, MakeFile("mine.bin", 100).c_str());
  ASSERT_GE(own, 2u);
  struct Case {
    const char* name;
    std::string id;
    std::string denied;  // the id the refusal names
  };
  const Case cases[] = {
      {"zero", "0", "0"},
      {"a word", "abc", "0"},
      {"a number and a word", "12ab", "0"},
      {"negative", "-7", "0"},
      {"one past 32 bits", "4294967296", "0"},
      // strtoull and strtoll read this one as different numbers (low word 1, and -1)
      {"past 2^63", "9223372036854775809", "0"},
      {"another sender's offer", "4242", "4242"},
      {"an own transfer", std::to_string(own), std::to_string(own)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    peer_.ClearLines();
    Feed("FILE_SEND, 3003, \"eve\", 1001, 9, \"x.exe\", B, " + c.id + ", 0");
    EXPECT_TRUE(Fed().empty());
    EXPECT_EQ(NextLine("FILE_DENY"), "FILE_DENY, 3003, " + c.denied);
    EXPECT_EQ(session_->TransferCount(), 2);
    ASSERT_TRUE(session_->Transfer(4242));
    EXPECT_EQ(session_->Transfer(4242)->senderId, 2002);
    EXPECT_EQ(session_->Transfer(4242)->senderFlag, 0);
    ASSERT_TRUE(session_->Transfer(own));
    EXPECT_EQ(session_->Transfer(own)->senderFlag, 1);
  }
  // Fifty ids past 2^63 fill nothing: the next offer is taken.
  for (int i = 0; i < qzcore::TelManner2::kTransferSlots; ++i)
    peer_.Send("FILE_SEND, 3003, \"eve\", 1001, 9, \"x\", B, " + std::to_string(9223372036854775808ull + i * 7 + 3) +
               ", 0");
  Feed("FILE_SEND, 2002, \"bob\", 1001, 600, \"g\", A, 5151, 0");
  const auto events = Fed();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].Int("id"), 5151);
  EXPECT_EQ(session_->TransferCount(), 3);
  // The host's answers reach the offers it was told of.
  EXPECT_EQ(session_->cmdFileDeny(4242), 0);
  EXPECT_TRUE(peer_.WaitForLine([](const std::string& l) { return l == "FILE_DENY, 2002, 4242"; }, kBoundMs));
  EXPECT_FALSE(session_->Transfer(4242));
  EXPECT_TRUE(session_->Transfer(own));
  EXPECT_TRUE(session_->Transfer(5151));
}

// A refused offer gives its slot back; accepting an offer the table does not hold says so.
TEST_F(TransfersTest, ARefusedOfferFreesItsSlotAndAnUnknownAcceptRaisesTheMissingTransfer) {
  Connect();
  Feed("FILE_SEND, 2002, \"bob\", 1001, 600, \"f\", A, 4242, 0");
  ASSERT_TRUE(session_->Transfer(4242));
  EXPECT_EQ(session_->cmdFileDeny(4242), 0);
  EXPECT_EQ(NextLine("FILE_DENY"), "FILE_DENY, 2002, 4242");
  EXPECT_FALSE(session_->Transfer(4242));
  EXPECT_EQ(session_->TransferCount(), 0);

  Events::Get().Clear();
  peer_.ClearLines();
  EXPECT_EQ(session_->cmdFileAccept(4242, MakeFile("late", 0).c_str()), 0);
  const auto events = Events::Get().All();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].Int("type"), CB_FILE_ERROR);
  EXPECT_EQ(events[0].Int("id"), 4242);
  EXPECT_EQ(events[0].Int("errnum"), CB_FILE_ERR_NOTRANSFER);
  EXPECT_TRUE(peer_.Lines().empty());
}

TEST_F(TransfersTest, StoppingARunningTransferFreesTheSlotAndTheSessionFreesTheTransferOnceEnded) {
  Connect();
  Feed("FILE_SEND, 2002, \"bob\", 1001, 600, \"f\", A, 4242, 0");
  Feed("FILE_DATA, 4242, 127.0.0.1, 6000, 0");
  ASSERT_EQ(fakes_.transfers.size(), 1u);
  EXPECT_EQ(session_->cmdFileStop(4242), 0);
  EXPECT_EQ(fakes_.stoppedByUser, 1);
  EXPECT_FALSE(session_->Transfer(4242));
  EXPECT_EQ(fakes_.transfersEnded, 1);  // it had ended: freed at once
  // The session's end deletes what is still in the table.
  Feed("FILE_SEND, 2002, \"bob\", 1001, 600, \"g\", A, 4343, 0");
  Feed("FILE_DATA, 0, 4343, 127.0.0.1, 6000, 0");
  const int ended = fakes_.transfersEnded;
  session_.reset();
  EXPECT_EQ(fakes_.transfersEnded, ended + 1);
}

}  // namespace
}  // namespace commtest
