// The map of free blocks against a walk of the block chain: after every take
// and every free, on random sequences, its first fit and its free block
// before an offset are the walk's, and free_map_matches holds. The sequences
// pass through few free blocks (the listed form), many, and none again.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "common/bytes.h"
#include "heap/allocator.h"
#include "heap/free_map.h"

namespace {

constexpr uint64_t kNone = UINT64_MAX;

// An arena of blocks laid out as the allocator lays them: a 16-byte header
// (payload size, in-use word) before each payload, the chain from 0 to `end`.
struct Arena {
  std::vector<unsigned char> bytes;
  uint64_t end = 0;
  FreeMap map{};

  explicit Arena(uint64_t capacity) : bytes(capacity, 0) { EXPECT_TRUE(free_map_create(&map, capacity)); }
  ~Arena() { free_map_release(&map); }

  unsigned char *base() { return bytes.data(); }
  uint64_t size_at(uint64_t p) { return load_u64(base(), p + kHeaderSizeOffset); }
  bool free_at(uint64_t p) { return load_u32(base(), p + kHeaderInUseOffset) == 0; }

  // The reference: the chain walked from its start.
  uint64_t walk_first_fit(uint64_t size) {
    for (uint64_t p = 0; p < end; p += kBlockHeaderSize + size_at(p)) {
      if (free_at(p) && size_at(p) >= size) return p;
    }
    return kNone;
  }
  uint64_t walk_before(uint64_t q) {
    uint64_t found = kNone;
    for (uint64_t p = 0; p < end && p < q; p += kBlockHeaderSize + size_at(p)) {
      if (free_at(p)) found = p;
    }
    return found;
  }
  std::vector<uint64_t> in_use() {
    std::vector<uint64_t> blocks;
    for (uint64_t p = 0; p < end; p += kBlockHeaderSize + size_at(p)) {
      if (!free_at(p)) blocks.push_back(p);
    }
    return blocks;
  }

  // First fit as the allocator takes it: the map's answer split, or a new
  // block at the end; false when the arena is full.
  bool take(uint64_t size) {
    uint64_t p = free_map_first_fit(&map, base(), size);
    EXPECT_EQ(p, walk_first_fit(size)) << "first fit of " << size;
    if (p == kNone) {
      if (end + kBlockHeaderSize + size > bytes.size()) return false;
      p = end;
      store_u64(base(), p + kHeaderSizeOffset, size);
      store_u32(base(), p + kHeaderInUseOffset, 1);
      end += kBlockHeaderSize + size;
      return true;
    }
    uint64_t block = size_at(p);
    free_map_remove(&map, base(), p);
    store_u32(base(), p + kHeaderInUseOffset, 1);
    if (block > size + kBlockHeaderSize) {
      store_u64(base(), p + kHeaderSizeOffset, size);
      uint64_t rest = p + kBlockHeaderSize + size;
      store_u64(base(), rest + kHeaderSizeOffset, block - size - kBlockHeaderSize);
      store_u32(base(), rest + kHeaderInUseOffset, 0);
      free_map_add(&map, base(), rest);
    }
    return true;
  }

  // A block freed and merged with its free neighbours in place, as the
  // counted collector frees one.
  void release(uint64_t b) {
    uint64_t left = free_map_before(&map, base(), b);
    EXPECT_EQ(left, walk_before(b)) << "before " << b;
    uint64_t start = b;
    bool merged_left = left != kNone && left + kBlockHeaderSize + size_at(left) == b;
    if (merged_left) start = left;
    uint64_t stop = b + kBlockHeaderSize + size_at(b);
    if (stop < end && free_at(stop)) {
      free_map_remove(&map, base(), stop);
      stop += kBlockHeaderSize + size_at(stop);
    }
    store_u64(base(), start + kHeaderSizeOffset, stop - start - kBlockHeaderSize);
    store_u32(base(), start + kHeaderInUseOffset, 0);
    if (merged_left) {
      free_map_resized(&map, base(), start);
    } else {
      free_map_add(&map, base(), start);
    }
  }

  void check(const char *when) {
    ASSERT_TRUE(free_map_matches(&map, base(), end)) << when;
    for (uint64_t size : {1, 17, 40, 100, 1000}) {
      EXPECT_EQ(free_map_first_fit(&map, base(), size), walk_first_fit(size)) << when << ", size " << size;
    }
  }
};

TEST(FreeMap, AgreesWithTheWalkOnRandomTakesAndFrees) {
  for (uint32_t seed = 1; seed <= 40; seed++) {
    SCOPED_TRACE(seed);
    std::mt19937 random(seed);
    Arena arena(1 << 20);
    // A heap that churns a little (few free blocks), then drops a large share
    // (many), then fills its holes again (none).
    const int phases[][3] = {{400, 80, 60}, {200, 20, 3}, {400, 90, 10}};
    for (const auto &phase : phases) {
      for (int step = 0; step < phase[0]; step++) {
        std::vector<uint64_t> used = arena.in_use();
        if (!used.empty() && static_cast<int>(random() % 100) >= phase[1]) {
          arena.release(used[random() % used.size()]);
        } else {
          uint64_t size = 1 + random() % (random() % 4 == 0 ? 600 : 48);
          arena.take(size);
        }
        arena.check("after a step");
        if (::testing::Test::HasFailure()) return;
      }
      // Every hole filled with blocks of its own size: the map is empty.
      for (uint64_t p = arena.walk_first_fit(1); p != kNone; p = arena.walk_first_fit(1)) {
        arena.take(arena.size_at(p));
      }
      arena.check("with every hole filled");
      EXPECT_EQ(arena.map.count, 0);
      EXPECT_TRUE(arena.map.listed);
    }
  }
}

TEST(FreeMap, KeepsWhatItKnowsWhenItGrowsAndAfterARebuild) {
  Arena arena(1 << 16);
  for (int i = 0; i < 200; i++) arena.take(24 + (i % 5) * 8);
  std::vector<uint64_t> used = arena.in_use();
  for (size_t i = 0; i < used.size(); i += 3) arena.release(used[i]);  // many apart
  arena.check("before growing");
  arena.bytes.resize(1 << 18, 0);
  ASSERT_TRUE(free_map_grow(&arena.map, 1 << 18));
  arena.check("after growing");
  for (int i = 0; i < 50; i++) arena.take(400);
  arena.check("after taking past the old end");
  free_map_rebuild(&arena.map, arena.base(), arena.end);
  arena.check("after a rebuild");
}

}  // namespace
