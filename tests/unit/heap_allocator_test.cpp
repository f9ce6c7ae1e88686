// Allocation, splitting, growth and release in the block chain.
#include <gtest/gtest.h>

#include <cstring>

#include "capture.h"
#include "heap/allocator.h"
#include "heap_fixture.h"

namespace {

// Runs ZORVA_malloc and ZORVA_free on the fixture's arena and checks the bytes they leave. Blocks
// lie end to end from offset 0, each a 16-byte header followed by its payload, and a handle is the
// payload's offset, so the first block has handle 16. The tests allocate in a fixed order, read
// headers back, and compare handles and ZORVA_used with sums of 16 plus size. The parameterized
// suites repeat one scenario over a table of sizes.
class ArenaAllocator : public HeapTest {};

TEST_F(ArenaAllocator, FreshArenaIsEmptyAndZero) {
  EXPECT_EQ(a->capacity, 1024u);
  EXPECT_EQ(ZORVA_used(a), 0u);
  EXPECT_EQ(ZORVA_last_free(a), a->base);
  EXPECT_TRUE(all_zero(0, 1024));
}

// The first block takes 16 + 40 = 56 bytes, so the second header is at 56, its handle is 56 + 16 =
// 72 and the chain ends at 72 + 40 = 112.
TEST_F(ArenaAllocator, TwoBlocksOfFortyAt16And72Use112) {
  EXPECT_EQ(ZORVA_malloc(a, 40), 16u);
  EXPECT_EQ(ZORVA_malloc(a, 40), 72u);
  EXPECT_EQ(ZORVA_used(a), 112u);
  EXPECT_EQ(ZORVA_last_free(a), a->base + 112);
  BlockHeader h = read_block_header(a, 56);
  EXPECT_EQ(h.size, 40u);
  EXPECT_EQ(h.in_use, 1u);
  EXPECT_EQ(h.marked, 0);
}

TEST_F(ArenaAllocator, HeaderBytesAreLittleEndianAtTheirOffsets) {
  // The bytes of size and in_use all differ, so a swapped byte order or a wrong field offset would
  // show. -2 is stored in two's complement as fe ff ff ff.
  write_block_header(a, 100, {0x0102030405060708ull, 0x11223344u, -2});
  const unsigned char want[16] = {8, 7, 6, 5, 4, 3, 2, 1, 0x44, 0x33, 0x22, 0x11, 0xfe, 0xff, 0xff, 0xff};
  EXPECT_EQ(std::memcmp(a->base + 100, want, 16), 0);
  BlockHeader h = read_block_header(a, 100);
  EXPECT_EQ(h.size, 0x0102030405060708ull);
  EXPECT_EQ(h.in_use, 0x11223344u);
  EXPECT_EQ(h.marked, -2);
}

TEST_F(ArenaAllocator, ZeroBytesAllocatesNothing) {
  EXPECT_EQ(ZORVA_malloc(a, 0), 0u);
  EXPECT_EQ(ZORVA_used(a), 0u);
  // Handle 16 proves that the zero request left no header behind.
  EXPECT_EQ(ZORVA_malloc(a, 1), 16u);
}

// A free block of `free_size` (made by freeing the first of two blocks) serving
// a request of `request`.
struct ReuseCase {
  uint64_t free_size;
  uint64_t request;
  // Size in the reused header: the request after a split, otherwise the whole free block, such as
  // 56 for a request of 40.
  uint64_t size_after;
  uint64_t remainder;  // size of the free block split off behind it; 0 for none
};

class AllocatorReuse : public HeapTest, public ::testing::WithParamInterface<ReuseCase> {};

// A split needs room for a 16-byte header and at least one payload byte. With a request of 40, a
// block of 57 leaves 17 and splits off a block of 1, while 56 leaves just 16 and is handed out
// whole. A rest of size 0 would read as the end of the chain.
TEST_P(AllocatorReuse, FirstFitSplitsOnlyBySeventeenOrMore) {
  const ReuseCase &c = GetParam();
  Handle first = ZORVA_malloc(a, c.free_size);
  // This block stays in use behind the freed one, so the reuse has to fit between fixed
  // neighbours.
  Handle second = ZORVA_malloc(a, 8);
  // Without these bytes the zero check below would pass on memory that had never been written.
  std::memset(a->base + first, 0xab, c.free_size);
  ZORVA_free(a, first);
  Handle got = ZORVA_malloc(a, c.request);
  EXPECT_EQ(got, first);
  EXPECT_EQ(header_of(got).size, c.size_after);
  EXPECT_EQ(header_of(got).in_use, 1u);
  EXPECT_TRUE(all_zero(got, got + c.size_after)) << "a reused payload is zero-filled";
  if (c.remainder) {
    BlockHeader rest = read_block_header(a, got + c.size_after);
    EXPECT_EQ(rest.size, c.remainder);
    EXPECT_EQ(rest.in_use, 0u);
    EXPECT_EQ(rest.marked, 0);
  }
  EXPECT_EQ(header_of(second).size, 8u) << "the block behind keeps its place";
  // Reuse and splitting happen inside the old block, so the end of the chain doesn't move.
  EXPECT_EQ(ZORVA_used(a), 16 + c.free_size + 16 + 8);
}

INSTANTIATE_TEST_SUITE_P(Cases, AllocatorReuse,
                         ::testing::Values(ReuseCase{40, 40, 40, 0}, ReuseCase{100, 40, 40, 44},
                                           ReuseCase{56, 40, 56, 0}, ReuseCase{50, 40, 50, 0},
                                           ReuseCase{57, 40, 40, 1}));

TEST_F(ArenaAllocator, FreeBlockTooSmallAtTheEndIsNotEnlarged) {
  Handle small = ZORVA_malloc(a, 10);
  ZORVA_free(a, small);
  Handle big = ZORVA_malloc(a, 40);
  // The free block covers 0 to 26, so the new header is at 26 and the handle is 42.
  EXPECT_EQ(big, 16u + 10 + 16);
  EXPECT_EQ(header_of(small).size, 10u);
  EXPECT_EQ(header_of(small).in_use, 0u);
}

TEST_F(ArenaAllocator, FreeKeepsPlaceAndSizeAndZeroesPayloadWithoutMerging) {
  Handle x = ZORVA_malloc(a, 40);
  Handle y = ZORVA_malloc(a, 40);
  std::memset(a->base + x, 0x5a, 40);
  std::memset(a->base + y, 0x5a, 40);
  write_block_header(a, x - 16, {40, 1, 1});  // a mark survives a free
  ZORVA_free(a, x);
  ZORVA_free(a, y);
  EXPECT_EQ(header_of(x).size, 40u);
  EXPECT_EQ(header_of(x).in_use, 0u);
  EXPECT_EQ(header_of(x).marked, 1);
  EXPECT_EQ(header_of(y).size, 40u);
  EXPECT_EQ(header_of(y).in_use, 0u);
  EXPECT_TRUE(all_zero(x, x + 40));
  EXPECT_TRUE(all_zero(y, y + 40));
  // ZORVA_used measures to the end of the chain, so freed blocks still count: 2 * (16 + 40) = 112.
  EXPECT_EQ(ZORVA_used(a), 112u);
}

// The first request on a fresh arena and the capacity it leaves.
struct GrowthCase {
  uint64_t request;
  uint64_t capacity;
};

class AllocatorGrowth : public HeapTest, public ::testing::WithParamInterface<GrowthCase> {};

// The header counts towards the fit: 1008 + 16 is exactly 1024, 1009 + 16 needs 2048, and 3000 +
// 16 = 3016 doubles twice to 4096.
TEST_P(AllocatorGrowth, DoublesUntilTheBlockFits) {
  EXPECT_EQ(ZORVA_malloc(a, GetParam().request), 16u);
  EXPECT_EQ(a->capacity, GetParam().capacity);
  EXPECT_EQ(ZORVA_used(a), 16 + GetParam().request);
}

INSTANTIATE_TEST_SUITE_P(Cases, AllocatorGrowth,
                         ::testing::Values(GrowthCase{40, 1024}, GrowthCase{1008, 1024}, GrowthCase{1009, 2048},
                                           GrowthCase{2032, 2048}, GrowthCase{2033, 4096},
                                           GrowthCase{3000, 4096}));

TEST_F(ArenaAllocator, GrowthKeepsEveryHandleAndZeroesTheNewSpace) {
  Handle first = ZORVA_malloc(a, 984);  // the chain now ends at 1000
  // The pattern takes 256 different values before it repeats, so bytes copied to a slightly
  // shifted place would be noticed.
  for (uint64_t i = 0; i < 984; i++) a->base[first + i] = static_cast<unsigned char>(i * 7 + 1);
  Handle next = ZORVA_malloc(a, 40);  // needs 1056
  EXPECT_EQ(a->capacity, 2048u);
  // The new header starts at 1000, inside the old arena, and its payload at 1016 runs past the old
  // capacity.
  EXPECT_EQ(next, 1016u);
  for (uint64_t i = 0; i < 984; i++) {
    ASSERT_EQ(a->base[first + i], static_cast<unsigned char>(i * 7 + 1)) << "byte " << i;
  }
  EXPECT_EQ(header_of(first).size, 984u);
  EXPECT_EQ(header_of(next).size, 40u);
  EXPECT_TRUE(all_zero(next, 2048));
}

TEST_F(ArenaAllocator, ChainEndingAtCapacityGrowsAtTheNextBlock) {
  ZORVA_malloc(a, 1008);
  EXPECT_EQ(a->capacity, 1024u);
  EXPECT_EQ(ZORVA_used(a), 1024u);
  // The chain fills the arena exactly, so the next header starts at 1024 and its payload at 1040.
  EXPECT_EQ(ZORVA_malloc(a, 1), 1040u);
  EXPECT_EQ(a->capacity, 2048u);
  EXPECT_EQ(ZORVA_used(a), 1041u);
}

TEST_F(ArenaAllocator, FewerThanSixteenBytesLeftEndTheChain) {
  ZORVA_malloc(a, 1000);  // 8 bytes remain behind the block
  EXPECT_EQ(ZORVA_used(a), 1016u);
  // Eight bytes can't hold a header, so the walk has to stop at 1016. After growth the new header
  // starts there and spans the old capacity, which gives handle 1016 + 16 = 1032.
  EXPECT_EQ(ZORVA_malloc(a, 1), 1032u);
  EXPECT_EQ(a->capacity, 2048u);
}

TEST_F(ArenaAllocator, RequestNoArenaCanHoldIsOutOfMemory) {
  Handle first = ZORVA_malloc(a, 40);
  // Adding the chain's 56 bytes and a 16-byte header to this request wraps around 64 bits to 63,
  // which would seem to fit in 1024, so the size must be refused before such a sum is relied on.
  RunResult r = capture([&] { ZORVA_malloc(a, UINT64_MAX - 8); });
  EXPECT_TRUE(r.ended);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.output, "ERROR: out of memory\n");
  EXPECT_EQ(a->capacity, 1024u) << "the old arena is left as it was";
  EXPECT_EQ(header_of(first).size, 40u);
}

}  // namespace
