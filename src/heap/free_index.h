// The free blocks a sweep left (its gaps), in address order, so that first
// fit finds the leftmost free block large enough without walking the chain.
// Between two sweeps no block is freed, and every take takes the front of a
// free block, so each gap is pieces in use followed by at most one free
// piece, its tail; the index keeps every gap's tail and its size exact. Each
// request size has a class (one per size up to kFitExact bytes, then one per
// power of two), and each class remembers the first gap that may still hold
// a block for it: gaps only shrink, so what was too small stays too small,
// and a search starts where the last one of its class ended. A class's gap
// is kept with the sweep it was found after (its epoch); a sweep starts a new
// epoch instead of setting every class again. A free made by other means
// than a sweep makes the index invalid until the next sweep, and first fit
// walks the chain meanwhile.
#pragma once
#include <cstdint>

constexpr int32_t kFitExact = 128;
constexpr int32_t kFitClasses = kFitExact + 57;  // then [129, 255], [256, 511], ... up to 2^63 and more

constexpr int32_t fit_class(uint64_t size) {
  if (size <= static_cast<uint64_t>(kFitExact)) return static_cast<int32_t>(size) - 1;
  return kFitExact + (63 - __builtin_clzll(size)) - 7;  // 128 for 129..255
}
// The smallest request of a class.
constexpr uint64_t fit_smallest(int32_t fit) {
  if (fit < kFitExact) return static_cast<uint64_t>(fit) + 1;
  if (fit == kFitExact) return kFitExact + 1;
  return uint64_t{1} << (fit - kFitExact + 7);
}

struct FreeGap {
  uint64_t tail;   // the header of its free piece, or its limit when it has none
  uint64_t size;   // its free piece's size, 0 for none
  uint64_t limit;  // the end of the block the sweep left
};

struct FreeIndex {
  FreeGap *gaps;
  int32_t count;     // 0 while the index is not valid
  int32_t capacity;  // gaps the array holds
  bool valid;
  uint32_t epoch;
  uint64_t from[kFitClasses];  // epoch << 32 | gap: a class's first gap that may fit it
};

// A class's first gap that may fit it in this epoch (0 if none was found yet).
inline int32_t fit_gap(const FreeIndex *index, int32_t fit) {
  uint64_t tagged = index->from[fit];
  return static_cast<uint32_t>(tagged >> 32) == index->epoch ? static_cast<int32_t>(static_cast<uint32_t>(tagged)) : 0;
}
inline void set_fit_gap(FreeIndex *index, int32_t fit, int32_t gap) {
  index->from[fit] = static_cast<uint64_t>(index->epoch) << 32 | static_cast<uint32_t>(gap);
}

// A sweep starts with free_index_clear and gives every free block it leaves,
// in address order, to free_index_add. Out of memory for the arrays, the
// index is left invalid.
void free_index_clear(FreeIndex *index);
bool free_index_grow(FreeIndex *index);  // false when there is no memory

inline void free_index_add(FreeIndex *index, uint64_t from, uint64_t to) {
  if (!index->valid) return;
  if (index->count == index->capacity && !free_index_grow(index)) {
    index->valid = false;
    index->count = 0;
    return;
  }
  index->gaps[index->count++] = FreeGap{from, to - from - 16, to};  // 16: a block header
}

// Gives up the index until the next sweep: a block was freed that it does not know.
inline void free_index_invalidate(FreeIndex *index) {
  index->valid = false;
  index->count = 0;
}

void free_index_release(FreeIndex *index);
