// The blocks in use are sorted by offset; what lies between two of them (or
// before the first, or between the last and the end of the chain) is whole
// blocks none of which was reached, which the merge would make one zeroed free
// block. The end of the chain stays where it is.
#include "heap/listed_sweep.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "common/bytes.h"
#include "heap/collector.h"
#include "heap/value.h"

namespace {

// More records than this are sorted no faster than the chain is walked.
constexpr int32_t kMostListed = 256;
// A record and at most two side blocks.
constexpr int32_t kMostBlocks = kMostListed * 3;

// Header offsets of every block in use after the sweep, unsorted.
int32_t blocks_in_use(const Allocator *allocator, const Handle *records, int32_t count, uint64_t *at) {
  const unsigned char *base = allocator->base;
  int32_t n = 0;
  auto side = [&](uint64_t handle) {
    if (handle >= kBlockHeaderSize) at[n++] = handle - kBlockHeaderSize;
  };
  for (int32_t i = 0; i < count; i++) {
    Handle h = records[i];
    at[n++] = h - kBlockHeaderSize;
    switch (load_i32(base, h + kObjKind)) {
      case OBJ_STRING: side(load_u64(base, h + kObjStringChars)); break;
      case OBJ_LIST: side(load_u64(base, h + kObjListItems)); break;
      case OBJ_INSTANCE:
        side(load_u64(base, h + kObjInstanceFieldNames));
        side(load_u64(base, h + kObjInstanceFieldValues));
        break;
      default: break;  // an integer or a float has no side block
    }
  }
  return n;
}

// The gap [from, to) becomes one free block, all zero but its size.
void free_gap(unsigned char *base, uint64_t from, uint64_t to) {
  std::memset(base + from, 0, to - from);
  store_u64(base, from + kHeaderSizeOffset, to - from - kBlockHeaderSize);
}

}  // namespace

uint64_t gc_sweep_listed(Allocator *allocator, const Handle *records, int32_t count) {
  if (count > kMostListed) return gc_sweep(allocator);
  uint64_t at[kMostBlocks];
  int32_t n = blocks_in_use(allocator, records, count, at);
  if (n <= 16) {
    for (int32_t i = 1; i < n; i++) {
      uint64_t v = at[i];
      int32_t j = i;
      for (; j > 0 && at[j - 1] > v; j--) at[j] = at[j - 1];
      at[j] = v;
    }
  } else {
    std::sort(at, at + n);
  }
  unsigned char *base = allocator->base;
  uint64_t kept = 0;
  for (int32_t i = 0; i < n; i++) kept += kBlockHeaderSize + load_u64(base, at[i] + kHeaderSizeOffset);
  const uint64_t end = allocator->end;
  const uint64_t since = allocator->requested - allocator->swept_at;
  if (end - kept > 2 * since + 4096) return gc_sweep(allocator);

  uint64_t first_free = end;
  FreeIndex *index = &allocator->free_blocks;
  free_index_clear(index);
  auto gap = [&](uint64_t from, uint64_t to) {
    free_gap(base, from, to);
    if (first_free == end) first_free = from;
    free_index_add(index, from, to);
  };
  uint64_t from = 0;  // where the next gap starts
  for (int32_t i = 0; i < n; i++) {
    uint64_t p = at[i];
    assert(load_u32(base, p + kHeaderInUseOffset) == 1 && load_i32(base, p + kHeaderMarkedOffset) == 1);
    if (p > from) gap(from, p);
    store_i32(base, p + kHeaderMarkedOffset, 0);
    from = p + kBlockHeaderSize + load_u64(base, p + kHeaderSizeOffset);
  }
  if (end > from) gap(from, end);
  allocator->first_free = first_free;
  allocator->swept_at = allocator->requested;
  assert(gc_chain_is_tidy(allocator) && ZORVA_hints_exact(allocator));
  return kept;
}
