/*
 * Brings up the main window against a local service testbed, with virtual time moved on by a
 * background driver, every modal message window answered from a queue and recorded, and the
 * program's log read to see how far it got. SetUp points the program's folders and service address
 * at the temporary directory and builds the translator, data module, clock and driver. Start
 * creates the form, LogIn fills the login page, and WaitForChainEnd pumps until the log shows the
 * hand-over or the chain's end. TearDown undoes this in reverse, keeping the clock alive until
 * worker threads stop. MarkLog records an offset so LogSinceMark returns only lines written after
 * it.
 */
#include "client/shell/support/LoggedInFixture.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>

#if defined(__SANITIZE_ADDRESS__)
#endif

#include "client/controls/DataModuleZORV.h"
#include "client/controls/FormZORVLogo.h"
#include "client/controls/MessageForms.h"
#include "client/conversation/VoiceComm.h"
#include "client/foundation/HttpThreads.h"
#include "client/foundation/Tools.h"
#include "client/foundation/Translate.h"
#include "client/shell/FrameLogin.h"
#include "platform/net/HttpClient.h"
#include "platform/vcl/TestHooks.h"
#include "platform/vcl/Thread.h"
#include "scp/ScpPeerData.h"

namespace shelltest {

namespace hooks = vcl::testhooks;

ChainClockDriver::ChainClockDriver(vcl::VirtualClock& clock) : clock_(clock) {
  driving_.emplace(clock_);
  // Polls quickly while time moves; while the threads work (a window being built or painted, for
  // seconds under the sanitizers) the poll slows to 2 ms, as each wake-up takes the processor from
  // them, which on a 2-core machine running two tests was a tenth of a test's time.
  thread_ = std::thread([this] {
    std::chrono::microseconds poll{200};
    while (!stop_) {
      const int sleepers = gate_.Sleepers(clock_);
      // Time moves only while the program waits: nothing holds the driver, and either two threads
      // sleep on the clock, or one does and no gateway worker is alive. Each step is 100 virtual
      // ms, then the poll drops back to 200 µs.
      if (!held_ && (sleepers >= 2 || (sleepers >= 1 && GatewayWorkersAlive() == 0))) {
        clock_.Advance(100);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        poll = std::chrono::microseconds(200);
      } else {
        // Backs off by doubling, 200, 400, 800, 1600, then capped at 2000 µs.
        poll = std::min(poll * 2, std::chrono::microseconds(2000));
      }
      std::this_thread::sleep_for(poll);
    }
  });
}

ChainClockDriver::~ChainClockDriver() { Stop(); }

// The loop checks stop_ once per pass, so the join waits at most about one poll sleep.
void ChainClockDriver::Stop() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}

void LoggedInTest::SetUp() {
  TempDirTest::SetUp();
  // Static so the arguments outlive SetUp; argv ends with a null entry.
  static int argc = 1;
  static char name[] = "zorv-login-test";
  static char* argv[] = {name, nullptr};
  vcl::InitializeWindows(argc, argv);
  app_ = std::make_unique<vcl::TApplication>();
  // Modal windows are answered by the queued handlers below, not by waiting for a user.
  hooks::SetInterceptModals(true);
  allUsers_ = tmp_.path() / "allusers";
  appData_ = tmp_.path() / "appdata";
  setenv("ZORV_ALLUSERSPROFILE", allUsers_.c_str(), 1);
  setenv("ZORV_APPDATA", appData_.c_str(), 1);
  unsetenv("ZORV_FREE_DISK_BYTES");

  testbed::Options options;
  options.dir = tmp_.path() / "service";
  options.seed = serviceSeed_;
  service_ = std::make_unique<testbed::Testbed>(options);
  service_->Start();
  setenv("ZORV_SERVICE_HOST", service_->HttpsAddress().c_str(), 1);
  setenv("ZORV_CA_FILE", service_->CaFile().c_str(), 1);

  // Requires ZORV_DATA_DIR to be set; the translations are read from its "zorv" files.
  translator_ = std::make_unique<TTranslate>(vcl::Utf8ToWide(std::string(std::getenv("ZORV_DATA_DIR")) + "/zorv"));
  Translator = translator_.get();
  DataModuleZORV = vcl::New<TDataModuleZORV>(nullptr);
  TFormZORV::RunChainAtStartUp = true;
  clock_.emplace();
  driver_ = std::make_unique<ChainClockDriver>(**clock_);
  // Each intercepted modal uses one queued answer, so at most 64 message windows get answered per
  // test.
  QueueAnswers(64);
}

void LoggedInTest::TearDown() {
  if (scpPeer_) {
    scpPeer_->Release();
    scpPeer_->Stop();
    unsetenv("ZORVSCP_HOST");
    unsetenv("ZORVSCP_CERTIFICATE");
  }
  // The form goes first; the answer queue and any unanswered modals are then cleared so none
  // carries into the next test.
  Close();
  hooks::ClearModalAnswers();
  hooks::TakeUnansweredModals();
  if (service_) service_->Stop();
  // Workers still running finish now; their pauses pass in virtual time. A worker that the
  // shutdown abandoned still reads the clock (a starved one may not even have left its last
  // sleep), so the clock stays until every thread is out of its run.
  if (driver_) driver_->Hold(false);
  // Waits up to 30 s for gateway workers and threads to end, reporting the count that still run.
  if (!Pump([] { return GatewayWorkersAlive() == 0 && vcl::TThread::Running() == 0; }, 30000))
    ADD_FAILURE() << vcl::TThread::Running() << " worker thread(s) still run after the window went";
  // The driver thread reads the clock, so it is stopped before the clock is reset.
  if (driver_) driver_->Stop();
  driver_.reset();
  clock_.reset();
  DataModuleZORV->Free();
  DataModuleZORV = nullptr;
  app_.reset();
  Translator = nullptr;
  translator_.reset();
  net::SetTrustedCaFile("");
  unsetenv("ZORV_SERVICE_HOST");
  unsetenv("ZORV_CA_FILE");
  unsetenv("ZORV_PROGRAM_DIR");
}

// Writes the peer's data, lets the caller adjust it, starts the peer with the fixture's user and
// certificate, and returns a copy of the library placed in the temporary directory.
std::filesystem::path LoggedInTest::StartScpPeer(const std::filesystem::path& library,
                                                 const std::function<void(const std::filesystem::path& data)>& prepare) {
  const std::filesystem::path data = tmp_.path() / "peerdata";
  scptest::PeerData().Write(data);
  if (prepare) prepare(data);
  scpPeer_ = std::make_unique<testbed::ScpPeer>(data, tmp_.path() / "peerstate");
  scpPeer_->AddUser(kUser, kPassword);
  scpPeer_->Start();
  scpPeer_->WriteCertificate(tmp_.path() / "cert.pem");
  setenv("ZORVSCP_HOST", scpPeer_->Host().c_str(), 1);
  setenv("ZORVSCP_CERTIFICATE", (tmp_.path() / "cert.pem").c_str(), 1);
  const std::filesystem::path copy = tmp_.path() / library.filename();
  std::filesystem::copy_file(library, copy);
  return copy;
}

// Both libraries go into one program folder, overwriting earlier copies; ZORV_PROGRAM_DIR is
// cleared again in TearDown.
std::filesystem::path LoggedInTest::CopyCoreLibraries(const std::filesystem::path& coreLibrary,
                                                      const std::filesystem::path& scpLibrary) {
  const std::filesystem::path program = tmp_.path() / "program";
  std::filesystem::create_directories(program);
  for (const std::filesystem::path& built : {coreLibrary, scpLibrary})
    std::filesystem::copy_file(built, program / built.filename(), std::filesystem::copy_options::overwrite_existing);
  setenv("ZORV_PROGRAM_DIR", program.c_str(), 1);
  return program;
}

void LoggedInTest::QueueAnswers(int count) {
  for (int i = 0; i < count; ++i)
    hooks::QueueModalAnswer([this](vcl::TCustomForm& f) {
      // A test's answerForm_ handles the window first; when it returns true nothing is recorded.
      // Otherwise the window must be a message form, or the reference cast throws.
      if (answerForm_ && answerForm_(f)) return;
      auto& m = dynamic_cast<TMessageFormBase&>(f);
      // The text is all visible labels joined; kind is 'E' for an error window, 'M' otherwise.
      Shown s{dynamic_cast<TForm_Message_Error*>(&f) ? 'E' : 'M', WideString()};
      for (auto* l : m.TntLabel)
        if (l->Visible()) s.text += l->Caption();
      if (auto* q = dynamic_cast<TForm_Question*>(&f)) {
        s.kind = 'Q';
        shown_.push_back(s);
        // answerQuestion_ returning 1 clicks Yes, any other value No; without it every question
        // gets Yes.
        const int answer = answerQuestion_ ? answerQuestion_(s.text) : 1;
        (answer == 1 ? q->ZORVColorButtonYes : q->ZORVColorButtonNo)->Click();
        return;
      }
      shown_.push_back(s);
      dynamic_cast<vcl::TControl*>(hooks::FindComponentDeep(&f, "ZORVColorButton"))->Click();
    });
}

int LoggedInTest::CountShown(char kind, const AnsiString& key) const {
  // Spaces and line breaks are dropped on both sides, so wrapping in a label does not matter: "a
  // b\r\nc" compares as "abc".
  auto squeezed = [](const WideString& t) {
    WideString out;
    for (char16_t c : t)
      if (c != u' ' && c != u'\r' && c != u'\n') out += c;
    return out;
  };
  int n = 0;
  for (const Shown& s : shown_) n += s.kind == kind && squeezed(s.text) == squeezed(Translator->Translate(key));
  return n;
}

TFormZORV* LoggedInTest::Start(std::vector<std::string> args) {
  SetProgramArguments(std::move(args));
  form_ = vcl::New<TFormZORV>(nullptr);
  // Without runPresenceThreads_ the ping and partner-test thread makers are cleared before Show.
  if (!runPresenceThreads_) form_->MakeThreadPing = form_->MakeThreadTestPartner = nullptr;
  if (FormZORVLogo) FormZORVLogo->ImageLogoClick(nullptr);
  form_->Show();
  app_->ProcessMessages();
  // Unless keepVoiceComm_ is set, VoiceComm is gone after Start.
  if (!keepVoiceComm_) form_->VoiceComm.reset();
  return form_;
}

void LoggedInTest::Close() {
  if (!form_) return;
  form_->Free();
  form_ = nullptr;
  // Processes messages after freeing so queued work for the freed form runs now.
  app_->ProcessMessages();
}

bool LoggedInTest::Pump(const std::function<bool()>& cond, int boundMs) { return hooks::PumpUntil(cond, boundMs); }

std::vector<std::vector<std::string>> LoggedInTest::ServiceRows(const std::string& statement, const char* db) {
  const testbed::GatewayOutcome out = Service().Execute(db, "OpenSQL", statement);
  EXPECT_TRUE(out.ok) << out.error;
  std::vector<std::vector<std::string>> rows;
  // The body is split on CRLF; a last line without one runs to the end, and start then passes the
  // size, ending the loop. "a\r\nb" gives two rows; lines that parse to no fields are skipped.
  for (size_t start = 0; start < out.body.size();) {
    size_t end = out.body.find("\r\n", start);
    if (end == std::string::npos) end = out.body.size();
    std::vector<AnsiString> fields;
    TTools::ParseReplyRow(std::string_view(out.body).substr(start, end - start), fields);
    if (!fields.empty()) rows.emplace_back(fields.begin(), fields.end());
    start = end + 2;
  }
  return rows;
}

bool LoggedInTest::LogIn(const std::string& user, const std::string& password, bool automatic) {
  // False only when the login page never appears within Pump's bound; true means the button was
  // clicked, not that login worked.
  if (!Pump([] { return FrameLogin && FrameLogin->Visible(); })) return false;
  FrameLogin->TNTEditUsername->SetText(vcl::Utf8ToWide(user));
  FrameLogin->TNTEditPassword->SetText(vcl::Utf8ToWide(password));
  FrameLogin->CheckBoxAutoLogin->SetChecked(automatic);
  FrameLogin->ZORVColorButtonLogin->Click();
  return true;
}

bool LoggedInTest::WaitForChainEnd() {
  bool handedOver = false;
  Pump([&] {
    const std::string log = LogSinceMark();
    // True only on the hand-over line; the chain ending, or the pump timing out, gives false. The
    // mark then moves so later waits see only newer lines.
    handedOver = log.find(": AfterLogin\r\n") != std::string::npos;
    return handedOver || log.find("Sync: the chain ends") != std::string::npos;
  });
  MarkLog();
  return handedOver;
}

bool LoggedInTest::StartLoggedIn(std::vector<std::string> args) {
  // Marked before Start so this start's log lines count.
  MarkLog();
  Start(std::move(args));
  return LogIn() && WaitForChainEnd();
}

bool LoggedInTest::WaitForCoreLogin(const std::function<bool()>& until) {
  std::atomic<bool> stop{false};
  std::thread ticker([&] {
    while (!stop) Sleep(100);
  });
  // Without a condition this reads VoiceComm, which Start resets unless keepVoiceComm_ was set.
  const bool up = Pump([&] { return until ? until() : form_->VoiceComm->LoggedIn.load(); });
  stop = true;
  ticker.join();
  return up;
}

bool LoggedInTest::EndDownloaders(bool letPicturesFinish) {
  // A slot still set means the end handler has not run, so the thread is still there.
  for (vcl::TThread* t : {form_->ThreadVoiceMp3, form_->ThreadVoiceSpx, letPicturesFinish ? nullptr : form_->ThreadPicture})
    if (t) t->Terminate();
  // Waits up to 120 s; with letPicturesFinish the picture thread is not terminated but is still
  // waited for.
  return Pump([&] { return !form_->ThreadVoiceMp3 && !form_->ThreadVoiceSpx && !form_->ThreadPicture; }, 120000);
}

std::string LoggedInTest::LogText() const {
  std::error_code ec;
  const auto path = allUsers_ / "Application Data" / "ZORV" / "zorv.log";
  // A missing log file reads as empty.
  return std::filesystem::exists(path, ec) ? testsupport::ReadFileBytes(path) : std::string();
}

std::string LoggedInTest::LogSinceMark() const {
  const std::string all = LogText();
  // If the log is shorter than the mark, the whole log is returned.
  return logMark_ <= all.size() ? all.substr(logMark_) : all;
}

void LoggedInTest::MarkLog() { logMark_ = LogText().size(); }

}  // namespace shelltest
