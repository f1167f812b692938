/*
 * Builds and queries the summary levels that the header declares. Extend first appends the whole
 * level-0 blocks a longer buffer now completes, then folds each complete group of kFanOut blocks
 * into the level above, climbing while the level below holds at least kFanOut entries. MinMax
 * starts Cover at level 0. At each level Cover takes the ragged edges through AddUnits and passes
 * the aligned middle up, until the top level, whose remaining units AddUnits scans one by one.
 */
#include "editor/WaveSummary.h"

namespace wavesmith {

// Samples per block of a level: 64 at level 0, 512 at level 1, 4096 at level 2.
size_t WaveSummary::Unit(size_t level) const {
  size_t u = kBlock;
  for (size_t i = 0; i < level; ++i) u *= kFanOut;
  return u;
}

void WaveSummary::Extend(const int16_t* samples, size_t size) {
  if (m_levels.empty()) m_levels.emplace_back();
  auto& base = m_levels[0];
  base.reserve(size / kBlock);
  // Counting from the blocks already held means they are not recomputed; a trailing partial block
  // waits for a later, longer call.
  for (size_t b = base.size(); (b + 1) * kBlock <= size; ++b) {
    Range r;
    for (size_t j = b * kBlock; j < (b + 1) * kBlock; ++j) r.Add(samples[j]);
    base.push_back(r);
  }
  for (size_t level = 1; m_levels[level - 1].size() >= kFanOut; ++level) {
    if (m_levels.size() == level) m_levels.emplace_back();
    const auto& below = m_levels[level - 1];
    auto& here = m_levels[level];
    here.reserve(below.size() / kFanOut);
    for (size_t b = here.size(); (b + 1) * kFanOut <= below.size(); ++b) {
      Range r;
      for (size_t k = b * kFanOut; k < (b + 1) * kFanOut; ++k) r.Add(below[k]);
      here.push_back(r);
    }
  }
}

void WaveSummary::AddUnits(const int16_t* samples, size_t level, size_t lo, size_t hi, Range& out) const {
  if (level == 0) {
    for (size_t j = lo; j < hi; ++j) out.Add(samples[j]);
    return;
  }
  const size_t u = Unit(level - 1);
  const auto& below = m_levels[level - 1];
  // Callers pass lo and hi as multiples of u, so k indexes whole blocks of the level below.
  for (size_t k = lo / u; k < hi / u; ++k) out.Add(below[k]);
}

void WaveSummary::Cover(const int16_t* samples, size_t level, size_t lo, size_t hi, Range& out) const {
  if (lo >= hi) return;
  if (level == m_levels.size()) {
    AddUnits(samples, level, lo, hi, out);
    return;
  }
  // lo and hi are whole units of the level below, and hi lies within what that level covers;
  // so at most kFanOut - 1 of them lie on either side of this level's whole blocks.
  const size_t u = Unit(level);
  // Example at level 0 with lo 100 and hi 5000 (u = 64): first is 128 and last is 4992, so samples
  // 100..128 and 4992..5000 are scanned directly and 128..4992 goes to level 1.
  const size_t first = (lo + u - 1) / u * u;
  size_t last = hi / u * u;
  // Only summarised blocks may be used: with 70 blocks held, last drops to 4480 and the rest is
  // scanned.
  if (last > Prefix(level)) last = Prefix(level);
  if (first >= last) {
    AddUnits(samples, level, lo, hi, out);
    return;
  }
  AddUnits(samples, level, lo, first, out);
  AddUnits(samples, level, last, hi, out);
  Cover(samples, level + 1, first, last, out);
}

WaveSummary::Range WaveSummary::MinMax(const int16_t* samples, size_t a, size_t b) const {
  Range out;
  Cover(samples, 0, a, b, out);
  return out;
}

}  // namespace wavesmith
