#pragma once
// WaveSummary: levels of per-block minima and maxima of a wave, so that the envelope of any
// sample range costs a few dozen steps however long the range is. Level 0 holds blocks of
// kBlock samples, each further level kFanOut blocks of the one below; only whole blocks are
// summarised, and a query takes the samples outside them from the wave itself.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace wavesmith {

class WaveSummary {
 public:
  static constexpr size_t kBlock = 64;
  static constexpr size_t kFanOut = 8;

  struct Range {
    int16_t min = INT16_MAX;
    int16_t max = INT16_MIN;
    void Add(int16_t v) {
      if (v < min) min = v;
      if (v > max) max = v;
    }
    void Add(const Range& r) {
      if (r.min < min) min = r.min;
      if (r.max > max) max = r.max;
    }
  };

  void Clear() { m_levels.clear(); }
  void Rebuild(const int16_t* samples, size_t size) {
    Clear();
    Extend(samples, size);
  }
  // Summarises the whole blocks that samples[0, size) completes beyond those already held; the
  // held blocks are taken as unchanged (a recording only appends).
  void Extend(const int16_t* samples, size_t size);
  // Applies a non-decreasing mapping to every summarised value: the minimum and maximum of
  // mapped samples are the mapped minimum and maximum.
  template <typename F>
  void Map(F f) {
    for (auto& level : m_levels)
      for (auto& r : level) {
        r.min = f(r.min);
        r.max = f(r.max);
      }
  }
  // Minimum and maximum of samples[a, b); a < b and b within the wave summarised so far.
  Range MinMax(const int16_t* samples, size_t a, size_t b) const;
  // Samples covered by whole level-0 blocks.
  size_t Covered() const { return m_levels.empty() ? 0 : m_levels[0].size() * kBlock; }

 private:
  size_t Unit(size_t level) const;
  size_t Prefix(size_t level) const { return m_levels[level].size() * Unit(level); }
  // Adds the units of level `level` - 1 (samples for level 0) in [lo, hi) and covers the
  // aligned middle with the levels above.
  void Cover(const int16_t* samples, size_t level, size_t lo, size_t hi, Range& out) const;
  void AddUnits(const int16_t* samples, size_t level, size_t lo, size_t hi, Range& out) const;

  std::vector<std::vector<Range>> m_levels;
};

}  // namespace wavesmith
