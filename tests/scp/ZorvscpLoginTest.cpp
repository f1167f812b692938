// libzorvscp.so through its exports: the export table, calls before a login, the login and its
// failures, and the busy flag.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <thread>

#include "scp/ZorvscpFixture.h"

namespace scptest {
namespace {

namespace pc = testbed::peercrypto;
using Fault = testbed::ScpPeer::Fault;

// Runs nm -D --defined-only on the path through a shell and collects the third field of each
// output line, the symbol name. If popen fails the set comes back empty, so the export test fails
// by mismatch instead of crashing.
std::set<std::string> DefinedDynamicSymbols(const std::string& path) {
  std::set<std::string> names;
  std::string cmd = "nm -D --defined-only '" + path + "'";
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return names;
  char line[1024];
  while (std::fgets(line, sizeof line, p)) {
    std::istringstream in(line);
    std::string address, type, name;
    // Lines without three whitespace-separated fields are skipped.
    if (in >> address >> type >> name) names.insert(name);
  }
  ::pclose(p);
  return names;
}

// The two sets are compared for equality, so an extra export fails the test just as a missing one
// does.
TEST(ZorvscpExportTable, ExactlyTheTwentyFiveExports) {
  std::set<std::string> expected = {
      "Initialize",     "Initialize_MD5", "ReInitialize",  "Shutdown",         "Verify",
      "GetLoginTicket", "GetNormalTicket", "GetDataTicket", "GetServerVersion", "GetTestList",
      "GetTest",        "GetExercise",    "GetRedoWrong",  "SendAnswer",       "PushMedia",
      "GetBinaryData",  "GetBinaryDataByMediaID", "AttachUser", "MergeUser",    "SendDebugLog",
      "Proc_CMD2ZORV",  "DecryptMessage", "Base64_Encode", "Base64_Decode",    "FreeMem"};
  // Checks the literal list itself: a repeated name would shrink the set below 25.
  ASSERT_EQ(expected.size(), 25u);
  EXPECT_EQ(DefinedDynamicSymbols(ZORVSCP_LIBRARY), expected);
}

// Before a login, the calls that need a session return 20008 and leave their outputs alone.
// ReInitialize and DecryptMessage return 0 but also write nothing, and no request reaches the
// peer.
TEST_F(ZorvscpTest, BeforeAnyLoginNothingIsSentAndNothingWritten) {
  // A pointer to a local and an unusual length make any write to the out-parameters visible.
  char sentinel = 'x';
  char* p = &sentinel;
  int32_t len = 12345;
  EXPECT_EQ(api_.GetTestList(&p, &len), 20008);
  EXPECT_EQ(api_.GetTest(5, &p, &len), 20008);
  EXPECT_EQ(api_.PushMedia("/nonexistent", "c", &p, &len), 20008);
  EXPECT_EQ(api_.ReInitialize(&p, &len), 0);
  EXPECT_EQ(api_.DecryptMessage("abc", &p, &len), 0);
  EXPECT_EQ(api_.Verify("CMD|1|x", &p, &len), 20008);
  // Checked after all six calls, so a write by any one of them would show here.
  EXPECT_EQ(p, &sentinel);
  EXPECT_EQ(len, 12345);
  EXPECT_EQ(peer_->Requests().size(), 0u);

  // A relayed command before any login (even in clear, well formed) is not passed on.
  Result relayed = api_.Call(api_.Proc_CMD2ZORV, "CMD2ZORV|x|OPENEDITOR|1");
  EXPECT_EQ(relayed.code, 0);
  // The answer is a text made of a single NUL byte.
  EXPECT_EQ(relayed.text, std::string(1, '\0'));

  EXPECT_EQ(api_.FreeMem(nullptr), 0);
}

TEST_F(ZorvscpTest, Base64ExportsOnOneLine) {
  std::string sixty;
  // i * 7 runs past 127 and wraps in char, so the input holds non-printable and high bytes.
  for (int i = 0; i < 60; ++i) sixty.push_back(static_cast<char>(i * 7));
  Result enc = api_.Call(api_.Base64_Encode, sixty.data(), static_cast<int32_t>(sixty.size()));
  EXPECT_EQ(enc.code, 0);
  EXPECT_EQ(enc.text, pc::Base64Encode(sixty));
  // 60 bytes make 20 groups of 3, each encoded as 4 characters: 80 in all. Matching the peer's
  // encoder shows no line break was inserted.
  EXPECT_EQ(enc.text.size(), 80u);

  Result empty = api_.Call(api_.Base64_Encode, "", 0);
  // Empty input still produces a text, just an empty one.
  EXPECT_TRUE(empty.hasText);
  EXPECT_EQ(empty.text, "");

  Result dec = api_.Call(api_.Base64_Decode, enc.text.data(), static_cast<int32_t>(enc.text.size()));
  EXPECT_EQ(dec.code, 0);
  EXPECT_EQ(dec.text, sixty);

  // Invalid input gives code 0 with an empty text, not an error code. The length 14 is the
  // literal's length.
  Result bad = api_.Call(api_.Base64_Decode, "!!not base64!!", 14);
  EXPECT_EQ(bad.code, 0);
  EXPECT_EQ(bad.text, "");
}

TEST_F(ZorvscpTest, LoginReturnsTheTicketAndHappensOncePerProcess) {
  Result r = Login();
  ASSERT_EQ(r.code, 0) << r.text;
  std::string decoded;
  ASSERT_TRUE(pc::Base64Decode(r.text, decoded));
  // rfind with position 0 returning 0 means the decoded ticket starts with "CMD|" followed by the
  // peer's last tui and a bar.
  EXPECT_EQ(decoded.rfind("CMD|" + peer_->LastTui() + "|", 0), 0u) << decoded;
  EXPECT_EQ(peer_->Count("HELLO"), 1);
  EXPECT_EQ(peer_->Count("AUTH-LD"), 1);
  EXPECT_NE(LogText().find("SendHTTPRequest returns 0"), std::string::npos);

  // A second login call (as the voice library makes it) answers 0 without a text or a request.
  char* p = nullptr;
  int32_t len = -1;
  std::string md5hex = pc::Hex(pc::Md5(kPassword));
  EXPECT_EQ(api_.Initialize_MD5(folder_.c_str(), kUser, md5hex.c_str(), &p, &len), 0);
  EXPECT_EQ(p, nullptr);
  // The out-parameters keep their prior values (null and -1), so the second call wrote nothing.
  EXPECT_EQ(len, -1);
  EXPECT_EQ(peer_->Count("HELLO"), 1);

  Result version = api_.Call(api_.GetServerVersion);
  EXPECT_EQ(version.code, 0);
  EXPECT_EQ(version.text, data_.version);
}

TEST_F(ZorvscpTest, LoginMd5FormLogsInWithTheDigest) {
  std::string md5hex = pc::Hex(pc::Md5(kPassword));
  Result r = api_.Call(api_.Initialize_MD5, folder_.c_str(), kUser, md5hex.c_str());
  EXPECT_EQ(r.code, 0) << r.text;
  EXPECT_EQ(api_.Call(api_.GetServerVersion).code, 0);
}

// name labels the case in the trace, fault and value are handed to the peer, when is the request
// word the fault applies to, and code and text are the expected result.
struct LoginFailure {
  const char* name;
  Fault fault;
  const char* when;
  const char* value;
  int32_t code;
  const char* text;
};

TEST_F(ZorvscpTest, FailedLoginsReturnTheirCodeAndLeaveNoSession) {
  const LoginFailure cases[] = {
      {"error page on HELLO", Fault::kErrorPage, "HELLO", "", 20009, "Invalid response"},
      {"error page on AUTH-LD", Fault::kErrorPage, "AUTH-LD", "", 20009, "Invalid response"},
      {"bad HMAC", Fault::kBadHmac, "HELLO", "", 20010, "HMAC mismatch"},
      {"refused", Fault::kStatusZero, "HELLO", "11003", 11003, "Banned version (probably too old!)"},
      {"refused at AUTH-LD", Fault::kStatusZero, "AUTH-LD", "12003", 12003,
       "Invalid timestamp! Check your date/time settings!"},
      {"code not a number", Fault::kStatusZero, "HELLO", "abc", 20009, "Invalid response"},
      {"code zero", Fault::kStatusZero, "HELLO", "0", 20009, "Invalid response"},
      {"odd HELLO status", Fault::kOddStatus, "HELLO", "2", 20009, "Invalid response"},
      {"odd AUTH status", Fault::kOddStatus, "AUTH-LD", "7", 20009, "Invalid response"},
      {"empty body", Fault::kEmptyBody, "AUTH-LD", "", 20009, "Invalid response"},
      {"no reply at all", Fault::kNoReply, "HELLO", "", 20007, "Socket error"},
      {"AUTH success in clear", Fault::kClearReply, "AUTH-LD", "", 20009, "Invalid response"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Faults are cleared before each case so an earlier case's fault cannot carry over.
    peer_->ClearFaults();
    peer_->SetFault(c.fault, c.when, c.value);
    Result r = Login();
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.text, c.text);
    // Nothing of the failed login remains.
    EXPECT_EQ(api_.Call(api_.GetServerVersion).code, 20008);
  }
  peer_->ClearFaults();
  Result wrong = Login(kUser, "not-the-password");
  EXPECT_EQ(wrong.code, 12001);
  EXPECT_EQ(wrong.text, "Invalid username or password!");
  EXPECT_EQ(peer_->Count("AUTH-LD"), 5);  // HELLO failures never reach the second step

  // Once the service answers properly, the next call logs in afresh.
  Result ok = Login();
  EXPECT_EQ(ok.code, 0) << ok.text;
  EXPECT_EQ(api_.Call(api_.GetServerVersion).code, 0);
}

TEST_F(ZorvscpTest, UnreachableServiceIsASocketError) {
  ::setenv("ZORVSCP_HOST", "127.0.0.1:1", 1);
  Result r = Login();
  EXPECT_EQ(r.code, 20007);
  EXPECT_EQ(r.text, "Socket error");
  EXPECT_EQ(peer_->Requests().size(), 0u);
}

TEST_F(ZorvscpTest, CertificateSettingMustNameAReadableCertificate) {
  ::setenv("ZORVSCP_CERTIFICATE", (tmp_ / "missing.pem").c_str(), 1);
  Result missing = Login();
  EXPECT_EQ(missing.code, 20002);
  EXPECT_EQ(missing.text, "Can't open certificate file.");

  // A PEM frame around a body far too short to parse as a certificate.
  testsupport::WriteFileBytes(tmp_ / "bad.pem", "-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n");
  ::setenv("ZORVSCP_CERTIFICATE", (tmp_ / "bad.pem").c_str(), 1);
  Result corrupt = Login();
  EXPECT_EQ(corrupt.code, 20003);
  EXPECT_EQ(corrupt.text, "Corrupt certificate file. (can't read x509 info)");
  // The RSA step failed before anything of it was sent.
  EXPECT_EQ(peer_->Count("AUTH-LD"), 0);
}

// Tries the passwords "pipe-0", "pipe-1" and so on, up to 100000, until the raw MD5 digest
// contains the byte '|'. The ASSERT below stops the test if none was found.
TEST_F(ZorvscpTest, DigestBytePipeTravelsEscaped) {
  // A password whose MD5 digest holds the byte 0x7C.
  std::string password, digest;
  for (int i = 0; i < 100000; ++i) {
    password = "pipe-" + std::to_string(i);
    digest = pc::Md5(password);
    if (digest.find('|') != std::string::npos) break;
  }
  ASSERT_NE(digest.find('|'), std::string::npos);
  peer_->AddUser("piper", password);

  Result r = Login("piper", password.c_str());
  ASSERT_EQ(r.code, 0) << r.text;
  auto requests = peer_->Requests();
  std::string block;
  for (const auto& q : requests)
    if (q.word == "AUTH-LD") block = q.plain;
  // user | digest with "[PIPE/]" | session key | time: exactly four fields.
  std::string escaped = digest;
  // Each pass searches from the start again. That ends because "[PIPE/]" contains no bar.
  for (size_t p; (p = escaped.find('|')) != std::string::npos;) escaped.replace(p, 1, "[PIPE/]");
  std::string expectedStart = "piper|" + escaped + "|" + peer_->LastSessionKey() + "|";
  EXPECT_EQ(block.rfind(expectedStart, 0), 0u);
  // Exactly three bars means the digest added no raw separator, so the block still splits into
  // four fields.
  EXPECT_EQ(std::count(block.begin(), block.end(), '|'), 3);
}

// GetTestList is held at the peer on a second thread. While it runs, another command and a login
// attempt both get 20006 and write nothing. A relayed command is still answered.
TEST_F(ZorvscpTest, ASecondCallWhileOneRunsIsRefusedAsBusy) {
  ASSERT_EQ(Login().code, 0);
  peer_->SetFault(Fault::kHold, "13002");
  Result first;
  // The held call blocks, so it runs on its own thread, and the main thread waits until the peer
  // reports one held request.
  std::thread t([&] { first = api_.Call(api_.GetTestList); });
  ASSERT_TRUE(peer_->WaitHeld(1, 20000));

  char sentinel = 'x';
  char* p = &sentinel;
  int32_t len = 77;
  EXPECT_EQ(api_.SendAnswer("<a/>", 4, &p, &len), 20006);
  EXPECT_EQ(api_.Initialize(folder_.c_str(), kUser, kPassword, &p, &len), 20006);
  EXPECT_EQ(p, &sentinel);
  EXPECT_EQ(len, 77);
  // Relayed commands do not wait for a running command.
  Result relayed = api_.Call(api_.Proc_CMD2ZORV, peer_->RelayedCommand("SHOW|1").c_str());
  // The relayed answer is the command's text followed by a NUL byte.
  EXPECT_EQ(relayed.text, std::string("SHOW|1") + '\0');

  peer_->Release();
  // Release lets the held request finish, and join comes before first is read so the thread has
  // written it.
  t.join();
  EXPECT_EQ(first.code, 0);
  EXPECT_EQ(first.text, data_.testList);
  peer_->ClearFaults();
  // With the busy call done and faults cleared, a new call succeeds, so the busy state was
  // released.
  EXPECT_EQ(api_.Call(api_.GetTestList).code, 0);
  EXPECT_EQ(peer_->Count("CMD", 13004), 0);
}

}  // namespace
}  // namespace scptest
