#pragma once
// TVoiceComm: the main window's one binding to the voice and chat core library libzorvqzcore.so.
// It loads the library by file name, binds 18 exports by name, logs in to the communication
// manager through it (after the bootstrap page named the manager's host, ports and session id),
// registers the seven receivers of CoreEvents.h, and offers the conversation operations: call,
// answer, hang up, chat, playback, recording. It keeps the conversation mode and the incoming-call
// availability.
//
// Init runs on the session starter thread; the rest on the user-interface thread. Initialised,
// LoggedIn, CallEnable, Mode and CallStart are read across threads and are atomic.
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "client/conversation/TransferWindow.h"
#include "client/foundation/Tools.h"
#include "core/zorvqzcore.h"
#include "platform/vcl/DateTime.h"
#include "platform/vcl/Messages.h"
#include "platform/vcl/Strings.h"

// What the binding needs of the main window, read at every use (the login changes it). Error and
// ProgressStatus are called on the user-interface thread (Init hands them over and waits).
struct TVoiceCommHost {
  std::function<void(const AnsiString&)> WriteLog;             // any thread
  std::function<void(const AnsiString& key)> Error;            // the error box by message key
  std::function<void(const AnsiString& key)> ProgressStatus;   // the progress page's status line
  std::function<int32_t()> UserId;
  std::function<AnsiString()> UserName;
  std::function<AnsiString()> PasswordHash;  // MD5 hex of the password
  std::function<WideString()> FullName;
  std::function<WideString()> VoiceFolder;   // where call recordings go
  std::function<WideString()> SettingsIni;   // the Windows user's zorv.ini
  // The bootstrap page's manager host, ports (appended, in reply order) and session id.
  std::function<bool(AnsiString& host, std::vector<int32_t>& ports, int32_t& sessionId)> AskBootstrap;
  std::function<void(const AnsiString& statement)> ExecSQLAsync;
  std::function<void(int32_t partnerId, const WideString& fullName, const AnsiString& nick, TDateTime when)>
      AddOutgoingCall;
  // The controls of a conversation mode (the two tabs, TimerCall, the call and hang-up buttons)
  // and the four tab labels' colours.
  std::function<void(int32_t mode)> ShowMode;
  std::function<void(bool on)> Hourglass;
  // Makes a file-transfer window (not yet shown); null when none can be made.
  std::function<TTransferWindow*(const TTransferOffer& offer)> MakeTransferWindow;
  // An operation ended the manager session (a hang-up): the window starts a new one at once.
  std::function<void()> SessionEnded;
  // One turn of the window's message loop (a call waiting for the login); without it only posted
  // messages and hand-overs are handled.
  std::function<void()> ProcessMessages;
};

class TVoiceComm {
 public:
  // The exports' signatures (core/zorvqzcore.h).
  using TInitializeDll = int32_t (*)(const char*, int32_t, int32_t, int32_t, const char*, const char*,
                                     const char16_t*);
  using TGetVersionDll = int32_t (*)(char*, int32_t);
  using TAddCallback = int32_t (*)(int32_t, CoreCallback);
  using TIntFn = int32_t (*)(int32_t);
  using TVoidFn = int32_t (*)();
  using TCallFn = int32_t (*)(int32_t, const char*, const char*);
  using TReplyFn = int32_t (*)(int32_t, int32_t);
  using TChatSendFn = int32_t (*)(const char*, int32_t, int32_t, const char*, int32_t, int32_t);
  using TPathFn = int32_t (*)(const char16_t*);
  using TRecStartFn = int32_t (*)(const char16_t*, const char*);
  using TFileSendFn = int32_t (*)(int32_t, const char*, int32_t, const char16_t*);
  using TFileAcceptFn = int32_t (*)(int32_t, const char16_t*);

  static constexpr const char* kLibraryName = "libzorvqzcore.so";
  static std::string DefaultLibraryFile();

  // Conversation modes.
  enum { MODE_SELECT = 1, MODE_CHAT = 2, MODE_CALLING = 3, MODE_RINGING = 4, MODE_WAITING = 5, MODE_SPEAKING = 6 };
  // Incoming-call availability.
  enum { CALLDISABLE = 0, CALLENABLE_EVERYONE = 1, CALLENABLE_PARTNER = 2 };
  // The window told of a playback's end (the main window's WM_USER+300), by the recording stand-in
  // of the page tests; the library's end comes through the playback receiver.
  static constexpr UINT kPlayFinished = WM_USER + 300;

  explicit TVoiceComm(TVoiceCommHost host = {}, std::string libraryFile = DefaultLibraryFile());
  virtual ~TVoiceComm();
  TVoiceComm(const TVoiceComm&) = delete;
  TVoiceComm& operator=(const TVoiceComm&) = delete;

  bool LoadDll();
  bool GetVersion(AnsiString& version);
  // Logs in to the communication manager: true when one of the ports took the session.
  bool Init(bool showProgress, bool showErrors);
  // Any thread: a running Init gives up at its next step and no later Init starts (the program
  // is quitting). Every step of Init is bounded, so its thread then soon ends.
  void StopInit() { InitStopped = true; }
  void ShutDown();
  // Keeps the availability and stores it on the service (fire and forget).
  void SetCallEnable(int32_t value);
  // A session on its way (its start under way, or a started one's login not yet answered: the
  // window starts one after every hang-up) is waited for, at most kSessionWaitMs, with the loop
  // turning and the page calling the partner pressed; a press meanwhile starts nothing. A start that
  // fails or a login refused ends the wait as one failure, a hang-up meanwhile as none. A lost
  // session is no session on its way: Call is refused at once.
  bool Call(int32_t partnerId, const AnsiString& nick, const WideString& fullName);
  static constexpr uint32_t kSessionWaitMs = 30000;
  bool Replay(int32_t callerId, int32_t accept);
  bool HangUp();
  bool SendChat(int32_t msgId, const AnsiString& kind, int32_t partnerId, const WideString& text, int32_t age);
  virtual void SetMode(int32_t mode);
  // Offers a file to a partner and opens its sending window in the first free slot: true when
  // both happened.
  virtual bool TransferFile(int32_t partnerId, const AnsiString& userName, const WideString& path,
                            const WideString& fullName);

  // ---- File-transfer windows (user-interface thread) ----
  static constexpr int kTransferSlots = 12;
  // The first empty slot, -1 when all twelve are taken.
  int FreeTransferSlot() const;
  // Closes and frees every window in the slots and empties them.
  void FreeTransferWindows();
  // The session ended, and its transfers with it: a window still waiting or transferring shows
  // that its transfer stopped and stays until the user closes it; closed and hidden ones are freed.
  void EndSessionTransfers();
  // The core's answers to a transfer; nothing without the library. Their results are not used:
  // the core reports a failure as a transfer event.
  void AcceptTransfer(int32_t transferId, const WideString& savePath);
  void DenyTransfer(int32_t transferId);
  void StopTransfer(int32_t transferId);

  // ---- Voice files and recordings. Virtual only so that page tests put TVoiceCommDouble in
  // its place; without the library loaded they do nothing and answer false. ----
  virtual bool StartRecording(const WideString& path);
  virtual void StopRecording();
  virtual bool StartPlayback(const WideString& path);
  virtual void StopPlayback();
  virtual bool SeekPlayback(int32_t ms);
  virtual bool SkipGap(bool on);

  // The chat payload: lower-case hex of "#<kind>,<id>,<age>#" and the UTF-8 text.
  static AnsiString ChatPayload(int32_t msgId, const AnsiString& kind, int32_t age, const WideString& text);
  // "<user name>#<UTF-8 full name>", the text the core sends as the caller or sender.
  AnsiString SenderText() const;

  TVoiceCommHost Host;
  std::string LibraryFile;
  HWND PlaybackWindow = nullptr;

  // ---- Bound exports, in field order ----
  void* HModule = nullptr;
  TInitializeDll CORE_InitializeDLL = nullptr;
  TGetVersionDll CORE_GetVersionDLL = nullptr;
  TAddCallback CORE_AddCallback = nullptr;
  TCallFn VOIP_Call = nullptr;
  TReplyFn VOIP_ReplyCall = nullptr;
  TIntFn CORE_ShutDown = nullptr;
  TChatSendFn CHAT_Send = nullptr;
  TPathFn PLAY_StartPlayback = nullptr;
  TVoidFn PLAY_StopPlayback = nullptr;
  TIntFn PLAY_SeekPlayback = nullptr;
  TIntFn PLAY_SkipGap = nullptr;
  TRecStartFn REC_Start = nullptr;
  TVoidFn REC_Stop = nullptr;
  TTools Tools;
  TFileSendFn FILE_Send = nullptr;
  TIntFn FILE_Deny = nullptr;
  TFileAcceptFn FILE_Accept = nullptr;
  TIntFn FILE_Store = nullptr;
  TIntFn FILE_Stop = nullptr;

  // The open file-transfer windows, owned; an empty slot is null.
  std::array<TTransferWindow*, kTransferSlots> TransferWindows{};

  // ---- Session data of the bootstrap reply (Init only) ----
  AnsiString MIP;
  std::vector<int32_t> Ports;
  int32_t SID = 0;

  std::atomic<bool> InitStopped{false};
  std::atomic<bool> Loaded{false};
  std::atomic<bool> Initialised{false};
  // Init is running; raised before it clears Initialised.
  std::atomic<bool> Starting{false};
  // Written by the main window's session-event handler (login accepted / lost).
  std::atomic<bool> LoggedIn{false};
  // A started session's login is not yet answered: raised before the core is asked, so that an
  // answer the core raises before it returns still ends it.
  std::atomic<bool> AwaitingLogin{false};
  // The manager answered the login, or the session was lost (the session-event handler).
  void LoginAnswered(bool loggedIn) {
    LoggedIn = loggedIn;
    AwaitingLogin = false;
    ++LoginAnswers;
  }
  std::atomic<int32_t> CallEnable{CALLDISABLE};
  std::atomic<int32_t> Mode{MODE_SELECT};
  // When MODE_CALLING was last entered, seconds since 1970 (the program clock).
  std::atomic<int64_t> CallStart{0};

 private:
  void Log(const AnsiString& line) const;
  void ShowError(const AnsiString& key) const;
  // Step 1-3 of a conversation operation: false (and the refusal logged) when it may not run.
  bool Ready(const char* name);
  // A session is starting or waits for its login's answer (after a hang-up the old one's flag
  // stands until the new start clears it).
  bool SessionOnItsWay() const;
  // Turns the loop until the session is ready, no longer on its way or refused, the page left
  // calling, or the wait is over.
  void WaitForSession();
  // The call itself once the session is there (or plainly is not).
  bool CallNow(int32_t partnerId, const AnsiString& nick, const WideString& fullName);
  bool callWaiting_ = false;  // a Call waits for the session (user-interface thread)
  std::atomic<uint32_t> LoginAnswers{0};
  // Runs one export call of a conversation operation with its log words; true on a zero result.
  // error: the key shown on a non-zero result.
  bool RunCall(const char* word, const char* errorKey, const std::function<int32_t()>& call,
               const std::function<void()>& onZero = nullptr);
  // The registration table, in the registering order.
  static const std::vector<std::pair<int32_t, CoreCallback>>& Receivers();
};
