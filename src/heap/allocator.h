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
// 0, kept exact by ZORVA_malloc, ZORVA_free, write_block_header and gc_sweep
// (growth keeps them, since the bytes at the end of the chain stay zero):
// `end` is the end of the chain, and a request of n bytes has a bound
// fit_from[fit_class(n)] before which no free block (in_use 0) of
// fit_smallest(that class) bytes or more lies. Each bound is a header on the
// chain or `end`. Every request of up to kFitSizes bytes has a bound of its
// own, so a free block too small for it never holds its walk back, however
// many holes of other sizes lie about; larger requests share one.
constexpr int32_t kFitSizes = 128;
constexpr int32_t kFitClasses = kFitSizes + 1;

constexpr int32_t fit_class(uint64_t size) {
  return size <= static_cast<uint64_t>(kFitSizes) ? static_cast<int32_t>(size) - 1 : kFitSizes;
}
// The smallest free block a bound counts: its class's request size.
constexpr uint64_t fit_smallest(int32_t fit) { return static_cast<uint64_t>(fit) + 1; }

struct Allocator {
  unsigned char *base;
  uint64_t capacity;
  uint64_t end;
  // 16 + n for every request of n bytes since the arena was made: the same
  // count on any collection schedule, and never less than the end of the
  // chain, which only an appended block moves, by exactly that much. So while
  // it is below 2^31, every handle is too.
  uint64_t requested;
  // The largest capacity the arena may grow to, 0 for no bound but memory: a
  // growth past it ends the run as a failed one does. The fuzz build bounds
  // every arena at 4 MiB, so that inputs that grow without end end.
  uint64_t limit;
  uint64_t fit_from[kFitClasses];
};

// Below this many bytes requested, every handle, and so every record's bytes
// 8-11 that hold one, read as a positive 32-bit number.
constexpr uint64_t kSmallHandles = uint64_t{1} << 31;

struct BlockHeader {
  uint64_t size;
  uint32_t in_use;
  int32_t marked;
};

BlockHeader read_block_header(const Allocator *allocator, uint64_t offset);
// Writes any header bytes, then finds `end` again by a walk and lowers every
// first-fit bound to 0, which no header can make wrong.
void write_block_header(Allocator *allocator, uint64_t offset, BlockHeader header);

Allocator *ZORVA_CreateAllocator();
void ZORVA_DestroyAllocator(Allocator *allocator);  // for harnesses that run many programs
// The allocator as ZORVA_CreateAllocator makes it, in the same record and with
// the same limit: the old arena is released, a new zero-filled one of 1024
// bytes takes its place.
void ZORVA_ResetAllocator(Allocator *allocator);
Handle ZORVA_malloc(Allocator *allocator, uint64_t size);
void ZORVA_free(Allocator *allocator, Handle handle);
uint64_t ZORVA_used(Allocator *allocator);
unsigned char *ZORVA_last_free(Allocator *allocator);

// True when `end` and every first-fit bound agree with a walk of the chain
// from offset 0.
// For tests and debugging checks; reads only.
bool ZORVA_hints_exact(const Allocator *allocator);
