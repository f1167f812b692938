#pragma once
// The worker threads of the SQL gateway client: each HTTP exchange runs on a thread of its own
// while the caller waits in a loop that keeps the user interface alive.
//
//   TThreadIndyGet    GET over the two kept clients of TIndyTools, retries and fail-over
//   TThreadIndyPost   POST over a client of its own, first URL then second
//   TThreadIndyGetTM  one GET of the bootstrap page
//   TThreadComm       fire-and-forget POST of one statement, first host then second
//   TThreadTMInit     runs the communication-session start off the user-interface thread
//
// Each is created waiting, gets its settings in the constructor, frees itself when it ends and is
// started by its caller. The caller never touches a worker after starting it: it talks to it only
// through the request state they share, which lives until both have let go of it.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>

#include "platform/net/HttpClient.h"
#include "platform/vcl/Messages.h"
#include "platform/vcl/Strings.h"
#include "platform/vcl/Thread.h"

// What the gateway client needs of the main window. Every member may be empty.
struct TGatewayHooks {
  // The program log; called on worker threads too.
  std::function<void(const AnsiString& line)> Log;
  // Translation of a message key; called on worker threads too. Without it the key is shown.
  std::function<WideString(const AnsiString& key)> Translate;
  // The error window for a message key (user-interface thread).
  std::function<void(const AnsiString& key)> Error;
  // Refreshes the status bar before a gated request.
  std::function<void()> RefreshStatus;
  // Disables the work area, the button column and the menu image while a request waits; the
  // returned function gives them back the states they had.
  std::function<std::function<void()>()> DisableControls;
  // Shows the hourglass cursor; the returned function restores the previous one.
  std::function<std::function<void()>()> HourglassCursor;
};

// The hooks as the workers reach them: a worker that outlives its caller (time-out, quit) finds
// them detached and calls nothing of the main window any more.
class TGatewayHookBox {
 public:
  void Set(TGatewayHooks hooks);
  // Waits for calls under way, then lets no more through.
  void Detach();

  void Log(const AnsiString& line) const;
  WideString Translate(const AnsiString& key) const;
  void Error(const AnsiString& key) const;
  void RefreshStatus() const;
  std::function<void()> DisableControls() const;
  std::function<void()> HourglassCursor() const;

 private:
  mutable std::shared_mutex mu_;
  TGatewayHooks hooks_;
  bool detached_ = false;
};

// The progress page's status text and percent as the workers leave them. A worker stores both
// and posts kMessage to the target; the target's handler reads them on the user-interface thread.
class TGatewayProgress {
 public:
  static constexpr UINT kMessage = WM_USER + 13;

  void SetTarget(HWND target);
  void Store(const WideString& status, int percent);
  void Read(WideString& status, int& percent) const;

 private:
  mutable std::mutex mu_;
  HWND target_ = nullptr;
  WideString status_;
  int percent_ = 0;
};

// One request, shared by the waiting caller and its worker. The reply is stored before the done
// flag, and done is set with release ordering, so a caller that sees done sees the reply.
struct TRequestState {
  ~TRequestState() { delete[] reply; }

  std::mutex mu;
  std::condition_variable cv;
  std::atomic<bool> done{false};
  std::atomic<bool> running{true};  // cleared when the first block of data begins to move
  std::atomic<bool> ok{false};
  std::atomic<bool> terminate{false};  // the caller stopped waiting
  // Handed over only with ok; freed here when nobody takes it.
  char* reply = nullptr;
  int length = 0;
  // GET only: which kept client (1 or 2) answered, and its reply's content encoding.
  int answeringClient = 0;
  AnsiString contentEncoding;

  // The worker's last act.
  void Finish();
  void Terminate() { terminate.store(true, std::memory_order_release); }
  // Moves the reply to the caller; false when there is none.
  bool TakeReply(char*& buffer, int& bufferLength);
  // The worker's hand-over: a copy of bytes, length + 1 with a NUL behind.
  void HandOver(const std::string& bytes);
};
using PRequestState = std::shared_ptr<TRequestState>;

// A kept client of TIndyTools, lent to one GET worker at a time.
struct TIndyClient {
  net::THttpClient Http;
  std::atomic<bool> InUse{false};
};

// Request worker threads that exist now (created and not yet freed).
int GatewayWorkersAlive();

// Base of the request workers: logging and progress that go quiet once the caller stopped waiting.
class TGatewayWorker : public vcl::TThread {
 public:
  ~TGatewayWorker() override;

 protected:
  TGatewayWorker(std::shared_ptr<TGatewayHookBox> hooks, PRequestState state, bool showProgress,
                 std::shared_ptr<TGatewayProgress> progress);
  bool IsTerminated() const { return Terminated() || (state_ && state_->terminate.load(std::memory_order_acquire)); }
  // Writes the line unless the worker was asked to terminate.
  void Log(const AnsiString& line) const;
  // The six handlers of the HTTP client's events, with their log lines and progress.
  net::THttpEvents ProgressEvents();

  std::shared_ptr<TGatewayHookBox> hooks_;
  PRequestState state_;
  std::string response_;

 private:
  void PassProgress();

  bool showProgress_;
  std::shared_ptr<TGatewayProgress> progress_;
  int64_t expected_ = 0;
  int percent_ = 0;
  WideString status_;
};

class TThreadIndyGet : public TGatewayWorker {
 public:
  // client1 with url1 is tried first; clientNo1 and clientNo2 name them (1 or 2) in the state.
  TThreadIndyGet(bool showProgress, std::shared_ptr<TIndyClient> client1, int clientNo1, AnsiString url1,
                 std::shared_ptr<TIndyClient> client2, int clientNo2, AnsiString url2, PRequestState state,
                 std::shared_ptr<TGatewayHookBox> hooks, std::shared_ptr<TGatewayProgress> progress);

  static constexpr uint32_t kRetryPauseMs = 3000;

 protected:
  void Execute() override;

 private:
  // 0 answered, 1 a silent error, 2 any other error.
  int TryOnce(TIndyClient& client, int clientNo, const AnsiString& url);
  bool TryHost(TIndyClient& client, int clientNo, const AnsiString& url);

  std::shared_ptr<TIndyClient> client1_, client2_;
  int clientNo1_, clientNo2_;
  AnsiString url1_, url2_;
};

class TThreadIndyPost : public TGatewayWorker {
 public:
  TThreadIndyPost(bool showProgress, AnsiString url1, AnsiString url2, AnsiString body, PRequestState state,
                  std::shared_ptr<TGatewayHookBox> hooks, std::shared_ptr<TGatewayProgress> progress);
  ~TThreadIndyPost() override;

 protected:
  void Execute() override;

 private:
  bool PostTo(const AnsiString& url);

  std::unique_ptr<net::THttpClient> client_;
  AnsiString url1_, url2_, body_;
};

class TThreadIndyGetTM : public TGatewayWorker {
 public:
  TThreadIndyGetTM(AnsiString url, PRequestState state, std::shared_ptr<TGatewayHookBox> hooks);
  ~TThreadIndyGetTM() override;

 protected:
  void Execute() override;

 private:
  std::unique_ptr<net::THttpClient> client_;
  AnsiString url_;
};

class TThreadComm : public TGatewayWorker {
 public:
  // state may be null: the reply is then dropped.
  TThreadComm(AnsiString protocol1, AnsiString host1, AnsiString protocol2, AnsiString host2, AnsiString command,
              AnsiString statement, PRequestState state, std::shared_ptr<TGatewayHookBox> hooks);

 protected:
  void Execute() override;

 private:
  bool PostTo(net::THttpClient& client, const AnsiString& url, const AnsiString& body);

  AnsiString protocol1_, host1_, protocol2_, host2_, command_, statement_;
};

class TThreadTMInit : public vcl::TThread {
 public:
  // init is the communication-session start (the main window's TVoiceComm::Init with progress
  // and error messages off); whatever it throws is dropped.
  explicit TThreadTMInit(std::function<void()> init);
  bool Done() const { return done_.load(std::memory_order_acquire); }

 protected:
  void Execute() override;

 private:
  std::function<void()> init_;
  std::atomic<bool> done_{false};
};

// The gateway's path.
inline constexpr const char* kGatewayPath = "/kordubela/command3.php";
