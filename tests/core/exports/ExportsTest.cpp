// libzorvqzcore.so through its exports: the export table, the version text, the file-name check,
// the results without a session, the shutdown types, a shutdown asked for inside a callback and
// one while a callback holds the session's reader.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <cstdio>
#include <cstring>
#include <set>
#include <sstream>
#include <string>

#include "core/exports/CoreLibFixture.h"
#include "testbed/comm/CommPeer.h"
#include "testbed/comm/VoiceGatewayPeer.h"

namespace coretest {
namespace {

constexpr int32_t kUser = 1001;
constexpr int32_t kSession = 777;
constexpr int32_t kPartner = 2002;
constexpr const char* kNoSession = "main#TelManRet() - failed: m_tm == NULL";

std::set<std::string> DefinedDynamicSymbols(const std::string& path) {
  std::set<std::string> names;
  FILE* p = ::popen(("nm -D --defined-only '" + path + "'").c_str(), "r");
  if (!p) return names;
  char line[1024];
  while (std::fgets(line, sizeof line, p)) {
    std::istringstream in(line);
    std::string address, type, name;
    if (in >> address >> type >> name) names.insert(name);
  }
  ::pclose(p);
  return names;
}

using CoreExportsTest = CoreLibTest;

TEST_F(CoreExportsTest, ExactlyTheTwentyOneExportsAreVisibleAndEachBindsByName) {
  // The fixture bound each of these by name with dlsym.
  const std::set<std::string> expected = {
      "CORE_InitializeDLL", "CORE_ShutDown",       "CORE_AddCallback",   "CORE_GetVersionDLL",
      "CORE_isFilenameValid", "VOIP_Call",         "VOIP_ReplyCall",     "VOIP_setEchotalanitas",
      "CHAT_Send",          "FILE_Send",           "FILE_Accept",        "FILE_Deny",
      "FILE_Store",         "FILE_Stop",           "PLAY_StartPlayback", "PLAY_StopPlayback",
      "PLAY_SeekPlayback",  "PLAY_SelectPlayside", "PLAY_SkipGap",       "REC_Start",
      "REC_Stop"};
  EXPECT_EQ(DefinedDynamicSymbols((lib_ / "libzorvqzcore.so").string()), expected);
  // Loading it wrote the log's first line: InitCoreLog ran when the library was attached.
  EXPECT_NE(LogText(), "");
  // Never unmapped: a thread abandoned after its stop wait may still run in it.
  const std::string path = (lib_ / "libzorvqzcore.so").string();
  api_.CORE_ShutDown(2);
  api_.Close();
  void* again = ::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  EXPECT_NE(again, nullptr);
  if (again) ::dlclose(again);
}

TEST_F(CoreExportsTest, TheVersionTextNeedsRoomForItsTerminator) {
  struct Case {
    int32_t size;
    int32_t result;
    std::string buffer;  // the first ten bytes afterwards
  };
  for (const Case& c : {Case{8, 0, std::string(10, '#')}, Case{9, 1, std::string("1.4.1.4r\0#", 10)}}) {
    char buffer[10];
    std::memset(buffer, '#', sizeof buffer);
    EXPECT_EQ(api_.CORE_GetVersionDLL(buffer, c.size), c.result) << c.size;
    EXPECT_EQ(std::string(buffer, sizeof buffer), c.buffer) << c.size;
  }
}

TEST_F(CoreExportsTest, AFileNameIsCheckedAfterItsLastSlashInWindows1250) {
  struct Case {
    std::u16string path;
    int32_t valid;
  };
  std::vector<Case> cases = {
      {u"/home/anna/hang.zoa", 1},
      {u"/home/anna/ha:ng.zoa", 0},       // a colon in the name
      {u"/home/c:/anna/hang.zoa", 1},     // a colon only in a folder
      {u"/home/anna/ha\tng.zoa", 0},      // a control character
      {u"árvíztűrő tükörfúrógép.zoa", 1},  // Hungarian letters are in the code page
      {u"/home/anna/\u4e2d.zoa", 0},        // outside the code page
      {u"/x/" + std::u16string(255, u'a'), 1},
      {u"/x/" + std::u16string(256, u'a'), 0},
  };
  for (char16_t refused : std::u16string(u"\"*:<>?\\|"))
    cases.push_back({u"/home/anna/a" + std::u16string(1, refused) + u"b", 0});
  for (const Case& c : cases) {
    std::string shown(c.path.begin(), c.path.end());
    EXPECT_EQ(api_.CORE_isFilenameValid(c.path.c_str()), c.valid) << shown.substr(0, 40);
  }
}

TEST_F(CoreExportsTest, WithoutASessionTheSessionExportsAnswerOneAndTheOthersStayQuiet) {
  const std::vector<std::pair<const char*, std::function<int32_t()>>> needSession = {
      {"VOIP_Call", [&] { return api_.VOIP_Call(kPartner, "bob", "anna#1"); }},
      {"VOIP_ReplyCall", [&] { return api_.VOIP_ReplyCall(kPartner, 1); }},
      {"VOIP_setEchotalanitas", [&] { return api_.VOIP_setEchotalanitas(1); }},
      {"CHAT_Send", [&] { return api_.CHAT_Send("anna", kPartner, 0, "hello", 0, 1); }},
      {"FILE_Send", [&] { return api_.FILE_Send(kUser, "anna", kPartner, u"/etc/hostname"); }},
      {"FILE_Accept", [&] { return api_.FILE_Accept(5, u"/tmp/x"); }},
      {"FILE_Deny", [&] { return api_.FILE_Deny(5); }},
      {"FILE_Store", [&] { return api_.FILE_Store(5); }},
      {"FILE_Stop", [&] { return api_.FILE_Stop(5); }},
  };
  for (const auto& [name, call] : needSession) {
    const size_t before = Occurrences(LogText(), kNoSession);
    EXPECT_EQ(call(), 1) << name;
    const std::string log = LogText();
    EXPECT_EQ(Occurrences(log, kNoSession), before + 1) << name;
    EXPECT_NE(log.find(std::string("main::") + name + "() - begins.."), std::string::npos) << name;
    EXPECT_NE(log.find(std::string("main::") + name + "(1) - finishes.."), std::string::npos) << name;
  }
  // Sending to oneself is refused before the session is looked at.
  const size_t before = Occurrences(LogText(), kNoSession);
  EXPECT_EQ(api_.FILE_Send(kUser, "anna", kUser, u"/etc/hostname"), 1);
  EXPECT_EQ(Occurrences(LogText(), kNoSession), before);

  // The player's and the recorder's exports answer 0 with nothing to act on; a slot outside the
  // table is ignored.
  EXPECT_EQ(api_.PLAY_StopPlayback(), 0);
  EXPECT_EQ(api_.PLAY_SkipGap(1), 0);
  EXPECT_EQ(api_.PLAY_SelectPlayside(1), 0);
  EXPECT_EQ(api_.REC_Stop(), 0);
  EXPECT_EQ(api_.CORE_AddCallback(8, nullptr), 1);
  EXPECT_EQ(api_.CORE_AddCallback(-1, nullptr), 1);
  EXPECT_EQ(CoreEvents::Get().All().size(), 0u);
}

class CoreSessionTest : public CoreLibTest {
 protected:
  void SetUp() override {
    CoreLibTest::SetUp();
    peer_.SetMode(testbed::CommPeer::Mode::Echo);
    peer_.SetSession(kUser, kSession);
    peer_.Start();
  }
  void TearDown() override {
    CoreLibTest::TearDown();
    peer_.Stop();
  }
  int32_t Init(int32_t session = kSession) {
    return api_.CORE_InitializeDLL("127.0.0.1", peer_.Port(), kUser, session, "anna",
                                   "0123456789ABCDEF0123456789ABCDEF", u"/nonexistent");
  }
  // The session is there when a chat message is sent (and answered by the echoing manager).
  bool HasSession() { return api_.CHAT_Send("anna", kPartner, 0, "hello", 0, 1) == 0; }

  testbed::CommPeer peer_;
};

TEST_F(CoreSessionTest, InitializeAnswersByTheLoginAndShutDownEndsWhatItsTypeNames) {
  EXPECT_EQ(Init(kSession + 1), 1);  // the manager refuses the login; the session is kept
  EXPECT_TRUE(CoreEvents::Get().WaitEvent(CB_TELMAN, "id", CB_TELMAN_LOGINNOTOK));
  EXPECT_TRUE(HasSession());
  struct Case {
    int32_t type;
    bool sessionAfter;
  };
  for (const Case& c : {Case{3, true}, Case{5, false}, Case{2, false}}) {
    ASSERT_EQ(Init(), 0) << c.type;
    CoreEvents::Get().Clear();
    EXPECT_EQ(api_.CORE_ShutDown(c.type), 0);
    CoreEvent e;
    ASSERT_TRUE(CoreEvents::Get().WaitFor([](const CoreEvent& x) { return x.slot == CB_DLLSHUTDOWN; }, &e, 0));
    EXPECT_EQ(e.Int("dlltype"), c.type);
    EXPECT_EQ(HasSession(), c.sessionAfter) << c.type;
  }
}

TEST_F(CoreSessionTest, AShutDownInsideACallbackIsRefusedInsteadOfWaitingForItself) {
  ASSERT_EQ(Init(), 0);
  std::atomic<int> asked{0};
  std::atomic<int32_t> result{-1};
  std::atomic<bool> armed{true};
  CoreEvents::Get().SetHook([&](const CoreEvent& e) {
    // Once on the session's reader thread, and on the caller's own thread inside CORE_ShutDown.
    if ((e.slot == CB_CHAT && e.Int("type") == CB_CHAT_RESPONSE && armed.exchange(false)) ||
        e.slot == CB_DLLSHUTDOWN) {
      result = api_.CORE_ShutDown(2);
      ++asked;
    }
  });
  ASSERT_TRUE(HasSession());
  ASSERT_TRUE(CoreEvents::Get().WaitFor([&](const CoreEvent&) { return asked.load() == 1; }));
  EXPECT_EQ(result.load(), 0);
  EXPECT_TRUE(HasSession());
  // From the host's thread it goes through; the shutdown event's own callback is refused again.
  EXPECT_EQ(api_.CORE_ShutDown(2), 0);
  EXPECT_EQ(asked.load(), 2);
  CoreEvents::Get().SetHook(nullptr);
  EXPECT_FALSE(HasSession());
  EXPECT_EQ(Occurrences(LogText(), "main::CORE_ShutDown() - refused"), 2u);
}

// The host hangs up while the call waits for a silent gateway: the shutdown cancels the set-up
// and returns at once (it used to give up on the reader after 7.5 s and free the session under
// it, which AddressSanitizer, built into the library here, would report).
TEST_F(CoreSessionTest, AShutDownWhileTheCallWaitsForASilentGatewayEndsAtOnce) {
  testbed::VoiceGatewayPeer gateway;
  gateway.SetFault(testbed::VoiceGatewayPeer::Fault::NoAnswer);
  gateway.Start();
  peer_.SetGateway("127.0.0.1", gateway.Port());
  ASSERT_EQ(Init(), 0);
  ASSERT_EQ(api_.VOIP_Call(kPartner, "bob", "anna#1"), 0);
  const auto bound = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBoundMs);
  while (gateway.ConnectLines().empty() && std::chrono::steady_clock::now() < bound)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_EQ(gateway.ConnectLines().size(), 1u);
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(api_.CORE_ShutDown(5), 0);
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
  RecordProperty("shutdown_ms", static_cast<int>(took.count()));
  EXPECT_LT(took.count(), 3000);  // nothing is waited out: in fact some milliseconds
  EXPECT_FALSE(HasSession());
  EXPECT_NE(LogText().find("qzVoipSocket::Cancel() - the wait for the gateway is cancelled."), std::string::npos);
  gateway.Stop();
}

// A host's callback that blocks holds the session's reader: the shutdown waits for it a bounded
// time and returns; the session is kept (not freed under the reader) until the reader has ended,
// and the next start frees it. AddressSanitizer, built into the library here, would report a
// session freed under its reader.
TEST_F(CoreSessionTest, AShutDownWhileACallbackHoldsTheReaderReturnsAndKeepsTheSessionUntilItEnds) {
  ASSERT_EQ(Init(), 0);
  std::mutex mu;
  std::condition_variable cv;
  bool inside = false, released = false;
  std::atomic<bool> armed{true};
  CoreEvents::Get().SetHook([&](const CoreEvent& e) {
    if (!(e.slot == CB_CHAT && e.Int("type") == CB_CHAT_RESPONSE && armed.exchange(false))) return;
    std::unique_lock<std::mutex> l(mu);
    inside = true;
    cv.notify_all();
    cv.wait_for(l, std::chrono::milliseconds(3 * kBoundMs), [&] { return released; });
  });
  auto release = [&] {
    std::lock_guard<std::mutex> g(mu);
    released = true;
    cv.notify_all();
  };
  ASSERT_TRUE(HasSession());
  {
    std::unique_lock<std::mutex> l(mu);
    ASSERT_TRUE(cv.wait_for(l, std::chrono::milliseconds(kBoundMs), [&] { return inside; }));
  }
  std::atomic<bool> returned{false};
  std::thread host([&] {
    api_.CORE_ShutDown(2);
    returned = true;
  });
  const auto bound = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBoundMs);
  while (!returned && std::chrono::steady_clock::now() < bound) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  const bool returnedInTime = returned;
  release();
  host.join();
  ASSERT_TRUE(returnedInTime) << "the shutdown waited for the callback";
  EXPECT_FALSE(HasSession());
  EXPECT_NE(LogText().find("the session is kept"), std::string::npos);
  // The reader goes on in the kept session and ends; a later start or shutdown frees the kept
  // session beside its own.
  CoreEvents::Get().SetHook(nullptr);
  const char* freedLine = "TelManner2::~TelManner2() - finishes..";
  const size_t before = Occurrences(LogText(), freedLine);
  bool freed = false;
  const auto ended = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBoundMs);
  for (size_t round = 1; !freed && std::chrono::steady_clock::now() < ended; ++round) {
    ASSERT_EQ(Init(), 0);
    ASSERT_EQ(api_.CORE_ShutDown(2), 0);
    freed = Occurrences(LogText(), freedLine) == before + round + 1;
    if (!freed) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(freed);
  ASSERT_EQ(Init(), 0);
  EXPECT_TRUE(HasSession());
}

}  // namespace
}  // namespace coretest
