#pragma once
// The quick mode (ZORV_BENCH_QUICK=1): the test script runs every benchmark program once this way,
// to see that each still runs to its end: the smallest sizes, one iteration, one repetition. Its
// figures mean nothing.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>

namespace benchsupport {

inline bool Quick() {
  static const bool quick = [] {
    const char* v = std::getenv("ZORV_BENCH_QUICK");
    return v && *v && std::strcmp(v, "0") != 0;
  }();
  return quick;
}

// The size measured, or the quick mode's.
template <class T>
T Size(T full, T quick) {
  return Quick() ? quick : full;
}

// For a registration's Apply (last in its chain): one iteration and one repetition in the quick
// mode, the registration's own otherwise.
inline void Once(benchmark::internal::Benchmark* b) {
  if (Quick()) b->Iterations(1)->Repetitions(1);
}

// For a registration's Apply, instead of MinTime(S) (which cannot be combined with a count of
// iterations): at least S seconds, or one iteration in the quick mode.
template <int S>
void MinSeconds(benchmark::internal::Benchmark* b) {
  if (Quick())
    b->Iterations(1);
  else
    b->MinTime(S);
}

}  // namespace benchsupport
