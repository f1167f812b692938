// The core library's binding against the real libzorvqzcore.so and the communication manager on
// loopback: loading and binding, the login over the bootstrap's ports (a failing port skipped, the
// remembered one first with progress), the receivers' messages reaching the main window's side,
// call, answer, chat and hang-up on the wire, and the shutdown that empties the slots.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "RecordingCoreEvents.h"
#include "client/conversation/ChatTools.h"
#include "client/conversation/VoiceComm.h"
#include "client/foundation/IniFileZORV.h"
#include "client/foundation/Tools.h"
#include "core/exports/CoreApi.h"
#include "platform/vcl/Clock.h"
#include "support/TempDir.h"
#include "support/DataFileBytes.h"
#include "testbed/comm/CommPeer.h"

namespace {

namespace fs = std::filesystem;
using convtest::RecordingCoreEvents;
using convtest::TestLoop;

constexpr int32_t kUser = 1001;
constexpr int32_t kPartnerId = 2002;
constexpr int32_t kSession = 777;
constexpr int kBoundMs = 30000;

// A loopback port with nobody listening.
int PortWithoutListener() {
  testbed::CommPeer probe;
  probe.Start();
  const int port = probe.Port();
  probe.Stop();
  return port;
}

// A transfer window that only records what the binding does with it.
class RecordingTransferWindow : public TTransferWindow {
 public:
  RecordingTransferWindow(const TTransferOffer& o, std::vector<std::string>& log) : log_(log) {
    TransferId = o.TransferId;
    Direction = o.Direction;
    FileSize = o.FileSize;
    FilePath = o.FilePath;
    FullName = o.FullName;
    Nick = o.Nick;
    PartnerId = o.PartnerId;
    log_.push_back("made " + std::to_string(o.PartnerId) + " " + o.Nick + " " + vcl::WideToUtf8(o.FullName) + " " +
                   std::to_string(o.FileSize) + " " + vcl::WideToUtf8(o.FilePath));
  }
  void ShowDenied() override {}
  void ShowSending() override {}
  void ShowError(int32_t) override {}
  void ShowProgress(int32_t, int32_t, int32_t) override {}
  void ShowResult(bool) override {}
  void ShowStopped() override {}
  void ShowWindow(bool quietly) override { log_.push_back(quietly ? "shown quietly" : "shown"); }
  bool Flashing() const override { return false; }
  void BringUp() override {}
  void Dispose() override {
    log_.push_back("freed " + std::to_string(TransferId));
    delete this;
  }

 private:
  std::vector<std::string>& log_;
};

class VoiceCommTest : public testsupport::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    ::setenv("ZORV_ALLUSERSPROFILE", (tmp_.path() / "allusers").c_str(), 1);
    fs::create_directories(tmp_.path() / "allusers" / "Application Data" / "ZORV");
    ::unsetenv("ZORVSCP_HOST");  // no server-command login
    lib_ = tmp_.path() / "lib";
    fs::create_directories(lib_);
    for (const char* built : {ZORVQZCORE_LIBRARY, ZORVSCP_LIBRARY})
      fs::copy_file(built, lib_ / fs::path(built).filename(), fs::copy_options::overwrite_existing);
    fs::create_directories(tmp_.path() / "CHAT");
    store_ = std::make_unique<TChatTools>(vcl::Utf8ToWide((tmp_.path() / "CHAT").string() + "/"), "anna", u"Anna",
                                          static_cast<int32_t>(GetTickCount()), 1750000000);
    events_ = std::make_unique<RecordingCoreEvents>(loop_);
    events_->Store = store_.get();
    events_->View.OwnUserId = kUser;
    events_->PublishChatView();
    manager_.SetMode(testbed::CommPeer::Mode::Scripted);
    manager_.SetSession(kUser, kSession);
    manager_.KeepLines(true);
    manager_.Start();
    ports_ = {manager_.Port()};
    voice_ = std::make_unique<TVoiceComm>(Host(), (lib_ / "libzorvqzcore.so").string());
  }
  void TearDown() override {
    voice_.reset();
    manager_.Stop();
    events_.reset();
    store_.reset();
    TempDirTest::TearDown();
  }

  TVoiceCommHost Host() {
    TVoiceCommHost h;
    h.WriteLog = [this](const AnsiString& line) {
      std::lock_guard<std::mutex> g(mu_);
      log_.push_back(line);
    };
    h.Error = [this](const AnsiString& key) { errors_.push_back(key); };
    h.ProgressStatus = [this](const AnsiString& key) { statuses_.push_back(key); };
    h.UserId = [] { return kUser; };
    h.UserName = [] { return AnsiString("anna"); };
    h.PasswordHash = [] { return TTools::MD5Hex("secret"); };
    h.FullName = [] { return WideString(u"Anna Kov\u00e1cs"); };
    h.VoiceFolder = [this] { return vcl::Utf8ToWide((tmp_.path() / "VOICE").string() + "/"); };
    h.SettingsIni = [this] { return Ini(); };
    h.AskBootstrap = [this](AnsiString& host, std::vector<int32_t>& ports, int32_t& sid) {
      if (!bootstrapAnswers_) return false;
      host = "127.0.0.1";
      ports.insert(ports.end(), ports_.begin(), ports_.end());
      sid = kSession;
      return true;
    };
    h.AddOutgoingCall = [this](int32_t id, const WideString& name, const AnsiString& nick, TDateTime) {
      calls_.push_back(std::to_string(id) + " " + nick + " " + vcl::WideToUtf8(name));
    };
    h.ShowMode = [this](int32_t mode) { modes_.push_back(mode); };
    h.MakeTransferWindow = [this](const TTransferOffer& o) -> TTransferWindow* {
      return new RecordingTransferWindow(o, windowLog_);
    };
    return h;
  }
  WideString Ini() const { return vcl::Utf8ToWide((tmp_.path() / "zorv.ini").string()); }
  int RememberedPort() const { return TIniFileZORV(Ini()).ReadInteger("tmconnect", "MPRT", 0); }
  bool Logged(const std::string& line) {
    std::lock_guard<std::mutex> g(mu_);
    for (const auto& l : log_)
      if (l == line) return true;
    return false;
  }
  bool SessionEvent(WPARAM code) {
    return loop_.PumpUntil([&] {
      for (const TMessage& m : loop_.Of(TCoreEvents::kTelman))
        if (m.WParam == code) return true;
      return false;
    });
  }
  // Init, and the login's answer as the main window's handler takes it.
  void LogIn() {
    ASSERT_TRUE(voice_->Init(false, false));
    ASSERT_TRUE(SessionEvent(CB_TELMAN_LOGINOK));
    voice_->LoginAnswered(true);
  }

  TestLoop loop_;
  fs::path lib_;
  std::unique_ptr<TChatTools> store_;
  std::unique_ptr<RecordingCoreEvents> events_;
  testbed::CommPeer manager_;
  std::vector<int32_t> ports_;
  bool bootstrapAnswers_ = true;
  std::mutex mu_;
  std::vector<std::string> log_;
  std::vector<AnsiString> errors_, statuses_;
  std::vector<std::string> calls_;
  std::vector<int32_t> modes_;
  std::vector<std::string> windowLog_;
  std::unique_ptr<TVoiceComm> voice_;
};

TEST_F(VoiceCommTest, LoadsTheLibraryByNameAndReportsOneThatCannotBeBound) {
  struct Case {
    const char* name;
    fs::path file;
    bool loads;
    bool staysMapped;
  };
  const Case cases[] = {
      {"the core library", lib_ / "libzorvqzcore.so", true, true},
      {"no file", lib_ / "missing.so", false, false},
      {"a library without the exports", lib_ / "libzorvscp.so", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    errors_.clear();
    TVoiceComm voice(Host(), c.file.string());
    EXPECT_EQ(voice.LoadDll(), c.loads);
    EXPECT_EQ(voice.Loaded.load(), c.loads);
    EXPECT_EQ(voice.HModule != nullptr, c.staysMapped);
    EXPECT_EQ(errors_, c.loads ? std::vector<AnsiString>{} : std::vector<AnsiString>{"ERR#VOICECOMM_LOADDLL"});
    AnsiString version;
    EXPECT_EQ(voice.GetVersion(version), c.loads);
    if (c.loads) {
      EXPECT_FALSE(version.empty());
      EXPECT_TRUE(Logged("VerCore: " + version));
    }
    voice.ShutDown();
    EXPECT_EQ(voice.HModule, nullptr);
    EXPECT_FALSE(voice.Loaded);
  }
  // Without a session the wrappers neither record nor play.
  EXPECT_FALSE(voice_->StartPlayback(u"/nowhere.zov"));
}

TEST_F(VoiceCommTest, InitSkipsAFailingPortAndTheManagersAnswerReachesTheWindow) {
  struct Case {
    const char* name;
    int64_t managersSession;
    bool initialised;  // the core waits for the login's answer
    WPARAM event;
  };
  const Case cases[] = {{"login accepted", kSession, true, CB_TELMAN_LOGINOK},
                        {"login refused", kSession + 1, false, CB_TELMAN_LOGINNOTOK}};
  const int firstManagerPort = manager_.Port();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    loop_.messages.clear();
    manager_.SetSession(kUser, c.managersSession);
    ports_ = {PortWithoutListener(), manager_.Port()};
    EXPECT_EQ(voice_->Init(false, false), c.initialised);
    EXPECT_EQ(voice_->Initialised.load(), c.initialised);
    EXPECT_FALSE(voice_->LoggedIn);  // only the main window's handler logs in
    EXPECT_EQ(RememberedPort(), firstManagerPort);  // a refused login leaves it
    EXPECT_TRUE(SessionEvent(c.event));
    EXPECT_TRUE(events_->Logged("Callback-TELMAN"));
  }
  for (const char* line : {"qzcore-Add_Callback [Start]", "qzcore-Add_Callback [End]", "qzcore-Initialize_DLL [Start]",
                           "qzcore-Initialize_DLL [End]", "VoiceComm-Init: LabelErrorInit"})
    EXPECT_TRUE(Logged(line)) << line;
  EXPECT_TRUE(errors_.empty());
  EXPECT_TRUE(statuses_.empty());
}

TEST_F(VoiceCommTest, WithProgressTheRememberedPortIsTriedFirst) {
  testbed::CommPeer second(testbed::CommPeer::Mode::Scripted);
  second.SetSession(kUser, kSession);
  second.Start();
  ports_ = {manager_.Port(), second.Port()};
  TIniFileZORV(Ini()).WriteInteger("tmconnect", "MPRT", second.Port());

  ASSERT_TRUE(voice_->Init(true, false));
  EXPECT_TRUE(second.WaitForConnections(1, kBoundMs));
  EXPECT_EQ(manager_.Connections(), 0);
  EXPECT_EQ(voice_->Ports, (std::vector<int32_t>{second.Port(), manager_.Port()}));
  EXPECT_EQ(statuses_, (std::vector<AnsiString>{"MSG#TMINIT_AUTH", "MSG#TMINIT_LOGIN"}));

  // Without progress the reply's order stands.
  ASSERT_TRUE(voice_->Init(false, false));
  EXPECT_TRUE(manager_.WaitForConnections(1, kBoundMs));
  EXPECT_EQ(RememberedPort(), manager_.Port());
  EXPECT_EQ(statuses_.size(), 2u);
  voice_->ShutDown();
  second.Stop();
}

TEST_F(VoiceCommTest, ARefusedStartShowsItsKeyOnlyWhenAsked) {
  struct Case {
    const char* name;
    bool bootstrap;
    bool showErrors;
    const char* logLine;
    std::vector<AnsiString> shown;
  };
  const Case cases[] = {
      {"no bootstrap answer", false, true, "VoiceComm-Init: LabelErrorTmpPsw", {"ERR#VOICECOMM_TMPPSW"}},
      {"no bootstrap answer, quiet", false, false, "VoiceComm-Init: LabelErrorTmpPsw", {}},
      {"no port answers", true, true, "VoiceComm-Init: LabelErrorInit", {"ERR#VOICECOMM_INIT"}},
      {"no port answers, quiet", true, false, "VoiceComm-Init: LabelErrorInit", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    errors_.clear();
    bootstrapAnswers_ = c.bootstrap;
    ports_ = {PortWithoutListener()};
    EXPECT_FALSE(voice_->Init(false, c.showErrors));
    EXPECT_FALSE(voice_->Initialised);
    EXPECT_TRUE(Logged(c.logLine));
    EXPECT_EQ(errors_, c.shown);
    EXPECT_EQ(RememberedPort(), 0);  // unchanged
  }
}

TEST_F(VoiceCommTest, ConversationOperationsNeedALoggedInSession) {
  ASSERT_TRUE(voice_->Init(false, false));
  // The user's own id is refused before anything else.
  EXPECT_FALSE(voice_->Call(kUser, "anna", u"Anna"));
  EXPECT_FALSE(voice_->SendChat(1, "NORMAL", kUser, u"x", 0));
  EXPECT_FALSE(Logged("VoiceComm-Call [!]"));
  EXPECT_TRUE(voice_->Initialised);
  voice_->SetMode(TVoiceComm::MODE_CHAT);
  modes_.clear();
  // Only the user's own Call says why nothing starts; the others run from timers and handlers.
  // Call comes last: while the login is not answered the session is on its way, and a Call waits
  // for it; after a refusal there is none.
  const struct {
    const char* refusal;
    std::function<bool()> op;
    std::vector<AnsiString> shown;
  } ops[] = {
      {"VoiceComm-Replay [!]", [&] { return voice_->Replay(kPartnerId, 1); }, {}},
      {"VoiceComm-HangUp [!]", [&] { return voice_->HangUp(); }, {}},
      {"VoiceComm-SendChat [!]", [&] { return voice_->SendChat(1, "NORMAL", kPartnerId, u"x", 0); }, {}},
      {"VoiceComm-Call [!]", [&] { return voice_->Call(kPartnerId, "bob", u"Bob"); }, {"ERR#VOICECOMM_INIT"}},
  };
  for (const auto& o : ops) {
    SCOPED_TRACE(o.refusal);
    errors_.clear();
    EXPECT_FALSE(o.op());
    EXPECT_TRUE(Logged(o.refusal));
    EXPECT_FALSE(voice_->Initialised);  // every refusal leaves the session to a new Init
    EXPECT_EQ(errors_, o.shown);
  }
  EXPECT_TRUE(modes_.empty());
  EXPECT_EQ(voice_->Mode, TVoiceComm::MODE_CHAT);
  EXPECT_TRUE(calls_.empty());
}

// After a hang-up the window starts a new session at once. Call pressed while it logs in waits for
// the login's answer and then calls, saying nothing; pressed again meanwhile it starts nothing;
// a login that is refused ends the wait as one failure.
TEST_F(VoiceCommTest, ACallPressedWhileTheSessionLogsInAgainWaitsForTheLogin) {
  const struct {
    const char* what;
    int64_t managersSession;
    bool called;
    std::vector<AnsiString> shown;
  } cases[] = {
      {"the login accepted", kSession, true, {}},
      {"the login refused", kSession + 1, false, {"ERR#VOICECOMM_INIT"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    loop_.messages.clear();
    manager_.SetSession(kUser, kSession);
    LogIn();
    ASSERT_TRUE(voice_->HangUp());
    manager_.SetSession(kUser, c.managersSession);
    errors_.clear();
    calls_.clear();
    manager_.ClearLines();

    // The window: its session starter, and its loop, whose session handler takes the login's answer.
    std::atomic<bool> started{false};
    voice_->Starting = true;  // raised by the window before its starter runs
    std::thread starter([&] {
      voice_->Init(false, false);
      started = true;
    });
    size_t taken = loop_.messages.size();
    int turns = 0;
    bool second = true;
    voice_->Host.ProcessMessages = [&] {
      loop_.Pump();
      for (; taken < loop_.messages.size(); ++taken) {
        const TMessage& m = loop_.messages[taken];
        if (m.Msg == TCoreEvents::kTelman) voice_->LoginAnswered(m.WParam == CB_TELMAN_LOGINOK);
      }
      if (turns++ == 0) second = voice_->Call(kPartnerId, "bob", u"Bob");  // the user presses again
    };
    const bool called = voice_->Call(kPartnerId, "bob", u"Bob");
    EXPECT_TRUE(loop_.PumpUntil([&] { return started.load(); }));  // its hand-overs run on this thread
    starter.join();
    voice_->Host.ProcessMessages = nullptr;

    EXPECT_EQ(called, c.called);
    EXPECT_GT(turns, 0) << "the call waited";
    EXPECT_FALSE(second);
    EXPECT_EQ(errors_, c.shown);
    EXPECT_EQ(calls_.size(), c.called ? 1u : 0u);
    EXPECT_EQ(voice_->Initialised.load(), c.called);
    if (c.called) {
      ASSERT_TRUE(manager_.WaitForLineStarting("CALL,", kBoundMs));
      ASSERT_TRUE(voice_->SendChat(1, "NORMAL", kPartnerId, u"x", 0));  // behind any second call
      ASSERT_TRUE(manager_.WaitForLineStarting("CHAT_MESSAGE", kBoundMs));
    }
    size_t callLines = 0;
    for (const auto& l : manager_.Lines()) callLines += l.rfind("CALL,", 0) == 0;
    EXPECT_EQ(callLines, c.called ? 1u : 0u);
  }
}

TEST_F(VoiceCommTest, CallAnswerChatAndHangUpGoToTheManager) {
  LogIn();
  std::string line;
  // A ring reaches the window with its caller; the answer goes back as the manager's RESULT.
  manager_.Send("CALLING, 2002, \"bob#Bob\"");
  ASSERT_TRUE(loop_.PumpUntil([&] { return !loop_.Of(TCoreEvents::kRing).empty(); }));
  {
    std::lock_guard<std::mutex> g(events_->CoreEventLock);
    EXPECT_EQ(events_->RingCallerId, kPartnerId);
    EXPECT_EQ(events_->RingCallerName, "bob#Bob");
  }
  ASSERT_TRUE(voice_->Replay(kPartnerId, 0));
  EXPECT_TRUE(manager_.WaitForLineStarting("RESULT, REFUSE", kBoundMs, &line)) << line;

  ASSERT_TRUE(voice_->Call(kPartnerId, "bob", u"Bob"));
  ASSERT_TRUE(manager_.WaitForLineStarting("CALL,", kBoundMs, &line)) << line;
  EXPECT_NE(line.find("anna#Anna Kov\xC3\xA1" "cs"), std::string::npos) << line;
  EXPECT_EQ(calls_, std::vector<std::string>{"2002 bob Bob"});
  EXPECT_TRUE(Logged("qzcore-Call_User() [End]"));
  voice_->SetMode(TVoiceComm::MODE_CALLING);
  EXPECT_GT(voice_->CallStart.load(), 0);

  // Message 17, "NORMAL", age 0, "abc": the data field is the payload's lower-case hex.
  ASSERT_TRUE(voice_->SendChat(17, "NORMAL", kPartnerId, u"abc", 0));
  ASSERT_TRUE(manager_.WaitForLineStarting("CHAT_MESSAGE", kBoundMs, &line)) << line;
  EXPECT_NE(line.find(", 234e4f524d414c2c31372c3023616263, 17"), std::string::npos) << line;
  EXPECT_EQ(TVoiceComm::ChatPayload(5, "READ", 2, u""), TTools::BytesToHex("#READ,5,2#", 10));

  // A message from a user the learner takes nothing from: the receiver's answer goes back.
  const std::string hex = TVoiceComm::ChatPayload(55, "NORMAL", 0, u"hi");
  manager_.Send("CHAT_MESSAGE, 2002, \"bob#Bob\", 1001, 0, 0, " + std::to_string(hex.size()) + ", " + hex + ", 55");
  EXPECT_TRUE(manager_.WaitForLine(
      [](const std::string& l) { return l.rfind("CHAT_RESPONSE", 0) == 0 && l.find(", 13, 55") != std::string::npos; },
      kBoundMs, &line))
      << line;
  ASSERT_TRUE(loop_.PumpUntil([&] { return !events_->Statements.empty(); }));
  EXPECT_EQ(events_->Statements[0], TCoreEvents::StoreMessageStatement(55, kPartnerId, kUser, hex));

  // Hanging up ends the whole manager session: the live check starts a new one.
  modes_.clear();
  ASSERT_TRUE(voice_->HangUp());
  EXPECT_EQ(modes_, std::vector<int32_t>{TVoiceComm::MODE_CHAT});
  EXPECT_FALSE(voice_->LoggedIn);
  EXPECT_TRUE(manager_.WaitForClosed(0, kBoundMs));
  EXPECT_TRUE(errors_.empty());
}

// A reply to a ring that has ended (the caller gave up first) is ignored by the core: no error
// box, nothing sent, and the session stays usable.
TEST_F(VoiceCommTest, AReplyToARingThatEndedIsIgnoredAndTheSessionStaysUsable) {
  LogIn();
  manager_.Send("CALLING, 2002, \"bob#Bob\"");
  ASSERT_TRUE(loop_.PumpUntil([&] { return !loop_.Of(TCoreEvents::kRing).empty(); }));
  manager_.Send("CALL_STOP, 2002");
  ASSERT_TRUE(SessionEvent(CB_TELMAN_CALL_STOPPED));
  manager_.ClearLines();
  for (int32_t accept : {1, 0}) EXPECT_TRUE(voice_->Replay(kPartnerId, accept)) << accept;
  EXPECT_TRUE(errors_.empty());
  EXPECT_TRUE(voice_->Initialised);
  // A chat sent last arrives behind anything the replies would have sent.
  ASSERT_TRUE(voice_->SendChat(3, "NORMAL", kPartnerId, u"x", 0));
  ASSERT_TRUE(manager_.WaitForLineStarting("CHAT_MESSAGE", kBoundMs));
  for (const auto& l : manager_.Lines()) EXPECT_NE(l.rfind("RESULT", 0), 0u) << l;
}

// Records the session events raised into the test's own slot.
std::atomic<int> g_sorryEvents{0};
int32_t RecordSorry(CoreParamList* params) {
  uint32_t id = 0;
  if (GetCoreParamInt(params, "id", id) && id == CB_TELMAN_SORRY) ++g_sorryEvents;
  return 0;
}

TEST_F(VoiceCommTest, ShutDownEmptiesTheSlotsAndUnloads) {
  LogIn();
  voice_->ShutDown();
  EXPECT_EQ(voice_->HModule, nullptr);
  EXPECT_FALSE(voice_->Loaded);
  EXPECT_FALSE(voice_->Initialised);
  for (const char* l : {"qzcore-Add_Callback(NULL) [Start]", "qzcore-Add_Callback(NULL) [End]",
                        "qzcore-ShutDown(COMM) [Start]", "qzcore-ShutDown(COMM) [End]"})
    EXPECT_TRUE(Logged(l)) << l;
  EXPECT_TRUE(manager_.WaitForClosed(0, kBoundMs));

  // The library again, as another host would use it: a ring meets an empty slot, and the test's
  // own session-event slot shows when the ring's line was read.
  coreapi::Api api;
  ASSERT_EQ(api.Load((lib_ / "libzorvqzcore.so").string()), "");
  g_sorryEvents = 0;
  api.CORE_AddCallback(CB_TELMAN, &RecordSorry);
  const std::u16string folder = (tmp_.path() / "VOICE").u16string();
  ASSERT_EQ(api.CORE_InitializeDLL("127.0.0.1", manager_.Port(), kUser, kSession, "anna",
                                   TTools::MD5Hex("secret").c_str(), folder.c_str()),
            0);
  ASSERT_TRUE(manager_.WaitForLogin(kUser, kBoundMs));
  manager_.Send("CALLING, 2002, \"bob#Bob\"");
  manager_.Send("SORRY");
  EXPECT_TRUE(loop_.PumpUntil([] { return g_sorryEvents > 0; }));
  loop_.Pump();
  EXPECT_TRUE(loop_.Of(TCoreEvents::kRing).empty());
  EXPECT_FALSE(events_->Logged("Callback-RING"));
  api.CORE_AddCallback(CB_TELMAN, nullptr);
  api.CORE_ShutDown(2);
  api.Close();
}

TEST_F(VoiceCommTest, AFileOfferOpensItsSendingWindowInTheFirstFreeSlot) {
  const fs::path file = tmp_.path() / "jegyzet.txt";
  testsupport::WriteFileBytes(file, std::string(1500, 'x'));
  const WideString path = vcl::Utf8ToWide(file.string());
  // The own id is refused first; a session that is not logged in refuses the rest.
  EXPECT_FALSE(voice_->TransferFile(kUser, "anna", path, u"Anna"));
  EXPECT_FALSE(Logged("VoiceComm-TransferFile [!]"));
  EXPECT_TRUE(errors_.empty());
  EXPECT_FALSE(voice_->TransferFile(kPartnerId, "bob", path, u"Bob"));
  EXPECT_TRUE(Logged("VoiceComm-TransferFile [!]"));
  EXPECT_TRUE(windowLog_.empty());

  LogIn();
  ASSERT_TRUE(voice_->TransferFile(kPartnerId, "bob", path, u"Bob Kis"));
  std::string line;
  ASSERT_TRUE(manager_.WaitForLineStarting("FILE_SEND, 1001, \"anna#Anna Kov\xC3\xA1" "cs\", 2002, 1500, \"jegyzet.txt\"",
                                           kBoundMs, &line))
      << line;
  EXPECT_EQ(windowLog_, (std::vector<std::string>{"made 2002 bob Bob Kis 1500 " + file.string(), "shown"}));
  ASSERT_NE(voice_->TransferWindows[0], nullptr);
  EXPECT_EQ(voice_->TransferWindows[0]->Direction, TTransferWindow::kSending);
  EXPECT_GT(voice_->TransferWindows[0]->TransferId, 1);
  EXPECT_EQ(voice_->FreeTransferSlot(), 1);
  EXPECT_TRUE(Logged("qzcore-FileSend() [End]"));

  // With all twelve slots taken nothing is offered: an error, and the session stays as it was.
  for (int i = 1; i < TVoiceComm::kTransferSlots; ++i) ASSERT_TRUE(voice_->TransferFile(kPartnerId, "bob", path, u"Bob"));
  EXPECT_EQ(voice_->FreeTransferSlot(), -1);
  windowLog_.clear();
  const fs::path refused = tmp_.path() / "elutasitott.txt";
  const fs::path after = tmp_.path() / "utana.txt";
  testsupport::WriteFileBytes(refused, "r");
  testsupport::WriteFileBytes(after, "a");
  EXPECT_FALSE(voice_->TransferFile(kPartnerId, "bob", vcl::Utf8ToWide(refused.string()), u"Bob"));
  EXPECT_TRUE(windowLog_.empty());
  EXPECT_EQ(errors_, std::vector<AnsiString>{"ERR#VOICECOMM_SENDFILE"});
  EXPECT_TRUE(Logged("qzcore-FileSend() [End]-Error"));
  EXPECT_TRUE(voice_->Initialised);
  EXPECT_TRUE(voice_->LoggedIn);
  // The manager never hears of it: the next offer, with a slot free again, arrives with none
  // before it (one connection keeps its lines in order).
  voice_->TransferWindows[3]->Dispose();
  voice_->TransferWindows[3] = nullptr;
  ASSERT_TRUE(voice_->TransferFile(kPartnerId, "bob", vcl::Utf8ToWide(after.string()), u"Bob"));
  ASSERT_TRUE(manager_.WaitForLine([](const std::string& l) { return l.find("\"utana.txt\"") != std::string::npos; },
                                   kBoundMs));
  for (const std::string& l : manager_.Lines()) EXPECT_EQ(l.find("elutasitott"), std::string::npos) << l;

  // A file the core cannot offer: the same error, and again the flags stay.
  voice_->TransferWindows[5]->Dispose();
  voice_->TransferWindows[5] = nullptr;
  errors_.clear();
  EXPECT_FALSE(voice_->TransferFile(kPartnerId, "bob", vcl::Utf8ToWide((tmp_.path() / "missing.txt").string()), u"Bob"));
  EXPECT_EQ(errors_, std::vector<AnsiString>{"ERR#VOICECOMM_SENDFILE"});
  EXPECT_EQ(voice_->TransferWindows[5], nullptr);
  EXPECT_TRUE(voice_->Initialised);
  EXPECT_TRUE(voice_->LoggedIn);

  // A new session frees every window the old one had.
  windowLog_.clear();
  ASSERT_TRUE(voice_->Init(false, false));
  EXPECT_EQ(windowLog_.size(), static_cast<size_t>(TVoiceComm::kTransferSlots - 1));
  EXPECT_EQ(voice_->FreeTransferSlot(), 0);
}

}  // namespace
