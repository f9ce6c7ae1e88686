// First-fit allocation over the block chain, with splitting and growth by
// doubling. Invariant: every free payload and everything behind the end of the
// chain is zero, so every payload handed out is zero-filled.
#include "heap/allocator.h"

#include <cstdlib>
#include <cstring>

#include "common/bytes.h"
#include "common/fatal.h"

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

Handle ZORVA_malloc(Allocator *allocator, uint64_t size) {
  if (size == 0) return 0;
  uint64_t p = 0;
  while (p + kBlockHeaderSize <= allocator->capacity) {
    unsigned char *base = allocator->base;
    uint64_t block_size = load_u64(base, p + kHeaderSizeOffset);
    if (load_u32(base, p + kHeaderInUseOffset) == 0 && block_size >= size) {
      store_u32(base, p + kHeaderInUseOffset, 1);
      if (size + kBlockHeaderSize < block_size) {
        // The remainder's in_use and marked words lie in the zeroed payload.
        store_u64(base, p + kHeaderSizeOffset, size);
        store_u64(base, p + kBlockHeaderSize + size + kHeaderSizeOffset, block_size - size - kBlockHeaderSize);
      }
      return p + kBlockHeaderSize;
    }
    if (block_size == 0) break;
    p += kBlockHeaderSize + block_size;
  }
  if (size > UINT64_MAX - kBlockHeaderSize - p) out_of_memory();  // no arena could hold it
  uint64_t needed = p + kBlockHeaderSize + size;
  if (needed > allocator->capacity) grow(allocator, needed);
  store_u64(allocator->base, p + kHeaderSizeOffset, size);
  store_u32(allocator->base, p + kHeaderInUseOffset, 1);
  return p + kBlockHeaderSize;
}

void ZORVA_free(Allocator *allocator, Handle handle) {
  if (handle < kBlockHeaderSize) return;  // names no block (an empty side block)
  uint64_t header = handle - kBlockHeaderSize;
  uint64_t size = load_u64(allocator->base, header + kHeaderSizeOffset);
  store_u32(allocator->base, header + kHeaderInUseOffset, 0);
  std::memset(allocator->base + handle, 0, size);
}

uint64_t ZORVA_used(Allocator *allocator) { return chain_end(allocator); }

unsigned char *ZORVA_last_free(Allocator *allocator) { return allocator->base + chain_end(allocator); }
