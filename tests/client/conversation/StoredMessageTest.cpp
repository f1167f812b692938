// A received chat message stored in the service's messages table, as the reference service runs
// the statement.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/conversation/CoreEvents.h"
#include "client/foundation/Tools.h"
#include "support/TempDir.h"
#include "testbed/Testbed.h"

namespace {

constexpr int32_t kAddressee = 1001;

class StoredMessageTest : public testsupport::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    testbed::Options o;
    o.dir = tmp_.path() / "testbed";
    service_ = std::make_unique<testbed::Testbed>(o);
    service_->Start();
  }
  void TearDown() override { service_->Stop(); }

  // The rows: message id, sender, addressee, payload, folder.
  std::vector<std::vector<AnsiString>> Rows() {
    const testbed::GatewayOutcome out = service_->Execute(
        "maribunda", "OpenSQL", "SELECT message_id, `from`, `to`, message, folder FROM messages ORDER BY id");
    EXPECT_TRUE(out.ok) << out.error;
    std::vector<std::vector<AnsiString>> rows;
    for (size_t p = 0; p < out.body.size();) {
      size_t e = out.body.find("\r\n", p);
      if (e == std::string::npos) e = out.body.size();
      std::vector<AnsiString> fields;
      TTools::ParseReplyRow(out.body.substr(p, e - p), fields);
      rows.push_back(fields);
      p = e + 2;
    }
    return rows;
  }

  std::unique_ptr<testbed::Testbed> service_;
};

// The statement sent again after a lost reply stores nothing more; a message is its sender's id
// for it, the sender and the addressee, so other senders' and later messages are rows of their own.
TEST_F(StoredMessageTest, AMessageRunTwiceIsStoredOnce) {
  const std::string hostile = "'),(1,2,3,'x',2);DROP TABLE users;-- \\";
  struct Case {
    int32_t msgId;
    int32_t sender;
    std::string payload;
    bool stored;
  };
  const Case cases[] = {
      {7, 2002, "ab", true},    {7, 2002, "ab", false}, {7, 2003, "ab", true},
      {8, 2002, "cd", true},    {9, 2002, hostile, true}, {9, 2002, hostile, false},
  };
  std::vector<std::vector<AnsiString>> expected;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.msgId) + " from " + std::to_string(c.sender));
    const AnsiString statement = TCoreEvents::StoreMessageStatement(c.msgId, c.sender, kAddressee, c.payload);
    ASSERT_TRUE(service_->Execute("maribunda", "ExecSQL", statement).ok) << statement;
    if (c.stored)
      expected.push_back({std::to_string(c.msgId), std::to_string(c.sender), std::to_string(kAddressee), c.payload, "2"});
    EXPECT_EQ(Rows(), expected);
  }
}

}  // namespace
