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

// Where first fit for a request of class `fit` starts: the later of its
// class's bound and the bound of free blocks of any size.
inline uint64_t fit_start(const Allocator *allocator, int32_t fit) {
  uint64_t own = fit_bound(allocator, fit), any = allocator->first_free;
  return own > any ? own : any;
}

// The block at `p` was taken for a request of class `fit` and every block
// before it is in use or too small for the class: the class's bound moves to
// `bound`, and `first_free`, when it named the block, to `next`, the header
// behind the part taken.
inline void fit_taken(Allocator *allocator, int32_t fit, uint64_t p, uint64_t bound, uint64_t next) {
  set_fit_bound(allocator, fit, bound);
  if (allocator->first_free == p) allocator->first_free = next;
}

// ZORVA_malloc's answer, in line, for the commonest case: the block where the
// request's walk starts is free and big enough. Then it is the first fit and
// the walk would stop there at once, so this is the same take, with the same
// bounds after it; otherwise it returns 0 and changes nothing, and the caller
// asks ZORVA_malloc.
inline Handle malloc_take_at_bound(Allocator *allocator, uint64_t size) {
  const int32_t fit = fit_class(size);
  uint64_t p = fit_start(allocator, fit);
  if (p >= allocator->end) return 0;
  unsigned char *base = allocator->base;
  uint64_t block_size = load_u64(base, p + kHeaderSizeOffset);
  if (load_u32(base, p + kHeaderInUseOffset) != 0 || block_size < size) return 0;
  uint64_t next = take_block(allocator, p, block_size, size);
  fit_taken(allocator, fit, p, next, next);
  allocator->requested += kBlockHeaderSize + size;
  return p + kBlockHeaderSize;
}
