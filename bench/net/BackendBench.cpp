// The 1,000-request OpenSQL loop through the gateway client against the reference service on
// each database backend, SQLite and MariaDB, one request each in turn so that a busy machine
// weighs on both alike. Counters: requests per second of each and MariaDB's time over SQLite's.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

#include "client/foundation/GatewayClient.h"
#include "platform/vcl/Application.h"
#include "testbed/Testbed.h"
#include "bench/support/Quick.h"

namespace {

// The row count of 2 checked in the loop comes from the two rows that StartService seeds for
// id_users_lang=1.
const int kRequests = benchsupport::Size(1000, 1);
const AnsiString kStatement = "SELECT id_szo FROM kuka WHERE id_users_lang=1";

// Starts a service on the chosen backend and seeds two kuka rows matching kStatement, so a correct
// reply on either backend has exactly two rows.
std::unique_ptr<testbed::Testbed> StartService(testbed::Backend backend) {
  testbed::Options o;
  o.backend = backend;
  auto tb = std::make_unique<testbed::Testbed>(o);
  tb->Start();
  tb->Execute("maribunda", "ExecSQL",
              "INSERT INTO kuka (id_users_lang,id_szo) VALUES (1,10)\r\nINSERT INTO kuka (id_users_lang,id_szo) VALUES (1,20)");
  return tb;
}

void SetUpGateway(TGatewayClient& gw, const std::string& hostPort) {
  gw.DbHost1 = gw.DbHost2 = hostPort;
  gw.DbProtocol1 = gw.DbProtocol2 = "http";
  gw.FlgLessonsEditable = true;
}

}  // namespace

static void BM_OpenSQLSqliteBesideMariaDb(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  // Made on first call and never freed, so every later run of this benchmark reuses the same
  // application object.
  static vcl::TApplication* app = new vcl::TApplication;
  (void)app;
  std::unique_ptr<testbed::Testbed> sqlite, maria;
  try {
    sqlite = StartService(testbed::Backend::Sqlite);
    maria = StartService(testbed::Backend::MariaDb);
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
    for (auto _ : state) {
    }
    return;
  }
  TGatewayClient onSqlite, onMaria;
  SetUpGateway(onSqlite, sqlite->HttpAddress());
  SetUpGateway(onMaria, maria->HttpAddress());
  vcl::TStringList rows;
  Clock::duration tSqlite{}, tMaria{};
  int64_t ok = 0;
  for (auto _ : state) {
    // SQLite then MariaDB within each iteration; t1 splits the pair so each request's time lands
    // in its own total.
    const auto t0 = Clock::now();
    if (onSqlite.OpenSQL(kStatement, rows) && rows.Count() == 2) ++ok;
    const auto t1 = Clock::now();
    if (onMaria.OpenSQL(kStatement, rows) && rows.Count() == 2) ++ok;
    tMaria += Clock::now() - t1;
    tSqlite += t1 - t0;
  }
  // Both requests count, so 1000 iterations need ok == 2000.
  if (ok != 2 * state.iterations()) state.SkipWithError("a request failed");
  const double n = static_cast<double>(state.iterations());
  // Iterations over the backend's summed seconds; for example, 1000 requests in 0.5 s give 2000
  // per second.
  state.counters["sqlite_per_s"] = n / std::chrono::duration<double>(tSqlite).count();
  state.counters["mariadb_per_s"] = n / std::chrono::duration<double>(tMaria).count();
  // Above 1 means MariaDB took longer in total than SQLite.
  state.counters["mariadb_over_sqlite"] =
      std::chrono::duration<double>(tMaria).count() / std::chrono::duration<double>(tSqlite).count();
}
BENCHMARK(BM_OpenSQLSqliteBesideMariaDb)->Iterations(kRequests)->Unit(benchmark::kMicrosecond)->UseRealTime()->Apply(benchsupport::Once);
