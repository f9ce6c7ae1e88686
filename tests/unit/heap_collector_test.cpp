// Mark, sweep and merge: what survives, what is freed, and the chain left behind.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/bytes.h"
#include "heap/collector.h"
#include "heap/value.h"
#include "heap_fixture.h"

namespace {

// Builds records with the obj_new functions, passes gc_collect an explicit list of root handles,
// and reads the headers and payloads left behind. What the roots don't keep is zeroed and marked
// free, and neighbouring free blocks become one. An integer record takes 16 + 40 = 56 bytes, so
// three in a row have handles 16, 72 and 128, which the tests use directly as roots.
// gc_chain_is_tidy checks the whole chain after a collection and is itself tested on chains
// written by hand.
class Collector : public HeapTest {};

TEST_F(Collector, ThreeIntegersThenOneRootThenNone) {
  Handle x = obj_new_int(a, 1), y = obj_new_int(a, 2), z = obj_new_int(a, 3);
  ASSERT_EQ(x, 16u);
  ASSERT_EQ(y, 72u);
  ASSERT_EQ(z, 128u);

  Handle roots[] = {72};
  gc_collect(a, roots, 1);
  // The blocks of x and z are both free now, but y lies between them, so neither has a free
  // neighbour to merge with.
  EXPECT_EQ(header_of(x).size, 40u);
  EXPECT_EQ(header_of(x).in_use, 0u);
  EXPECT_TRUE(all_zero(x, x + 40));
  EXPECT_EQ(header_of(y).size, 40u);
  EXPECT_EQ(header_of(y).in_use, 1u);
  EXPECT_EQ(header_of(y).marked, 0);
  EXPECT_EQ(obj_kind(a, y), OBJ_INT);
  EXPECT_EQ(obj_int_value(a, y), 2);
  EXPECT_EQ(header_of(z).size, 40u);
  EXPECT_EQ(header_of(z).in_use, 0u);
  EXPECT_EQ(ZORVA_used(a), 168u) << "the end of the chain stays where it was";
  EXPECT_TRUE(gc_chain_is_tidy(a));

  gc_collect(a, nullptr, 0);
  BlockHeader merged = read_block_header(a, 0);
  // One header remains and two are absorbed into the payload: 40 + 16 + 40 + 16 + 40 = 152.
  EXPECT_EQ(merged.size, 152u);
  EXPECT_EQ(merged.in_use, 0u);
  EXPECT_EQ(merged.marked, 0);
  EXPECT_TRUE(all_zero(16, 1024)) << "absorbed headers are zeroed too";
  EXPECT_EQ(ZORVA_used(a), 168u);
  EXPECT_TRUE(gc_chain_is_tidy(a));
}

TEST_F(Collector, AllocationAfterMergeTakesTheRunStartAndSplits) {
  obj_new_int(a, 1);
  obj_new_int(a, 2);
  obj_new_int(a, 3);
  gc_collect(a, nullptr, 0);
  EXPECT_EQ(ZORVA_malloc(a, 40), 16u);
  EXPECT_EQ(header_of(16).size, 40u);
  BlockHeader rest = read_block_header(a, 56);
  // The free run of 152 gives 40 to the request and 16 to a new header at 56, which leaves 96.
  EXPECT_EQ(rest.size, 96u);
  EXPECT_EQ(rest.in_use, 0u);
}

TEST_F(Collector, RootedStringKeepsItsCharacters) {
  Handle kept = obj_new_string(a, "keep");
  Handle lost = obj_new_string(a, "lose");
  // The characters' handle has to be read before the collection, because the sweep zeroes the
  // record that holds it.
  Handle lost_chars = load_u64(a->base, lost + 8);
  Handle roots[] = {kept};
  gc_collect(a, roots, 1);
  EXPECT_EQ(header_of(kept).in_use, 1u);
  EXPECT_STREQ(obj_string_chars(a, kept), "keep");
  // The string's characters live in a block of their own, whose handle is at offset 8 of the
  // record; marking the record must mark that block too.
  EXPECT_EQ(header_of(load_u64(a->base, kept + 8)).in_use, 1u);
  EXPECT_EQ(header_of(lost).in_use, 0u);
  // The 5 is the four letters and the terminating NUL.
  EXPECT_EQ(header_of(lost).size, 40u + 16 + 5) << "record and characters merged";
  EXPECT_TRUE(all_zero(lost, lost_chars + 5));
  EXPECT_TRUE(gc_chain_is_tidy(a));
}

TEST_F(Collector, ListElementsAreNotFollowed) {
  Handle list = obj_new_list(a, 1);
  Handle items = load_u64(a->base, list + 8);
  Handle element = obj_new_string(a, "x");
  // The list now refers to the string, yet only the list is a root. Marking reaches the item block
  // and stops there, so a caller must root each element it wants to keep.
  store_u64(a->base, items, element);
  Handle roots[] = {list};
  gc_collect(a, roots, 1);
  EXPECT_EQ(header_of(list).in_use, 1u);
  EXPECT_EQ(header_of(items).in_use, 1u);
  EXPECT_EQ(load_u64(a->base, items), element) << "the item block keeps its bytes";
  // The item block still holds this handle although its block is free, so the handle must not be
  // used after the collection.
  EXPECT_EQ(header_of(element).in_use, 0u);
  EXPECT_TRUE(gc_chain_is_tidy(a));
}

TEST_F(Collector, RootedInstanceKeepsBothSideBlocks) {
  Handle lost = obj_new_int(a, 1);
  Handle instance = obj_new_instance(a, 0, 8, 16);
  Handle roots[] = {instance};
  gc_collect(a, roots, 1);
  EXPECT_EQ(header_of(lost).in_use, 0u);
  EXPECT_EQ(header_of(instance).in_use, 1u);
  // The record holds the handles of its two side blocks at offsets 16 and 24, and marking has to
  // follow both.
  EXPECT_EQ(header_of(load_u64(a->base, instance + 16)).in_use, 1u);
  EXPECT_EQ(header_of(load_u64(a->base, instance + 24)).in_use, 1u);
  EXPECT_TRUE(gc_chain_is_tidy(a));
}

TEST_F(Collector, EmptyListHasNoItemBlockToMark) {
  Handle list = obj_new_list(a, 0);
  // Handle 0 means there is no item block. Marking must skip it, since subtracting the header size
  // from 0 would wrap to an offset far outside the arena.
  EXPECT_EQ(load_u64(a->base, list + 8), 0u);
  Handle roots[] = {list};
  gc_collect(a, roots, 1);
  EXPECT_EQ(header_of(list).in_use, 1u);
  EXPECT_EQ(ZORVA_used(a), 56u);
}

// Root lists over the same three integers and which of them survive.
struct RootsCase {
  const char *name;
  std::vector<Handle> roots;
  // Indexed by order of allocation, so the entries stand for handles 16, 72 and 128.
  bool survives[3];
};

class CollectorRoots : public HeapTest, public ::testing::WithParamInterface<RootsCase> {};

// The table includes a root listed twice, which must act like a single one, and roots of 0, which
// must be skipped without ending the list.
TEST_P(CollectorRoots, ExactlyTheRootedRecordsSurvive) {
  Handle h[3] = {obj_new_int(a, 10), obj_new_int(a, 20), obj_new_int(a, 30)};
  const RootsCase &c = GetParam();
  gc_collect(a, c.roots.data(), static_cast<int32_t>(c.roots.size()));
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(header_of(h[i]).in_use == 1, c.survives[i]) << "record " << i;
    if (c.survives[i]) {
      // Checks the value as well as the header, since a sweep could leave a block in use and still
      // damage its payload.
      EXPECT_EQ(obj_int_value(a, h[i]), 10 * (i + 1));
    }
  }
  EXPECT_TRUE(gc_chain_is_tidy(a));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CollectorRoots,
    ::testing::Values(RootsCase{"none", {}, {false, false, false}}, RootsCase{"all", {16, 72, 128}, {true, true, true}},
                      RootsCase{"twice", {128, 128}, {false, false, true}},
                      RootsCase{"zero_root", {0, 16, 0}, {true, false, false}},
                      RootsCase{"ends", {128, 16}, {true, false, true}}),
    [](const ::testing::TestParamInfo<RootsCase> &info) { return std::string(info.param.name); });

// What a tidy chain is, chain by chain: headers written from offset 0, each
// payload zero unless the block is `dirty`, and a stray byte behind the chain
// when `behind` is set.
struct TidyBlock {
  uint64_t size;
  uint32_t in_use;
  int32_t marked;
  // Sets the last payload byte to a non-zero value.
  bool dirty;
};

struct TidyCase {
  const char *name;
  std::vector<TidyBlock> blocks;
  bool behind;
  bool tidy;
};

class CollectorTidy : public HeapTest, public ::testing::WithParamInterface<TidyCase> {};

TEST_P(CollectorTidy, ChainIsTidyExactlyAsACollectionLeavesIt) {
  uint64_t p = 0;
  for (const TidyBlock &b : GetParam().blocks) {
    // Headers are written directly because several cases, such as a mark on a free block or a size
    // of 2000 in a 1024-byte arena, can't come from ordinary allocation.
    write_block_header(a, p, {b.size, b.in_use, b.marked});
    // The write isn't bounds-checked, so a dirty block has to lie inside the arena; the case with
    // the oversized block leaves `dirty` false.
    if (b.dirty) a->base[p + kBlockHeaderSize + b.size - 1] = 0x5a;
    p += kBlockHeaderSize + b.size;
  }
  // Offset 1023 is far behind the chain, which ends at 56 in the case that uses this. Only a check
  // of the space after the last block can find the byte.
  if (GetParam().behind) a->base[a->capacity - 1] = 1;
  EXPECT_EQ(gc_chain_is_tidy(a), GetParam().tidy);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CollectorTidy,
    ::testing::Values(
        TidyCase{"empty", {}, false, true},
        TidyCase{"used_free_used", {{40, 1, 0, true}, {24, 0, 0, false}, {40, 1, 0, true}}, false, true},
        TidyCase{"free_payload_not_zero", {{40, 1, 0, false}, {24, 0, 0, true}}, false, false},
        TidyCase{"two_free_side_by_side", {{24, 0, 0, false}, {24, 0, 0, false}}, false, false},
        TidyCase{"mark_on_a_block_in_use", {{40, 1, 1, false}}, false, false},
        TidyCase{"mark_on_a_free_block", {{40, 1, 0, false}, {40, 0, 1, false}}, false, false},
        TidyCase{"byte_behind_the_chain", {{40, 1, 0, false}}, true, false},
        // An in_use word of 2: kept with its bytes when reached and alone, but
        // the merge joins it with any neighbour that is not in use.
        TidyCase{"odd_word_alone_keeps_its_bytes", {{40, 1, 0, false}, {24, 2, 0, true}, {40, 1, 0, false}}, false, true},
        TidyCase{"odd_word_beside_a_free_block", {{24, 2, 0, false}, {24, 0, 0, false}}, false, false},
        TidyCase{"free_block_beside_an_odd_word", {{24, 0, 0, false}, {24, 2, 0, false}}, false, false},
        TidyCase{"two_odd_words", {{24, 2, 0, false}, {24, 3, 0, false}}, false, false},
        TidyCase{"size_past_the_arena", {{2000, 1, 0, false}}, false, false}),
    [](const ::testing::TestParamInfo<TidyCase> &info) { return std::string(info.param.name); });

TEST_F(Collector, NegativeCountMarksNothing) {
  Handle h = obj_new_int(a, 1);
  // A negative count acts like an empty root list, so h is freed even though its address is
  // passed.
  gc_collect(a, &h, -1);
  EXPECT_EQ(header_of(h).in_use, 0u);
}

TEST_F(Collector, FreeBlockBeforeTheEndStaysOnItsOwn) {
  Handle kept = obj_new_int(a, 1);
  obj_new_int(a, 2);
  Handle roots[] = {kept};
  gc_collect(a, roots, 1);
  // The second collection meets a block that is already free and last in the chain. It has no free
  // neighbour to join and isn't trimmed off, so the chain still ends at 112.
  gc_collect(a, roots, 1);
  EXPECT_EQ(read_block_header(a, 56).size, 40u);
  EXPECT_EQ(read_block_header(a, 56).in_use, 0u);
  EXPECT_EQ(ZORVA_used(a), 112u);
}

}  // namespace
