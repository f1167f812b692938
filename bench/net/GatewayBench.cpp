// Small OpenSQL requests on loopback against the reference service: through the gateway client
// (a worker thread per request, the waiting loop, the kept-alive client) and, for comparison, the
// same GET requests made with plain libcurl in one loop on one kept-alive handle.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "client/foundation/GatewayClient.h"
#include "platform/vcl/Application.h"
#include "testbed/Testbed.h"
#include "bench/support/Quick.h"

namespace {

const int kRequests = benchsupport::Size(1000, 1);
const AnsiString kStatement = "SELECT id_szo FROM kuka WHERE id_users_lang=1";

struct Service {
  Service() {
    tb.Start();
    tb.Execute("maribunda", "ExecSQL",
               "INSERT INTO kuka (id_users_lang,id_szo) VALUES (1,10)\r\nINSERT INTO kuka (id_users_lang,id_szo) VALUES (1,20)");
  }
  testbed::Testbed tb;
};

Service& TheService() {
  static Service* s = new Service;
  return *s;
}

vcl::TApplication& App() {
  static vcl::TApplication* app = new vcl::TApplication;
  return *app;
}

size_t Append(char* data, size_t size, size_t n, void* out) {
  static_cast<std::string*>(out)->append(data, size * n);
  return size * n;
}

// Plain libcurl on one kept-alive handle, sending what the gateway client sends for kStatement:
// the echo statement in front, gzip accepted (and unpacked by libcurl).
class PlainCurl {
 public:
  explicit PlainCurl(const std::string& hostPort) {
    AnsiString param, chk;
    TTools::MakeRequestParam("SELECT '!'\r\n" + kStatement, param, chk);
    url_ = "http://" + hostPort + "/kordubela/command3.php?DbName=maribunda&Cmd=OpenSQL&Param=" + param + "&Chk=" + chk;
    c_ = curl_easy_init();
    headers_ = curl_slist_append(nullptr, "Connection: keep-alive");
    curl_easy_setopt(c_, CURLOPT_URL, url_.c_str());
    curl_easy_setopt(c_, CURLOPT_HTTPHEADER, headers_);
    curl_easy_setopt(c_, CURLOPT_ACCEPT_ENCODING, "gzip");
    curl_easy_setopt(c_, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c_, CURLOPT_WRITEFUNCTION, &Append);
    curl_easy_setopt(c_, CURLOPT_WRITEDATA, &body_);
  }
  ~PlainCurl() {
    curl_slist_free_all(headers_);
    curl_easy_cleanup(c_);
  }
  bool Request() {
    body_.clear();
    return curl_easy_perform(c_) == CURLE_OK && body_.size() > 5;
  }

 private:
  std::string url_, body_;
  CURL* c_;
  curl_slist* headers_;
};

void SetUpGateway(TGatewayClient& gw, const std::string& hostPort) {
  gw.DbHost1 = gw.DbHost2 = hostPort;
  gw.DbProtocol1 = gw.DbProtocol2 = "http";
  gw.FlgLessonsEditable = true;
}

}  // namespace

static void BM_OpenSQLGatewayClient(benchmark::State& state) {
  App();
  Service& s = TheService();
  TGatewayClient gw;
  SetUpGateway(gw, s.tb.HttpAddress());
  vcl::TStringList rows;
  int64_t ok = 0;
  for (auto _ : state) {
    if (gw.OpenSQL(kStatement, rows) && rows.Count() == 2) ++ok;
  }
  if (ok != state.iterations()) state.SkipWithError("a request failed");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_OpenSQLGatewayClient)->Iterations(kRequests)->Unit(benchmark::kMicrosecond)->UseRealTime()->Apply(benchsupport::Once);

static void BM_OpenSQLPlainLibcurl(benchmark::State& state) {
  PlainCurl curl(TheService().tb.HttpAddress());
  int64_t ok = 0;
  for (auto _ : state) {
    if (curl.Request()) ++ok;
  }
  if (ok != state.iterations()) state.SkipWithError("a request failed");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_OpenSQLPlainLibcurl)->Iterations(kRequests)->Unit(benchmark::kMicrosecond)->UseRealTime()->Apply(benchsupport::Once);

// The same plain requests, each made on a thread of its own, as the gateway client makes each
// request on a worker thread: what the thread alone costs.
static void BM_OpenSQLPlainLibcurlThreadPerRequest(benchmark::State& state) {
  PlainCurl curl(TheService().tb.HttpAddress());
  int64_t ok = 0;
  for (auto _ : state) {
    std::thread t([&] {
      if (curl.Request()) ++ok;
    });
    t.join();
  }
  if (ok != state.iterations()) state.SkipWithError("a request failed");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_OpenSQLPlainLibcurlThreadPerRequest)->Iterations(kRequests)->Unit(benchmark::kMicrosecond)->UseRealTime()->Apply(benchsupport::Once);

// The gateway client and a plain libcurl request, one each in turn, so that a busy machine weighs
// on both alike; the counters are requests per second of each and their ratio. `onThread` runs the
// plain request on a new thread of its own, as the worker design does.
static void RunSideBySide(benchmark::State& state, bool onThread, const char* plainCounter) {
  using Clock = std::chrono::steady_clock;
  App();
  Service& s = TheService();
  TGatewayClient gw;
  SetUpGateway(gw, s.tb.HttpAddress());
  PlainCurl curl(s.tb.HttpAddress());
  vcl::TStringList rows;
  Clock::duration gateway{}, plain{};
  int64_t ok = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    if (gw.OpenSQL(kStatement, rows) && rows.Count() == 2) ++ok;
    const auto t1 = Clock::now();
    if (onThread) {
      std::thread t([&] {
        if (curl.Request()) ++ok;
      });
      t.join();
    } else if (curl.Request()) {
      ++ok;
    }
    plain += Clock::now() - t1;
    gateway += t1 - t0;
  }
  if (ok != 2 * state.iterations()) state.SkipWithError("a request failed");
  const double n = static_cast<double>(state.iterations());
  const double gwRate = n / std::chrono::duration<double>(gateway).count();
  const double curlRate = n / std::chrono::duration<double>(plain).count();
  state.counters["gateway_per_s"] = gwRate;
  state.counters[plainCounter] = curlRate;
  state.counters["ratio"] = curlRate / gwRate;
}

static void BM_OpenSQLSideBySide(benchmark::State& state) { RunSideBySide(state, false, "libcurl_per_s"); }
BENCHMARK(BM_OpenSQLSideBySide)->Iterations(kRequests)->Unit(benchmark::kMicrosecond)->UseRealTime()->Apply(benchsupport::Once);

// Beside thread-per-request libcurl (the worker design without the client): the ratio is what the
// client adds to the thread.
static void BM_OpenSQLSideBySideThreadPerRequest(benchmark::State& state) {
  RunSideBySide(state, true, "libcurl_thread_per_s");
}
BENCHMARK(BM_OpenSQLSideBySideThreadPerRequest)->Iterations(kRequests)->Unit(benchmark::kMicrosecond)->UseRealTime()->Apply(benchsupport::Once);
