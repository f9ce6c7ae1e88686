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
inline uint64_t take_block(Allocator *allocator, uint64_t p, uint64_t block_size, uint64_t size) {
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

// ZORVA_malloc's answer, in line, for the commonest case: the block at the
// request's bound is free and big enough. Then it is the first fit and the
// walk would stop there at once, so this is the same take, and the bound moves
// behind the block; otherwise it returns 0 and changes nothing, and the caller
// asks ZORVA_malloc.
inline Handle malloc_take_at_bound(Allocator *allocator, uint64_t size) {
  uint64_t &bound = allocator->fit_from[fit_class(size)];
  uint64_t p = bound;
  if (p >= allocator->end) return 0;
  unsigned char *base = allocator->base;
  uint64_t block_size = load_u64(base, p + kHeaderSizeOffset);
  if (load_u32(base, p + kHeaderInUseOffset) != 0 || block_size < size) return 0;
  bound = take_block(allocator, p, block_size, size);
  allocator->requested += kBlockHeaderSize + size;
  return p + kBlockHeaderSize;
}
