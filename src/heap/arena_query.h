// Questions about the arena that the machine asks often and that must cost no
// walk of the chain: each reads at most two block headers. Never moves the
// arena, never changes it.
#pragma once

#include "common/bytes.h"
#include "heap/allocator.h"

// True when no block of the arena is in use: the chain is empty, or it is one
// free block. A collection then has nothing to free, merge or unmark.
inline bool arena_nothing_in_use(const Allocator *allocator) {
  const unsigned char *base = allocator->base;
  uint64_t capacity = allocator->capacity;
  if (capacity < kBlockHeaderSize) return true;
  uint64_t size = load_u64(base, kHeaderSizeOffset);
  if (size == 0) return true;
  if (load_u32(base, kHeaderInUseOffset) != 0 || load_i32(base, kHeaderMarkedOffset) != 0) return false;
  if (size > capacity - kBlockHeaderSize) return false;
  uint64_t next = kBlockHeaderSize + size;
  return next + kBlockHeaderSize > capacity || load_u64(base, next + kHeaderSizeOffset) == 0;
}
