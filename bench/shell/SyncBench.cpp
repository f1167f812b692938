// A full synchronisation of a large learner (100,000 words and their topics and lessons) from
// empty folders to the hand-over after login (WM_USER+61), against the reference service on
// loopback; and in the same run, to split that time:
//   - the statements the chain sent answered by the service in-process (the service alone),
//   - the same requests made with plain libcurl (service and transfer),
//   - the replies' rows cut into fields (the parsing),
//   - the same dictionary, topic and link rows built and saved by TDataTools (the store alone).
// The chain's own program log gives the time of each step.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "client/controls/DataModuleZORV.h"
#include "client/controls/FormZORVLogo.h"
#include "client/conversation/VoiceComm.h"
#include "client/foundation/HttpThreads.h"
#include "client/foundation/Tools.h"
#include "client/foundation/Translate.h"
#include "client/lessons/store/DataTools.h"
#include "client/shell/FormZORV.h"
#include "client/shell/FrameLogin.h"
#include "client/shell/ShellRecords.h"
#include "platform/net/HttpClient.h"
#include "platform/vcl/Application.h"
#include "platform/vcl/TestHooks.h"
#include "testbed/Testbed.h"
#include "bench/support/Quick.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
namespace hooks = vcl::testhooks;

const int kWords = benchsupport::Size(100000, 1000);

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

fs::path NewFolder() {
  const char* tmp = getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/zorv-syncbench-XXXXXX";
  return mkdtemp(pattern.data());
}

// The service with the large seed, and what the program needs around its main window, made once.
struct World {
  World() {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("ZORV_DATA_DIR", ZORV_SOURCE_DATA_DIR, 0);
    static int argc = 1;
    static char name[] = "zorv-sync-bench";
    static char* argv[] = {name, nullptr};
    vcl::InitializeWindows(argc, argv);
    app = std::make_unique<vcl::TApplication>();
    hooks::SetInterceptModals(true);

    root = NewFolder();
    testbed::Options options;
    options.dir = root / "service";
    options.seed = testbed::Seed::Large;
    options.large.words = kWords;
    const auto t0 = Clock::now();
    service = std::make_unique<testbed::Testbed>(options);
    service->Start();
    std::fprintf(stderr, "service seeded with %d words in %.1f s (%s)\n", kWords, Seconds(Clock::now() - t0),
                 service->BackendKind() == testbed::Backend::MariaDb ? "MariaDB" : "SQLite");
    setenv("ZORV_SERVICE_HOST", service->HttpsAddress().c_str(), 1);
    setenv("ZORV_CA_FILE", service->CaFile().c_str(), 1);

    translator = std::make_unique<TTranslate>(vcl::Utf8ToWide(std::string(getenv("ZORV_DATA_DIR")) + "/zorv"));
    Translator = translator.get();
    DataModuleZORV = vcl::New<TDataModuleZORV>(nullptr);
    TFormZORV::RunChainAtStartUp = true;
  }
  std::unique_ptr<vcl::TApplication> app;
  std::unique_ptr<TTranslate> translator;
  std::unique_ptr<testbed::Testbed> service;
  fs::path root;
};

World& TheWorld() {
  static World* w = new World;
  return *w;
}

// The main window, noting when the after-login message arrives and how long each result of the
// chain took to interpret (the handler of the result message, by the chain's state).
class TimedForm : public TFormZORV {
 public:
  using TFormZORV::TFormZORV;
  void Dispatch(TMessage& message) override {
    if (message.Msg == zorvmsg::AfterLogin && !handedOver) {
      handedOver = true;
      handedOverAt = Clock::now();
    }
    if (message.Msg != zorvmsg::SyncResult) return TFormZORV::Dispatch(message);
    const int state = SyncState;
    const auto t0 = Clock::now();
    TFormZORV::Dispatch(message);
    interpreting[SyncStateName(state)] += Seconds(Clock::now() - t0) * 1000;
  }
  bool handedOver = false;
  Clock::time_point handedOverAt;
  std::map<std::string, double> interpreting;  // ms by state
};

struct ChainRun {
  bool ok = false;
  std::string failure;
  double seconds = 0;
  size_t words = 0;
  uint32_t programVersion = 0;
  std::string log;
  std::map<std::string, double> interpreting;
};

// From empty folders: the main window starts, the learner logs in on the login page, the chain
// runs to the hand-over.
ChainRun RunChain(World& w, const fs::path& folder) {
  ChainRun run;
  setenv("ZORV_ALLUSERSPROFILE", (folder / "allusers").c_str(), 1);
  setenv("ZORV_APPDATA", (folder / "appdata").c_str(), 1);
  SetProgramArguments({"zorv"});
  int modals = 0;
  for (int i = 0; i < 8; ++i) hooks::QueueModalAnswer([&modals](vcl::TCustomForm&) { ++modals; });

  const auto t0 = Clock::now();
  auto* form = vcl::New<TimedForm>(nullptr);
  if (FormZORVLogo) FormZORVLogo->ImageLogoClick(nullptr);
  form->Show();
  w.app->ProcessMessages();
  // No core library lies beside the benchmark: without the binding, the login's live check does
  // not try to load it (each try shows its load error), as in the logged-in tests.
  form->VoiceComm.reset();
  if (!hooks::PumpUntil([] { return FrameLogin && FrameLogin->Visible(); }, 60000)) {
    run.failure = "no login page";
  } else {
    FrameLogin->TNTEditUsername->SetText(u"tanulo");
    FrameLogin->TNTEditPassword->SetText(u"tanulo1");
    FrameLogin->CheckBoxAutoLogin->SetChecked(false);
    FrameLogin->ZORVColorButtonLogin->Click();
    if (!hooks::PumpUntil([&] { return form->handedOver || modals > 0; }, 300000) || !form->handedOver)
      run.failure = "the chain did not hand over (" + std::to_string(modals) + " message windows)";
  }
  run.seconds = Seconds(form->handedOverAt - t0);
  run.ok = run.failure.empty();
  if (form->DataTools) run.words = form->DataTools->GetWordList().size();
  run.programVersion = form->ProgramVersion;
  run.interpreting = form->interpreting;
  form->Free();
  w.app->ProcessMessages();
  hooks::PumpUntil([] { return GatewayWorkersAlive() == 0; }, 30000);
  hooks::ClearModalAnswers();
  hooks::TakeUnansweredModals();

  std::ifstream in(folder / "allusers" / "Application Data" / "ZORV" / "zorv.log", std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  run.log = s.str();
  return run;
}

// One request of the chain as the service received it.
struct Request {
  std::string db, cmd, statements;
  bool tls = false, post = false;
  std::string body;  // the service's answer, from the in-process run
};

// The chain's reading requests (its one update and the bootstrap page left out), by request.
std::vector<Request> ReadingRequests(testbed::Testbed& service, size_t fromStatement, size_t fromRequest) {
  std::map<uint64_t, Request> bySeq;
  const auto statements = service.Statements();
  for (size_t i = fromStatement; i < statements.size(); ++i) {
    const auto& s = statements[i];
    if (s.cmd != "OpenSQL" && s.cmd != "OpenBLOB") continue;
    Request& r = bySeq[s.request];
    r.db = s.db;
    r.cmd = s.cmd;
    r.statements += (r.statements.empty() ? "" : "\r\n") + s.text;
  }
  const auto requests = service.Requests();
  for (size_t i = fromRequest; i < requests.size(); ++i) {
    auto it = bySeq.find(requests[i].seq);
    if (it == bySeq.end()) continue;
    it->second.tls = requests[i].tls;
    it->second.post = requests[i].method == "POST";
  }
  std::vector<Request> out;
  for (auto& [seq, r] : bySeq) out.push_back(std::move(r));
  return out;
}

size_t Append(char* data, size_t size, size_t n, void* out) {
  static_cast<std::string*>(out)->append(data, size * n);
  return size * n;
}

size_t RowCount(std::string_view body) {
  size_t rows = 0;
  for (size_t p = body.find("\r\n"); p != std::string_view::npos; p = body.find("\r\n", p + 2)) ++rows;
  return rows;
}

// The same requests with plain libcurl on one kept-alive handle, gzip accepted as the client does.
bool FetchWithCurl(World& w, const std::vector<Request>& requests, size_t& bytes) {
  CURL* c = curl_easy_init();
  curl_slist* headers = curl_slist_append(nullptr, "Connection: keep-alive");
  std::string body;
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "gzip");
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_CAINFO, w.service->CaFile().c_str());
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &Append);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &body);
  bool ok = true;
  bytes = 0;
  for (const Request& r : requests) {
    AnsiString param, chk;
    TTools::MakeRequestParam(r.statements, param, chk);
    const std::string fields = "DbName=" + r.db + "&Cmd=" + r.cmd + "&Param=" + param + "&Chk=" + chk;
    const std::string url = w.service->BaseUrl(r.tls) + "/kordubela/command3.php";
    body.clear();
    if (r.post) {
      curl_easy_setopt(c, CURLOPT_URL, url.c_str());
      curl_easy_setopt(c, CURLOPT_POSTFIELDS, fields.c_str());
    } else {
      const std::string get = url + "?" + fields;
      curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
      curl_easy_setopt(c, CURLOPT_URL, get.c_str());
    }
    // Rows with the time of day differ from the in-process answer; the number of rows does not.
    ok = ok && curl_easy_perform(c) == CURLE_OK && RowCount(body) == RowCount(r.body);
    bytes += body.size();
  }
  curl_slist_free_all(headers);
  curl_easy_cleanup(c);
  return ok;
}

// Each reply cut into rows and fields, as the chain's interpreters read them.
size_t ParseAll(const std::vector<Request>& requests) {
  size_t fields = 0;
  std::vector<AnsiString> row;
  for (const Request& r : requests) {
    if (r.cmd != "OpenSQL") continue;
    const std::string_view body(r.body);
    size_t start = 0;
    while (start < body.size()) {
      size_t end = body.find("\r\n", start);
      if (end == std::string_view::npos) end = body.size();
      TTools::ParseReplyRow(body.substr(start, end - start), row);
      fields += row.size();
      start = end + 2;
    }
  }
  return fields;
}

// The dictionary, topic and link rows of the replies, already read into numbers and texts.
struct StoreRows {
  struct Word {
    int64_t wordId, translationId;
    int32_t wordOwner, partOfSpeech, wordModified, wordSrcModified, owner, modified, srcModified;
    bool wordDeleted, deleted, source, target;
    AnsiString level;
    WideString text, pronunciation, explanation, example, grammar;
  };
  struct Group {
    int64_t id;
    int32_t owner, modified;
    bool deleted;
    WideString name;
  };
  struct Link {
    int64_t groupId, wordId;
    int32_t modified;
    bool deleted;
  };
  std::vector<Word> words;
  std::vector<Group> groups;
  std::vector<Link> links;
};

StoreRows ReadStoreRows(const std::vector<Request>& requests) {
  StoreRows rows;
  auto i64 = [](const AnsiString& t) { return static_cast<int64_t>(std::strtoll(t.c_str(), nullptr, 10)); };
  auto i32 = [](const AnsiString& t) { return static_cast<int32_t>(std::strtol(t.c_str(), nullptr, 10)); };
  std::vector<AnsiString> f;
  for (const Request& r : requests) {
    const bool dic = r.statements.find("FROM szo s, forditas f") != std::string::npos;
    const bool group = r.statements.find("FROM csoport WHERE") != std::string::npos;
    const bool link = r.statements.find("FROM szo_csoport WHERE") != std::string::npos;
    if (!dic && !group && !link) continue;
    const std::string_view body(r.body);
    for (size_t start = 0; start < body.size();) {
      size_t end = body.find("\r\n", start);
      if (end == std::string_view::npos) end = body.size();
      TTools::ParseReplyRow(body.substr(start, end - start), f);
      start = end + 2;
      if (dic && f.size() == 18) {
        const AnsiString lang = vcl::LowerCaseAscii(f[9]);
        rows.words.push_back({i64(f[0]), i64(f[7]), i32(f[1]), i32(f[3]), i32(f[5]), i32(f[6]), i32(f[8]), i32(f[16]),
                              i32(f[17]), i32(f[4]) != 0, i32(f[15]) != 0, lang == "hun", lang == "eng", f[2],
                              vcl::Utf8ToWide(f[10]), vcl::Utf8ToWide(f[11]), vcl::Utf8ToWide(f[12]),
                              vcl::Utf8ToWide(f[13]), vcl::Utf8ToWide(f[14])});
      } else if (group && f.size() == 5) {
        rows.groups.push_back({i64(f[0]), i32(f[1]), i32(f[4]), i32(f[3]) != 0, vcl::Utf8ToWide(f[2])});
      } else if (link && f.size() == 4) {
        rows.links.push_back({i64(f[0]), i64(f[1]), i32(f[3]), i32(f[2]) != 0});
      }
    }
  }
  return rows;
}

// As the chain fills the store on a full refresh, then saves it and reads it back.
bool StoreAlone(const StoreRows& rows, const fs::path& folder, uint32_t version, size_t& words) {
  fs::create_directories(folder);
  TDataTools store(vcl::Utf8ToWide(folder.string() + "/"), version);
  int64_t previous = 0;
  TDic* word = nullptr;
  for (const auto& r : rows.words) {
    if (r.wordId != previous) {
      store.AddWord(r.wordOwner, r.level, r.wordId, r.partOfSpeech, r.wordDeleted, r.wordModified,
                    r.wordSrcModified, word);
      previous = r.wordId;
    }
    if (r.source)
      store.AddSrcTranslation(word, r.owner, r.wordId, r.translationId, r.text, r.deleted, r.modified, r.srcModified);
    if (r.target)
      store.SetDstTranslation(word, r.owner, r.wordId, r.translationId, r.text, r.pronunciation, r.explanation,
                              r.example, r.grammar, r.deleted, r.modified, r.srcModified);
  }
  for (const auto& g : rows.groups) store.AddGroup(g.owner, g.name, g.id, g.deleted, g.modified);
  for (const auto& l : rows.links) store.AddGroupLink(l.deleted, l.modified, l.groupId, l.wordId);
  store.SortGroupLinks();
  const bool ok = store.SaveAll() && store.LoadAll();
  words = store.GetWordList().size();
  return ok;
}

// The milliseconds of each step the program log names ("Sync NAME: outcome, B bytes, R rows, M ms").
std::map<std::string, double> StepMs(const std::string& log) {
  std::map<std::string, double> steps;
  for (size_t p = log.find("Sync "); p != std::string::npos; p = log.find("Sync ", p + 1)) {
    const size_t colon = log.find(':', p), eol = log.find('\n', p);
    const size_t ms = log.rfind(" ms", eol);
    if (colon == std::string::npos || ms == std::string::npos || ms < colon) continue;
    const std::string name = log.substr(p + 5, colon - p - 5);
    if (name.find(' ') != std::string::npos || name.empty()) continue;
    const size_t comma = log.rfind(", ", ms);
    steps[name] += std::atof(log.c_str() + comma + 2);
  }
  return steps;
}

}  // namespace

// One iteration: the chain, then the same requests to the service in-process and with libcurl,
// the parsing and the store alone. The counters are seconds of each (means over the iterations);
// "transfer_s" is libcurl's time beyond the service's, "client_rest_s" the chain's time beyond
// libcurl, parsing and the store (the client's requests, interpreting, the other stores, the
// window), "ratio" the chain over those three parts added (first_ratio of the first iteration,
// later_ratio of the others); request_*_ms are the chain's longer requests as its own log times
// them, interpret_*_ms the handling of their results (interpreters and stores).
static void BM_FullSynchronisation(benchmark::State& state) {
  World& w = TheWorld();
  double chain = 0, service = 0, curl = 0, parse = 0, store = 0, replyBytes = 0, words = 0;
  std::map<std::string, double> steps, interpreting;
  int runs = 0;
  // The first chain of the process meets memory nobody has touched yet; the later ones, and the
  // parts measured after each chain, reuse what the one before freed.
  double firstChain = 0, firstParts = 0;
  for (auto _ : state) {
    const fs::path folder = NewFolder();
    const size_t statementsBefore = w.service->Statements().size(), requestsBefore = w.service->Requests().size();
    const ChainRun run = RunChain(w, folder);
    if (!run.ok) {
      state.SkipWithError(run.failure.c_str());
      fs::remove_all(folder);
      break;
    }
    std::vector<Request> requests = ReadingRequests(*w.service, statementsBefore, requestsBefore);

    auto t = Clock::now();
    std::string failure;
    for (Request& r : requests) {
      testbed::GatewayOutcome out = w.service->Execute(r.db, r.cmd, r.statements);
      if (!out.ok) failure = "the service in-process failed: " + out.error;
      r.body = std::move(out.body);
    }
    const double serviceS = Seconds(Clock::now() - t);

    size_t bytes = 0;
    t = Clock::now();
    if (!FetchWithCurl(w, requests, bytes)) failure = "libcurl did not get what the service answered";
    const double curlS = Seconds(Clock::now() - t);

    t = Clock::now();
    benchmark::DoNotOptimize(ParseAll(requests));
    const double parseS = Seconds(Clock::now() - t);

    const StoreRows rows = ReadStoreRows(requests);
    size_t storedWords = 0;
    t = Clock::now();
    if (!StoreAlone(rows, folder / "store", run.programVersion, storedWords)) failure = "the store alone failed";
    const double storeS = Seconds(Clock::now() - t);
    fs::remove_all(folder);
    if (failure.empty() && storedWords != run.words)
      failure = "the store alone holds " + std::to_string(storedWords) + " words, the chain's " +
                std::to_string(run.words);
    if (!failure.empty()) {
      state.SkipWithError(failure.c_str());
      break;
    }
    if (runs == 0) {
      firstChain = run.seconds;
      firstParts = curlS + parseS + storeS;
    }
    ++runs;
    chain += run.seconds;
    service += serviceS;
    curl += curlS;
    parse += parseS;
    store += storeS;
    replyBytes += static_cast<double>(bytes);
    words = static_cast<double>(run.words);
    for (const auto& [name, ms] : StepMs(run.log)) steps[name] += ms;
    for (const auto& [name, ms] : run.interpreting) interpreting[name] += ms;
    state.SetIterationTime(run.seconds);
  }
  if (runs == 0) return;
  const double n = runs;
  state.counters["chain_s"] = chain / n;
  state.counters["service_s"] = service / n;
  state.counters["libcurl_s"] = curl / n;
  state.counters["transfer_s"] = (curl - service) / n;
  state.counters["parse_s"] = parse / n;
  state.counters["store_s"] = store / n;
  state.counters["client_rest_s"] = (chain - curl - parse - store) / n;
  // The target: the chain within 1.25 times libcurl, parsing and the store added.
  state.counters["ratio"] = chain / (curl + parse + store);
  state.counters["first_chain_s"] = firstChain;
  state.counters["first_ratio"] = firstChain / firstParts;
  if (runs > 1) state.counters["later_ratio"] = (chain - firstChain) / (curl + parse + store - firstParts);
  state.counters["reply_MB"] = replyBytes / n / 1e6;
  state.counters["words"] = words;
  // The longer steps: the request as the chain's log times it, and the interpreting after it.
  for (const auto& [name, ms] : steps)
    if (ms / n >= 50) state.counters["request_" + name + "_ms"] = ms / n;
  for (const auto& [name, ms] : interpreting)
    if (ms / n >= 50) state.counters["interpret_" + name + "_ms"] = ms / n;
}
BENCHMARK(BM_FullSynchronisation)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond)->Apply(benchsupport::Once);
