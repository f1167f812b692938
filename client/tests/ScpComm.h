#pragma once
// TScpComm: the client's one way into the server-command library libzorvscp.so.
//
// The library is loaded and bound by its exported names on first use, and logged in lazily by the
// first operation that needs it. Every operation runs inside the busy guard TFlgBusy, so at most one
// export call of this object is in progress at a time; each buffer the library returns is copied and
// handed back through FreeMem at once. Operations answer true on success; the out code receives the
// export's result unchanged and the out text the library's text. Only a failed load shows a message.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include "platform/vcl/Strings.h"
#include "platform/vcl/Thread.h"

// What the binding needs of the main window, read at every use (the login changes them).
struct TScpCommHost {
  std::function<void(const AnsiString&)> WriteLog;
  std::function<WideString()> DataFolder;    // handed to the library (its log goes there)
  std::function<AnsiString()> UserName;
  std::function<AnsiString()> PasswordHash;  // MD5 hex of the password
  std::function<void(const AnsiString& key)> Error;  // the error box addressed by message key
};

class TScpComm;

// A worker's stop request, seen by the operations it calls on its own thread while the scope
// lives: a worker that is told to end stops waiting for the busy guard, and its operation answers
// false with 20006. The user-interface thread holds the guard through a whole upload and may stop
// the test's workers meanwhile; a worker left waiting for that guard would never let it finish.
class TScpStopScope {
 public:
  explicit TScpStopScope(std::function<bool()> stopped);
  ~TScpStopScope();
  TScpStopScope(const TScpStopScope&) = delete;
  TScpStopScope& operator=(const TScpStopScope&) = delete;
  // The request of this thread's innermost scope; false without one.
  static bool StopRequested();

 private:
  std::function<bool()> stopped_;
  TScpStopScope* outer_;
};

// Scope guard of TScpComm's busy flag: waits (polling every 100 ms) until the flag is clear, then
// takes it. A thread that already holds the flag (the user-interface thread processing messages
// while it waits for an upload) is refused at once instead of waiting for itself, and a worker
// whose stop was requested (TScpStopScope) gives up its wait.
class TFlgBusy {
 public:
  explicit TFlgBusy(TScpComm* scp);
  ~TFlgBusy();
  TFlgBusy(const TFlgBusy&) = delete;
  TFlgBusy& operator=(const TFlgBusy&) = delete;
  bool Taken() const { return taken_; }

 private:
  TScpComm* scp_;
  bool taken_ = false;
};

class TScpComm {
 public:
  // The exports' signatures (scp/zorvscp.h).
  using TInitialize = int32_t (*)(const char16_t*, const char*, const char*, char**, int32_t*);
  using TShutdown = void (*)();
  using TNoArg = int32_t (*)(char**, int32_t*);
  using TIntArg = int32_t (*)(int32_t, char**, int32_t*);
  using TTextLen = int32_t (*)(const char*, int32_t, char**, int32_t*);
  using TTextInt = int32_t (*)(const char*, int32_t, char**, int32_t*);
  using TTwoTexts = int32_t (*)(const char*, const char*, char**, int32_t*);
  using TThreeTexts = int32_t (*)(const char*, const char*, const char*, char**, int32_t*);
  using TFreeMem = int32_t (*)(char*);

  // The library's file name, looked for beside the program.
  static constexpr const char* kLibraryName = "libzorvscp.so";
  static std::string DefaultLibraryFile();

  explicit TScpComm(TScpCommHost host, std::string libraryFile = DefaultLibraryFile());
  ~TScpComm();
  TScpComm(const TScpComm&) = delete;
  TScpComm& operator=(const TScpComm&) = delete;

  bool LoadDll();
  void FreeDll();
  // The login (Initialize_MD5, retried every 1000 ms while the library answers 20006, 10 tries).
  // Run by the operations inside their guard.
  bool Init(AnsiString& text);

  bool GetTestList(WideString& list, AnsiString& error, int& code);
  bool GetTest(int testId, WideString& test, AnsiString& error, int& code);
  bool GetWrongTest(int testId, WideString& test, AnsiString& error, int& code);
  bool GetBinaryData(const AnsiString& kind, int id, AnsiString& text, int& code);
  bool GetBinaryDataByMediaID(int mediaId, AnsiString& text, int& code);
  bool GetLoginTicket(AnsiString& ticket, AnsiString& error, int& code);
  bool SendAnswer(const AnsiString& answer, AnsiString& text, int& code);
  bool ZORVtoMORB1(const AnsiString& portalUser, const AnsiString& portalPassword, AnsiString& text, int& code);
  bool ZORVtoMORB2(const AnsiString& regTicket, const AnsiString& userName, const AnsiString& password,
                   AnsiString& text, int& code);
  // path: the file's name as the file system spells it (the library opens it as given).
  bool PushMedia(const AnsiString& path, const AnsiString& comment, AnsiString& text, int& code);

  bool Loaded() const { return FlgLoaded; }
  bool Initialised() const { return FlgInit; }
  // Where the library is loaded from; may be changed while nothing is loaded.
  std::string LibraryFile;

  // ---- Bound entry points and flags ----
  void* Module = nullptr;
  TInitialize Initialize = nullptr;
  TInitialize Initialize_MD5 = nullptr;
  TShutdown Shutdown = nullptr;
  TNoArg GetLoginTicketProc = nullptr;
  TNoArg GetTestListProc = nullptr;
  TIntArg GetTestProc = nullptr;
  TIntArg GetRedoWrong = nullptr;
  TTextLen SendAnswerProc = nullptr;
  TTextInt GetBinaryDataProc = nullptr;
  TIntArg GetBinaryDataByMediaIDProc = nullptr;
  TTwoTexts AttachUser = nullptr;
  TThreeTexts MergeUser = nullptr;
  std::atomic<bool> FlgBusy{false};
  std::atomic<bool> FlgLoaded{false};
  std::atomic<bool> FlgInit{false};
  // Called directly by other classes, without the busy guard.
  TFreeMem FreeMem = nullptr;
  TTextLen Base64_Encode = nullptr;
  TTextLen Base64_Decode = nullptr;
  TTwoTexts PushMediaProc = nullptr;

 private:
  friend class TFlgBusy;
  bool Run(const char* name, bool needsInit, AnsiString& text, int& code,
           const std::function<int32_t(char**, int32_t*)>& call,
           const std::function<void(const std::string&)>& onSuccess);
  void Log(const AnsiString& line);

  TScpCommHost host_;
  std::atomic<std::thread::id> busyOwner_{};
};

// The upload worker: one call of the bound PushMedia entry point, then the done flag.
class TThreadScpSendFile : public vcl::TThread {
 public:
  TThreadScpSendFile(TScpComm* scp, const AnsiString& path, const AnsiString& comment, char** retval,
                     int32_t* retlen, int* code, std::atomic<bool>* done);
  ~TThreadScpSendFile() override;

 protected:
  void Execute() override;

 private:
  TScpComm* scp_;
  AnsiString path_, comment_;
  char** retval_;
  int32_t* retlen_;
  int* code_;
  std::atomic<bool>* done_;
};
