// First-fit allocation over the block chain, with splitting and growth by
// doubling. Invariant: every free payload and everything behind the end of the
// chain is zero, so every payload handed out is zero-filled; the walk starts at
// `first_free`, since every block before it is in use and cannot fit.
#include "heap/allocator.h"

#include <cstdlib>
#include <cstring>

#include "common/bytes.h"
#include "common/fatal.h"
#include "heap/allocator_inline.h"

namespace {

[[noreturn]] void out_of_memory() { fail("ERROR: out of memory\n"); }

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
    if (capacity > UINT64_MAX / 2) out_of_memory();
    capacity *= 2;
  }
#ifdef ZORVA_FUZZ
  if (capacity > (uint64_t{4} << 20)) out_of_memory();  // the fuzz build's ceiling: 4 MiB
#endif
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
  allocator->first_large = 0;
}

Allocator *ZORVA_CreateAllocator() {
  Allocator *allocator = static_cast<Allocator *>(std::calloc(1, sizeof(Allocator)));
  if (!allocator) out_of_memory();
  allocator->base = static_cast<unsigned char *>(std::calloc(1, kInitialArenaCapacity));
  if (!allocator->base) out_of_memory();
  allocator->capacity = kInitialArenaCapacity;
  return allocator;
}

void ZORVA_DestroyAllocator(Allocator *allocator) {
  if (!allocator) return;
  std::free(allocator->base);
  std::free(allocator);
}

namespace {

// The block at `taken` is in use now, and so is every block between it and the
// header at `next`; a bound at `taken` moves there. `passed` is the first free block that the walk
// went over and that its own bound counts (any for a small request, a large
// one for a large request), or `end` for none: the walk's own bound moves to it,
// or behind `taken` when there is none.
template <bool kLarge>
void move_bounds(Allocator *allocator, uint64_t taken, uint64_t next, uint64_t passed, uint64_t end) {
  uint64_t &own = kLarge ? allocator->first_large : allocator->first_free;
  uint64_t &other = kLarge ? allocator->first_free : allocator->first_large;
  if (other == taken) other = next;
  own = passed < end ? passed : next;
}

// A new block at the end of the chain, at `p`, growing the arena first when it
// has no room. Kept out of the walk so that the walk stays a small leaf.
template <bool kLarge>
[[gnu::noinline]] Handle append_block(Allocator *allocator, uint64_t size, uint64_t p, uint64_t passed) {
  if (size > UINT64_MAX - kBlockHeaderSize - p) out_of_memory();  // no arena could hold it
  uint64_t needed = p + kBlockHeaderSize + size;
  if (needed > allocator->capacity) grow(allocator, needed);
  store_u64(allocator->base, p + kHeaderSizeOffset, size);
  store_u32(allocator->base, p + kHeaderInUseOffset, 1);
  allocator->end = needed;
  move_bounds<kLarge>(allocator, p, needed, passed, p);
  return p + kBlockHeaderSize;
}

// First fit from the request's bound; a free block passed over counts for the
// bound when it has at least `kCounted` bytes.
template <bool kLarge>
Handle first_fit(Allocator *allocator, uint64_t size) {
  constexpr uint64_t kCounted = kLarge ? kLargeRequest : 1;
  unsigned char *base = allocator->base;
  uint64_t end = allocator->end;
  uint64_t p = kLarge ? allocator->first_large : allocator->first_free;
  uint64_t passed = end;
  while (p < end) {
    uint64_t block_size = load_u64(base, p + kHeaderSizeOffset);
    if (load_u32(base, p + kHeaderInUseOffset) == 0) {
      if (block_size >= size) {
        move_bounds<kLarge>(allocator, p, take_block(allocator, p, block_size, size), passed, end);
        return p + kBlockHeaderSize;
      }
      if (passed == end && block_size >= kCounted) passed = p;
    }
    p += kBlockHeaderSize + block_size;
  }
  return append_block<kLarge>(allocator, size, p, passed);
}

}  // namespace

Handle ZORVA_malloc(Allocator *allocator, uint64_t size) {
  if (size == 0) return 0;
  return size >= kLargeRequest ? first_fit<true>(allocator, size) : first_fit<false>(allocator, size);
}

void ZORVA_free(Allocator *allocator, Handle handle) {
  if (handle < kBlockHeaderSize) return;  // names no block (an empty side block)
  uint64_t header = handle - kBlockHeaderSize;
  uint64_t size = load_u64(allocator->base, header + kHeaderSizeOffset);
  store_u32(allocator->base, header + kHeaderInUseOffset, 0);
  std::memset(allocator->base + handle, 0, size);
  if (header < allocator->first_free) allocator->first_free = header;
  if (size >= kLargeRequest && header < allocator->first_large) allocator->first_large = header;
}

uint64_t ZORVA_used(Allocator *allocator) { return chain_end(allocator); }

unsigned char *ZORVA_last_free(Allocator *allocator) { return allocator->base + chain_end(allocator); }

bool ZORVA_hints_exact(const Allocator *allocator) {
  const unsigned char *base = allocator->base;
  bool free_seen = false, large_seen = false;
  uint64_t p = 0;
  while (p + kBlockHeaderSize <= allocator->capacity) {
    uint64_t size = load_u64(base, p + kHeaderSizeOffset);
    if (size == 0) break;
    if (p == allocator->first_free) free_seen = true;
    if (p == allocator->first_large) large_seen = true;
    if (load_u32(base, p + kHeaderInUseOffset) == 0) {
      if (!free_seen) return false;
      if (!large_seen && size >= kLargeRequest) return false;
    }
    p += kBlockHeaderSize + size;
  }
  return p == allocator->end && (free_seen || allocator->first_free == p) && (large_seen || allocator->first_large == p);
}
