// File transfers on the logged-in main window with the core library beside the program: the
// transfer events reaching the windows of their id, offers refused by the learner's availability
// and blocked list, the twelve window slots and the clean-up of closed windows; and a file sent
// and a file received end to end through the core, the communication manager and the relay on
// loopback, each playing the partner.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "client/controls/ZORVColorButton.h"
#include "client/conversation/VoiceComm.h"
#include "client/conversation/pages/Form_FileTransfer.h"
#include "client/drills/history/HistoryTools.h"
#include "client/foundation/FileSystem.h"
#include "client/foundation/Tools.h"
#include "client/shell/SettingsPages.h"
#include "client/shell/support/LoggedInFixture.h"
#include "platform/vcl/ComCtrls.h"
#include "platform/vcl/TestHooks.h"
#include "platform/vcl/TrayIcon.h"
#include "support/CoreParams.h"
#include "support/DataFileBytes.h"
#include "support/LeakCheck.h"
#include "testbed/comm/CommPeer.h"
#include "testbed/comm/RelayPeer.h"

namespace {

namespace fs = std::filesystem;
namespace hooks = vcl::testhooks;

// The core library links libzorvscp.so, which reorders the exit handlers.
const bool g_transferLeakCheck = testsupport::CheckLeaksAfterAllTests();

constexpr int32_t kOwnId = 1001;
constexpr int32_t kTransferPartner = 1003;    // a partner
constexpr int32_t kZavaro = 1005;  // blocked
constexpr int32_t kTransferStranger = 1002;

// A file's worth of bytes that no compressor shrinks much, the same for a seed.
std::string ScrambledBytes(size_t n, uint32_t seed) {
  std::string bytes(n, '\0');
  for (char& c : bytes) c = static_cast<char>((seed = seed * 1103515245 + 12345) >> 24);
  return bytes;
}

class TransferShellTest : public shelltest::LoggedInTest {
 protected:
  void SetUp() override {
    keepVoiceComm_ = true;
    LoggedInTest::SetUp();
    const fs::path program = tmp_.path() / "program";
    fs::create_directories(program);
    for (const char* built : {ZORVQZCORE_LIBRARY, ZORVSCP_LIBRARY})
      fs::copy_file(built, program / fs::path(built).filename(), fs::copy_options::overwrite_existing);
    ::setenv("ZORV_PROGRAM_DIR", program.c_str(), 1);
    relay_.SetMode(testbed::RelayPeer::Mode::Echo);
    relay_.Start();
    manager_.SetMode(testbed::CommPeer::Mode::Echo);
    manager_.SetRelay("127.0.0.1", relay_.Port());
    manager_.SetOfferHook(
        [this](uint32_t id, int64_t size, const std::string& hash) { relay_.EchoReceive(id, hash, size); });
    relay_.SetReceivedHook([this](uint32_t id, bool ok) { manager_.FileReceived(std::to_string(id), ok); });
    manager_.SetSessionLookup([this](int32_t id) { return Service().SessionOfId(id); });
    manager_.KeepLines(true);
    manager_.Start();
    Service().SetCommServer("127.0.0.1", {manager_.Port()});
  }
  void TearDown() override {
    StopTicker();
    LoggedInTest::TearDown();
    manager_.Stop();
    relay_.Stop();
    ::unsetenv("ZORV_PROGRAM_DIR");
  }
  // Logged in, with the session up; virtual time moves while something sleeps on the clock (the
  // core library keeps its own sleepers).
  void StartSession() {
    ASSERT_TRUE(StartLoggedIn());
    ASSERT_TRUE(EndDownloaders());
    ticker_ = std::thread([this] {
      while (!stopTicker_) Sleep(100);
    });
    ASSERT_TRUE(Pump([&] { return Voice().LoggedIn.load(); }));
    Voice().CallEnable = TVoiceComm::CALLENABLE_EVERYONE;
  }
  void StopTicker() {
    stopTicker_ = true;
    if (ticker_.joinable()) ticker_.join();
  }
  TVoiceComm& Voice() { return *Form()->VoiceComm; }
  // A transfer event as the receiver queues and posts it.
  void Event(int type, int32_t id, int32_t senderId = kTransferPartner, const char* senderName = "john#John Smith",
             const char* fileName = "kep.png", int32_t fileSize = 3000) {
    TTransferEvent e;
    e.Type = type;
    e.Id = id;
    e.SenderId = senderId;
    e.SenderName = senderName;
    e.FileName = fileName;
    e.FileSize = fileSize;
    e.ErrNum = 7;
    Form()->PostTransfer(e);
    vcl::Application->ProcessMessages();
  }
  int Windows() {
    int n = 0;
    for (TTransferWindow* w : Voice().TransferWindows) n += w != nullptr;
    return n;
  }
  TForm_FileTransfer* WindowOf(int32_t id) {
    for (TTransferWindow* w : Voice().TransferWindows)
      if (w && w->TransferId == id) return dynamic_cast<TForm_FileTransfer*>(w);
    return nullptr;
  }

  testbed::CommPeer manager_;
  testbed::RelayPeer relay_;
  std::thread ticker_;
  std::atomic<bool> stopTicker_{false};
};

TEST_F(TransferShellTest, OffersAreCheckedAndEventsReachTheWindowOfTheirTransfer) {
  StartSession();
  // Refused offers open nothing and are refused to the core.
  struct Refusal {
    const char* name;
    int32_t availability;
    int32_t sender;
    int32_t id;
  };
  const Refusal refusals[] = {
      {"a blocked user", TVoiceComm::CALLENABLE_EVERYONE, kZavaro, 501},
      {"unavailable", TVoiceComm::CALLDISABLE, kTransferPartner, 502},
      {"partners only, a stranger", TVoiceComm::CALLENABLE_PARTNER, kTransferStranger, 503},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.name);
    Voice().CallEnable = r.availability;
    Event(CB_FILE_SEND, r.id, r.sender, "x#X");
    EXPECT_EQ(Windows(), 0);
    EXPECT_TRUE(manager_.WaitForLineStarting("FILE_DENY, 0, " + std::to_string(r.id), 30000));
  }

  // A partner's offer while available to partners: a receiving window and the tray's balloon.
  Voice().CallEnable = TVoiceComm::CALLENABLE_PARTNER;
  Event(CB_FILE_SEND, 600);
  TForm_FileTransfer* w = WindowOf(600);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(Voice().TransferWindows[0], w);
  EXPECT_EQ(w->Direction, TTransferWindow::kReceiving);
  EXPECT_EQ(w->PartnerId, kTransferPartner);
  EXPECT_EQ(w->Nick, "john");
  EXPECT_EQ(w->FullName, u"John Smith");
  EXPECT_EQ(w->FileSize, 3000);
  EXPECT_TRUE(w->Visible());
  EXPECT_TRUE(w->Flashing());
  EXPECT_EQ(Form()->BalloonKind, 2);
  EXPECT_EQ(Form()->CoolTrayIcon->BalloonTitle(), Form()->TranslateKey("MSG#FILETRANSFER"));
  EXPECT_EQ(Form()->CoolTrayIcon->BalloonText(), u"John Smith: 'kep.png'");
  // The balloon's click brings it up.
  Form()->BringUpTransferWindows();
  EXPECT_FALSE(w->Flashing());

  // Events of another transfer leave it; its own reach it.
  Event(CB_FILE_USER_DENY, 601);
  EXPECT_EQ(w->State, TTransferWindow::kWaiting);
  Event(CB_FILE_ERROR, 600);
  EXPECT_EQ(w->State, TTransferWindow::kFinished);
  EXPECT_EQ(w->ZORVSimpleLabelStatus->Caption(), Form()->TranslateKey("FILETRANSFER#ERROR") + u" (7)");

  // Twelve windows fill the slots; a thirteenth offer is refused.
  for (int32_t id = 701; Windows() < TVoiceComm::kTransferSlots; ++id) Event(CB_FILE_SEND, id);
  Event(CB_FILE_SEND, 800);
  EXPECT_EQ(WindowOf(800), nullptr);
  EXPECT_TRUE(manager_.WaitForLineStarting("FILE_DENY, 0, 800", 30000));

  // Closed by its button the window is freed and its slot emptied; one hidden otherwise stays.
  WindowOf(701)->SetVisible(false);
  w->ZORVColorButton2->Click();
  ASSERT_TRUE(Pump([&] { return Voice().TransferWindows[0] == nullptr; }));
  EXPECT_NE(WindowOf(701), nullptr);
  EXPECT_EQ(Windows(), TVoiceComm::kTransferSlots - 1);
  // The slot is free for the next offer.
  Event(CB_FILE_SEND, 900);
  EXPECT_EQ(Voice().TransferWindows[0], WindowOf(900));
}

// The core raises events faster than the loop turns: offers and progress queued before any
// handler runs each reach the window of their own transfer with their own values, and the
// blocked sender's offer among them is the one refused.
TEST_F(TransferShellTest, EventsQueuedBeforeTheLoopTurnsReachTheirOwnWindowsWithTheirOwnValues) {
  StartSession();
  struct Offer {
    int32_t id, sender;
    const char* senderText;
    const char* file;
    int32_t size, done;
  };
  const Offer offers[] = {{621, kTransferPartner, "john#John Smith", "kep.png", 3000, 1000},
                          {622, kZavaro, "zavaro#Z", "virus.exe", 70000, 0},
                          {623, kTransferStranger, "anna#Anna", "lista.txt", 50000, 40000}};
  auto raise = [&](auto fill) {
    testsupport::CoreParams p;
    fill(p);
    Form()->OnTransfer(p.List());
  };
  for (const Offer& o : offers)
    raise([&](testsupport::CoreParams& p) {
      p.Int("type", CB_FILE_SEND).Int("id", o.id).Int("senderid", o.sender).Str("sendername", o.senderText);
      p.Str("filename", o.file).Int("filesize", o.size);
    });
  vcl::Application->ProcessMessages();
  EXPECT_EQ(WindowOf(622), nullptr);
  EXPECT_TRUE(manager_.WaitForLineStarting("FILE_DENY, 0, 622", 30000));
  for (const Offer& o : offers) {
    if (o.sender == kZavaro) continue;
    SCOPED_TRACE(o.id);
    TForm_FileTransfer* w = WindowOf(o.id);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->PartnerId, o.sender);
    EXPECT_EQ(w->FilePath, vcl::AnsiToWide(o.file));
    EXPECT_EQ(w->FileSize, o.size);
    w->State = TTransferWindow::kTransferring;  // saved
  }
  for (const Offer& o : offers)
    raise([&](testsupport::CoreParams& p) {
      p.Int("type", CB_FILE_PROGRESS).Int("id", o.id).Int("filesize", o.size).Int("transferred", o.done);
      p.Int("currspeed", 100);
    });
  vcl::Application->ProcessMessages();
  for (const Offer& o : offers) {
    if (o.sender == kZavaro) continue;
    SCOPED_TRACE(o.id);
    EXPECT_EQ(WindowOf(o.id)->ZORVSimpleLabelFilesize->Caption(), TForm_FileTransfer::FormatProgress(o.done, o.size));
  }
}

// A hang-up ends the manager session and every transfer with it: each window still waiting or
// under way shows the stop (a receive under way says its saved part is incomplete) and stays, also
// through the new session's start, until the user closes it; a hidden one is freed.
TEST_F(TransferShellTest, AHangUpShowsEachRunningTransferStoppedAndKeepsItUntilClosed) {
  StartSession();
  for (int32_t id : {631, 632, 633, 634}) Event(CB_FILE_SEND, id);
  TForm_FileTransfer* waiting = WindowOf(631);
  TForm_FileTransfer* receiving = WindowOf(632);
  TForm_FileTransfer* failed = WindowOf(633);
  ASSERT_TRUE(waiting && receiving && failed && WindowOf(634));
  receiving->SavePath = vcl::Utf8ToWide((tmp_.path() / "part.png").string());
  receiving->State = TTransferWindow::kTransferring;
  Event(CB_FILE_ERROR, 633);
  WindowOf(634)->SetVisible(false);
  const WideString failedText = failed->ZORVSimpleLabelStatus->Caption();

  // The session's own starter has ended, so that the hang-up's start is the only one.
  ASSERT_TRUE(Pump([&] { return !Form()->ThreadTMInit && Voice().Initialised; }));
  ASSERT_TRUE(Voice().HangUp());
  auto check = [&] {
    EXPECT_EQ(WindowOf(634), nullptr);
    ASSERT_EQ(Windows(), 3);
    for (TForm_FileTransfer* w : {waiting, receiving, failed}) {
      EXPECT_EQ(w->State, TTransferWindow::kFinished);
      EXPECT_TRUE(w->Visible());
      EXPECT_EQ(w->ZORVColorButton2->Caption(), Form()->TranslateKey("FILETRANSFER#CLOSE"));
    }
    EXPECT_EQ(waiting->ZORVSimpleLabelStatus->Caption(), Form()->TranslateKey("FILETRANSFER#STOP"));
    EXPECT_EQ(receiving->ZORVSimpleLabelStatus->Caption(), Form()->TranslateKey("FILETRANSFER#INCOMPLETE"));
    EXPECT_EQ(failed->ZORVSimpleLabelStatus->Caption(), failedText);
  };
  check();
  // The hang-up itself starts the next session, on the live check's starter thread: the windows
  // stay through it.
  EXPECT_NE(Form()->ThreadTMInit, nullptr);
  ASSERT_TRUE(Pump([&] { return !Form()->ThreadTMInit && Voice().LoggedIn.load() && Voice().Initialised; }))
      << LogText();
  check();
  // The ends of the cut transfers come late, from the partner's side through the new session:
  // the windows keep what they show.
  for (int32_t id : {631, 632, 633}) {
    Event(CB_FILE_END_ERROR, id);
    Event(CB_FILE_ERROR, id);
    Event(CB_FILE_RECEIVED, id);
    Event(CB_FILE_STOPPED, id);
  }
  check();
  // Closed by the user, each is freed.
  for (TForm_FileTransfer* w : {waiting, receiving, failed}) w->ZORVColorButton2->Click();
  ASSERT_TRUE(Pump([&] { return Windows() == 0; }));
}

TEST_F(TransferShellTest, TheFileOfferBalloonBringsUpEveryFlashingWindowAndNothingElse) {
  // A desktop with a tray: offers wait minimised for its balloon.
  hooks::SetTrayAvailable(true);
  struct AskTheDesktopAfterwards {
    ~AskTheDesktopAfterwards() { hooks::SetTrayAvailable(std::nullopt); }
  } restore;
  StartSession();
  Voice().CallEnable = TVoiceComm::CALLENABLE_PARTNER;
  // No window flashes: the click changes nothing.
  Form()->BalloonKind = 2;
  const vcl::TWindowState before = Form()->WindowState();
  Form()->CoolTrayIconBalloonHintClick(nullptr);
  vcl::Application->ProcessMessages();
  EXPECT_EQ(Windows(), 0);
  EXPECT_EQ(Form()->WindowState(), before);

  // Two offers flash; a third window the user minimised has stopped flashing. The second offer
  // gives a negative size, which reads as 0.
  Event(CB_FILE_SEND, 610);
  Event(CB_FILE_SEND, 611, kTransferPartner, "john#John Smith", "lista.txt", -40);
  Event(CB_FILE_SEND, 612);
  TForm_FileTransfer* first = WindowOf(610);
  TForm_FileTransfer* second = WindowOf(611);
  TForm_FileTransfer* seen = WindowOf(612);
  ASSERT_TRUE(first && second && seen);
  EXPECT_EQ(second->FileSize, 0);
  EXPECT_EQ(second->ZORVSimpleLabelFilesize->Caption(), u"0 B");
  seen->SetWindowState(vcl::wsNormal);
  vcl::Application->ProcessMessages();
  seen->SetWindowState(vcl::wsMinimized);
  vcl::Application->ProcessMessages();
  ASSERT_FALSE(seen->Flashing());
  for (TForm_FileTransfer* w : {first, second}) {
    EXPECT_TRUE(w->Flashing());
    EXPECT_EQ(w->WindowState(), vcl::wsMinimized);
  }
  EXPECT_EQ(Form()->BalloonKind, 2);
  Form()->CoolTrayIconBalloonHintClick(nullptr);
  for (TForm_FileTransfer* w : {first, second}) {
    EXPECT_FALSE(w->Flashing());
    EXPECT_EQ(w->WindowState(), vcl::wsNormal);
  }
  EXPECT_EQ(seen->WindowState(), vcl::wsMinimized);
}

TEST_F(TransferShellTest, WithTheSessionUpALogButtonOffersTheWholeLogToTheAdministrator) {
  StartSession();
  const fs::path log = foundation::ToFsPath(Form()->AllUsersFolder + u"zorvscp.log");
  testsupport::WriteFileBytes(log, std::string(5000, 'L'));
  const size_t shownBefore = shown_.size();
  Frame81->ZORVColorButtonSendTesztLog->Click();
  TTransferWindow* window = Voice().TransferWindows[0];
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->Direction, TTransferWindow::kSending);
  EXPECT_EQ(window->PartnerId, 1867);
  EXPECT_EQ(window->Nick, "zorvadmin");
  EXPECT_EQ(window->FileSize, 5000);
  EXPECT_TRUE(dynamic_cast<TForm_FileTransfer*>(window)->Visible());
  std::string line;
  EXPECT_TRUE(manager_.WaitForLine(
      [](const std::string& l) {
        return l.rfind("FILE_SEND, 1001, ", 0) == 0 && l.find(", 1867, 5000, \"zorvscp.log\"") != std::string::npos;
      },
      30000, &line))
      << line;
  // The handler itself shows nothing.
  EXPECT_EQ(shown_.size(), shownBefore);
}

TEST_F(TransferShellTest, AFileGoesToThePartnerAndOneComesBackThroughTheRelay) {
  StartSession();
  const std::string bytes = [] {
    std::string b;
    for (int i = 0; i < 300000; ++i) b.push_back(static_cast<char>((i * 131) % 251));
    return b;
  }();
  const fs::path out = tmp_.path() / "out.bin";
  testsupport::WriteFileBytes(out, bytes);

  // Sending: the partner accepts, the relay checks the file, the window records and closes itself.
  ASSERT_TRUE(Voice().TransferFile(kTransferPartner, "john", vcl::Utf8ToWide(out.string()), u"John Smith"));
  TTransferWindow* sending = Voice().TransferWindows[0];
  ASSERT_NE(sending, nullptr);
  EXPECT_EQ(sending->Direction, TTransferWindow::kSending);
  EXPECT_EQ(sending->FileSize, 300000);
  ASSERT_TRUE(Pump([&] { return Voice().TransferWindows[0] == nullptr; }, 120000)) << LogText();
  EXPECT_TRUE(manager_.WaitForLineStarting("FILE_SEND, 1001", 30000));

  // Receiving: the partner offers the same bytes; the learner saves them.
  const fs::path in = tmp_.path() / "in.bin";
  relay_.EchoSend(5150, out.string());
  hooks::QueueDialogAnswer([&](vcl::TCommonDialog& d) {
    dynamic_cast<vcl::TTntSaveDialog&>(d).SetFileName(vcl::Utf8ToWide(in.string()));
    return true;
  });
  std::string md5 = TTools::MD5Hex(bytes);
  for (char& c : md5) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  manager_.SendTo(kOwnId, "FILE_SEND, 1003, \"john#John Smith\", 1001, 300000, \"in.bin\", " + md5 + ", 5150, 0");
  ASSERT_TRUE(Pump([&] { return WindowOf(5150) != nullptr; }));
  TForm_FileTransfer* receiving = WindowOf(5150);
  EXPECT_EQ(receiving->FilePath, u"in.bin");
  receiving->ZORVColorButton1->Click();
  EXPECT_EQ(receiving->SavePath, vcl::Utf8ToWide(in.string()));
  ASSERT_TRUE(Pump([&] { return WindowOf(5150) == nullptr; }, 120000)) << LogText();
  EXPECT_EQ(testsupport::ReadFileBytes(in), bytes);
  EXPECT_TRUE(manager_.WaitForLineStarting("FILE_RECEIVE, 1003, 5150, OK", 30000));
  EXPECT_EQ(Windows(), 0);

  // Both are in the conversation history: the path sent and the path saved to.
  THistoryTools::TRows rows;
  ASSERT_TRUE(Form()->HistoryTools->LoadList(rows));
  std::vector<std::string> files;
  for (const auto& r : rows)
    if (r.Value.Type == THistoryTools::FileSent || r.Value.Type == THistoryTools::FileReceived)
      files.push_back(std::to_string(r.Value.Type) + " " + std::to_string(r.Value.Partner) + " " +
                      vcl::WideToUtf8(r.Value.Text));
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"5 1003 " + in.string(), "6 1003 " + out.string()}));
}

// The partner goes while the learner sends: the relay lets go of the stream part-way and, with the
// partner's session gone, no answer comes. The window says the transfer stopped and offers Close.
TEST_F(TransferShellTest, ASendWhosePartnerGoesMidwaySaysItStopped) {
  StartSession();
  const std::string bytes = ScrambledBytes(1000000, 4242);
  const fs::path out = tmp_.path() / "out.bin";
  testsupport::WriteFileBytes(out, bytes);
  relay_.Apply(testbed::RelayPeer::Fault::Close, 64 * 1024);
  relay_.SetReceivedHook([](uint32_t, bool) {});
  ASSERT_TRUE(Voice().TransferFile(kTransferPartner, "john", vcl::Utf8ToWide(out.string()), u"John Smith"));
  auto* sending = dynamic_cast<TForm_FileTransfer*>(Voice().TransferWindows[0]);
  ASSERT_NE(sending, nullptr);
  ASSERT_TRUE(Pump([&] { return sending->State == TTransferWindow::kFinished; }, 60000)) << LogText();
  EXPECT_EQ(sending->ZORVSimpleLabelStatus->Caption(), Form()->TranslateKey("FILETRANSFER#STOP"));
  EXPECT_EQ(sending->ZORVColorButton2->Caption(), Form()->TranslateKey("FILETRANSFER#CLOSE"));
  EXPECT_EQ(Voice().TransferWindows[0], sending);
}

// The partner's side goes while the learner receives (the stream ends before the offered size):
// the window says the file is incomplete, and the part stays under the chosen name.
TEST_F(TransferShellTest, AReceiveCutShortSaysTheFileIsIncompleteAndKeepsThePart) {
  StartSession();
  const std::string bytes = ScrambledBytes(1000000, 12345);
  const fs::path out = tmp_.path() / "out.bin";
  testsupport::WriteFileBytes(out, bytes);
  relay_.Apply(testbed::RelayPeer::Fault::Close, 64 * 1024);
  relay_.EchoSend(5160, out.string());
  const fs::path in = tmp_.path() / "in.bin";
  hooks::QueueDialogAnswer([&](vcl::TCommonDialog& d) {
    dynamic_cast<vcl::TTntSaveDialog&>(d).SetFileName(vcl::Utf8ToWide(in.string()));
    return true;
  });
  std::string md5 = TTools::MD5Hex(bytes);
  for (char& c : md5) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  manager_.SendTo(kOwnId, "FILE_SEND, 1003, \"john#John Smith\", 1001, 1000000, \"in.bin\", " + md5 + ", 5160, 0");
  ASSERT_TRUE(Pump([&] { return WindowOf(5160) != nullptr; }));
  TForm_FileTransfer* receiving = WindowOf(5160);
  receiving->ZORVColorButton1->Click();
  ASSERT_TRUE(Pump([&] { return receiving->State == TTransferWindow::kFinished; }, 120000)) << LogText();
  EXPECT_TRUE(manager_.WaitForLineStarting("FILE_RECEIVE, 1003, 5160, ERROR", 30000));
  vcl::Application->ProcessMessages();
  EXPECT_EQ(receiving->ZORVSimpleLabelStatus->Caption(), Form()->TranslateKey("FILETRANSFER#INCOMPLETE"));
  EXPECT_EQ(receiving->ZORVColorButton2->Caption(), Form()->TranslateKey("FILETRANSFER#CLOSE"));
  EXPECT_EQ(WindowOf(5160), receiving);
  const std::string part = testsupport::ReadFileBytes(in);
  EXPECT_GT(part.size(), 0u);
  EXPECT_LT(part.size(), bytes.size());
  EXPECT_TRUE(bytes.compare(0, part.size(), part) == 0);
}

// A receive cut part-way is offered again and resumed from the part, and a file whose first part
// the partner already has is sent from there: each window ends at 100 % and the whole size, the
// part included, next to "complete".
TEST_F(TransferShellTest, AResumedTransferEndsAtTheWholeFileInTheWindowOfEachSide) {
  StartSession();
  const std::string bytes = ScrambledBytes(1000000, 777);
  const auto md5 = [](const std::string& b) {
    std::string h = TTools::MD5Hex(b);
    for (char& c : h) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return h;
  };
  const fs::path out = tmp_.path() / "out.bin";
  const fs::path in = tmp_.path() / "in.bin";
  testsupport::WriteFileBytes(out, bytes);
  const std::string relayPort = std::to_string(relay_.Port());
  const std::string offer = "\"john#John Smith\", 1001, 1000000, \"in.bin\", " + md5(bytes);
  auto saveAs = [&] {
    hooks::QueueDialogAnswer([&](vcl::TCommonDialog& d) {
      dynamic_cast<vcl::TTntSaveDialog&>(d).SetFileName(vcl::Utf8ToWide(in.string()));
      return true;
    });
  };
  auto endsWhole = [&](TForm_FileTransfer* w) {
    EXPECT_EQ(w->ZORVSimpleLabelStatus->Caption(), Form()->TranslateKey("FILETRANSFER#OK"));
    EXPECT_EQ(w->ProgressBar->Position(), 100);
    EXPECT_EQ(w->ZORVSimpleLabelPercent->Caption(), u"100,0 %");
    EXPECT_EQ(w->ZORVSimpleLabelFilesize->Caption(), u"0,95/0,95 MB");
  };

  // Receiving, first cut about a third of the way.
  relay_.Apply(testbed::RelayPeer::Fault::Close, 300 * 1024);
  relay_.EchoSend(5170, out.string());
  saveAs();
  manager_.SendTo(kOwnId, "FILE_SEND, 1003, " + offer + ", 5170, 0");
  ASSERT_TRUE(Pump([&] { return WindowOf(5170) != nullptr; }));
  TForm_FileTransfer* cut = WindowOf(5170);
  cut->ZORVColorButton1->Click();
  ASSERT_TRUE(Pump([&] { return cut->State == TTransferWindow::kFinished; }, 120000)) << LogText();
  EXPECT_EQ(cut->ZORVSimpleLabelStatus->Caption(), Form()->TranslateKey("FILETRANSFER#INCOMPLETE"));
  const size_t part = testsupport::ReadFileBytes(in).size();
  ASSERT_GT(part, 0u);
  ASSERT_LT(part, bytes.size());
  cut->ZORVColorButton2->Click();
  relay_.ClearFaults();

  // Offered again and saved over the part (the overwrite question is answered Yes): the test
  // plays the partner's manager, which agrees to go on from the part.
  manager_.SetMode(testbed::CommPeer::Mode::Scripted);
  relay_.EchoSend(5171, out.string(), static_cast<int64_t>(part));
  saveAs();
  manager_.SendTo(kOwnId, "FILE_SEND, 1003, " + offer + ", 5171, 0");
  ASSERT_TRUE(Pump([&] { return WindowOf(5171) != nullptr; }));
  TForm_FileTransfer* receiving = WindowOf(5171);
  receiving->ZORVColorCheckAutoClose->SetChecked(false);
  receiving->ZORVColorButton1->Click();
  EXPECT_TRUE(manager_.WaitForLineStarting(
      "FILE_RESUME, 1003, 5171, " + std::to_string(part) + ", " + md5(bytes.substr(0, part)), 30000));
  manager_.SendTo(kOwnId, "FILE_RERPLY, 1001, OK, 5171, 1000000, 0");
  manager_.SendTo(kOwnId, "FILE_DATA, 0, 5171, 127.0.0.1, " + relayPort + ", 0");
  ASSERT_TRUE(Pump([&] { return receiving->State == TTransferWindow::kFinished; }, 120000)) << LogText();
  EXPECT_EQ(testsupport::ReadFileBytes(in), bytes);
  endsWhole(receiving);

  // Sending to a partner who has the first 400000 bytes: the relay takes the rest.
  const size_t has = 400000;
  relay_.SetReceivedHook([this](uint32_t id, bool ok) {
    const std::string ids = std::to_string(id);
    manager_.SendTo(kOwnId, "FILE_RECEIVE, 1001, " + ids + (ok ? ", OK, 0" : ", ERROR, 0"));
    manager_.SendTo(kOwnId, "FILE_END, " + ids + (ok ? ", SUCCESS, 0, 0" : ", ERROR, 0, 0"));
  });
  ASSERT_TRUE(Voice().TransferFile(kTransferPartner, "john", vcl::Utf8ToWide(out.string()), u"John Smith"));
  std::string line;
  ASSERT_TRUE(manager_.WaitForLineStarting("FILE_SEND, 1001", 30000, &line));
  const size_t idEnd = line.rfind(", ");
  const size_t idStart = line.rfind(", ", idEnd - 1) + 2;
  const std::string ids = line.substr(idStart, idEnd - idStart);
  TForm_FileTransfer* sending = WindowOf(static_cast<int32_t>(std::stoul(ids)));
  ASSERT_NE(sending, nullptr) << line;
  sending->ZORVColorCheckAutoClose->SetChecked(false);
  relay_.EchoReceive(static_cast<uint32_t>(std::stoul(ids)), md5(bytes.substr(has)),
                     static_cast<int64_t>(bytes.size() - has));
  manager_.SendTo(kOwnId, "FILE_RESUME, 1001, " + ids + ", " + std::to_string(has) + ", " +
                              md5(bytes.substr(0, has)) + ", 0");
  EXPECT_TRUE(manager_.WaitForLineStarting("FILE_RERPLY, 1003, OK, " + ids, 30000));
  // Going on from the part is the partner's yes: the window shows the sending.
  ASSERT_TRUE(Pump([&] { return sending->State == TTransferWindow::kTransferring; }));
  manager_.SendTo(kOwnId, "FILE_DATA, 0, " + ids + ", 127.0.0.1, " + relayPort + ", 0");
  ASSERT_TRUE(Pump([&] { return sending->State == TTransferWindow::kFinished; }, 120000)) << LogText();
  endsWhole(sending);
}

}  // namespace
