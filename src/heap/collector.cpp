// Mark, sweep and merge over the block chain. Afterwards every reached block is
// unchanged, no two free blocks are adjacent, every free payload is zero and
// every mark is 0. Never allocates, so the arena never moves here.
#include "heap/collector.h"

#include <cassert>
#include <cstring>

#include "common/bytes.h"
#include "heap/value.h"

namespace {

// in_use and marked read as one word: 0 is a free block, 1 a block in use that
// was not reached, kReachedInUse one that was. Any other word (a mark on a free
// block, an in_use word other than 0 or 1) goes to the general walk.
constexpr uint64_t kReachedInUse = uint64_t{1} << 32 | 1;
static_assert(kHeaderMarkedOffset == kHeaderInUseOffset + 4, "marked follows in_use");

// A block's in_use word once the sweep has been over it: an unmarked block
// that was not free is freed.
uint32_t swept_in_use(uint32_t in_use, int32_t marked) { return marked == 0 ? 0 : in_use; }

// Sweep and merge in one walk, from the block at `p` on, with the bounds
// found before it (`end` for none yet). Each header is read before anything is written
// over it, and whether a block joins a run depends only on its own header after
// the sweep, so the result is that of a whole sweep followed by a whole merge.
// Free payloads are already zero, so a run needs zeroing only over the headers
// it absorbs and the payloads of blocks that were not free (freed now, or marked
// while not in use): one memset from the first such byte to the last.
uint64_t sweep_and_merge_from(Allocator *allocator, uint64_t p, uint64_t first_free, uint64_t kept) {
  unsigned char *base = allocator->base;
  uint64_t end = allocator->end;
  while (p < end) {
    uint64_t size = load_u64(base, p + kHeaderSizeOffset);
    uint64_t next = p + kBlockHeaderSize + size;
    if (load_u64(base, p + kHeaderInUseOffset) == kReachedInUse) {
      store_i32(base, p + kHeaderMarkedOffset, 0);
      kept += next - p;
      p = next;
      continue;
    }
    uint32_t old_in_use = load_u32(base, p + kHeaderInUseOffset);
    int32_t marked = load_i32(base, p + kHeaderMarkedOffset);
    if (marked != 0) store_i32(base, p + kHeaderMarkedOffset, 0);
    uint32_t in_use = swept_in_use(old_in_use, marked);
    if (in_use == 1) {
      kept += next - p;
      p = next;
      continue;
    }
    if (first_free == end) first_free = p;
    uint64_t dirty_from = old_in_use != 0 ? p + kBlockHeaderSize : next;
    uint64_t dirty_to = next;
    uint64_t run_end = next;
    while (run_end < end) {
      uint64_t next_size = load_u64(base, run_end + kHeaderSizeOffset);
      uint64_t flags = load_u64(base, run_end + kHeaderInUseOffset);
      uint32_t next_in_use = static_cast<uint32_t>(flags);
      if (next_in_use == 1 && (flags >> 32) != 0) break;  // reached and in use
      uint64_t after = run_end + kBlockHeaderSize + next_size;
      dirty_to = next_in_use != 0 ? after : run_end + kBlockHeaderSize;
      run_end = after;
    }
    if (run_end == next) {
      // A lone block: the sweep zeroes what it frees; the merge leaves it alone.
      if (in_use == 0 && old_in_use != 0) {
        store_u32(base, p + kHeaderInUseOffset, 0);
        std::memset(base + p + kBlockHeaderSize, 0, size);
      }
    } else {
      if (old_in_use != 0) store_u32(base, p + kHeaderInUseOffset, 0);
      store_u64(base, p + kHeaderSizeOffset, run_end - p - kBlockHeaderSize);
      std::memset(base + dirty_from, 0, dirty_to - dirty_from);
    }
    if (run_end != next || in_use == 0) free_index_add(&allocator->free_blocks, p, run_end);
    p = run_end;
  }
  allocator->first_free = first_free;
  return kept;
}

// Zeroes n bytes at p. Most spans a sweep zeroes are a few records long, so
// up to 256 bytes they take 16-byte stores that may overlap, instead of a call.
inline void zero_span(unsigned char *p, uint64_t n) {
  static const unsigned char kZero[16] = {};
  auto zero16 = [](unsigned char *at) { std::memcpy(at, kZero, 16); };
  if (n < 16 || n > 256) {
    std::memset(p, 0, n);
  } else if (n > 128) {
    for (uint64_t i = 0; i < 128; i += 16) {
      zero16(p + i);
      zero16(p + n - 128 + i);
    }
  } else if (n < 32) {
    zero16(p);
    zero16(p + n - 16);
  } else if (n < 64) {
    zero16(p);
    zero16(p + 16);
    zero16(p + n - 32);
    zero16(p + n - 16);
  } else {
    zero16(p);
    zero16(p + 16);
    zero16(p + 32);
    zero16(p + 48);
    zero16(p + n - 64);
    zero16(p + n - 48);
    zero16(p + n - 32);
    zero16(p + n - 16);
  }
}

// The same sweep and merge for chains whose headers hold only those three
// words, the chains every collection and allocation leave. A run starts at a
// free or unreached block and takes every following block that is not reached;
// it becomes one free block. Its bytes to zero are one span: from the first
// unreached block's in_use word (its mark is already 0) or else from the first
// absorbed header, to the end of the last unreached payload or absorbed header
// (free payloads are zero already). At the first other word the general walk
// takes over at the start of the run it is in, before anything of that run is
// written, so the result is the general walk's.
uint64_t sweep_and_merge(Allocator *allocator) {
  unsigned char *base = allocator->base;
  const uint64_t end = allocator->end;
  uint64_t first_free = end;
  free_index_clear(&allocator->free_blocks);
  uint64_t kept = 0;
  uint64_t p = 0;
  while (p < end) {
    uint64_t size = load_u64(base, p + kHeaderSizeOffset);
    uint64_t flags = load_u64(base, p + kHeaderInUseOffset);
    uint64_t run_end = p + kBlockHeaderSize + size;
    if (flags == kReachedInUse) {
      store_i32(base, p + kHeaderMarkedOffset, 0);
      kept += run_end - p;
      p = run_end;
      continue;
    }
    if (flags > 1) return sweep_and_merge_from(allocator, p, first_free, kept);
    uint64_t dirty_from = flags != 0 ? p + kHeaderInUseOffset : run_end;
    uint64_t dirty_to = flags != 0 ? run_end : dirty_from;
    while (run_end < end) {
      uint64_t next_size = load_u64(base, run_end + kHeaderSizeOffset);
      uint64_t next_flags = load_u64(base, run_end + kHeaderInUseOffset);
      if (next_flags > 1) [[unlikely]] {
        if (next_flags == kReachedInUse) break;
        return sweep_and_merge_from(allocator, p, first_free, kept);
      }
      uint64_t after = run_end + kBlockHeaderSize + next_size;
      dirty_to = next_flags != 0 ? after : run_end + kBlockHeaderSize;
      run_end = after;
    }
    if (dirty_to > dirty_from) zero_span(base + dirty_from, dirty_to - dirty_from);
    uint64_t run_size = run_end - p - kBlockHeaderSize;
    store_u64(base, p + kHeaderSizeOffset, run_size);
    if (first_free == end) first_free = p;
    free_index_add(&allocator->free_blocks, p, run_end);
    p = run_end;
  }
  allocator->first_free = first_free;
  return kept;
}

}  // namespace

void gc_collect(Allocator *allocator, const Handle *roots, int32_t count) {
  for (int32_t i = 0; i < count; i++) {
    if (roots[i] != 0) gc_mark_record(allocator, roots[i]);
  }
  gc_sweep(allocator);
}

uint64_t gc_sweep(Allocator *allocator) {
  uint64_t kept = sweep_and_merge(allocator);
  allocator->swept_at = allocator->requested;
  assert(gc_chain_is_tidy(allocator) && ZORVA_hints_exact(allocator));
  return kept;
}

bool gc_chain_is_tidy(const Allocator *allocator) {
  const unsigned char *base = allocator->base;
  uint64_t capacity = allocator->capacity;
  uint64_t p = 0;
  bool previous_not_in_use = false;
  while (p + kBlockHeaderSize <= capacity) {
    uint64_t size = load_u64(base, p + kHeaderSizeOffset);
    if (size == 0) break;
    if (size > capacity - p - kBlockHeaderSize) return false;
    if (load_i32(base, p + kHeaderMarkedOffset) != 0) return false;
    uint32_t in_use = load_u32(base, p + kHeaderInUseOffset);
    bool not_in_use = in_use != 1;
    if (not_in_use && previous_not_in_use) return false;
    if (in_use == 0) {
      for (uint64_t i = p + kBlockHeaderSize; i < p + kBlockHeaderSize + size; i++) {
        if (base[i] != 0) return false;
      }
    }
    previous_not_in_use = not_in_use;
    p += kBlockHeaderSize + size;
  }
  for (uint64_t i = p; i < capacity; i++) {
    if (base[i] != 0) return false;
  }
  return true;
}
