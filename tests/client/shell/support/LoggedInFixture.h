#pragma once
// The main window against the in-process reference service with its demo data, in virtual time:
// start it from empty folders, log in through the login page (or the remembered login), follow
// the chain in the program log, answer the message windows and questions as a user would. The
// fixture of the login tests and of the pages that need a logged-in learner.
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "client/shell/FormZORV.h"
#include "platform/vcl/Application.h"
#include "platform/vcl/Clock.h"
#include "platform/vcl/ClockGuard.h"
#include "support/ClockDriving.h"
#include "support/TempDir.h"
#include "testbed/Testbed.h"
#include "testbed/scp/ScpPeer.h"

#include "client/foundation/Translate.h"

namespace shelltest {

// A message window as the user saw it: 'E' error, 'M' information, 'Q' question; the key's text.
struct Shown {
  char kind;
  WideString text;
};

// Moves virtual time while the user-interface thread waits on the clock with no gateway request
// in flight (a retry wait, a timer), or while both a request's worker and its caller wait; each
// step only once every sleeper is parked again.
class ChainClockDriver {
 public:
  explicit ChainClockDriver(vcl::VirtualClock& clock);
  ~ChainClockDriver();
  void Stop();
  // While held, virtual time stands still (a test reads a state that a time-out would end), and
  // the driver is not registered: a sleep of the test's thread then fails instead of never ending.
  void Hold(bool held) {
    held_ = held;
    if (held)
      driving_.reset();
    else if (!driving_)
      driving_.emplace(clock_);
  }

 private:
  vcl::VirtualClock& clock_;
  std::optional<vcl::ClockDriverRegistration> driving_;
  testsupport::SleeperGate gate_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> held_{false};
  std::thread thread_;
};

class LoggedInTest : public testsupport::TempDirTest {
 public:
  static constexpr const char* kUser = "tanulo";
  static constexpr const char* kPassword = "tanulo1";

 protected:
  void SetUp() override;
  void TearDown() override;

  testbed::Testbed& Service() { return *service_; }
  // Creates and shows the main window with these arguments; the chain starts.
  TFormZORV* Start(std::vector<std::string> args = {"zorv"});
  // Frees the main window (a program run ends).
  void Close();
  TFormZORV* Form() const { return form_; }

  // Waits for the login page, types the name and password and clicks "Bejelentkezés".
  bool LogIn(const std::string& user = kUser, const std::string& password = kPassword, bool automatic = false);
  // Pumps until the chain hands over to the after-login start or ends after a failure (its log
  // line after the last mark). True when it handed over.
  bool WaitForChainEnd();
  // The full start of a learner: Start, LogIn, WaitForChainEnd.
  bool StartLoggedIn(std::vector<std::string> args = {"zorv"});
  // Asks the media downloaders to stop (all, or all but the pictures' one, which goes on) and waits
  // until every one has ended: after the login they fetch the whole demo media, which a test that
  // shows none of it need not wait for. True when all ended.
  bool EndDownloaders(bool letPicturesFinish = false);
  // Pumps until the core's session is logged in (or until the condition given holds), moving
  // virtual time meanwhile (the session's start waits on the clock). True when it did.
  bool WaitForCoreLogin(const std::function<bool()>& until = nullptr);

  // The program log, and the part written since the last MarkLog.
  std::string LogText() const;
  std::string LogSinceMark() const;
  void MarkLog();
  bool Pump(const std::function<bool()>& cond, int boundMs = 60000);
  // The rows of a statement run on the service's own database, each cut into its fields.
  std::vector<std::vector<std::string>> ServiceRows(const std::string& statement, const char* db = "maribunda");

  // Questions are answered Yes unless the test says otherwise (1 Yes, 2 No; called per question).
  std::function<int(const WideString& text)> answerQuestion_;
  // Answers a modal form that is not a message window (a page's dialog); true when it did.
  std::function<bool(vcl::TCustomForm& form)> answerForm_;
  void HoldClock(bool held) { driver_->Hold(held); }
  std::vector<Shown> shown_;
  int CountShown(char kind, const AnsiString& key) const;

  // The server-command test peer on loopback, serving the tests' peer data (prepare may change it
  // before the start) and knowing the demo learner; the binding is pointed at it through the
  // environment. The library is copied into the test's folder: the copy is returned, for the
  // binding's LibraryFile once logged in. The peer is released and stopped before the window closes.
  std::filesystem::path StartScpPeer(const std::filesystem::path& library,
                                     const std::function<void(const std::filesystem::path& data)>& prepare = {});
  testbed::ScpPeer& ScpPeer() { return *scpPeer_; }
  // A program folder of the test's with a copy of the built core library and libzorvscp.so beside
  // it, named to the window by ZORV_PROGRAM_DIR (unset again by TearDown); the folder is returned.
  std::filesystem::path CopyCoreLibraries(const std::filesystem::path& coreLibrary,
                                          const std::filesystem::path& scpLibrary);

  // The presence ping and the partner poller run after login only when a test asks for them: they
  // sleep on the clock all the time, so with them virtual time would run on while a request is
  // under way.
  bool runPresenceThreads_ = false;
  // The service's data; a test that runs no chain may take none, which starts much sooner.
  testbed::Seed serviceSeed_ = testbed::Seed::Demo;
  std::filesystem::path allUsers_, appData_;
  std::optional<vcl::ScopedVirtualClock> clock_;
  // The main window keeps its core library binding only when a test asks: the test programs have
  // no core library beside them, and every live check would show its load error.
  bool keepVoiceComm_ = false;

  // Queues answers for the next message windows and questions, as the start does for 64 of them.
  void QueueAnswers(int count);

 private:

  std::unique_ptr<testbed::Testbed> service_;
  std::unique_ptr<testbed::ScpPeer> scpPeer_;
  std::unique_ptr<ChainClockDriver> driver_;
  std::unique_ptr<vcl::TApplication> app_;
  std::unique_ptr<TTranslate> translator_;
  TFormZORV* form_ = nullptr;
  size_t logMark_ = 0;
};

}  // namespace shelltest
