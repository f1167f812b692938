#pragma once
// The process-wide state of the server-command library and the frame every export runs in:
// the current session, the busy flag (a second call is refused with 20006), the exchange lock
// (every request-and-reply exchange, the keeper's renewals included), the ticket keeper, and
// the result texts handed to the caller in malloc'ed buffers.
//
// The shared library's exports forward to one Library that lives as long as the process; tests
// make their own, so that the keeper runs on the test's clock.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "scp/SCPSocket.h"

namespace zorvscp {

// Where the service is and whose public key the login encrypts to.
struct Settings {
  std::string host;            // "name" or "name:port"
  std::string certificatePem;  // empty when not given or not readable
};

class Library : public std::enable_shared_from_this<Library> {
 public:
  using SettingsSource = std::function<Settings()>;

  static std::shared_ptr<Library> Create(SettingsSource source);
  ~Library();
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;

  // Login and lifetime.
  int32_t Initialize(const char16_t* dataFolder, const char* user, const char* password, char** retval,
                     int32_t* retlen);
  int32_t Initialize_MD5(const char16_t* dataFolder, const char* user, const char* md5Hex, char** retval,
                         int32_t* retlen);
  int32_t ReInitialize(char** retval, int32_t* retlen);
  void Shutdown();

  // Ticketed commands.
  int32_t GetServerVersion(char** retval, int32_t* retlen);
  int32_t SendDebugLog(const char* text, int32_t length, char** retval, int32_t* retlen);
  int32_t GetLoginTicket(char** retval, int32_t* retlen);
  int32_t GetNormalTicket(char** retval, int32_t* retlen);
  int32_t GetTestList(char** retval, int32_t* retlen);
  int32_t GetTest(int32_t testId, char** retval, int32_t* retlen);
  int32_t SendAnswer(const char* text, int32_t length, char** retval, int32_t* retlen);
  int32_t GetBinaryData(const char* kind, int32_t id, char** retval, int32_t* retlen);
  int32_t GetExercise(int32_t id, char** retval, int32_t* retlen);
  int32_t GetRedoWrong(int32_t testId, char** retval, int32_t* retlen);
  int32_t MergeUser(const char* regTicket, const char* user, const char* password, char** retval, int32_t* retlen);
  int32_t AttachUser(const char* user, const char* password, char** retval, int32_t* retlen);
  int32_t PushMedia(const char* path, const char* comment, char** retval, int32_t* retlen);
  int32_t GetDataTicket(char** retval, int32_t* retlen);
  int32_t GetBinaryDataByMediaID(int32_t id, char** retval, int32_t* retlen);

  // Others.
  int32_t Verify(const char* text, char** retval, int32_t* retlen);
  int32_t Proc_CMD2ZORV(const char* text, char** retval, int32_t* retlen);
  int32_t DecryptMessage(const char* text, char** retval, int32_t* retlen);
  static int32_t Base64_Encode(const char* bytes, int32_t length, char** retval, int32_t* retlen);
  static int32_t Base64_Decode(const char* text, int32_t length, char** retval, int32_t* retlen);
  static int32_t FreeMem(char* buffer);

  // Inspection for tests.
  std::shared_ptr<SCPSocket> CurrentSession() const;
  bool KeeperRunning() const { return keeperRunning_.load(); }
  // How often the keeper has gone into one of its pauses.
  uint64_t KeeperPauses() const { return keeperPauses_.load(); }

 private:
  explicit Library(SettingsSource source);

  struct Frame;  // which lines a ticketed export writes
  using Builder = std::function<std::string(SCPSocket&)>;

  int32_t Login(const char* name, const char16_t* dataFolder, const std::function<std::shared_ptr<SCPSocket>()>& make,
                char** retval, int32_t* retlen);
  int32_t RunLogin(SCPSocket& s, std::string& text);
  int32_t Ticketed(const Frame& frame, const Builder& build, char** retval, int32_t* retlen);
  int32_t PushMediaSteps(SCPSocket& s, const std::string& path, const std::string& comment, std::string& text);
  int32_t Exchange(SCPSocket& s, const Builder& build, std::string& out);
  std::string Host() const;
  void SetCurrent(std::shared_ptr<SCPSocket> s);

  void StartKeeper();
  void KeeperMain();
  // Waits ms of clock time; returns early when the keeper is asked to stop.
  void KeeperPause(uint32_t ms);

  SettingsSource settingsSource_;
  mutable std::mutex settingsMu_;
  Settings settings_;

  mutable std::mutex sessionMu_;
  std::shared_ptr<SCPSocket> current_;
  std::atomic<bool> busy_{false};
  std::mutex exchangeMu_;

  std::mutex keeperMu_;
  std::condition_variable keeperCv_;
  std::atomic<bool> keeperRun_{false};
  std::atomic<bool> keeperRunning_{false};
  std::atomic<uint64_t> keeperPauses_{0};
};

// Stores text in a new malloc'ed buffer for the caller: exactly its bytes, plus a zero byte
// when zeroTerminated (then *retlen counts it). Nothing is written when retval is null.
void StoreResult(const std::string& text, char** retval, int32_t* retlen, bool zeroTerminated = false);

}  // namespace zorvscp
