#pragma once
// TIdMap: a hash map from ids to small values in one flat table (open addressing, linear probing),
// for the stores' indexes of 100,000s of ids: no allocation per entry, so building and freeing an
// index costs little. Pointers to values are valid until the next Insert.
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace lessons {

struct TIdHash {
  // The mixing step of splitmix64: neighbouring ids land far apart.
  static uint64_t Mix(uint64_t x) {
    x ^= x >> 30;
    x *= 0xBF58476D1CE4E5B9ull;
    x ^= x >> 27;
    x *= 0x94D049BB133111EBull;
    return x ^ (x >> 31);
  }
  size_t operator()(int64_t id) const { return static_cast<size_t>(Mix(static_cast<uint64_t>(id))); }
  size_t operator()(const std::pair<int64_t, int64_t>& ids) const {
    return static_cast<size_t>(Mix(static_cast<uint64_t>(ids.first) ^ Mix(static_cast<uint64_t>(ids.second))));
  }
};

template <class Key, class Value, class Hash = TIdHash>
class TIdMap {
 public:
  size_t Size() const { return size_; }
  void Clear() {
    slots_.clear();
    slots_.shrink_to_fit();
    size_ = 0;
  }
  void Reserve(size_t count) {
    size_t capacity = 16;
    while (capacity < 2 * count) capacity *= 2;
    if (capacity > slots_.size()) Rehash(capacity);
  }

  Value* Find(const Key& key) {
    if (slots_.empty()) return nullptr;
    for (size_t i = Hash()(key) & Mask();; i = (i + 1) & Mask()) {
      Slot& s = slots_[i];
      if (!s.used) return nullptr;
      if (s.key == key) return &s.value;
    }
  }
  const Value* Find(const Key& key) const { return const_cast<TIdMap*>(this)->Find(key); }

  // Adds the entry when the key is absent; gives the stored value and whether it was added.
  std::pair<Value*, bool> Insert(const Key& key, const Value& value) {
    if (2 * (size_ + 1) > slots_.size()) Rehash(slots_.empty() ? 16 : 2 * slots_.size());
    for (size_t i = Hash()(key) & Mask();; i = (i + 1) & Mask()) {
      Slot& s = slots_[i];
      if (!s.used) {
        s = {key, value, true};
        ++size_;
        return {&s.value, true};
      }
      if (s.key == key) return {&s.value, false};
    }
  }

  void Erase(const Key& key) {
    if (slots_.empty()) return;
    size_t i = Hash()(key) & Mask();
    while (slots_[i].used && !(slots_[i].key == key)) i = (i + 1) & Mask();
    if (!slots_[i].used) return;
    // Backward shift: later entries of the probe run move up, so no search stops short at the hole.
    for (size_t j = (i + 1) & Mask(); slots_[j].used; j = (j + 1) & Mask()) {
      const size_t home = Hash()(slots_[j].key) & Mask();
      // The entry at j may fill the hole at i unless its home lies cyclically in (i, j].
      const bool homeAfterHole = i <= j ? (home > i && home <= j) : (home > i || home <= j);
      if (!homeAfterHole) {
        slots_[i] = slots_[j];
        i = j;
      }
    }
    slots_[i].used = false;
    --size_;
  }

 private:
  struct Slot {
    Key key{};
    Value value{};
    bool used = false;
  };
  size_t Mask() const { return slots_.size() - 1; }
  void Rehash(size_t capacity) {
    std::vector<Slot> old;
    old.swap(slots_);
    slots_.resize(capacity);
    size_ = 0;
    for (const Slot& s : old)
      if (s.used) Insert(s.key, s.value);
  }

  std::vector<Slot> slots_;
  size_t size_ = 0;
};

}  // namespace lessons
