/*
 * Runs each gateway HTTP exchange on a worker thread and reports back only through the shared
 * TRequestState. The worker fills response_ and copies it into the state with HandOver, but only
 * when the exchange succeeded and the caller is still waiting. It then stores ok and calls Finish
 * as its last step, which sets done and wakes anyone waiting on cv. Main-window callbacks go
 * through TGatewayHookBox: its shared lock lets many calls run at once, while Set and Detach wait
 * for them to end. Progress goes through TGatewayProgress, which stores the values under its mutex
 * and then posts a notice to the target window.
 */
#include "client/foundation/HttpThreads.h"

#include <cstring>

#include "client/foundation/Tools.h"
#include "platform/vcl/Clock.h"

namespace {
// Raised in the TGatewayWorker constructor and lowered in its destructor, so TThreadTMInit, which
// is not a TGatewayWorker, is never counted.
std::atomic<int> g_workersAlive{0};

AnsiString ErrorText(const std::exception& e) { return e.what(); }
}  // namespace

int GatewayWorkersAlive() { return g_workersAlive.load(); }

// ---- TGatewayHookBox ----

void TGatewayHookBox::Set(TGatewayHooks hooks) {
  std::unique_lock<std::shared_mutex> g(mu_);
  // Once Detach has run, Set is ignored, so a late Set cannot give hooks back to workers that
  // outlived their caller.
  if (!detached_) hooks_ = std::move(hooks);
}

void TGatewayHookBox::Detach() {
  std::unique_lock<std::shared_mutex> g(mu_);
  detached_ = true;
  // The exclusive lock waits until every shared-lock call under way has returned. Later calls find
  // empty members: Log drops the line, Translate returns the key, and DisableControls and
  // HourglassCursor return a no-op.
  hooks_ = {};
}

void TGatewayHookBox::Log(const AnsiString& line) const {
  std::shared_lock<std::shared_mutex> g(mu_);
  if (hooks_.Log) hooks_.Log(line);
}

WideString TGatewayHookBox::Translate(const AnsiString& key) const {
  std::shared_lock<std::shared_mutex> g(mu_);
  if (hooks_.Translate) return hooks_.Translate(key);
  // Applies both without a Translate hook and after Detach: the widened key itself becomes the
  // text.
  return vcl::AnsiToWide(key);
}

void TGatewayHookBox::Error(const AnsiString& key) const {
  std::shared_lock<std::shared_mutex> g(mu_);
  if (hooks_.Error) hooks_.Error(key);
}

void TGatewayHookBox::RefreshStatus() const {
  std::shared_lock<std::shared_mutex> g(mu_);
  if (hooks_.RefreshStatus) hooks_.RefreshStatus();
}

std::function<void()> TGatewayHookBox::DisableControls() const {
  std::shared_lock<std::shared_mutex> g(mu_);
  std::function<void()> restore;
  if (hooks_.DisableControls) restore = hooks_.DisableControls();
  // Callers can always call the returned function: an empty hook, or a hook that returns nothing,
  // gives a no-op instead.
  if (!restore) restore = [] {};
  return restore;
}

std::function<void()> TGatewayHookBox::HourglassCursor() const {
  std::shared_lock<std::shared_mutex> g(mu_);
  std::function<void()> restore;
  if (hooks_.HourglassCursor) restore = hooks_.HourglassCursor();
  if (!restore) restore = [] {};
  return restore;
}

// ---- TGatewayProgress ----

void TGatewayProgress::SetTarget(HWND target) {
  std::lock_guard<std::mutex> g(mu_);
  target_ = target;
}

void TGatewayProgress::Store(const WideString& status, int percent) {
  HWND target;
  {
    std::lock_guard<std::mutex> g(mu_);
    status_ = status;
    percent_ = percent;
    target = target_;
  }
  // The message is posted after the lock is released, so the handler's Read can take the mutex. It
  // is only a notice: if several Stores happen before one handling, only the last values are read.
  // With no target, the values are still stored.
  if (target) PostMessage(target, kMessage, 0, 0);
}

void TGatewayProgress::Read(WideString& status, int& percent) const {
  std::lock_guard<std::mutex> g(mu_);
  status = status_;
  percent = percent_;
}

// ---- TRequestState ----

void TRequestState::Finish() {
  {
    std::lock_guard<std::mutex> g(mu);
    // Both flags are set while holding mu, so a waiter that tests done under mu before sleeping on
    // cv cannot miss the notify that follows.
    done.store(true, std::memory_order_release);
    running.store(false, std::memory_order_release);
  }
  cv.notify_all();
}

bool TRequestState::TakeReply(char*& buffer, int& bufferLength) {
  std::lock_guard<std::mutex> g(mu);
  // Ownership moves to the caller, so a second call returns false. A reply that nobody takes is
  // freed by the destructor.
  if (!reply) return false;
  buffer = reply;
  bufferLength = length;
  reply = nullptr;
  length = 0;
  return true;
}

void TRequestState::HandOver(const std::string& bytes) {
  // The copy is made before the lock is taken, to keep the lock short. For example, 5 bytes give a
  // 6-byte buffer with a NUL at index 5 and length 5. Any earlier reply that was not taken is
  // freed.
  char* buffer = new char[bytes.size() + 1];
  std::memcpy(buffer, bytes.data(), bytes.size());
  buffer[bytes.size()] = 0;
  std::lock_guard<std::mutex> g(mu);
  delete[] reply;
  reply = buffer;
  length = static_cast<int>(bytes.size());
}

// ---- TGatewayWorker ----

TGatewayWorker::TGatewayWorker(std::shared_ptr<TGatewayHookBox> hooks, PRequestState state, bool showProgress,
                               std::shared_ptr<TGatewayProgress> progress)
    : hooks_(std::move(hooks)), state_(std::move(state)), showProgress_(showProgress), progress_(std::move(progress)) {
  g_workersAlive.fetch_add(1);
}

TGatewayWorker::~TGatewayWorker() { g_workersAlive.fetch_sub(1); }

void TGatewayWorker::Log(const AnsiString& line) const {
  // A worker whose caller stopped waiting writes nothing to the log any more.
  if (!IsTerminated()) hooks_->Log(line);
}

void TGatewayWorker::PassProgress() {
  if (showProgress_ && progress_) progress_->Store(status_, percent_);
}

net::THttpEvents TGatewayWorker::ProgressEvents() {
  net::THttpEvents e;
  // Every status text is logged. Five states map to message keys; any other state keeps the
  // previous status_ but still passes progress on.
  e.OnStatus = [this](net::THttpStatus s, const AnsiString& text) {
    if (IsTerminated()) return;
    Log(" - Indy OnStatus: " + text);
    if (!showProgress_) return;
    const char* key = nullptr;
    switch (s) {
      case net::THttpStatus::Resolving: key = "MSG#INDY_RESOLVING"; break;
      case net::THttpStatus::Connecting: key = "MSG#INDY_CONNECTING"; break;
      case net::THttpStatus::Connected: key = "MSG#INDY_WAITING"; break;
      case net::THttpStatus::Disconnecting: key = "MSG#INDY_DISCONNECTING"; break;
      case net::THttpStatus::Disconnected: key = "MSG#INDY_DISCONNECTED"; break;
    }
    if (key) status_ = hooks_->Translate(key);
    PassProgress();
  };
  e.OnConnected = [this] {
    if (!IsTerminated()) Log(" - Indy OnConnected");
  };
  e.OnDisconnected = [this] {
    if (!IsTerminated()) Log(" - Indy OnDisconnected");
  };
  e.OnWorkBegin = [this](net::TWorkMode mode, int64_t expected) {
    if (IsTerminated()) return;
    state_->running.store(false, std::memory_order_release);
    Log(" - Indy OnWorkBegin: " + vcl::IntToStr(expected));
    // expected_ is stored even when progress is off, because OnWork uses it as the divisor.
    expected_ = expected;
    if (!showProgress_) return;
    status_ = hooks_->Translate(mode == net::TWorkMode::Read ? "MSG#INDY_READING" : "MSG#INDY_WRITING");
    percent_ = 0;
    PassProgress();
  };
  e.OnWork = [this](net::TWorkMode, int64_t count) {
    if (IsTerminated()) return;
    Log(" - Indy OnWork: " + vcl::IntToStr(count));
    if (!showProgress_) return;
    // For example, expected 2000 and count 500 give 25. An unknown or zero size gives 0. The
    // product is 64-bit, so large byte counts do not overflow.
    percent_ = expected_ > 0 ? static_cast<int>(count * 100 / expected_) : 0;
    PassProgress();
  };
  e.OnWorkEnd = [this](net::TWorkMode mode) {
    if (IsTerminated()) return;
    Log(" - Indy OnWorkEnd");
    if (!showProgress_) return;
    // After the request has been written, the worker is waiting for the answer, so the status
    // becomes waiting. After a read the status stays as it was. In both cases percent is 100.
    if (mode == net::TWorkMode::Write) status_ = hooks_->Translate("MSG#INDY_WAITING");
    percent_ = 100;
    PassProgress();
  };
  return e;
}

// ---- TThreadIndyGet ----

TThreadIndyGet::TThreadIndyGet(bool showProgress, std::shared_ptr<TIndyClient> client1, int clientNo1,
                               AnsiString url1, std::shared_ptr<TIndyClient> client2, int clientNo2, AnsiString url2,
                               PRequestState state, std::shared_ptr<TGatewayHookBox> hooks,
                               std::shared_ptr<TGatewayProgress> progress)
    : TGatewayWorker(std::move(hooks), std::move(state), showProgress, std::move(progress)),
      client1_(std::move(client1)),
      client2_(std::move(client2)),
      clientNo1_(clientNo1),
      clientNo2_(clientNo2),
      url1_(std::move(url1)),
      url2_(std::move(url2)) {
  // Both kept clients get handlers bound to this worker, so progress from whichever client is in
  // use reaches it.
  client1_->Http.SetEvents(ProgressEvents());
  client2_->Http.SetEvents(ProgressEvents());
}

int TThreadIndyGet::TryOnce(TIndyClient& client, int clientNo, const AnsiString& url) {
  // Each try starts from an empty body, so nothing from a failed try is kept.
  response_.clear();
  // The query carries the statement: it never reaches the log.
  Log(" - Indy GET start: " + url.substr(0, url.find('?')));
  // A worker that is told to stop scores this as a full error. TryHost then also stops on its own
  // termination check.
  if (IsTerminated()) return 2;
  try {
    client.Http.Get(url, response_);
    Log(" - Indy GET end");
    if (!IsTerminated()) {
      std::lock_guard<std::mutex> g(state_->mu);
      // The answering client and its encoding are written under mu, and are skipped once the
      // caller has stopped waiting.
      state_->answeringClient = clientNo;
      state_->contentEncoding = client.Http.ContentEncoding();
    }
    return 0;
  } catch (const net::ENetError& e) {
    Log("ThreadIndyGet: " + ErrorText(e));
    // Errors the client marks silent score 1; all others score 2.
    return e.Silent() ? 1 : 2;
  } catch (const std::exception& e) {
    Log("ThreadIndyGet: " + ErrorText(e));
    return 2;
  }
}

bool TThreadIndyGet::TryHost(TIndyClient& client, int clientNo, const AnsiString& url) {
  // Tries go on until the score passes 3. Two plain errors score 2 then 4, which is two tries.
  // Four silent errors reach 4 on the fourth try. The sequence silent, plain, silent scores 1, 3,
  // 4, which is three tries. Between tries the connection is dropped and the worker pauses for
  // kRetryPauseMs.
  int score = 0;
  for (;;) {
    const int s = TryOnce(client, clientNo, url);
    if (s == 0) return true;
    score += s;
    if (score > 3 || IsTerminated()) return false;
    client.Http.Disconnect();
    Sleep(kRetryPauseMs);
  }
}

void TThreadIndyGet::Execute() {
  // The short circuit means the second host is tried only after the first has run out of tries.
  const bool ok = TryHost(*client1_, clientNo1_, url1_) || TryHost(*client2_, clientNo2_, url2_);
  if (ok && !IsTerminated()) state_->HandOver(response_);
  state_->ok.store(ok, std::memory_order_release);
  // The kept clients must never call into a finished worker.
  client1_->Http.ClearEvents();
  client2_->Http.ClearEvents();
  // InUse is released only after the events have been cleared, so the next worker to borrow a
  // client never finds this worker's handlers on it.
  client1_->InUse.store(false, std::memory_order_release);
  client2_->InUse.store(false, std::memory_order_release);
  // Swapping with an empty string frees the body's memory, not just its contents.
  std::string().swap(response_);
  state_->Finish();
}

// ---- TThreadIndyPost ----

TThreadIndyPost::TThreadIndyPost(bool showProgress, AnsiString url1, AnsiString url2, AnsiString body,
                                 PRequestState state, std::shared_ptr<TGatewayHookBox> hooks,
                                 std::shared_ptr<TGatewayProgress> progress)
    : TGatewayWorker(std::move(hooks), std::move(state), showProgress, std::move(progress)),
      url1_(std::move(url1)),
      url2_(std::move(url2)),
      body_(std::move(body)) {
  Log(" - Indy POST constructing");
  // Each POST worker uses a new client of its own, unlike the kept pair that GET borrows.
  client_ = std::make_unique<net::THttpClient>();
  client_->Request.ContentType = "application/x-www-form-urlencoded";
  client_->SetEvents(ProgressEvents());
  Log(" - Indy POST constructed");
}

TThreadIndyPost::~TThreadIndyPost() = default;

bool TThreadIndyPost::PostTo(const AnsiString& url) {
  if (IsTerminated()) return false;
  try {
    Log(" - Indy POST start: " + url);
    client_->Post(url, body_, response_);
    Log(" - Indy POST end");
    return true;
  } catch (const std::exception& e) {
    Log("ThreadIndyPost: " + ErrorText(e));
    return false;
  }
}

void TThreadIndyPost::Execute() {
  Log(" - Indy POST Execute");
  Log(" - Indy POST allocing");
  Log(" - Indy POST alloced");
  Log(" - Indy POST Set Source");
  Log(" - Indy POST Clear Response");
  response_.clear();
  bool ok = PostTo(url1_);
  // When both URLs are the same, the POST is tried only once.
  if (!ok && url2_ != url1_) {
    response_.clear();
    ok = PostTo(url2_);
  }
  if (ok && !IsTerminated()) state_->HandOver(response_);
  state_->ok.store(ok, std::memory_order_release);
  // The handlers are removed before Disconnect, so the events it raises reach nothing.
  client_->ClearEvents();
  client_->Disconnect();
  client_.reset();
  std::string().swap(response_);
  state_->Finish();
}

// ---- TThreadIndyGetTM ----

TThreadIndyGetTM::TThreadIndyGetTM(AnsiString url, PRequestState state, std::shared_ptr<TGatewayHookBox> hooks)
    : TGatewayWorker(std::move(hooks), std::move(state), false, nullptr), url_(std::move(url)) {
  client_ = std::make_unique<net::THttpClient>();
  client_->Request.ContentType = "application/x-www-form-urlencoded";
  // The connection is not kept open. The only handler clears running when data starts to move; it
  // logs nothing and shows no progress.
  client_->Request.KeepAlive = false;
  net::THttpEvents e;
  e.OnWorkBegin = [this](net::TWorkMode, int64_t) {
    if (!IsTerminated()) state_->running.store(false, std::memory_order_release);
  };
  client_->SetEvents(std::move(e));
}

TThreadIndyGetTM::~TThreadIndyGetTM() = default;

void TThreadIndyGetTM::Execute() {
  bool ok = false;
  // A worker stopped before it starts sends nothing and finishes with ok false.
  if (!IsTerminated()) {
    try {
      client_->Get(url_, response_);
      ok = true;
    } catch (const std::exception& e) {
      Log("ThreadIndyGetTM: " + ErrorText(e));
    }
  }
  if (ok && !IsTerminated()) state_->HandOver(response_);
  state_->ok.store(ok, std::memory_order_release);
  client_->ClearEvents();
  client_->Disconnect();
  client_.reset();
  std::string().swap(response_);
  state_->Finish();
}

// ---- TThreadComm ----

TThreadComm::TThreadComm(AnsiString protocol1, AnsiString host1, AnsiString protocol2, AnsiString host2,
                         AnsiString command, AnsiString statement, PRequestState state,
                         std::shared_ptr<TGatewayHookBox> hooks)
    : TGatewayWorker(std::move(hooks), std::move(state), false, nullptr),
      protocol1_(std::move(protocol1)),
      host1_(std::move(host1)),
      protocol2_(std::move(protocol2)),
      host2_(std::move(host2)),
      command_(std::move(command)),
      statement_(std::move(statement)) {
  // Only the first 32 characters of the statement reach the log.
  Log("ThreadComm: " + statement_.substr(0, 32));
}

bool TThreadComm::PostTo(net::THttpClient& client, const AnsiString& url, const AnsiString& body) {
  try {
    client.Post(url, body, response_);
    return true;
  } catch (const std::exception& e) {
    Log("ThreadComm: " + ErrorText(e));
    return false;
  }
}

void TThreadComm::Execute() {
  net::THttpClient client;
  client.Request.ContentType = "application/x-www-form-urlencoded";
  AnsiString param, chk;
  TTools::MakeRequestParam(statement_, param, chk);
  const AnsiString body = "Cmd=" + command_ + "&Param=" + param + "&Chk=" + chk;
  // The second host is tried after any failure on the first, even when both name the same host.
  // The partial body is cleared first.
  bool ok = PostTo(client, protocol1_ + "://" + host1_ + kGatewayPath, body);
  if (!ok) {
    response_.clear();
    ok = PostTo(client, protocol2_ + "://" + host2_ + kGatewayPath, body);
  }
  client.Disconnect();
  // Without a state, the reply is dropped and nobody is told the result.
  if (state_) {
    if (ok && !IsTerminated()) state_->HandOver(response_);
    state_->ok.store(ok, std::memory_order_release);
    state_->Finish();
  }
}

// ---- TThreadTMInit ----

TThreadTMInit::TThreadTMInit(std::function<void()> init) : init_(std::move(init)) {}

void TThreadTMInit::Execute() {
  try {
    if (init_) init_();
  } catch (...) {
    // The session timer tries again while the session is down.
  }
  // done is set even when init threw, so polling Done() ends in either case.
  done_.store(true, std::memory_order_release);
}
