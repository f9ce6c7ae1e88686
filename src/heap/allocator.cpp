// First-fit allocation over the block chain, with splitting and growth by
// doubling. Invariant: every free payload and everything behind the end of the
// chain is zero, so every payload handed out is zero-filled; a search starts
// where no block before it can fit (allocator.h).
#include "heap/allocator.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "common/bytes.h"
#include "common/run_exit.h"
#include "heap/allocator_inline.h"
#include "heap/arena_memory.h"

namespace {

// Whether an arena can grow depends on its size, and so on the schedule.
[[noreturn]] void out_of_memory(Allocator *allocator) {
  schedule_matters(allocator->run);
  run_fail(allocator->run, "ERROR: out of memory\n");
}

// Offset of the end of the chain: the first header whose size is 0, or the
// first position with fewer than 16 bytes of arena left.
uint64_t chain_end(const Allocator *allocator) {
  uint64_t p = 0;
  while (p + kBlockHeaderSize <= allocator->capacity) {
    uint64_t size = load_u64(allocator->base, p + kHeaderSizeOffset);
    if (size == 0) break;
    p += kBlockHeaderSize + size;
  }
  return p;
}

void grow(Allocator *allocator, uint64_t needed) {
  uint64_t capacity = allocator->capacity * 2;
  while (capacity < needed) {
    if (capacity > UINT64_MAX / 2) out_of_memory(allocator);
    capacity *= 2;
  }
  if (allocator->limit != 0 && capacity > allocator->limit) out_of_memory(allocator);
  unsigned char *buffer = arena_memory_grow(allocator->base, allocator->capacity, capacity);
  if (!buffer) out_of_memory(allocator);
  if (allocator->counts && !free_map_grow(&allocator->free_map, capacity)) allocator->counts->out_of_memory = true;
  allocator->base = buffer;
  allocator->capacity = capacity;
}

}  // namespace

BlockHeader read_block_header(const Allocator *allocator, uint64_t offset) {
  return {load_u64(allocator->base, offset + kHeaderSizeOffset),
          load_u32(allocator->base, offset + kHeaderInUseOffset),
          load_i32(allocator->base, offset + kHeaderMarkedOffset)};
}

void write_block_header(Allocator *allocator, uint64_t offset, BlockHeader header) {
  store_u64(allocator->base, offset + kHeaderSizeOffset, header.size);
  store_u32(allocator->base, offset + kHeaderInUseOffset, header.in_use);
  store_i32(allocator->base, offset + kHeaderMarkedOffset, header.marked);
  // Any header may have changed the chain; 0 is a safe bound.
  allocator->end = chain_end(allocator);
  allocator->first_free = 0;
  free_index_invalidate(&allocator->free_blocks);
  allocator->loose = true;
}

Allocator *ZORVA_CreateAllocator(RunContext *run) {
  Allocator *allocator = static_cast<Allocator *>(std::calloc(1, sizeof(Allocator)));
  if (!allocator) run_fail(run, "ERROR: out of memory\n");
  allocator->run = run;
  allocator->base = arena_memory_new(kInitialArenaCapacity);
  if (!allocator->base) {
    std::free(allocator);
    run_fail(run, "ERROR: out of memory\n");
  }
  allocator->capacity = kInitialArenaCapacity;
  return allocator;
}

void ZORVA_DestroyAllocator(Allocator *allocator) {
  if (!allocator) return;
  arena_memory_release(allocator->base, allocator->capacity);
  free_index_release(&allocator->free_blocks);
  if (allocator->counts) {
    rc_release(allocator->counts);
    std::free(allocator->counts);
  }
  free_map_release(&allocator->free_map);
  std::free(allocator);
}

void ZORVA_CountReferences(Allocator *allocator, FieldReferences references, uint64_t count_from,
                           uint64_t count_below) {
  allocator->references = references;
  allocator->count_from = count_from;
  allocator->count_below = count_below;
}

namespace {

// A new block at the end of the chain, at `p`, growing the arena first when it
// has no room. Kept out of the walk so that the walk stays a small leaf.
[[gnu::noinline]] Handle append_block(Allocator *allocator, uint64_t size, uint64_t p) {
  if (size > UINT64_MAX - kBlockHeaderSize - p) out_of_memory(allocator);  // no arena could hold it
  uint64_t needed = p + kBlockHeaderSize + size;
  if (needed > allocator->capacity) grow(allocator, needed);
  store_u64(allocator->base, p + kHeaderSizeOffset, size);
  store_u32(allocator->base, p + kHeaderInUseOffset, 1);
  allocator->end = needed;
  if (allocator->first_free == p) allocator->first_free = needed;
  return p + kBlockHeaderSize;
}

// First fit from the map of free blocks: the block at first_free when it is
// free and large enough (nothing free lies before it), else the map's answer,
// else a new block at the end. The map follows the take: the block leaves
// it, and a remainder split off joins it.
Handle take_mapped(Allocator *allocator, uint64_t size) {
  unsigned char *base = allocator->base;
  FreeMap *map = &allocator->free_map;
  uint64_t p = allocator->first_free;
  if (!(p < allocator->end && load_u32(base, p + kHeaderInUseOffset) == 0 &&
        load_u64(base, p + kHeaderSizeOffset) >= size)) {
    p = free_map_first_fit(map, base, size);
    if (p == UINT64_MAX) return append_block(allocator, size, allocator->end);
  }
  uint64_t block_size = load_u64(base, p + kHeaderSizeOffset);
  free_map_remove(map, base, p);
  uint64_t next = take_block(allocator, p, block_size, size);
  if (block_size > size + kBlockHeaderSize) free_map_add(map, base, p + kBlockHeaderSize + size);
  if (allocator->first_free == p) allocator->first_free = next;
  return p + kBlockHeaderSize;
}

// First fit from the request's class's first gap in the free blocks' index:
// a gap passed over that is too small for the request but not for its class
// (a class of many sizes) is where the class's next search starts; otherwise
// every gap before the answer is too small for the class. Without a valid
// index, a walk from first_free.
Handle first_fit(Allocator *allocator, uint64_t size) {
  FreeIndex *index = &allocator->free_blocks;
  if (index->valid) {
    const int32_t fit = fit_class(size);
    const uint64_t smallest = fit_smallest(fit);
    int32_t passed = -1;
    for (int32_t gap = fit_gap(index, fit); gap < index->count; gap++) {
      uint64_t gap_size = index->gaps[gap].size;
      if (gap_size >= size) {
        set_fit_gap(index, fit, passed >= 0 ? passed : gap);
        Handle h = take_from_gap(allocator, fit, gap, size);
        if (passed >= 0) set_fit_gap(index, fit, passed);  // the gap passed may fit the class still
        return h;
      }
      if (passed < 0 && gap_size >= smallest) passed = gap;
    }
    set_fit_gap(index, fit, passed >= 0 ? passed : index->count);
    return append_block(allocator, size, allocator->end);
  }
  if (allocator->counts && allocator->free_map.valid) return take_mapped(allocator, size);
  unsigned char *base = allocator->base;
  const uint64_t end = allocator->end;
  uint64_t p = allocator->first_free;
  while (p < end) {
    uint64_t block_size = load_u64(base, p + kHeaderSizeOffset);
    if (load_u32(base, p + kHeaderInUseOffset) == 0 && block_size >= size) {
      uint64_t next = take_block(allocator, p, block_size, size);
      if (allocator->first_free == p) allocator->first_free = next;
      return p + kBlockHeaderSize;
    }
    p += kBlockHeaderSize + block_size;
  }
  return append_block(allocator, size, p);
}

}  // namespace

Handle ZORVA_malloc(Allocator *allocator, uint64_t size) {
  if (size == 0) return 0;
  Handle h = malloc_take_in_line(allocator, size);
  if (h != 0) return h;
  allocator->requested += kBlockHeaderSize + size;
  return first_fit(allocator, size);
}

void ZORVA_free(Allocator *allocator, Handle handle) {
  if (handle < kBlockHeaderSize) return;  // names no block (an empty side block)
  uint64_t header = handle - kBlockHeaderSize;
  uint64_t size = load_u64(allocator->base, header + kHeaderSizeOffset);
  store_u32(allocator->base, header + kHeaderInUseOffset, 0);
  std::memset(allocator->base + handle, 0, size);
  if (header < allocator->first_free) allocator->first_free = header;
  free_index_invalidate(&allocator->free_blocks);  // a free block the index does not know
  allocator->loose = true;
}

uint64_t ZORVA_used(Allocator *allocator) { return chain_end(allocator); }

unsigned char *ZORVA_last_free(Allocator *allocator) { return allocator->base + chain_end(allocator); }

bool ZORVA_hints_exact(const Allocator *allocator) {
  const unsigned char *base = allocator->base;
  const FreeIndex &index = allocator->free_blocks;
  uint64_t p = 0, first_free = UINT64_MAX;
  int32_t gap = 0;
  while (p + kBlockHeaderSize <= allocator->capacity) {
    uint64_t size = load_u64(base, p + kHeaderSizeOffset);
    if (size == 0) break;
    if (p == allocator->first_free && first_free == UINT64_MAX) first_free = p;
    if (load_u32(base, p + kHeaderInUseOffset) == 0) {
      if (first_free == UINT64_MAX) return false;  // a free block before first_free
      if (index.valid) {
        // Every free block is the tail of a gap, as the index has it.
        while (gap < index.count && index.gaps[gap].limit <= p) gap++;
        if (gap == index.count || index.gaps[gap].tail != p || index.gaps[gap].size != size) return false;
        if (p + kBlockHeaderSize + size != index.gaps[gap].limit) return false;
      }
    }
    p += kBlockHeaderSize + size;
  }
  if (p != allocator->end) return false;
  if (first_free == UINT64_MAX && allocator->first_free != p) return false;
  if (!index.valid) return true;
  for (int32_t g = 0; g < index.count; g++) {
    const FreeGap &gap_g = index.gaps[g];
    if (gap_g.tail > gap_g.limit || (g > 0 && index.gaps[g - 1].limit > gap_g.tail)) return false;
    if ((gap_g.tail == gap_g.limit) != (gap_g.size == 0)) return false;
    if (gap_g.tail < gap_g.limit && load_u32(base, gap_g.tail + kHeaderInUseOffset) != 0) return false;
  }
  // No gap before a class's first gap fits the class.
  for (int32_t fit = 0; fit < kFitClasses; fit++) {
    int32_t first = fit_gap(&index, fit);
    if (first > index.count) return false;
    for (int32_t g = 0; g < first; g++) {
      if (index.gaps[g].size >= fit_smallest(fit)) return false;
    }
  }
  return true;
}
