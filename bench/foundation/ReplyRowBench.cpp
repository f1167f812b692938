#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "client/foundation/Tools.h"
#include "bench/support/Quick.h"

namespace {

// About 10 MB of a gateway reply to a dictionary query: CR LF lines of quoted fields, with the
// odd comma, doubled quote and encoded line break inside a field, and Hungarian text in the
// system code page.
const std::string& Reply() {
  static const std::string reply = [] {
    std::mt19937 gen(7);
    const char* words[] = {"apple", "look after sy", "give up", "x-ray", "sg/sy's", "to go", "cheap", "Big Ben"};
    const char* hungarian[] = {"alma", "vigy\xE1z valakire", "feladja", "r\xF6ntgen", "olcs\xF3", "\xE1rv\xEDzt\xFBr\xF5"};
    const char* explanations[] = {"a round fruit, red or green", "to take care of someone", "to stop trying",
                                  "a photograph of the inside of the body", "costing little money"};
    const char* examples[] = {"She said \"\"hello\"\" and left.", "Cat food is cheap.\x01\x02Really cheap.",
                              "I like cats", "He looks after his brother, who is ill."};
    std::string r = "\"!\"\r\n";
    int id = 1000;
    while (r.size() < benchsupport::Size<size_t>(10 * 1000 * 1000, 100 * 1000)) {
      // Appended piece by piece: one field after another, as the gateway writes them.
      const std::string fields[] = {std::to_string(id++),   words[gen() % 8],        hungarian[gen() % 6],
                                    std::to_string(gen() % 17), explanations[gen() % 5], examples[gen() % 4],
                                    "2009-3-7 5:06:59",     std::to_string(gen() % 2)};
      for (size_t i = 0; i < 8; ++i) {
        if (i) r += ',';
        r += '"';
        r += fields[i];
        r += '"';
      }
      r += "\r\n";
    }
    return r;
  }();
  return reply;
}

void BM_ParseReplyRow(benchmark::State& state) {
  const std::string& reply = Reply();
  std::vector<AnsiString> fields;
  for (auto _ : state) {
    size_t rows = 0;
    const char* p = reply.data();
    const char* const end = p + reply.size();
    while (p < end) {
      const char* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
      const char* lineEnd = nl ? nl : end;
      const char* textEnd = (lineEnd > p && lineEnd[-1] == '\r') ? lineEnd - 1 : lineEnd;
      TTools::ParseReplyRow(std::string_view(p, static_cast<size_t>(textEnd - p)), fields);
      rows += fields.size();
      p = nl ? nl + 1 : end;
    }
    benchmark::DoNotOptimize(rows);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(reply.size()));
}
BENCHMARK(BM_ParseReplyRow)->Unit(benchmark::kMillisecond)->Apply(benchsupport::Once);

// The floor: one memchr over the same bytes for a byte that is not there.
void BM_MemchrSameBytes(benchmark::State& state) {
  const std::string& reply = Reply();
  for (auto _ : state) {
    const void* hit = std::memchr(reply.data(), '\x7f', reply.size());
    benchmark::DoNotOptimize(hit);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(reply.size()));
}
BENCHMARK(BM_MemchrSameBytes)->Unit(benchmark::kMillisecond)->Apply(benchsupport::Once);

}  // namespace
