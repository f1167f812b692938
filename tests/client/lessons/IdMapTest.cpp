// TIdMap: the stores' flat id map behaves as a map through growth and erasure.
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "client/lessons/store/IdMap.h"

namespace {

TEST(IdMap, AgreesWithAMapThroughInsertsAndErasures) {
  lessons::TIdMap<int64_t, int> map;
  std::map<int64_t, int> expected;
  std::mt19937_64 random(3);
  for (int step = 0; step < 200000; ++step) {
    // Few keys, many of them near each other, so that probe runs grow long and wrap around.
    const int64_t key = static_cast<int64_t>(random() % 3000) - 1500 + (step % 2 ? (int64_t{5} << 32) : 0);
    switch (random() % 3) {
      case 0: {
        const auto [value, added] = map.Insert(key, step);
        const auto [it, expectedAdded] = expected.emplace(key, step);
        ASSERT_EQ(added, expectedAdded);
        ASSERT_EQ(*value, it->second);
        break;
      }
      case 1:
        map.Erase(key);
        expected.erase(key);
        break;
      default: {
        const int* value = map.Find(key);
        const auto it = expected.find(key);
        ASSERT_EQ(value != nullptr, it != expected.end()) << key;
        if (value) {
          ASSERT_EQ(*value, it->second);
        }
      }
    }
    ASSERT_EQ(map.Size(), expected.size());
  }
  for (const auto& [key, value] : expected) ASSERT_EQ(*map.Find(key), value);
  map.Clear();
  EXPECT_EQ(map.Find(0), nullptr);
  EXPECT_EQ(map.Size(), 0u);
}

TEST(IdMap, PairKeys) {
  lessons::TIdMap<std::pair<int64_t, int64_t>, int> map;
  map.Reserve(10);
  EXPECT_TRUE(map.Insert({1, 2}, 12).second);
  EXPECT_TRUE(map.Insert({2, 1}, 21).second);
  EXPECT_FALSE(map.Insert({1, 2}, 99).second);
  EXPECT_EQ(*map.Find({1, 2}), 12);
  EXPECT_EQ(*map.Find({2, 1}), 21);
  EXPECT_EQ(map.Find({1, 1}), nullptr);
}

}  // namespace
