/*
 * Loads the server-command library with dlopen and binds its exports by name. Run wraps each
 * export: it takes the busy guard, logs in lazily, calls the export and copies its reply before
 * the buffer goes back through FreeMem. TFlgBusy serialises calls across threads with an atomic
 * flag and the owning thread id. TScpStopScope, kept per thread, lets a stopping worker abandon
 * its wait for that flag. PushMedia runs its export on a TThreadScpSendFile worker while the
 * calling thread keeps pumping messages and holds the guard.
 */
#include "client/tests/ScpComm.h"

#include <dlfcn.h>

#include <algorithm>
#include <exception>
#include <stdexcept>

#include "platform/vcl/Application.h"
#include "platform/vcl/Clock.h"
#include "platform/vcl/Messages.h"
#include "platform/win/Folders.h"

namespace {

// The library's busy result: Init retries on it, and Run reports it when the guard could not be
// taken.
constexpr int32_t kBusy = 20006;
// Worst case for Init is 10 tries with a 1000 ms pause between them, about 9 s of sleeping, since
// no pause follows the last try.
constexpr int kInitTries = 10;
constexpr uint32_t kInitRetryMs = 1000;
constexpr uint32_t kPollMs = 100;

// A buffer of the library, handed back through FreeMem however the caller leaves.
class TLibraryText {
 public:
  explicit TLibraryText(TScpComm::TFreeMem freeMem) : freeMem_(freeMem) {}
  ~TLibraryText() {
    // Nothing is freed when the export left the buffer null or when no FreeMem was bound.
    if (p && freeMem_) freeMem_(p);
  }
  TLibraryText(const TLibraryText&) = delete;
  TLibraryText& operator=(const TLibraryText&) = delete;
  // A null buffer gives an empty string whatever len holds, and a negative length counts as 0.
  std::string Text() const { return p ? std::string(p, static_cast<size_t>(std::max<int32_t>(len, 0))) : std::string(); }

  char* p = nullptr;
  int32_t len = 0;

 private:
  TScpComm::TFreeMem freeMem_;
};

// The document up to its closing tag; without one nothing, so that the caller's parser refuses it.
WideString CutDocument(const std::string& reply, const std::string& closingTag) {
  // Only the first closing tag counts: with "</test>" (7 bytes) found at offset 40, bytes 0 to 46
  // are converted from UTF-8 and anything after them is dropped.
  const size_t end = reply.find(closingTag);
  if (end == std::string::npos) return WideString();
  return vcl::Utf8ToWide(std::string_view(reply).substr(0, end + closingTag.size()));
}

}  // namespace

// ---- TScpStopScope ----

namespace {
// The innermost scope of each thread. Scopes form a stack through outer_, so a nested scope hides
// the outer one until it ends.
thread_local TScpStopScope* tlsStopScope = nullptr;
}  // namespace

TScpStopScope::TScpStopScope(std::function<bool()> stopped) : stopped_(std::move(stopped)), outer_(tlsStopScope) {
  tlsStopScope = this;
}

// Restores the outer scope, so scopes must end in reverse order of creation.
TScpStopScope::~TScpStopScope() { tlsStopScope = outer_; }

// Only the innermost scope is asked. A thread with no scope, or a scope with an empty function,
// never gives up the wait.
bool TScpStopScope::StopRequested() { return tlsStopScope && tlsStopScope->stopped_ && tlsStopScope->stopped_(); }

// ---- TFlgBusy ----

TFlgBusy::TFlgBusy(TScpComm* scp) : scp_(scp) {
  // Only this thread can have stored its own id, so the check needs no lock.
  if (scp_->busyOwner_.load() == std::this_thread::get_id()) return;
  // On failure compare_exchange_strong writes the flag's current value (true) into expected, so
  // expected must be reset before each retry.
  bool expected = false;
  while (!scp_->FlgBusy.compare_exchange_strong(expected, true)) {
    expected = false;
    // A stop ends the wait with taken_ false; the destructor then leaves the flag to whoever holds
    // it.
    if (TScpStopScope::StopRequested()) return;
    Sleep(kPollMs);
  }
  // Storing the id lets a re-entrant call on this thread be refused at once instead of waiting for
  // itself.
  scp_->busyOwner_.store(std::this_thread::get_id());
  taken_ = true;
}

TFlgBusy::~TFlgBusy() {
  if (!taken_) return;
  // The owner is cleared before the flag. In the other order, a thread taking the freed flag could
  // store its id and then have it wiped.
  scp_->busyOwner_.store(std::thread::id());
  scp_->FlgBusy.store(false);
}

// ---- TScpComm ----

std::string TScpComm::DefaultLibraryFile() { return (win::ProgramFolder() / kLibraryName).string(); }

TScpComm::TScpComm(TScpCommHost host, std::string libraryFile)
    : LibraryFile(std::move(libraryFile)), host_(std::move(host)) {}

TScpComm::~TScpComm() { FreeDll(); }

void TScpComm::Log(const AnsiString& line) {
  if (host_.WriteLog) host_.WriteLog(line);
}

bool TScpComm::LoadDll() {
  Log("ScpComm-LoadDll");
  // Once bound, nothing is reopened, but the log line above is still written.
  if (FlgLoaded) return true;
  // A module kept from an earlier failed binding is reused rather than opened a second time.
  if (!Module) Module = ::dlopen(LibraryFile.c_str(), RTLD_NOW | RTLD_LOCAL);
  bool bound = Module != nullptr;
  if (!bound) {
    const char* why = ::dlerror();
    Log(AnsiString("ScpComm-LoadDll: ") + (why ? why : LibraryFile.c_str()));
  }
  // Bound in this order; the first missing name ends the binding.
  auto bind = [&](auto& entry, const char* name) {
    if (!bound) return;
    // dlsym's result is cast to the member's own pointer type, deduced from the reference.
    entry = reinterpret_cast<std::remove_reference_t<decltype(entry)>>(::dlsym(Module, name));
    if (!entry) {
      bound = false;
      Log(AnsiString("ScpComm-LoadDll: missing ") + name);
    }
  };
  // Example: if "Shutdown" is missing, Initialize and Initialize_MD5 stay bound, the later members
  // keep their previous values, and FlgLoaded stays false.
  bind(Initialize, "Initialize");
  bind(Initialize_MD5, "Initialize_MD5");
  bind(Shutdown, "Shutdown");
  bind(GetTestListProc, "GetTestList");
  bind(GetTestProc, "GetTest");
  bind(GetRedoWrong, "GetRedoWrong");
  bind(SendAnswerProc, "SendAnswer");
  bind(GetBinaryDataProc, "GetBinaryData");
  bind(GetBinaryDataByMediaIDProc, "GetBinaryDataByMediaID");
  bind(FreeMem, "FreeMem");
  bind(Base64_Encode, "Base64_Encode");
  bind(Base64_Decode, "Base64_Decode");
  bind(GetLoginTicketProc, "GetLoginTicket");
  bind(AttachUser, "AttachUser");
  bind(MergeUser, "MergeUser");
  bind(PushMediaProc, "PushMedia");
  if (bound) {
    FlgLoaded = true;
    return true;
  }
  // A library that lacks a name stays loaded and unflagged; the next use binds it all again.
  if (host_.Error) host_.Error("ERR#SCPCOMM_LOADDLL");
  return false;
}

void TScpComm::FreeDll() {
  Log("ScpComm-FreeDll");
  if (!Module) return;
  // Shutdown is called only after a successful login. Any exception from it is logged and
  // swallowed, so the module is still closed.
  if (FlgInit) {
    Log("ScpComm-FreeDll [Start]");
    try {
      Shutdown();
    } catch (...) {
      Log("ScpComm-FreeDll [Exception]");
    }
    Log("ScpComm-FreeDll [End]");
  }
  // Both flags drop before dlclose. A later operation that logs in loads the library again; one
  // that skips the login fails with the exception log line.
  FlgLoaded = false;
  FlgInit = false;
  ::dlclose(Module);
  Module = nullptr;
}

bool TScpComm::Init(AnsiString& text) {
  Log("ScpComm-Init [Start]");
  // The login state is cleared first, so a failed or throwing attempt leaves FlgInit false.
  FlgInit = false;
  text.clear();
  if (!FlgLoaded && !LoadDll()) {
    Log("ScpComm-Init: LabelErrorLoadDll");
    return false;
  }
  try {
    bool ok = false;
    for (int attempt = 1; attempt <= kInitTries; ++attempt) {
      // Host values are read again on every try, so a changed folder, user or digest applies to
      // the next attempt.
      const std::u16string folder = host_.DataFolder ? host_.DataFolder() : std::u16string();
      const AnsiString user = host_.UserName ? host_.UserName() : AnsiString();
      const AnsiString digest = host_.PasswordHash ? host_.PasswordHash() : AnsiString();
      TLibraryText reply(FreeMem);
      // The folder goes as UTF-16 and the user and digest as narrow strings. Each try's reply
      // buffer is freed at the end of its iteration.
      const int32_t rc = Initialize_MD5(folder.c_str(), user.c_str(), digest.c_str(), &reply.p, &reply.len);
      // text keeps only the last try's reply, which the caller receives as the login or error
      // text.
      text = reply.Text();
      if (rc == 0) {
        ok = true;
        break;
      }
      // Any result other than success or busy ends the retries at once.
      if (rc != kBusy) break;
      if (attempt < kInitTries) Sleep(kInitRetryMs);
    }
    if (ok) {
      FlgInit = true;
      Log("ScpComm-Init [End]");
      return true;
    }
  } catch (...) {
    Log("ScpComm-Init [Exception]");
    return false;
  }
  Log("ScpComm-Init: LabelErrorInitDll");
  return false;
}

bool TScpComm::Run(const char* name, bool needsInit, AnsiString& text, int& code,
                   const std::function<int32_t(char**, int32_t*)>& call,
                   const std::function<void(const std::string&)>& onSuccess) {
  const AnsiString prefix = AnsiString("ScpComm-") + name;
  Log(prefix + " [Starting]");
  // The guard lives until Run returns, so it covers the login, the export call and onSuccess.
  TFlgBusy busy(this);
  if (!busy.Taken()) {
    // A call made while this thread waits inside an upload, or a stopped worker's call while another
    // holds the guard: it neither waits for ever nor runs beside the other call.
    Log(prefix + ": LabelErrorBusy");
    text.clear();
    code = kBusy;
    return false;
  }
  Log(prefix + " [Started]");
  text.clear();
  // Only operations that need a login trigger Init. GetBinaryData and GetBinaryDataByMediaID run
  // on whatever state the library is already in.
  if (needsInit && !FlgInit) {
    if (!Init(text)) {
      Log(prefix + ": LabelErrorInitDll");
      return false;
    }
    text.clear();  // the login's own text (a ticket) is no error
  }
  try {
    // Reached with FlgLoaded false only by an operation that skips the login. It ends in the
    // exception log line and false, with code unchanged.
    if (!FlgLoaded) throw std::runtime_error("library not loaded");
    TLibraryText reply(FreeMem);
    const int32_t rc = call(&reply.p, &reply.len);
    // code receives the export's result on failure too, so callers can act on specific results.
    code = rc;
    if (rc != 0) {
      // Unlike the other operations, SendAnswer's reply text is kept in text but left out of the
      // log.
      const bool sendAnswer = std::string_view(name) == "SendAnswer";
      if (reply.p) {
        text = reply.Text();
        if (sendAnswer)
          Log(prefix + ": LabelErrorSendAnswer " + vcl::IntToStr(rc));
        else
          Log(prefix + ": LabelError" + name + " = " + vcl::IntToStr(rc) + "/" + text);
      } else {
        Log(sendAnswer ? prefix + ": LabelErrorSendAnswer " + vcl::IntToStr(rc)
                       : prefix + ": LabelError" + name + "RetVal " + vcl::IntToStr(rc));
      }
      return false;
    }
    const std::string bytes = reply.Text();
    // onSuccess works on the copied bytes. The library buffer is freed when reply leaves the try
    // block.
    onSuccess(bytes);
    Log(prefix + " [End]");
    return true;
  } catch (...) {
    Log(prefix + " [Exception]");
    return false;
  }
}

bool TScpComm::GetTestList(WideString& list, AnsiString& error, int& code) {
  // Only the document up to "</tests>" is returned. A reply without that tag yields an empty list
  // even though Run reports success.
  return Run("GetTestList", true, error, code, [&](char** p, int32_t* n) { return GetTestListProc(p, n); },
             [&](const std::string& r) { list = CutDocument(r, "</tests>"); });
}

bool TScpComm::GetTest(int testId, WideString& test, AnsiString& error, int& code) {
  return Run("GetTest", true, error, code, [&](char** p, int32_t* n) { return GetTestProc(testId, p, n); },
             [&](const std::string& r) { test = CutDocument(r, "</test>"); });
}

bool TScpComm::GetWrongTest(int testId, WideString& test, AnsiString& error, int& code) {
  return Run("GetWrongTest", true, error, code, [&](char** p, int32_t* n) { return GetRedoWrong(testId, p, n); },
             [&](const std::string& r) { test = CutDocument(r, "</test>"); });
}

// Binary data needs no login, so only the busy guard surrounds this call.
bool TScpComm::GetBinaryData(const AnsiString& kind, int id, AnsiString& text, int& code) {
  return Run("GetBinaryData", false, text, code,
             [&](char** p, int32_t* n) { return GetBinaryDataProc(kind.c_str(), id, p, n); },
             [&](const std::string& r) { text = r; });
}

bool TScpComm::GetBinaryDataByMediaID(int mediaId, AnsiString& text, int& code) {
  return Run("GetBinaryDataByMediaID", false, text, code,
             [&](char** p, int32_t* n) { return GetBinaryDataByMediaIDProc(mediaId, p, n); },
             [&](const std::string& r) { text = r; });
}

bool TScpComm::GetLoginTicket(AnsiString& ticket, AnsiString& error, int& code) {
  return Run("GetLoginTicket", true, error, code, [&](char** p, int32_t* n) { return GetLoginTicketProc(p, n); },
             [&](const std::string& r) { ticket = r; });
}

bool TScpComm::SendAnswer(const AnsiString& answer, AnsiString& text, int& code) {
  return Run("SendAnswer", true, text, code,
             [&](char** p, int32_t* n) {
               // The answer is passed with its byte length rather than as a zero-terminated
               // string.
               return SendAnswerProc(answer.data(), static_cast<int32_t>(answer.size()), p, n);
             },
             [&](const std::string& r) { text = r; });
}

bool TScpComm::ZORVtoMORB1(const AnsiString& portalUser, const AnsiString& portalPassword, AnsiString& text,
                           int& code) {
  return Run("ZORVtoMORB1", true, text, code,
             [&](char** p, int32_t* n) { return AttachUser(portalUser.c_str(), portalPassword.c_str(), p, n); },
             [&](const std::string& r) { text = r; });
}

bool TScpComm::ZORVtoMORB2(const AnsiString& regTicket, const AnsiString& userName, const AnsiString& password,
                           AnsiString& text, int& code) {
  return Run("ZORVtoMORB2", true, text, code,
             [&](char** p, int32_t* n) {
               return MergeUser(regTicket.c_str(), userName.c_str(), password.c_str(), p, n);
             },
             [&](const std::string& r) { text = r; });
}

bool TScpComm::PushMedia(const AnsiString& path, const AnsiString& comment, AnsiString& text, int& code) {
  // The export runs on the upload worker; this thread keeps the window alive meanwhile, holding
  // the guard for the whole upload.
  auto upload = [&](char** p, int32_t* n) {
    std::atomic<bool> done{false};
    int rc = 0;
    // p and n are Run's reply fields, so the worker fills Run's buffer and Run frees it. rc and
    // done live on this lambda's frame.
    auto* worker = new TThreadScpSendFile(this, path, comment, p, n, &rc, &done);
    worker->Start();
    // Messages are pumped only on the user-interface thread when an application object exists; any
    // other thread just polls every 100 ms.
    const bool ui = vcl::IsUiThread() && vcl::Application;
    try {
      while (!done.load()) {
        Sleep(kPollMs);
        // A message handler that calls another operation from here is refused at once by TFlgBusy,
        // since this thread owns the guard.
        if (ui) vcl::Application->ProcessMessages();
      }
    } catch (...) {
      // The worker writes into this frame: it must end before the frame goes.
      worker->WaitFor();
      delete worker;
      throw;
    }
    // done is Execute's last store, but the thread object must still finish before it is deleted.
    worker->WaitFor();
    delete worker;
    return static_cast<int32_t>(rc);
  };
  // With needsInit true, the login completes before the worker starts, inside the same guard.
  return Run("PushMedia", true, text, code, upload, [&](const std::string& r) { text = r; });
}

// ---- TThreadScpSendFile ----

TThreadScpSendFile::TThreadScpSendFile(TScpComm* scp, const AnsiString& path, const AnsiString& comment,
                                       char** retval, int32_t* retlen, int* code, std::atomic<bool>* done)
    : scp_(scp), path_(path), comment_(comment), retval_(retval), retlen_(retlen), code_(code), done_(done) {
  // done is reset before Start, so the poll loop cannot see a leftover true.
  done_->store(false);
}

TThreadScpSendFile::~TThreadScpSendFile() {
  // A worker destroyed before it finished is waited for, because it writes through pointers into
  // its creator's frame.
  if (!Finished()) WaitFor();
}

void TThreadScpSendFile::Execute() {
  try {
    *code_ = scp_->PushMediaProc(path_.c_str(), comment_.c_str(), retval_, retlen_);
  } catch (...) {
    *code_ = 20007;
  }
  // Set last, after every out value is written, so the poller reads finished results.
  done_->store(true);
}
