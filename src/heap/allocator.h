// The arena: one growable byte buffer holding a chain of blocks, each a 16-byte
// header followed by its payload. Values are named by Handle, the payload's
// byte offset from `base`, so that the arena can move when it grows.
//
// Moving rule: ZORVA_malloc, and everything that may call it (the obj_new_*
// constructors, the evaluator, VM instructions that create values), may replace
// `base`. Handles stay valid; every address into the arena computed before such
// a call is stale afterwards and must be computed again from its handle.
// ZORVA_free, gc_collect, ZORVA_visualize, ZORVA_used and ZORVA_last_free never
// move the arena.
#pragma once
#include <cstdint>

using Handle = uint64_t;  // 0 names no block

// BlockHeader, 16 bytes, little-endian, packed, at any byte offset:
//   0-7 size (payload bytes; 0 ends the chain), 8-11 in_use, 12-15 marked.
constexpr uint64_t kBlockHeaderSize = 16;
constexpr uint64_t kHeaderSizeOffset = 0;
constexpr uint64_t kHeaderInUseOffset = 8;
constexpr uint64_t kHeaderMarkedOffset = 12;

constexpr uint64_t kInitialArenaCapacity = 1024;

// Hints that let first fit start where the answer can be instead of at offset
// 0, kept exact by ZORVA_malloc, ZORVA_free, write_block_header and gc_collect
// (growth keeps them, since the bytes at the end of the chain stay zero):
// `end` is the end of the chain; no free block (in_use 0) lies before
// `first_free`, and none of kLargeRequest bytes or more before `first_large`.
// Each bound is a header on the chain or `end`. A request of kLargeRequest
// bytes or more (a record, an instance's side blocks) starts at `first_large`,
// so it does not walk again over the small holes that short strings leave.
constexpr uint64_t kLargeRequest = 32;

struct Allocator {
  unsigned char *base;
  uint64_t capacity;
  uint64_t end;
  uint64_t first_free;
  uint64_t first_large;
};

struct BlockHeader {
  uint64_t size;
  uint32_t in_use;
  int32_t marked;
};

BlockHeader read_block_header(const Allocator *allocator, uint64_t offset);
// Writes any header bytes, then finds `end` again by a walk and lowers both
// first-fit bounds to 0, which no header can make wrong.
void write_block_header(Allocator *allocator, uint64_t offset, BlockHeader header);

Allocator *ZORVA_CreateAllocator();
void ZORVA_DestroyAllocator(Allocator *allocator);  // for harnesses that run many programs
Handle ZORVA_malloc(Allocator *allocator, uint64_t size);
void ZORVA_free(Allocator *allocator, Handle handle);
uint64_t ZORVA_used(Allocator *allocator);
unsigned char *ZORVA_last_free(Allocator *allocator);

// True when `end`, `first_free` and `first_large` agree with a walk of the chain
// from offset 0.
// For tests and debugging checks; reads only.
bool ZORVA_hints_exact(const Allocator *allocator);
