/*
 * Implements the library's exports on top of one Library object. Each export takes the busy flag,
 * runs its body inside Guarded so that no exception escapes, and hands back its result text
 * through StoreResult in a malloc'ed buffer that the caller releases with FreeMem. Login and
 * ReInitialize build an SCPSocket, run HELLO and then AUTH-LD, and make it the current session.
 * Ticketed commands refuse to run unless that session's normal ticket is still valid. After a
 * successful first login, a detached keeper thread checks the ticket about once a second, renews
 * it shortly before it expires, and logs in again once it has expired; every exchange, the
 * keeper's included, is serialized by exchangeMu_.
 */
#include "scp/Library.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/vcl/Clock.h"
#include "scp/qz/CryptoWrapper.h"
#include "scp/qz/SCPLog.h"

namespace zorvscp {

namespace {

using qz::Log;

// Writes one log line: the export name followed by a fixed ending such as "() - begins..".
void LogLine(const std::string& name, const char* ending) { Log().BeginLine().Write(name).Write(ending).EndLine(); }

// Releases the busy flag on every path out of an export.
class BusyHold {
 public:
  // Does not set the flag itself, so construct it only after TakeFlag succeeded; otherwise the
  // destructor would clear a flag that another call holds.
  explicit BusyHold(std::atomic<bool>& flag) : flag_(flag) {}
  // The release store pairs with the acq_rel exchange in TakeFlag, so the next call that takes the
  // flag sees everything this one wrote.
  ~BusyHold() { flag_.store(false, std::memory_order_release); }
  BusyHold(const BusyHold&) = delete;
  BusyHold& operator=(const BusyHold&) = delete;

 private:
  std::atomic<bool>& flag_;
};

// exchange returns the previous value, so only the caller that finds the flag false wins. When two
// calls race, the first sees false and proceeds, and the second sees true and gets kBusy.
bool TakeFlag(std::atomic<bool>& flag) { return !flag.exchange(true, std::memory_order_acq_rel); }

// A null pointer becomes an empty string.
std::string Text(const char* s) { return s ? std::string(s) : std::string(); }
std::string Text(const char* s, int32_t length) {
  // A null pointer or a length of zero or less gives an empty string. Otherwise exactly length
  // bytes are kept, embedded zero bytes included, so length 3 over "ab\0c" gives "ab\0".
  if (!s || length <= 0) return std::string();
  return std::string(s, static_cast<size_t>(length));
}

// Everything an export does is caught here: no exception reaches the caller.
template <typename F>
int32_t Guarded(const char* name, F&& body) {
  try {
    // The body's own return code passes through unchanged, errors included.
    return body();
  } catch (const std::exception& e) {
    Log().BeginLine().Write(name).Write("() - exception: ").Write(e.what()).EndLine();
  } catch (...) {
    Log().BeginLine().Write(name).Write("() - exception..").EndLine();
  }
  // Reached only after a caught exception. Any result the body had not yet stored is never stored.
  return code::kSocketError;
}

}  // namespace

void StoreResult(const std::string& text, char** retval, int32_t* retlen, bool zeroTerminated) {
  if (!retval) return;
  // With text "abc", n is 4 when zeroTerminated (and *retlen becomes 4) and 3 otherwise.
  size_t n = text.size() + (zeroTerminated ? 1 : 0);
  // A size that cannot be reported in an int32_t leaves *retval and *retlen untouched, as does a
  // failed malloc below.
  if (n > static_cast<size_t>(INT32_MAX)) return;
  // Never a null buffer for an empty text, so that the caller can tell "empty" from "none".
  char* p = static_cast<char*>(std::malloc(n ? n : 1));
  if (!p) return;
  // An empty, non-terminated text still gets a one-byte buffer, with *retlen set to 0.
  if (!text.empty()) std::memcpy(p, text.data(), text.size());
  if (zeroTerminated) p[text.size()] = '\0';
  *retval = p;
  // retlen is optional; the buffer is stored even when it is null.
  if (retlen) *retlen = static_cast<int32_t>(n);
}

// ---- state ----

struct Library::Frame {
  // Export name, used as the prefix of the frame's log lines and of Guarded's exception lines.
  const char* name;
  bool beginEnd;   // "begins.." and "finishes.."
  bool sizes;      // "xret = " and "strref->size() = "
  bool retLines;   // "*retlen = " and "*retval = "
  bool busyLine;   // "busy, ending.."
};

std::shared_ptr<Library> Library::Create(SettingsSource source) {
  // The constructor is private, so every Library is owned by a shared_ptr, which StartKeeper's
  // shared_from_this requires.
  return std::shared_ptr<Library>(new Library(std::move(source)));
}

Library::Library(SettingsSource source) : settingsSource_(std::move(source)) {}

// The keeper holds the library while it runs, so nothing is left to stop here.
Library::~Library() = default;

std::shared_ptr<SCPSocket> Library::CurrentSession() const {
  std::lock_guard<std::mutex> g(sessionMu_);
  // Returns a copy taken under the lock, so the caller keeps the session alive even if SetCurrent
  // replaces it meanwhile.
  return current_;
}

void Library::SetCurrent(std::shared_ptr<SCPSocket> s) {
  std::shared_ptr<SCPSocket> old;
  {
    std::lock_guard<std::mutex> g(sessionMu_);
    // Moving the previous session into old means this reference is dropped only after sessionMu_
    // is unlocked.
    old = std::move(current_);
    current_ = std::move(s);
  }
  // old goes when its last user lets go of it.
}

std::string Library::Host() const {
  // Copied under settingsMu_ because Login replaces settings_ while the keeper may be exchanging.
  std::lock_guard<std::mutex> g(settingsMu_);
  return settings_.host;
}

int32_t Library::Exchange(SCPSocket& s, const Builder& build, std::string& out) {
  // Building and sending run under one lock, so the requests of exports and of the keeper never
  // interleave. Host() takes settingsMu_ inside it, which gives the lock order exchangeMu_, then
  // settingsMu_.
  std::lock_guard<std::mutex> g(exchangeMu_);
  std::string request;
  try {
    // The builder runs under the lock too, because builders record session state; BuildAuthLD, for
    // instance, sets inFlight_.
    request = build(s);
  } catch (const SCPError& e) {
    // An SCPError from a builder becomes its code without anything being sent. Other exceptions
    // pass on to Guarded or to the keeper's catch.
    return e.Code();
  }
  return s.SendHTTPRequest(Host(), kServicePath, request, out);
}

// ---- login and lifetime ----

int32_t Library::RunLogin(SCPSocket& s, std::string& text) {
  // text ends up holding the reply of the last exchange that ran.
  int32_t rc = Exchange(s, [](SCPSocket& x) { return x.BuildHello(); }, text);
  Log().BeginLine().Write("SendHTTPRequest returns ").Write(rc).EndLine();
  // AUTH-LD is sent only after HELLO succeeded.
  if (rc == code::kOk) rc = Exchange(s, [](SCPSocket& x) { return x.BuildAuthLD(); }, text);
  // Anything but the AUTH reply leaves the session logged out: that is no login.
  if (rc == code::kOk && !s.LoggedIn()) rc = code::kInvalidResponse;
  return rc;
}

int32_t Library::Login(const char* name, const char16_t* dataFolder,
                       const std::function<std::shared_ptr<SCPSocket>()>& make, char** retval, int32_t* retlen) {
  // The log is opened in the data folder by the first login call that supplies one; later folders
  // are ignored.
  if (!Log().IsOpen() && dataFolder) Log().OpenInFolder(WideString(dataFolder));
  LogLine(name, "() - begins..");
  if (!TakeFlag(busy_)) {
    LogLine(name, "() - busy, ending..");
    return code::kBusy;
  }
  BusyHold hold(busy_);
  return Guarded(name, [&]() -> int32_t {
    // A repeat call after a successful login returns kOk and stores no result, so *retval stays as
    // the caller left it.
    if (CurrentSession()) {
      LogLine(name, "() - already initialized, finishes..");
      return code::kOk;
    }
    // Without a source, the host and certificate are empty. An empty certificate makes BuildAuthLD
    // throw kCertOpen, which Exchange returns as the login's code.
    Settings settings = settingsSource_ ? settingsSource_() : Settings{};
    qz::CryptoWrapper::SetServerCertificate(settings.certificatePem);
    {
      std::lock_guard<std::mutex> g(settingsMu_);
      settings_ = std::move(settings);
    }
    std::shared_ptr<SCPSocket> s = make();
    // The new session is current while the login runs and is withdrawn again if the login fails.
    SetCurrent(s);
    std::string text;
    int32_t rc = RunLogin(*s, text);
    if (rc != code::kOk) {
      text = SCPSocket::ErrorText(rc);
      SetCurrent(nullptr);
    } else {
      // On success the caller receives the raw normal ticket.
      text = s->NormalTicket().raw;
      // Only Login starts the keeper; ReInitialize relies on the one already running.
      StartKeeper();
    }
    StoreResult(text, retval, retlen);
    LogLine(name, "() - finishes..");
    return rc;
  });
}

int32_t Library::Initialize(const char16_t* dataFolder, const char* user, const char* password, char** retval,
                            int32_t* retlen) {
  std::string u = Text(user), p = Text(password);
  // The strings are copied first, because make captures them by reference and Login calls it
  // before returning.
  return Login("Initialize", dataFolder, [&] { return std::make_shared<SCPSocket>(u, p); }, retval, retlen);
}

int32_t Library::Initialize_MD5(const char16_t* dataFolder, const char* user, const char* md5Hex, char** retval,
                                int32_t* retlen) {
  std::string u = Text(user);
  // The hex text becomes raw digest bytes; the socket is then built from the digest rather than
  // from a password.
  qz::Bytes digest = qz::HexToBytes(Text(md5Hex));
  return Login("Initialize_MD5", dataFolder, [&] { return std::make_shared<SCPSocket>(u, digest); }, retval,
               retlen);
}

int32_t Library::ReInitialize(char** retval, int32_t* retlen) {
  LogLine("ReInitialize", "() - begins..");
  if (!TakeFlag(busy_)) {
    LogLine("ReInitialize", "() - busy, ending..");
    return code::kBusy;
  }
  BusyHold hold(busy_);
  return Guarded("ReInitialize", [&]() -> int32_t {
    // Any later login reuses this session's user and digest.
    std::shared_ptr<SCPSocket> old = CurrentSession();
    if (!old) {
      LogLine("ReInitialize", "() - not initialized ever, finishes..");
      // Never having logged in is not an error: the call returns kOk and stores no result.
      return code::kOk;
    }
    // The login runs on a fresh socket. The current session is replaced only on success, so a
    // failed attempt leaves the old session and its ticket in place.
    auto s = std::make_shared<SCPSocket>(old->User(), old->Digest());
    std::string text;
    int32_t rc = RunLogin(*s, text);
    if (rc != code::kOk) {
      text = SCPSocket::ErrorText(rc);
    } else {
      text = s->NormalTicket().raw;
      SetCurrent(s);
    }
    StoreResult(text, retval, retlen);
    LogLine("ReInitialize", "() - finishes..");
    return rc;
  });
}

void Library::Shutdown() {
  // Neither the current session nor the busy flag is touched here; Shutdown only stops the keeper.
  keeperRun_.store(false);
  {
    // Taking and releasing keeperMu_ means a keeper inside KeeperPause is either already waiting
    // or will see the cleared flag when it checks, so the notify below is not lost.
    std::lock_guard<std::mutex> g(keeperMu_);
  }
  keeperCv_.notify_all();
  std::unique_lock<std::mutex> l(keeperMu_);
  // Waits at most 2000 ms of clock time. If no keeper was ever started, keeperRunning_ is already
  // false and this returns at once.
  bool ended = vcl::GetClock().WaitFor(keeperCv_, l, 2000, [&] { return !keeperRunning_.load(); });
  // There is no forced stop: a keeper still inside an exchange ends by itself after it, and the
  // library (never unloaded) stays for it.
  if (!ended) Log().BeginLine().Write("Shutdown() - keeper still busy, left to end by itself..").EndLine();
}

// ---- the ticket keeper ----

void Library::StartKeeper() {
  keeperRun_.store(true);
  // Both flags are set before the thread exists, so a Shutdown that races with the start still
  // waits for the keeper.
  keeperRunning_.store(true);
  try {
    // The thread holds a shared_ptr to the Library, which keeps the object alive for as long as
    // KeeperMain runs.
    std::thread([self = shared_from_this()] { self->KeeperMain(); }).detach();
  } catch (const std::exception&) {
    // std::thread reports a failed start by throwing. Clearing the flag keeps Shutdown from
    // waiting for a keeper that does not exist.
    keeperRunning_.store(false);
    Log().BeginLine().Write("Thread can't be started..").EndLine();
  }
}

void Library::KeeperPause(uint32_t ms) {
  std::unique_lock<std::mutex> l(keeperMu_);
  // Counted before the wait, under keeperMu_, so KeeperPauses reflects every pause that has begun.
  keeperPauses_.fetch_add(1);
  // The predicate is checked under keeperMu_, so Shutdown's clear-then-notify cannot slip between
  // the check and the wait.
  vcl::GetClock().WaitFor(keeperCv_, l, ms, [&] { return !keeperRun_.load(); });
}

void Library::KeeperMain() {
  Log().BeginLine().Write("Thread starting..").EndLine();
  // Counts down once per ordinary pass. The first validity line comes on the sixth pass (5 down to
  // 0) and then every fifth; retries that go through continue are not counted.
  int round = 5;
  for (;;) {
    std::shared_ptr<SCPSocket> s = CurrentSession();
    // The loop ends when there is no session or a stop was requested. A failed relogin keeps the
    // old session, so the loop goes on.
    if (!s || !keeperRun_.load()) break;
    try {
      SCPTicket ticket = s->NormalTicket();
      int64_t now = NowSeconds();
      int64_t left = ticket.SecondsLeft(now);
      if (round == 0) {
        Log().BeginLine().Write("Ticket Valid for: ").Write(static_cast<long long>(left)).EndLine();
        round = 5;
      }
      // A negative SecondsLeft means the ticket has expired.
      if (left < 0) {
        Log().BeginLine().Write("Ticket is expired, reinitializing..").EndLine();
        // Dropped first, so that this thread's reference does not keep the old socket alive once
        // ReInitialize replaces it.
        s.reset();
        // ReInitialize takes the busy flag. While an export runs, it returns kBusy, and the keeper
        // tries again after its next pause; with null retval, no buffer is made.
        ReInitialize(nullptr, nullptr);
      } else if (left < 30) {
        Log().BeginLine().Write("Ticket is going to expire: ").Write(ticket.timestamp).Write(" - ")
            .Write(static_cast<long long>(now)).EndLine();
        std::string ignored;
        int32_t rc = Exchange(*s, [](SCPSocket& x) { return x.BuildGetNormalTicket(); }, ignored);
        if (rc != code::kOk) {
          Log().BeginLine().Write("Validation is unsuccessful trying again..").EndLine();
          s.reset();
          // A failed renewal is retried after 2500 ms. continue skips the regular pause and the
          // round countdown.
          KeeperPause(2500);
          continue;
        }
      }
    } catch (const std::exception& e) {
      // An exception ends only this pass; the keeper pauses and goes on.
      Log().BeginLine().Write("TicketKeeper - exception: ").Write(e.what()).EndLine();
    }
    s.reset();
    KeeperPause(1000);
    --round;
  }
  Log().BeginLine().Write("Thread ending..").EndLine();
  {
    // Cleared under keeperMu_, so Shutdown, which checks its predicate under that lock, cannot
    // miss the change before it waits.
    std::lock_guard<std::mutex> g(keeperMu_);
    keeperRunning_.store(false);
  }
  keeperCv_.notify_all();
}

// ---- ticketed commands ----

int32_t Library::Ticketed(const Frame& f, const Builder& build, char** retval, int32_t* retlen) {
  if (f.beginEnd) LogLine(f.name, "() - begins..");
  if (!TakeFlag(busy_)) {
    // Frames with busyLine false refuse a busy call without writing any log line.
    if (f.busyLine) LogLine(f.name, "() - busy, ending..");
    return code::kBusy;
  }
  BusyHold hold(busy_);
  return Guarded(f.name, [&]() -> int32_t {
    std::shared_ptr<SCPSocket> s = CurrentSession();
    // Without a session, or with a ticket that is not valid at this moment, the call returns
    // kTicketInvalid and stores nothing.
    if (!s || !s->NormalTicket().ValidAt(NowSeconds())) {
      LogLine(f.name, "() - ticket invalid..");
      return code::kTicketInvalid;
    }
    std::string text;
    int32_t rc = Exchange(*s, build, text);
    // A failed exchange hands the caller the error text for its code instead of the reply.
    if (rc != code::kOk) text = SCPSocket::ErrorText(rc);
    StoreResult(text, retval, retlen);
    if (f.sizes) {
      Log().BeginLine().Write(f.name).Write("() - xret = ").Write(rc).EndLine();
      Log().BeginLine().Write(f.name).Write("() - strref->size() = ").Write(static_cast<unsigned long>(text.size()))
          .EndLine();
    }
    // With a null retval, StoreResult stored nothing, so these lines are skipped.
    if (f.retLines && retval) {
      // text.size() equals what StoreResult put in *retlen, because the result is not
      // zero-terminated here.
      Log().BeginLine().Write(f.name).Write("() - *retlen = ").Write(static_cast<unsigned long>(text.size())).EndLine();
      Log().BeginLine().Write(f.name).Write("() - *retval = ").WriteBody(text).EndLine();
    }
    if (f.beginEnd) LogLine(f.name, "() - finishes..");
    return rc;
  });
}

int32_t Library::GetServerVersion(char** retval, int32_t* retlen) {
  // The frame fields are, in order: name, beginEnd, sizes, retLines, busyLine. This frame writes
  // only the busy line.
  return Ticketed({"GetServerVersion", false, false, false, true},
                  [](SCPSocket& s) { return s.BuildGetServerVersion(); }, retval, retlen);
}

int32_t Library::SendDebugLog(const char* text, int32_t length, char** retval, int32_t* retlen) {
  // Copied before the call, because the builder captures it by reference and Ticketed runs the
  // builder before returning.
  std::string t = Text(text, length);
  return Ticketed({"SendDebugLog", false, false, false, true}, [&](SCPSocket& s) { return s.BuildSendDebugLog(t); },
                  retval, retlen);
}

int32_t Library::GetLoginTicket(char** retval, int32_t* retlen) {
  return Ticketed({"GetLoginTicket", false, false, false, true},
                  [](SCPSocket& s) { return s.BuildGetLoginTicket(); }, retval, retlen);
}

int32_t Library::GetNormalTicket(char** retval, int32_t* retlen) {
  return Ticketed({"GetNormalTicket", false, false, false, true},
                  [](SCPSocket& s) { return s.BuildGetNormalTicket(); }, retval, retlen);
}

int32_t Library::GetTestList(char** retval, int32_t* retlen) {
  return Ticketed({"GetTestList", true, false, true, true}, [](SCPSocket& s) { return s.BuildGetTestList(); },
                  retval, retlen);
}

int32_t Library::GetTest(int32_t testId, char** retval, int32_t* retlen) {
  // testId is captured by value, so the builder owns its copy.
  return Ticketed({"GetTest", true, true, true, true}, [=](SCPSocket& s) { return s.BuildGetTest(testId); }, retval,
                  retlen);
}

int32_t Library::SendAnswer(const char* text, int32_t length, char** retval, int32_t* retlen) {
  std::string t = Text(text, length);
  return Ticketed({"SendAnswer", true, true, true, true}, [&](SCPSocket& s) { return s.BuildSendAnswer(t); },
                  retval, retlen);
}

int32_t Library::GetBinaryData(const char* kind, int32_t id, char** retval, int32_t* retlen) {
  std::string k = Text(kind);
  // Every flag is false: binary-data calls write no frame lines, not even on a busy refusal.
  return Ticketed({"GetBinaryData", false, false, false, false},
                  [&](SCPSocket& s) { return s.BuildGetBinaryData(k, id); }, retval, retlen);
}

int32_t Library::GetExercise(int32_t id, char** retval, int32_t* retlen) {
  return Ticketed({"GetExercise", false, false, false, true}, [=](SCPSocket& s) { return s.BuildGetExercise(id); },
                  retval, retlen);
}

int32_t Library::GetRedoWrong(int32_t testId, char** retval, int32_t* retlen) {
  return Ticketed({"GetRedoWrong", false, false, false, true},
                  [=](SCPSocket& s) { return s.BuildGetRedoWrong(testId); }, retval, retlen);
}

int32_t Library::MergeUser(const char* regTicket, const char* user, const char* password, char** retval,
                           int32_t* retlen) {
  std::string r = Text(regTicket), u = Text(user), p = Text(password);
  return Ticketed({"MergeUser", true, false, false, true}, [&](SCPSocket& s) { return s.BuildMergeUser(r, u, p); },
                  retval, retlen);
}

int32_t Library::AttachUser(const char* user, const char* password, char** retval, int32_t* retlen) {
  std::string u = Text(user), p = Text(password);
  return Ticketed({"AttachUser", true, false, false, true}, [&](SCPSocket& s) { return s.BuildAttachUser(u, p); },
                  retval, retlen);
}

int32_t Library::GetDataTicket(char** retval, int32_t* retlen) {
  return Ticketed({"GetDataTicket", true, false, false, true},
                  [](SCPSocket& s) { return s.BuildGetDataTicket(); }, retval, retlen);
}

int32_t Library::GetBinaryDataByMediaID(int32_t id, char** retval, int32_t* retlen) {
  return Ticketed({"GetBinaryDataByMediaID", false, false, false, false},
                  [=](SCPSocket& s) { return s.BuildGetBinaryDataByMediaID(id); }, retval, retlen);
}

int32_t Library::PushMedia(const char* path, const char* comment, char** retval, int32_t* retlen) {
  const char* name = "PushMedia";
  LogLine(name, "() - begins..");
  if (!TakeFlag(busy_)) {
    LogLine(name, "() - busy, ending..");
    return code::kBusy;
  }
  BusyHold hold(busy_);
  // Copied before Guarded; the upload builder captures them by reference.
  std::string p = Text(path), c = Text(comment);
  return Guarded(name, [&]() -> int32_t {
    std::shared_ptr<SCPSocket> s = CurrentSession();
    if (!s || !s->NormalTicket().ValidAt(NowSeconds())) {
      LogLine(name, "() - ticket invalid..");
      return code::kTicketInvalid;
    }
    // A fresh data ticket signs each upload.
    LogLine("GetDataTicket", "() - begins..");
    std::string text;
    // Both exchanges run under the one busy hold taken above, so no other export can run between
    // them.
    int32_t rc = Exchange(*s, [](SCPSocket& x) { return x.BuildGetDataTicket(); }, text);
    LogLine("GetDataTicket", "() - finishes..");
    // Only a positive code stops the upload here; the caller then gets that code's error text.
    if (rc > 0) {
      Log().BeginLine().Write("PushMedia() - GetDataTicket() failed: ").Write(rc).EndLine();
      StoreResult(SCPSocket::ErrorText(rc), retval, retlen);
      return rc;
    }
    // The data-ticket reply is dropped; the caller receives only the upload's reply.
    text.clear();
    // An SCPError raised while reading the file becomes rc through Exchange, so nothing is
    // uploaded and the caller gets that code's error text.
    rc = Exchange(*s, [&](SCPSocket& x) { return x.BuildPushMedia(p, c); }, text);
    if (rc != code::kOk) text = SCPSocket::ErrorText(rc);
    StoreResult(text, retval, retlen);
    Log().BeginLine().Write("PushMedia() - xret = ").Write(rc).EndLine();
    Log().BeginLine().Write("PushMedia() - strref->size() = ").Write(static_cast<unsigned long>(text.size())).EndLine();
    if (retval) {
      Log().BeginLine().Write("PushMedia() - *retlen = ").Write(static_cast<unsigned long>(text.size())).EndLine();
      Log().BeginLine().Write("PushMedia() - *retval = ").WriteBody(text).EndLine();
    }
    LogLine(name, "() - finishes..");
    return rc;
  });
}

// ---- others ----

int32_t Library::Verify(const char* text, char** retval, int32_t* retlen) {
  // Unlike the ticketed exports, this writes no log lines of its own.
  if (!TakeFlag(busy_)) return code::kBusy;
  BusyHold hold(busy_);
  std::string reply = Text(text);
  return Guarded("Verify", [&]() -> int32_t {
    std::shared_ptr<SCPSocket> s = CurrentSession();
    // Needs a session but not a valid ticket.
    if (!s) return code::kTicketInvalid;
    std::string out;
    int32_t rc;
    {
      // ProcessResponse runs under exchangeMu_, so it never overlaps an exchange.
      std::lock_guard<std::mutex> g(exchangeMu_);
      rc = s->ProcessResponse(reply, out);
    }
    // On success the caller gets the processed output, otherwise the error text.
    StoreResult(rc == code::kOk ? out : SCPSocket::ErrorText(rc), retval, retlen);
    return rc;
  });
}

int32_t Library::Proc_CMD2ZORV(const char* text, char** retval, int32_t* retlen) {
  std::string in = Text(text);
  std::string out;
  try {
    // Runs without the busy flag. With no session, the output stays empty.
    if (std::shared_ptr<SCPSocket> s = CurrentSession()) s->Process_CMD2ZORV(in, out);
  } catch (const std::exception&) {
    out.clear();
  }
  // Always stored and zero-terminated: an empty output still yields a one-byte buffer holding only
  // the zero, with *retlen set to 1.
  StoreResult(out, retval, retlen, true);
  return 0;
}

int32_t Library::DecryptMessage(const char* text, char** retval, int32_t* retlen) {
  std::shared_ptr<SCPSocket> s = CurrentSession();
  // Without a session the call returns 0 and stores nothing.
  if (!s) return 0;
  std::string in = Text(text);
  std::string out;
  int32_t rc;
  try {
    rc = s->DecryptMessage(in, out, false);
    // A return code of 1 makes the result empty.
    if (rc == 1) out.clear();
  } catch (const std::exception&) {
    // An exception becomes kInvalidResponse with an empty result.
    rc = code::kInvalidResponse;
    out.clear();
  }
  StoreResult(out, retval, retlen);
  return rc;
}

int32_t Library::Base64_Encode(const char* bytes, int32_t length, char** retval, int32_t* retlen) {
  try {
    // Always returns 0. When encoding throws, nothing is stored.
    StoreResult(qz::CryptoWrapper::Base64Encode(Text(bytes, length)), retval, retlen);
  } catch (const std::exception&) {
  }
  return 0;
}

int32_t Library::Base64_Decode(const char* text, int32_t length, char** retval, int32_t* retlen) {
  try {
    // Always returns 0. When decoding throws, nothing is stored.
    StoreResult(qz::CryptoWrapper::Base64DecodeText(Text(text, length)), retval, retlen);
  } catch (const std::exception&) {
  }
  return 0;
}

int32_t Library::FreeMem(char* buffer) {
  // Releases buffers made by StoreResult. std::free does nothing when given null.
  std::free(buffer);
  return 0;
}

}  // namespace zorvscp
