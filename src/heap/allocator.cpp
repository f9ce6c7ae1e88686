// First-fit allocation over the block chain, with splitting and growth by
// doubling. Invariant: every free payload and everything behind the end of the
// chain is zero, so every payload handed out is zero-filled; the walk starts at
// the request's bound, since no block before it can fit.
#include "heap/allocator.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <vector>

#include "common/bytes.h"
#include "common/fatal.h"
#include "common/rerun.h"
#include "heap/allocator_inline.h"

namespace {

// Whether an arena can grow depends on its size, and so on the schedule.
[[noreturn]] void out_of_memory() {
  schedule_matters();
  fail("ERROR: out of memory\n");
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
  while (capacity < needed) capacity *= 2;
  if (capacity > kFitOffsetMask) out_of_memory();  // the first-fit bounds hold offsets below 2^48
  if (allocator->limit != 0 && capacity > allocator->limit) out_of_memory();
  unsigned char *buffer = static_cast<unsigned char *>(std::calloc(1, capacity));
  if (!buffer) out_of_memory();
  std::memcpy(buffer, allocator->base, allocator->capacity);
  std::free(allocator->base);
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
  new_fit_epoch(allocator);
}

void new_fit_epoch(Allocator *allocator) {
  allocator->fit_epoch = (allocator->fit_epoch + 1) % kFitEpochs;
  // A bound left from the epoch of the same number, kFitEpochs sweeps ago,
  // must not count again.
  if (allocator->fit_epoch == 0) std::fill(std::begin(allocator->fit_from), std::end(allocator->fit_from), 0);
}

Allocator *ZORVA_CreateAllocator() {
  Allocator *allocator = static_cast<Allocator *>(std::calloc(1, sizeof(Allocator)));
  if (!allocator) out_of_memory();
  allocator->base = static_cast<unsigned char *>(std::calloc(1, kInitialArenaCapacity));
  if (!allocator->base) out_of_memory();
  allocator->capacity = kInitialArenaCapacity;
#ifdef ZORVA_FUZZ
  allocator->limit = uint64_t{4} << 20;
#endif
  return allocator;
}

void ZORVA_ResetAllocator(Allocator *allocator) {
  std::free(allocator->base);
  uint64_t limit = allocator->limit;
  *allocator = Allocator{};
  allocator->limit = limit;
  allocator->base = static_cast<unsigned char *>(std::calloc(1, kInitialArenaCapacity));
  if (!allocator->base) out_of_memory();
  allocator->capacity = kInitialArenaCapacity;
}

void ZORVA_DestroyAllocator(Allocator *allocator) {
  if (!allocator) return;
  std::free(allocator->base);
  std::free(allocator);
}

namespace {

// A new block at the end of the chain, at `p`, growing the arena first when it
// has no room. Kept out of the walk so that the walk stays a small leaf. The
// request's bound moves to `passed`, the first free block the walk went over
// that the bound counts, or behind the new block when there is none (`passed`
// at `p`).
[[gnu::noinline]] Handle append_block(Allocator *allocator, uint64_t size, uint64_t p, uint64_t passed) {
  if (size > UINT64_MAX - kBlockHeaderSize - p) out_of_memory();  // no arena could hold it
  uint64_t needed = p + kBlockHeaderSize + size;
  if (needed > allocator->capacity) grow(allocator, needed);
  store_u64(allocator->base, p + kHeaderSizeOffset, size);
  store_u32(allocator->base, p + kHeaderInUseOffset, 1);
  allocator->end = needed;
  fit_taken(allocator, fit_class(size), p, passed < p ? passed : needed, needed);
  return p + kBlockHeaderSize;
}

// First fit from where the request's walk starts. A free block passed over
// keeps the request's bound where it is when the bound counts it (a request larger than kFitSizes
// passing a block that is too small for it but larger than kFitSizes);
// otherwise every block before the fit is in use or too small for the bound's
// class, and the bound moves behind the block taken.
Handle first_fit(Allocator *allocator, uint64_t size) {
  const int32_t fit = fit_class(size);
  const uint64_t counted = fit_smallest(fit);
  unsigned char *base = allocator->base;
  uint64_t end = allocator->end;
  uint64_t p = fit_start(allocator, fit);
  uint64_t passed = end;
  while (p < end) {
    uint64_t block_size = load_u64(base, p + kHeaderSizeOffset);
    if (load_u32(base, p + kHeaderInUseOffset) == 0) {
      if (block_size >= size) {
        uint64_t next = take_block(allocator, p, block_size, size);
        fit_taken(allocator, fit, p, passed < end ? passed : next, next);
        return p + kBlockHeaderSize;
      }
      if (passed == end && block_size >= counted) passed = p;
    }
    p += kBlockHeaderSize + block_size;
  }
  return append_block(allocator, size, p, passed);
}

}  // namespace

Handle ZORVA_malloc(Allocator *allocator, uint64_t size) {
  if (size == 0) return 0;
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
  for (int32_t fit = 0; fit < kFitClasses && fit_smallest(fit) <= size; fit++) {
    if (header < fit_bound(allocator, fit)) set_fit_bound(allocator, fit, header);
  }
}

uint64_t ZORVA_used(Allocator *allocator) { return chain_end(allocator); }

unsigned char *ZORVA_last_free(Allocator *allocator) { return allocator->base + chain_end(allocator); }

bool ZORVA_hints_exact(const Allocator *allocator) {
  // first[fit]: the first free block the class counts (the end when none);
  // heads: every header of the chain, in order.
  uint64_t first[kFitClasses];
  int32_t covered = 0;
  std::vector<uint64_t> heads;
  const unsigned char *base = allocator->base;
  uint64_t p = 0, first_free = UINT64_MAX;
  while (p + kBlockHeaderSize <= allocator->capacity) {
    uint64_t size = load_u64(base, p + kHeaderSizeOffset);
    if (size == 0) break;
    heads.push_back(p);
    if (load_u32(base, p + kHeaderInUseOffset) == 0) {
      if (first_free == UINT64_MAX) first_free = p;
      while (covered < kFitClasses && fit_smallest(covered) <= size) first[covered++] = p;
    }
    p += kBlockHeaderSize + size;
  }
  if (p != allocator->end) return false;
  heads.push_back(p);
  if (first_free == UINT64_MAX) first_free = p;
  while (covered < kFitClasses) first[covered++] = p;
  auto is_head = [&heads](uint64_t bound) { return std::binary_search(heads.begin(), heads.end(), bound); };
  if (allocator->first_free > first_free || !is_head(allocator->first_free)) return false;
  for (int32_t fit = 0; fit < kFitClasses; fit++) {
    uint64_t bound = fit_bound(allocator, fit);
    if (bound > first[fit] || !is_head(bound)) return false;
  }
  return true;
}
