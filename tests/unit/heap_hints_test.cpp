// The allocator's `end`, `first_free` and free blocks' index against plain
// walks, and the whole arena against a model that walks from offset 0 every
// time: the hints and the in-line take may only make first fit cheaper, never
// change a handle or a byte.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "capture.h"
#include "heap/allocator.h"
#include "heap/allocator_inline.h"
#include "heap/collector.h"
#include "heap/listed_sweep.h"
#include "heap_fixture.h"

namespace {

// The end of the chain, found by a plain walk.
uint64_t walked_end(const Allocator *a) {
  uint64_t p = 0;
  while (p + kBlockHeaderSize <= a->capacity) {
    BlockHeader h = read_block_header(a, p);
    if (h.size == 0) break;
    p += kBlockHeaderSize + h.size;
  }
  return p;
}

// True when no free block of at least `smallest` bytes lies before `bound` and
// `bound` is a header on the chain or its end.
bool bound_holds(const Allocator *a, uint64_t bound, uint64_t smallest) {
  uint64_t p = 0;
  while (p < bound && p + kBlockHeaderSize <= a->capacity) {
    BlockHeader h = read_block_header(a, p);
    if (h.size == 0 || (h.in_use == 0 && h.size >= smallest)) return false;
    p += kBlockHeaderSize + h.size;
  }
  return p == bound;
}

void expect_hints_exact(const Allocator *a, const std::string &where) {
  EXPECT_EQ(a->end, walked_end(a)) << where;
  EXPECT_TRUE(bound_holds(a, a->first_free, 1)) << where << ", first_free";
  EXPECT_TRUE(ZORVA_hints_exact(a)) << where;
}

// The arena as it would be with first fit from offset 0 and a sweep followed by
// a merge that zeroes every run, each a walk of its own.
struct Model {
  std::vector<unsigned char> bytes = std::vector<unsigned char>(kInitialArenaCapacity, 0);

  uint64_t size_at(uint64_t p) const {
    uint64_t v;
    std::memcpy(&v, bytes.data() + p, 8);
    return v;
  }
  uint32_t in_use_at(uint64_t p) const {
    uint32_t v;
    std::memcpy(&v, bytes.data() + p + 8, 4);
    return v;
  }
  void set_size(uint64_t p, uint64_t v) { std::memcpy(bytes.data() + p, &v, 8); }
  void set_in_use(uint64_t p, uint32_t v) { std::memcpy(bytes.data() + p + 8, &v, 4); }
  bool at_end(uint64_t p) const { return p + kBlockHeaderSize > bytes.size() || size_at(p) == 0; }

  Handle malloc(uint64_t n) {
    uint64_t p = 0;
    while (!at_end(p)) {
      uint64_t s = size_at(p);
      if (in_use_at(p) == 0 && s >= n) {
        set_in_use(p, 1);
        if (n + kBlockHeaderSize < s) {
          set_size(p, n);
          set_size(p + kBlockHeaderSize + n, s - n - kBlockHeaderSize);
        }
        return p + kBlockHeaderSize;
      }
      p += kBlockHeaderSize + s;
    }
    uint64_t capacity = bytes.size();
    while (capacity < p + kBlockHeaderSize + n) capacity *= 2;
    bytes.resize(capacity, 0);
    set_size(p, n);
    set_in_use(p, 1);
    return p + kBlockHeaderSize;
  }

  void free(Handle h) {
    set_in_use(h - kBlockHeaderSize, 0);
    std::memset(bytes.data() + h, 0, size_at(h - kBlockHeaderSize));
  }

  // Roots here are blocks with zero payloads, so each reads as an integer
  // record and keeps only its own block.
  void collect(const std::vector<Handle> &roots) {
    for (Handle r : roots) bytes[r - kBlockHeaderSize + 12] = 1;
    for (uint64_t p = 0; !at_end(p); p += kBlockHeaderSize + size_at(p)) {
      if (bytes[p + 12] == 0 && in_use_at(p) != 0) free(p + kBlockHeaderSize);
      bytes[p + 12] = 0;
    }
    uint64_t p = 0;
    while (!at_end(p)) {
      uint64_t e = p + kBlockHeaderSize + size_at(p);
      if (in_use_at(p) == 1) {
        p = e;
        continue;
      }
      bool absorbed = false;
      while (!at_end(e) && in_use_at(e) != 1) {
        e += kBlockHeaderSize + size_at(e);
        absorbed = true;
      }
      if (absorbed) {
        std::memset(bytes.data() + p, 0, e - p);
        set_size(p, e - p - kBlockHeaderSize);
      }
      p = e;
    }
  }
};

// One scripted run: requests cycle through `sizes`; every `free_every`-th
// request frees the block made `free_back` requests before it (if still held),
// and every `collect_every`-th collects with every third held block of at least
// 4 bytes (room for a record's kind) as a root.
struct ScriptCase {
  const char *name;
  std::vector<uint64_t> sizes;
  int32_t steps;
  int32_t free_every;
  int32_t free_back;
  int32_t collect_every;
};

class AllocatorHints : public HeapTest, public ::testing::WithParamInterface<ScriptCase> {};

// Beside `a`, which collects with gc_collect, `listed` makes the same
// requests and frees and collects by marking the same roots and sweeping from
// their list (heap/listed_sweep.h): both must stay the model's, byte for byte.
TEST_P(AllocatorHints, MatchAPlainWalkAndChangeNoByte) {
  const ScriptCase &c = GetParam();
  Model model;
  Allocator *listed = ZORVA_CreateAllocator(test_run());
  std::vector<Handle> held;
  std::vector<uint64_t> held_size;
  for (int32_t i = 0; i < c.steps; i++) {
    std::string where = std::string(c.name) + " step " + std::to_string(i);
    uint64_t n = c.sizes[static_cast<size_t>(i) % c.sizes.size()];
    // Every other request goes through the in-line take first, which either
    // is ZORVA_malloc's answer or changes nothing.
    Handle got = 0;
    if (i % 2 == 1) {
      std::vector<unsigned char> before(a->base, a->base + a->capacity);
      Allocator hints = *a;
      got = malloc_take_in_line(a, n);
      if (got == 0) {
        ASSERT_EQ(std::memcmp(a->base, before.data(), a->capacity), 0) << where;
        ASSERT_EQ(a->first_free, hints.first_free) << where;
        ASSERT_EQ(a->end, hints.end) << where;
        ASSERT_EQ(a->requested, hints.requested) << where;
      }
    }
    if (got == 0) got = ZORVA_malloc(a, n);
    ASSERT_EQ(got, model.malloc(n)) << where;
    ASSERT_EQ(ZORVA_malloc(listed, n), got) << where << ", listed sweep";
    // A block that will never be a root gets bytes a sweep must zero when it frees it.
    if (held.size() % 3 != 0 || n < 4) {
      std::memset(a->base + got, 0x5a, n);
      std::memset(listed->base + got, 0x5a, n);
      std::memset(model.bytes.data() + got, 0x5a, n);
    }
    held.push_back(got);
    held_size.push_back(n);
    if (c.free_every > 0 && i % c.free_every == c.free_every - 1 && held.size() > static_cast<size_t>(c.free_back)) {
      size_t victim = held.size() - 1 - static_cast<size_t>(c.free_back);
      if (held[victim] != 0) {
        ZORVA_free(a, held[victim]);
        ZORVA_free(listed, held[victim]);
        model.free(held[victim]);
        held[victim] = 0;
      }
    }
    if (c.collect_every > 0 && i % c.collect_every == c.collect_every - 1) {
      std::vector<Handle> roots;
      for (size_t j = 0; j < held.size(); j++) {
        if (held[j] != 0 && j % 3 == 0 && held_size[j] >= 4) {
          roots.push_back(held[j]);
        } else {
          held[j] = 0;
        }
      }
      gc_collect(a, roots.data(), static_cast<int32_t>(roots.size()));
      for (Handle r : roots) ASSERT_TRUE(gc_mark(listed, r)) << where;
      gc_sweep_listed(listed, roots.data(), static_cast<int32_t>(roots.size()));
      model.collect(roots);
    }
    ASSERT_EQ(a->capacity, model.bytes.size()) << where;
    ASSERT_EQ(std::memcmp(a->base, model.bytes.data(), a->capacity), 0) << where;
    expect_hints_exact(a, where);
    ASSERT_EQ(listed->capacity, model.bytes.size()) << where << ", listed sweep";
    ASSERT_EQ(std::memcmp(listed->base, model.bytes.data(), listed->capacity), 0) << where << ", listed sweep";
    expect_hints_exact(listed, where + ", listed sweep");
    if (HasFailure()) break;
  }
  ZORVA_DestroyAllocator(listed);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AllocatorHints,
    ::testing::Values(ScriptCase{"records_collected", {40}, 300, 0, 0, 7},
                      ScriptCase{"mixed_sizes", {40, 10, 40, 15, 40, 24, 6, 29}, 400, 3, 2, 11},
                      ScriptCase{"frees_only", {40, 1, 57, 100, 8}, 200, 2, 1, 0},
                      ScriptCase{"growth_between_collections", {300, 40, 900, 17, 2000}, 60, 4, 3, 5},
                      ScriptCase{"free_far_back", {40, 56, 72}, 300, 5, 20, 50},
                      ScriptCase{"no_frees_grows", {33, 1, 500}, 80, 0, 0, 0},
                      ScriptCase{"holes_around_the_large_size", {31, 32, 40, 5, 33, 128}, 400, 2, 1, 9},
                      // An instance's three blocks and two short strings a turn, as a growing list
                      // that keeps the instances leaves them: holes of every size between them.
                      ScriptCase{"instances_among_strings", {40, 32, 128, 40, 3, 40, 5}, 700, 0, 0, 31},
                      ScriptCase{"around_the_last_class", {127, 128, 129, 130, 300, 129, 2}, 400, 3, 2, 13}),
    [](const ::testing::TestParamInfo<ScriptCase> &info) { return std::string(info.param.name); });

// Chains written header by header, with the words no allocation makes: marks
// left on free blocks and blocks in use, in_use words of 2. The collector
// takes such chains, from the first such header on, the general way; the
// result must still be the model's, byte for byte, wherever that header lies.
TEST_F(HeapTest, OddHeadersAnywhereCollectAsTheModelDoes) {
  uint32_t seed = 12345;
  auto next = [&seed](uint32_t below) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % below;
  };
  for (int32_t round = 0; round < 300; round++) {
    std::string where = "round " + std::to_string(round);
    // None, a few or many odd words, so that the first one comes early or late.
    const uint32_t odd = round % 3 == 0 ? 0 : (round % 3 == 1 ? 3 : 20);
    ZORVA_DestroyAllocator(a);
    a = ZORVA_CreateAllocator(test_run());
    std::vector<Handle> roots;
    uint64_t p = 0;
    bool previous_free = false;
    while (true) {
      uint64_t size = 1 + next(60);
      if (p + 2 * kBlockHeaderSize + size > a->capacity) break;
      uint32_t pick = next(100);
      // Ordinary chains have no two free blocks side by side; keep to that,
      // since the collector may rely on it only through the general walk.
      uint32_t in_use = pick < 35 && !previous_free ? 0 : (pick < 100 - odd ? 1 : 2);
      // A mark on a block in use is what marking leaves; on a free block it is odd.
      int32_t marked = next(100) < (in_use == 0 ? odd : 20) ? 1 : 0;
      write_block_header(a, p, {size, in_use, marked});
      if (in_use != 0) {
        if (next(100) < 30) {
          roots.push_back(p + kBlockHeaderSize);  // a zero payload reads as an integer
        } else {
          for (uint64_t i = 0; i < size; i++) a->base[p + kBlockHeaderSize + i] = static_cast<unsigned char>(1 + next(250));
        }
      }
      previous_free = in_use == 0;
      p += kBlockHeaderSize + size;
    }
    Model model;
    model.bytes.assign(a->base, a->base + a->capacity);
    gc_collect(a, roots.data(), static_cast<int32_t>(roots.size()));
    model.collect(roots);
    ASSERT_EQ(std::memcmp(a->base, model.bytes.data(), a->capacity), 0) << where;
    expect_hints_exact(a, where);
    if (HasFailure()) return;
  }
}

TEST_F(HeapTest, WrittenHeaderSetsTheHintsAgain) {
  Handle x = ZORVA_malloc(a, 40);
  ZORVA_malloc(a, 40);
  write_block_header(a, x - kBlockHeaderSize, {40, 0, 0});  // frees x behind the allocator's back
  expect_hints_exact(a, "after the write");
  EXPECT_EQ(ZORVA_malloc(a, 40), x) << "first fit finds the block the write freed";
  write_block_header(a, 112, {24, 1, 0});  // a block at the end
  expect_hints_exact(a, "after a block is written at the end");
  EXPECT_EQ(ZORVA_malloc(a, 8), 112u + 16 + 24 + 16);
}

TEST_F(HeapTest, CollectionOverAnEmptyArenaLeavesItEmpty) {
  gc_collect(a, nullptr, 0);
  EXPECT_EQ(a->end, 0u);
  EXPECT_EQ(a->first_free, 0u);
  EXPECT_TRUE(all_zero(0, a->capacity));
  EXPECT_EQ(ZORVA_malloc(a, 40), 16u);
}

}  // namespace
