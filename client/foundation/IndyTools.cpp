/*
 * Implements the gateway client: it builds the gateway and bootstrap URLs and bodies, parses
 * bootstrap replies, and runs each request on a worker thread that frees itself when done. GetSQL,
 * PostSQL and GetTM each take their own busy flag, so only one request of each kind runs at a
 * time. Each request shares a fresh TRequestState with its worker and takes the reply buffer from
 * it once Wait sees the worker done. GetSQL lends both kept clients and replaces any that an
 * abandoned worker still marks in use. Hooks and progress are shared pointers, so the destructor
 * can detach them while workers still hold them.
 */
#include "client/foundation/IndyTools.h"

#include <charconv>
#include <cstring>

#include "platform/vcl/Application.h"
#include "platform/vcl/Clock.h"
#include "platform/vcl/Meddler.h"

namespace {

// A bracketed host needs a colon right after "]": "[::1]:8080" is true, "[::1]" is false.
// Otherwise exactly one colon counts as a port: "gw:81" is true, while a bare "::1" has two colons
// and is false.
bool HasOwnPort(std::string_view host) {
  if (!host.empty() && host[0] == '[') {
    const size_t end = host.find(']');
    return end != std::string_view::npos && end + 1 < host.size() && host[end + 1] == ':';
  }
  const size_t colon = host.find(':');
  return colon != std::string_view::npos && host.find(':', colon + 1) == std::string_view::npos;
}

// The comparison ignores ASCII case, so "HTTPS" also gets port 443.
bool IsHttps(const AnsiString& protocol) { return vcl::LowerCaseAscii(protocol) == "https"; }

std::string_view SkipBlanks(std::string_view s, std::string_view blanks) {
  while (!s.empty() && blanks.find(s.front()) != std::string_view::npos) s.remove_prefix(1);
  return s;
}

// Calls f(item, itemBegin) for every item of the reply; items end at ";" or LF.
template <class F>
void ForEachItem(std::string_view text, F f) {
  // The item's begin offset lets a caller find the separator before it. "A;B\n" gives "A" at 0,
  // "B" at 2 and an empty item at 4, and empty text gives one empty item at 0.
  size_t i = 0;
  for (;;) {
    size_t end = text.find_first_of(";\n", i);
    if (end == std::string_view::npos) end = text.size();
    f(text.substr(i, end - i), i);
    if (end >= text.size()) break;
    i = end + 1;
  }
}

// The item's value when it begins with key (after leading blanks).
bool ItemValue(std::string_view item, std::string_view key, std::string_view& value) {
  // A key matches only with exact case, after leading blanks; the CR of a CRLF stays at the end of
  // the item and is cut from the value below.
  item = SkipBlanks(item, " \t\r");
  if (item.substr(0, key.size()) != key) return false;
  value = SkipBlanks(item.substr(key.size()), " \t");
  if (!value.empty() && value.back() == '\r') value.remove_suffix(1);
  return true;
}

// Text values are cut to 31 characters.
AnsiString TextValue(std::string_view value) { return AnsiString(value.substr(0, 31)); }

// Only an optional minus and the digits after it are converted: "8080x" gives 8080. "abc", a lone
// "-" or a value outside int all give 0, which callers treat as missing.
int NumberValue(std::string_view value) {
  size_t n = 0;
  if (n < value.size() && value[n] == '-') ++n;
  while (n < value.size() && value[n] >= '0' && value[n] <= '9') ++n;
  int v = 0;
  auto r = std::from_chars(value.data(), value.data() + n, v);
  return r.ec == std::errc() ? v : 0;
}

// Lets a busy flag go however the request ends.
class BusyRelease {
 public:
  // This does not acquire the flag; it is only built after TryAcquire succeeded.
  explicit BusyRelease(vcl::TBusyFlag& flag) : flag_(flag) {}
  ~BusyRelease() { flag_.Release(); }
  BusyRelease(const BusyRelease&) = delete;
  BusyRelease& operator=(const BusyRelease&) = delete;

 private:
  vcl::TBusyFlag& flag_;
};

}  // namespace

// Both clients exist from the start, so Disconnect and the destructor never meet a null client.
TIndyTools::TIndyTools()
    : hooks_(std::make_shared<TGatewayHookBox>()),
      progress_(std::make_shared<TGatewayProgress>()),
      client1_(MakeClient1()),
      client2_(MakeClient2()) {}

TIndyTools::~TIndyTools() {
  // A worker that still holds a client was given up by its caller; cut its exchange short.
  client1_->Http.Disconnect();
  client2_->Http.Disconnect();
  // Detaching here stops the workers' later hook calls from reaching the window.
  hooks_->Detach();
  progress_->SetTarget(nullptr);
}

// The first client keeps its connection and accepts gzip; GetSQL unzips by the reply's content
// encoding. The second client does neither.
std::shared_ptr<TIndyClient> TIndyTools::MakeClient1() const {
  auto c = std::make_shared<TIndyClient>();
  c->Http.Request.ContentType = "application/x-www-form-urlencoded";
  c->Http.Request.AcceptEncoding = "gzip";
  c->Http.Request.KeepAlive = true;
  return c;
}

std::shared_ptr<TIndyClient> TIndyTools::MakeClient2() const {
  auto c = std::make_shared<TIndyClient>();
  c->Http.Request.ContentType = "application/x-www-form-urlencoded";
  c->Http.Request.KeepAlive = false;
  return c;
}

void TIndyTools::SetHooks(TGatewayHooks hooks) { hooks_->Set(std::move(hooks)); }

void TIndyTools::SetWaitFlags(const std::atomic<bool>* waitAbortable, const std::atomic<bool>* quit) {
  waitAbortable_ = waitAbortable;
  quit_ = quit;
}

// ---- Wire format ----

AnsiString TIndyTools::GatewayGetUrl(const AnsiString& protocol, const AnsiString& host, const AnsiString& database,
                                     const AnsiString& command, const AnsiString& param, const AnsiString& chk) {
  AnsiString url = protocol + "://" + host;
  if (!HasOwnPort(host)) url += IsHttps(protocol) ? ":443" : ":80";
  return url + kGatewayPath + "?" + GatewayPostBody(database, command, param, chk);
}

AnsiString TIndyTools::GatewayPostUrl(const AnsiString& protocol, const AnsiString& host) {
  // Unlike the GET URL, no port is added, and the parameters travel in the body.
  return protocol + "://" + host + kGatewayPath;
}

AnsiString TIndyTools::GatewayPostBody(const AnsiString& database, const AnsiString& command,
                                       const AnsiString& param, const AnsiString& chk) {
  // param and chk are the output of MakeRequestParam for the statement.
  return "DbName=" + database + "&Cmd=" + command + "&Param=" + param + "&Chk=" + chk;
}

AnsiString TIndyTools::BootstrapUrl(const AnsiString& protocol, const AnsiString& host, const AnsiString& user,
                                    const AnsiString& password) {
  return protocol + "://" + host + "/phone/connect.php?user=" + net::EncodeQueryValue(user) +
         "&pwd=" + net::EncodeQueryValue(password);
}

void TIndyTools::ReadBootstrapReply(std::string_view reply, AnsiString* ccd, int* sessionId, std::vector<int>* ports,
                                    AnsiString* mip, AnsiString* bins, AnsiString* commip) {
  // The string outputs and the session id are reset, but ports are only appended to. For each
  // single-valued key the first item wins and later ones are ignored, while every "MPRT:" item
  // adds a port.
  bool haveMip = false, haveBins = false, haveCommip = false, haveCcd = false, haveSid = false;
  if (mip) mip->clear();
  if (bins) bins->clear();
  if (commip) commip->clear();
  if (ccd) ccd->clear();
  // A session id of 0 means none was found, and GetTM treats that as failure.
  if (sessionId) *sessionId = 0;
  ForEachItem(reply, [&](std::string_view item, size_t) {
    std::string_view v;
    if (mip && !haveMip && ItemValue(item, "MIP:", v)) {
      *mip = TextValue(v);
      haveMip = true;
    } else if (bins && !haveBins && ItemValue(item, "BINS:", v)) {
      *bins = TextValue(v);
      haveBins = true;
    } else if (commip && !haveCommip && ItemValue(item, "COMMIP:", v)) {
      *commip = TextValue(v);
      haveCommip = true;
    } else if (ccd && !haveCcd && ItemValue(item, "CCD:", v)) {
      *ccd = TextValue(v);
      haveCcd = true;
    } else if (ports && ItemValue(item, "MPRT:", v)) {
      ports->push_back(NumberValue(v));
    } else if (sessionId && !haveSid && ItemValue(item, "SID:", v)) {
      *sessionId = NumberValue(v);
      haveSid = true;
    }
  });
}

AnsiString TIndyTools::MaskBootstrapReply(std::string_view reply) {
  AnsiString out;
  out.reserve(reply.size());
  ForEachItem(reply, [&](std::string_view item, size_t begin) {
    // The original separator (";" or LF) is copied, so the layout survives. "MIP:1;SID:42" becomes
    // "MIP:1;SID:".
    if (begin > 0) out += reply[begin - 1];  // the separator before the item
    std::string_view v;
    if (ItemValue(item, "SID:", v)) {
      // The text up to and including "SID:" is kept, leading blanks too; the id itself is dropped.
      out.append(item.substr(0, item.find("SID:") + 4));
    } else {
      out.append(item);
    }
  });
  return out;
}

bool TIndyTools::IsGatewayReply(const char* reply, int length) { return reply && length > 0 && reply[0] != '<'; }

// ---- Waiting ----

bool TIndyTools::Wait(const PRequestState& state, uint64_t startedTick, uint32_t limitMs, const char* name) {
  // Wait returns the worker's ok flag when it finishes. It returns false, and terminates the
  // state, on the global deadline, on the per-wait limit, or when both wait flags say quitting is
  // allowed and wanted.
  vcl::Clock& clock = vcl::GetClock();
  // The wait runs the window's messages; a test's meddler runs there once, as they could.
  if (vcl::IsUiThread()) vcl::testhooks::Meddle("gateway");
  for (;;) {
    {
      // The poll ends early when the worker is done; otherwise it is the 100 ms tick.
      std::unique_lock<std::mutex> lock(state->mu);
      clock.WaitFor(state->cv, lock, kPollMs, [&] { return state->done.load(std::memory_order_acquire); });
    }
    // Messages are handled on every tick so the window stays responsive. Another request of the
    // same kind started from a handler fails at its busy flag.
    if (vcl::IsUiThread() && vcl::Application) vcl::Application->ProcessMessages();
    // Done is checked before the timeouts, so a worker that finished during this tick wins over a
    // limit reached in the same tick.
    if (state->done.load(std::memory_order_acquire)) return state->ok.load(std::memory_order_acquire);
    if (deadline_ && clock.TickMs() >= deadline_) {
      Log(AnsiString(name) + " Timeout");
      state->Terminate();
      return false;
    }
    // The per-wait limit is only enforced while the state's running flag is set; it is measured
    // from the tick taken just before Start.
    if (state->running.load(std::memory_order_acquire) && clock.TickMs() - startedTick > limitMs) {
      Log(AnsiString(name) + " Timeout");
      state->Terminate();
      return false;
    }
    // Quitting abandons the wait only when both flags were supplied and both are set.
    if (waitAbortable_ && quit_ && waitAbortable_->load() && quit_->load()) {
      Log(AnsiString(name) + " Terminating");
      state->Terminate();
      return false;
    }
  }
}

// ---- Requests ----

bool TIndyTools::GetSQL(const AnsiString& host1, const AnsiString& protocol1, const AnsiString& database,
                        bool showProgress, int& length, char*& reply, const AnsiString& statement,
                        const AnsiString& command, const AnsiString& protocol2, const AnsiString& host2) {
  // A refused call returns at once and leaves reply and length as they were.
  if (!getBusy_.TryAcquire()) {
    Log("GetSQL Bingó");
    return false;
  }
  BusyRelease release(getBusy_);
  Log("GetSQL Start");
  auto restoreControls = hooks_->DisableControls();
  // Reply and length are cleared first so every failure path below can delete[] and zero them
  // without checks.
  reply = nullptr;
  length = 0;

  const bool open = command == "OpenSQL";
  AnsiString param, chk;
  // For OpenSQL an extra statement goes first; its echoed first row is the 5 bytes stripped
  // further down.
  MakeRequestParam(open ? "SELECT '!'\r\n" + statement : statement, param, chk);
  const AnsiString url1 = GatewayGetUrl(protocol1, host1, database, command, param, chk);
  const AnsiString url2 = GatewayGetUrl(protocol2, host2, database, command, param, chk);

  // A worker that timed out may still hold a client; the new request gets fresh ones.
  if (client1_->InUse.load(std::memory_order_acquire)) client1_ = MakeClient1();
  if (client2_->InUse.load(std::memory_order_acquire)) client2_ = MakeClient2();
  client1_->InUse.store(true);
  client2_->InUse.store(true);

  auto state = std::make_shared<TRequestState>();
  // With toggle 0 the worker tries client1 with url1 first; with toggle 1 it tries client2 with
  // url2 first.
  const int firstNo = toggle_ == 0 ? 1 : 2;
  TThreadIndyGet* worker =
      toggle_ == 0 ? new TThreadIndyGet(showProgress, client1_, 1, url1, client2_, 2, url2, state, hooks_, progress_)
                   : new TThreadIndyGet(showProgress, client2_, 2, url2, client1_, 1, url1, state, hooks_, progress_);
  worker->SetFreeOnTerminate(true);
  const uint64_t started = vcl::GetClock().TickMs();
  worker->Start();

  // With no flag given the wait counts as abortable and gets 90000 ms; otherwise 30000 ms while
  // waits may not be abandoned.
  const bool abortable = !waitAbortable_ || waitAbortable_->load();
  bool result;
  {
    auto restoreCursor = hooks_->HourglassCursor();
    result = Wait(state, started, abortable ? kWaitLimitMs : kWaitLimitNotAbortableMs, "GetSQL");
    restoreCursor();
  }
  restoreControls();
  Log(AnsiString("GetSQL End: ") + (result ? "1" : "0"));

  // TakeReply hands over the buffer, so from here this function owns it.
  if (result) result = state->TakeReply(reply, length);
  if (result) {
    int answering;
    AnsiString encoding;
    {
      std::lock_guard<std::mutex> g(state->mu);
      answering = state->answeringClient;
      encoding = state->contentEncoding;
    }
    // The host that answered last is tried first next time.
    if (answering != firstNo) toggle_ ^= 1;
    if (vcl::LowerCaseAscii(encoding) == "gzip") {
      Log("GetSQL Start Gunzip");
      result = Gunzip(reply, length);
      Log("GetSQL End Gunzip");
    }
    if (result && open) {
      // The first row is the gateway's echo of the added statement; an HTML page is no answer.
      if (length < 5 || !IsGatewayReply(reply, length)) {
        result = false;
      } else {
        // The copy includes the trailing NUL. A reply of length 12 moves 8 bytes (7 plus NUL), and
        // length becomes 7.
        std::memmove(reply, reply + 5, static_cast<size_t>(length - 5) + 1);
        length -= 5;
      }
    }
  }
  // On any failure, including a failed unzip or a rejected echo, the buffer is freed, so the
  // caller only owns a reply when true is returned.
  if (!result) {
    delete[] reply;
    reply = nullptr;
    length = 0;
  }
  return result;
}

// This follows GetSQL's pattern, but the worker gets only URLs and a body: no kept clients, no
// host-order toggle, no unzipping and no echo stripping.
bool TIndyTools::PostSQL(const AnsiString& host1, const AnsiString& protocol1, const AnsiString& database,
                         bool showProgress, int& length, char*& reply, const AnsiString& statement,
                         const AnsiString& command, const AnsiString& protocol2, const AnsiString& host2) {
  if (!postBusy_.TryAcquire()) {
    Log("PostSQL Bingó");
    return false;
  }
  BusyRelease release(postBusy_);
  Log("PostSQL Start");
  auto restoreControls = hooks_->DisableControls();
  reply = nullptr;
  length = 0;

  AnsiString param, chk;
  MakeRequestParam(statement, param, chk);
  const AnsiString url1 = GatewayPostUrl(protocol1, host1);
  const AnsiString url2 = GatewayPostUrl(protocol2, host2);
  const AnsiString body = GatewayPostBody(database, command, param, chk);

  auto state = std::make_shared<TRequestState>();
  Log("PostSQL thread creating");
  auto* worker = new TThreadIndyPost(showProgress, url1, url2, body, state, hooks_, progress_);
  worker->SetFreeOnTerminate(true);
  Log("PostSQL thread created");
  Log("PostSQL waiting for thread runing");
  Log("PostSQL thread starting");
  const uint64_t started = vcl::GetClock().TickMs();
  worker->Start();
  Log("PostSQL thread started");

  const bool abortable = !waitAbortable_ || waitAbortable_->load();
  bool result;
  {
    auto restoreCursor = hooks_->HourglassCursor();
    result = Wait(state, started, abortable ? kWaitLimitMs : kWaitLimitNotAbortableMs, "PostSQL");
    restoreCursor();
  }
  Log("PostSQL thread ended");
  restoreControls();
  Log(AnsiString("PostSQL End: ") + (result ? "1" : "0"));
  if (result) result = state->TakeReply(reply, length);
  if (!result) {
    delete[] reply;
    reply = nullptr;
    length = 0;
  }
  return result;
}

// Controls and cursor are left alone here, and the limit is fixed at 45000 ms whatever the
// abortable flag says.
bool TIndyTools::GetTM(const AnsiString& host, const AnsiString& protocol, AnsiString* ccd, int* sessionId,
                       std::vector<int>* ports, AnsiString* mip, AnsiString* bins, AnsiString* commip,
                       const AnsiString& password, const AnsiString& user) {
  if (!tmBusy_.TryAcquire()) {
    Log("GetTM Bingó");
    return false;
  }
  BusyRelease release(tmBusy_);
  Log("GetTM Start");
  auto state = std::make_shared<TRequestState>();
  auto* worker = new TThreadIndyGetTM(BootstrapUrl(protocol, host, user, password), state, hooks_);
  worker->SetFreeOnTerminate(true);
  const uint64_t started = vcl::GetClock().TickMs();
  worker->Start();
  bool result = Wait(state, started, kBootstrapWaitLimitMs, "GetTM");

  char* reply = nullptr;
  int length = 0;
  if (result) result = state->TakeReply(reply, length);
  if (result) {
    const std::string_view text(reply, static_cast<size_t>(length));
    // The log gets the masked reply, without session id values.
    Log("GetTM: " + MaskBootstrapReply(text));
    ReadBootstrapReply(text, ccd, sessionId, ports, mip, bins, commip);
    // The parsed values were copied into the outputs, so the buffer is freed here.
    delete[] reply;
    // Only items the caller asked for are required: a missing MIP, no ports, or a zero session id
    // fails the call.
    if (mip && mip->empty()) result = false;
    if (ports && ports->empty()) result = false;
    if (sessionId && *sessionId == 0) result = false;
  }
  Log(AnsiString("GetTM End: ") + (result ? "1" : "0"));
  return result;
}

bool TIndyTools::Disconnect() {
  // A client lent to a worker stays as it is: its exchange is not cut by an idle disconnect.
  if (!client1_->InUse.load(std::memory_order_acquire)) client1_->Http.Disconnect();
  if (!client2_->InUse.load(std::memory_order_acquire)) client2_->Http.Disconnect();
  // This always reports success, whether or not any client was disconnected.
  return true;
}
