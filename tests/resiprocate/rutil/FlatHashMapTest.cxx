#include "rutil/FlatHashMap.hxx"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <unordered_map>
#include <vector>

#include "rutil/Data.hxx"

namespace resip {
namespace {

// Few distinct hashes: long runs of colliding keys that wrap around the end
// of the slots, where the shifting of an erase goes wrong first.
struct CollidingHash {
  size_t operator()(const Data& key) const { return std::hash<Data>()(key) % 3; }
};

// Keys short enough to live inside a Data and long enough to live on the
// heap: moving either kind must keep it intact.
Data keyOf(uint32_t n) {
  return n % 2 == 0 ? Data(n) : Data("z9hG4bK-a-branch-long-enough-") + Data(n);
}

// The map against std::unordered_map over a random run of inserts, finds
// and erases; values are unique_ptrs whose targets must survive every move.
template <class Map>
void checkAgainstModel(uint32_t keySpace, int steps, unsigned seed) {
  Map map;
  std::unordered_map<Data, int*> model;  // key -> the value's target
  std::mt19937 random(seed);
  const auto check = [&](const char* when, int step) {
    ASSERT_EQ(map.size(), model.size()) << when << " step " << step;
    ASSERT_EQ(map.empty(), model.empty());
    std::unordered_map<Data, int*> seen;
    for (const auto& [key, value] : map) {
      ASSERT_TRUE(seen.emplace(key, value.get()).second) << "visited twice: " << key;
    }
    ASSERT_TRUE(seen == model) << when << " step " << step;
  };
  for (int step = 0; step < steps; ++step) {
    const uint32_t n = random() % keySpace;
    const Data key = keyOf(n);
    const auto modelled = model.find(key);
    const auto found = map.find(key);
    ASSERT_EQ(found != map.end(), modelled != model.end()) << key << " step " << step;
    if (found != map.end()) {
      ASSERT_EQ(found->first, key);
      ASSERT_EQ(found->second.get(), modelled->second);
      ASSERT_EQ(*found->second, static_cast<int>(n));
    }
    switch (random() % 4) {
      case 0:
      case 1: {  // insert, or keep what is there
        auto value = std::make_unique<int>(n);
        int* target = value.get();
        const auto [entry, inserted] = map.emplace(key, std::move(value));
        ASSERT_EQ(inserted, modelled == model.end());
        ASSERT_EQ(entry->first, key);
        // A refused value stays with the caller.
        ASSERT_EQ(value == nullptr, inserted);
        if (inserted) {
          model.emplace(key, target);
        }
        break;
      }
      case 2:  // erase by key
        ASSERT_EQ(map.erase(key), model.erase(key));
        break;
      default:  // erase a found entry
        if (found != map.end()) {
          map.erase(found);
          model.erase(modelled);
        }
        break;
    }
    if (step % (steps / 20) == 0) {
      check("during the run", step);
      if (::testing::Test::HasFatalFailure()) {
        return;
      }
    }
  }
  check("at the end", steps);
}

struct ModelCase {
  const char* name;
  uint32_t keySpace;  // small: mostly hits; large: the map keeps growing
  int steps;
  bool colliding;  // with CollidingHash too (a look-up then reads every entry)
};

const ModelCase kModelCases[] = {
    {"few keys, heavy churn", 40, 20000, true},
    {"keys around a growth", 300, 30000, true},
    {"many keys, growing", 20000, 60000, false},
};

TEST(FlatHashMapTest, BehavesAsStdUnorderedMapUnderChurn) {
  for (const ModelCase& c : kModelCases) {
    SCOPED_TRACE(c.name);
    for (unsigned seed : {1u, 2u, 3u}) {
      checkAgainstModel<FlatHashMap<Data, std::unique_ptr<int>>>(c.keySpace, c.steps, seed);
      if (c.colliding) {
        checkAgainstModel<FlatHashMap<Data, std::unique_ptr<int>, CollidingHash>>(c.keySpace,
                                                                                  c.steps, seed);
      }
    }
  }
}

// Growth moves the entries, never the values' targets: the stack holds
// pointers to its transactions across inserts.
TEST(FlatHashMapTest, GrowthKeepsEveryEntryAndItsValue) {
  FlatHashMap<Data, std::unique_ptr<int>> map;
  std::vector<int*> targets;
  constexpr int kEntries = 100000;
  size_t growths = 0;
  for (int n = 0; n < kEntries; ++n) {
    const size_t capacity = map.capacity();
    targets.push_back(map.emplace(keyOf(n), std::make_unique<int>(n)).first->second.get());
    growths += map.capacity() != capacity ? 1 : 0;
  }
  EXPECT_GT(growths, 10u);
  ASSERT_EQ(map.size(), size_t{kEntries});
  for (int n = 0; n < kEntries; ++n) {
    const auto entry = map.find(keyOf(n));
    ASSERT_NE(entry, map.end()) << n;
    EXPECT_EQ(entry->second.get(), targets[n]);
    EXPECT_EQ(*entry->second, n);
  }
}

// A value that counts how often values of its kind were moved.
struct Counted {
  static inline size_t moves = 0;
  explicit Counted(int value) : n(value) {}
  Counted(Counted&& other) noexcept : n(other.n) { ++moves; }
  int n;
};

// Growth moves the entries to the new array a few at each later insert: no
// one insert stops its thread to move them all (the last growth here, done
// at once, moved 81,920 entries in one insert), and every entry stays
// findable while they move.
TEST(FlatHashMapTest, GrowthSpreadsItsMovesOverLaterInserts) {
  FlatHashMap<Data, Counted> map;
  constexpr int kEntries = 100000;
  size_t mostMovesInOneInsert = 0;
  for (int n = 0; n < kEntries; ++n) {
    const size_t before = Counted::moves;
    map.emplace(keyOf(n), n);
    mostMovesInOneInsert = std::max(mostMovesInOneInsert, Counted::moves - before);
    const auto early = map.find(keyOf(n / 2));
    ASSERT_NE(early, map.end()) << n;
    ASSERT_EQ(early->second.n, n / 2);
  }
  EXPECT_LE(mostMovesInOneInsert, 64u);
  size_t visited = 0;
  for (const auto& [key, value] : map) {
    ASSERT_EQ(key, keyOf(value.n));
    ++visited;
  }
  EXPECT_EQ(visited, size_t{kEntries});
}

// Entries inserted and erased forever on a map of steady size: without
// tombstones the slots do not fill up, so the map neither grows nor slows.
TEST(FlatHashMapTest, SteadyChurnDoesNotGrowTheMap) {
  FlatHashMap<Data, int> map;
  constexpr int kLive = 1000;
  for (int n = 0; n < kLive; ++n) {
    map.emplace(keyOf(n), n);
  }
  const size_t capacity = map.capacity();
  for (int n = kLive; n < 200 * kLive; ++n) {
    ASSERT_EQ(map.erase(keyOf(n - kLive)), 1u);
    map.emplace(keyOf(n), n);
  }
  EXPECT_EQ(map.capacity(), capacity);
  EXPECT_EQ(map.size(), size_t{kLive});
}

TEST(FlatHashMapTest, IndexingInsertsAValueInitialisedEntryOnce) {
  FlatHashMap<Data, int> map;
  EXPECT_EQ(map.find("absent"), map.end());
  EXPECT_EQ(map.erase("absent"), 0u);
  map["a"] += 2;
  map["a"] += 3;
  EXPECT_EQ(map.size(), 1u);
  EXPECT_EQ(map["a"], 5);
  EXPECT_EQ(map.count("a"), 1u);
  EXPECT_EQ(map.count("b"), 0u);
}

}  // namespace
}  // namespace resip
