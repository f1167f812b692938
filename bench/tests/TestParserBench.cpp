// Parsing a large server test (target: under 50 ms for 1,000 items), beside pugixml's own load of
// the same text. Every read walks its path from the root, "(n)" counting siblings, so the parse
// grows with the square of the items.
#include <benchmark/benchmark.h>
#include <pugixml.hpp>

#include <string>

#include "client/drills/questions/Random.h"
#include "client/tests/pages/Frame2.h"
#include "bench/support/Quick.h"

namespace {

const int kItems = benchsupport::Size(1000, 20);

// Half word tests, half grammar items with four answers, as a long test is made.
std::string LargeTest() {
  std::string xml = "<test><id>31</id><meta><duration>0</duration><testmeta><duration>3600</duration>"
                    "<maskAll>0</maskAll><max_soundplay>2</max_soundplay><rewind>1</rewind></testmeta></meta>";
  for (int n = 0; n < kItems; ++n) {
    const std::string id = std::to_string(1000 + n);
    if (n % 2 == 0) {
      xml += "<item><itemtype>wordtest</itemtype><done>0</done><data><id>" + id +
             "</id><type>3</type><question>kutya</question><answer>dog</answer><qlang>hu</qlang>"
             "<alang>en</alang><definition>a domestic animal</definition><example>The dog barks.</example>"
             "<fake1>cat</fake1><fake2>cow</fake2><fake3>nof</fake3></data></item>";
    } else {
      xml += "<item><itemtype>grammar</itemtype><done>0</done><data><id>" + id +
             "</id><exercise><user_input_type>1</user_input_type><comment> Choose </comment><hint>verb</hint>"
             "<question><text>She </text><masked>0</masked></question>"
             "<question><text>goes</text><masked>1</masked></question>"
             "<question><text> home.</text><masked>0</masked></question>"
             "<answer><text>goes</text><correct>1</correct></answer>"
             "<answer><text>go</text><correct>0</correct></answer>"
             "<answer><text>going</text><correct>0</correct></answer>"
             "<answer><text>gone</text><correct>0</correct></answer>"
             "<media><id>" + id + "</id></media></exercise></data></item>";
    }
  }
  return xml + "</test>";
}

void BM_PugixmlLoad(benchmark::State& state) {
  const std::string xml = LargeTest();
  for (auto _ : state) {
    pugi::xml_document doc;
    benchmark::DoNotOptimize(doc.load_buffer(xml.data(), xml.size()));
  }
  state.counters["bytes"] = static_cast<double>(xml.size());
}
BENCHMARK(BM_PugixmlLoad)->Unit(benchmark::kMillisecond)->Apply(benchsupport::Once);

void BM_ParseTest(benchmark::State& state) {
  const std::string xml = LargeTest();
  pugi::xml_document doc;
  doc.load_buffer(xml.data(), xml.size());
  TRandom rng(7);
  const TRandomFn random = [&](int32_t n) { return rng.Random(n); };
  for (auto _ : state) {
    TExerciseList items;
    TTestSettings settings;
    TFrame2::ParseTest(doc, items, settings, false, random);
    if (items.size() != static_cast<size_t>(kItems)) state.SkipWithError("items lost");
    benchmark::DoNotOptimize(items.data());
  }
  state.counters["items"] = kItems;
}
BENCHMARK(BM_ParseTest)->Unit(benchmark::kMillisecond)->Apply(benchsupport::Once);

}  // namespace
