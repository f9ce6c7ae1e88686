// The allocator's in-line fast paths, for the heap's own constructors and for
// the callers that make a record per step: not part of the allocator's
// interface (allocator.h). Each gives exactly ZORVA_malloc's answer, or
// changes nothing and leaves the request to it.
#pragma once
#include <cstdint>

#include "common/bytes.h"
#include "heap/allocator.h"

// Takes the free block at `p`, of `block_size` bytes, for a request of `size`
// bytes (at most block_size), as first fit does: in use, split when it exceeds
// the request by more than a header. Returns the header a bound that named
// `p` moves to: the remainder, or behind the block, passing a next block in
// use too so that the next request finds the block after it at once.
[[gnu::always_inline]] inline uint64_t take_block(Allocator *allocator, uint64_t p, uint64_t block_size, uint64_t size) {
  unsigned char *base = allocator->base;
  store_u32(base, p + kHeaderInUseOffset, 1);
  uint64_t next;
  if (block_size > size + kBlockHeaderSize) {
    // The remainder's in_use and marked words lie in the zeroed payload.
    store_u64(base, p + kHeaderSizeOffset, size);
    next = p + kBlockHeaderSize + size;
    store_u64(base, next + kHeaderSizeOffset, block_size - size - kBlockHeaderSize);
  } else {
    next = p + kBlockHeaderSize + block_size;
    if (next < allocator->end && load_u32(base, next + kHeaderInUseOffset) != 0) {
      next += kBlockHeaderSize + load_u64(base, next + kHeaderSizeOffset);
    }
  }
  return next;
}

// Takes for a request of `size` bytes, of class `fit`, the free piece of gap
// `gap` of the free blocks' index, which fits it: the gap's tail moves behind
// the part taken, and so does first_free when it named the piece. A gap left
// with nothing free is too small for every class: the class's search starts
// behind it.
[[gnu::always_inline]] inline Handle take_from_gap(Allocator *allocator, int32_t fit, int32_t gap, uint64_t size) {
  FreeIndex *index = &allocator->free_blocks;
  FreeGap &g = index->gaps[gap];
  uint64_t p = g.tail;
  uint64_t block_size = g.size;
  uint64_t next = take_block(allocator, p, block_size, size);
  if (block_size > size + kBlockHeaderSize) {
    g.tail = p + kBlockHeaderSize + size;
    g.size = block_size - size - kBlockHeaderSize;
  } else {
    g.tail = g.limit;
    g.size = 0;
    set_fit_gap(index, fit, gap + 1);
  }
  if (allocator->first_free == p) allocator->first_free = next;
  return p + kBlockHeaderSize;
}

// ZORVA_malloc's answer, in line, for the commonest case: the first gap that
// may fit the request's class fits it. Then it is the first fit, so this is
// the same take, with the same hints after it; otherwise it returns 0 and
// changes nothing, and the caller asks ZORVA_malloc.
[[gnu::always_inline]] inline Handle malloc_take_in_line(Allocator *allocator, uint64_t size) {
  const FreeIndex *index = &allocator->free_blocks;
  const int32_t fit = fit_class(size);
  int32_t gap = fit_gap(index, fit);
  if (gap >= index->count || index->gaps[gap].size < size) return 0;  // count is 0 for an index not valid
  allocator->requested += kBlockHeaderSize + size;
  return take_from_gap(allocator, fit, gap, size);
}
