// The composer's mode-2 save of a 1,000-word lesson of 4,000 translation ids against the reference
// service on loopback, from the click on "Rendben" to the message: the backup, the flattening, the
// lesson file rewritten, the batch of one DELETE and 4,000 INSERTs built and sent through the
// gateway client, the backup dropped. Beside it the same batch through TGatewayClient::ExecSQL
// alone. Target: under 1 second.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "client/controls/MainWindowServices.h"
#include "client/drills/questions/FormZORVDrills.h"
#include "client/foundation/GatewayClient.h"
#include "client/lessons/pages/Frame4_2.h"
#include "client/lessons/pages/LessonPagesContext.h"
#include "client/lessons/store/DataTools.h"
#include "client/lessons/store/LessonTools.h"
#include "platform/vcl/Application.h"
#include "testbed/Testbed.h"

namespace {

namespace fs = std::filesystem;
constexpr int kWords = 1000;
constexpr int kOwnPerWord = 3;
constexpr int32_t kUser = 7;
constexpr int64_t kLesson = (int64_t{kUser} << 32) + 1;
constexpr uint32_t kVersion = 0x42000011u;

class Window : public TMainWindowServices {
 public:
  void LogAction(int) override {}
  void ShowPage(vcl::TControl*, const AnsiString&, int) override {}
  void UpdateHelpLink() override {}
  bool LeaveCurrentFrame() override { return true; }
  void SelectCommPage(int) override {}
};

WideString Folder(const fs::path& p) {
  fs::create_directories(p);
  return vcl::Utf8ToWide(p.string() + "/");
}

struct World {
  fs::path root = fs::temp_directory_path() / ("zorv-bench-lessons-save-" + std::to_string(getpid()));
  std::unique_ptr<vcl::TApplication> app;
  std::unique_ptr<testbed::Testbed> service;
  std::unique_ptr<TGatewayClient> gateway;
  std::unique_ptr<TDataTools> data;
  std::unique_ptr<TLessonTools> lessons;
  std::unique_ptr<TFormZORVDrills> drills;
  Window window;
  std::unique_ptr<vcl::TForm> form;
  TFrame4_2* page = nullptr;
  int messages = 0;
  AnsiString batch;

  World() {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char name[] = "bench-lessons-save";
    static char* argv[] = {name, nullptr};
    vcl::InitializeWindows(argc, argv);
    app = std::make_unique<vcl::TApplication>();

    testbed::Options options;
    options.dir = root / "service";
    service = std::make_unique<testbed::Testbed>(options);
    service->Start();
    gateway = std::make_unique<TGatewayClient>();
    gateway->DbHost1 = gateway->DbHost2 = service->HttpAddress();
    gateway->DbProtocol1 = gateway->DbProtocol2 = "http";
    gateway->FlgLessonsEditable = true;

    // 1,000 words of one learned-language and three own-language translations, all in one lesson.
    data = std::make_unique<TDataTools>(Folder(root / "DATA"), kVersion);
    lessons = std::make_unique<TLessonTools>(Folder(root / "LESSON"), kVersion);
    std::vector<int64_t> items;
    for (int w = 0; w < kWords; ++w) {
      const int64_t wordId = 1000000 + int64_t{w} * 10;
      TDic* word = nullptr;
      data->AddWord(0, "", wordId, 1, false, 0, 0, word);
      data->SetDstTranslation(word, 0, wordId, wordId + 1, vcl::Utf8ToWide("word " + std::to_string(w)), u"", u"",
                              u"", u"", false, 0, 0);
      items.push_back(wordId + 1);
      for (int k = 0; k < kOwnPerWord; ++k) {
        data->AddSrcTranslation(word, 0, wordId, wordId + 2 + k, vcl::Utf8ToWide("szó " + std::to_string(w)), false,
                                0, 0);
        items.push_back(wordId + 2 + k);
      }
    }
    if (!lessons->CreateLesson(1, u"Nagy lecke", kLesson, 0, 0, u"", 0, u"", u"", u"", u"") ||
        !lessons->AddItems(items, kLesson))
      std::abort();
    batch = "DELETE FROM lecke_forditas WHERE id_lecke=" + std::to_string(kLesson) + "\r\n";
    for (const int64_t id : items)
      batch += "INSERT INTO lecke_forditas (id_lecke,id_forditas) VALUES (" + std::to_string(kLesson) + "," +
               std::to_string(id) + ")\r\n";

    TDrillsContext dc;
    dc.DataTools = [this] { return data.get(); };
    dc.LessonTools = [this] { return lessons.get(); };
    dc.VoiceStore = [] { return nullptr; };
    dc.UserLangId = [] { return kUser; };
    dc.TrainingLevel = [] { return 0; };
    drills = std::make_unique<TFormZORVDrills>(std::move(dc));
    SetMainWindowServices(&window);

    TLessonPagesContext& c = LessonPagesContext();
    c.DataTools = [this] { return data.get(); };
    c.LessonTools = [this] { return lessons.get(); };
    c.Drills = [this] { return drills.get(); };
    c.UserLangId = [] { return kUser; };
    c.LearnedLangCode = [] { return AnsiString("ENG"); };
    c.OwnLangCode = [] { return AnsiString("HUN"); };
    c.ExecSQL = [this](const AnsiString& statement) { return gateway->ExecSQL(statement); };
    c.Error = [](const AnsiString&) { std::abort(); };
    c.Message = [this](const AnsiString&) { ++messages; };

    form.reset(vcl::New<vcl::TForm>(nullptr));
    form->SetBounds(0, 0, 660, 420);
    form->Show();
    page = vcl::New<TFrame4_2>(form.get());
    page->SetParent(form.get());
    page->SetVisible(true);
  }
  ~World() {
    form.reset();
    LessonPagesContext() = TLessonPagesContext();
    SetMainWindowServices(nullptr);
    drills.reset();
    gateway.reset();
    service.reset();
    app.reset();
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

World& TheWorld() {
  static World world;
  return world;
}

void BM_ComposerSave(benchmark::State& state) {
  World& w = TheWorld();
  for (auto _ : state) {
    state.PauseTiming();
    if (!w.page->Init(2, u"Nagy lecke", kLesson) || w.page->LessonRowCount != kWords) std::abort();
    const int before = w.messages;
    state.ResumeTiming();
    w.page->ZORVColorButtonNextClick(nullptr);
    if (w.messages != before + 1) std::abort();
  }
  state.counters["ids"] = static_cast<double>(w.page->ItemIdCount);
}
BENCHMARK(BM_ComposerSave)->Iterations(5)->Repetitions(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GatewayExecSQLAlone(benchmark::State& state) {
  World& w = TheWorld();
  for (auto _ : state)
    if (!w.gateway->ExecSQL(w.batch)) std::abort();
  state.counters["bytes"] = static_cast<double>(w.batch.size());
}
BENCHMARK(BM_GatewayExecSQLAlone)->Iterations(5)->Repetitions(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
