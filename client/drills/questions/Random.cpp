#include "client/drills/questions/Random.h"

int32_t TRandom::Random(int32_t n) {
  if (n <= 0) return 0;
  // Rejection keeps every value equally likely; a bare modulo would favour the small ones.
  const uint64_t range = static_cast<uint64_t>(n);
  const uint64_t limit = UINT64_MAX - UINT64_MAX % range;
  uint64_t v;
  do {
    v = engine_();
  } while (v >= limit);
  return static_cast<int32_t>(v % range);
}
