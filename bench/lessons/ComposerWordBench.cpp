// The composer's correction of a learner's own word that 20 of 1,000 lessons hold, against the
// reference service on loopback, from "Módosít" to the rebuilt rows: the two id queries, the
// backup of the lesson folder, the dictionary and every lesson holding the word changed, the
// batch sent, the backup dropped, the dictionary files written, the rows rebuilt. Beside it the
// lesson store's part alone over the same lessons: the six changes as one batch
// (ChangeItemsInAll, as the composer makes them) and as six calls of AddItemBesideInAll and
// RemoveItemFromAll.
// Target: under 1 second.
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
#include "client/lessons/dialogs/Form_ModifyWord.h"
#include "client/lessons/pages/Frame4_2.h"
#include "client/lessons/pages/LessonPagesContext.h"
#include "client/lessons/store/DataTools.h"
#include "client/lessons/store/LessonTools.h"
#include "platform/vcl/Application.h"
#include "bench/support/BenchWindow.h"
#include "platform/vcl/TestHooks.h"
#include "testbed/Testbed.h"
#include "bench/support/Quick.h"

namespace {

namespace fs = std::filesystem;
const int kLessons = benchsupport::Size(1000, 100);
constexpr int kHolding = 20;  // every 50th lesson holds the word
constexpr int kItemsPerLesson = 40;
constexpr int32_t kUser = 7;
constexpr int64_t kBase = int64_t{kUser} << 32;
constexpr uint32_t kVersion = 0x42000011u;

struct World {
  fs::path root = fs::temp_directory_path() / ("zorv-bench-composer-word-" + std::to_string(getpid()));
  static inline char name[] = "bench-composer-word";
  benchsupport::BenchWindow ui{name};
  std::unique_ptr<testbed::Testbed> service;
  std::unique_ptr<TGatewayClient> gateway;
  std::unique_ptr<TDataTools> data;
  std::unique_ptr<TLessonTools> lessons;
  std::unique_ptr<TFormZORVDrills> drills;
  TFrame4_2* page = nullptr;
  int round = 0;
  int64_t dst = kBase + 2;  // the word's learned-language translation at the start
  std::vector<int64_t> own{kBase + 3, kBase + 4};

  World() {
    vcl::testhooks::SetInterceptModals(true);  // the correction dialog is answered from the queue

    testbed::Options options;
    options.dir = root / "service";
    service = std::make_unique<testbed::Testbed>(options);
    service->Start();
    gateway = std::make_unique<TGatewayClient>();
    gateway->DbHost1 = gateway->DbHost2 = service->HttpAddress();
    gateway->DbProtocol1 = gateway->DbProtocol2 = "http";
    gateway->FlgLessonsEditable = true;

    // The learner's own word and 1,000 lessons of common words; every 50th lesson holds the word.
    data = std::make_unique<TDataTools>(benchsupport::StoreFolder(root / "DATA"), kVersion);
    lessons = std::make_unique<TLessonTools>(benchsupport::StoreFolder(root / "LESSON"), kVersion);
    TDic* word = nullptr;
    data->AddWord(kUser, "e", kBase + 1, 0, false, 0, 0, word);
    data->SetDstTranslation(word, kUser, kBase + 1, dst, u"colour", u"", u"", u"", u"", false, 0, 0);
    for (const int64_t id : own) data->AddSrcTranslation(word, kUser, kBase + 1, id, u"szín", false, 0, 0);
    if (!data->SaveAll()) std::abort();
    std::string sql = "INSERT INTO szo (id,id_users_lang,szint) VALUES (" + std::to_string(kBase + 1) + ",7,'e')\r\n";
    sql += "INSERT INTO forditas (id,id_users_lang,id_szo,szo,lang) VALUES (" + std::to_string(dst) + ",7," +
           std::to_string(kBase + 1) + ",'colour','eng')\r\n";
    for (const int64_t id : own)
      sql += "INSERT INTO forditas (id,id_users_lang,id_szo,szo,lang) VALUES (" + std::to_string(id) + ",7," +
             std::to_string(kBase + 1) + ",'szín','hun')\r\n";
    for (int l = 0; l < kLessons; ++l) {
      const int64_t lesson = kBase + 100 + l;
      std::vector<int64_t> items;
      for (int k = 0; k < kItemsPerLesson; ++k) items.push_back(1000000 + int64_t{l} * 100 + k);
      if (l % (kLessons / kHolding) == 0) {
        items.push_back(dst);
        items.insert(items.end(), own.begin(), own.end());
      }
      if (!lessons->CreateLesson(l + 1, vcl::Utf8ToWide("Lecke " + std::to_string(l)), lesson, 0, 0, u"", 0, u"", u"",
                                 u"", u"") ||
          !lessons->AddItems(items, lesson))
        std::abort();
      sql += "INSERT INTO lecke (id,id_users_lang,sortnumber,name) VALUES (" + std::to_string(lesson) + ",7," +
             std::to_string(l + 1) + ",'Lecke')\r\n";
      for (const int64_t id : items)
        sql += "INSERT INTO lecke_forditas (id_lecke,id_forditas) VALUES (" + std::to_string(lesson) + "," +
               std::to_string(id) + ")\r\n";
    }
    if (!gateway->ExecSQL(sql)) std::abort();

    TDrillsContext dc;
    dc.TrainingLevel = [] { return 1; };
    drills = benchsupport::MakeDrills([this] { return data.get(); }, [this] { return lessons.get(); }, kUser, std::move(dc));

    TLessonPagesContext& c = LessonPagesContext();
    c.DataTools = [this] { return data.get(); };
    c.LessonTools = [this] { return lessons.get(); };
    c.Drills = [this] { return drills.get(); };
    c.UserLangId = [] { return kUser; };
    c.TrainingLevel = [] { return 1; };
    c.LearnedLangCode = [] { return AnsiString("ENG"); };
    c.OwnLangCode = [] { return AnsiString("HUN"); };
    c.ExecSQL = [this](const AnsiString& statement) { return gateway->ExecSQL(statement); };
    c.OpenSQL = [this](const AnsiString& statement, vcl::TStrings& rows) { return gateway->OpenSQL(statement, rows); };
    c.Error = [](const AnsiString&) { std::abort(); };

    ui.ShowForm();
    page = vcl::New<TFrame4_2>(ui.form.get());
    page->SetParent(ui.form.get());
    page->SetVisible(true);
    Form_ModifyWord = vcl::New<TForm_ModifyWord>(ui.form.get());
  }
  ~World() {
    ui.form.reset();
    Form_ModifyWord = nullptr;
    LessonPagesContext() = TLessonPagesContext();
    drills.reset();
    gateway.reset();
    service.reset();
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

World& TheWorld() {
  static World world;
  return world;
}

void BM_ReplaceWordInTwentyOfAThousandLessons(benchmark::State& state) {
  World& w = TheWorld();
  for (auto _ : state) {
    state.PauseTiming();
    // The word as the composer lists it; the dialog answered with its correction.
    const WideString text = w.round == 0 ? WideString(u"colour") : vcl::Utf8ToWide("colour " + std::to_string(w.round));
    w.page->TNTEditSearch->SetText(text);
    w.page->TimerSearchTimer(nullptr);
    if (w.page->DictRowCount != 1) std::abort();
    const int64_t oldWord = w.page->DictRows[0].WordId;
    const std::string next = "colour " + std::to_string(++w.round);
    vcl::testhooks::QueueModalAnswer([next](vcl::TCustomForm& f) {
      auto& d = static_cast<TForm_ModifyWord&>(f);
      d.TntRichEditDST->SetText(vcl::Utf8ToWide(next));
      d.TNTEditSRC->SetText(u"szín; színes");
      f.SetModalResult(vcl::mrOk);
    });
    state.ResumeTiming();
    w.page->ModifyWord(0);
    if (w.page->DictRows[0].WordId == oldWord) std::abort();
  }
}
BENCHMARK(BM_ReplaceWordInTwentyOfAThousandLessons)->Iterations(3)->Repetitions(2)->Unit(benchmark::kMillisecond)->UseRealTime()->Apply(benchsupport::Once);

void BM_StoreChangesInAllAlone(benchmark::State& state) {
  World& w = TheWorld();
  TLessonTools& lessons = *w.lessons;
  using Change = TLessonTools::TItemChange;
  const int64_t anchor = w.page->DictRowCount > 0 ? w.page->DictRows[0].DstId : w.dst;
  const int64_t fresh = kBase + 5000000;
  std::vector<Change> changes;
  for (int k = 0; k < 3; ++k) changes.push_back(Change::Beside(anchor, fresh + k));
  for (int k = 0; k < 3; ++k) changes.push_back(Change::Removal(fresh + k));
  for (auto _ : state)
    if (!lessons.ChangeItemsInAll(changes)) std::abort();
}
BENCHMARK(BM_StoreChangesInAllAlone)->Iterations(3)->Repetitions(2)->Unit(benchmark::kMillisecond)->UseRealTime()->Apply(benchsupport::Once);

void BM_StoreAddBesideAndRemoveAlone(benchmark::State& state) {
  World& w = TheWorld();
  TLessonTools& lessons = *w.lessons;
  // As many store calls as the correction makes: three ids beside the word's, then three out.
  const int64_t anchor = w.page->DictRowCount > 0 ? w.page->DictRows[0].DstId : w.dst;
  const int64_t fresh = kBase + 5000000;
  for (auto _ : state) {
    for (int k = 0; k < 3; ++k)
      if (!lessons.AddItemBesideInAll(anchor, fresh + k)) std::abort();
    for (int k = 0; k < 3; ++k)
      if (!lessons.RemoveItemFromAll(fresh + k)) std::abort();
  }
}
BENCHMARK(BM_StoreAddBesideAndRemoveAlone)->Iterations(3)->Repetitions(2)->Unit(benchmark::kMillisecond)->UseRealTime()->Apply(benchsupport::Once);

}  // namespace
