#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

#include "ScpFixture.h"
#include "platform/vcl/Application.h"
#include "platform/vcl/Clock.h"
#include "platform/vcl/Messages.h"
#include "scp/zorvscp.h"
#include "testbed/Seeder.h"

namespace scpcommtest {
namespace {

// Real-time bound for waits on other threads; each wait ends on its event long before.
bool WaitUntil(const std::function<bool()>& cond, int boundMs = 20000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
  while (!cond()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::yield();
  }
  return true;
}

std::string Base64(const std::string& bytes) {
  static const char* abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    uint32_t n = static_cast<uint8_t>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) n |= static_cast<uint8_t>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) n |= static_cast<uint8_t>(bytes[i + 2]);
    out += abc[(n >> 18) & 63];
    out += abc[(n >> 12) & 63];
    out += i + 1 < bytes.size() ? abc[(n >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? abc[n & 63] : '=';
  }
  return out;
}

class ScpCommTest : public ScpPeerTest {
 protected:
  void ConfigureData(scptest::PeerData& d) override {
    // UTF-8 text in the list, and text after the document that is not part of it.
    d.testList = "<tests><test><id>5</id><name>Szókincs – első</name></test></tests>trailing";
  }
};

TEST_F(ScpCommTest, BindsByNameLogsInOnFirstUseAndEveryOperationRoundTrips) {
  TScpComm scp(Host(), library_.string());
  EXPECT_FALSE(scp.Loaded());
  WideString list;
  AnsiString error = "old";
  int code = -1;
  ASSERT_TRUE(scp.GetTestList(list, error, code)) << error;
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(error.empty());
  EXPECT_EQ(list, vcl::Utf8ToWide("<tests><test><id>5</id><name>Szókincs – első</name></test></tests>"));
  EXPECT_TRUE(scp.Loaded());
  EXPECT_TRUE(scp.Initialised());
  // Bound from the library this object loaded.
  void* same = ::dlopen(library_.c_str(), RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(same, nullptr);
  EXPECT_EQ(reinterpret_cast<void*>(scp.Base64_Encode), ::dlsym(same, "Base64_Encode"));
  ::dlclose(same);
  const std::vector<AnsiString> first = Log();
  const std::vector<AnsiString> expected = {"ScpComm-GetTestList [Starting]", "ScpComm-GetTestList [Started]",
                                            "ScpComm-Init [Start]", "ScpComm-LoadDll", "ScpComm-Init [End]",
                                            "ScpComm-GetTestList [End]"};
  EXPECT_EQ(first, expected);
  EXPECT_EQ(peer_->Count("HELLO"), 1);

  WideString test;
  ASSERT_TRUE(scp.GetTest(5, test, error, code));
  EXPECT_EQ(test, vcl::Utf8ToWide(data_.test5));
  ASSERT_TRUE(scp.GetWrongTest(5, test, error, code));
  EXPECT_EQ(test, vcl::Utf8ToWide(data_.redo5));

  AnsiString text;
  ASSERT_TRUE(scp.GetBinaryData("wordtest", 77, text, code));
  EXPECT_NE(text.find("|" + std::to_string(data_.sound.size()) + "|" + Base64(data_.sound)), std::string::npos);
  ASSERT_TRUE(scp.GetBinaryDataByMediaID(301, text, code));
  EXPECT_NE(text.find(Base64(data_.picture)), std::string::npos);

  AnsiString ticket;
  ASSERT_TRUE(scp.GetLoginTicket(ticket, error, code));
  EXPECT_FALSE(ticket.empty());

  const AnsiString answer = "<answer><id>5</id><text>&#124;x</text></answer>";
  ASSERT_TRUE(scp.SendAnswer(answer, text, code));
  EXPECT_NE(testsupport::ReadFileBytes(tmp_ / "peerstate" / "answers.txt").find(answer), std::string::npos);

  ASSERT_TRUE(scp.ZORVtoMORB1(data_.portalUser, data_.portalPassword, text, code));
  EXPECT_EQ(text, "OK");
  // The account is linked now, so the merge is refused: the code and the library's text come back.
  EXPECT_FALSE(scp.ZORVtoMORB2(data_.regTicket, scptest::kUser, data_.portalPassword, text, code));
  EXPECT_EQ(code, 15014);
  EXPECT_EQ(text, "Tried to merge zorv user, but it's already assigned to another MORB user!");
  EXPECT_TRUE(Logged("ScpComm-ZORVtoMORB2: LabelErrorZORVtoMORB2 = 15014/" + text));

  // A test the service does not have.
  EXPECT_FALSE(scp.GetTest(999, test, error, code));
  EXPECT_NE(code, 0);
  EXPECT_FALSE(error.empty());

  // Logged in once; no secret of the exchange reached the program log.
  EXPECT_EQ(peer_->Count("HELLO"), 1);
  for (const auto& line : Log()) {
    EXPECT_EQ(line.find(ticket), std::string::npos) << line;
    for (const auto& secret : peer_->Secrets()) {
      if (secret.size() >= 8) {
        EXPECT_EQ(line.find(secret), std::string::npos) << line;
      }
    }
  }
  EXPECT_TRUE(Errors().empty());
}

TEST_F(ScpCommTest, ATestListWithoutItsClosingTagIsNoDocument) {
  data_.testList = "<tests><test><id>5</id></test>";
  data_.Write(tmp_ / "peerdata");
  TScpComm scp(Host(), library_.string());
  WideString list = u"old";
  AnsiString error;
  int code = -1;
  ASSERT_TRUE(scp.GetTestList(list, error, code));
  EXPECT_TRUE(list.empty());
}

// Every demo account of the local run logs in to the service's demo data and gets its test list,
// the teacher as much as the learner.
TEST_F(ScpCommTest, EveryDemoAccountLogsInToTheDemoServiceAndGetsItsTestList) {
  testbed::ScpPeer demo(ZORV_DEMO_SCP_DATA, tmp_ / "demostate");
  demo.Start();
  demo.WriteCertificate(tmp_ / "democert.pem");
  ::setenv("ZORVSCP_HOST", demo.Host().c_str(), 1);
  ::setenv("ZORVSCP_CERTIFICATE", (tmp_ / "democert.pem").c_str(), 1);
  std::ifstream file(fs::path(ZORV_DEMO_SCP_DATA) / "testlist.xml", std::ios::binary);
  const std::string listed((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::vector<std::string> ids;
  for (size_t at = listed.find("<id>"); at != std::string::npos; at = listed.find("<id>", at + 1))
    ids.push_back(listed.substr(at, listed.find("</id>", at) + 5 - at));
  ASSERT_FALSE(ids.empty());
  ASSERT_FALSE(testbed::DemoAccounts().empty());
  for (const testbed::DemoAccount& account : testbed::DemoAccounts()) {
    SCOPED_TRACE(account.user);
    TScpCommHost host = Host();
    host.UserName = [&] { return AnsiString(account.user); };
    host.PasswordHash = [&] { return TTools::MD5Hex(account.password); };
    const fs::path library = Copy(ZORVSCP_LIBRARY, ("libzorvscp-" + account.user + ".so").c_str());
    TScpComm scp(host, library.string());
    WideString list;
    AnsiString error;
    int code = -1;
    EXPECT_TRUE(scp.GetTestList(list, error, code)) << error;
    EXPECT_EQ(code, 0);
    const std::string text = vcl::WideToUtf8(list);
    for (const std::string& id : ids) EXPECT_NE(text.find(id), std::string::npos) << id << " in " << text;
  }
  demo.Release();
  demo.Stop();
  EXPECT_TRUE(Errors().empty());
}

TEST_F(ScpCommTest, LibraryMissingAnExportIsRefusedAndBoundAgainOnTheNextUse) {
  const fs::path noMerge = Copy(ZORVSCP_NOMERGE_LIBRARY, "libzorvscp-nomerge.so");
  TScpComm scp(Host(), noMerge.string());
  WideString list;
  AnsiString error;
  int code = 7;
  EXPECT_FALSE(scp.GetTestList(list, error, code));
  EXPECT_EQ(code, 7);  // no export ran
  EXPECT_FALSE(scp.Loaded());
  EXPECT_NE(scp.Module, nullptr);
  EXPECT_TRUE(Logged("ScpComm-Init: LabelErrorLoadDll"));
  EXPECT_TRUE(Logged("ScpComm-GetTestList: LabelErrorInitDll"));
  EXPECT_FALSE(scp.GetTestList(list, error, code));
  EXPECT_EQ(Errors(), (std::vector<AnsiString>{"ERR#SCPCOMM_LOADDLL", "ERR#SCPCOMM_LOADDLL"}));
  EXPECT_EQ(peer_->Count("HELLO"), 0);

  // No library file at all.
  TScpComm none(Host(), (tmp_ / "absent" / "libzorvscp.so").string());
  EXPECT_FALSE(none.GetTestList(list, error, code));
  EXPECT_EQ(Errors().size(), 3u);
  // The media downloads never log in: without a loaded library they fail at once.
  AnsiString text;
  EXPECT_FALSE(none.GetBinaryDataByMediaID(301, text, code));
  EXPECT_TRUE(Logged("ScpComm-GetBinaryDataByMediaID [Exception]"));
}

// The voice library of the same process logging in at the same time: the library answers 20006,
// which only the login retries, once a second.
class ScpCommBusyTest : public ScpCommTest {
 protected:
  // Holds a login of another user of the library at the peer, so that the library stays busy.
  void HoldOtherLogin() {
    api_ = ::dlopen(library_.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(api_, nullptr);
    auto init = reinterpret_cast<decltype(&::Initialize_MD5)>(::dlsym(api_, "Initialize_MD5"));
    auto freeMem = reinterpret_cast<decltype(&::FreeMem)>(::dlsym(api_, "FreeMem"));
    peer_->SetFault(testbed::ScpPeer::Fault::kHold, "HELLO");
    other_ = std::thread([=, this] {
      char* p = nullptr;
      int32_t n = 0;
      const AnsiString digest = TTools::MD5Hex(scptest::kPassword);
      otherCode_ = init((tmp_ / "appdata").u16string().c_str(), scptest::kUser, digest.c_str(), &p, &n);
      freeMem(p);
    });
    ASSERT_TRUE(peer_->WaitHeld(1, 20000));
  }
  void FinishOtherLogin() {
    peer_->ClearFaults();
    peer_->Release();
    if (other_.joinable()) other_.join();
  }
  void TearDown() override {
    FinishOtherLogin();
    ScpCommTest::TearDown();
    if (api_) ::dlclose(api_);
  }
  // The login reads the learner's name once per try.
  TScpCommHost CountingHost() {
    TScpCommHost h = Host();
    h.UserName = [this] {
      ++tries_;
      return AnsiString(scptest::kUser);
    };
    return h;
  }
  // Lets the wait after the given try pass, once the binding sleeps in it.
  bool PassWaitAfter(int attempt) {
    if (!WaitUntil([&] { return tries_.load() == attempt && clock_->Sleepers() == 1; })) return false;
    clock_->Advance(1000);
    return true;
  }

  vcl::ScopedVirtualClock clock_;
  void* api_ = nullptr;
  std::thread other_;
  std::atomic<int32_t> otherCode_{-1};
  std::atomic<int> tries_{0};
};

TEST_F(ScpCommBusyTest, LoginRetriesWhileTheLibraryIsBusyAndSucceedsWhenItIsFree) {
  HoldOtherLogin();
  TScpComm scp(CountingHost(), library_.string());
  const uint64_t start = clock_->TickMs();
  std::atomic<bool> ok{false}, done{false};
  AnsiString ticket, error;
  int code = -1;
  std::thread caller([&] {
    ok = scp.GetLoginTicket(ticket, error, code);
    done = true;
  });
  ASSERT_TRUE(PassWaitAfter(1));
  ASSERT_TRUE(PassWaitAfter(2));
  ASSERT_TRUE(WaitUntil([&] { return tries_.load() == 3 && clock_->Sleepers() == 1; }));
  // The other login ends during the third wait; the fourth try finds the library logged in.
  FinishOtherLogin();
  EXPECT_EQ(otherCode_.load(), 0);
  clock_->Advance(1000);
  caller.join();
  EXPECT_TRUE(ok);
  EXPECT_EQ(code, 0);
  EXPECT_FALSE(ticket.empty());
  EXPECT_TRUE(scp.Initialised());
  EXPECT_EQ(tries_.load(), 4);
  EXPECT_EQ(clock_->TickMs() - start, 3000u);
  EXPECT_FALSE(Logged("ScpComm-Init: LabelErrorInitDll"));
}

TEST_F(ScpCommBusyTest, TenBusyAnswersFailTheLogin) {
  HoldOtherLogin();
  TScpComm scp(CountingHost(), library_.string());
  const uint64_t start = clock_->TickMs();
  std::atomic<bool> ok{true}, done{false};
  AnsiString ticket, error;
  int code = -1;
  std::thread caller([&] {
    ok = scp.GetLoginTicket(ticket, error, code);
    done = true;
  });
  for (int attempt = 1; attempt <= 9; ++attempt) ASSERT_TRUE(PassWaitAfter(attempt)) << attempt;
  ASSERT_TRUE(WaitUntil([&] { return done.load(); }));
  caller.join();
  EXPECT_FALSE(ok);
  EXPECT_EQ(code, -1);  // the login leaves the code alone
  EXPECT_FALSE(scp.Initialised());
  EXPECT_EQ(tries_.load(), 10);
  EXPECT_EQ(clock_->TickMs() - start, 9000u);
  EXPECT_TRUE(Logged("ScpComm-Init: LabelErrorInitDll"));
  EXPECT_TRUE(Logged("ScpComm-GetLoginTicket: LabelErrorInitDll"));
}

class ScpCommGuardTest : public ScpCommTest {
 protected:
  void SetUp() override {
    ScpCommTest::SetUp();
    static int argc = 1;
    static char name[] = "zorv-scpcomm-test";
    static char* argv[] = {name, nullptr};
    app_ = std::make_unique<vcl::TApplication>(argc, argv);
  }
  void TearDown() override {
    ScpCommTest::TearDown();
    app_.reset();
  }
  std::unique_ptr<vcl::TApplication> app_;
};

TEST_F(ScpCommGuardTest, ASecondThreadWaitsForTheFirstInsteadOfMeetingTheBusyLibrary) {
  TScpComm scp(Host(), library_.string());
  AnsiString ticket, error;
  int code = 0;
  ASSERT_TRUE(scp.GetLoginTicket(ticket, error, code));

  peer_->SetFault(testbed::ScpPeer::Fault::kHold, "13002");
  std::atomic<bool> listOk{false}, testOk{false};
  int testCode = -1;
  std::thread first([&] {
    WideString list;
    AnsiString e;
    int c = 0;
    listOk = scp.GetTestList(list, e, c);
  });
  ASSERT_TRUE(peer_->WaitHeld(1, 20000));
  std::thread second([&] {
    WideString test;
    AnsiString e;
    testOk = scp.GetTest(5, test, e, testCode);
  });
  ASSERT_TRUE(WaitUntil([&] { return Logged("ScpComm-GetTest [Starting]"); }));
  EXPECT_EQ(peer_->Count("CMD", 13003), 0);
  peer_->ClearFaults();
  peer_->Release();
  first.join();
  second.join();
  EXPECT_TRUE(listOk);
  EXPECT_TRUE(testOk);  // the library would have answered 20006 to a call beside the first
  EXPECT_EQ(testCode, 0);
}

TEST_F(ScpCommGuardTest, UploadRunsOnAWorkerWhileTheWindowThreadIsRefusedANestedCall) {
  TScpComm scp(Host(), library_.string());
  const fs::path mp3 = tmp_ / "felvetel.mp3";
  const std::string bytes = std::string("ID3\x04\0\0\0\0\0\0\xff\xfb", 12) + std::string(3000, '\x55');
  testsupport::WriteFileBytes(mp3, bytes);

  peer_->SetFault(testbed::ScpPeer::Fault::kHold, "13011");
  std::atomic<bool> nestedOk{true};
  std::atomic<int> nestedCode{0};
  std::atomic<bool> onWindowThread{false};
  std::thread helper([&] {
    if (!peer_->WaitHeld(1, 20000)) return;
    // While the upload waits at the peer, the window thread still handles hand-overs.
    vcl::Synchronize([&] {
      onWindowThread = vcl::IsUiThread();
      WideString list;
      AnsiString e;
      int c = 0;
      nestedOk = scp.GetTestList(list, e, c);
      nestedCode = c;
    });
    peer_->ClearFaults();
    peer_->Release();
  });
  AnsiString text;
  int code = -1;
  const bool ok = scp.PushMedia(mp3.string(), vcl::Utf8ToAnsi("első felvétel"), text, code);
  helper.join();
  EXPECT_TRUE(ok) << text;
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(onWindowThread);
  EXPECT_FALSE(nestedOk);
  EXPECT_EQ(nestedCode, 20006);
  EXPECT_TRUE(Logged("ScpComm-GetTestList: LabelErrorBusy"));
  EXPECT_EQ(peer_->Count("CMD", 13002), 0);
  // The upload is named after the comment (in the system code page) and holds the file's bytes.
  EXPECT_EQ(testsupport::ReadFileBytes(tmp_ / "peerstate" / "uploads" / (vcl::Utf8ToAnsi("első felvétel") + ".mp3")),
            bytes);
  EXPECT_TRUE(fs::exists(mp3));  // the binding never touches the file
  EXPECT_TRUE(Logged("ScpComm-PushMedia [End]"));
}

}  // namespace
}  // namespace scpcommtest
