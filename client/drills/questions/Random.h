#pragma once
// The program's one pseudo-random generator: the question draw, the answer orders and the
// wrong-answer choice all take their numbers from it. The main window seeds it with the time.
#include <cstdint>
#include <functional>
#include <random>

class TRandom {
 public:
  explicit TRandom(uint64_t seed) : engine_(seed) {}
  // Uniform in 0..n-1; 0 when n is 0 or below.
  int32_t Random(int32_t n);

 private:
  std::mt19937_64 engine_;
};

// What a user of random numbers holds: Random(n) as above.
using TRandomFn = std::function<int32_t(int32_t n)>;
